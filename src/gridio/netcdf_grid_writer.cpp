/*
 * Turns column-ordered grids into records of netCDF files, one WriteGrid call per record. The
 * first call for a file goes through CreateFile, or through PrepareDatedFile when a record date is
 * set, which examines an existing file and may copy its earlier records. WriteGrid then opens the
 * file again, finds the record number, writes t and the values and closes it. Between calls the
 * object remembers the files it has prepared and the next record of its variables. The
 * geo-reference, latitudes and longitudes must be set before a file's first write, since they are
 * used while it is prepared. Library exceptions end in Fail, which throws the exit code.
 */
#include "gridio/netcdf_grid_writer.h"

#include <algorithm>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <limits>
#include <map>
#include <optional>
#include <string_view>
#include <system_error>
#include <vector>

#include <netcdf>

#include "framework/diag_writer.h"
#include "gridio/grid_output_file.h"

namespace fluvor {

namespace {

constexpr int kWriteFailedCode = 26;
constexpr int kDeflateLevel = 3;
// Must view a string literal: TimeUnits hands data() to snprintf as a C string, which needs the
// terminating zero that a string_view does not promise.
constexpr std::string_view kMinutesSince = "minutes since ";
constexpr long long kMinutesPerDay = 1440;

// The file must already have the dimensions t, x and y. Their order makes y vary fastest, which is
// the order of the caller's values, so a record is written without transposing.
netCDF::NcVar DefineField(const netCDF::NcFile& file, const std::string& name, bool asDouble, double missingValue) {
    const std::vector<netCDF::NcDim> dims{file.getDim("t"), file.getDim("x"), file.getDim("y")};
    const netCDF::NcVar var = file.addVar(name, asDouble ? netCDF::NcType(netCDF::ncDouble) : netCDF::NcType(netCDF::ncFloat), dims);
    var.setCompression(false, true, kDeflateLevel);
    // Stored as a double for float variables too, so the attribute keeps the caller's full
    // precision.
    var.putAtt("missing_value", netCDF::ncDouble, missingValue);
    return var;
}

// Writes one x-y slab at position record along t; a position past the end makes the unlimited t
// longer. With 3 rows and 2 columns, count is {1, 2, 3} and element c * 3 + k lands in column c,
// row k. Only the array chosen by asDouble is touched, so the other may be null.
void PutRecord(const netCDF::NcVar& var, std::size_t record, bool asDouble, const double* doubleValues,
               const float* floatValues, int nrows, int ncols) {
    const std::vector<std::size_t> start{record, 0, 0};
    const std::vector<std::size_t> count{1, static_cast<std::size_t>(ncols), static_cast<std::size_t>(nrows)};
    if (asDouble)
        var.putVar(start, count, doubleValues);
    else
        var.putVar(start, count, floatValues);
}

// Edges of the cells along one axis: origin + i * cellsize, i counted from 0 on
// the first cell stored, or from the last one when descending.
std::vector<double> CellEdges(double origin, double cellsize, int count, bool descending) {
    // Origin 100, cell size 25 and 3 cells give 100, 125, 150, or 150, 125, 100 when descending.
    // Multiplying instead of adding up gives the same bits for the same input, on which the exact
    // comparison in ExamineDatedFile relies.
    std::vector<double> values(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i)
        values[static_cast<std::size_t>(i)] = origin + (descending ? count - 1 - i : i) * cellsize;
    return values;
}

// Days since 1 January 1970 of a date of the Gregorian calendar, and back.
long long DaysFromCivil(long long year, long long month, long long day) {
    // January and February count as months of the year before, so that a leap day is the last day
    // of its shifted year and needs no case of its own.
    year -= month <= 2 ? 1 : 0;
    // Rounds down for negative years too, which keeps yearOfEra within 0 to 399.
    const long long era = (year >= 0 ? year : year - 399) / 400;
    const long long yearOfEra = year - era * 400;
    // Day 0 is 1 March. For 1 January the shifted month is 10, and (153 * 10 + 2) / 5 gives 306.
    const long long dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const long long dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    // Traced for 1 January 1970: the shifted year is 1969, so era 4, yearOfEra 369 and dayOfEra
    // 135080; 4 * 146097 + 135080 - 719468 is 0.
    return era * 146097 + dayOfEra - 719468;
}

// Undoes DaysFromCivil step by step. Day 0 gives era 4, dayOfEra 135080, yearOfEra 369, dayOfYear
// 306 and shiftedMonth 10, hence day 1, month 1 and, with the January correction, year 1970.
void CivilFromDays(long long days, long long& year, long long& month, long long& day) {
    days += 719468;
    const long long era = (days >= 0 ? days : days - 146096) / 146097;
    const long long dayOfEra = days - era * 146097;
    // Takes the leap days out before dividing by 365; without that, the last days of long spans
    // would fall into the following year.
    const long long yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const long long dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const long long shiftedMonth = (5 * dayOfYear + 2) / 153;
    day = dayOfYear - (153 * shiftedMonth + 2) / 5 + 1;
    month = shiftedMonth + (shiftedMonth < 10 ? 3 : -9);
    year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);
}

// Minutes since 1 January 1970 00:00; hour 24 is 0:00 of the next day.
long long MinuteOf(const OutputDate& date) {
    return DaysFromCivil(date.year, date.month, date.day) * kMinutesPerDay + date.hour * 60 + date.minute;
}

// Division rounded down rather than toward zero, for times before 1970: minute -1 gives day -1,
// which leaves minute 1439 of that day, 23:59 on 31 December 1969.
long long FloorDiv(long long a, long long b) { return a / b - (a % b != 0 && (a < 0) != (b < 0) ? 1 : 0); }

// The CF units of a time counted in minutes from minute.
std::string TimeUnits(long long minute) {
    const long long days = FloorDiv(minute, kMinutesPerDay);
    const long long ofDay = minute - days * kMinutesPerDay;
    long long year = 0, month = 0, day = 0;
    CivilFromDays(days, year, month, day);
    char text[160];
    // Minute 1500 is day 1 with 60 minutes left and becomes "minutes since 1970-01-02 01:00:00".
    // BaseMinute must be able to read this layout back, so the two change together.
    std::snprintf(text, sizeof text, "%s%04lld-%02lld-%02lld %02lld:%02lld:00", kMinutesSince.data(), year, month,
                  day, ofDay / 60, ofDay % 60);
    return text;
}

// The minute that units of the form TimeUnits writes count from.
std::optional<long long> BaseMinute(const std::string& units) {
    if (units.rfind(kMinutesSince, 0) != 0) return std::nullopt;
    long long year = 0;
    int month = 0, day = 0, hour = 0, minute = 0, second = 0;
    // Parts of the time that are absent stay 0, so a date alone counts from midnight. Seconds are
    // read but do not enter the result.
    const int fields = std::sscanf(units.c_str() + kMinutesSince.size(), "%lld-%d-%d %d:%d:%d", &year, &month, &day,
                                   &hour, &minute, &second);
    if (fields < 3 || month < 1 || month > 12 || day < 1 || day > 31 || hour < 0 || hour > 24 || minute < 0 ||
        minute > 59)
        return std::nullopt;
    return DaysFromCivil(year, month, day) * kMinutesPerDay + hour * 60 + minute;
}

// Empty when the attribute is missing or is not of type char; BaseMinute takes that as no date.
std::string TextAttribute(const netCDF::NcVar& var, const std::string& name) {
    const auto atts = var.getAtts();
    const auto found = atts.find(name);
    std::string text;
    if (found != atts.end() && found->second.getType() == netCDF::ncChar) found->second.getValues(text);
    return text;
}

// Accepts the numeric types from NC_BYTE to NC_UINT64 without NC_CHAR. Strings and user-defined
// types lie outside, since their elements cannot be copied as getSize() plain bytes.
bool IsFixedSizeNumber(const netCDF::NcType& type) {
    const int id = type.getId();
    return id >= NC_BYTE && id <= NC_UINT64 && id != NC_CHAR;
}

// What an existing file holds of dated records, or why its records cannot be
// continued.
struct DatedRecords {
    // Empty means the records can be continued; baseMinute and times count only then. The times
    // are offsets from baseMinute, in record order.
    std::string fault;
    long long baseMinute = 0;
    std::vector<int> times;
};

// Returns at the first reason found. A library exception becomes a reason as well, so an
// unreadable file leads to its replacement with a warning instead of ending the run. The file is
// closed on return, before the caller replaces it.
DatedRecords ExamineDatedFile(const std::string& fileName, const std::vector<double>& x,
                              const std::vector<double>& y) {
    DatedRecords found;
    try {
        const netCDF::NcFile file(fileName, netCDF::NcFile::read);
        const netCDF::NcDim xDim = file.getDim("x"), yDim = file.getDim("y"), tDim = file.getDim("t");
        const netCDF::NcVar tVar = file.getVar("t");
        // The copy looks dimensions up by the names x, y and t, so a file with a fourth one cannot
        // be continued.
        if (xDim.isNull() || yDim.isNull() || tDim.isNull() || !tDim.isUnlimited() || file.getDimCount() != 3 ||
            file.getVar("x").isNull() || file.getVar("y").isNull()) {
            found.fault = "it is no grid file of this program";
            return found;
        }
        const auto base = tVar.isNull() ? std::nullopt : BaseMinute(TextAttribute(tVar, "units"));
        // A missing t leaves base empty, and the test stops there before tVar is used.
        if (!base || tVar.getDimCount() != 1) {
            found.fault = "its records carry no dates (it was written before records carried them)";
            return found;
        }
        std::vector<double> fileX(xDim.getSize()), fileY(yDim.getSize());
        if (!fileX.empty()) file.getVar("x").getVar(fileX.data());
        if (!fileY.empty()) file.getVar("y").getVar(fileY.data());
        // Comparing the vectors also compares their lengths, so another number of rows or columns
        // is caught here too. The doubles match exactly when they came from the same
        // geo-reference.
        if (fileX != x || fileY != y) {
            found.fault = "it holds grids of another extent, position or cell size";
            return found;
        }
        // CopyKeptRecords takes the first index as the record number and moves values as raw
        // bytes; t in a later place or a type without a fixed size would break it.
        for (const auto& [name, var] : file.getVars()) {
            const auto dims = var.getDims();
            for (std::size_t i = 0; i < dims.size(); ++i)
                if ((i > 0 && dims[i] == tDim) || !IsFixedSizeNumber(var.getType())) {
                    found.fault = "its variable " + name + " is not one of this program's";
                    return found;
                }
        }
        found.baseMinute = *base;
        found.times.resize(tDim.getSize());
        if (!found.times.empty()) tVar.getVar(found.times.data());
    } catch (const std::exception& e) {
        found.fault = std::string("it cannot be read as netCDF (") + e.what() + ")";
    }
    return found;
}

// Attributes that are neither char text nor fixed-size numbers are left out of the copy.
void CopyAttributes(const netCDF::NcVar& from, const netCDF::NcVar& to) {
    for (const auto& [name, att] : from.getAtts()) {
        const netCDF::NcType type = att.getType();
        if (type == netCDF::ncChar) {
            std::string text;
            att.getValues(text);
            to.putAtt(name, text);
        } else if (IsFixedSizeNumber(type)) {
            // Raw bytes of the attribute's own type: the char overloads
            // would convert them as text.
            std::vector<char> values(att.getAttLength() * type.getSize());
            void* raw = values.data();
            att.getValues(raw);
            to.putAtt(name, type, att.getAttLength(), static_cast<const void*>(raw));
        }
    }
}

// Writes into target a copy of source that holds only the records kept (in
// their order); every variable not over t is copied whole.
void CopyKeptRecords(const std::string& source, const std::string& target, const std::vector<std::size_t>& kept) {
    const netCDF::NcFile in(source, netCDF::NcFile::read);
    netCDF::NcFile out(target, netCDF::NcFile::replace, netCDF::NcFile::nc4);
    // t gets no size, which makes it unlimited; it grows as the kept records are written. The map
    // is needed because a variable of the new file must be defined with that file's own
    // dimensions.
    const std::map<std::string, netCDF::NcDim> dims{{"x", out.addDim("x", in.getDim("x").getSize())},
                                                    {"y", out.addDim("y", in.getDim("y").getSize())},
                                                    {"t", out.addDim("t")}};
    std::vector<netCDF::NcVar> variables;
    for (const auto& entry : in.getVars()) variables.push_back(entry.second);
    // getVars hands the variables out by name; sorting by id restores the order in which they were
    // defined.
    std::sort(variables.begin(), variables.end(),
              [](const netCDF::NcVar& a, const netCDF::NcVar& b) { return a.getId() < b.getId(); });
    std::vector<netCDF::NcVar> copies;
    for (const netCDF::NcVar& var : variables) {
        std::vector<netCDF::NcDim> varDims;
        for (const netCDF::NcDim& dim : var.getDims()) varDims.push_back(dims.at(dim.getName()));
        const netCDF::NcVar copy = out.addVar(var.getName(), var.getType(), varDims);
        bool shuffle = false, deflate = false;
        int level = 0;
        var.getCompressionParameters(shuffle, deflate, level);
        if (deflate) copy.setCompression(shuffle, deflate, level);
        CopyAttributes(var, copy);
        copies.push_back(copy);
    }
    for (std::size_t v = 0; v < variables.size(); ++v) {
        const auto varDims = variables[v].getDims();
        std::vector<std::size_t> start(varDims.size(), 0), count;
        // The number of values in one record, or in the whole variable when it is not over t. For
        // (t, x, y) with 2 columns and 3 rows it is 6; for t itself the product stays 1.
        std::size_t values = 1;
        for (const netCDF::NcDim& dim : varDims) count.push_back(dim.getSize());
        const bool overTime = !varDims.empty() && varDims[0].getName() == "t";
        for (std::size_t i = overTime ? 1 : 0; i < count.size(); ++i) values *= count[i];
        // Raw bytes of the variable's own type (see CopyAttributes).
        std::vector<char> buffer(values * variables[v].getType().getSize());
        if (buffer.empty()) continue;
        void* raw = buffer.data();
        if (!overTime) {
            variables[v].getVar(raw);
            copies[v].putVar(static_cast<const void*>(raw));
            continue;
        }
        count[0] = 1;
        // Closes the gaps: with kept {0, 1, 4}, source record 4 becomes record 2. The values of t
        // pass through the same loop, so dates and grids stay together.
        for (std::size_t k = 0; k < kept.size(); ++k) {
            start[0] = kept[k];
            variables[v].getVar(start, count, raw);
            start[0] = k;
            copies[v].putVar(start, count, static_cast<const void*>(raw));
        }
    }
    // Closed here rather than by the destructor, so that a failure comes out as an exception
    // before the caller moves the copy over the original.
    out.close();
}

}  // namespace

