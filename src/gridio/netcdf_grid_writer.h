// Writes grids as records of netCDF-4 variables. Each output name has its own
// file with the dimensions x (columns), y (rows) and the unlimited t; every write
// of a variable appends one record, so a series of grids ends up in one file.
// Values are handed over column-ordered: column 0 (west) first, each column from
// north to south.
//
// Dated records (the output of a year in one file) carry their date in t, as
// minutes since the date of the file's first record (CF units "minutes since
// YYYY-MM-DD hh:mm:ss", Gregorian calendar). Such a file is continued across
// runs: the first write of a run keeps the records of an existing file dated
// before its own and replaces those from its date on.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <utility>

#include "gridio/interval_ends.h"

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

    // The date of the records written next; none (the default) for records
    // that carry their index in t.
    void SetRecordDate(const std::optional<OutputDate>& date);

    // Writes one record of variableName into fileName: the first write of a file
    // by this object creates it (replacing what was there; a dated record keeps
    // the records dated before it), the first write of a variable defines it,
    // every further write appends the variable's next record.
    // doubleValues are used when asDouble is set, floatValues otherwise. Throws the
    // exit code after a FATAL message when the file cannot be written.
    void WriteGrid(bool asDouble, const double* doubleValues, const float* floatValues, const std::string& fileName,
                   const std::string& variableName, double missingValue, double cellsize, int nrows, int ncols);

private:
    // The data variable a new file is made for.
    struct FieldDefinition {
        std::string name;
        bool asDouble;
        double missingValue;
        double cellsize;
    };

    void Fail(const std::string& fileName, const std::string& reason);
    // Makes a dated file ready for its first record of this run, dated
    // minute (minutes of the calendar); returns the minute t counts from.
    long long PrepareDatedFile(const std::string& fileName, const FieldDefinition& field, long long minute,
                               int nrows, int ncols);
    // A new file with the dimensions and coordinates of the grids written next
    // (t dated from baseMinute when given) and the data variable, without
    // records.
    void CreateFile(const std::string& fileName, const FieldDefinition& field, int nrows, int ncols,
                    const std::optional<long long>& baseMinute);

    double xll = 0.0;
    double yll = 0.0;
    double cellsize = 1.0;
    DiagWriter* writer;
    bool hasLatitude = false;
    bool hasLongitude = false;
    const double* latitudeValues = nullptr;
    const double* longitudeValues = nullptr;
    std::optional<OutputDate> recordDate;
    // Files this object created in this run, with the minute their t counts
    // from when their records are dated.
    std::map<std::string, std::optional<long long>> writtenFiles;
    // Variables defined so far, by (file, variable), with the records each holds:
    // a variable's next record follows its own last one, also when several
    // variables share a file and are written in turn.
    std::map<std::pair<std::string, std::string>, std::size_t> definedVariables;
};

}  // namespace fluvor
