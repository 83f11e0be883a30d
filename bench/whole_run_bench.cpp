// A whole model run on the demo basin scaled to a grid of 1230 x 1230 cells
// (about a million inside the basin) and 168 hourly steps, at 1, 2, 4 and
// every thread: cell-steps per second of the time loop and the seconds of each
// phase (configuration; per step the input, the models, the output and the
// statistics; shutdown), with the parallel efficiency of the time loop and of
// the configuration against one thread, and the configuration against the time
// a plain read of its input grids takes in the same run. The basin is made once
// by the demo's own generator. Idle threads should spin as briefly as the
// programs let them (scripts/run-bench sets that).
#include <benchmark/benchmark.h>
#include <omp.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "app/modell_application.h"
#include "bench_support.h"
#include "gridio/grid_buffer.h"
#include "gridio/grid_file_reader.h"
#include "whole_run.h"

namespace {

constexpr int kColumns = 1230;
constexpr int kRows = 1230;
constexpr int kHours = 168;

struct ScaledBasin {
    fluvor::bench::Scratch scratch{"whole-run"};
    std::string dir;
    long cells = 0;

    ScaledBasin() {
        dir = scratch.File("basin");
        const std::string generator = fluvor::bench::DemoGenerator();
        const std::string command = "python3 '" + generator + "' --out '" + dir + "' --ncols " +
                                    std::to_string(kColumns) + " --nrows " + std::to_string(kRows) +
                                    " --cellsize 25 --hours " + std::to_string(kHours);
        if (std::system(command.c_str()) != 0) return;
        std::filesystem::create_directories(dir + "/output/grids");
        // Cells inside the basin: every valid value of the zone grid.
        std::ifstream zones(dir + "/grids/zones.asc");
        std::string line;
        for (int header = 0; header < 6 && std::getline(zones, line); ++header) {
        }
        for (std::string word; zones >> word;)
            if (word != "-9999") ++cells;
    }
};

ScaledBasin& Basin() {
    static ScaledBasin basin;
    return basin;
}

// Seconds of the fastest of three reads of the grids the configuration reads
// (the zone grid, the elevation model, and the elevation and land use again as
// standard grids) into grids made beforehand.
double GridReadSeconds(const std::string& dir) {
    fluvor::DiagWriter* diag = Basin().scratch.Diag();
    const char* names[] = {"/grids/zones.asc", "/grids/dem.asc", "/grids/dem.asc", "/grids/landuse.asc"};
    fluvor::GridFileReader probe(diag, fluvor::GridGeometry{}, "bench");
    probe.Open(dir + names[0], "", false);
    const fluvor::GridFileHeader header = probe.Header();
    probe.Close();
    const fluvor::GridGeometry model{static_cast<int>(header[fluvor::kHeaderNcols]),
                                     static_cast<int>(header[fluvor::kHeaderNrows]), header[fluvor::kHeaderXll],
                                     header[fluvor::kHeaderYll], header[fluvor::kHeaderCellsize],
                                     header[fluvor::kHeaderNodata]};
    fluvor::GridBuffer grid(nullptr, model.nrows, model.ncols, 0);
    double best = 1e30;
    for (int k = 0; k < 3; ++k) {
        const double start = omp_get_wtime();
        for (const char* name : names) {
            fluvor::GridFileReader reader(diag, model, "bench");
            reader.Open(dir + name, "", false);
            fluvor::ForeignRaster foreign;
            reader.ReadWholeGrid(grid.Rows(), foreign, fluvor::GifMapping{}, nullptr, nullptr);
            reader.Close();
        }
        best = std::min(best, omp_get_wtime() - start);
    }
    return best;
}

// Seconds of the time loop and of the configuration at one thread, for the
// efficiency of the others.
double& OneThreadLoopSeconds() {
    static double seconds = 0;
    return seconds;
}

double& OneThreadConfigurationSeconds() {
    static double seconds = 0;
    return seconds;
}

void WholeRun(benchmark::State& state) {
    ScaledBasin& basin = Basin();
    if (basin.cells == 0) {
        state.SkipWithError("the demo generator did not make the basin");
        return;
    }
    const int threads = static_cast<int>(state.range(0));
    omp_set_num_threads(threads);
    fluvor::RunTimings total;
    int failed = 0;
    for (auto _ : state) {
        fluvor::RunTimings run;
        if (const int code = fluvor::bench::RunBasin(basin.dir, basin.scratch.Diag(), run)) failed = code;
        total.configuration += run.configuration;
        total.inputOutput += run.inputOutput;
        total.output += run.output;
        total.statistics += run.statistics;
        total.models += run.models;
        total.shutdown += run.shutdown;
        total.steps += run.steps;
    }
    if (failed != 0) {
        state.SkipWithError(("the run ended with code " + std::to_string(failed)).c_str());
        return;
    }
    const double runs = static_cast<double>(state.iterations());
    const double loop = total.inputOutput + total.output + total.statistics + total.models;
    if (threads == 1) {
        OneThreadLoopSeconds() = loop / runs;
        OneThreadConfigurationSeconds() = total.configuration / runs;
    }
    const double gridRead = GridReadSeconds(basin.dir);
    state.counters["threads"] = threads;
    state.counters["cells"] = static_cast<double>(basin.cells);
    state.counters["steps"] = static_cast<double>(total.steps) / runs;
    state.counters["cell_steps_per_s"] = loop > 0 ? static_cast<double>(basin.cells) * total.steps / loop : 0;
    state.counters["configuration_s"] = total.configuration / runs;
    state.counters["input_s"] = total.inputOutput / runs;
    state.counters["output_s"] = total.output / runs;
    state.counters["statistics_s"] = total.statistics / runs;
    state.counters["models_s"] = total.models / runs;
    state.counters["shutdown_s"] = total.shutdown / runs;
    state.counters["grid_read_s"] = gridRead;
    state.counters["configuration_x_read"] = gridRead > 0 ? total.configuration / runs / gridRead : 0;
    if (OneThreadLoopSeconds() > 0 && loop > 0)
        state.counters["loop_efficiency"] = OneThreadLoopSeconds() / (loop / runs) / threads;
    if (OneThreadConfigurationSeconds() > 0 && total.configuration > 0)
        state.counters["configuration_x_one_thread"] = total.configuration / runs / OneThreadConfigurationSeconds();
}

BENCHMARK(WholeRun)
    ->Arg(1)
    ->Arg(2)
    ->Arg(4)
    ->Arg(omp_get_num_procs())
    ->ArgName("threads")
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

}  // namespace
