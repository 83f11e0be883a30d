// With the heat transfer and the groundwater model on, the soil model sets the
// colmation between the aquifer's first two layers from the frozen or the
// unfrozen colmation grid by the state of each column's bottom layer.
#include <gtest/gtest.h>
#include <omp.h>

#include <cmath>
#include <string>
#include <vector>

#include "tables/landuse_table_entry.h"
#include "unit/unsatzone/soil_model_fixture.h"

namespace fluvor {
namespace {

using test::SoilBasin;
using test::SoilSection;
using test::VanGenuchten;

// The temperature (degC) below which a layer counts as frozen: the first
// hundredth of a degree below 0 at which the unfrozen share of the water,
// (1 / (1 + (alpha x T)^n))^m with alpha scaled by the freezing factor, is
// at most the share that counts as thawed.
double FreezingTemperature(double factor, double thawedShare) {
    const VanGenuchten vg;
    const double m = 1 - 1 / vg.n;
    for (int k = 1; k <= 1000; ++k) {
        const double a = std::fabs(vg.alpha * factor * (-0.01 * k));
        if (std::pow(1 / (1 + std::pow(a, vg.n)), m) <= thawedShare) return -0.01 * k;
    }
    return -10;
}

// Four columns at uniform temperatures (air, ground and lower boundary
// alike): well below freezing, just below and just above the freezing
// temperature of the loam, and well above it. Each takes the frozen
// colmation where its bottom layer is frozen, the unfrozen one elsewhere.
TEST(AquiferColmation, BottomLayerStateChoosesFrozenOrUnfrozenColmation) {
    omp_set_num_threads(1);
    // Freezing factor 1.22, a layer counts as thawed with half of its water
    // unfrozen.
    const std::string heat = test::HeatTransferSection(11, 1800);
    // The loam's ksat written in full (the fixture's block rounds it).
    SoilBasin basin(1, 4, SoilSection().Text() + heat,
                    {"1 loam { method = MultipleHorizons; layers = 10; ksat = 2.889e-6; theta_sat = 0.43;"
                     " theta_res = 0.078; alpha = 3.6; Par_n = 1.56; thickness = 0.1; }\n"});
    const double tf = FreezingTemperature(1.22, 0.5);
    const double temperatures[] = {-3, tf - 0.05, tf + 0.05, 3};
    test::TestGrid& air = basin.grids.Add("temperature", 0.0);
    test::TestGrid& lower = basin.grids.Add("T_Lower_Boundary_Condition", 0.0);
    basin.grids.Add("gw_k_x_1", 1e-4);
    basin.grids.Add("gw_k_y_1", 1e-4);
    test::TestGrid& frozen = basin.grids.Add("gw_1_colmation_frozen", 0.0);
    test::TestGrid& unfrozen = basin.grids.Add("gw_1_colmation_unfrozen", 0.0);
    test::TestGrid& colmation = basin.grids.Add("gw_kolmation_1", -1.0);
    for (int c = 1; c <= 4; ++c) {
        air[1][c] = lower[1][c] = temperatures[c - 1];
        frozen[1][c] = 1e-9 * c;
        unfrozen[1][c] = 1e-6 * c;
    }
    std::vector<LanduseTableEntry> landuse(2);
    landuse[0].code = landuse[1].code = 1;
    basin.grids.context.landuseTable = landuse.data();
    int errorCode = -1;
    auto m = basin.Make(errorCode);
    ASSERT_EQ(errorCode, 0) << basin.Console();
    m->groundwaterModelOn = 1;
    m->SelectWaterInputGrid(false);
    for (int c = 1; c <= 4; ++c) m->waterInput[1][c] = 0;
    for (int n = 0; n < 2; ++n) {
        test::ClearRealEvapotranspiration(*m);
        m->ComputeSoilSubStep(0, n + 1, 1, 1, 2001, 1);
        for (int c = 1; c <= 4; ++c) {
            const double bottom = m->soilTemperature.stack[1][c][10];
            // The columns keep their temperatures within a hundredth.
            EXPECT_NEAR(bottom, temperatures[c - 1], 0.01) << c;
            const bool isFrozen = c <= 2;
            EXPECT_EQ(bottom <= tf, isFrozen) << c << " " << bottom << " " << tf;
            EXPECT_EQ(colmation[1][c], isFrozen ? 1e-9 * c : 1e-6 * c) << "column " << c << " step " << n;
        }
    }
    // The loam counts as frozen from 0.72 degC below zero on (at -0.71 half
    // of its water and a little more is still unfrozen: 0.500009).
    EXPECT_DOUBLE_EQ(tf, -0.72);
}

}  // namespace
}  // namespace fluvor
