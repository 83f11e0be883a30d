// Renewal of the land-use parameter grids at the step that ends the day, for
// a 1000 x 1000 basin with a multilayer land use of three layers (tree, shrub
// and grass layer), every cell inside the basin. Reported as cells per second;
// the per-step count of the other steps is measured alongside.
#include <benchmark/benchmark.h>

#include <fstream>
#include <memory>

#include "bench_support.h"
#include "config/defaultini.h"
#include "framework/grid_table.h"

namespace {

// Writes a small model setup to a scratch directory, has the configuration class read it as a run
// would, and then times one update call at two different hours. The setup is made on first use and
// shared by both benchmarks, so neither the file writing nor the parsing falls into the timed
// loops.
constexpr int kSize = 1000;

// Writes a text grid with a six-line header; value is called with row and column counted from 1,
// row by row.
void WriteGrid(const std::string& path, double (*value)(int, int)) {
    std::ofstream out(path);
    out << "ncols " << kSize << "\nnrows " << kSize << "\nxllcorner 0\nyllcorner 0\ncellsize 100\nNODATA_value -9999\n";
    for (int r = 1; r <= kSize; ++r) {
        for (int c = 1; c <= kSize; ++c) out << value(r, c) << ' ';
        out << '\n';
    }
}

// Shared by the three land uses, so they differ only in code and name. Each seasonal parameter has
// four values, one for each of the four JulDays; the benchmarks' 15 June 2020 is day 167, between
// 140 and 270.
const char* kEntry =
    " { method = VariableDayCount; RootDist = 1; TReduWet = 0.95; HReduDry = 3.45;"
    " JulDays = 100 140 270 310; Albedo = 0.15 0.18 0.18 0.15; rsc = 100 65 65 100; LAI = 0.5 6 6 1;"
    " Z0 = 1 1.4 1.4 1; VCF = 0.5 0.95 0.95 0.6; RootDepth = 1 1.2 1.2 1; AltDep = 0.025 0.025 -0.025 -0.025; }\n";

// config is declared last and so destroyed first, while the table it was given a pointer to and
// the scratch directory still exist.
struct Configured {
    fluvor::bench::Scratch scratch{"landuse-grids"};
    fluvor::GridTable table;
    std::unique_ptr<fluvor::defaultini> config;

    Configured() {
        WriteGrid(scratch.File("zones.asc"), [](int, int) { return 1.0; });
        WriteGrid(scratch.File("dem.asc"), [](int r, int c) { return 300.0 + r + c; });
        // Codes 1 and 2 alternate in blocks of 10 cells: row 5, column 5 gives 1, row 10, column 5
        // gives 2. These are the two codes of the multilayer section below, whose layers 10, 20
        // and 30 must in turn be entries of the land-use table.
        WriteGrid(scratch.File("landuse.asc"), [](int r, int c) { return 1.0 + (r / 10 + c / 10) % 2; });
        std::ofstream ctl(scratch.File("run.ctl"));
        ctl << "[output_interval]\n0\n0\n0\n60\nInitialStateDirectory = " << scratch.File("")
            << "\nDefaultOutputDirectory = " << scratch.File("")
            << "\n\n[output_list]\n0\n[coordinates]\n47\n8\n15\n0\n[meteo_data_count]\n0\n[meteo_names]\n"
               "[zone_grid]\nzones.asc\n[elevation_model]\ndem.asc\n[standard_grids]\n2\nlanduse.asc landuse 0\n"
               "albedo albedo fillcode = 0 readcode = 0 defaultValue = 0.2\n[variable_grids]\n0\n"
               "[region_transition_distance]\n300\n[model_time]\n0\n1\n1\n2020\n24\n31\n12\n2020\n"
               "[multilayer_landuse]\n2\n1 forest { Landuse_Layers = 10, 20, 30; }\n"
               "2 park { Landuse_Layers = 20, 30, 10; }\n[landuse_table]\n3\n"
            << "10 trees" << kEntry << "20 shrubs" << kEntry << "30 grass" << kEntry
            << "[soil_table]\n0\n[irrigation]\n0\n[radiation_correction]\n0\n";
        // Closing flushes the buffered text, so that the configuration finds the whole file when
        // it opens it by path.
        ctl.close();
        int code = 0;
        config = std::make_unique<fluvor::defaultini>(code, scratch.Diag(), scratch.File("run.ctl"), nullptr, 200, 2,
                                                      &table);
        // Reading goes on call by call until done is set; a non-zero code from the constructor
        // keeps the loop from starting.
        char done = 0;
        while (!done && code == 0) config->ReadConfiguration(done);
    }
    ~Configured() { config->DeleteModule(); }
};

Configured& Basin() {
    static Configured basin;
    return basin;
}

// The step starts at 23 h and lasts 60 minutes, so it reaches 24 h and ends the day.
void LanduseParameterGridsAtTheEndOfTheDay(benchmark::State& state) {
    fluvor::defaultini& config = *Basin().config;
    for (auto _ : state) config.UpdateLanduseParameterGrids(0, 23, 15, 6, 2020, 60);
    state.SetItemsProcessed(state.iterations() * kSize * kSize);
}

// Same date and step length, but from 12 to 13 h, so no day ends; the rate is again based on all
// 10^6 cells, which makes the two comparable.
void LanduseParameterGridsOtherSteps(benchmark::State& state) {
    fluvor::defaultini& config = *Basin().config;
    for (auto _ : state) config.UpdateLanduseParameterGrids(0, 12, 15, 6, 2020, 60);
    state.SetItemsProcessed(state.iterations() * kSize * kSize);
}

BENCHMARK(LanduseParameterGridsAtTheEndOfTheDay)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(LanduseParameterGridsOtherSteps)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