NetcdfGridWriter::NetcdfGridWriter(DiagWriter* writerIn) : writer(writerIn) {}

NetcdfGridWriter::~NetcdfGridWriter() = default;

// This cell size shapes the x and y coordinates; the one passed to WriteGrid goes only into the
// default_cellsize attribute.
void NetcdfGridWriter::SetGeoReference(double xllIn, double yllIn, double cellsizeIn) {
    xll = xllIn;
    yll = yllIn;
    cellsize = cellsizeIn;
}

void NetcdfGridWriter::SetLatitudeValues(const double* values) {
    hasLatitude = values != nullptr;
    latitudeValues = values;
}

void NetcdfGridWriter::SetLongitudeValues(const double* values) {
    hasLongitude = values != nullptr;
    longitudeValues = values;
}

// The date stays in force until it is set again, so a dated series sets it before each new time
// step.
void NetcdfGridWriter::SetRecordDate(const std::optional<OutputDate>& date) { recordDate = date; }

// Does not return. What it throws is an int, not a std::exception, so a call inside WriteGrid's
// try block passes its handler and the message is written once.
void NetcdfGridWriter::Fail(const std::string& fileName, const std::string& reason) {
    *writer << "FATAL: error creating " << fileName << " for writing in netCDF: " << reason
            << MissingFolderNote(fileName) << "[end-entry]";
    throw kWriteFailedCode;
}

