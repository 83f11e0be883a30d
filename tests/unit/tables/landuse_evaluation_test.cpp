#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <vector>

#include "tables/landuse_table_entry.h"
#include "tables/phenology_kernels.h"
#include "unit/framework/diag_capture.h"

namespace fluvor {
namespace {

using test::DiagCapture;
using test::ThrownCode;

LanduseTableEntry BlockEntry(const std::string& method, const std::string& days, const std::string& extra = "") {
    LanduseTableEntry e(1);
    DiagCapture d;
    const std::string block = "10 grass { method = " + method + ";\n RootDist = 1; TReduWet = 1; HReduDry = 3;\n" +
                              " JulDays = " + days + "; Albedo = 0.1 0.2 0.3 0.4; rsc = 10 20 30 40;\n" +
                              " LAI = 1 5 3 2; Z0 = 1 1 1 1; VCF = 1 1 1 1; RootDepth = 1 1 1 1;\n" +
                              " AltDep = 0.025 0.025 -0.025 -0.025;\n" + extra + "}\n";
    EXPECT_EQ(ThrownCode([&] { e.ReadEntry(&d.writer, block, method); }), -1) << d.Console();
    return e;
}

TEST(LanduseEvaluation, JulianDaysMatchTheCalendarFrom1900To2100) {
    using namespace std::chrono;
    for (sys_days day = year{1900} / January / 1; day <= sys_days{year{2100} / December / 31}; day += days{1}) {
        const year_month_day date{day};
        const int expected = (day - sys_days{date.year() / January / 1}).count() + 1;
        ASSERT_EQ(LanduseTableEntry::GetJulDay(static_cast<unsigned>(date.day()), static_cast<unsigned>(date.month()),
                                               static_cast<int>(date.year())),
                  expected)
            << static_cast<int>(date.year()) << "-" << static_cast<unsigned>(date.month());
    }
    EXPECT_EQ(ThrownCode([] { LanduseTableEntry::GetJulDay(33, 12, 2001); }), 150);
    EXPECT_EQ(LanduseTableEntry::GetJulDay(31, 13, 2001), 365);
}

TEST(LanduseEvaluation, SampleDaysShiftedByAltitudeAndWrappedOverTheYear) {
    const LanduseTableEntry e = BlockEntry("VariableDayCount", "100 150 250 300");
    const std::vector<double> lai = {2, 1, 5, 3, 2};
    // Linear interpolation between the (shifted) sample days, computed here.
    const auto expected = [&](double jd, double shift) {
        // Index 0 is the unshifted last sample day of the previous year.
        const double days[] = {300 - 366, 100 + shift, 150 + shift, 250 - shift, 300 - shift};
        if (jd > days[4]) jd -= 366;
        int i = 1;
        while (i <= 4 && days[i] < jd) ++i;
        const int lo = i > 4 ? 0 : i - 1, hi = i > 4 ? 1 : i;
        return lai[lo] + (jd - days[lo]) / (days[hi] - days[lo]) * (lai[hi] - lai[lo]);
    };
    for (const int jd : {1, 50, 99, 100, 101, 120, 149, 200, 260, 290, 300, 320, 366})
        for (const auto& [altitude, shift] : {std::pair{400.0, 0.0}, std::pair{1400.0, 25.0}, std::pair{0.0, -10.0}}) {
            EXPECT_NEAR(e.GetLAIForJulDay(nullptr, jd, 1, 1, 1, altitude), expected(jd, shift), 1e-12)
                << jd << " at " << altitude;
        }
    // 1400 m: the first sample day comes 25 days later.
    EXPECT_DOUBLE_EQ(e.GetLAIForJulDay(nullptr, 125, 1, 1, 1, 1400), 1);
    DiagCapture d;
    EXPECT_EQ(ThrownCode([&] { e.GetLAIForJulDay(&d.writer, 100, 1, 1, 1, 400 - 2820); }), 152);
    EXPECT_NE(d.Console().find("altitude correction resulted in a Julian day of 370 for fix point 4"),
              std::string::npos)
        << d.Console();
    // Sample days no year has end the same way, without overflowing.
    for (const char* days : {"2147483647 150 250 300", "-2147483648 150 250 300"}) {
        const LanduseTableEntry far = BlockEntry("VariableDayCount", days);
        EXPECT_EQ(ThrownCode([&] { far.GetLAIForJulDay(nullptr, 100, 1, 1, 1, 1400); }), 152) << days;
    }
}

// The shifted sample days, worked out by hand from
// day + trunc((altitude - 400) x AltDep) with AltDep 0.025 0.025 -0.025 -0.025.
TEST(LanduseEvaluation, AltitudeCorrectionShiftsTowardsZeroWithinMinusOneTo366) {
    const LanduseTableEntry e = BlockEntry("VariableDayCount", "1 150 250 364");
    const struct {
        double altitude;
        std::vector<int> shifted;  // 0..4; index 0 = 364 - 366, never shifted
    } cases[] = {
        {400, {-2, 1, 150, 250, 364}},
        // Uphill the days with a positive AltDep come later, the others earlier.
        {1400, {-2, 26, 175, 225, 339}},
        // -0.025 and 0.025 are cut towards zero (no shift), not floored.
        {399, {-2, 1, 150, 250, 364}},
        // -2.5 -> -2: day 1 reaches -1 and day 364 reaches 366, both allowed.
        {300, {-2, -1, 148, 252, 366}},
    };
    for (const auto& c : cases) {
        std::vector<int> shifted(5, 9999);
        e.ApplyAltitudeCorrection(nullptr, -1, c.altitude, shifted.data());
        EXPECT_EQ(shifted, c.shifted) << c.altitude;
    }
    // -3.5 -> -3: day 1 becomes -2; the days are checked in order, so the
    // message names the first one outside, before the 367 of day 4.
    DiagCapture d;
    std::vector<int> shifted(5);
    EXPECT_EQ(ThrownCode([&] { e.ApplyAltitudeCorrection(&d.writer, -1, 260, shifted.data()); }), 152);
    EXPECT_NE(d.Console().find("altitude correction resulted in a Julian day of -2 for fix point 1"),
              std::string::npos)
        << d.Console();
    const LanduseTableEntry late = BlockEntry("VariableDayCount", "100 150 250 364");
    EXPECT_EQ(ThrownCode([&] { late.ApplyAltitudeCorrection(&d.writer, -1, 260, shifted.data()); }), 152);
    EXPECT_NE(d.Console().find("Julian day of 367 for fix point 4"), std::string::npos) << d.Console();

    // The dynamic sample day takes the start and the next one its distance
    // from it, neither shifted by altitude; an unknown start stays -1.
    const LanduseTableEntry dynamic = BlockEntry(
        "DynamicPhenology_1", "60 -1 40 300",
        " F* = 1; DP1_t1_dorm = 1; DP1_T_Bf = 5; JDReset_TStart = 1; maxStartJDforDP1 = 150;");
    for (const auto& [start, expected] :
         {std::pair{-1, std::vector<int>{-66, 85, -1, 39, 275}}, std::pair{120, std::vector<int>{-66, 85, 120, 160, 275}}}) {
        dynamic.ApplyAltitudeCorrection(nullptr, start, 1400, shifted.data());
        EXPECT_EQ(shifted, expected) << start;
    }
}

// More sample days than the evaluation keeps on the stack: the days are
// 10, 19, ..., 10 + 9 (n - 1), LAI is the day's index, no altitude shift.
TEST(LanduseEvaluation, ManySampleDaysInterpolateAsFew) {
    const int n = 40;
    std::string days, lai, ones, zeros;
    for (int i = 1; i <= n; ++i) {
        days += " " + std::to_string(1 + 9 * i);
        lai += " " + std::to_string(i);
        ones += " 1";
        zeros += " 0";
    }
    const std::string block = "10 many { method = VariableDayCount;\n RootDist = 1; TReduWet = 1; HReduDry = 3;\n"
                              " JulDays =" + days + "; Albedo =" + ones + "; rsc =" + ones + "; LAI =" + lai +
                              "; Z0 =" + ones + "; VCF =" + ones + "; RootDepth =" + ones + "; AltDep =" + zeros +
                              ";\n}\n";
    LanduseTableEntry e(1);
    DiagCapture d;
    ASSERT_EQ(ThrownCode([&] { e.ReadEntry(&d.writer, block, "VariableDayCount"); }), -1) << d.Console();
    ASSERT_EQ(e.GetSampleDayCount(), n);
    // Between sample days 30 (day 271) and 31 (day 280).
    EXPECT_DOUBLE_EQ(e.GetLAIForJulDay(nullptr, 274, 1, 1, 1, 1000), 30 + 3.0 / 9);
    // After the last (day 361): from there towards day 10 of the next year.
    EXPECT_DOUBLE_EQ(e.GetLAIForJulDay(nullptr, 364, 1, 1, 1, 1000), 40 + (1 - 40) * 3.0 / 15);
}

TEST(LanduseEvaluation, MonthlyResistancesHoldOnTheFifteenth) {
    LanduseTableEntry e(1);
    std::string line = "1 meadow 0.2";
    for (int m = 1; m <= 12; ++m) line += " " + std::to_string(10 * m);
    line += " 110 170 250 280 1 3 4 1 0.1 0.1 0.1 0.1 0.5 0.9 0.9 0.5 0.1 0.4 0.4 0.1";
    e.ReadLine(nullptr, line, 1);
    EXPECT_DOUBLE_EQ(e.GetRscForDate(nullptr, 1, 3, 2021, 1, 1, 1, 400), 25);  // 14 of 28 days from 20 to 30
    EXPECT_DOUBLE_EQ(e.GetRscForDate(nullptr, 15, 3, 2021, 1, 1, 1, 400), 30);
    EXPECT_NEAR(e.GetRscForDate(nullptr, 1, 3, 2020, 1, 1, 1, 400), 20 + 10 * 15.0 / 29, 1e-12);
    EXPECT_NEAR(e.GetRsInterceptionForDate(nullptr, 10, 1, 2021, 1, 1, 1, 400), 120 + (10 - 120) * 26.0 / 31, 1e-12);
    EXPECT_DOUBLE_EQ(e.GetRsEvaporationForDate(nullptr, 3, 7, 2021, 1, 1, 1, 400), 200);
    EXPECT_DOUBLE_EQ(e.GetRscForJulDay(nullptr, 74, 1, 1, 1, 400), 30);  // 15 March of a common year
    EXPECT_EQ(ThrownCode([&] { e.GetRscForJulDay(nullptr, -1, 1, 1, 1, 400); }), 153);
}

TEST(LanduseEvaluation, DynamicSampleDayHoldsUntilTheStart) {
    LanduseTableEntry e = BlockEntry("DynamicPhenology_1", "60 -1 40 300",
                                     " F* = 1; DP1_t1_dorm = 1; DP1_T_Bf = 5; JDReset_TStart = 1; maxStartJDforDP1 = 150;");
    // Without a known start the value of the day before the dynamic one holds.
    for (const int jd : {60, 100, 299}) EXPECT_DOUBLE_EQ(e.GetLAIForJulDay(nullptr, jd, 1, 1, 1, 400), 1) << jd;
    double start[2][2] = {{0, 0}, {0, 120}};
    double* rows[2] = {start[0], start[1]};
    e.SetPhenologyStartGrids({nullptr, rows});
    EXPECT_DOUBLE_EQ(e.GetLAIForJulDay(nullptr, 120, 1, 1, 1, 400), 1);
    // From the start the curve runs from the dynamic day's value to the next one.
    EXPECT_DOUBLE_EQ(e.GetLAIForJulDay(nullptr, 140, 1, 1, 1, 400), 5 + (3 - 5) * 20.0 / 40);
    EXPECT_DOUBLE_EQ(e.GetLAIForJulDay(nullptr, 160, 1, 1, 1, 400), 3);
    // A start after the latest start day of the first season is placed before it.
    e.SetPhenologyStart(1, 7, 2021);
    EXPECT_EQ(e.GetInitialPhenologyStart(), 150 - 40);
    EXPECT_EQ(e.GetFirstSeasonFlag(), 1);
}

TEST(LanduseEvaluation, NFactorAndBalancePeriod) {
    const LanduseTableEntry e = BlockEntry("VariableDayCount", "100 150 250 300",
                                           " n-factor = 1 2 3 4; StartVegetationPeriodForBalance = 2;"
                                           " StopVegetationPeriodForBalance = 4;");
    EXPECT_DOUBLE_EQ(e.GetNFactorForJulDay(nullptr, 125), 1.5);
    EXPECT_NEAR(e.GetNFactorForJulDay(nullptr, 350), 4 + (1 - 4) * (350 - 300.0) / (366 - 200), 1e-12);
    for (int jd = 1; jd <= 366; ++jd) {
        // Sample-day path: the start answers on the shifted days 2 and 3, the stop on day 4.
        const int start = e.GetVegetationStartForJulDay(nullptr, jd, 1, 1, 1, 400);
        const int stop = e.GetVegetationStopForJulDay(nullptr, jd, 1, 1, 1, 400);
        EXPECT_EQ(start, jd == 150 || jd == 250 ? jd : -1) << jd;
        EXPECT_EQ(stop, jd == 300 ? jd : -1) << jd;
    }
    const LanduseTableEntry none = BlockEntry("VariableDayCount", "100 150 250 300");
    EXPECT_EQ(none.GetVegetationStartForJulDay(nullptr, 150, 1, 1, 1, 400), 0);
    EXPECT_EQ(none.GetVegetationStopForJulDay(nullptr, 300, 1, 1, 1, 400), 0);
}

TEST(LanduseEvaluation, ParallelEvaluationEqualsSerial) {
    const LanduseTableEntry e = BlockEntry("VariableDayCount", "100 150 250 300");
    const int n = 20000;
    std::vector<double> serial(n), parallel(n);
    for (int k = 0; k < n; ++k) serial[static_cast<std::size_t>(k)] = e.GetZ0ForJulDay(nullptr, 1 + k % 366, 1, 1, 1, 400 + k % 1000) +
                                     e.GetLAIForDate(nullptr, 1 + k % 28, 1 + k % 12, 2000 + k % 30, 1, 1, 1, k % 900);
#pragma omp parallel for schedule(runtime)
    for (int k = 0; k < n; ++k)
        parallel[static_cast<std::size_t>(k)] = e.GetZ0ForJulDay(nullptr, 1 + k % 366, 1, 1, 1, 400 + k % 1000) +
                                                e.GetLAIForDate(nullptr, 1 + k % 28, 1 + k % 12, 2000 + k % 30, 1, 1, 1, k % 900);
    EXPECT_EQ(serial, parallel);
}

TEST(PhenologyKernels, UnitsAgainstTheirDefinitions) {
    EXPECT_NEAR(phenology::ForcingUnit(23.4, 5), 14.2, 1e-12);
    EXPECT_EQ(phenology::ForcingUnit(5, 5), 0);
    EXPECT_NEAR(phenology::ChillingUnit(5, -3.4, 5, 12), 1, 1e-12);
    EXPECT_NEAR(phenology::ChillingUnit(0.8, -3.4, 5, 12), 0.5, 1e-12);
    EXPECT_EQ(phenology::ChillingUnit(12, -3.4, 5, 12), 0);
    EXPECT_EQ(phenology::StressFactor(true, 200, 150), 0);
    EXPECT_DOUBLE_EQ(phenology::Stressed(3, phenology::StressFactor(true, 150, 50), 1), 6);
    EXPECT_EQ(phenology::Stressed(3, 1, 0), 3);
}

}  // namespace
}  // namespace fluvor
