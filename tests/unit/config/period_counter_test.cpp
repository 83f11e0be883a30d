/*
 * Runs series of dates through CountPeriodStep and compares the steps at which PeriodicReadDue
 * reports a read with lists made by hand. DueSteps takes the part of the caller: for each date it
 * counts, then asks, and sets the counters back once a read is due. The reported steps are
 * positions in the series, counted from 0.
 */
#include "config/period_counter.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "framework/grid_table.h"

namespace fluvor {
namespace {

struct Date {
    long hour, day, month, year;
};

// The steps at which an entry with the given periodicity is due, counted from
// a freshly read entry.
std::vector<int> DueSteps(int count, const std::string& unit, int step, const std::vector<Date>& dates) {
    GridEntry entry;
    // A read is due at step number periodStep within period number periodCount, both counted from
    // 1.
    entry.periodCount = count;
    entry.periodStep = step;
    entry.periodsCounted = 0;
    entry.periodStepsCounted = 0;
    // With this start value the first date opens a new period, so a daily entry is due at step 0.
    entry.lastDateValue = 9999;
    std::vector<int> due;
    for (std::size_t k = 0; k < dates.size(); ++k) {
        const Date& d = dates[k];
        CountPeriodStep(entry, PeriodUnitOf(unit), d.hour, d.day, d.month, d.year);
        if (PeriodicReadDue(entry)) {
            due.push_back(static_cast<int>(k));
            // Both counters start again, but lastDateValue stays: the other hours of the same day
            // must not open a new period, so hourly dates give 0, 24, 48.
            entry.periodsCounted = 0;
            entry.periodStepsCounted = 0;
        }
    }
    return due;
}

std::vector<Date> Hourly(int days) {
    std::vector<Date> dates;
    for (int d = 1; d <= days; ++d)
        for (long h = 0; h < 24; ++h) dates.push_back({h, d, 1, 2020});
    return dates;
}

// Each month gets 30 days, February too, so day d of the n-th month (from 0) stands at 30 * n + d
// - 1.
std::vector<Date> Daily(int firstMonth, int months, long hour) {
    std::vector<Date> dates;
    for (int m = firstMonth; m < firstMonth + months; ++m)
        for (long d = 1; d <= 30; ++d) dates.push_back({hour, d, m, 2020});
    return dates;
}

// H counts days just as D does. A capital letter at the end of a longer text is enough, while a
// small d names no unit.
TEST(PeriodCounter, Units) {
    EXPECT_EQ(PeriodUnitOf("D"), PeriodUnit::Day);
    EXPECT_EQ(PeriodUnitOf("H"), PeriodUnit::Day);
    EXPECT_EQ(PeriodUnitOf("daily_M"), PeriodUnit::Month);
    EXPECT_EQ(PeriodUnitOf("M"), PeriodUnit::Month);
    EXPECT_EQ(PeriodUnitOf("Y"), PeriodUnit::Year);
    EXPECT_EQ(PeriodUnitOf("d"), PeriodUnit::None);
    EXPECT_EQ(PeriodUnitOf("week"), PeriodUnit::None);
}

TEST(PeriodCounter, DueSteps) {
    // Two consecutive steps of the same hour.
    std::vector<Date> repeatedHour = {{0, 1, 1, 2020}, {1, 1, 1, 2020}, {1, 1, 1, 2020}, {2, 1, 1, 2020}};
    // Day and month are the same throughout, so only the year tells these steps apart.
    std::vector<Date> extremeYears = {{0, 31, 12, LONG_MAX}, {0, 31, 12, LONG_MIN}, {0, 31, 12, -1}};
    struct Case {
        const char* what;
        int count;
        const char* unit;
        int step;
        std::vector<Date> dates;
        std::vector<int> due;
    };
    // For the third day of every second month, the months run from 3 to 7: April is the second,
    // due at 30 + 2, and June the fourth, due at 90 + 2; July only begins the next pair. With the
    // repeated hour, the hours 0, 1, 1, 2 reach the third step at position 3.
    const Case cases[] = {
        {"daily at hourly steps: first step of every day", 1, "D", 1, Hourly(3), {0, 24, 48}},
        {"daily, third step of the day", 1, "D", 3, Hourly(2), {2, 26}},
        {"daily at daily steps: every step", 1, "D", 1, Daily(1, 1, 0), [] {
             std::vector<int> all;
             for (int k = 0; k < 30; ++k) all.push_back(k);
             return all;
         }()},
        {"every second day at daily steps stamped 24:00", 2, "D", 1, Daily(1, 1, 24), {1, 3, 5, 7, 9, 11, 13, 15, 17,
                                                                                          19, 21, 23, 25, 27, 29}},
        {"third day of every second month", 2, "M", 3, Daily(3, 5, 12), {30 + 2, 90 + 2}},
        {"same hour twice does not advance the step", 1, "D", 3, repeatedHour, {3}},
        {"unit counting nothing", 1, "W", 1, Hourly(2), {}},
        // Years at the ends of long: each step is a day, month and year of
        // its own, and the first is not taken for the period before the run.
        {"daily at the ends of the years", 1, "D", 1, extremeYears, {0, 1, 2}},
        {"monthly at the ends of the years", 1, "M", 1, extremeYears, {0, 1, 2}},
        {"yearly at the ends of the years", 1, "Y", 1, extremeYears, {0, 1, 2}},
    };
    for (const Case& c : cases) EXPECT_EQ(DueSteps(c.count, c.unit, c.step, c.dates), c.due) << c.what;
}

}  // namespace
}  // namespace fluvor
