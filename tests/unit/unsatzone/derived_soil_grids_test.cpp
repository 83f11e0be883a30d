// The grids derived around the soil columns and the arithmetic of a column's
// set-up, against values worked out by hand in the test.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "framework/grid_table.h"
#include "tables/irrigation_table_entry.h"
#include "unit/unsatzone/soil_model_fixture.h"
#include "unsatzone/soil_column_workspace.h"
#include "unsatzone/soil_state_kernels.h"

namespace fluvor {
namespace {

using test::SoilBasin;
using test::SoilBlock;
using test::SoilSection;
using test::VanGenuchten;

TEST(SoilColumnKernels, TablePositionAndLayersOfAColumn) {
    // 0.3 m layers below a surface at 10 m.
    const double thickness[] = {0, 0.3, 0.3, 0.3, 0.3};
    double hgeo[5] = {10};
    LayerBottoms(thickness, 4, hgeo);
    EXPECT_NEAR(hgeo[4], 8.8, 1e-12);
    struct Case {
        double distance;
        int m;
    };
    // The first layer whose next bottom lies at least that deep.
    for (const Case& c : {Case{-1.0, 3}, Case{-0.3, 0}, Case{-0.31, 1}, Case{-5, 4}})
        EXPECT_EQ(LayersAboveTableFromDistance(hgeo, 4, c.distance), c.m) << c.distance;
    EXPECT_EQ(LayersAboveTableFromLevel(10, 2), 5);
    EXPECT_EQ(LayersAboveTableFromLevel(10, 3), 4);
    // Drainage 0.5 m deep in 0.2 m layers: the first bottom at least 0.49 m.
    const double thin[] = {0, 0.2, 0.2, 0.2, 0.2};
    double h2[5] = {0};
    LayerBottoms(thin, 4, h2);
    EXPECT_EQ(DrainageLayer(h2, 4, 0.5), 3);
    // Groundwater layer: saturated layers joined to the bottom only.
    const double sat[] = {0, 0.4, 0.4, 0.4, 0.4};
    const double wet[] = {0.2, 0.2, 0.4, 0.4, 0.4};
    const GroundwaterLayer gw = FindGroundwaterLayer(wet, sat, hgeo, 4);
    EXPECT_EQ(gw.level, 2);
    EXPECT_NEAR(gw.distance, -0.3, 1e-12);
    EXPECT_EQ(gw.thetaAbove, 0.2);
    // Above an unsaturated bottom layer the first unsaturated layer ends the
    // search: a saturated layer above it is perched water.
    const double perched[] = {0.2, 0.4, 0.2, 0.3, 0.35};
    EXPECT_EQ(FindGroundwaterLayer(perched, sat, hgeo, 4).level, 0);
    // Water between the surface and 0.45 m: 0.3 + 0.15 m.
    const double value[] = {0, 0.2, 0.4, 0.1, 0.1};
    EXPECT_NEAR(ProfileAmount(thickness, value, 4, 0.45), 0.3 * 0.2 + 0.15 * 0.4, 1e-15);
}

TEST(SoilColumnKernels, ExternalTableBooksTheWaterItAdds) {
    // Four 0.5 m layers from 0 m down to -2 m; theta_sat 0.4, theta at 3.45 m
    // suction 0.1, so a falling table releases 0.3 per metre of fall.
    const double t[] = {0, 0.5, 0.5, 0.5, 0.5};
    const double ts[] = {0, 0.4, 0.4, 0.4, 0.4};
    const double dtheta[] = {0, 0.3, 0.3, 0.3, 0.3};
    const double hgeo[] = {0, -0.5, -1.0, -1.5, -2.0};
    const auto water = [&](const double* theta) {
        double w = 0;
        for (int k = 1; k <= 4; ++k) w += theta[k] * t[k];
        return w;
    };
    struct Case {
        const char* what;
        double G;
        int r;
        double d;
        double added;  // by hand
        int level;
    };
    const Case cases[] = {
        // Falls from -0.7 (layer 2) to -0.9 (layer 2): 0.2 m x 0.3.
        {"fall within a layer", -0.7, 2, -0.9, -0.06, 2},
        // Falls from -0.7 to -1.7: layer 2 from -0.7 to its bottom -1.0
        // (0.3 m), layer 3 whole (0.5 m), layer 4 from -1.5 to -1.7 (0.2 m).
        {"fall through layers", -0.7, 2, -1.7, -0.3 * (0.3 + 0.5 + 0.2), 4},
        // Below the column: taken to its bottom, -2.0.
        {"fall below the column", -1.7, 4, -3.0, -0.3 * 0.3, 4},
        // Rises from -1.7 (layer 4, theta 0.3) to -0.8 (layer 2, theta 0.2):
        // layer 4 and 3 fill to saturation (0.1 x 0.5 and 0.2 x 0.5), layer
        // 2 by (−0.8 − −1.0) x 0.2.
        {"rise through layers", -1.7, 4, -0.8, 0.05 + 0.1 + 0.04, 2},
        // Rises within layer 4 by 0.1 m: 0.1 x (0.4 - 0.3).
        {"rise within a layer", -1.7, 4, -1.6, 0.01, 4},
        {"no change", -1.7, 4, -1.7, 0, 4},
    };
    for (const Case& c : cases) {
        double theta[] = {0.4, 0.1, 0.2, 0.2, 0.3};
        if (c.added < 0) std::fill(theta + 1, theta + 5, 0.4);
        const double before = water(theta);
        double d = c.d;
        int level = 0;
        const double added = ApplyExternalTable(t, ts, dtheta, hgeo, 4, c.G, c.r, d, theta, level);
        EXPECT_NEAR(added, c.added, 1e-12) << c.what;
        EXPECT_NEAR(water(theta) - before, added, 1e-12) << c.what;
        EXPECT_EQ(level, c.level) << c.what;
    }
}

// A column read with a lower saturation than its state was written with:
// the water above the new saturation fills the layers with room from the
// bottom up, the rest is the surplus; nothing is made or lost. Four layers of
// 0.1, 0.2, 0.3 and 0.4 m, all saturated at 0.40.
TEST(SoilColumnKernels, WaterAboveSaturationFillsTheColumnFromBelow) {
    const double t[] = {0, 0.1, 0.2, 0.3, 0.4};
    const double ts[] = {0, 0.40, 0.40, 0.40, 0.40};
    struct Case {
        const char* what;
        double theta[5];
        double moved, surplus;  // mm, by hand
        double after[5];
    };
    const Case cases[] = {
        // Layer 4 gives 0.05 x 400 mm = 20 mm: layer 3 takes 0.1 x 300 mm =
        // 30 mm of room, so 20 mm, and ends at 0.30 + 20 / 300.
        {"room below the top", {0, 0.30, 0.30, 0.30, 0.45}, 20, 0, {0, 0.30, 0.30, 0.30 + 20.0 / 300, 0.40}},
        // Layer 1 gives 0.1 x 100 mm = 10 mm; layer 4 (room 0.05 x 400 = 20
        // mm) takes it all: water from above fills from the bottom too.
        {"top layer above saturation", {0, 0.50, 0.30, 0.30, 0.35}, 10, 0, {0, 0.40, 0.30, 0.30, 0.375}},
        // Layers 2 and 4 give 0.02 x 200 + 0.1 x 400 = 44 mm; the room of
        // layers 3 and 1 is 0.01 x 300 + 0.05 x 100 = 8 mm; 36 mm surplus.
        {"no room for all", {0, 0.35, 0.42, 0.39, 0.50}, 8, 36, {0, 0.40, 0.40, 0.40, 0.40}},
        // A hair above saturation, as single-precision grids round a
        // saturated layer, is no water to move.
        {"rounded saturation", {0, 0.30, 0.40000001f, 0.30, 0.40000001f}, 0, 0, {0, 0.30, 0.40000001f, 0.30, 0.40000001f}},
    };
    for (const Case& c : cases) {
        double theta[5], removed[5], added[5];
        std::copy(c.theta, c.theta + 5, theta);
        const SaturationFit fit = FitToSaturation(t, ts, 4, theta, removed, added);
        EXPECT_NEAR(fit.moved, c.moved, 1e-9) << c.what;
        EXPECT_NEAR(fit.surplus, c.surplus, 1e-9) << c.what;
        EXPECT_EQ(fit.changed, c.moved + c.surplus > 0) << c.what;
        double before = 0, after = 0, gave = 0, took = 0;
        for (int k = 1; k <= 4; ++k) {
            EXPECT_NEAR(theta[k], c.after[k], 1e-12) << c.what << " layer " << k;
            before += c.theta[k] * t[k] * 1000;
            after += theta[k] * t[k] * 1000;
            gave += removed[k];
            took += added[k];
            EXPECT_NEAR((theta[k] - c.theta[k]) * t[k] * 1000, added[k] - removed[k], 1e-9) << c.what << " " << k;
        }
        EXPECT_NEAR(before - after, fit.surplus, 1e-9) << c.what;
        EXPECT_NEAR(gave, fit.moved + fit.surplus, 1e-9) << c.what;
        EXPECT_NEAR(took, fit.moved, 1e-9) << c.what;
    }
}

TEST(SoilDerivedGrids, WaterInputPrecedence) {
    struct Case {
        bool interceptionFirst, snow, throughfall;
        const char* expected;
    };
    const Case cases[] = {{true, true, true, "snowcover_outflow"},
                          {false, true, true, "throughfall0"},
                          {true, false, true, "throughfall0"},
                          {false, true, false, "snowcover_outflow"},
                          {false, false, false, "precipitation"}};
    for (const Case& c : cases) {
        SoilBasin basin(1, 1, SoilSection().Text(), {SoilBlock(1, 4, 0.25)});
        if (c.snow) basin.grids.Add("snowcover_outflow", 0);
        if (c.throughfall) basin.grids.Add("throughfall0", 0);
        int errorCode = -1;
        const auto soil = basin.Make(errorCode);
        ASSERT_EQ(errorCode, 0) << basin.Console();
        soil->SelectWaterInputGrid(c.interceptionFirst);
        EXPECT_EQ(soil->waterInput, basin.grids.Grid(c.expected)) << c.expected;
    }
}

TEST(SoilDerivedGrids, StorageCapacityFieldCapacityAndRelativeMoisture) {
    // Four 0.25 m loam layers with psi_FC 330 cm.
    SoilBasin basin(1, 2, SoilSection().Text(), {SoilBlock(1, 4, 0.25, {}, " psi_FC = 330;")});
    IrrigationTableEntry rules[2];
    rules[0].code = 1;
    rules[1].code = 1;
    rules[1].method = 1;
    rules[1].psi_dry = 3;
    rules[1].psi_wet = 0.5;
    basin.grids.context.irrigationTable = rules;  // entry 0: the count
    basin.grids.Add("irrigation_codes", 1);
    for (const char* g : {"minFieldCapacity_mm", "maxFieldCapacity_mm", "usableFieldCapacity_mm",
                          "usableFieldCapacity_perc", "SB_1_REL_grid"})
        basin.grids.Add(g, 0);
    (*basin.root)[1][2] = 0;  // a cell without roots
    int errorCode = -1;
    const auto soil = basin.Make(errorCode);
    ASSERT_EQ(errorCode, 0) << basin.Console();
    const VanGenuchten vg;
    // Table layer 3 (ini_gw_level 2: m = 2): layer 3 gives its storable
    // water, the bottom layer never counts.
    ASSERT_EQ(soil->groundwaterLevel.grid[1][1], 3);
    soil->ComputeStorageCapacityGrid();
    EXPECT_NEAR(soil->maxPumping.grid[1][1], 1000 * 0.25 * (vg.thetaSat - vg.Theta(3.45)), 0.5);
    soil->groundwaterLevel.grid[1][1] = 4;
    soil->ComputeStorageCapacityGrid();
    EXPECT_EQ(soil->maxPumping.grid[1][1], 0);
    // Root zone 0.3 m: 0.25 m of layer 1, 0.05 m of layer 2.
    soil->UpdateFieldCapacityGrids();
    const double* theta = basin.Stack("theta")[1][1];
    const double minimum = 1000 * 0.3 * vg.thetaRes;
    const double held = 1000 * (0.25 * theta[1] + 0.05 * theta[2]);
    const double capacity = 1000 * 0.3 * vg.Theta(3.3) - minimum;
    EXPECT_NEAR(basin.grids.Grid("minFieldCapacity_mm")[1][1], minimum, 1e-9);
    EXPECT_NEAR(basin.grids.Grid("usableFieldCapacity_mm")[1][1], held - minimum, 1e-9);
    EXPECT_NEAR(basin.grids.Grid("maxFieldCapacity_mm")[1][1], capacity, 0.5);
    EXPECT_NEAR(basin.grids.Grid("usableFieldCapacity_perc")[1][1], std::min(100.0, (held - minimum) / capacity * 100),
                0.5);
    EXPECT_EQ(basin.grids.Grid("minFieldCapacity_mm")[1][2], -9999);
    for (const char* g : {"maxFieldCapacity_mm", "usableFieldCapacity_mm", "usableFieldCapacity_perc"})
        EXPECT_EQ(basin.grids.Grid(g)[1][2], 0) << g;
    // Relative soil moisture: SB_1 over the mean theta_sat of the root zone;
    // 1 without roots.
    soil->sb1.grid[1][1] = 0.2;
    soil->UpdateRelativeSoilMoistureGrid();
    EXPECT_NEAR(basin.grids.Grid("SB_1_REL_grid")[1][1], 0.2 / vg.thetaSat, 1e-6);
    EXPECT_EQ(basin.grids.Grid("SB_1_REL_grid")[1][2], 1);
    // Irrigation limits at the rule's suctions in layer 2.
    EXPECT_NEAR(soil->sbLow.grid[1][1], vg.Theta(3), 2e-3);
    EXPECT_NEAR(soil->sbHigh.grid[1][1], vg.Theta(0.5), 2e-3);
    EXPECT_NE(soil->progressTag.find("+ir,"), std::string::npos);
}

TEST(SoilDerivedGrids, LakeCells) {
    // Either refusal reaches the diagnostics file with its level, so that a
    // filter on errors still shows why the run stopped.
    struct Case {
        std::string section;
        int pond;
        int code;
        std::string level;
        std::string reason;
    };
    for (const Case& c : {Case{"[lake_model]\n1\n3\n", 1, 215, "0", "Allowed values for lake-ini-method"},
                          Case{"[lake_model]\n1\n1\n", 0, 215, "1", "pond_use must be set"}}) {
        SoilSection section;
        section.row["pond"] = std::to_string(c.pond);
        SoilBasin basin(1, 1, section.Text() + c.section, {SoilBlock(1, 4, 0.25)});
        basin.grids.Add("lake_codes", 1);
        basin.grids.Add("max_ponding_storage", 0.5);
        EXPECT_EQ(basin.FailureCode(), c.code) << c.section;
        const std::string xml = test::ReadFile(basin.grids.diag.dir.file("diag.xml"));
        const std::size_t at = xml.find(c.reason);
        ASSERT_NE(at, std::string::npos) << xml;
        const std::size_t line = xml.rfind("<line", at);
        EXPECT_EQ(xml.substr(line, xml.find('>', line) - line).find("level=\"" + c.level + "\""), 6u)
            << xml.substr(line, at - line);
    }
    SoilSection section;
    section.row["pond"] = "1";
    SoilBasin basin(1, 2, section.Text() + "[lake_model]\n1\n2\n", {SoilBlock(1, 4, 0.25)});
    test::TestGrid& lakes = basin.grids.Add("lake_codes", 1);
    lakes[1][2] = -1;
    basin.grids.Add("max_ponding_storage", 0.5);
    int errorCode = -1;
    const auto soil = basin.Make(errorCode);
    ASSERT_EQ(errorCode, 0) << basin.Console();
    // The limit is converted to mm; the lake cell sinks by it in metres.
    EXPECT_EQ(basin.grids.Grid("max_ponding_storage")[1][1], 500);
    EXPECT_EQ((*basin.elevation)[1][1], 500 - 0.5);
    EXPECT_EQ((*basin.elevation)[1][2], 500);
    EXPECT_EQ(soil->groundwaterLevel.grid[1][1], 1);
    EXPECT_EQ(soil->groundwaterDistance.grid[1][1], 0);
    EXPECT_EQ(basin.grids.Grid("slope_angle")[1][1], 0);
    EXPECT_NEAR(basin.Stack("theta")[1][1][3], VanGenuchten().thetaSat, 1e-9);
}

// A row of four cells of 0.25 m loam layers under a surface at 500 m: the
// first outside the model area, then a cell without an external table, one
// whose table rises from layer 3 into layer 1 and one whose table falls from
// layer 2 into layer 4. Each cell is taken on its own, whatever the cells
// before it in the row are.
TEST(SoilDerivedGrids, ExternalGroundwaterTableTakesEachCellOnItsOwn) {
    SoilBasin basin(1, 4, SoilSection().Text(), {SoilBlock(1, 4, 0.25)}, {-9999, 1, 1, 1});
    int errorCode = -1;
    const auto soil = basin.Make(errorCode);
    ASSERT_EQ(errorCode, 0) << basin.Console();
    const VanGenuchten vg;
    const double ts = vg.thetaSat;
    // The water a falling table releases per metre: the pores that drain
    // down to 3.45 m of suction.
    const double storable = ts - vg.Theta(3.45);
    struct Start {
        double theta[5];
        int level;
        double distance;
    };
    const Start start[5] = {{},
                            {},
                            {{0, 0.3, 0.3, 0.3, ts}, 2, -0.6},
                            {{0, 0.3, 0.3, 0.3, ts}, 3, -0.6},
                            {{0, 0.3, ts, ts, ts}, 2, -0.4}};
    for (int c = 2; c <= 4; ++c) {
        const Start& s = start[c];
        for (int k = 1; k <= 4; ++k) soil->theta.stack[1][c][k] = s.theta[k];
        soil->groundwaterLevel.grid[1][c] = s.level;
        soil->groundwaterDistance.grid[1][c] = s.distance;
        soil->baseflow.grid[1][c] = 0.5;
    }
    const double* hgeo = soil->geodeticHeads.stack[1][4];
    ASSERT_EQ(hgeo[0], 500);
    ASSERT_NEAR(hgeo[4], 499, 1e-12);
    double** extern_ = soil->gwTableExtern.grid;
    extern_[1][1] = 499.9;
    extern_[1][2] = -9999;
    extern_[1][3] = 499.9;
    extern_[1][4] = 499.1;
    soil->ApplyExternalGroundwaterTable(60);
    EXPECT_TRUE(soil->externalGroundwaterTable);

    // Outside the area: no-data in the three grids.
    EXPECT_EQ(soil->balance.grid[1][1], -9999);
    EXPECT_EQ(soil->baseflow.grid[1][1], -9999);
    EXPECT_EQ(soil->groundwaterDistance.grid[1][1], -9999);
    // No external value: nothing booked, nothing changed.
    EXPECT_EQ(soil->balance.grid[1][2], 0);
    EXPECT_EQ(soil->baseflow.grid[1][2], 0.5);
    EXPECT_EQ(soil->groundwaterLevel.grid[1][2], 2);
    EXPECT_EQ(soil->groundwaterDistance.grid[1][2], -0.6);
    for (int k = 1; k <= 4; ++k) EXPECT_EQ(soil->theta.stack[1][2][k], start[2].theta[k]) << k;

    // Rise from 499.4 (layer 3) to 499.9 (layer 1): layers 3 and 2 fill up,
    // layer 1 by its empty pores over the 0.15 m of the table within it.
    const double added1 = 0.15 * (ts - 0.3);
    const double rise[5] = {0, 0.3 + added1 / 0.25, ts, ts, ts};
    for (int k = 1; k <= 4; ++k) EXPECT_NEAR(soil->theta.stack[1][3][k], rise[k], 1e-12) << k;
    EXPECT_NEAR(soil->balance.grid[1][3], 1000 * (2 * 0.25 * (ts - 0.3) + added1), 1e-9);
    EXPECT_EQ(soil->groundwaterLevel.grid[1][3], 1);
    EXPECT_NEAR(soil->groundwaterDistance.grid[1][3], -0.1, 1e-9);
    EXPECT_EQ(soil->baseflow.grid[1][3], 0);

    // Fall from 499.6 (layer 2) to 499.1 (layer 4): 0.1 m of layer 2, layer
    // 3 whole, 0.15 m of layer 4.
    const double fall[5] = {0, 0.3, ts - 0.1 * storable / 0.25, ts - storable, ts - 0.15 * storable / 0.25};
    for (int k = 1; k <= 4; ++k)
        EXPECT_NEAR(soil->theta.stack[1][4][k], fall[k], 1e-12) << k;
    EXPECT_NEAR(soil->balance.grid[1][4], -1000 * 0.5 * storable, 1e-9);
    EXPECT_EQ(soil->groundwaterLevel.grid[1][4], 4);
    EXPECT_NEAR(soil->groundwaterDistance.grid[1][4], -0.9, 1e-9);
    EXPECT_EQ(soil->baseflow.grid[1][4], 0);

    // A table below the column is held at its bottom, also in the grid the
    // partner wrote.
    extern_[1][4] = 480;
    soil->ApplyExternalGroundwaterTable(60);
    EXPECT_NEAR(extern_[1][4], 499, 1e-12);
    EXPECT_NEAR(soil->groundwaterDistance.grid[1][4], -1, 1e-12);
    EXPECT_NEAR(soil->balance.grid[1][4], -1000 * 0.1 * storable, 1e-9);
}


}  // namespace
}  // namespace fluvor

namespace fluvor {
namespace {

TEST(SoilColumnWorkspace, EveryArrayHoldsItsIndicesApart) {
    // 10 soil layers and 3 snow layers: indices -3 .. 14 in every array, and
    // no array reaches into the next.
    SoilColumnWorkspace w(10, 3, 2, 2);
    for (int k = 0; k < SoilColumnWorkspace::kArrays; ++k)
        for (int i = -3; i <= 14; ++i) w[k][i] = k * 100 + i;
    for (int k = 0; k < SoilColumnWorkspace::kArrays; ++k)
        for (int i = -3; i <= 14; ++i) ASSERT_EQ(w[k][i], k * 100 + i) << k << " " << i;
    for (int t = 0; t < 4; ++t) w.TracerArray(t)[2] = t;
    EXPECT_EQ(w.TracerArray(1)[2], 1);
    EXPECT_EQ(w.TracerPointers().size(), 3u);
    w.LanduseArray(1)[2] = 5;
    EXPECT_EQ(w.LanduseArray(0)[2], 0);
    w.Clear();
    EXPECT_EQ(w[SoilColumnWorkspace::kTheta][-3], 0);
}

}  // namespace
}  // namespace fluvor
