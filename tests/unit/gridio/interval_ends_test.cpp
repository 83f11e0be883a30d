// The ends of days, months, years and the run as the interval output sees them.
#include <gtest/gtest.h>

#include <climits>

#include "framework/model_object.h"
#include "gridio/interval_ends.h"

namespace fluvor {
namespace {

TEST(IntervalEndsTest, TheDayEndsWithTheStepWhoseIntervalEndsAtMidnightForEveryShift) {
    // Shifts whose floating-point form in hours, times 60, falls just below
    // the whole minute (123 / 60 * 60 = 122.99999999999999) included.
    for (int shift = 0; shift <= 1440; ++shift) {
        const long stamp = 1440 - shift;
        const OutputDate date{2024, 1, 15, stamp / 60, stamp % 60};
        EXPECT_TRUE(IntervalEndsAt(date, shift / 60.0, shift > 0 ? shift : 60, 0).day) << "min_to_int_end " << shift;
        const long earlier = stamp - 1;
        if (earlier >= 0) {
            EXPECT_FALSE(IntervalEndsAt({2024, 1, 15, earlier / 60, earlier % 60}, shift / 60.0, shift > 0 ? shift : 60, 0).day) << shift;
        }
    }
}

TEST(IntervalEndsTest, DaysMonthsAndYears) {
    struct Case {
        OutputDate date;
        double shiftHours, stepMinutes;
        bool day, month, year;
        OutputDate ended;  // the day that ends, when one does
    };
    const Case cases[] = {
        // Hourly steps stamped at their start.
        {{2024, 1, 15, 23, 0}, 1, 60, true, false, false, {2024, 1, 15}},
        {{2024, 1, 15, 22, 0}, 1, 60, false, false, false, {}},
        {{2024, 1, 31, 23, 0}, 1, 60, true, true, false, {2024, 1, 31}},
        {{2024, 12, 31, 23, 0}, 1, 60, true, true, true, {2024, 12, 31}},
        {{2024, 12, 31, 22, 0}, 1, 60, false, false, false, {}},
        // Stamped at their end: 24 h closes the day of its date, 00 h the day
        // before, month and year included.
        {{2024, 1, 31, 24, 0}, 0, 60, true, true, false, {2024, 1, 31}},
        {{2024, 2, 1, 0, 0}, 0, 60, true, true, false, {2024, 1, 31}},
        {{2024, 2, 1, 1, 0}, 0, 60, false, false, false, {}},
        {{2025, 1, 1, 0, 0}, 0, 60, true, true, true, {2024, 12, 31}},
        {{2024, 3, 1, 0, 0}, 0, 60, true, true, false, {2024, 2, 29}},
        // Stamped at half hours: the step that spans midnight.
        {{2024, 1, 31, 23, 30}, 1, 60, true, true, false, {2024, 1, 31}},
        {{2024, 2, 1, 0, 30}, 0, 60, true, true, false, {2024, 1, 31}},
        {{2024, 1, 31, 23, 30}, 0, 60, false, false, false, {}},
        // Daily steps stamped 00:00 with the day as shift: every step ends
        // its day; stamped 00:00 of the next day, the day before.
        {{2024, 3, 30, 0, 0}, 24, 1440, true, false, false, {2024, 3, 30}},
        {{2024, 4, 30, 0, 0}, 24, 1440, true, true, false, {2024, 4, 30}},
        {{2024, 5, 1, 0, 0}, 0, 1440, true, true, false, {2024, 4, 30}},
        {{2024, 4, 30, 24, 0}, 0, 1440, true, true, false, {2024, 4, 30}},
        // February follows the year of the step, not a fixed table.
        {{2023, 2, 28, 0, 0}, 24, 1440, true, true, false, {2023, 2, 28}},
        {{2024, 2, 28, 0, 0}, 24, 1440, true, false, false, {2024, 2, 28}},
        {{2024, 2, 29, 0, 0}, 24, 1440, true, true, false, {2024, 2, 29}},
        {{1900, 2, 28, 0, 0}, 24, 1440, true, true, false, {1900, 2, 28}},
        {{2000, 2, 29, 0, 0}, 24, 1440, true, true, false, {2000, 2, 29}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.date.year << "-" << c.date.month << "-" << c.date.day << " "
                                          << c.date.hour << ":" << c.date.minute << " + " << c.shiftHours << " h");
        const IntervalEnds ends = IntervalEndsAt(c.date, c.shiftHours, c.stepMinutes, DateKeyOf({3000, 1, 1, 0, 0}));
        EXPECT_EQ(ends.day, c.day);
        EXPECT_EQ(ends.month, c.month);
        EXPECT_EQ(ends.year, c.year);
        EXPECT_FALSE(ends.run);
        if (c.day) {
            EXPECT_EQ(ends.endedDay.year, c.ended.year);
            EXPECT_EQ(ends.endedDay.month, c.ended.month);
            EXPECT_EQ(ends.endedDay.day, c.ended.day);
        }
    }
}

TEST(IntervalEndsTest, TheRunEndsAtTheKeyOfItsLastStep) {
    modelobject object;
    object.SetEndTime(2024, 1, 16, 23, 0);
    EXPECT_EQ(DateKeyOf({2024, 1, 16, 23, 0}), object.dateKey);
    EXPECT_FALSE(IntervalEndsAt({2024, 1, 16, 22, 0}, 1, 60, object.dateKey).run);
    EXPECT_TRUE(IntervalEndsAt({2024, 1, 16, 23, 0}, 1, 60, object.dateKey).run);
    EXPECT_TRUE(IntervalEndsAt({2024, 1, 17, 0, 0}, 1, 60, object.dateKey).run);
    // 31-day months in the key: 31 January comes before 1 February.
    EXPECT_LT(DateKeyOf({2024, 1, 31, 23, 0}), DateKeyOf({2024, 2, 1, 0, 0}));

    object.stepYear = 2024;
    object.stepMonth = 1;
    object.stepDay = 16;
    object.stepHour = 23;
    object.timeShiftHours = 1;
    const IntervalEnds ends = IntervalEndsOf(object);
    EXPECT_TRUE(ends.run);
    EXPECT_TRUE(ends.day);
}

TEST(IntervalEndsTest, DatesBeyondTheKeyStillCompareRightly) {
    // Steps dated far outside what a key holds come after (or before) every
    // end that fits, and no hour ends a day by wrapping round.
    const long end = DateKeyOf({2024, 1, 16, 23, 0});
    EXPECT_TRUE(IntervalEndsAt({LONG_MAX, 12, 31, 23, 0}, 1, 60, end).run);
    EXPECT_TRUE(IntervalEndsAt({2024, 1, 16, LONG_MAX, LONG_MAX}, 1, 60, end).run);
    EXPECT_FALSE(IntervalEndsAt({LONG_MIN, 12, 31, 23, 0}, 1, 60, end).run);
    EXPECT_FALSE(IntervalEndsAt({2024, 1, 16, LONG_MIN, 0}, 1, 60, end).day);
    // 2^62 + 24 hours are 1440 minutes modulo 2^64.
    EXPECT_FALSE(IntervalEndsAt({2024, 1, 16, (1L << 62) + 24, 0}, 0, 60, end).day);
    modelobject object;
    object.SetEndTime(LONG_MAX, LONG_MAX, LONG_MAX, LONG_MAX, LONG_MAX);
    EXPECT_FALSE(IntervalEndsAt({2024, 1, 16, 23, 0}, 1, 60, object.dateKey).run);
}

}  // namespace
}  // namespace fluvor