void NetcdfGridWriter::CreateFile(const std::string& fileName, const FieldDefinition& field, int nrows, int ncols,
                                  const std::optional<long long>& baseMinute) {
    netCDF::NcFile file(fileName, netCDF::NcFile::replace, netCDF::NcFile::nc4);
    const netCDF::NcDim xDim = file.addDim("x", static_cast<std::size_t>(ncols));
    const netCDF::NcDim yDim = file.addDim("y", static_cast<std::size_t>(nrows));
    const netCDF::NcDim tDim = file.addDim("t");
    const netCDF::NcVar xVar = file.addVar("x", netCDF::ncDouble, xDim);
    xVar.putAtt("units", "m East of reference point");
    const netCDF::NcVar yVar = file.addVar("y", netCDF::ncDouble, yDim);
    yVar.putAtt("units", "m North of reference point");
    const netCDF::NcVar tVar = file.addVar("t", netCDF::ncInt, tDim);
    // Without these units ExamineDatedFile finds no dates, so a file of undated records is
    // replaced, not continued, by a dated write.
    if (baseMinute) {
        tVar.putAtt("standard_name", "time");
        tVar.putAtt("units", TimeUnits(*baseMinute));
        tVar.putAtt("calendar", "standard");
    }
    DefineField(file, field.name, field.asDouble, field.missingValue)
        .putAtt("default_cellsize", netCDF::ncDouble, field.cellsize);
    const std::vector<netCDF::NcDim> xy{xDim, yDim};
    // Cells without a latitude or longitude (outside the model area) hold the
    // no-data value of the grids, declared as the data variables declare it.
    const auto coordinate = [&](const char* name, const char* units) {
        const netCDF::NcVar values = file.addVar(name, netCDF::ncDouble, xy);
        values.putAtt("units", units);
        values.putAtt("missing_value", netCDF::ncDouble, field.missingValue);
        return values;
    };
    netCDF::NcVar latVar, lonVar;
    if (hasLatitude) latVar = coordinate("lat", "degrees north");
    if (hasLongitude) lonVar = coordinate("lon", "degrees east");

    // West edges of the columns; south edges of the rows, northernmost first.
    xVar.putVar(CellEdges(xll, cellsize, ncols, false).data());
    yVar.putVar(CellEdges(yll, cellsize, nrows, true).data());
    if (hasLatitude) latVar.putVar(latitudeValues);
    if (hasLongitude) lonVar.putVar(longitudeValues);
    // WriteGrid opens the same file for writing right afterwards, so it must be closed by then.
    file.close();
}

