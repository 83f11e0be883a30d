// The vegetation core: season bookkeeping, plant growing periods, inundation
// scaling, the nitrogen shared among the land-use layers, and the excess ice of
// an ice wedge at the start.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "tables/landuse_table_entry.h"
#include "unsatzone/arcveg.h"

namespace fluvor {
namespace {

TEST(ArcVeg, SeasonWithinAndAcrossTheYear) {
    struct Case {
        int S, E, J;
        bool in;
    };
    const Case cases[] = {{150, 270, 149, false}, {150, 270, 150, true}, {150, 270, 269, true},
                          {150, 270, 270, false}, {300, 100, 320, true}, {300, 100, 50, true},
                          {300, 100, 150, false}, {300, 100, 100, false}};
    for (const Case& c : cases) EXPECT_EQ(InArcVegSeason(c.J, c.S, c.E), c.in) << c.S << "-" << c.E << " " << c.J;
}

TEST(ArcVeg, PlantGrowingPeriodsFromDegreeDays) {
    const UniformDraw never = [] {
        ADD_FAILURE() << "no draw outside the blended ranges";
        return 0.0;
    };
    EXPECT_EQ(PlantGrowingPeriods(200, never), 2);
    EXPECT_EQ(PlantGrowingPeriods(300, never), 3);
    EXPECT_EQ(PlantGrowingPeriods(1200, never), 5);
    // 600 gives 4 with probability 0.5, 875 gives 5 with probability 0.5.
    EXPECT_EQ(PlantGrowingPeriods(600, [] { return 0.49; }), 4);
    EXPECT_EQ(PlantGrowingPeriods(600, [] { return 0.51; }), 3);
    EXPECT_EQ(PlantGrowingPeriods(875, [] { return 0.49; }), 5);
    EXPECT_EQ(PlantGrowingPeriods(875, [] { return 0.51; }), 4);
    for (int i = 0; i < 100; ++i) {
        const double r = DrawUniform();
        EXPECT_GE(r, 0);
        EXPECT_LE(r, 1);
    }
}

LanduseTableEntry Tundra() {
    LanduseTableEntry u;
    // InFactFull, InFactSome, InUDIceWdg, BNratio, Senesce, Retran, FoliarProp, PropN, AGProp, MaxBio
    u.arcVeg = {0.2, 0.6, 0.9, 2, 0, 0, 1, 1, 1, 100};
    u.arcVegSeedMaxProb.fill(0);
    u.arcVegUptakeEfficiency.fill(1);
    return u;
}

TEST(ArcVeg, InundationScaling) {
    const LanduseTableEntry u = Tundra();
    struct Case {
        double I;
        bool ice;
        double expected;
    };
    const Case cases[] = {{0, false, 1},  {0, true, 0.9},  {300, false, 0.6},
                          {301, true, 0.2}, {150, false, 0.8}, {150, true, 0.75}};
    for (const Case& c : cases) EXPECT_NEAR(InundationScaling(c.I, c.ice, u), c.expected, 1e-12) << c.I;
}

TEST(ArcVeg, SevenDayWindowAndSeasonAccumulation) {
    double h[9] = {};
    for (int d = 0; d < 7; ++d) ShiftInundationWindow(h, 14);
    EXPECT_NEAR(h[0], 14, 1e-12);
    ShiftInundationWindow(h, 0);
    EXPECT_NEAR(h[0], 12, 1e-12);
    EXPECT_EQ(h[1], 0);
    EXPECT_EQ(h[7], 14);

    // Daily steps: snow-free from day 160, waiting period 7; warm days add
    // their mean to the degree days from day 167 on.
    double window[9] = {};
    ArcVegSeasonCell c;
    c.window = window;
    AccumulateArcVegStep(c, 159, 7, 0, 1440, true, 5, 0, 20);
    EXPECT_EQ(c.snowFree, 0);
    for (int J = 160; J < 170; ++J) AccumulateArcVegStep(c, J, 7, 0, 1440, true, 5, 10, 0);
    EXPECT_EQ(c.snowFree, 160);
    EXPECT_DOUBLE_EQ(c.gdd, 3 * 5);
    EXPECT_GT(c.maxInundation, 0);
}

// Two layers in the ratio 2:1 of biomass, one growing period with nitrogen.
struct Season {
    LanduseTableEntry u = Tundra();
    ArcVegCell cell;
    std::vector<const LanduseTableEntry*> landuse{nullptr, &u, &u};
    Season(double b1, double b2) {
        cell.gdd = 200;  // two growing periods
        cell.soilOrganicN = 10;
        cell.fraction = {0, 0.5, 0.5};
        cell.biomass = {0, b1, b2};
        cell.retrans = {0, 0, 0};
        cell.inundationScaling = {0, 0, 0};
    }
    int Run(std::vector<double> rates, int limit = 5) {
        return RunArcVegSeasonEnd(cell, landuse, rates, limit, 1, [] { return 1.0; });
    }
};

TEST(ArcVeg, NitrogenIsSharedByDemandAndNotTakenTwice) {
    // Demand 3 against 1.5: shared 2:1, nothing left for period 2.
    Season scarce(2, 1);
    ASSERT_EQ(scarce.Run({0, 0.15, 0}), 0);
    EXPECT_EQ(scarce.cell.pgp, 2);
    EXPECT_NEAR(scarce.cell.biomass[1], 3, 1e-12);
    EXPECT_NEAR(scarce.cell.biomass[2], 1.5, 1e-12);
    EXPECT_NEAR(scarce.cell.soilOrganicN, 8.5, 1e-12);
    // Demand 3 against 6: full demand, the 3 left serve period 2 (demand 6).
    Season plenty(2, 1);
    ASSERT_EQ(plenty.Run({0, 0.6, 0}), 0);
    EXPECT_NEAR(plenty.cell.biomass[1], 4 + 2, 1e-12);
    EXPECT_NEAR(plenty.cell.biomass[2], 2 + 1, 1e-12);
    // The plants took exactly what was mineralised.
    EXPECT_NEAR(plenty.cell.biomass[1] + plenty.cell.biomass[2] - 3, plenty.cell.nMinTotal, 1e-12);
    EXPECT_NEAR(plenty.cell.fraction[1] + plenty.cell.fraction[2], 1, 1e-12);
}

TEST(ArcVeg, LayerWithoutBiomassKeepsNoCover) {
    Season s(2, 0);
    ASSERT_EQ(s.Run({0, 0.1, 0.1}), 0);
    EXPECT_FALSE(std::isnan(s.cell.fraction[2]));
    EXPECT_EQ(s.cell.fraction[2], 0);
    EXPECT_NEAR(s.cell.fraction[1], 1, 1e-12);
}

TEST(ArcVeg, TooManyGrowingPeriodsChangeNothing) {
    Season s(2, 1);
    s.cell.gdd = 1200;
    EXPECT_EQ(s.Run({0, 0.1, 0.1}, 3), 5);
    EXPECT_EQ(s.cell.soilOrganicN, 10);
    EXPECT_EQ(s.cell.biomass[1], 2);
}

TEST(ArcVeg, SenescenceReturnsNitrogenToTheSoil) {
    Season s(2, 1);
    s.u.arcVeg[4] = 0.5;  // Senesce
    ASSERT_EQ(s.Run({0, 0, 0}), 0);
    // No growth: half of each layer's biomass returns as N (BN ratio 2).
    EXPECT_NEAR(s.cell.soilOrganicN, 10 + 0.5 * 3 / 2, 1e-12);
    EXPECT_NEAR(s.cell.biomass[1], 1, 1e-12);
}

TEST(ArcVeg, IceWedgeFillsTheLayersItCrosses) {
    // Wedge 0.3 .. 1.0 m in four layers of 0.2 m.
    const double t[5] = {0, 0.2, 0.2, 0.2, 0.2}, sat[5] = {0, 0.4, 0.4, 0.4, 0.4};
    double hgeo[5] = {100, 99.8, 99.6, 99.4, 99.2}, theta[5] = {0, 0.3, 0.3, 0.3, 0.3}, ice[5];
    PlaceIceWedge(4, t, sat, 0.3, 1.0, hgeo, theta, ice);
    EXPECT_EQ(ice[1], -9999);
    EXPECT_NEAR(ice[2], 183.6, 1e-9);
    EXPECT_NEAR(ice[3], 183.6, 1e-9);
    EXPECT_EQ(ice[4], -9999);
    const double expectedHgeo[5] = {100, 99.8, 99.4, 99.0, 98.8};
    for (int k = 0; k <= 4; ++k) EXPECT_NEAR(hgeo[k], expectedHgeo[k], 1e-9) << k;
    EXPECT_NEAR(theta[2], (0.2 * 0.4 + 0.1836) / 0.4, 1e-12);
    EXPECT_EQ(theta[1], 0.3);
    EXPECT_EQ(theta[4], 0.3);
}

}  // namespace
}  // namespace fluvor
