// File names of the interval output: dated names of fields written at a step
// (the base name with the step's date, and a repeat counter when an entry
// writes twice at the same date), and the names of interval grids (minimum,
// maximum, sums and means over the run, a year, a month, a day or the
// vegetation period). Each name keeps the directory part of the name it is
// made from; the base is the last path component up to its first '.'.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "gridio/interval_ends.h"

namespace fluvor {

// The repeat counter of the next dated name of an entry: 0 when date differs
// from the date of the entry's last dated name, else one more than the last
// counter. The entry's record (lastWriteDate: year, month, day, hour, minute;
// repeatCount) is updated. Stack names carry no minute, so for them
// (withMinute clear) the minute does not make a date new: two stacks of one
// hour do not share a name.
long NextRepeat(std::array<long, 5>& lastWriteDate, long& repeatCount, const OutputDate& date, bool withMinute);

// The dated name of a grid: "<dir><base>_YYYYMMDD.HHMM", with a repeat
// counter above 0 followed by "_NNN"; for netCDF output (whose records of a
// year go into one file) "<dir><base>_YYYY" without a counter.
std::string DatedGridName(std::string_view baseFileName, const OutputDate& date, long repeat, bool netcdf);

// The part of a stack's dated names before the date: the directory and at
// most the first four characters of the base, fewer when the base's first
// '.' comes earlier.
std::string DatedStackPrefix(std::string_view fileName);

// The dated name of a stack: "<prefix>_YYYYMMDD.HHH", with a repeat counter
// above 0 followed by "_NNN".
std::string DatedStackName(std::string_view prefix, const OutputDate& date, long repeat);

enum class IntervalOutput {
    Minimum,
    Maximum,
    RunSum,
    RunMean,
    YearSum,
    YearMean,
    MonthSum,
    MonthMean,
    DaySum,
    DayMean,
    VegetationSum,
    VegetationMean,
};

// The file name of an interval grid made from the grid's own file name:
// ".min", ".max", ".sum", ".mit" (run), "_YYYY00.sum"/".mit" (year),
// "_YYYYMM.sum"/".mit" (month), "_00YYMM.DDs"/"m" (day, the year modulo 100),
// "_YYYY_vegper.sum"/".mit" (vegetation period).
std::string IntervalFileName(std::string_view fileName, IntervalOutput output, const OutputDate& date);

}  // namespace fluvor
