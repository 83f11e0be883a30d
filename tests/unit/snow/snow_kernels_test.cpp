/*
 * Checks the snow formulas for a single cell against results worked out by hand: the snow share of
 * precipitation, index melt, refreezing, melt draining from the pack and the albedo. The kernels
 * are called directly with plain numbers, without grids or a model. Refreeze and MeltAndDrain
 * change the storages passed to them, so their tests check the storages after the call along with
 * the returned amount.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "snow/snow_kernels.h"

namespace fluvor {
namespace {

// The share falls in a straight line from 1 at threshold - halfWidth to 0 at threshold +
// halfWidth: at 1.5 °C it is (2.5 - 1.5) / 4 = 0.25. With a half width of 0 it becomes a step, and
// a temperature right at the threshold still counts as snow.
TEST(SnowKernels, SnowFallShareAcrossTheTransitionZone) {
    struct Case {
        double T, threshold, halfWidth, share;
    };
    for (const Case& c : {Case{-1.5, 0.5, 2.0, 1.0}, Case{0.5, 0.5, 2.0, 0.5}, Case{2.5, 0.5, 2.0, 0.0},
                          Case{1.5, 0.5, 2.0, 0.25}, Case{-10, 0.5, 2.0, 1.0}, Case{0.5, 0.5, 0.0, 1.0},
                          Case{0.5000001, 0.5, 0.0, 0.0}})
        EXPECT_DOUBLE_EQ(SnowFallShare(c.T, c.threshold, c.halfWidth), c.share) << c.T << " " << c.halfWidth;
}

TEST(SnowKernels, IndexMeltOfEachMethodFamily) {
    const double nd = 24, T = 4, T0 = 0.5, ddf = 3, base = 2, windCoef = 0.5, u = 3, rmf = 1.7;
    auto input = [&](int method, double P) {
        IndexMeltInput in;
        in.method = method;
        in.airTemperature = T;
        in.meltThreshold = T0;
        in.ddf = ddf;
        in.ddfBase = base;
        in.ddfWind = windCoef;
        in.wind = u;
        in.rmf = rmf;
        in.stepsPerDay = nd;
        in.precipitation = P;
        in.vapourPressure = 9.5;
        return in;
    };
    // Degree-day and degree-day-with-wind melt.
    for (const int m : {1, 8, 9, 10}) EXPECT_DOUBLE_EQ(IndexMelt(input(m, 0)), 3.0 * 3.5 / 24) << m;
    for (const int m : {2, 12, 13, 14}) EXPECT_DOUBLE_EQ(IndexMelt(input(m, 0)), (2 + 0.5 * 3) * 3.5 / 24) << m;
    // A dry step (at most 2.4 mm a day, the limit included) melts by the
    // seasonal factor, half-corrected for radiation where a correction exists.
    EXPECT_DOUBLE_EQ(IndexMelt(input(3, 2.4 / nd)), 1.7 * 3.5 / 24);
    // A correction of 0.6 enters as (1 + 0.6) / 2 = 0.8.
    IndexMeltInput corrected = input(4, 2.4 / nd);
    corrected.radiationCorrection = 0.6;
    EXPECT_DOUBLE_EQ(IndexMelt(corrected), 0.8 * 1.7 * 3.5 / 24);
    // Rain on snow: condensation, convection and the heat of the rain.
    const double P = 2.0, f = 2 + 0.5 * 3;
    // Method 3 derives the vapour pressure from the air temperature, about 8.45 hPa at 4 °C, while
    // method 4 takes the 9.5 hPa handed in.
    const double es = 6.1078 * std::exp(21.874 * 4 / (4 + 265.5));
    EXPECT_NEAR(IndexMelt(input(3, P)), (es - 6.11) * f / (0.662 * nd) + 0.6 * T / nd + f * T / nd + 0.006 * P * T,
                1e-12);
    EXPECT_NEAR(IndexMelt(input(4, P)), (9.5 - 6.11) * f / (0.662 * nd) + 0.6 * T / nd + f * T / nd + 0.006 * P * T,
                1e-12);
    EXPECT_EQ(IndexMelt(input(0, P)), 0.0);
}

TEST(SnowKernels, RefreezingTakesAtMostTheLiquidWater) {
    struct Case {
        double liquid, movedExpected;
    };
    // F = 0.5 * |2 * 1.5 * (-4 - 0)| / 24 = 0.25 mm.
    for (const Case& c : {Case{1.0, 0.25}, Case{0.1, 0.1}, Case{0.0, 0.0}}) {
        double solid = 10, liquid = c.liquid;
        EXPECT_DOUBLE_EQ(Refreeze(0.5, 2, 1.5, -4, 0, 24, solid, liquid), c.movedExpected);
        EXPECT_DOUBLE_EQ(liquid, c.liquid - c.movedExpected);
        EXPECT_DOUBLE_EQ(solid, 10 + c.movedExpected);
    }
}

// Melt within what the pack holds, melt that drains, melt beyond the solid
// storage and refreezing beyond the liquid water; holding capacity 0.1 x solid.
TEST(SnowKernels, MeltMovesWithinThePackAndDrainsAboveItsHoldingCapacity) {
    struct Case {
        double potential, solid, liquid, melt, drained, solidAfter, liquidAfter;
    };
    // In the second case 2 mm of melt leave 18 mm solid and 3 mm liquid; the pack holds 0.1 * 18 =
    // 1.8 mm, so 1.2 mm drain. In the third the melt stops at the 3 mm of solid snow, and with
    // none left all of it drains.
    for (const Case& c : {Case{0.5, 20, 0.5, 0.5, 0, 19.5, 1.0}, Case{2, 20, 1, 2, 1.2, 18, 1.8},
                          Case{5, 3, 0, 3, 3, 0, 0}, Case{-2, 10, 0.5, -0.5, 0, 10.5, 0}}) {
        double solid = c.solid, liquid = c.liquid, melt = 0;
        EXPECT_DOUBLE_EQ(MeltAndDrain(c.potential, 0.1, solid, liquid, melt), c.drained) << c.potential;
        EXPECT_DOUBLE_EQ(melt, c.melt);
        EXPECT_DOUBLE_EQ(solid, c.solidAfter);
        EXPECT_DOUBLE_EQ(liquid, c.liquidAfter);
    }
}

TEST(SnowKernels, AlbedoOfTheLandUseUpToTheThresholdThenDecayingSnowAlbedo) {
    // Storage right at the threshold still shows the land use's albedo. Above it the snow albedo
    // starts at 0.9 and decays with age towards 0.5, faster with -1 as last argument than with 1:
    // 0.78 against 0.84 at age 3.
    EXPECT_EQ(SnowCoverAlbedo(2.5, 2.5, 0.2, 0.5, 0.9, 3, -1), 0.2);
    EXPECT_DOUBLE_EQ(SnowCoverAlbedo(2.6, 2.5, 0.2, 0.5, 0.9, 3, -1), 0.5 + 0.4 * std::exp(-0.12 * 3));
    EXPECT_DOUBLE_EQ(SnowCoverAlbedo(2.6, 2.5, 0.2, 0.5, 0.9, 3, 1), 0.5 + 0.4 * std::exp(-0.05 * 3));
    EXPECT_DOUBLE_EQ(SnowCoverAlbedo(6, 5, 0.2, 0.5, 0.9, 0, 1), 0.9);
}

}  // namespace
}  // namespace fluvor