// The returned minute is the caller's only link between t and the calendar: minute itself for a
// new file, the older base for a continued one.
long long NetcdfGridWriter::PrepareDatedFile(const std::string& fileName, const FieldDefinition& field,
                                             long long minute, int nrows, int ncols) {
    std::error_code error;
    // The error_code form does not throw; a path that cannot be examined counts as absent, and
    // CreateFile then reports the problem.
    if (!std::filesystem::exists(fileName, error)) {
        CreateFile(fileName, field, nrows, ncols, minute);
        return minute;
    }
    const DatedRecords existing = ExamineDatedFile(fileName, CellEdges(xll, cellsize, ncols, false),
                                                   CellEdges(yll, cellsize, nrows, true));
    if (!existing.fault.empty()) {
        *writer << "WARNING: the netCDF file " << fileName << " is replaced and the records it held are lost: "
                << existing.fault << "[end-entry]";
        CreateFile(fileName, field, nrows, ncols, minute);
        return minute;
    }
    // The records of an earlier run before this run's first one stay; those
    // from it on are this run's to write.
    std::vector<std::size_t> kept;
    // A record dated exactly minute is dropped, so a repeated run does not double it. With base
    // 1000, times {0, 1440, 2880} and minute 2440, the records lie at 1000, 2440 and 3880, and
    // only the first is kept.
    for (std::size_t i = 0; i < existing.times.size(); ++i)
        if (existing.baseMinute + existing.times[i] < minute) kept.push_back(i);
    if (kept.empty()) {
        CreateFile(fileName, field, nrows, ncols, minute);
        return minute;
    }
    // When all records are earlier the file is left as it is and simply appended to.
    if (kept.size() < existing.times.size()) {
        // Written beside the file and moved over it whole, so that a run that
        // ends on the way leaves the earlier records as they were.
        const std::string copy = fileName + ".kept";
        CopyKeptRecords(fileName, copy, kept);
        if (std::rename(copy.c_str(), fileName.c_str()) != 0) {
            std::remove(copy.c_str());
            Fail(fileName, "the records it keeps could not replace it");
        }
    }
    // The copy carries over the units of t, so new records must go on counting from the old base.
    return existing.baseMinute;
}

