/*
 * Calendar arithmetic and date checks on plain integer fields. Differences are taken by turning
 * each date into a count of minutes from one fixed day, in 128 bits, and subtracting. The checks
 * go from the month down to the minute and stop at the first field out of range, which the text
 * functions then put into a message. The counting does no checking itself, so dates have to pass
 * the check first.
 */
#include "framework/record_date.h"

#include <limits>

#include "framework/date_key.h"

namespace fluvor {

namespace {

// Index 0 is a filler so that the month number indexes directly; February holds its common-year
// length, and DaysInMonth adds the leap day.
constexpr int kMonthDays[13] = {0, 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

constexpr const char* kMonthNames[13] = {"",     "January", "February",  "March",   "April",    "May",     "June",
                                         "July", "August",  "September", "October", "November", "December"};

// Days from 1 March of year 0 (proleptic Gregorian) to the date: years
// begin in March, so that the leap day is the last day of its year.
__int128 DaysFromEpoch(std::int64_t year, std::int64_t month, std::int64_t day) {
    // January and February belong to the year that began the March before: 29 February 2000 counts
    // in 1999 and gives day 730484, 1 March 2000 gives 730485.
    const __int128 y = static_cast<__int128>(year) - (month <= 2 ? 1 : 0);
    // Integer division truncates towards zero, so negative years are shifted first to round down:
    // year -1 falls in era -1 as year 399, which keeps yearOfEra within 0 to 399.
    const __int128 era = (y >= 0 ? y : y - 399) / 400;
    const __int128 yearOfEra = y - era * 400;
    // With March as month 0, (153 * m + 2) / 5 gives the days before month m: 31 for April, 61 for
    // May.
    const __int128 dayOfYear = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
    const __int128 dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    // 146097 is the number of days in 400 Gregorian years, after which the leap-year pattern
    // repeats.
    return era * 146097 + dayOfEra;
}

__int128 MinuteFromEpoch(std::int64_t year, std::int64_t month, std::int64_t day, std::int64_t hour,
                         std::int64_t minute) {
    // Hour 24 adds a full 1440 minutes and so equals hour 0 of the next day without a special
    // case.
    return DaysFromEpoch(year, month, day) * 1440 + static_cast<__int128>(hour) * 60 + minute;
}

}  // namespace

std::int64_t MinutesBetween(std::int64_t fromYear, std::int64_t fromMonth, std::int64_t fromDay,
                            std::int64_t fromHour, std::int64_t fromMinute, std::int64_t toYear, std::int64_t toMonth,
                            std::int64_t toDay, std::int64_t toHour, std::int64_t toMinute) {
    // Years near the limits of int64 give minute counts far beyond 64 bits, so the difference
    // stays in 128 bits until it has been clamped; narrowing earlier would lose the true value.
    const __int128 minutes = MinuteFromEpoch(toYear, toMonth, toDay, toHour, toMinute) -
                             MinuteFromEpoch(fromYear, fromMonth, fromDay, fromHour, fromMinute);
    const __int128 largest = std::numeric_limits<std::int64_t>::max();
    const __int128 smallest = std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(minutes > largest ? largest : minutes < smallest ? smallest : minutes);
}

bool IsLeapYear(std::int64_t year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int DaysInMonth(std::int64_t year, std::int64_t month) {
    if (month < 1 || month > 12) return 0;
    return month == 2 && IsLeapYear(year) ? 29 : kMonthDays[month];
}

std::optional<DateFault> CheckCalendarDate(std::int64_t year, std::int64_t month, std::int64_t day,
                                           std::int64_t hour, std::int64_t minute) {
    if (month < 1 || month > 12) return DateFault{"month", month, "1 to 12"};
    // The month is known to be 1 to 12 here, which the lookup in kMonthNames below relies on.
    const int length = DaysInMonth(year, month);
    if (day < 1 || day > length)
        return DateFault{"day", day,
                         "1 to " + std::to_string(length) + " (" + kMonthNames[month] + " " + std::to_string(year) +
                             ")"};
    if (hour < 0 || hour > 24) return DateFault{"hour", hour, "0 to 24"};
    if (minute < 0 || minute > 59) return DateFault{"minute", minute, "0 to 59"};
    return std::nullopt;
}

std::optional<DateFault> CheckRecordDate(std::int64_t year, std::int64_t month, std::int64_t day,
                                         std::int64_t hour, std::int64_t minute) {
    // The calendar check comes first, so a bad month or day is reported as such and not as a year
    // that cannot be counted.
    if (auto fault = CheckCalendarDate(year, month, day, hour, minute)) return fault;
    // The other fields are small by now: only the year can carry the key
    // beyond what a long holds.
    if (!DateKey(year, month, day, hour, minute)) return DateFault{"year", year, "the years the model can count"};
    return std::nullopt;
}

std::string DescribeDateFault(const std::string& fileName, std::int64_t line, const DateFault& fault) {
    std::string text = "file " + fileName;
    if (line > 0) text += ", line " + std::to_string(line);
    return text + ": the " + fault.field + " " + std::to_string(fault.value) + " of the date is outside " +
           fault.range;
}

std::string CalendarDateText(std::int64_t year, std::int64_t month, std::int64_t day, std::int64_t hour,
                     std::int64_t minute) {
    // Only the minute is padded: hour 7, minute 5 reads "7:05".
    std::string minutes = std::to_string(minute);
    if (minutes.size() < 2) minutes.insert(0, 1, '0');
    return std::to_string(day) + "." + std::to_string(month) + "." + std::to_string(year) + " " +
           std::to_string(hour) + ":" + minutes;
}

}  // namespace fluvor
