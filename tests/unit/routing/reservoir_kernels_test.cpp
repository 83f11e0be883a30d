#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "routing/reservoir_kernels.h"

namespace fluvor {
namespace {

TEST(LakeTable, LevelCountsFollowTheDepthRange) {
    struct Case {
        double depth;
        std::size_t entries;
    };
    // 1 cm over the top 4 m, 2 cm down to 14 m, 5 cm below; the bottom last.
    const std::vector<Case> cases = {
        {0.005, 2},                       // one level at the top, then the bottom
        {2.5, 250 + 1},                   // 1 cm steps only
        {4.0, 400 + 0 + 1},               // exactly 4 m: the 4-to-14 case with no 2 cm level
        {10.0, 400 + 300 + 1},            //
        {14.0, 400 + 500 + 0 + 1},        // exactly 14 m: the deep case
        {20.0, 400 + 500 + 120 + 1},      //
    };
    for (const Case& c : cases) {
        const double zmax = 500 + c.depth, zmin = 500;
        const std::vector<double> levels = LakeTableLevels(zmax, zmin);
        EXPECT_NEAR(static_cast<double>(levels.size()), static_cast<double>(c.entries), 1) << c.depth;
        EXPECT_DOUBLE_EQ(levels.front(), zmax);
        EXPECT_DOUBLE_EQ(levels.back(), zmin);
        for (std::size_t i = 1; i + 1 < levels.size(); ++i) EXPECT_LT(levels[i], levels[i - 1]) << c.depth;
    }
    EXPECT_EQ(LakeTableLevels(504, 500).size(), 401u);
    EXPECT_EQ(LakeTableLevels(514, 500).size(), 901u);
}

TEST(LakeTable, PrefixSumVolumesEqualTheDirectSumAndLookupsInvertEachOther) {
    // A bowl of 21 x 21 cells: bottom z = z0 + 0.02 (x^2 + y^2), one case
    // below sea level.
    for (const double z0 : {-35.0, 412.0}) {
        std::vector<double> z;
        for (int x = -10; x <= 10; ++x)
            for (int y = -10; y <= 10; ++y) z.push_back(z0 + 0.02 * (x * x + y * y));
        const double top = z0 + 5;
        const double cs = 25;
        const std::vector<double> levels = LakeTableLevels(top, z0);
        const std::vector<double> volumes = LakeTableVolumes(levels, z, cs * cs);
        for (std::size_t l = 0; l < levels.size(); ++l) {
            double direct = 0;
            for (const double e : z)
                if (e < levels[l]) direct += cs * cs * (levels[l] - e);
            ASSERT_NEAR(volumes[l], direct, 1e-9 * std::max(1.0, direct)) << l;
        }
        // Bisection finds the same straight lines as a walk down the table.
        for (const double h : {z0 + 0.003, z0 + 0.77, z0 + 4.2, top, top + 2}) {
            std::size_t i = 0;
            while (i < levels.size() - 2 && !(h >= levels[i + 1])) ++i;
            const double expected =
                (volumes[i] * (h - levels[i + 1]) + volumes[i + 1] * (levels[i] - h)) / (levels[i] - levels[i + 1]);
            EXPECT_NEAR(LakeTableLookup(levels, volumes, h), expected, 1e-9 * std::max(1.0, std::fabs(expected)));
            if (h <= top)
                EXPECT_NEAR(LakeTableLookup(volumes, levels, expected), h, 1e-9) << h;
        }
    }
}

// Tables whose last level before the bottom falls on the bottom itself (a
// depth range of 14 m plus whole 5 cm steps leaves it there up to rounding):
// that entry holds the bottom's volume 0 a second time. The table keeps no
// such segment, and nothing lies below the bottom: a volume at or below 0
// (a round-off of -4.5e-13 m3) is the lowest level, a level below the bottom
// holds no water.
TEST(LakeTable, NoZeroWidthSegmentAndNothingBelowTheBottom) {
    for (const double zmin : {1136.0, 0.3, -12.7}) {
        for (const double depth : {0.05, 3.0, 4.02, 14.0, 14.15, 14.3, 20.05}) {
            SCOPED_TRACE(std::to_string(zmin) + " " + std::to_string(depth));
            // One cell at the bottom, the others near the top.
            const std::vector<double> z = {zmin, zmin + depth * 0.9, zmin + depth};
            std::vector<double> levels = LakeTableLevels(zmin + depth, zmin);
            std::vector<double> volumes = LakeTableVolumes(levels, z, 100);
            DropFlatSegments(levels, volumes);
            ASSERT_GE(levels.size(), 2u);
            EXPECT_EQ(levels.back(), zmin);
            EXPECT_EQ(volumes.back(), 0.0);
            for (std::size_t i = 1; i < levels.size(); ++i) {
                EXPECT_LT(levels[i], levels[i - 1]) << i;
                EXPECT_LT(volumes[i], volumes[i - 1]) << i;
            }
            for (const double v : {-4.5e-13, -1e-13, 0.0, -1.0})
                EXPECT_EQ(LakeTableLookup(volumes, levels, v), zmin) << v;
            EXPECT_EQ(LakeTableLookup(levels, volumes, zmin - 0.5), 0.0);
            EXPECT_EQ(LakeTableLookup(levels, volumes, zmin), 0.0);
            // Just above the bottom, water over the one cell there: 100 m2
            // times the depth.
            const double h = zmin + 0.001;
            EXPECT_NEAR(LakeTableLookup(volumes, levels, 100 * 0.001), h, 1e-9);
        }
    }
    // Entries that hold no more than the one below them go, whichever column
    // stands still.
    std::vector<double> levels = {503, 502, 501, 501, 500, 500};
    std::vector<double> volumes = {9, 4, 1, 1, 0, 0};
    DropFlatSegments(levels, volumes);
    EXPECT_EQ(levels, (std::vector<double>{503, 502, 501, 500}));
    EXPECT_EQ(volumes, (std::vector<double>{9, 4, 1, 0}));
}

TEST(RuleCalendar, DayOfYearWeekdayAndReleaseWindow) {
    EXPECT_EQ(DayOfYear(1, 1), 1);
    EXPECT_EQ(DayOfYear(4, 1), 91);
    EXPECT_EQ(DayOfYear(3, 1), 60);  // February always has 28 days
    EXPECT_EQ(DayOfYear(12, 31), 365);
    // 2025-01-06 was a Monday, 2024-02-29 a Thursday (Python datetime).
    EXPECT_EQ(WeekdayOf(2025, 1, 6, 12, 0), 1);
    EXPECT_EQ(WeekdayOf(2025, 1, 12, 0, 0), 7);
    EXPECT_EQ(WeekdayOf(2024, 2, 29, 0, 0), 4);
    // A negative hour falls on the day before, 24 on the next.
    EXPECT_EQ(WeekdayOf(2025, 1, 6, -1, 0), 7);
    EXPECT_EQ(WeekdayOf(2025, 1, 6, 24, 0), 2);
    EXPECT_EQ(WeekdayOf(2025, 1, 1, -1, 0), 2);  // 2024-12-31 was a Tuesday

    struct Case {
        std::int64_t days;
        int start, stop, weekday, hour;
        bool open;
    };
    const std::vector<Case> cases = {
        {-1, -1, -1, 3, 4, true},  // every day, every hour
        {135, 8, 17, 1, 8, true},   {135, 8, 17, 3, 17, true}, {135, 8, 17, 5, 12, true},
        {135, 8, 17, 1, 7, false},  {135, 8, 17, 5, 18, false}, {135, 8, 17, 2, 12, false},
        {135, 8, 17, 7, 12, false},
        {1234567, 22, 5, 4, 22, true}, {1234567, 22, 5, 4, 3, true}, {1234567, 22, 5, 4, 5, true},
        {1234567, 22, 5, 4, 6, false}, {1234567, 22, 5, 4, 21, false},
        {135, -1, -1, 1, 0, false},  // weekdays without hours never open
        {135, -1, -1, 1, 12, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ReleaseWindowOpen(c.days, c.start, c.stop, c.weekday, c.hour), c.open)
            << c.days << " " << c.start << "-" << c.stop << " day " << c.weekday << " hour " << c.hour;
}

TEST(ReservoirConnection, ManningFlowBetweenTwoLevels) {
    const double zb = 100, b = 4, L = 500, k = 30;
    const auto manning = [&](double h, double s) {
        const double a = b * h;
        const double r = a / (2 * h + b);
        return k * a * std::cbrt(r * r) * std::sqrt(std::fabs(s));
    };
    EXPECT_EQ(ConnectionFlow(102, 102, zb, b, L, k), 0);  // equal levels
    EXPECT_EQ(ConnectionFlow(99, 98, zb, b, L, k), 0);    // both below the bottom
    EXPECT_NEAR(ConnectionFlow(102, 99, zb, b, L, k), manning(2, 2 / L), 1e-12);
    EXPECT_NEAR(ConnectionFlow(102, 101, zb, b, L, k), manning(2, 1 / L), 1e-12);
    EXPECT_NEAR(ConnectionFlow(101, 102.5, zb, b, L, k), -manning(2.5, 1.5 / L), 1e-12);
    EXPECT_NEAR(ConnectionFlow(99, 101, zb, b, L, k), -manning(1, 1 / L), 1e-12);
}

TEST(ReservoirWithdrawal, RuleTakesStayWithinTheWaterAndAreNeverNegative) {
    struct Case {
        double take, v, reference;
        bool connection;
        double expected;
    };
    const std::vector<Case> cases = {
        {50, 950, 1000, false, 50},    // 950 >= 900: whole take
        {100, 850, 1000, false, 50},   // 50 below 90 % of the reference come back
        {100, 700, 1000, false, 0},    // more than the take would come back: none, not negative
        {100, -40, 1000, true, 60},    // connection: at most what was there
        {100, -150, 1000, true, 0},
        {100, 20, 1000, true, 100},
    };
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(LimitRuleTake(c.take, c.v, c.reference, c.connection), c.expected)
            << c.take << " " << c.v << " " << c.connection;
}

}  // namespace
}  // namespace fluvor
