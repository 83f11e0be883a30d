// The dynamic phenology of the land-use table driven day by day by a
// temperature series, on a small basin with cells at 400, 650 and 1000 m: the
// forcing and chilling sums, the critical forcing, the start of the season,
// the per-cell sample days with their altitude shift, the leaf fall and the
// yearly resets, each crossed on a day worked out from the rules.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "support/ascii_grid.h"
#include "unit/config/config_fixture.h"

namespace fluvor {
namespace {

using test::AsciiGridText;
using test::BasinControl;
using test::BasinFiles;
using test::ConfigSequence;

constexpr double kNd = -9999;
const std::string kKeys = " RootDist = 1; TReduWet = 1; HReduDry = 3;";

std::string Repeat(const std::string& value, int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += " " + value;
    return s;
}

// An entry of n sample days whose parameters other than LAI and AltDep are
// constant.
std::string Entry(const std::string& head, int n, const std::string& keys) {
    return head + " {" + kKeys + " Albedo =" + Repeat("0.2", n) + "; rsc =" + Repeat("50", n) + "; Z0 =" +
           Repeat("1", n) + "; VCF =" + Repeat("1", n) + "; RootDepth =" + Repeat("1", n) + ";" + keys + " }\n";
}

// Cells (1, 1), (1, 2) and (1, 3) lie at 400, 650 and 1000 m, (3, 4) at
// 1000 m, the others at 400 m.
const std::vector<double> kAltitudes = {400, 650, 1000, 400, 400, 400, 400, 400, 400, 400, 400, 1000};
struct Cell {
    int row, col;
};
constexpr Cell kA{1, 1}, kB{1, 2}, kC{1, 3};

struct PhenologyBasin : ConfigSequence {
    // entries: the land-use table body; codes: per cell; grids: more standard
    // grids read from files, as (grid name, file text); the run starts on the
    // given day of January 2020.
    PhenologyBasin(const std::string& entries, int count, const std::vector<double>& codes,
                   const std::map<std::string, std::string>& grids = {}, int startDay = 1)
        : ConfigSequence(Control(entries, count, grids, startDay), Files(codes, grids), "WriteAsciiGrids = 1\n") {}
    static std::string Control(const std::string& entries, int count, const std::map<std::string, std::string>& more,
                               int startDay) {
        std::string grids = "landuse.asc landuse 0\nalbedo.asc albedo 0\ntemperature.asc temperature 0\n";
        for (const auto& [name, text] : more) grids += name + ".asc " + name + " 0\n";
        std::string control = BasinControl(std::to_string(3 + more.size()) + "\n" + grids);
        control.replace(control.find("[landuse_table]\n0\n"), 18,
                        "[landuse_table]\n" + std::to_string(count) + "\n" + entries);
        control.replace(control.find("[model_time]\n0\n1\n"), 17, "[model_time]\n0\n" + std::to_string(startDay) + "\n");
        return control;
    }
    static std::map<std::string, std::string> Files(const std::vector<double>& codes,
                                                    const std::map<std::string, std::string>& more) {
        std::map<std::string, std::string> files = {{"landuse.asc", AsciiGridText(4, 3, codes)},
                                                    {"albedo.asc", test::BasinConstant(0.5)},
                                                    {"temperature.asc", test::BasinConstant(0)},
                                                    {"dem.asc", AsciiGridText(4, 3, kAltitudes)}};
        for (const auto& [name, text] : more) files.emplace(name + ".asc", text);
        return BasinFiles(files);
    }
    double At(const std::string& name, Cell c) {
        double** grid = Grid(name);
        EXPECT_NE(grid, nullptr) << name;
        return grid ? grid[c.row][c.col] : std::nan("");
    }
    // The per-cell sample days of layer 1, levels 0..last.
    std::vector<double> StartTimes(Cell c, int last) {
        const int index = config->FindGrid("MultipleStartTimes1", true);
        EXPECT_GT(index, 0);
        if (index <= 0 || !table[index].stack) return {};
        return std::vector<double>(table[index].stack[c.row][c.col], table[index].stack[c.row][c.col] + last + 1);
    }
    // Days from..to of 2020 (a leap year), one daily step each: temperature(jd,
    // cell) sets the day's temperatures, check(jd) runs after the step.
    void Days(int from, int to, const std::function<double(int, Cell)>& temperature,
              const std::function<void(int)>& check) {
        static const int monthDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
        double** t = Grid("temperature");
        ASSERT_NE(t, nullptr);
        for (int jd = from; jd <= to; ++jd) {
            int month = 1, day = jd;
            while (day > monthDays[month - 1]) day -= monthDays[month++ - 1];
            for (int r = 1; r <= 3; ++r)
                for (int c = 1; c <= 4; ++c) t[r][c] = temperature(jd, Cell{r, c});
            config->UpdateLanduseParameterGrids(0, 23, day, month, 2020, 1440);
            check(jd);
        }
    }
};

bool Is(Cell a, Cell b) { return a.row == b.row && a.col == b.col; }

// A stack file as the ASCII writer leaves it: twelve header pairs, then per
// row, column and level one value.
std::vector<double> StackCell(const std::string& path, Cell c) {
    std::ifstream in(path);
    EXPECT_TRUE(in) << path;
    std::string key;
    double header[12] = {};
    for (double& v : header) in >> key >> v;
    const int ncols = static_cast<int>(header[0]), levels = static_cast<int>(header[11]) + 1;
    std::vector<double> all;
    for (double v; in >> v;) all.push_back(v);
    const auto first = static_cast<std::size_t>(((c.row - 1) * ncols + c.col - 1) * levels);
    if (all.size() < first + static_cast<std::size_t>(levels)) return {};
    return std::vector<double>(all.begin() + static_cast<long>(first), all.begin() + static_cast<long>(first) + levels);
}

const std::string kMethod4 = Entry(
    "40 oak", 4,
    " method = DynamicPhenology_2; JulDays = 1 -1 40 366; LAI = 1 1 5 5; AltDep = 0 0 0 0; F* = 100;"
    " DP1_t1_dorm = 20; DP1_T_Bf = 5; JDReset_TStart = 5; maxStartJDforDP1 = 200; DP2_t0_dorm = 60;"
    " DP2_t1_dorm = 20; DP2_T_Bf = 5; DP2_T_Bc = 5; DP2_Par_a = 400; DP2_Par_b = -0.05;");

const std::vector<double> kMethod4Codes = {40, 40, 40, kNd, 40, 40, 40, 40, kNd, 40, 40, 40};

double Method4Temperature(int jd, Cell c) {
    if (jd >= 20 && jd < 60) return 23.4;
    if (jd >= 60) return jd % 2 == 0 ? 5.0 : 0.8;
    if (Is(c, kA)) return jd <= 10 ? 5.0 : 0.8;
    return 8.5;
}

// Chilling units before the end of dormancy set the critical forcing, the
// sigmoid forcing after it the start; the reset day opens the season, the
// day before the dormancy start clears the chilling.
TEST(DynamicPhenology, ChillingSetsTheCriticalForcingAndForcingTheStart) {
    PhenologyBasin b(kMethod4, 1, kMethod4Codes);
    ASSERT_EQ(b.ReadAll(), defaultini::kFinalStep + 1) << b.diag.Console();
    // Chilling units of the triangle -3.4 .. 5 .. 12: 5 gives 1, 0.8 and 8.5
    // give 0.5. A chills 10 x 1 + 9 x 0.5, B 19 x 0.5 before day 20.
    const double chillA = 10 + 9 * 0.5, chillB = 19 * 0.5;
    const double fA = 400 * std::exp(-0.05 * chillA), fB = 400 * std::exp(-0.05 * chillB);
    // From day 20 both take 23.4 = base + 18.4: a forcing unit of 14.2 a day;
    // the start is the first day the sum exceeds the critical forcing.
    const double unit = 28.4 / 2;
    const auto startDay = [&](double f) { return 19 + static_cast<int>(std::floor(f / unit)) + 1; };
    const int startA = startDay(fA), startB = startDay(fB);
    ASSERT_EQ(startA, 33);
    ASSERT_EQ(startB, 37);
    b.Days(1, 61, Method4Temperature, [&](int jd) {
        SCOPED_TRACE(jd);
        const double cA = b.At("SumOfChillingUnits1", kA), cB = b.At("SumOfChillingUnits1", kB);
        if (jd == 19) {
            EXPECT_NEAR(cA, chillA, 1e-12);
            EXPECT_NEAR(cB, chillB, 1e-12);
        }
        // The critical forcing is set on the day before the end of dormancy.
        EXPECT_NEAR(b.At("FStar_ForcingThreshold1", kA), jd < 19 ? 0 : fA, 1e-9);
        EXPECT_NEAR(b.At("FStar_ForcingThreshold1", kB), jd < 19 ? 0 : fB, 1e-9);
        // New grids count as started until the reset day.
        const double pA = b.At("Pheno_start1", kA), pB = b.At("Pheno_start1", kB);
        EXPECT_EQ(pA, jd < 5 ? 0 : jd < startA ? -1 : startA);
        EXPECT_EQ(pB, jd < 5 ? 0 : jd < startB ? -1 : startB);
        if (jd == startA) { EXPECT_NEAR(b.At("SumOfForcingUnits1", kA), (startA - 19) * unit, 1e-9); }
        if (jd == startB) { EXPECT_NEAR(b.At("SumOfForcingUnits1", kB), (startB - 19) * unit, 1e-9); }
        // Up to the start the value of the sample day before the dynamic one
        // holds, then it ramps over the 40 days to the next sample day.
        const double lai = b.At("leaf_area_index1", kA);
        if (jd == 32) { EXPECT_EQ(lai, 1); }
        if (jd == 43) { EXPECT_NEAR(lai, 1 + 4 * 10 / 40.0, 1e-12); }
        if (jd == 58) { EXPECT_NEAR(cA, chillA, 1e-12); }  // no chilling between the two dormancy days
        if (jd == 59) { EXPECT_EQ(cA, 0); }                // the day before the dormancy start
        if (jd == 60) { EXPECT_NEAR(cA, 1, 1e-12); }       // chilling again from it on
        if (jd == 61) { EXPECT_NEAR(cA, 1.5, 1e-12); }
    });
}

// The phenology grids are found by name when the grids are made: a run that
// reads them as its first part left them goes on as the run in one piece.
TEST(DynamicPhenology, RunSplitByThePhenologyGridsEqualsTheRunInOnePiece) {
    const char* state[] = {"SumOfForcingUnits1", "Pheno_start1", "SumOfChillingUnits1", "FStar_ForcingThreshold1"};
    const auto none = [](int) {};
    PhenologyBasin whole(kMethod4, 1, kMethod4Codes);
    ASSERT_EQ(whole.ReadAll(), defaultini::kFinalStep + 1) << whole.diag.Console();
    whole.Days(1, 61, Method4Temperature, none);
    // Split on day 25, after the critical forcing is set and before any start.
    std::map<std::string, std::string> saved;
    {
        PhenologyBasin first(kMethod4, 1, kMethod4Codes);
        ASSERT_EQ(first.ReadAll(), defaultini::kFinalStep + 1) << first.diag.Console();
        first.Days(1, 25, Method4Temperature, none);
        for (const char* name : state) {
            std::vector<double> values;
            for (int r = 1; r <= 3; ++r)
                for (int c = 1; c <= 4; ++c) values.push_back(first.Grid(name)[r][c]);
            saved[name] = AsciiGridText(4, 3, values);
        }
    }
    PhenologyBasin second(kMethod4, 1, kMethod4Codes, saved, 26);
    ASSERT_EQ(second.ReadAll(), defaultini::kFinalStep + 1) << second.diag.Console();
    second.Days(26, 61, Method4Temperature, none);
    for (const std::string name : {"SumOfForcingUnits1", "Pheno_start1", "SumOfChillingUnits1",
                                   "FStar_ForcingThreshold1", "leaf_area_index1"})
        for (int r = 1; r <= 3; ++r)
            for (int c = 1; c <= 4; ++c) EXPECT_EQ(second.Grid(name)[r][c], whole.Grid(name)[r][c]) << name << r << c;
    EXPECT_EQ(second.At("Pheno_start1", kA), 33);
}

const std::string kMethod5 = Entry(
    "50 rye", 4,
    " method = DynamicPhenology_3; JulDays = 1 100 200 366; ForcingThreshold = -1 50 150 -1; LAI = 1 3 5 1;"
    " AltDep = 0.013 0 0 -0.013; DP1_t1_dorm = 1; DP1_T_Bf = 5; JDReset_TStart = 300; maxStartJDforDP1 = 200;");
const std::string kGrass = Entry("10 grass", 2, " method = VariableDayCount; JulDays = 100 200; LAI = 1 5;"
                                                " AltDep = 0.025 -0.025;");

// Degree days from 1 January reach each sample day whose forcing threshold
// they pass; a sample day not reached by its date is set to that date; the
// values between reached sample days follow the degree days.
TEST(DynamicPhenology, DegreeDaysReachTheSampleDaysOfTheirThresholds) {
    const Cell grass{3, 4};
    PhenologyBasin b(kMethod5 + kGrass, 2, {50, 50, 50, kNd, 50, 50, 50, 50, kNd, 50, 50, 10});
    ASSERT_EQ(b.ReadAll(), defaultini::kFinalStep + 1) << b.diag.Console();
    // At the start the sample days without a threshold are shifted by
    // trunc((z - 400) * AltDep), towards zero: 250 * 0.013 = 3.25 and
    // 600 * 0.013 = 7.8; the others wait (-1). One more level than the
    // longest entry is no-data, as are the levels past a shorter entry.
    using Q = std::vector<double>;
    EXPECT_EQ(b.StartTimes(kA, 5), (Q{0, 1, -1, -1, 366, kNd}));
    EXPECT_EQ(b.StartTimes(kB, 5), (Q{0, 1 + 3, -1, -1, 366 - 3, kNd}));
    EXPECT_EQ(b.StartTimes(kC, 5), (Q{0, 1 + 7, -1, -1, 366 - 7, kNd}));
    EXPECT_EQ(b.StartTimes(grass, 5), (Q{0, 100 + 15, 200 - 15, kNd, kNd, kNd}));
    EXPECT_EQ(b.StartTimes(Cell{1, 4}, 5), (Q{kNd, kNd, kNd, kNd, kNd, kNd}));  // outside the basin

    // Degree days above 5: A 10 a day, B 5, C none. 1 January clears the sum
    // and the shifts, so the sum after day t is (t - 1) x the daily degrees.
    const auto temperature = [](int, Cell c) { return Is(c, kA) ? 15.0 : Is(c, kB) ? 10.0 : 5.0; };
    const auto reached = [](double daily, double threshold) {
        return 1 + static_cast<int>(std::ceil(threshold / daily));
    };
    const int a2 = reached(10, 50), a3 = reached(10, 150), b2 = reached(5, 50), b3 = reached(5, 150);
    ASSERT_EQ(std::vector<int>({a2, a3, b2, b3}), std::vector<int>({6, 16, 11, 31}));
    b.Days(1, 191, temperature, [&](int jd) {
        SCOPED_TRACE(jd);
        const double sA = b.At("SumOfForcingUnits1", kA);
        EXPECT_NEAR(sA, (jd - 1) * 10.0, 1e-9);
        if (jd == 1) {
            EXPECT_EQ(b.StartTimes(kB, 5), (Q{0, 1, -1, -1, 366, kNd}));
            EXPECT_EQ(b.StartTimes(kC, 5), (Q{0, 1, -1, -1, 366, kNd}));
        }
        const double lai = b.At("leaf_area_index1", kA);
        // Before the first threshold: from (0, 1) towards (50, 3) by the sum.
        if (jd == 4) { EXPECT_NEAR(lai, 1 + 2 * 30 / 50.0, 1e-12); }
        if (jd == a2) { EXPECT_EQ(b.StartTimes(kA, 0)[0], 50); }
        // Between the two thresholds: from (50, 3) towards (150, 5).
        if (jd == 10) { EXPECT_NEAR(lai, 3 + 2 * (90 - 50) / 100.0, 1e-12); }
        if (jd == 21) { EXPECT_NEAR(b.At("leaf_area_index1", kB), 3 + 2 * (100 - 50) / 100.0, 1e-12); }
        // After the last threshold by day: from (16, 5) towards (366, 1).
        if (jd == 191) { EXPECT_NEAR(lai, 5 - 4 * (191.0 - a3) / (366 - a3), 1e-12); }
        if (jd == 99) { EXPECT_EQ(b.StartTimes(kC, 5), (Q{0, 1, -1, -1, 366, kNd})); }
    });
    EXPECT_EQ(b.StartTimes(kA, 5), (Q{150, 1, double(a2), double(a3), 366, kNd}));
    EXPECT_EQ(b.StartTimes(kB, 5), (Q{150, 1, double(b2), double(b3), 366, kNd}));
    // C never passes 50: the sample day of 100 is set on that day, the one of
    // 200 is still ahead.
    EXPECT_EQ(b.StartTimes(kC, 5), (Q{50, 1, 100, -1, 366, kNd}));

    // At the end of the run the stack is written, every level of it.
    b.config->DeleteModule();
    const std::string end = b.diag.dir.file("MultipleStartTimes1_End");
    EXPECT_EQ(StackCell(end, kA), (Q{150, 1, double(a2), double(a3), 366, kNd}));
    EXPECT_EQ(StackCell(end, kC), (Q{50, 1, 100, -1, 366, kNd}));
    EXPECT_EQ(StackCell(end, grass), (Q{0, 115, 185, kNd, kNd, kNd}));
}

const std::string kMethod6 = Entry(
    "60 larch", 5,
    " method = DynamicPhenology_4; JulDays = 1 -1 60 250 366; LAI = 1 1 5 5 1; AltDep = 0.013 0 0.02 -0.013 0;"
    " F* = 100; DP1_t1_dorm = 15; DP1_T_Bf = 5; JDReset_TStart = 300; maxStartJDforDP1 = 200;"
    " DP4_t0_dorm = 200; DP4_t1_dorm = 15; DP4_T0 = 2; DP4_T1 = 5; DP4_Par_a = 200; DP4_Par_b = -50;"
    " DP4_T_xylstop = 4; DP4_t_xs1 = 60; DP4_SPSLF = 4;");

// Chilling days set the critical forcing, degree days the start; five days
// of a cold 7-day mean, or the leaf-fall sample day, move the leaf fall; the
// reset day opens the next season.
TEST(DynamicPhenology, ChillingDaysStartAndLeafFall) {
    // A start grid read as -1: the season is open from the first day.
    PhenologyBasin b(kMethod6, 1, {60, 60, 60, kNd, 60, 60, 60, 60, kNd, 60, 60, 60},
                     {{"Pheno_start1", test::BasinConstant(-1)}});
    ASSERT_EQ(b.ReadAll(), defaultini::kFinalStep + 1) << b.diag.Console();
    using Q = std::vector<double>;
    // The start stays open; the sample days are shifted by altitude
    // (250 x 0.02 = 5, 600 x 0.02 = 12, 250 x -0.013 = -3.25, 600 x -0.013 = -7.8).
    EXPECT_EQ(b.At("Pheno_start1", kA), -1);
    EXPECT_EQ(b.StartTimes(kA, 6), (Q{0, 1, -1, 60, 250, 366, kNd}));
    EXPECT_EQ(b.StartTimes(kB, 6), (Q{0, 4, -1, 65, 247, 366, kNd}));
    EXPECT_EQ(b.StartTimes(kC, 6), (Q{0, 8, -1, 72, 243, 366, kNd}));

    // A: 14 cold days (0), warm (15) to day 60, cold after. B: 7 days at 2
    // (chilling: at or below 2), 7 at 3, warm to day 60, cold with one hot
    // day 70. C: 10 to day 14, 30 to day 250, cold after.
    const auto temperature = [](int jd, Cell c) {
        if (Is(c, kC)) return jd <= 14 ? 10.0 : jd <= 250 ? 30.0 : 0.0;
        if (jd >= 15 && jd <= 60) return 15.0;
        if (Is(c, kB)) return jd <= 7 ? 2.0 : jd <= 14 ? 3.0 : jd == 70 ? 30.0 : 0.0;
        return 0.0;
    };
    const double fA = 200 - 50 * std::log(14.0), fB = 200 - 50 * std::log(7.0), fC = 200;
    // Degree days from day 15 (at or above 5): A and B 10 a day, C 25.
    const auto startDay = [](double f, double daily) { return 14 + static_cast<int>(std::floor(f / daily)) + 1; };
    const int startA = startDay(fA, 10), startB = startDay(fB, 10), startC = startDay(fC, 25);
    ASSERT_EQ(std::vector<int>({startA, startB, startC}), std::vector<int>({21, 25, 23}));
    // 7-day means of A from day 61: 6/7, 5/7 ... of 15, below 4 from day 66
    // on; the fifth such day is 70. B counts four, day 70 lifts its mean to
    // 30/7 until it leaves the window on day 77; five more cold days: 81. C
    // stays warm: its leaf fall comes on the sample day 250.
    const int fallA = 70, fallB = 81, fallC = 250;
    b.Days(1, 300, temperature, [&](int jd) {
        SCOPED_TRACE(jd);
        const double f[] = {b.At("FStar_ForcingThreshold1", kA), b.At("FStar_ForcingThreshold1", kB),
                            b.At("FStar_ForcingThreshold1", kC)};
        if (jd == 13) { EXPECT_EQ(Q(f, f + 3), (Q{0, 0, 0})); }  // set from the day before the end of dormancy
        if (jd == 14 || jd == 20) {
            EXPECT_NEAR(f[0], fA, 1e-9);
            EXPECT_NEAR(f[1], fB, 1e-9);
            EXPECT_EQ(f[2], fC);
        }
        if (jd == 3) { EXPECT_NEAR(b.At("TemperatureMOVAVG7", kB), 2, 1e-12); }
        if (jd == 8) { EXPECT_NEAR(b.At("TemperatureMOVAVG7", kB), (6 * 2 + 3) / 7.0, 1e-12); }
        const Cell cells[] = {kA, kB, kC};
        const int starts[] = {startA, startB, startC}, falls[] = {fallA, fallB, fallC};
        for (int i = 0; i < 3; ++i) {
            const double p = b.At("Pheno_start1", cells[i]);
            EXPECT_EQ(p, jd < starts[i] || jd == 300 ? -1 : starts[i]) << i;
            EXPECT_EQ(b.At("StartDayOfLeaveFall", cells[i]), jd < falls[i] || jd == 300 ? 0 : falls[i]) << i;
        }
        if (jd == startA) { EXPECT_NEAR(b.At("SumOfForcingUnits1", kA), 10.0 * (startA - 14), 1e-9); }
        if (jd == startC) { EXPECT_NEAR(b.At("SumOfForcingUnits1", kC), 25.0 * (startC - 14), 1e-9); }
        // The start fills the dynamic sample day and the next, 60 days on.
        if (jd == startC) {
            EXPECT_EQ(b.StartTimes(kC, 6), (Q{0, 8, 23, 83, 243, 366, kNd}));
            EXPECT_EQ(b.At("leaf_area_index1", kC), 1);
        }
        if (jd == 41) { EXPECT_NEAR(b.At("leaf_area_index1", kA), 1 + 4 * 20 / 60.0, 1e-12); }
        // Leaf fall: the sample day moves to the day, the next keeps its gap,
        // an earlier one later than the day moves to the day before.
        if (jd == fallA) { EXPECT_EQ(b.StartTimes(kA, 6), (Q{0, 1, 21, 69, 70, 70 + 116, kNd})); }
        if (jd == fallB) { EXPECT_EQ(b.StartTimes(kB, 6), (Q{0, 4, 25, 80, 81, 81 + 119, kNd})); }
        if (jd == fallC) { EXPECT_EQ(b.StartTimes(kC, 6), (Q{0, 8, 23, 83, 250, 250 + 123, kNd})); }
        if (jd == 100) { EXPECT_NEAR(b.At("leaf_area_index1", kA), 5 - 4 * 30 / 116.0, 1e-12); }
        // Chilling days: none while started before the dormancy start, cleared
        // the day before it, counted from it on.
        if (jd == 198) { EXPECT_EQ(b.At("SumOfChillingUnits1", kA), 14); }
        if (jd == 199) { EXPECT_EQ(b.At("SumOfChillingUnits1", kA), 0); }
    });
    // The reset day: the sums and the leaf fall cleared, the sample days of
    // the table again (unshifted), the critical forcing of the new chilling.
    EXPECT_EQ(b.At("SumOfChillingUnits1", kA), 101);
    EXPECT_EQ(b.At("SumOfChillingUnits1", kC), 50);
    EXPECT_EQ(b.At("SumOfForcingUnits1", kA), 0);
    EXPECT_NEAR(b.At("FStar_ForcingThreshold1", kA), 200 - 50 * std::log(101.0), 1e-9);
    EXPECT_NEAR(b.At("FStar_ForcingThreshold1", kC), 200 - 50 * std::log(50.0), 1e-9);
    EXPECT_EQ(b.StartTimes(kB, 6), (Q{0, 1, -1, 60, 250, 366, kNd}));
}

// A chilling grid read as negative keeps the first season: the leaf-fall land
// use starts by the sigmoid forcing above F* and chills nothing, until the
// dormancy start hands it to its own rules.
TEST(DynamicPhenology, FirstSeasonFollowsTheSigmoidForcingUntilTheDormancyStart) {
    PhenologyBasin b(kMethod6, 1, {60, 60, 60, kNd, 60, 60, 60, 60, kNd, 60, 60, 60},
                     {{"Pheno_start1", test::BasinConstant(-1)}, {"SumOfChillingUnits1", test::BasinConstant(-1)}});
    ASSERT_EQ(b.ReadAll(), defaultini::kFinalStep + 1) << b.diag.Console();
    EXPECT_EQ(b.At("SumOfChillingUnits1", kA), 0);
    // Cold to day 14, then 23.4 = 5 + 18.4 (a forcing unit of 14.2) from the
    // end of dormancy (15): the sum passes F* = 100 with the 8th unit.
    const auto temperature = [](int jd, Cell) { return jd < 15 || jd >= 200 ? 0.0 : 23.4; };
    const int start = 14 + static_cast<int>(std::floor(100 / 14.2)) + 1;
    ASSERT_EQ(start, 22);
    using Q = std::vector<double>;
    b.Days(1, 201, temperature, [&](int jd) {
        SCOPED_TRACE(jd);
        EXPECT_EQ(b.At("Pheno_start1", kA), jd < start ? -1 : start);
        if (jd == start) {
            EXPECT_NEAR(b.At("SumOfForcingUnits1", kA), 8 * 14.2, 1e-9);
            EXPECT_EQ(b.StartTimes(kA, 6), (Q{0, 1, start, start + 60, 250, 366, kNd}));
        }
        // No chilling days in the first season; from the dormancy start on.
        EXPECT_EQ(b.At("SumOfChillingUnits1", kA), jd < 200 ? 0 : jd - 199);
    });
}

}  // namespace
}  // namespace fluvor
