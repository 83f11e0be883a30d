// Drains in the soil columns: the layer a drain lies in, and what it takes
// from the column in a step, against the drain formula worked out by hand.
#include <gtest/gtest.h>
#include <omp.h>

#include <cmath>

#include "unit/unsatzone/soil_model_fixture.h"

namespace fluvor {
namespace {

// Mualem's relative conductivity (tortuosity 0.5) at a suction (m).
double RelativeConductivity(const test::VanGenuchten& vg, double suction) {
    const double m = 1 - 1 / vg.n;
    const double se = std::pow(1 + std::pow(vg.alpha * suction, vg.n), -m);
    const double inner = 1 - std::pow(1 - std::pow(se, 1 / m), m);
    return std::sqrt(se) * inner * inner;
}

// Two columns of ten 0.1 m loam layers, the table at the top of layer 9
// (ini_gw_level 1.2: eight layers above it, each holding the water of the
// height of its centre above that of layer 9), drains 0.5 m and 0.25 m deep
// at 100 m and 50 m from each other, on cells of 100 m. One dry hour: the
// drain takes 2 K_rel k_sat dz / D * cellsize / D from its layer, the only
// water that leaves sideways in a column of one soil, and the column loses
// no other water than what leaves it.
TEST(SoilDrainage, DrainLayerAndItsFlowInAStep) {
    omp_set_num_threads(1);
    test::VanGenuchten vg;
    vg.ksat = 3e-6;
    test::SoilSection section;
    section.row["drain"] = "1";
    section.row["ini"] = "1.2";
    test::SoilBasin basin(1, 2, section.Text(), {test::SoilBlock(1, 10, 0.1, vg)});
    test::TestGrid& depth = basin.grids.Add("drainage_depth", 0.5);
    test::TestGrid& distance = basin.grids.Add("drainage_distance", 100);
    depth[1][2] = 0.25;
    distance[1][2] = 50;
    int errorCode = -1;
    auto model = basin.Make(errorCode);
    ASSERT_EQ(errorCode, 0) << basin.Console();
    model->SelectWaterInputGrid(false);
    // The first layer whose bottom lies at least 0.49 m (0.24 m) deep.
    EXPECT_EQ(model->drainageLevel.grid[1][1], 5);
    EXPECT_EQ(model->drainageLevel.grid[1][2], 3);
    ASSERT_EQ(model->groundwaterLevel.grid[1][1], 9);
    // Layer 5 holds the water of 0.4 m of suction, layer 3 that of 0.6 m.
    EXPECT_NEAR(model->theta.stack[1][1][5], vg.Theta(0.4), 1e-9);
    EXPECT_NEAR(model->theta.stack[1][2][3], vg.Theta(0.6), 1e-9);
    const double expected[3] = {0, 2 * RelativeConductivity(vg, 0.4) * 3e-6 * 0.1 / 100 * 100 / 100 * 3600 * 1000,
                                2 * RelativeConductivity(vg, 0.6) * 3e-6 * 0.1 / 50 * 100 / 50 * 3600 * 1000};
    double before[3] = {};
    for (int c = 1; c <= 2; ++c) before[c] = test::ColumnWater(*model, 1, c);
    test::ClearRealEvapotranspiration(*model);
    model->ComputeSoilSubStep(0, 0, 1, 7, 2001, 1);
    for (int c = 1; c <= 2; ++c) {
        SCOPED_TRACE(c);
        const double drained = model->drainageFlow.grid[1][c];
        // The hour's drainage changes its layer's conductivity by far less.
        EXPECT_NEAR(drained, expected[c], 1e-6 * expected[c]);
        EXPECT_NEAR(model->interflow.grid[1][c], drained, 1e-12);
        const double out = model->directflow.grid[1][c] + model->interflow.grid[1][c] + model->baseflow.grid[1][c] +
                           model->realTranspiration[0][1][c];
        EXPECT_NEAR(test::ColumnWater(*model, 1, c) - before[c], -out, 1e-9 * before[c]);
    }
}

}  // namespace
}  // namespace fluvor
