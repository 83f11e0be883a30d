// A lake on the grid carrying two tracers, in a routing model built from its
// section: the lake's solute is that of the ponds on its cells, which the
// soil model keeps as level 0 of its tracer stacks (an amount for a tracer
// that stays when water evaporates, a concentration for one that
// evaporates). The lake takes it from every cell, mixes in what the routing
// brings, releases water at that concentration to the sub-basin's outlet and
// puts the rest back onto its cells.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "framework/memory_handling.h"
#include "unit/routing/routing_fixture.h"

namespace fluvor {
namespace {

using test::RoutingFixture;

// 2 x 3 cells of 10 m in sub-basin 1; lake 7 on row 1: two cells with their
// ground at 500 m and one at 501.5 m, all with their top at 502 m. The
// tracers' stacks hold a surface level and one soil layer.
struct LakeBasin {
    LakeBasin() : f({1}, {0.01}) {
        ModuleContext& c = f.context;
        c.nrows = 2;
        c.ncols = 3;
        c.cellsize = 10;
        c.nodata = -9999;
        c.firstOwnRow = 1;
        c.lastOwnRow = 2;
        int index = 1;
        for (const auto& [name, value] : std::vector<std::pair<std::string, double>>{
                 {"zonegrid_soilmodel", 1},
                 {"lake_codes", -9999},
                 {"ponding_storage", 0},
                 {"max_ponding_storage", 0},
                 {"[elevation_model]", 500},
                 {"real_transpiration0", 0},
                 {"precipitation", 0},
                 {"concstor_tracer_1_unsatzon_model", 0},
                 {"concstor_tracer_2_unsatzon_model", 0}}) {
            double** g = memory.matrix(1, 2, 1, 3, 2);
            for (int r = 1; r <= 2; ++r)
                for (int col = 1; col <= 3; ++col) g[r][col] = value;
            grids[name] = g;
            GridEntry& e = f.table[index++];
            e.gridName = name;
            e.fileName = name;
            e.grid = g;
            if (name.rfind("concstor_", 0) == 0) {
                double*** s = memory.matrix3d(1, 2, 1, 3, 1, 2);
                for (int r = 1; r <= 2; ++r)
                    for (int col = 1; col <= 3; ++col) s[r][col][0] = s[r][col][1] = 0;
                stacks.push_back(s);
                e.stack = s;
                e.levels = 1;
            }
        }
        for (const int col : {1, 2, 3}) {
            grids["lake_codes"][1][col] = 7;
            grids["max_ponding_storage"][1][col] = 2000;
        }
        grids["[elevation_model]"][1][3] = 501.5;
        grids["max_ponding_storage"][1][3] = 500;
        TracerSpec decaying, evaporating;
        decaying.name = "tri";
        decaying.radioactive = 1;
        decaying.halfTime = 0.5;
        evaporating.name = "cl_";
        evaporating.evaporating = 1;
        for (TracerSpec* t : {&decaying, &evaporating}) {
            t->path = f.diag.dir.path().string() + "/";
            t->statExt = "sta";
        }
        f.tracers = 2;
        f.tracerSpecs = {TracerSpec{}, decaying, evaporating};
    }
    ~LakeBasin() {
        f.model.reset();
        for (auto& [name, g] : grids) memory.free_matrix(g, 1, 2, 1, 3);
        for (double*** s : stacks) memory.free_matrix3d(s, 1, 2);
    }
    // Level 0 of tracer t's stack at cell (1, col): its amount or
    // concentration on the cell's surface.
    double& Surface(int t, int col) { return stacks[static_cast<std::size_t>(t - 1)][1][col][0]; }
    double Pond(int col) { return grids["ponding_storage"][1][col]; }

