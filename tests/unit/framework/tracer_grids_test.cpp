// The tracer concentration grids, statistics and decay factors of the
// process-model base, and its mixing formulas.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "framework/grid_table.h"
#include "framework/statistics_registry.h"
#include "framework/teilmodellklasse.h"
#include "framework/tracer_settings.h"
#include "support/ascii_grid.h"
#include "support/test_support.h"
#include "unit/framework/diag_capture.h"

namespace fluvor {
namespace {

using test::DiagCapture;
using test::WriteFile;

// A 2 x 3 grid whose cell (1, 2) lies outside the zones, and two models of
// sections with daily and hourly steps.
struct Fixture {
    Fixture() {
        WriteFile(diag.dir.file("run.intern"), "[unsatzon_model]\n1\n1440\n[snow_model]\n1\n60\n[irrigation]\n0\n60\n");
        context.writer = &diag.writer;
        context.controlFilePath = diag.dir.file("run.intern");
        context.DefaultOutputDirectory = diag.dir.file("");
        context.gridTable = &table;
        context.ncols = 3;
        context.nrows = 2;
        context.firstOwnRow = 1;
        context.lastOwnRow = 2;
        context.nodata = -9999;
        zoneGrid = memory.matrix(1, 2, 1, 3, 2);
        for (int r = 1; r <= 2; ++r)
            for (int c = 1; c <= 3; ++c) zoneGrid[r][c] = (r == 1 && c == 2) ? -9999 : 1;
        table[1].gridName = "zonegrid";
        table[1].fileName = "zones";
        table[1].grid = zoneGrid;
        zones = {ZoneSum{0, 0, 0, 0, 0}, ZoneSum{0, 0, 1, 1, 0}};
        context.zoneRecords = zones.data();
        context.zoneCount = 1;
        std::filesystem::create_directories(diag.dir.path() / "res");
        TracerSpec na;
        na.name = "na_";
        na.radioactive = 1;
        na.halfTime = 10;
        na.path = diag.dir.file("res/");
        na.statExt = "stat";
        na.gridExt = "grd";
        na.statCode = 2001;
        specs = {TracerSpec{}, na};
    }
    ~Fixture() { memory.free_matrix(zoneGrid, 1, 2, 1, 3); }
    std::unique_ptr<teilmodellklasse> Make(const std::string& section) {
        context.sectionName = section;
        return std::make_unique<teilmodellklasse>(context);
    }

