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
        if (std::string(c.field).empty()) {
            EXPECT_FALSE(fault) << what;
            continue;
        }
        ASSERT_TRUE(fault) << what;
        EXPECT_STREQ(fault->field, c.field) << what;
        EXPECT_EQ(fault->range, c.range) << what;
    }
    // Any year is a calendar year.
    EXPECT_FALSE(CheckCalendarDate(kMax, 12, 31, 24, 0));
    EXPECT_EQ(DescribeDateFault("in.dat", 7, *CheckRecordDate(2025, 13, 1, 0, 0)),
              "file in.dat, line 7: the month 13 of the date is outside 1 to 12");
    EXPECT_EQ(DescribeDateFault("in.bin, record 3", 0, *CheckRecordDate(2025, 1, 1, 25, 0)),
              "file in.bin, record 3: the hour 25 of the date is outside 0 to 24");
}

}  // namespace
}  // namespace fluvor
