// Reads one field of a netCDF variable as a grid. An input name is either a plain
// file name or an address "file<variable>step". A file stays open from its first
// read until Close, so that the levels of a stack are read from one opening; the
// grid and stack readers close it once their grid or stack is in, since an open
// file holds its buffers and a lock that keeps a later run step (the state
// written back into the folder it was read from) from replacing it. The values
// come back column-ordered (west to east, each column north to south) with the
// geo-reference found in the file.
#pragma once

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace netCDF {
class NcFile;
}

namespace fluvor {

class DiagWriter;

class NetcdfGridReader {
public:
    // More files than this open at once end the run: each holds a descriptor and
    // library buffers until the reader goes.
    static constexpr int kMaxOpenFiles = 1000;

    explicit NetcdfGridReader(DiagWriter* writer);
    ~NetcdfGridReader();

    NetcdfGridReader(const NetcdfGridReader&) = delete;
    NetcdfGridReader& operator=(const NetcdfGridReader&) = delete;

    // Reads one record of a variable. values receives rows * cols values: element
    // c * rows + k is row k (0 = north) of column c (0 = west), scaled by the
    // variable's scale_factor and add_offset. Cells holding the variable's
    // missing_value or _FillValue are not scaled; they are handed back as
    // missingValue, which is the missing_value attribute (else _FillValue) as
    // stored. xll and yll are the first x and the southernmost y coordinate cut to
    // whole numbers; they, missingValue and cellsize keep the caller's values when
    // the file gives none (cellsize becomes -1 when neither a default_cellsize
    // attribute nor a y coordinate gives it). timeSteps is the number of records.
    // timeIndex is used when the name carries no step. Throws the exit code after a
    // FATAL message when the file, the variable or its dimensions do not fit.
    void ReadGrid(std::vector<double>& values, const std::string& address, int& rows, int& cols, double& xll,
                  double& yll, double& cellsize, double& missingValue, int& timeSteps, int timeIndex);

    // Closes the file of an address (or plain file name) when it is open.
    void Close(const std::string& address);

private:
    netCDF::NcFile& OpenFile(const std::string& fileName);

    std::map<std::string, std::unique_ptr<netCDF::NcFile>> openFiles;
    // The variables of each open file whose chunk cache holds a whole record.
    std::map<std::string, std::set<int>> recordCaches;
    netCDF::NcFile* currentFile = nullptr;
    // A record as stored, kept between reads so that a time series is read
    // without a new buffer per record.
    std::vector<double> storedDoubles;
    std::vector<float> storedFloats;
    DiagWriter* writer;
};

}  // namespace fluvor
