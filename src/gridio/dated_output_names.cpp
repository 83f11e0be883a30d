/*
 * Builds output names by cutting a given name into directory and base and appending a formatted
 * date or ending. The count from NextRepeat is meant for the repeat argument of DatedGridName or
 * DatedStackName, and DatedStackPrefix supplies the prefix that DatedStackName extends. The only
 * state is the caller's record, which NextRepeat updates.
 */
#include "gridio/dated_output_names.h"

#include <cstdio>

namespace fluvor {

namespace {

// The directory part of name (up to and including its last '/') and the base
// (the last path component up to its first '.').
struct NameParts {
    std::string_view directory;
    std::string_view base;
};

// "out/run.v2.grd" splits into "out/" and "run". Without a slash the directory is empty, and
// without a dot the whole last component is the base. Both parts are views into name, so its
// characters must outlive them.
NameParts SplitName(std::string_view name) {
    const std::size_t slash = name.rfind('/');
    const std::size_t baseStart = slash == std::string_view::npos ? 0 : slash + 1;
    std::string_view base = name.substr(baseStart);
    base = base.substr(0, base.find('.'));
    return NameParts{name.substr(0, baseStart), base};
}

// printf into a string; the names are short, the buffer holds any of them.
template <typename... Values>
std::string Format(const char* format, Values... values) {
    char buffer[128];
    const int length = std::snprintf(buffer, sizeof buffer, format, values...);
    return std::string(buffer, static_cast<std::size_t>(length < 0 ? 0 : length));
}

std::string Join(const NameParts& parts, const std::string& suffix) {
    std::string name;
    name.reserve(parts.directory.size() + parts.base.size() + suffix.size());
    name.append(parts.directory).append(parts.base).append(suffix);
    return name;
}

// Count 0 adds nothing, so the first name of a date stays plain; count 1 adds "_001".
std::string RepeatSuffix(long repeat) { return repeat > 0 ? Format("_%.03ld", repeat) : std::string(); }

}  // namespace

long NextRepeat(std::array<long, 5>& lastWriteDate, long& repeatCount, const OutputDate& date, bool withMinute) {
    // With withMinute clear, writes at 12:00 and 12:30 of one day count as the same date and get 0
    // and then 1.
    const bool same = lastWriteDate[0] == date.year && lastWriteDate[1] == date.month &&
                      lastWriteDate[2] == date.day && lastWriteDate[3] == date.hour &&
                      (!withMinute || lastWriteDate[4] == date.minute);
    repeatCount = same ? repeatCount + 1 : 0;
    // The minute is recorded even when it was not compared.
    lastWriteDate = {date.year, date.month, date.day, date.hour, date.minute};
    return repeatCount;
}

std::string DatedGridName(std::string_view baseFileName, const OutputDate& date, long repeat, bool netcdf) {
    const NameParts parts = SplitName(baseFileName);
    // repeat is ignored here, so every write of a year yields the same name.
    if (netcdf) return Join(parts, Format("_%04ld", date.year));
    return Join(parts, Format("_%04ld%02ld%02ld.%02ld%02ld", date.year, date.month, date.day, date.hour,
                              date.minute) +
                           RepeatSuffix(repeat));
}

std::string DatedStackPrefix(std::string_view fileName) {
    NameParts parts = SplitName(fileName);
    // substr stops at the end of a shorter base, so "ab" stays "ab" while "rainfall" becomes
    // "rain".
    parts.base = parts.base.substr(0, 4);
    return Join(parts, "");
}

std::string DatedStackName(std::string_view prefix, const OutputDate& date, long repeat) {
    std::string name(prefix);
    name += Format("_%04ld%02ld%02ld.%03ld", date.year, date.month, date.day, date.hour);
    name += RepeatSuffix(repeat);
    return name;
}

std::string IntervalFileName(std::string_view fileName, IntervalOutput output, const OutputDate& date) {
    const NameParts parts = SplitName(fileName);
    // Only the day names use the short year. They still pad it to four digits: 5 July 2024 gives
    // 24 and so "_002407.05s" for a sum.
    const long shortYear = date.year % 100;
    switch (output) {
        case IntervalOutput::Minimum:
            return Join(parts, ".min");
        case IntervalOutput::Maximum:
            return Join(parts, ".max");
        case IntervalOutput::RunSum:
            return Join(parts, ".sum");
        case IntervalOutput::RunMean:
            return Join(parts, ".mit");
        case IntervalOutput::YearSum:
            return Join(parts, Format("_%04ld00.sum", date.year));
        case IntervalOutput::YearMean:
            return Join(parts, Format("_%04ld00.mit", date.year));
        case IntervalOutput::MonthSum:
            return Join(parts, Format("_%04ld%02ld.sum", date.year, date.month));
        case IntervalOutput::MonthMean:
            return Join(parts, Format("_%04ld%02ld.mit", date.year, date.month));
        case IntervalOutput::DaySum:
            return Join(parts, Format("_%04ld%02ld.%02lds", shortYear, date.month, date.day));
        case IntervalOutput::DayMean:
            return Join(parts, Format("_%04ld%02ld.%02ldm", shortYear, date.month, date.day));
        case IntervalOutput::VegetationSum:
            return Join(parts, Format("_%04ld_vegper.sum", date.year));
        case IntervalOutput::VegetationMean:
            return Join(parts, Format("_%04ld_vegper.mit", date.year));
    }
    // Reached only by a value that is none of the enumerators; the name is then the directory and
    // base alone.
    return Join(parts, "");
}

}  // namespace fluvor
