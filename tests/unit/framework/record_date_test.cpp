/*
 * Checks a date validator, the wording of its faults and a count of minutes between two dates
 * against tables of expected results. CheckRecordDate gives a result that tests false for a good
 * date and otherwise carries the field at fault and its permitted range; DescribeDateFault turns
 * such a result into a message. CheckCalendarDate accepts a year that CheckRecordDate refuses. The
 * two tests share no state, and a failing row prints its date so that it can be found in the
 * table.
 */
#include "framework/record_date.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

namespace fluvor {
namespace {

// Every field at and just past its limits, leap days by the Gregorian rule,
// and a year whose date the model cannot count.
TEST(RecordDate, FieldsAtAndPastTheirLimits) {
    // No larger year fits the 64-bit column, so the row that uses it does not depend on where
    // exactly the model's limit lies.
    constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
    struct Case {
        std::int64_t year, month, day, hour, minute;
        const char* field;  // empty: a date
        std::string range;
    };
    const Case cases[] = {
        {2025, 1, 1, 0, 0, "", ""},
        {2025, 12, 31, 24, 59, "", ""},
        {2024, 2, 29, 12, 0, "", ""},
        {2000, 2, 29, 12, 0, "", ""},
        {1900, 2, 29, 12, 0, "day", "1 to 28 (February 1900)"},
        {2023, 2, 29, 12, 0, "day", "1 to 28 (February 2023)"},
        {2025, 4, 31, 0, 0, "day", "1 to 30 (April 2025)"},
        {2025, 1, 32, 0, 0, "day", "1 to 31 (January 2025)"},
        {2025, 1, 0, 0, 0, "day", "1 to 31 (January 2025)"},
        {2025, 0, 1, 0, 0, "month", "1 to 12"},
        {2025, 13, 1, 0, 0, "month", "1 to 12"},
        {2025, -9999, 1, 0, 0, "month", "1 to 12"},
        {2025, 1, 1, 25, 0, "hour", "0 to 24"},
        {2025, 1, 1, -1, 0, "hour", "0 to 24"},
        {2025, 1, 1, 0, 60, "minute", "0 to 59"},
        {2025, 1, 1, 0, -1, "minute", "0 to 59"},
        {kMax, 1, 1, 0, 0, "year", "the years the model can count"},
    };
    for (const Case& c : cases) {
        const auto fault = CheckRecordDate(c.year, c.month, c.day, c.hour, c.minute);
        const std::string what = std::to_string(c.year) + "-" + std::to_string(c.month) + "-" + std::to_string(c.day) +
                                 " " + std::to_string(c.hour) + ":" + std::to_string(c.minute);
        // An accepted row holds an empty literal, not a null pointer, so its characters are what
        // is tested.
        if (std::string(c.field).empty()) {
            EXPECT_FALSE(fault) << what;
            continue;
        }
        // The lines below dereference the fault, so a missing one has to end the test here.
        ASSERT_TRUE(fault) << what;
        EXPECT_STREQ(fault->field, c.field) << what;
        EXPECT_EQ(fault->range, c.range) << what;
    }
    // Any year is a calendar year.
    EXPECT_FALSE(CheckCalendarDate(kMax, 12, 31, 24, 0));
    EXPECT_EQ(DescribeDateFault("in.dat", 7, *CheckRecordDate(2025, 13, 1, 0, 0)),
              "file in.dat, line 7: the month 13 of the date is outside 1 to 12");
    // With line number 0 the message has no line part, and the record is named in the source text
    // instead.
    EXPECT_EQ(DescribeDateFault("in.bin, record 3", 0, *CheckRecordDate(2025, 1, 1, 25, 0)),
              "file in.bin, record 3: the hour 25 of the date is outside 0 to 24");
}

// Minutes between dates, counted on the calendar: leap days, month and year
// ends, hour 24 as the start of the next day, and dates far apart.
TEST(RecordDate, MinutesBetweenCountsTheCalendar) {
    struct Case {
        std::int64_t from[5];
        std::int64_t to[5];
        std::int64_t minutes;
    };
    // The days are those begun in between: 28 February to 1 March 2024 spans the 28th and the
    // 29th, 2 * 1440 minutes, but in 2100, no leap year, just the 28th. Year 0 counts as a leap
    // year, hence 366 days in the last row.
    const Case cases[] = {
        {{2025, 1, 1, 0, 0}, {2025, 1, 1, 0, 15}, 15},
        {{2024, 2, 28, 23, 0}, {2024, 2, 29, 0, 0}, 60},
        {{2024, 2, 28, 0, 0}, {2024, 3, 1, 0, 0}, 2 * 1440},
        {{2000, 2, 28, 0, 0}, {2000, 3, 1, 0, 0}, 2 * 1440},
        {{2100, 2, 28, 0, 0}, {2100, 3, 1, 0, 0}, 1440},
        {{2025, 2, 28, 0, 0}, {2025, 3, 1, 0, 0}, 1440},
        {{2024, 12, 31, 23, 0}, {2025, 1, 1, 0, 0}, 60},
        {{2025, 1, 1, 24, 0}, {2025, 1, 2, 0, 0}, 0},
        {{2025, 1, 31, 24, 0}, {2025, 2, 1, 24, 0}, 1440},
        {{2025, 1, 1, 1, 0}, {2025, 1, 1, 0, 0}, -60},
        // 20089 days from the Unix epoch to 2025, 366 days in 2024.
        {{1970, 1, 1, 0, 0}, {2025, 1, 1, 0, 0}, 20089LL * 1440},
        {{2024, 1, 1, 0, 0}, {2025, 1, 1, 0, 0}, 366LL * 1440},
        {{-1, 3, 1, 0, 0}, {0, 3, 1, 0, 0}, 366LL * 1440},
    };
    for (const Case& c : cases) {
        const auto& f = c.from;
        const auto& t = c.to;
        // The earlier date goes first; swapping the two turns the sign, as in the row from 1:00 to
        // 0:00 with -60.
        EXPECT_EQ(MinutesBetween(f[0], f[1], f[2], f[3], f[4], t[0], t[1], t[2], t[3], t[4]), c.minutes)
            << f[0] << "-" << f[1] << "-" << f[2] << " " << f[3] << " to " << t[0] << "-" << t[1] << "-" << t[2];
    }
}

}  // namespace
}  // namespace fluvor
