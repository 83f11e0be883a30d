// Names of dated fields and interval grids, and the repeat counter of an
// entry's dated names.
#include <gtest/gtest.h>

#include <array>
#include <string>

#include "gridio/dated_output_names.h"

namespace fluvor {
namespace {

const OutputDate kNoon{2024, 1, 15, 12, 0};

TEST(DatedOutputNamesTest, GridNamesCarryTheDateAndTheDirectory) {
    struct Case {
        const char* base;
        OutputDate date;
        long repeat;
        bool netcdf;
        const char* expected;
    };
    const Case cases[] = {
        {"out/tempera.asc", kNoon, 0, false, "out/tempera_20240115.1200"},
        {"out/tempera.asc", kNoon, 1, false, "out/tempera_20240115.1200_001"},
        {"out/tempera.asc", kNoon, 12, false, "out/tempera_20240115.1200_012"},
        {"out/tempera.asc", kNoon, 0, true, "out/tempera_2024"},
        // The netCDF form gets no counter: a year's steps are records of one file.
        {"out/tempera.asc", kNoon, 3, true, "out/tempera_2024"},
        // Cut at the base's first '.', not at a '.' of the directories.
        {"run.1/out/temp.air.asc", {2023, 12, 31, 23, 45}, 0, false, "run.1/out/temp_20231231.2345"},
        {"tempera", {999, 3, 4, 5, 6}, 0, false, "tempera_09990304.0506"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DatedGridName(c.base, c.date, c.repeat, c.netcdf), c.expected) << c.base << " " << c.repeat;
}

TEST(DatedOutputNamesTest, StackNamesKeepAtMostFourCharactersAndTheHour) {
    struct Case {
        const char* fileName;
        const char* prefix;
    };
    const Case cases[] = {
        {"out/soilstate.stk", "out/soil"},
        {"abc.stk", "abc"},
        {"soilstate", "soil"},
        {"a/b.c/x", "a/b.c/x"},
        {".hidden", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(DatedStackPrefix(c.fileName), c.prefix) << c.fileName;
    EXPECT_EQ(DatedStackName("out/soil", kNoon, 0), "out/soil_20240115.012");
    EXPECT_EQ(DatedStackName("abc", {2024, 1, 15, 7, 30}, 2), "abc_20240115.007_002");
}

TEST(DatedOutputNamesTest, IntervalGridNames) {
    const OutputDate date{2024, 1, 15, 23, 0};
    struct Case {
        IntervalOutput output;
        const char* expected;
    };
    const Case cases[] = {
        {IntervalOutput::Minimum, "out/base.min"},
        {IntervalOutput::Maximum, "out/base.max"},
        {IntervalOutput::RunSum, "out/base.sum"},
        {IntervalOutput::RunMean, "out/base.mit"},
        {IntervalOutput::YearSum, "out/base_202400.sum"},
        {IntervalOutput::YearMean, "out/base_202400.mit"},
        {IntervalOutput::MonthSum, "out/base_202401.sum"},
        {IntervalOutput::MonthMean, "out/base_202401.mit"},
        {IntervalOutput::DaySum, "out/base_002401.15s"},
        {IntervalOutput::DayMean, "out/base_002401.15m"},
        {IntervalOutput::VegetationSum, "out/base_2024_vegper.sum"},
        {IntervalOutput::VegetationMean, "out/base_2024_vegper.mit"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IntervalFileName("out/base.asc", c.output, date), c.expected) << static_cast<int>(c.output);
    EXPECT_EQ(IntervalFileName("base", IntervalOutput::DaySum, {1999, 12, 31, 23, 0}), "base_009912.31s");
}

TEST(DatedOutputNamesTest, RepeatsCountWritesAtTheSameDate) {
    std::array<long, 5> last{};
    long count = 0;
    EXPECT_EQ(NextRepeat(last, count, kNoon, true), 0);
    EXPECT_EQ(NextRepeat(last, count, kNoon, true), 1);
    EXPECT_EQ(NextRepeat(last, count, kNoon, true), 2);
    EXPECT_EQ(last, (std::array<long, 5>{2024, 1, 15, 12, 0}));
    // Another minute is a new date for a grid name, which carries minutes ...
    EXPECT_EQ(NextRepeat(last, count, {2024, 1, 15, 12, 30}, true), 0);
    // ... but not for a stack name: half-hourly stacks must not overwrite each other.
    EXPECT_EQ(NextRepeat(last, count, {2024, 1, 15, 12, 45}, false), 1);
    EXPECT_EQ(last[4], 45);
    EXPECT_EQ(NextRepeat(last, count, {2024, 1, 15, 13, 0}, false), 0);
}

}  // namespace
}  // namespace fluvor
