// The hand-over of surface water between the soil model and the surface
// routing within a step: the soil's direct runoff is routed, and what stays
// on the land after a sub-step goes back into the soil's water input of the
// next one. No water may be lost on the way, and none counted twice.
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

constexpr int kSubSteps = 4, kCols = 3;

// A strip of three cells on a tight soil falling to a river cell, four
// sub-steps a step as the time loop runs them. With siltingUp, the test plays
// the silting-up model: the surface water joins the water input at the start
// of a step, and its storage holds the sum. Over the steps, the direct runoff
// the soil made equals the water the routing delivered to the river, plus
// what is still on the land, plus what went back into the soil: each
// sub-step, the cells' column gain plus their outflows less their water
// input; with the silting-up model on, also the surface water it adds to the
// water input at the start of a step.
struct HandOver {
    explicit HandOver(bool siltingUpOn, double fall)
        : siltingUp(siltingUpOn), basin(1, kCols, SoilSection().Text() + Section(2, 60, 720), {Block()}) {
        landuse.emplace_back(1);
        landuse.emplace_back(1);
        landuse[1].ReadEntry(nullptr,
                             "1 field { method = VariableDayCount;\n" + test::kLanduseKeys + " SR_K_ST = 12;\n}\n",
                             "VariableDayCount");
        basin.grids.context.landuseTable = landuse.data();
        store = basin.grids.Add("SurfStorSiltingUp", 0).data();
        // The silting-up model's runoff grid: none in these steps.
        if (siltingUp) basin.grids.Add("DirectRunoffSiltingUp", 0);
        for (const char* name : {"river_depth", "river_width"}) basin.grids.Add(name, -9999);
        basin.grids.Add("river_links", 0);
        basin.grids.Grid("river_depth")[1][kCols] = basin.grids.Grid("river_width")[1][kCols] = 1;
        for (int c = 1; c <= kCols; ++c) basin.grids.Grid("[elevation_model]")[1][c] = 500 - fall * c;
    }
    static std::string Block() {
        test::VanGenuchten tight;
        tight.ksat = 2e-7;
        return SoilBlock(1, 6, 0.2, tight);
    }
    void Build() {
        int errorCode = -1;
        soil = std::make_unique<unsatzonmodellklasse>(errorCode, basin.grids.context, nullptr, 0, "unsatzon_model",
                                                      nullptr, nullptr, nullptr, kSubSteps);
        ASSERT_EQ(errorCode, 0) << basin.Console();
        soil->CreateTracerGrids(errorCode, 0, nullptr, nullptr, 0);
        ASSERT_EQ(errorCode, 0) << basin.Console();
        soil->SelectWaterInputGrid(false);
        errorCode = -1;
        surface = std::make_unique<surfaceroutingclass>(errorCode, basin.grids.context, nullptr, 200,
                                                        "SurfaceRoutingModel", kSubSteps);
        ASSERT_EQ(errorCode, 0) << basin.Console();
        surface->CreateTracerGrids(errorCode, 0, nullptr, nullptr, 0);
        ASSERT_EQ(errorCode, 0) << basin.Console();
        soil->SetSurfaceRoutingActive(true);
    }
    // One step of rain (mm) on every cell; adds the step's runoff statistic
    // of the soil model (mm over the strip) to soilQD.
    void Step(int n, double rain) {
        double** direct = basin.grids.Grid("directflow");
        for (int c = 1; c <= kCols; ++c) {
            soil->waterInput[1][c] = rain;
            if (siltingUp) {
                takenBack += store[1][c];
                soil->waterInput[1][c] += store[1][c];
                store[1][c] = soil->waterInput[1][c];
            }
        }
        soil->BeginSoilStep(0, n, 1, 6, 2001, 0);
        surface->BeginRoutingStep(0, n, 1, 6, 2001, 0);
        for (int k = 1; k <= kSubSteps; ++k) {
            std::vector<double> before(kCols + 1);
            for (int c = 1; c <= kCols; ++c) before[c] = ColumnWater(*soil, 1, c);
            test::ClearRealEvapotranspiration(*soil);
            soil->ComputeSoilSubStep(0, n, 1, 6, 2001, k);
            for (int c = 1; c <= kCols; ++c) {
                const double out = soil->directflow.grid[1][c] + soil->interflow.grid[1][c] +
                                   soil->baseflow.grid[1][c] + soil->realTranspiration[0][1][c];
                takenBack += ColumnWater(*soil, 1, c) - before[c] + out - soil->waterInput[1][c] / kSubSteps;
                made += soil->directflow.grid[1][c];
            }
            surface->RouteSubStep(0, n, 1, 6, 2001, k);
            delivered += direct[1][kCols];
        }
        soil->FinishSoilStep(0, n, 1, 6, 2001, 0);
        soilQD += soil->QDd[0][1];
    }
    double OnLand() const {
        double onLand = 0;
        for (int c = 1; c <= kCols; ++c) onLand += store[1][c];
        return onLand;
    }

    bool siltingUp;
    std::vector<LanduseTableEntry> landuse;
    SoilBasin basin;
    double** store = nullptr;
    std::unique_ptr<unsatzonmodellklasse> soil;
    std::unique_ptr<surfaceroutingclass> surface;
    double made = 0, delivered = 0, takenBack = 0, soilQD = 0;
};

TEST(SurfaceHandOver, DirectRunoffIsDeliveredStoredOrTakenBackBySoil) {
    omp_set_num_threads(1);
    const double rain = 40;  // mm per step
    for (const bool siltingUp : {false, true}) {
        SCOPED_TRACE(siltingUp ? "silting-up model on" : "surface storage as the soil's silting-up grid");
        HandOver h(siltingUp, 2.0);
        h.Build();
        for (int n = 0; n < 3; ++n) h.Step(n, rain);
        const double onLand = h.OnLand();
        // The fixture must make the case: runoff on the land that does not
        // all reach the river within one sub-step.
        ASSERT_GT(h.made, rain);
        ASSERT_GT(onLand + h.takenBack, 0.1 * h.made);
        EXPECT_NEAR(h.delivered + onLand + h.takenBack, h.made, 1e-9 * h.made)
            << "delivered " << h.delivered << " on land " << onLand << " taken back " << h.takenBack;
    }
}

// One cloudburst on a gentle strip, then dry steps while its water creeps to
// the river: the soil takes the standing water back every sub-step and it
// runs off again, but the soil's direct-runoff statistic counts it once. Over
// the run it lies between what reached the river or still stands on the land
// and the rain itself.
TEST(SurfaceHandOver, WaterStandingOnTheLandCountsOnceAsDirectRunoff) {
    omp_set_num_threads(1);
    const double rain = 150;  // mm, in the first step only
    for (const bool siltingUp : {false, true}) {
        SCOPED_TRACE(siltingUp ? "silting-up model on" : "surface storage as the soil's silting-up grid");
        HandOver h(siltingUp, 0.01);
        h.Build();
        h.Step(0, rain);
        // Water must still stand on the land after the rain, to be taken back.
        ASSERT_GT(h.OnLand(), 0.2 * rain);
        for (int n = 1; n < 6; ++n) h.Step(n, 0);
        const double routed = (h.delivered + h.OnLand()) / kCols;
        EXPECT_GT(routed, 0.5 * rain);
        EXPECT_LE(h.soilQD, rain * (1 + 1e-12));
        EXPECT_GE(h.soilQD, routed * (1 - 1e-12)) << "on the land " << h.OnLand();
    }
}

}  // namespace
}  // namespace fluvor
