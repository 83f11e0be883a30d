#include "framework/zonal_statistic.h"
#include "framework/zone_sum_blocks.h"

#include <gtest/gtest.h>
#include <omp.h>

#include <cmath>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "unit/framework/diag_capture.h"
#include "unit/framework/statistics_fixture.h"

namespace fluvor {
namespace {

using test::DiagCapture;
using test::FileLines;
using test::MakeZones;
using test::Number;
using test::ScratchDir;
using test::SplitFields;
using test::TestGrid;
using test::ThrownCode;

// ---------------------------------------------------------------------------
// A 4 x 5 grid with the zones 3, 7 and 12 (records 1, 2, 3) and one cell of no
// zone (record 0), varying relative cell areas (one of them -9999, which counts
// as 1), one cell of weight 0.5, run for 48 hourly steps.

constexpr int kRows = 4;
constexpr int kCols = 5;
constexpr int kSteps = 48;
constexpr int kZoneOf[kRows][kCols] = {{1, 1, 2, 2, 3}, {1, 2, 2, 3, 3}, {1, 1, 3, 3, 3}, {2, 0, 3, 3, 1}};
const std::vector<int> kCodes = {3, 7, 12};
const std::vector<double> kShares = {0.2, 0.3, 0.5};
const int kListed[] = {0, 7, 12};  // entries 1..2

double RelArea(int r, int c) {
    if (r == 3 && c == 2) return -9999;
    return 0.5 + 0.1 * ((r * 7 + c * 3) % 6);
}
double Weight(int r, int c) { return r == 2 && c == 4 ? 0.5 : 1.0; }
double Value(int r, int c, int t) { return 1.5 * r - 0.7 * c + 2 * std::sin(0.3 * t + r) + 0.01 * t * c; }

struct Date {
    long year, month, day, hour;
};
Date StepDate(int t) { return {2021, 3, 1 + t / 24, t % 24}; }

// The sums of one step per zone record, computed without the class.
struct StepSums {
    double weighted[4] = {0, 0, 0, 0};  // sum of value x area x weight
    double area[4] = {0, 0, 0, 0};      // sum of area x weight
};

StepSums SumsOfStep(int t) {
    StepSums s;
    for (int r = 1; r <= kRows; ++r)
        for (int c = 1; c <= kCols; ++c) {
            const int z = kZoneOf[r - 1][c - 1];
            const double a = RelArea(r, c) > -9999 ? RelArea(r, c) : 1.0;
            s.weighted[z] += Value(r, c, t) * a * Weight(r, c);
            s.area[z] += a * Weight(r, c);
        }
    return s;
}

// The expected values of the row that closes the steps first..last: the
// area-weighted means over the interval, or the sums of the step means.
std::vector<double> ExpectedRow(int type, int first, int last) {
    const bool sumOfMeans = type == 3 || type == 4 || type == 6;
    std::vector<double> zoneValue(4, 0.0);
    double total = 0;
    double weightedAll = 0, areaAll = 0;
    std::vector<double> weighted(4, 0.0), area(4, 0.0);
    for (int t = first; t <= last; ++t) {
        const StepSums s = SumsOfStep(t);
        double stepWeighted = 0, stepArea = 0;
        for (int z = 1; z <= 3; ++z) {
            if (sumOfMeans) zoneValue[z] += s.weighted[z] / s.area[z];
            weighted[z] += s.weighted[z];
            area[z] += s.area[z];
            stepWeighted += s.weighted[z];
            stepArea += s.area[z];
        }
        if (sumOfMeans) total += stepWeighted / stepArea;
        weightedAll += stepWeighted;
        areaAll += stepArea;
    }
    if (!sumOfMeans) {
        for (int z = 1; z <= 3; ++z) zoneValue[z] = weighted[z] / area[z];
        total = weightedAll / areaAll;
    }
    switch (type) {
        case 1:
        case 3:
            return {total};
        case 2:
        case 4:
            return {zoneValue[1], zoneValue[2], zoneValue[3], total};
        default:
            return {zoneValue[2], zoneValue[3], total};  // the listed codes 7 and 12
    }
}

std::string DateFields(const Date& d) {
    char text[64];
    std::snprintf(text, sizeof text, "%2ld\t%2ld\t%2ld\t%2ld", d.year, d.month, d.day, d.hour);
    return text;
}

// Feeds the 48 steps of the grid to a statistic, as a model owner does.
void RunSteps(zonalstatistic& statistic, int steps = kSteps) {
    TestGrid unused(1, 1);
    for (int t = 0; t < steps; ++t) {
        statistic.ResetZones();
        for (int r = 1; r <= kRows; ++r)
            for (int c = 1; c <= kCols; ++c)
                statistic.AddValue(r, c, kZoneOf[r - 1][c - 1], Value(r, c, t), Weight(r, c));
        const Date d = StepDate(t);
        statistic.CompleteStep(d.year, d.month, d.day, d.hour, 0, 1);
    }
}

TestGrid RelAreaGrid() {
    TestGrid grid(kRows, kCols);
    for (int r = 1; r <= kRows; ++r)
        for (int c = 1; c <= kCols; ++c) grid[r][c] = RelArea(r, c);
    return grid;
}

class ZonalStatisticFile : public ::testing::TestWithParam<int> {};

TEST_P(ZonalStatisticFile, RowsMatchWeightedMeansComputedIndependently) {
    const int writeCode = GetParam();
    const int type = writeCode / 1000;
    const int stepsPerRow = writeCode % 1000;
    DiagCapture diag;
    ScratchDir dir;
    auto zones = MakeZones(kCodes, kShares);
    TestGrid area = RelAreaGrid();
    std::vector<StatisticsRegistryEntry> registry(3, StatisticsRegistryEntry{});
    {
        int error = -1;
        zonalstatistic statistic(error, &diag.writer, area.get(), kRows, kCols, zones.data(), 3, writeCode, 6,
                                 "stat.txt", dir.path().string() + "/", 2, kListed, 0);
        ASSERT_EQ(error, 0) << diag.Console();
        EXPECT_EQ(statistic.WriteHeader("evaporation ", "evapo", registry.data(), 3), 0);
        RunSteps(statistic);
    }

    const auto lines = FileLines(dir.file("stat.txt"));
    const std::string codes = type == 1 || type == 3   ? ""
                              : type == 2 || type == 4 ? "\t\"3\"\t\"7\"\t\"12\""
                                                       : "\t\"7\"\t\"12\"";
    const std::string shares = type == 1 || type == 3   ? ""
                               : type == 2 || type == 4 ? "\t0.2000000\t0.3000000\t0.5000000"
                                                        : "\t0.3000000\t0.5000000";
    ASSERT_EQ(lines.size(), 3u + kSteps / stepsPerRow);
    EXPECT_EQ(lines.at(0), "YY\tMM\tDD\tHH" + codes + "\ttot_average");
    EXPECT_EQ(lines.at(1), "evaporation _submodel:evapo");
    EXPECT_EQ(lines.at(2), "--\t--\t--\t--" + shares + "\t1.0000");

    for (int row = 1; row <= kSteps / stepsPerRow; ++row) {
        const int last = row * stepsPerRow - 1;
        const auto fields = SplitFields(lines[2 + row]);
        const auto expected = ExpectedRow(type, last - stepsPerRow + 1, last);
        ASSERT_EQ(fields.size(), 4 + expected.size()) << lines[2 + row];
        EXPECT_EQ(lines[2 + row].substr(0, DateFields(StepDate(last)).size()), DateFields(StepDate(last)));
        for (std::size_t i = 0; i < expected.size(); ++i) {
            EXPECT_EQ(fields[4 + i].size() - fields[4 + i].find('.') - 1, 6u) << fields[4 + i];
            EXPECT_NEAR(Number(fields[4 + i]), expected[i], 1.5e-6) << "row " << row << " column " << i + 1;
        }
    }
}

// Every type, a row per step, a daily row, and an interval that leaves the last
// three steps without a row.
INSTANTIATE_TEST_SUITE_P(EveryType, ZonalStatisticFile,
                         ::testing::Values(1001, 2001, 3001, 4001, 5001, 6001, 1024, 2024, 3024, 4024, 5024, 6024,
                                           1005, 2005, 3005, 4005, 5005, 6005));

// ---------------------------------------------------------------------------

struct Made {
    int error = -1;
    std::unique_ptr<zonalstatistic> statistic;
};

// A statistic over the zones 3, 7, 12 without a relative-area grid.
Made MakeStatistic(DiagCapture& diag, std::vector<ZoneSum>& zones, int writeCode, const std::string& path,
                   int precision = 5, int listedCount = 0, const int* listed = nullptr, int withMinute = 0,
                   const double* const* relArea = nullptr) {
    Made m;
    m.statistic = std::make_unique<zonalstatistic>(m.error, &diag.writer, relArea, kRows, kCols, zones.data(),
                                                   static_cast<int>(zones.size()) - 1, writeCode, precision, path,
                                                   "", listedCount, listed, withMinute);
    return m;
}

// Most cases: a diagnostics capture, a scratch directory and the zones 3, 7, 12.
class ZonalStatistic : public ::testing::Test {
protected:
    DiagCapture diag;
    ScratchDir dir;
    std::vector<ZoneSum> zones = MakeZones(kCodes, kShares);
};

TEST_F(ZonalStatistic, HeaderRegistersTheCurrentRow) {
    auto m = MakeStatistic(diag, zones, 2001, dir.file("s.txt"), 7);
    StatisticsRegistry registry;
    double taken = 0;
    registry.entries[0].currentValues = &taken;  // used by another statistic
    EXPECT_EQ(m.statistic->WriteHeader("snow storage", "snow", registry.entries.data(),
                                       StatisticsRegistry::kCapacity),
              1);
    EXPECT_EQ(test::ReadFile(dir.file("s.txt")),
              "YY\tMM\tDD\tHH\t\"3\"\t\"7\"\t\"12\"\ttot_average\n"
              "snow storage_submodel:snow\n"
              "--\t--\t--\t--\t0.2000000\t0.3000000\t0.5000000\t1.0000\n");

    const StatisticsRegistryEntry& e = registry.entries[1];
    EXPECT_EQ(e.date, (std::array<std::int64_t, 4>{0, 0, 0, 0}));
    EXPECT_EQ(e.minute, 0);
    EXPECT_EQ(e.valueSlots, 4);
    EXPECT_EQ(e.currentValues, m.statistic->GetCurrentValues());
    EXPECT_STREQ(e.nameText, "snow storage_submodel:snow");
    const std::int64_t codes[] = {0, 3, 7, 12, 0};
    const double shares[] = {0, 0.2, 0.3, 0.5, 1.0};
    for (int j = 1; j <= 4; ++j) {
        EXPECT_EQ(e.zoneCodes[j], codes[j]);
        EXPECT_EQ(e.areaShares[j], shares[j]);
        EXPECT_EQ(e.accumulator[j], 0);
    }

    // Every step adds the three zone means and their area-weighted total, and
    // the registered values follow the last row.
    m.statistic->ResetZones();
    m.statistic->AddValue(1, 1, 1, 2.0, 1);
    m.statistic->AddValue(1, 2, 2, 4.0, 1);
    m.statistic->AddValue(1, 3, 3, 6.0, 1);
    m.statistic->AddValue(1, 4, 3, 10.0, 1);
    m.statistic->CompleteStep(2020, 1, 2, 3, 0, 1);
    EXPECT_EQ(e.currentValues[1], 2.0);
    EXPECT_EQ(e.currentValues[3], 8.0);
    EXPECT_EQ(e.currentValues[4], 5.5);
    m.statistic.reset();
    EXPECT_EQ(test::FileLines(dir.file("s.txt")).at(3), "2020\t 1\t 2\t 3\t2.0000000\t4.0000000\t8.0000000\t5.5000000");
}

TEST_F(ZonalStatistic, InactiveCodeWritesAndRegistersNothing) {
    for (int code : {1000, 0, -5}) {
        int error = -1;
        // No zone records at all: an inactive object must not touch them.
        zonalstatistic statistic(error, &diag.writer, nullptr, 0, 0, nullptr, 0, code, 5, dir.file("none.txt"), "",
                                 0, nullptr, 0);
        EXPECT_EQ(error, 0);
        EXPECT_TRUE(statistic.IsConstructed());
        EXPECT_FALSE(statistic.IsActive());
        StatisticsRegistry registry;
        EXPECT_EQ(statistic.WriteHeader("x", "y", registry.entries.data(), StatisticsRegistry::kCapacity), -1);
        statistic.ResetZones();
        statistic.AddValue(1, 1, 0, 1.0, 1.0);
        statistic.CompleteStep(2020, 1, 1, 0, 0, 1);
        statistic.Flush();
        EXPECT_FALSE(registry.entries[0].InUse());
    }
    EXPECT_FALSE(std::filesystem::exists(dir.file("none.txt")));
}

TEST_F(ZonalStatistic, ListedCodesWithThreeDecimals) {
    // Write code 5024: one row per 24 steps with the zones 7 and 12 and the
    // domain total, three decimals each; zone 3 counts in the total only.
    const int listed[] = {0, 7, 12};
    auto m = MakeStatistic(diag, zones, 5024, dir.file("l.txt"), 3, 2, listed);
    ASSERT_EQ(m.error, 0);
    m.statistic->WriteHeader("d", "m", nullptr, 0);
    for (int t = 0; t < 24; ++t) {
        m.statistic->ResetZones();
        m.statistic->AddValue(1, 1, 1, 100.0, 1);
        m.statistic->AddValue(1, 2, 2, t, 1);
        m.statistic->AddValue(1, 3, 3, 2 * t, 1);
        m.statistic->CompleteStep(2000, 6, 30, t, 0, 1);
    }
    m.statistic.reset();
    const auto lines = FileLines(dir.file("l.txt"));
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines.at(0), "YY\tMM\tDD\tHH\t\"7\"\t\"12\"\ttot_average");
    EXPECT_EQ(lines.at(2), "--\t--\t--\t--\t0.3000000\t0.5000000\t1.0000");
    // Means of 0..23 and of 0..46 step 2; the total is the mean of every cell.
    EXPECT_EQ(lines.at(3), "2000\t 6\t30\t23\t11.500\t23.000\t44.833");
}

TEST_F(ZonalStatistic, SumOfStepMeansPerZone) {
    // Write code 4024: per zone the sum of the 24 step means.
    auto m = MakeStatistic(diag, zones, 4024, dir.file("s.txt"), 2);
    m.statistic->WriteHeader("s", "m", nullptr, 0);
    for (int t = 0; t < 24; ++t) {
        m.statistic->ResetZones();
        m.statistic->AddValue(1, 1, 1, 1.0, 1);
        m.statistic->AddValue(1, 2, 1, 3.0, 1);  // step mean 2
        m.statistic->AddValue(1, 3, 2, 0.5, 1);
        m.statistic->AddValue(1, 4, 3, t, 1);
        m.statistic->CompleteStep(2000, 1, 1, t, 0, 1);
    }
    m.statistic.reset();
    // Zone 12: 0 + 1 + ... + 23 = 276; the total: every step (1 + 3 + 0.5 + t) / 4.
    EXPECT_EQ(FileLines(dir.file("s.txt")).at(3), "2000\t 1\t 1\t23\t48.00\t12.00\t276.00\t96.00");
}

// Weights that change from step to step (flows, storages): a cell's weight w
// and value v per zone record, four steps. Zone 3 has no cell in the last step,
// zone 12 keeps its weight.
struct WeightedCell {
    int step, zone;
    double value, weight;
};
constexpr WeightedCell kWeightedCells[] = {
    {0, 1, 1, 1}, {0, 1, 5, 3}, {0, 2, 3, 1},   {0, 3, 0, 1},  // means 4, 3, 0
    {1, 1, 2, 1}, {1, 2, 1, 4}, {1, 3, 1, 1},                  // means 2, 1, 1
    {2, 1, 6, 2}, {2, 1, 0, 1}, {2, 2, 2, 0.5}, {2, 3, 2, 1},  // means 4, 2, 2
    {3, 2, 4, 2}, {3, 3, 3, 1},                                // means 0, 4, 3
};

// A sum over an interval is the sum of the step means, whatever the weights
// do: the 4-step row equals the four 1-step rows added up, and both equal the
// means worked out above (zone 3: 4 + 2 + 4 + 0, zone 7: 3 + 1 + 2 + 4, zone
// 12: 0 + 1 + 2 + 3; the totals 19/6 + 7/6 + 15/4.5 + 11/3). Two intervals, so
// that the second starts from nothing.
TEST(ZonalStatisticSums, IntervalSumIsTheSumOfTheStepRowsWhenWeightsChange) {
    struct Case {
        int type;
        std::vector<double> expected;
    };
    const Case cases[] = {{3, {68.0 / 6}}, {4, {10, 10, 6, 68.0 / 6}}, {6, {10, 6, 68.0 / 6}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        DiagCapture diag;
        ScratchDir dir;
        auto stepZones = MakeZones(kCodes, kShares);
        auto intervalZones = MakeZones(kCodes, kShares);
        auto step = MakeStatistic(diag, stepZones, c.type * 1000 + 1, dir.file("step.txt"), 6, 2, kListed);
        auto interval = MakeStatistic(diag, intervalZones, c.type * 1000 + 4, dir.file("interval.txt"), 6, 2, kListed);
        ASSERT_EQ(step.error, 0);
        ASSERT_EQ(interval.error, 0);
        for (auto* s : {step.statistic.get(), interval.statistic.get()}) s->WriteHeader("q", "m", nullptr, 0);
        for (int t = 0; t < 8; ++t) {
            for (auto* s : {step.statistic.get(), interval.statistic.get()}) {
                s->ResetZones();
                for (const WeightedCell& cell : kWeightedCells)
                    if (cell.step == t % 4) s->AddValue(1, 1, cell.zone, cell.value, cell.weight);
                s->CompleteStep(2000, 1, 1, t, 0, 1);
            }
        }
        step.statistic.reset();
        interval.statistic.reset();
        const auto steps = FileLines(dir.file("step.txt"));
        const auto intervals = FileLines(dir.file("interval.txt"));
        ASSERT_EQ(steps.size(), 3u + 8);
        ASSERT_EQ(intervals.size(), 3u + 2);
        for (int row = 0; row < 2; ++row) {
            const auto fields = SplitFields(intervals[3 + row]);
            ASSERT_EQ(fields.size(), 4 + c.expected.size());
            for (std::size_t i = 0; i < c.expected.size(); ++i) {
                double added = 0;
                for (int t = 4 * row; t < 4 * row + 4; ++t) added += Number(SplitFields(steps[3 + t]).at(4 + i));
                EXPECT_NEAR(Number(fields[4 + i]), added, 4e-6) << "row " << row << " column " << i + 1;
                EXPECT_NEAR(Number(fields[4 + i]), c.expected[i], 1e-6) << "row " << row << " column " << i + 1;
            }
        }
    }
}

TEST_F(ZonalStatistic, EmptyZonesAndZonesWithoutArea) {
    // A row every step, and the same two steps summed in one row: a step
    // without cells adds the 0 its own row shows, a step without a mean
    // (-9999) leaves the sum without one.
    TestGrid area(kRows, kCols, 1.0);
    area[1][2] = 0;
    area[1][3] = 0;
    auto zonesOfSums = MakeZones(kCodes, kShares);
    auto m = MakeStatistic(diag, zones, 2001, dir.file("e.txt"), 2, 0, nullptr, 0, area.get());
    auto sums = MakeStatistic(diag, zonesOfSums, 4002, dir.file("s.txt"), 2, 0, nullptr, 0, area.get());
    for (auto* s : {m.statistic.get(), sums.statistic.get()}) {
        s->WriteHeader("e", "m", nullptr, 0);
        // Step 1: zone 3 has a cell, zone 7 only cells of relative area 0 (no
        // mean can be formed: -9999, not NaN), zone 12 no cell (0).
        s->ResetZones();
        s->AddValue(1, 1, 1, 4.0, 1);
        s->AddValue(1, 2, 2, 5.0, 1);
        s->AddValue(1, 3, 2, 6.0, 1);
        s->CompleteStep(2000, 1, 1, 1, 0, 1);
        // Step 2: no cell at all: every zone 0 and a total of 0.
        s->ResetZones();
        s->CompleteStep(2000, 1, 1, 2, 0, 1);
    }
    m.statistic.reset();
    sums.statistic.reset();
    const auto lines = FileLines(dir.file("e.txt"));
    EXPECT_EQ(lines.at(3), "2000\t 1\t 1\t 1\t4.00\t-9999.00\t0.00\t4.00");
    EXPECT_EQ(lines.at(4), "2000\t 1\t 1\t 2\t0.00\t0.00\t0.00\t0.00");
    EXPECT_EQ(FileLines(dir.file("s.txt")).at(3), "2000\t 1\t 1\t 2\t4.00\t-9999.00\t0.00\t4.00");
}

TEST_F(ZonalStatistic, CellsOutsideTheGridOrWithoutRelativeAreaCountAsAreaOne) {
    TestGrid area(kRows, kCols, 0.5);
    area[2][2] = -9999;
    area[2][3] = -12000;
    auto m = MakeStatistic(diag, zones, 1001, dir.file("a.txt"), 4, 0, nullptr, 0, area.get());
    m.statistic->WriteHeader("a", "m", nullptr, 0);
    m.statistic->ResetZones();
    m.statistic->AddValue(1, 1, 1, 2.0, 1);        // area 0.5
    m.statistic->AddValue(2, 2, 1, 4.0, 1);        // -9999: area 1
    m.statistic->AddValue(2, 3, 2, 4.0, 2);        // below -9999: area 1, weight 2
    m.statistic->AddValue(0, 1, 2, 8.0, 1);        // row outside
    m.statistic->AddValue(1, kCols + 1, 3, 1, 1);  // column outside
    m.statistic->CompleteStep(2000, 1, 1, 0, 0, 1);
    m.statistic.reset();
    // (2 x 0.5 + 4 + 4 x 2 + 8 + 1) / (0.5 + 1 + 2 + 1 + 1)
    EXPECT_EQ(FileLines(dir.file("a.txt")).at(3), "2000\t 1\t 1\t 0\t4.0000");
}

TEST_F(ZonalStatistic, PrecisionAbove98WritesSixSignificantDigits) {
    auto m = MakeStatistic(diag, zones, 1001, dir.file("g.txt"), 99);
    for (double v : {1234567.0, 0.000123456789, 2.5}) {
        m.statistic->ResetZones();
        m.statistic->AddValue(1, 1, 1, v, 1);
        m.statistic->CompleteStep(1999, 12, 31, 23, 0, 1);
    }
    m.statistic.reset();
    const auto lines = FileLines(dir.file("g.txt"));
    EXPECT_EQ(lines.at(0), "1999\t12\t31\t23\t1.23457e+06");
    EXPECT_EQ(lines.at(1), "1999\t12\t31\t23\t0.000123457");
    EXPECT_EQ(lines.at(2), "1999\t12\t31\t23\t2.5");
}

TEST_F(ZonalStatistic, MinuteColumn) {
    auto m = MakeStatistic(diag, zones, 1002, dir.file("m.txt"), 1, 0, nullptr, 1);
    m.statistic->WriteHeader("q", "r", nullptr, 0);
    for (int minute : {0, 15, 30, 45}) {
        m.statistic->ResetZones();
        m.statistic->AddValue(1, 1, 1, minute, 1);
        m.statistic->CompleteStep(2001, 2, 3, 4, minute, 1);
    }
    m.statistic.reset();
    EXPECT_EQ(test::ReadFile(dir.file("m.txt")),
              "YY\tMM\tDD\tHH\tmm\ttot_average\nq_submodel:r\n--\t--\t--\t--\t--\t1.0000\n"
              "2001\t 2\t 3\t 4\t15\t7.5\n2001\t 2\t 3\t 4\t45\t37.5\n");
}

TEST_F(ZonalStatistic, ZeroStepsPerRowNeverCompletesARow) {
    auto m = MakeStatistic(diag, zones, 3000, dir.file("z.txt"));
    ASSERT_EQ(m.statistic->GetStepsPerRow(), 0);
    m.statistic->CompleteStep(2000, 1, 1, 0, 0, 1);  // before any reset
    for (int t = 0; t < 5; ++t) {
        m.statistic->ResetZones();
        m.statistic->AddValue(1, 1, 1, 1.0, 1);
        m.statistic->CompleteStep(2000, 1, 1, t, 0, 1);
    }
    EXPECT_EQ(m.statistic->GetRowCount(), 0);
}

struct ListCase {
    std::vector<int> listed;
    int error;
    std::string message;       // part of the console text on failure
    std::string firstLine;     // header line 1 on success
};

TEST_F(ZonalStatistic, OutputListMustFollowTheZoneOrder) {
    const ListCase cases[] = {
        {{7, 12}, 0, "", "YY\tMM\tDD\tHH\t\"7\"\t\"12\"\ttot_average"},
        {{3, 7, 12}, 0, "", "YY\tMM\tDD\tHH\t\"3\"\t\"7\"\t\"12\"\ttot_average"},
        // The second code names the first zone: its search starts at record 2.
        {{7, 3}, 1, "there is a code in the output list which no zone exists for (3)", ""},
        {{5}, 1, "there is a code in the output list which no zone exists for (5)", ""},
        // Passes the search though not ascending: the columns follow the list.
        {{12, 7}, 0, "", "YY\tMM\tDD\tHH\t\"12\"\t\"7\"\ttot_average"},
    };
    for (const auto& c : cases) {
        // Each case on its own: the failing ones must leave no file behind.
        DiagCapture caseDiag;
        ScratchDir caseDir;
        std::vector<int> listed{0};
        listed.insert(listed.end(), c.listed.begin(), c.listed.end());
        auto m = MakeStatistic(caseDiag, zones, 5001, caseDir.file("o.txt"), 1, static_cast<int>(c.listed.size()),
                               listed.data());
        EXPECT_EQ(m.error, c.error) << c.listed.size();
        EXPECT_EQ(m.statistic->IsConstructed(), c.error == 0);
        if (c.error != 0) {
            EXPECT_NE(caseDiag.Console().find(c.message), std::string::npos) << caseDiag.Console();
            // A failed object does nothing, not even at its release.
            EXPECT_EQ(m.statistic->WriteHeader("a", "b", nullptr, 0), -1);
            m.statistic->ResetZones();
            m.statistic->CompleteStep(2000, 1, 1, 0, 0, 1);
            m.statistic.reset();
            EXPECT_FALSE(std::filesystem::exists(caseDir.file("o.txt")));
            continue;
        }
        m.statistic->WriteHeader("a", "b", nullptr, 0);
        m.statistic->ResetZones();
        m.statistic->AddValue(1, 1, 1, 3.0, 1);
        m.statistic->AddValue(1, 2, 2, 7.0, 1);
        m.statistic->AddValue(1, 3, 3, 12.0, 1);
        m.statistic->CompleteStep(2000, 1, 1, 0, 0, 1);
        m.statistic.reset();
        const auto lines = FileLines(caseDir.file("o.txt"));
        EXPECT_EQ(lines.at(0), c.firstLine);
        // Each column holds the value of the zone its header names.
        const auto header = SplitFields(lines.at(0));
        const auto values = SplitFields(lines.at(3));
        ASSERT_EQ(header.size(), values.size());
        for (std::size_t i = 4; i + 1 < header.size(); ++i)
            EXPECT_EQ("\"" + values[i].substr(0, values[i].find('.')) + "\"", header[i]);
    }
}

TEST_F(ZonalStatistic, UnknownTypeFailsConstruction) {
    auto m = MakeStatistic(diag, zones, 7001, dir.file("t.txt"));
    EXPECT_EQ(m.error, 1);
    EXPECT_FALSE(m.statistic->IsActive());
    EXPECT_NE(diag.Console().find("statistics write code 7001 for " + dir.file("t.txt") + " names no type"),
              std::string::npos)
        << diag.Console();
}

struct PathCase {
    std::string directory, name, path;
};

TEST_F(ZonalStatistic, OutputDirectoryPrefixesRelativeNames) {
    const PathCase cases[] = {
        {"out/", "stat.txt", "out/stat.txt"},
        {"out", "stat.txt", "outstat.txt"},  // the directory brings its own separator
        {"out/", "/abs/stat.txt", "/abs/stat.txt"},
        {"out/", "~/stat.txt", "~/stat.txt"},
        {"", "stat.txt", "stat.txt"},
    };
    for (const auto& c : cases) {
        int error = -1;
        zonalstatistic statistic(error, &diag.writer, nullptr, 1, 1, zones.data(), 3, 1001, 5, c.name, c.directory,
                                 0, nullptr, 0);
        EXPECT_EQ(statistic.GetPath(), c.path);
    }
}

TEST_F(ZonalStatistic, BufferCapacityAndValueSlotsFollowTheColumns) {
    const int listed[] = {0, 12};
    struct {
        int code;
        std::int64_t capacity, valueSlots;
    } const cases[] = {{1001, 43690, 2},
                       {3024, 43690, 2},
                       {2001, 2097152 / 64, 4},
                       {5001, 2097152 / 48, 2},
                       {6001, 2097152 / 48, 2}};
    for (const auto& c : cases) {
        int error = -1;
        zonalstatistic statistic(error, &diag.writer, nullptr, 1, 1, zones.data(), 3, c.code, 5, "x", "", 1, listed,
                                 0);
        EXPECT_EQ(statistic.GetRowCapacity(), c.capacity) << c.code;
        EXPECT_EQ(statistic.GetValueSlots(), c.valueSlots) << c.code;
    }
}

TEST_F(ZonalStatistic, FullBufferIsAppendedWithItsDebugEntry) {
    const std::string path = dir.file("b.txt");
    auto m = MakeStatistic(diag, zones, 1001, path, 1);
    m.statistic->WriteHeader("b", "m", nullptr, 0);
    const std::int64_t capacity = m.statistic->GetRowCapacity();
    ASSERT_EQ(capacity, 43690);
    for (std::int64_t t = 1; t <= capacity + 5; ++t) {
        m.statistic->ResetZones();
        m.statistic->AddValue(1, 1, 1, 1.0, 1);
        m.statistic->CompleteStep(2000, 1, 1, t % 24, 0, 1);
        if (t == capacity) {
            EXPECT_EQ(FileLines(path).size(), 3u + capacity);
            EXPECT_EQ(m.statistic->GetRowCount(), 0);
        }
    }
    EXPECT_EQ(diag.Console(), "write " + path + "(1747600 of 2097152 buffer-bytes)\n");
    // Releasing the object writes the rest.
    m.statistic.reset();
    EXPECT_EQ(FileLines(path).size(), 3u + capacity + 5);
    EXPECT_EQ(diag.Console(), "write " + path + "(1747600 of 2097152 buffer-bytes)\n" + "write " + path +
                                  "(200 of 2097152 buffer-bytes)\n");
}

TEST_F(ZonalStatistic, FileErrorsAreFatalAndKeepTheRows) {
    const std::string folder = dir.file("sub");
    std::filesystem::create_directory(folder);
    const std::string path = folder + "/f.txt";
    auto m = MakeStatistic(diag, zones, 1001, path, 1);
    m.statistic->WriteHeader("f", "m", nullptr, 0);
    for (int t = 0; t < 3; ++t) {
        m.statistic->ResetZones();
        m.statistic->AddValue(1, 1, 1, t, 1);
        m.statistic->CompleteStep(2000, 1, 1, t, 0, 1);
    }
    std::filesystem::remove_all(folder);
    EXPECT_EQ(ThrownCode([&] { m.statistic->Flush(); }), 15);
    EXPECT_NE(diag.Console().find("error opening \n" + path + "\n"), std::string::npos) << diag.Console();
    EXPECT_EQ(m.statistic->GetRowCount(), 3);

    // Once the file can be written again no row is missing.
    std::filesystem::create_directory(folder);
    m.statistic->Flush();
    EXPECT_EQ(FileLines(path).size(), 3u);

    // A header that cannot be created.
    auto other = MakeStatistic(diag, zones, 1001, dir.file("missing/f.txt"), 1);
    EXPECT_EQ(ThrownCode([&] { other.statistic->WriteHeader("f", "m", nullptr, 0); }), 15);

    // A write that fails (a full device) is a failed close, not a success.
    if (std::filesystem::exists("/dev/full")) {
        auto full = MakeStatistic(diag, zones, 1001, "/dev/full", 1);
        EXPECT_EQ(ThrownCode([&] { full.statistic->WriteHeader("f", "m", nullptr, 0); }), 16);
        EXPECT_NE(diag.Console().find("cannot close /dev/full\n"), std::string::npos);
    }
}

// A disk that fills while a day's rows are appended: a file size limit in a
// child process (SIGXFSZ ignored, so that the write fails as on a full disk)
// that falls inside a row of the batch. The flush fails with 16 and the file
// ends at its last whole row, the one before the batch; the rows stay in the
// buffer and reach the file once it can take them.
TEST_F(ZonalStatistic, AFullDiskLeavesTheFileAtItsLastWholeRow) {
    const std::string path = dir.file("full.txt");
    auto m = MakeStatistic(diag, zones, 2001, path, 6);
    m.statistic->WriteHeader("f", "m", nullptr, 0);
    const auto steps = [&](int from, int to) {
        for (int t = from; t < to; ++t) {
            m.statistic->ResetZones();
            for (int i = 1; i <= 3; ++i) m.statistic->AddValue(1, 1, i, 1000.0 / 7 * (t + i), 1);
            m.statistic->CompleteStep(2000, 1, 1 + t / 24, t % 24, 0, 1);
        }
    };
    steps(0, 24);
    m.statistic->Flush();
    const std::string firstDay = test::ReadFile(path);
    steps(24, 240);
    std::fflush(nullptr);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        std::signal(SIGXFSZ, SIG_IGN);
        // Well inside the batch and not at a row's end.
        const rlim_t limit = firstDay.size() + 4096 + 17;
        const rlimit fileSize{limit, limit};
        ::setrlimit(RLIMIT_FSIZE, &fileSize);
        ::_exit(ThrownCode([&] { m.statistic->Flush(); }) & 0xff);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 16);
    const std::string afterFailure = test::ReadFile(path);
    EXPECT_TRUE(afterFailure == firstDay) << afterFailure.size() << " bytes, not " << firstDay.size() << "; ends with "
                                          << afterFailure.substr(afterFailure.size() - 20);

    m.statistic->Flush();
    const auto lines = FileLines(path);
    ASSERT_EQ(lines.size(), 3u + 240u);
    EXPECT_EQ(SplitFields(lines[3 + 24])[3], " 0");
    EXPECT_EQ(SplitFields(lines.back())[2], "10");
}

TEST_F(ZonalStatistic, ReleaseWithAnUnwritableFileReportsAndDoesNotThrow) {
    const std::string folder = dir.file("gone");
    std::filesystem::create_directory(folder);
    auto m = MakeStatistic(diag, zones, 1001, folder + "/d.txt", 1);
    m.statistic->ResetZones();
    m.statistic->CompleteStep(2000, 1, 1, 0, 0, 1);
    std::filesystem::remove_all(folder);
    EXPECT_NO_THROW(m.statistic.reset());
    EXPECT_NE(diag.Console().find("error opening \n" + folder + "/d.txt"), std::string::npos);
}

TEST_F(ZonalStatistic, FullRegistryRegistersNothing) {
    StatisticsRegistry registry;
    double taken = 0;
    for (int i = 0; i < 2; ++i) registry.entries[i].currentValues = &taken;
    auto m = MakeStatistic(diag, zones, 2001, dir.file("r.txt"));
    EXPECT_EQ(m.statistic->WriteHeader("r", "m", registry.entries.data(), 2), -1);
    EXPECT_FALSE(registry.entries[2].InUse());
    EXPECT_TRUE(std::filesystem::exists(dir.file("r.txt")));
}

// A grid large enough to be shared among threads: zones 3, 7 and 12 in bands,
// no-data zones and values, rows limited to their valid columns, and relative
// areas of which some are -9999 (area 1). AddGrid must give the sums computed
// cell by cell here, and bit for bit the same sums for every thread count
// once the step is complete; asked to, it counts the no-data values as
// AddValue does.
TEST_F(ZonalStatistic, AddGridSumsTheCountedCellsAlikeForEveryThreadCount) {
    constexpr int rows = 400, cols = 300;
    constexpr double nodata = -9999;
    TestGrid values(rows, cols), zoneGrid(rows, cols), area(rows, cols);
    std::vector<RowColumnRange> columns(rows + 1);
    const int zoneIndex[13] = {0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 0, 3};
    for (int r = 1; r <= rows; ++r) {
        columns[r] = RowColumnRange{1 + r % 7, cols - r % 5};
        for (int c = 1; c <= cols; ++c) {
            zoneGrid[r][c] = (r + c) % 41 == 0 ? nodata : (c < 100 ? 3 : c < 220 ? 7 : 12);
            values[r][c] = (r * c) % 53 == 0 ? nodata : 0.37 * r - 0.11 * c + std::sin(0.01 * r * c);
            area[r][c] = (r * 3 + c) % 29 == 0 ? nodata : 0.5 + 0.001 * ((r * 7 + c) % 400);
        }
    }
    for (const bool withNodataValues : {false, true}) {
        double weight[4] = {}, weighted[4] = {}, areaSum[4] = {};
        for (int r = 1; r <= rows; ++r)
            for (int c = columns[r].firstColumn; c <= columns[r].lastColumn; ++c) {
                if (zoneGrid[r][c] == nodata || (values[r][c] == nodata && !withNodataValues)) continue;
                const int z = zoneIndex[static_cast<int>(zoneGrid[r][c])];
                const double a = area[r][c] > nodata ? area[r][c] : 1.0;
                weight[z] += 1;
                weighted[z] += values[r][c] * a;
                areaSum[z] += a;
            }
        ZoneGridCells cells{values.get(), zoneGrid.get(), zoneIndex, columns.data(), 1, rows, nodata};
        cells.withNodataValues = withNodataValues;

        std::vector<std::vector<ZoneSum>> results;
        const int saved = omp_get_max_threads();
        for (const int threads : {1, 2, 3, 8}) {
            omp_set_num_threads(threads);
            std::vector<ZoneSum> own = MakeZones(kCodes, kShares);
            int error = -1;
            zonalstatistic statistic(error, &diag.writer, area.get(), rows, cols, own.data(), 3, 2001, 5,
                                     dir.file("g.txt"), "", 0, nullptr, 0);
            statistic.ResetZones();
            statistic.AddGrid(cells);
            statistic.CompleteStep(2025, 1, 1, 0, 0, 0);
            results.push_back(own);
        }
        omp_set_num_threads(saved);

        for (int z = 1; z <= 3; ++z) {
            SCOPED_TRACE(withNodataValues ? "with no-data values" : "without no-data values");
            EXPECT_EQ(results[0][z].weightSum, weight[z]);
            EXPECT_NEAR(results[0][z].valueSum, weighted[z], 1e-12 * std::abs(weighted[z]));
            EXPECT_NEAR(results[0][z].areaSum, areaSum[z], 1e-12 * areaSum[z]);
            for (std::size_t k = 1; k < results.size(); ++k) {
                EXPECT_EQ(results[k][z].weightSum, results[0][z].weightSum);
                EXPECT_EQ(results[k][z].valueSum, results[0][z].valueSum);
                EXPECT_EQ(results[k][z].areaSum, results[0][z].areaSum);
            }
        }
    }
}

// A model's cell loop run through ZoneSumBlocks: two statistics, each cell
// added twice with complementary weights as the models add glaciated shares.
// On a grid of several blocks the sums equal those added cell by cell here and
// are bit for bit the same for every thread count; on a grid of one block they
// are bit for bit the sums of the serial loop.
TEST_F(ZonalStatistic, BlockedCellLoopSumsAlikeForEveryThreadCount) {
    constexpr double nodata = -9999;
    const int zoneIndex[13] = {0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 0, 3};
    for (const int rows : {400, 20}) {
        constexpr int cols = 300;
        TestGrid values(rows, cols), share(rows, cols), zoneGrid(rows, cols), area(rows, cols);
        std::vector<RowColumnRange> columns(rows + 1);
        for (int r = 1; r <= rows; ++r) {
            columns[r] = RowColumnRange{1 + r % 7, cols - r % 5};
            for (int c = 1; c <= cols; ++c) {
                zoneGrid[r][c] = c < 100 ? 3 : c < 220 ? 7 : 12;
                values[r][c] = 0.37 * r - 0.11 * c + std::sin(0.01 * r * c);
                share[r][c] = ((r + 2 * c) % 10) / 10.0;
                area[r][c] = (r * 3 + c) % 29 == 0 ? nodata : 0.5 + 0.001 * ((r * 7 + c) % 400);
            }
        }
        const auto addCell = [&](zonalstatistic& first, zonalstatistic& second, int r, int c) {
            const int z = zoneIndex[static_cast<int>(zoneGrid[r][c])];
            first.AddValue(r, c, z, values[r][c], 1.0 - share[r][c]);
            first.AddValue(r, c, z, 0.0, share[r][c]);
            second.AddValue(r, c, z, -values[r][c], 1.0);
        };
        const auto run = [&](int threads, bool blocked) {
            const int saved = omp_get_max_threads();
            omp_set_num_threads(threads);
            std::vector<ZoneSum> sums[2] = {MakeZones(kCodes, kShares), MakeZones(kCodes, kShares)};
            int error = -1;
            zonalstatistic first(error, &diag.writer, area.get(), rows, cols, sums[0].data(), 3, 2001, 5,
                                 dir.file("a.txt"), "", 0, nullptr, 0);
            zonalstatistic second(error, &diag.writer, area.get(), rows, cols, sums[1].data(), 3, 2001, 5,
                                  dir.file("b.txt"), "", 0, nullptr, 0);
            first.ResetZones();
            second.ResetZones();
            const auto row = [&](int r) {
                for (int c = columns[r].firstColumn; c <= columns[r].lastColumn; ++c) addCell(first, second, r, c);
            };
            if (blocked) {
                ZoneSumBlocks(columns.data(), 1, rows, cols, {&first, &second}).ForEachRow(row);
            } else {
                for (int r = 1; r <= rows; ++r) row(r);
            }
            first.CompleteStep(2025, 1, 1, 0, 0, 0);
            second.CompleteStep(2025, 1, 1, 0, 0, 0);
            omp_set_num_threads(saved);
            return std::vector<ZoneSum>{sums[0][1], sums[0][2], sums[0][3], sums[1][1], sums[1][2], sums[1][3]};
        };
        const std::vector<ZoneSum> serial = run(1, false);
        const std::vector<ZoneSum> once = run(1, true);
        for (const int threads : {2, 3, 8}) {
            const std::vector<ZoneSum> other = run(threads, true);
            for (std::size_t k = 0; k < serial.size(); ++k) {
                SCOPED_TRACE("rows " + std::to_string(rows) + ", threads " + std::to_string(threads));
                EXPECT_EQ(other[k].weightSum, once[k].weightSum);
                EXPECT_EQ(other[k].valueSum, once[k].valueSum);
                EXPECT_EQ(other[k].areaSum, once[k].areaSum);
                EXPECT_NEAR(once[k].weightSum, serial[k].weightSum, 1e-12 * std::abs(serial[k].weightSum));
                EXPECT_NEAR(once[k].valueSum, serial[k].valueSum, 1e-12 * std::abs(serial[k].valueSum));
                EXPECT_NEAR(once[k].areaSum, serial[k].areaSum, 1e-12 * std::abs(serial[k].areaSum));
                if (rows == 20) {
                    EXPECT_EQ(once[k].valueSum, serial[k].valueSum);
                    EXPECT_EQ(once[k].areaSum, serial[k].areaSum);
                }
            }
        }
    }
}

}  // namespace
}  // namespace fluvor