    RoutingFixture f;
    memory_handling memory;
    std::map<std::string, double**> grids;
    std::vector<double***> stacks;
};

TEST(RoutingLakeTracer, LakeTakesItsCellsSoluteMixesAndReleasesIt) {
    LakeBasin b;
    RoutingFixture& f = b.f;
    const double release = 0.002;  // m3/s, the rule's constant release
    ASSERT_EQ(f.Build("1 routing\n60 minutes\n1 1000 20 1\n",
                      "TG 1 (AE=0.01, AD=1)\nSP 7 (file = lake7.txt V0 = 200 C0 = 2 3 0 0 0 0 0 0 0)", 0,
                      "none.txt", "0\n",
                      "[lake_model]\n1 lakes\n1\n0.08\n0.001\n0 readgrids\n\n"
                      "[abstraction_rule_reservoir_7]\n2\n0 0.002\n1e9 0.002\n\n"),
              0)
        << f.diag.Console();
    f.Start();
    // The lake stands 1 m deep on its two low cells at its start
    // concentrations: 2 per litre in 1000 mm, and 3; the high cell is dry.
    for (const int col : {1, 2}) {
        EXPECT_NEAR(b.Pond(col), 1000, 1e-9);
        EXPECT_NEAR(b.Surface(1, col), 2000, 1e-9);
        EXPECT_EQ(b.Surface(2, col), 3);
    }
    EXPECT_EQ(b.Pond(3), 0);
    EXPECT_EQ(b.Surface(1, 3), 0);
    // The soil layer's concentration is none of the lake's business.
    EXPECT_EQ(b.grids["concstor_tracer_1_unsatzon_model"][1][1], 0);

    const double T = 3600, a = 100;
    struct Step {
        double runoff, cin1, cin2;  // mm over the 0.01 km2 of the sub-basin, and its concentrations
        double left;                // what the soil model left of tracer 1 on the dry cell, concentration x mm
    } steps[] = {{3, 10, 5, 0}, {3, 10, 5, 40}, {0, 0, 0, 0}, {1.5, 4, 1, 0}};
    std::vector<double> expected;
    for (int n = 0; n < 4; ++n) {
        SCOPED_TRACE(n);
        const Step& s = steps[n];
        // The soil model's step left 1.5 times the amount on cell 1 (its
        // water concentrated by evaporation) and some on the dry cell.
        b.Surface(1, 1) *= 1.5;
        b.Surface(1, 3) = s.left;
        double volume = 0, solute1 = 0, solute2 = 0;
        for (const int col : {1, 2, 3}) {
            volume += b.Pond(col) / 1000 * a;
            solute1 += b.Surface(1, col) / 1000 * a;
            solute2 += b.Pond(col) / 1000 * a * b.Surface(2, col);
        }
        f.qgRows[0][1] = s.runoff;
        f.qgRows[1][1] = s.cin1;
        f.qgRows[2][1] = s.cin2;
        f.Step(n);
        // Nothing decays here: the cells' solute decayed with the soil
        // model's step.
        const double in = s.runoff * 0.01 * 1000;  // m3 in the hour
        const double c1 = (solute1 + s.cin1 * in) / (volume + in);
        const double c2 = (solute2 + s.cin2 * in) / (volume + in);
        const double newVolume = volume + in - release * T;
        // The water it releases carries the mixed concentrations, and its
        // cells hold the rest: amounts that add up to what it keeps.
        EXPECT_NEAR(f.model->StepFlows[1][1], c1, 1e-8 * c1);
        EXPECT_NEAR(f.model->StepFlows[2][1], c2, 1e-8 * c2);
        double held = 0, water = 0;
        for (const int col : {1, 2, 3}) {
            held += b.Surface(1, col) / 1000 * a;
            water += b.Pond(col) / 1000 * a;
            EXPECT_NEAR(b.Surface(2, col), b.Pond(col) > 0 ? c2 : 0.0, 1e-8 * c2) << col;
        }
        EXPECT_NEAR(water, newVolume, 1e-9 * newVolume);
        EXPECT_NEAR(held, solute1 + s.cin1 * in - c1 * release * T, 1e-8 * held);
        EXPECT_EQ(b.Pond(3), 0);
        EXPECT_EQ(b.Surface(1, 3), 0);
        expected.push_back(c1);
    }
    f.model->FlushStatistics();
    const auto rows = test::NumberRows(f.File("lake7.txt"), 3);
    int step = 0;
    for (const auto& row : rows) {
        ASSERT_EQ(row.size(), 36u);
        if (row[0] < 1) continue;  // the initial routing passes
        ASSERT_LT(step, 4);
        // The tracers' concentrations, six digits.
        EXPECT_NEAR(row[34], expected[static_cast<std::size_t>(step)], 1e-5 * expected[static_cast<std::size_t>(step)]);
        ++step;
    }
    EXPECT_EQ(step, 4);
}

}  // namespace
}  // namespace fluvor
