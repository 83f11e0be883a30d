// The hand-over of surface water between the soil model and the surface
// routing within a step: the soil's direct runoff is routed, and what stays
// on the land after a sub-step goes back into the soil's water input of the
// next one. No water may be lost on the way.
#include <gtest/gtest.h>
#include <omp.h>

#include <memory>
#include <vector>

#include "surface/surfaceroutingclass.h"
#include "unit/surface/surface_routing_fixture.h"
#include "unit/unsatzone/soil_model_fixture.h"

namespace fluvor {
namespace {

using test::ColumnWater;
using test::Section;
using test::SoilBasin;
using test::SoilBlock;
using test::SoilSection;

// A strip of three cells on a tight soil falling to a river cell, a
// cloudburst on every cell, four sub-steps a step as the time loop runs them.
// Over the steps, the direct runoff the soil made equals the water the
// routing delivered to the river, plus what is still on the land, plus what
// went back into the soil: each sub-step, the cells' column gain plus their
// outflows less their water input; with the silting-up model on, also the
// surface water it adds to the water input at the start of a step.
TEST(SurfaceHandOver, DirectRunoffIsDeliveredStoredOrTakenBackBySoil) {
    omp_set_num_threads(1);
    const int subSteps = 4, cols = 3;
    const double rain = 40;  // mm per step
    for (const bool siltingUp : {false, true}) {
        SCOPED_TRACE(siltingUp ? "silting-up model on" : "surface storage as the soil's silting-up grid");
        test::VanGenuchten tight;
        tight.ksat = 2e-7;
        SoilBasin basin(1, cols, SoilSection().Text() + Section(2, 60, 720), {SoilBlock(1, 6, 0.2, tight)});
        std::vector<LanduseTableEntry> landuse;
        landuse.emplace_back(1);
        landuse.emplace_back(1);
        landuse[1].ReadEntry(nullptr,
                             "1 field { method = VariableDayCount;\n" + test::kLanduseKeys + " SR_K_ST = 12;\n}\n",
                             "VariableDayCount");
        basin.grids.context.landuseTable = landuse.data();
        double** store = basin.grids.Add("SurfStorSiltingUp", 0).data();
        // The silting-up model's runoff grid: none in these steps.
        if (siltingUp) basin.grids.Add("DirectRunoffSiltingUp", 0);
        for (const char* name : {"river_depth", "river_width"}) basin.grids.Add(name, -9999);
        basin.grids.Add("river_links", 0);
        basin.grids.Grid("river_depth")[1][cols] = basin.grids.Grid("river_width")[1][cols] = 1;
        for (int c = 1; c <= cols; ++c) basin.grids.Grid("[elevation_model]")[1][c] = 500 - 2.0 * c;

        int errorCode = -1;
        auto soil = std::make_unique<unsatzonmodellklasse>(errorCode, basin.grids.context, nullptr, 0,
                                                           "unsatzon_model", nullptr, nullptr, nullptr, subSteps);
        ASSERT_EQ(errorCode, 0) << basin.Console();
        soil->CreateTracerGrids(errorCode, 0, nullptr, nullptr, 0);
        ASSERT_EQ(errorCode, 0) << basin.Console();
        soil->SelectWaterInputGrid(false);
        errorCode = -1;
        auto surface = std::make_unique<surfaceroutingclass>(errorCode, basin.grids.context, nullptr, 200,
                                                             "SurfaceRoutingModel", subSteps);
        ASSERT_EQ(errorCode, 0) << basin.Console();
        surface->CreateTracerGrids(errorCode, 0, nullptr, nullptr, 0);
        ASSERT_EQ(errorCode, 0) << basin.Console();
        soil->SetSurfaceRoutingActive(true);
        double** direct = basin.grids.Grid("directflow");

        double made = 0, delivered = 0, takenBack = 0;
        for (int n = 0; n < 3; ++n) {
            for (int c = 1; c <= cols; ++c) {
                soil->waterInput[1][c] = rain;
                if (siltingUp) {
                    // As the silting-up model does: the surface water joins
                    // the water input, and its storage holds the sum.
                    takenBack += store[1][c];
                    soil->waterInput[1][c] += store[1][c];
                    store[1][c] = soil->waterInput[1][c];
                }
            }
            soil->BeginSoilStep(0, n, 1, 6, 2001, 0);
            surface->BeginRoutingStep(0, n, 1, 6, 2001, 0);
            for (int k = 1; k <= subSteps; ++k) {
                std::vector<double> before(cols + 1);
                for (int c = 1; c <= cols; ++c) before[c] = ColumnWater(*soil, 1, c);
                soil->ComputeSoilSubStep(0, n, 1, 6, 2001, k);
                for (int c = 1; c <= cols; ++c) {
                    const double out = soil->directflow.grid[1][c] + soil->interflow.grid[1][c] +
                                       soil->baseflow.grid[1][c] + soil->realTranspiration[0][1][c] +
                                       soil->realEvaporation[1][c];
                    takenBack += ColumnWater(*soil, 1, c) - before[c] + out - soil->waterInput[1][c] / subSteps;
                    made += soil->directflow.grid[1][c];
                }
                surface->RouteSubStep(0, n, 1, 6, 2001, k);
                delivered += direct[1][cols];
            }
            soil->FinishSoilStep(0, n, 1, 6, 2001, 0);
        }
        double onLand = 0;
        for (int c = 1; c <= cols; ++c) onLand += store[1][c];
        // The fixture must make the case: runoff on the land that does not
        // all reach the river within one sub-step.
        ASSERT_GT(made, rain);
        ASSERT_GT(onLand + takenBack, 0.1 * made);
        EXPECT_NEAR(delivered + onLand + takenBack, made, 1e-9 * made)
            << "delivered " << delivered << " on land " << onLand << " taken back " << takenBack;
    }
}

}  // namespace
}  // namespace fluvor
