#include "framework/record_date.h"

#include "framework/date_key.h"

namespace fluvor {

namespace {

constexpr int kMonthDays[13] = {0, 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

constexpr const char* kMonthNames[13] = {"",     "January", "February",  "March",   "April",    "May",     "June",
                                         "July", "August",  "September", "October", "November", "December"};

}  // namespace

bool IsLeapYear(std::int64_t year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int DaysInMonth(std::int64_t year, std::int64_t month) {
    if (month < 1 || month > 12) return 0;
    return month == 2 && IsLeapYear(year) ? 29 : kMonthDays[month];
}

std::optional<DateFault> CheckCalendarDate(std::int64_t year, std::int64_t month, std::int64_t day,
                                           std::int64_t hour, std::int64_t minute) {
    if (month < 1 || month > 12) return DateFault{"month", month, "1 to 12"};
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
    std::string minutes = std::to_string(minute);
    if (minutes.size() < 2) minutes.insert(0, 1, '0');
    return std::to_string(day) + "." + std::to_string(month) + "." + std::to_string(year) + " " +
           std::to_string(hour) + ":" + minutes;
}

}  // namespace fluvor
