// Reading of one stack file (a grid with L + 1 values per cell, levels 0..L)
// on the process that reads files: ASCII stacks (header "stack_ncols" ...
// "numlevels"), binary stacks (float32 or float64 with the twelve-value header,
// value 12 holding L) and netCDF stacks (one record per level). A stack must
// have the model geometry exactly; nothing is resampled.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "gridio/grid_file_header.h"
#include "gridio/grid_input_file.h"

namespace fluvor {

class DiagWriter;
class NetcdfGridReader;

class StackFileReader {
public:
    // moduleName and domainFileName (the file of the zone grid) appear in the
    // message about a stack of another geometry. netcdf reads netCDF stacks
    // (one of the reader's own is used when it is null).
    StackFileReader(DiagWriter* writer, const GridGeometry& model, std::string moduleName,
                    std::string domainFileName, NetcdfGridReader* netcdf);
    ~StackFileReader();

    // Opens name below directory (one attempt: "FATAL: error opening <name>",
    // 21), recognises the format, reads the header and L and tests the
    // geometry (24 for another one; 22 for an unknown format or a header that
    // cannot be read).
    void Open(const std::string& name, const std::string& directory);

    GridFormat Format() const { return format; }
    const GridFileHeader& Header() const { return header; }
    int LastLevel() const { return lastLevel; }
    const std::string& Name() const { return name; }

    // Rows 1..nrows of a stack allocated with levels 0..LastLevel().
    void ReadWholeStack(double*** stack);
    // Rows fromRow..toRow of a binary stack.
    void ReadBinaryRows(double*** stack, int fromRow, int toRow);

    // Closes the stream; failure reports failure + name and throws 23.
    void Close(const char* failure);

private:
    void Detect();
    void ReadAsciiHeader();
    void ReadNetcdfLevel(int level, std::vector<double>& values);
    void TestGeometry();
    void TestNetcdfGeometry();
    void CheckLevelCount();
    void ReadAsciiRows(double*** stack);
    void CopyNetcdfLevel(double*** stack, int level, const std::vector<double>& values) const;

    DiagWriter* writer;
    GridGeometry model;
    std::string moduleName;
    std::string domainFileName;
    NetcdfGridReader* netcdf;
    std::unique_ptr<NetcdfGridReader> ownNetcdf;
    GridInputFile file;
    std::string name;
    GridFormat format = GridFormat::Ascii;
    GridFileHeader header{};
    int lastLevel = 0;
    std::vector<float> floatRow;

    // What the first netCDF read reported; level 0 is kept until it is copied.
    std::vector<double> netcdfLevel0;
    int netcdfRows = 0;
    int netcdfCols = 0;
    int netcdfLevels = 0;
    double netcdfXll = 0;
    double netcdfYll = 0;
    double netcdfCellsize = 0;
    double netcdfMissing = 0;
};

}  // namespace fluvor