void NetcdfGridWriter::WriteGrid(bool asDouble, const double* doubleValues, const float* floatValues,
                                 const std::string& fileName, const std::string& variableName, double missingValue,
                                 double cellsizeIn, int nrows, int ncols) {
    // A zero-length x or y would be taken as a second unlimited dimension.
    if (nrows < 1 || ncols < 1)
        Fail(fileName, "a grid of " + std::to_string(nrows) + " rows and " + std::to_string(ncols) +
                           " columns holds no cells");
    if (asDouble ? doubleValues == nullptr : floatValues == nullptr) Fail(fileName, "no values were given");

    const auto key = std::make_pair(fileName, variableName);
    try {
        const long long minute = recordDate ? MinuteOf(*recordDate) : 0;
        auto written = writtenFiles.find(fileName);
        if (written == writtenFiles.end()) {
            const FieldDefinition field{variableName, asDouble, missingValue, cellsizeIn};
            std::optional<long long> base;
            if (recordDate)
                base = PrepareDatedFile(fileName, field, minute, nrows, ncols);
            else
                CreateFile(fileName, field, nrows, ncols, std::nullopt);
            // Entered only after the file was prepared without an exception. From then on writes
            // add to the file instead of preparing it again, which would drop this run's own
            // records.
            written = writtenFiles.emplace(fileName, base).first;
        }
        const std::optional<long long>& base = written->second;

        netCDF::NcFile file(fileName, netCDF::NcFile::write);
        // Records of another size would land scrambled in the file's grid.
        const std::size_t fileCols = file.getDim("x").getSize();
        const std::size_t fileRows = file.getDim("y").getSize();
        if (fileCols != static_cast<std::size_t>(ncols) || fileRows != static_cast<std::size_t>(nrows))
            Fail(fileName, "the file holds grids of " + std::to_string(fileRows) + " rows and " +
                               std::to_string(fileCols) + " columns, not of " + std::to_string(nrows) +
                               " rows and " + std::to_string(ncols) + " columns");
        const netCDF::NcVar tVar = file.getVar("t");
        netCDF::NcVar var = file.getVar(variableName);
        std::size_t record = 0;
        // A variable absent from this map may still be in the file, kept from an earlier run. It
        // is then continued with the type and attributes it has.
        const auto defined = definedVariables.find(key);
        if (defined != definedVariables.end()) {
            record = defined->second;
        } else {
            // Variables added to a file after its first get no cell size.
            if (var.isNull()) var = DefineField(file, variableName, asDouble, missingValue);
            if (base) {
                // A dated variable's first record of the run goes where the
                // file's records reach its date.
                std::vector<int> times(file.getDim("t").getSize());
                if (!times.empty()) tVar.getVar(times.data());
                record = times.size();
                // With base 0 and times {0, 1440}, minute 1440 gives record 1 and minute 2880
                // gives record 2, past the end. A second variable written for the same date thus
                // shares the record of the first.
                for (std::size_t i = 0; i < times.size(); ++i)
                    if (*base + times[i] >= minute) {
                        record = i;
                        break;
                    }
            }
        }
        long long time = static_cast<long long>(record);
        if (base) {
            time = minute - *base;
            // t is stored as int, which spans about 4083 years of minutes either way; the check
            // comes before the cast below.
            if (time < std::numeric_limits<int>::min() || time > std::numeric_limits<int>::max())
                Fail(fileName, "the record's date lies too far from the date of the file's first record");
        }
        tVar.putVar({record}, static_cast<int>(time));
        PutRecord(var, record, asDouble, doubleValues, floatValues, nrows, ncols);
        file.close();
        // Advanced only once the file has closed without an exception. In a continued file the
        // number includes the kept records: after 3 of them the first write uses record 3 and
        // leaves 4 here.
        definedVariables[key] = record + 1;
    } catch (const std::exception& e) {
        Fail(fileName, e.what());
    }
}

}  // namespace fluvor
