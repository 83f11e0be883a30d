// A lake on the grid carrying a decaying tracer, in a routing model built
// from its section: the lake takes the concentration its cells hold, loses
// the decay of the step, mixes in what the routing brings and releases water
// at that concentration to the sub-basin's outlet and back onto its cells.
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

// 2 x 3 cells of 10 m in sub-basin 1; lake 7 on the two left cells of row 1,
// ground at 500 m, 2 m deep when full.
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
                 {"concstor_tracer_1_unsatzon_model", 0}}) {
            double** g = memory.matrix(1, 2, 1, 3, 2);
            for (int r = 1; r <= 2; ++r)
                for (int col = 1; col <= 3; ++col) g[r][col] = value;
            grids[name] = g;
            GridEntry& e = f.table[index++];
            e.gridName = name;
            e.fileName = name;
            e.grid = g;
        }
        for (const int col : {1, 2}) {
            grids["lake_codes"][1][col] = 7;
            grids["max_ponding_storage"][1][col] = 2000;
        }
        TracerSpec decaying;
        decaying.name = "tri";
        decaying.radioactive = 1;
        decaying.halfTime = kHalfTime;
        decaying.path = f.diag.dir.path().string() + "/";
        decaying.statExt = "sta";
        f.tracers = 1;
        f.tracerSpecs = {TracerSpec{}, decaying};
    }
    ~LakeBasin() {
        f.model.reset();
        for (auto& [name, g] : grids) memory.free_matrix(g, 1, 2, 1, 3);
    }
    double Concentration(int col) { return grids["concstor_tracer_1_unsatzon_model"][1][col]; }

    static constexpr double kHalfTime = 0.5;  // days
    RoutingFixture f;
    memory_handling memory;
    std::map<std::string, double**> grids;
};

TEST(RoutingLakeTracer, LakeMixesDecaysAndReleasesItsTracerStepByStep) {
    LakeBasin b;
    RoutingFixture& f = b.f;
    const double release = 0.002;  // m3/s, the rule's constant release
    ASSERT_EQ(f.Build("1 routing\n60 minutes\n1 1000 20 1\n",
                      "TG 1 (AE=0.01, AD=1)\nSP 7 (file = lake7.txt V0 = 200 C0 = 2 0 0 0 0 0 0 0 0)", 0,
                      "none.txt", "0\n",
                      "[lake_model]\n1 lakes\n1\n0.08\n0.001\n0 readgrids\n\n"
                      "[abstraction_rule_reservoir_7]\n2\n0 0.002\n1e9 0.002\n\n"),
              0)
        << f.diag.Console();
    // The lake stands 1 m deep on its two cells at its start concentration.
    for (const int col : {1, 2}) {
        EXPECT_NEAR(b.grids["ponding_storage"][1][col], 1000, 1e-9);
        EXPECT_EQ(b.Concentration(col), 2);
    }
    f.Start();

    // The share left after one hour of a half-life of half a day.
    const double decay = std::exp(-(60.0 / 60 / 24) / (LakeBasin::kHalfTime * 1.442695041111));
    const double T = 3600;
    struct Step {
        double runoff, cin;  // mm over the 0.01 km2 of the sub-basin, and its concentration
        double cellConcentration;  // what the soil model left on cell (1, 1) before the step; < 0: nothing
    } steps[] = {{3, 10, -1}, {3, 10, 6}, {0, 0, -1}, {1.5, 4, -1}};
    double volume = 200;
    // The cells' concentrations as the test knows them.
    double cells[2] = {2, 2};
    std::vector<double> expected;
    for (int n = 0; n < 4; ++n) {
        SCOPED_TRACE(n);
        const Step& s = steps[n];
        if (s.cellConcentration >= 0) {
            b.grids["concstor_tracer_1_unsatzon_model"][1][1] = s.cellConcentration;
            cells[0] = s.cellConcentration;
        }
        // The lake's water is that of its two cells, equally deep.
        const double held = (cells[0] + cells[1]) / 2;
        f.qgRows[0][1] = s.runoff;
        f.qgRows[1][1] = s.cin;
        f.Step(n);
        const double in = s.runoff * 0.01 * 1000;  // m3 in the hour
        const double c = (decay * held * volume + s.cin * in) / (volume + in);
        const double newVolume = volume + in - release * T;
        // Received, decayed, released: the mass the lake keeps.
        const double kept = decay * held * volume + s.cin * in - c * release * T;
        EXPECT_NEAR(c * newVolume, kept, 1e-9 * kept);
        // The lake's cells and the water it releases carry the mixed
        // concentration.
        for (const int col : {1, 2}) EXPECT_NEAR(b.Concentration(col), c, 1e-9 * c);
        EXPECT_NEAR(f.model->StepFlows[1][1], c, 1e-9 * c);
        EXPECT_NEAR((b.grids["ponding_storage"][1][1] + b.grids["ponding_storage"][1][2]) / 1000 * 100, newVolume,
                    1e-6);
        volume = newVolume;
        cells[0] = cells[1] = c;
        expected.push_back(c);
    }
    f.model->FlushStatistics();
    const auto rows = test::NumberRows(f.File("lake7.txt"), 3);
    int step = 0;
    for (const auto& row : rows) {
        ASSERT_EQ(row.size(), 35u);
        if (row[0] < 1) continue;  // the initial routing passes
        ASSERT_LT(step, 4);
        // The last column: the tracer's concentration, six digits.
        EXPECT_NEAR(row[34], expected[static_cast<std::size_t>(step)], 1e-5 * expected[static_cast<std::size_t>(step)]);
        ++step;
    }
    EXPECT_EQ(step, 4);
}

}  // namespace
}  // namespace fluvor
