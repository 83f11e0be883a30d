// The check every reader of dated records makes before a record's date is
// used: a date that names no moment of the calendar (month 13, 30 February,
// hour 25) would otherwise index month tables, shift the clock of the run or
// count days that do not exist. The reader reports a failing date with its own
// FATAL entry and code; this file only says what is wrong and how to say it.
//
// Use in a reader, after the date fields are read and the reader's own year
// completion (two-digit years and the like) is done:
//
//     if (const auto fault = CheckRecordDate(year, month, day, hour, minute)) {
//         *writer << "FATAL: " << DescribeDateFault(fileName, lineNumber, *fault) << "[end-entry]";
//         throw readerCode;
//     }
//
// Formats without a minute (or an hour) pass 0. The end-of-data markers of a
// format (a row of zeros, say) are the reader's to recognise before the check.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace fluvor {

// Gregorian: every fourth year, but not the full centuries other than every
// fourth one.
bool IsLeapYear(std::int64_t year);

// Days of the month in that year; 0 for a month outside 1 to 12.
int DaysInMonth(std::int64_t year, std::int64_t month);

// The first field of a date that lies outside the calendar.
struct DateFault {
    const char* field;  // "year", "month", "day", "hour" or "minute"
    std::int64_t value;
    std::string range;  // the values the field may take, as text
};

// Month 1 to 12, day 1 to the length of the month (29 February only in leap
// years), hour 0 to 24 (24 closes a day, as daily data write it), minute 0 to
// 59; any year.
std::optional<DateFault> CheckCalendarDate(std::int64_t year, std::int64_t month, std::int64_t day,
                                           std::int64_t hour, std::int64_t minute);

// The calendar date of CheckCalendarDate in a year whose date the model's
// date key can count: what a reader whose records may become the date of a
// step checks.
std::optional<DateFault> CheckRecordDate(std::int64_t year, std::int64_t month, std::int64_t day,
                                         std::int64_t hour, std::int64_t minute);

// "file F, line N: the month 13 is outside 1 to 12", for the reader's FATAL
// entry. A line of 0 or below is left out (binary records, say, name their
// record in the file name text instead).
std::string DescribeDateFault(const std::string& fileName, std::int64_t line, const DateFault& fault);

// Minutes from the first date to the second in the Gregorian calendar
// (negative when the second comes first), hour 24 of a day being hour 0 of
// the next; clamped to the range of int64. The dates are calendar dates
// (CheckCalendarDate).
std::int64_t MinutesBetween(std::int64_t fromYear, std::int64_t fromMonth, std::int64_t fromDay,
                            std::int64_t fromHour, std::int64_t fromMinute, std::int64_t toYear, std::int64_t toMonth,
                            std::int64_t toDay, std::int64_t toHour, std::int64_t toMinute);

// "d.m.yyyy h:mm" for messages that name a date.
std::string CalendarDateText(std::int64_t year, std::int64_t month, std::int64_t day, std::int64_t hour,
                     std::int64_t minute);

}  // namespace fluvor
