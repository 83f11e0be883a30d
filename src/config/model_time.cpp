// The first and last date of the simulation from [model_time]: eight legacy
// values one per line, or, when [output_interval] gives a "timestep", ten
// "key = value" lines.
#include <array>
#include <cstdio>
#include <string>

#include "config/defaultini.h"
#include "config/keyed_lines.h"
#include "framework/date_key.h"
#include "framework/key_spelling.h"
#include "framework/record_date.h"

namespace fluvor {

namespace {

// year-month-day hour:minute, as the control file gives them.
std::string FormatDate(const std::array<long, 5>& d) {
    char text[128];
    std::snprintf(text, sizeof text, "%04ld-%02ld-%02ld %02ld:%02ld", d[0], d[1], d[2], d[3], d[4]);
    return text;
}

void Clamp(long& value, long low, long high) {
    if (value < low) value = low;
    if (value > high) value = high;
}

}  // namespace

void defaultini::ReadModelTime() {
    FindSection("[model_time]", true);
    // A date is refused naming the section's line: its values stand on several.
    const std::string sectionPlace = ControlFilePlace(controlFile.Path(), controlFile.LineNumber() - 1);

    if (timeStep == 0) {
        const std::pair<long*, const char*> values[] = {
            {&startHour, "starting hour in "}, {&startDay, "starting day in "}, {&startMonth, "starting month in "},
            {&startYear, "starting year in "}, {&endHour, "end hour in "},      {&endDay, "end day in "},
            {&endMonth, "end month in "},      {&endYear, "end year in "},
        };
        for (const auto& [target, description] : values)
            ReadValue(controlFile, "%ld", target, description, scratch2);
        startMinute = 0;
        endMinute = 0;
    } else {
        struct Key {
            long* target;
            bool read;
        };
        // In the order of kWords.
        std::array<Key, 10> keys{{{&startMinute, false},
                                  {&startHour, false},
                                  {&startDay, false},
                                  {&startMonth, false},
                                  {&startYear, false},
                                  {&endMinute, false},
                                  {&endHour, false},
                                  {&endDay, false},
                                  {&endMonth, false},
                                  {&endYear, false}}};
        static constexpr std::string_view kWords[] = {"startminute", "starthour", "startday", "startmonth",
                                                      "startyear",   "endminute", "endhour",  "endday",
                                                      "endmonth",    "endyear"};
        std::string line;
        while (NextKeyedLine(controlFile, line, BlankLineRule::BlanksTabsAndCR)) {
            // The line just read stands before the file's position.
            const std::string place = ControlFilePlace(controlFile.Path(), controlFile.LineNumber() - 1);
            RefuseKeyInOtherCase(writer, line, kWords, "[model_time]", place);
            for (std::size_t k = 0; k < keys.size(); ++k) {
                Key& key = keys[k];
                if (line.find(kWords[k]) == std::string::npos) continue;
                long long value = 0;
                if (!KeyedInteger(line, value)) {
                    WriteEntry("FATAL: error in control file ", place, ": [model_time]: no readable value for ",
                               std::string(kWords[k]), " after the \"=\" of the line\n", line, "[end-entry]");
                    throw 1301;
                }
                *key.target = static_cast<long>(value);
                key.read = true;
            }
        }
        for (const Key& key : keys) {
            if (key.read) continue;
            WriteEntry("ERROR: one or more values of start and end time were unreadable in [model_time].\n"
                       "With the optional parameter timestep in [output_interval], start and end time must be "
                       "given as key = value pairs:\n",
                       "startminute = $startminute\n", "starthour = $starthour\n", "startday = $startday\n",
                       "startmonth = $startmonth\n", "startyear = $startyear\n", "endminute = $endminute\n",
                       "endhour = $endhour\n", "endday = $endday\n", "endmonth = $endmonth\n",
                       "endyear = $endyear\n", "\n(or, of course, by using the actual values without using variables)",
                       "[end-entry]");
            throw 1301;
        }
    }

    // Two-digit years belong to the twentieth century.
    if (startYear <= 999) startYear += 1900;
    if (endYear <= 999) endYear += 1900;
    Clamp(startMonth, 1, 12);
    Clamp(endMonth, 1, 12);
    // The table follows the end year; the start day is clamped by the start
    // year's own calendar, so that 29 February of a leap start year stays.
    monthLength[2] = IsLeapYear(endYear) ? 29 : 28;
    Clamp(endDay, 1, monthLength[static_cast<std::size_t>(endMonth)]);
    const long startMonthLength =
        startMonth == 2 ? (IsLeapYear(startYear) ? 29 : 28) : monthLength[static_cast<std::size_t>(startMonth)];
    Clamp(startDay, 1, startMonthLength);

    // A date whose key does not fit would wrap into another date: the end of
    // the run and the start of the data would no longer be found.
    const std::pair<const char*, std::array<long, 5>> dates[] = {
        {"start", {startYear, startMonth, startDay, startHour, startMinute}},
        {"end", {endYear, endMonth, endDay, endHour, endMinute}},
    };
    for (const auto& [which, d] : dates) {
        if (DateKey(d[0], d[1], d[2], d[3], d[4])) continue;
        WriteEntry("FATAL: error in control file ", sectionPlace, ": [model_time]: the ", which, " date (year ", d[0],
                   ", month ", d[1],
                   ", day ", d[2], ", hour ", d[3], ", minute ", d[4],
                   ") lies outside the range of dates the model can count", "[end-entry]");
        throw 17;
    }

    // A run whose end lies before its start would run one step and report
    // success; a mistyped year is the usual cause.
    if (*DateKey(endYear, endMonth, endDay, endHour, endMinute) <
        *DateKey(startYear, startMonth, startDay, startHour, startMinute)) {
        WriteEntry("FATAL: error in control file ", sectionPlace, ": [model_time]: the end date ",
                   FormatDate(dates[1].second),
                   " lies before the start date ", FormatDate(dates[0].second), "[end-entry]");
        throw 17;
    }
}

}  // namespace fluvor
