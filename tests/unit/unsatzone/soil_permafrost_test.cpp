// Permafrost under the soil columns: with the snow model's permafrost grids
// the soil model reads the reduced k_sat of [permafrost], and a column whose
// thaw depth lies above the bottom of its first layer takes no more water in
// than that conductivity lets through.
#include <gtest/gtest.h>
#include <omp.h>

#include "unit/unsatzone/soil_model_fixture.h"

namespace fluvor {
namespace {

// Two columns of ten 0.1 m loam layers under 5 mm of rain in an hour: one
// thawed to 0.35 m, one frozen from the surface down. The permafrost grids
// come behind a stack, as the snow model registers them.
TEST(SoilPermafrost, FrozenSurfaceLetsInTheReducedConductivity) {
    omp_set_num_threads(1);
    test::SoilBasin basin(1, 2,
                          test::SoilSection().Text() + "[permafrost]\n1\n0.4\n5\nthaw.sta 0\n1e-7  # reduced k_sat\n",
                          {test::SoilBlock(1, 10, 0.1)});
    basin.grids.AddStack("a stack");
    basin.grids.Add("SnowFreeDaysGrid", 3);
    basin.grids.Add("ThawCoeffPermaFrost", 0.2);
    test::TestGrid& thaw = basin.grids.Add("PermafrostThawDepth", 0.35);
    thaw[1][2] = 0;
    int errorCode = -1;
    auto model = basin.Make(errorCode);
    ASSERT_EQ(errorCode, 0) << basin.Console();
    EXPECT_EQ(model->columnSettings.ksatPermafrost, 1e-7);
    model->SelectWaterInputGrid(false);
    for (int c = 1; c <= 2; ++c) model->waterInput[1][c] = 5;
    test::ClearRealEvapotranspiration(*model);
    model->ComputeSoilSubStep(0, 0, 1, 7, 2001, 1);
    // The thawed column takes all the rain; the frozen one 1e-7 m/s for an
    // hour, in mm.
    EXPECT_NEAR(model->totalInfiltration.grid[1][1], 5, 1e-9);
    EXPECT_NEAR(model->totalInfiltration.grid[1][2], 1e-7 * 3600 * 1000, 1e-9);
}

}  // namespace
}  // namespace fluvor
