// Writes grids as records of netCDF-4 variables. Each output name has its own
// file with the dimensions x (columns), y (rows) and the unlimited t; every write
// of a variable appends one record, so a series of grids ends up in one file.
// Values are handed over column-ordered: column 0 (west) first, each column from
// north to south.
#pragma once

#include <map>
#include <set>
#include <string>
#include <utility>

namespace fluvor {

class DiagWriter;

class NetcdfGridWriter {
public:
    explicit NetcdfGridWriter(DiagWriter* writer);
    ~NetcdfGridWriter();

    NetcdfGridWriter(const NetcdfGridWriter&) = delete;
    NetcdfGridWriter& operator=(const NetcdfGridWriter&) = delete;

    // Lower-left corner and cell size of the grids written next; they give the x
    // and y coordinates of files created from now on.
    void SetGeoReference(double xll, double yll, double cellsize);

    // ncols * nrows column-ordered values given to the "lat" and "lon" variables
    // of the files created from now on (none when null). Not copied: the array
    // must live until those writes are done.
    void SetLatitudeValues(const double* values);
    void SetLongitudeValues(const double* values);

    // Writes one record of variableName into fileName: the first write of a file
    // by this object creates it (replacing what was there), the first write of a
    // variable defines it, every further write appends the variable's next record.
    // doubleValues are used when asDouble is set, floatValues otherwise. Throws the
    // exit code after a FATAL message when the file cannot be written.
    void WriteGrid(bool asDouble, const double* doubleValues, const float* floatValues, const std::string& fileName,
                   const std::string& variableName, double missingValue, double cellsize, int nrows, int ncols);

private:
    void Fail(const std::string& fileName, const std::string& reason);

    double xll = 0.0;
    double yll = 0.0;
    double cellsize = 1.0;
    DiagWriter* writer;
    bool hasLatitude = false;
    bool hasLongitude = false;
    const double* latitudeValues = nullptr;
    const double* longitudeValues = nullptr;
    // Files this object created in this run.
    std::set<std::string> writtenFiles;
    // Variables defined so far, by (file, variable), with the records each holds:
    // a variable's next record follows its own last one, also when several
    // variables share a file and are written in turn.
    std::map<std::pair<std::string, std::string>, std::size_t> definedVariables;
};

}  // namespace fluvor
