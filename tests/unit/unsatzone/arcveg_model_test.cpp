// The vegetation core inside the soil model: its grids, the ice wedges put
// into the columns at the start, and a season from its start to its end.
#include <gtest/gtest.h>
#include <omp.h>

#include <cmath>
#include <string>
#include <vector>

#include "framework/grid_table.h"
#include "tables/landuse_table_entry.h"
#include "tables/multilayer_landuse_entry.h"
#include "unit/unsatzone/soil_model_fixture.h"

namespace fluvor {
namespace {

using test::SoilBasin;
using test::SoilBlock;
using test::SoilSection;
using test::TestGrid;

std::string HeatAndArcVeg(int layerCount) {
    std::string t = "[heat_transfer]\n1\n11 method\n0\n0\n";
    const double values[] = {12.0, -0.007, 800, 1500, 0.58, 1e-10, 0.5562, 2.33, 4187, 1940,
                             2090, 334000, 1000, 1.22, 0.5,   60,   1800, 1.0, 1.0};
    for (double v : values) t += std::to_string(v) + "\n";
    t += "temperature.txt\ntemper.stat 0\ntemper_stack\n0\nthawdepth\n0\nse_stack\n0\n";
    t += "[ArcVegIntegration]\n1\n150\n155\n0\n1 5\n0.1 0.1 0.1 0.1 0.1\n1\n1\n" + std::to_string(layerCount) +
         "\n500\n";
    for (int k = 0; k < 12; ++k) t += "av" + std::to_string(k) + "\n0\n";
    return t;
}

// One row of two cells of ten 0.1 m layers (an ArcVeg soil), one land-use
// layer, daily steps; a wedge from 0.3 to 1.0 m under the first cell;
// layerCount top soil layers named for a change of thickness.
struct ArcVegBasin : SoilBasin {
    explicit ArcVegBasin(bool withFractions = true, int layerCount = 2, int stepMinutes = 1440)
        : SoilBasin(1, 2, SoilSection().Text(1, stepMinutes) + HeatAndArcVeg(layerCount),
                    {SoilBlock(1, 10, 0.1, {}, " isArcVegType = 1;")}) {
        air = &grids.Add("temperature", 8.0);
        landuse.resize(2);
        landuse[0].code = 1;
        landuse[1].code = 1;
        landuse[1].arcVegUptakeEfficiency.fill(1);
        landuse[1].arcVeg[9] = 100;  // MaxBio
        landuse[1].arcVeg[4] = 0;    // Senesce
        grids.context.landuseTable = landuse.data();
        layered.resize(2);
        layered[0].code = 1;
        layered[1].code = 1;
        layered[1].layerCount = 1;
        layered[1].fractionCount = layered[1].biomassCount = layered[1].retransCount = 1;
        grids.context.multiLayerLanduseTable = layered.data();
        if (withFractions) grids.Add("ArcVeg_Fraction_1", 1.0);
        grids.Add("ArcVeg_Biomass_1", 2.0);
        grids.Add("ArcVeg_Retrans_1", 0.0);
        TestGrid& upper = grids.Add("IceWedgeUpperDepth", -9999.0);
        TestGrid& lower = grids.Add("IceWedgeLowerDepth", -9999.0);
        upper[1][1] = 0.3;
        lower[1][1] = 1.0;
    }
    std::vector<LanduseTableEntry> landuse;
    std::vector<MultiLayerLanduseEntry> layered;
    TestGrid* air = nullptr;
};

TEST(ArcVegModel, IceWedgesFillTheLayersTheyCross) {
    ArcVegBasin basin;
    int errorCode = -1;
    auto model = basin.Make(errorCode);
    ASSERT_EQ(errorCode, 0) << basin.Console();
    const double* own = model->excessIceFactor.stack[1][1];
    const double* neighbour = model->excessIceFactor.stack[1][2];
    // Own wedge 0.3 .. 1.0: layers 4, 5 and 6 (each doubled) hold ice.
    for (int k = 1; k <= 10; ++k)
        EXPECT_EQ(own[k] > 0, k >= 4 && k <= 6) << "layer " << k;
    EXPECT_NEAR(own[4], 0.1 * 0.918 * 1000, 1e-9);
    // The neighbour takes the wedge top and half its bottom: 0.3 .. 0.5.
    for (int k = 1; k <= 10; ++k) EXPECT_EQ(neighbour[k] > 0, k == 4) << "layer " << k;
    const double* h = model->geodeticHeads.stack[1][1];
    EXPECT_NEAR(h[0] - h[10], 1.0 + 3 * 0.1, 1e-9);
}

// Water of a column whose layers follow its geodetic heads (mm).
double LayerWater(unsatzonmodellklasse& m, int r, int c) {
    double s = 0;
    const double* h = m.geodeticHeads.stack[r][c];
    for (int k = 1; k <= m.layerCount; ++k) s += m.theta.stack[r][c][k] * (h[k - 1] - h[k]) * 1000;
    return s - m.balance.grid[r][c];
}

// Warm wet days: the wedge's ice that drains as interflow thins its layers,
// the surface and the elevation model sink with them, and every sub-step's
// balance of the cell closes with the water it booked.
TEST(ArcVegModel, MeltingWedgeLowersTheSurfaceAndKeepsTheWater) {
    omp_set_num_threads(1);
    ArcVegBasin basin;
    int errorCode = -1;
    auto model = basin.Make(errorCode);
    ASSERT_EQ(errorCode, 0) << basin.Console();
    model->SelectWaterInputGrid(false);
    const double surface = model->geodeticHeads.stack[1][1][0];
    const double ice = model->excessIceFactor.stack[1][1][4];
    for (int n = 0; n < 24; ++n) {
        for (int c = 1; c <= 2; ++c) model->waterInput[1][c] = 2.0;
        const double before = LayerWater(*model, 1, 1);
        test::ClearRealEvapotranspiration(*model);
        model->ComputeSoilSubStep(0, 1, 1 + n, 6, 2001, 1);
        const double out = model->directflow.grid[1][1] + model->interflow.grid[1][1] + model->baseflow.grid[1][1] +
                           model->realTranspiration[0][1][1];
        EXPECT_NEAR(LayerWater(*model, 1, 1) - before, 2.0 - out, 1e-9 * before) << "step " << n;
    }
    EXPECT_LT(model->excessIceFactor.stack[1][1][4], ice);
    EXPECT_LT(model->geodeticHeads.stack[1][1][0], surface);
    EXPECT_EQ((*basin.grids.context.gridTable)[2].grid[1][1], model->geodeticHeads.stack[1][1][0]);
}

TEST(ArcVegModel, MissingLayerGridIsFatal) {
    ArcVegBasin basin(false);
    EXPECT_EQ(basin.FailureCode(), 1400);
    EXPECT_NE(basin.Console().find("ArcVeg_Fraction_1..n"), std::string::npos);
}

// Days 150..154 of warm weather, then day 155 ends the season: two growing
// periods, nitrogen mineralised from the soil's organic nitrogen.
std::vector<double> RunSeason(int layerCount = 2) {
    omp_set_num_threads(1);
    ArcVegBasin basin(true, layerCount);
    int errorCode = -1;
    auto model = basin.Make(errorCode);
    EXPECT_EQ(errorCode, 0) << basin.Console();
    for (int c = 1; c <= 2; ++c) model->avSon.grid[1][c] = 50;
    for (int d = 148; d <= 156; ++d) {
        // Day d of a non-leap year: June starts on day 152.
        const long month = d < 152 ? 5 : 6, day = d < 152 ? d - 120 : d - 151;
        model->RunArcVegCore(0, 1, day, month, 2001);
    }
    std::vector<double> out;
    for (int c = 1; c <= 2; ++c) {
        EXPECT_EQ(model->avPgp.grid[1][c], 2);
        EXPECT_NEAR(model->avGdd.grid[1][c], 8 * 5, 1e-9);
        EXPECT_NEAR(model->avNMinTot.grid[1][c], 2 * 0.1 * 50, 1e-9);
        EXPECT_LT(model->avSon.grid[1][c], 50 - 10 + 1e-9);
        const int entry = model->FindGrid("ArcVeg_Biomass_1", false);
        out.push_back((*basin.grids.context.gridTable)[entry].grid[1][c]);
        EXPECT_GT(out.back(), 2);
        // The elevation model follows the surface of the column.
        EXPECT_EQ((*basin.grids.context.gridTable)[2].grid[1][c], model->geodeticHeads.stack[1][c][0]);
    }
    return out;
}

TEST(ArcVegModel, SeasonRunsOnceAndTwoRunsAgree) {
    const std::vector<double> first = RunSeason(), second = RunSeason();
    EXPECT_EQ(first, second);
    // A single top layer named for the thickness change (no layer below it
    // to give or take) runs the season end alike: the core changes no
    // thickness.
    EXPECT_EQ(RunSeason(1), first);
}

// Hourly records stamped at the end of their step (min_to_int_end 0) date
// the last step of a day 24 h of that day or 00 h of the next. Both are the
// same step of the same day: the season's means, degree days and growing
// periods agree. A day's mean of a warm afternoon and a cold night shows a
// step taken into the wrong day or weighted by the wrong minutes.
TEST(ArcVegModel, RecordsStamped24Or00RunTheSameSeason) {
    omp_set_num_threads(1);
    struct Season {
        std::vector<double> values;
    };
    const auto run = [](bool midnightAs24) {
        ArcVegBasin basin(true, 2, 60);
        int errorCode = -1;
        auto model = basin.Make(errorCode);
        EXPECT_EQ(errorCode, 0) << basin.Console();
        for (int c = 1; c <= 2; ++c) model->avSon.grid[1][c] = 50;
        Season season;
        // Days 148 .. 156 of 2001 (June starts on day 152), hours 1 .. 24.
        for (int d = 148; d <= 156; ++d)
            for (int h = 1; h <= 24; ++h) {
                int at = d, hour = h;
                if (h == 24 && !midnightAs24) at = d + 1, hour = 0;
                const long month = at < 152 ? 5 : 6, day = at < 152 ? at - 120 : at - 151;
                for (int c = 1; c <= 2; ++c) (*basin.air)[1][c] = h >= 12 && h <= 18 ? 20.0 : -2.0;
                model->RunArcVegCore(0, hour, day, month, 2001);
                if (d == 152 && h == 24)
                    season.values.insert(season.values.end(), {model->avTAvg.grid[1][1], model->avGdd.grid[1][1]});
            }
        for (int c = 1; c <= 2; ++c)
            season.values.insert(season.values.end(), {model->avGdd.grid[1][c], model->avPgp.grid[1][c],
                                                       model->avNMinTot.grid[1][c], model->avSon.grid[1][c]});
        return season;
    };
    const Season at24 = run(true), at00 = run(false);
    ASSERT_EQ(at24.values.size(), at00.values.size());
    for (std::size_t i = 0; i < at24.values.size(); ++i) {
        EXPECT_TRUE(std::isfinite(at00.values[i])) << i;
        EXPECT_EQ(at00.values[i], at24.values[i]) << i;
    }
    // Warm afternoons: the season has degree days.
    EXPECT_GT(at24.values[1], 0);
}

}  // namespace
}  // namespace fluvor