    DiagCapture diag;
    GridTable table;
    ModuleContext context;
    memory_handling memory;
    double** zoneGrid = nullptr;
    std::vector<ZoneSum> zones;
    std::vector<TracerSpec> specs;
    StatisticsRegistry registry;
};

TEST(TracerGrids, EachModelGetsItsGridsStatisticsAndOwnDecayFactor) {
    Fixture f;
    auto soil = f.Make("unsatzon_model");
    auto snow = f.Make("snow_model");
    // An entry in use behind a free one: the flux grid must not take it.
    f.table[4].gridName = "in use";
    f.table[4].fileName = "in_use";
    int code = -1;
    soil->CreateTracerGrids(code, 1, f.specs.data(), f.registry.entries.data(), 200);
    ASSERT_EQ(code, 0) << f.diag.Console();
    snow->CreateTracerGrids(code, 1, f.specs.data(), f.registry.entries.data(), 200);
    ASSERT_EQ(code, 0) << f.diag.Console();

    // exp(-t ln2 / T) for a step t and a half time T of 10 days.
    EXPECT_NEAR(soil->TracerDecayFactor(1), std::exp(-1.0 / 10.0 * std::log(2.0)), 1e-9);
    EXPECT_NEAR(soil->TracerDecayFactor(1), 0.93303, 5e-6);
    EXPECT_NEAR(snow->TracerDecayFactor(1), std::exp(-(1.0 / 24.0) / 10.0 * std::log(2.0)), 1e-9);

    const GridEntry& concentration = f.table[soil->tracerGrids[1].concentrationIndex];
    EXPECT_EQ(concentration.gridName, "concstor_tracer_1_unsatzon_model");
    EXPECT_EQ(concentration.fileName, f.diag.dir.file("res/na_unsat.grd"));
    EXPECT_EQ(f.table[soil->tracerGrids[1].fluxIndex].gridName, "concflux_tracer_1_unsatzon_model");
    EXPECT_EQ(f.table[snow->tracerGrids[1].fluxIndex].gridName, "concflux_tracer_1_snow_model");
    EXPECT_EQ(f.table[4].gridName, "in use");
    std::vector<int> used = {soil->tracerGrids[1].concentrationIndex, soil->tracerGrids[1].fluxIndex,
                             snow->tracerGrids[1].concentrationIndex, snow->tracerGrids[1].fluxIndex};
    EXPECT_EQ(used, (std::vector<int>{2, 3, 5, 6}));
    // Zero inside the zones, no-data outside.
    double** grid = soil->tracerGrids[1].concentrationGrid;
    EXPECT_EQ(grid[1][1], 0);
    EXPECT_EQ(grid[1][2], -9999);
    EXPECT_EQ(grid[2][3], 0);
    // A row outside the model's own rows (an empty edge row of the basin)
    // holds no data, as the grid gathered from several processes does.
    f.context.lastOwnRow = 1;
    auto edge = f.Make("unsatzon_model");
    int edgeCode = -1;
    edge->CreateTracerGrids(edgeCode, 1, f.specs.data(), f.registry.entries.data(), 200);
    ASSERT_EQ(edgeCode, 0) << f.diag.Console();
    EXPECT_EQ(edge->tracerGrids[1].concentrationGrid[1][1], 0);
    EXPECT_EQ(edge->tracerGrids[1].concentrationGrid[2][3], -9999);
    edge->DeleteTracerGrids();
    f.context.lastOwnRow = 2;
    // The statistics file, with the extension cut to 3 characters, and its
    // registry entry.
    EXPECT_TRUE(std::filesystem::exists(f.diag.dir.file("res/na_snow_.sta")));
    EXPECT_NE(test::ReadFile(f.diag.dir.file("res/na_unsat.sta")).find("tracer concentration for tracer 1 (na_)"),
              std::string::npos);
    EXPECT_TRUE(f.registry.entries[1].InUse());

    // A model that is off keeps its statistics and concentration grid but
    // passes no water on: it leaves no flux grid for a model downstream to
    // take as the concentration of its inflow.
    auto off = f.Make("irrigation");
    off->CreateTracerGrids(code, 1, f.specs.data(), f.registry.entries.data(), 200);
    ASSERT_EQ(code, 0) << f.diag.Console();
    EXPECT_EQ(f.table[off->tracerGrids[1].concentrationIndex].gridName, "concstor_tracer_1_irrigation");
    EXPECT_EQ(off->tracerGrids[1].fluxGrid, nullptr);
    EXPECT_EQ(f.table[off->tracerGrids[1].concentrationIndex + 1].gridName, std::nullopt);
    EXPECT_TRUE(std::filesystem::exists(f.diag.dir.file("res/na_irrig.sta")));
    off->DeleteTracerGrids();

    soil->DeleteTracerGrids();
    EXPECT_FALSE(f.table[2].gridName.has_value());
    EXPECT_FALSE(f.table[3].gridName.has_value());
}

TEST(TracerGrids, NoFreeEntryGives12) {
    Fixture f;
    auto soil = f.Make("unsatzon_model");
    for (int i = 2; i < GridTable::kFull; ++i) {
        f.table[i].gridName = "g";
        f.table[i].fileName = "g";
    }
    int code = -1;
    soil->CreateTracerGrids(code, 1, f.specs.data(), f.registry.entries.data(), 200);
    EXPECT_EQ(code, 12);
    EXPECT_NE(f.diag.Console().find("no free grid left"), std::string::npos);
}

TEST(TracerGrids, MixingFormulas) {
    Fixture f;
    auto model = f.Make("unsatzon_model");
    EXPECT_EQ(model->MixConcentration(2, 4, 0, 0), 0);
    EXPECT_EQ(model->MixConcentration(2, 4, 1, 3), 3.5);
    EXPECT_EQ(model->EnrichConcentration(2, 10, 10), 0);
    EXPECT_EQ(model->EnrichConcentration(2, 10, 5), 4);
    EXPECT_EQ(model->TracerMass(2.5, 4), 10);
}

}  // namespace
}  // namespace fluvor
