// A whole model run on the demo basin scaled to a grid of 1230 x 1230 cells
// (about a million inside the basin) and 168 hourly steps, at 1, 2, 4 and
// every thread, with the demo's models on and with every model off (only the
// meteorological inputs, statistics and output left, the framework's own
// share): cell-steps per second of the time loop and the seconds of each phase
// (configuration; per step the input, the models, the output and the
// statistics; shutdown), with the parallel efficiency of the time loop and of
// the configuration against one thread, and the configuration against the time
// a plain read of its input grids takes in the same run: read into grids
// already in memory, and read into new grids, as the configuration must (on a
// virtual machine the first touch of new memory can cost more than the read).
// The basin is made once by the demo's own generator. Idle threads should spin
// as briefly as the programs let them (scripts/run-bench sets that).
#include <benchmark/benchmark.h>
#include <omp.h>

#include <algorithm>
#include <iterator>
#include <vector>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "app/modell_application.h"
#include "framework/memory_handling.h"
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
        WriteModelsOffControl();
    }

    // off.ctl: demo.ctl with the flow control of every model section set to 0.
    void WriteModelsOffControl() const {
        static const char* const models[] = {"[precipitation_correction]", "[RegionalSuperposition]",
                                             "[radiation_correction]",     "[evapotranspiration]",
                                             "[interception_model]"};
        std::ifstream in(dir + "/demo.ctl");
        std::ofstream out(dir + "/off.ctl");
        bool switchNext = false;
        for (std::string line; std::getline(in, line);) {
            const std::string trimmed = line.substr(0, line.find_last_not_of(" \t\r") + 1);
            if (std::find(std::begin(models), std::end(models), trimmed) != std::end(models)) {
                switchNext = true;
            } else if (switchNext && line.find_first_not_of(" \t") != std::string::npos) {
                const std::size_t at = line.find_first_not_of(" \t");
                if (line[at] == '1') line[at] = '0';
                switchNext = false;
            }
            out << line << '\n';
        }
    }
};

ScaledBasin& Basin() {
    static ScaledBasin basin;
    return basin;
}

// The grids the configuration reads: the zone grid, the elevation model, and
// the elevation and land use again as standard grids.
constexpr const char* kConfigurationGrids[] = {"/grids/zones.asc", "/grids/dem.asc", "/grids/dem.asc",
                                               "/grids/landuse.asc"};

fluvor::GridGeometry ModelGeometry(const std::string& dir) {
    fluvor::GridFileReader probe(Basin().scratch.Diag(), fluvor::GridGeometry{}, "bench");
    probe.Open(dir + kConfigurationGrids[0], "", false);
    const fluvor::GridFileHeader header = probe.Header();
    probe.Close();
    return fluvor::GridGeometry{static_cast<int>(header[fluvor::kHeaderNcols]),
                                static_cast<int>(header[fluvor::kHeaderNrows]), header[fluvor::kHeaderXll],
                                header[fluvor::kHeaderYll], header[fluvor::kHeaderCellsize],
                                header[fluvor::kHeaderNodata]};
}

void ReadInto(const std::string& path, const fluvor::GridGeometry& model, double** rows) {
    fluvor::GridFileReader reader(Basin().scratch.Diag(), model, "bench");
    reader.Open(path, "", false);
    fluvor::ForeignRaster foreign;
    reader.ReadWholeGrid(rows, foreign, fluvor::GifMapping{}, nullptr, nullptr);
    reader.Close();
}

struct GridReadTimes {
    double warm = 0;   // into grids already touched
    double fresh = 0;  // into grids made for the read
};

// Seconds of the fastest of three reads of the configuration's grids, each
// into one grid made and touched beforehand, and into new grids (allocation
// and first touch counted, as in the configuration).
GridReadTimes GridReadSeconds(const std::string& dir) {
    const fluvor::GridGeometry model = ModelGeometry(dir);
    GridReadTimes best{1e30, 1e30};
    {
        fluvor::GridBuffer grid(nullptr, model.nrows, model.ncols, 0);
        for (int k = 0; k < 3; ++k) {
            const double start = omp_get_wtime();
            for (const char* name : kConfigurationGrids) ReadInto(dir + name, model, grid.Rows());
            best.warm = std::min(best.warm, omp_get_wtime() - start);
        }
    }
    for (int k = 0; k < 3; ++k) {
        fluvor::memory_handling memory;
        std::vector<double**> grids;
        const double start = omp_get_wtime();
        for (const char* name : kConfigurationGrids) {
            grids.push_back(memory.matrix(1, model.nrows, 1, model.ncols, model.nrows));
            ReadInto(dir + name, model, grids.back());
        }
        best.fresh = std::min(best.fresh, omp_get_wtime() - start);
        for (double** grid : grids) memory.free_matrix(grid, 1, model.nrows, 1, model.ncols);
    }
    return best;
}

// Seconds of the time loop and of the configuration at one thread, for the
// efficiency of the others.
// Index 0: models on, 1: models off.
double& OneThreadLoopSeconds(bool modelsOff) {
    static double seconds[2] = {0, 0};
    return seconds[modelsOff ? 1 : 0];
}

double& OneThreadConfigurationSeconds(bool modelsOff) {
    static double seconds[2] = {0, 0};
    return seconds[modelsOff ? 1 : 0];
}

void WholeRun(benchmark::State& state) {
    ScaledBasin& basin = Basin();
    if (basin.cells == 0) {
        state.SkipWithError("the demo generator did not make the basin");
        return;
    }
    const int threads = static_cast<int>(state.range(0));
    const bool modelsOff = state.range(1) == 0;
    omp_set_num_threads(threads);
    fluvor::RunTimings total;
    int failed = 0;
    for (auto _ : state) {
        fluvor::RunTimings run;
        if (const int code = fluvor::bench::RunBasin(basin.dir, basin.scratch.Diag(), run, modelsOff ? "off.ctl" : "demo.ctl")) failed = code;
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
        OneThreadLoopSeconds(modelsOff) = loop / runs;
        OneThreadConfigurationSeconds(modelsOff) = total.configuration / runs;
    }
    const GridReadTimes gridRead = GridReadSeconds(basin.dir);
    const double configuration = total.configuration / runs;
    state.counters["threads"] = threads;
    state.counters["models"] = modelsOff ? 0 : 1;
    state.counters["cells"] = static_cast<double>(basin.cells);
    state.counters["steps"] = static_cast<double>(total.steps) / runs;
    state.counters["cell_steps_per_s"] = loop > 0 ? static_cast<double>(basin.cells) * total.steps / loop : 0;
    state.counters["configuration_s"] = configuration;
    state.counters["input_s"] = total.inputOutput / runs;
    state.counters["output_s"] = total.output / runs;
    state.counters["statistics_s"] = total.statistics / runs;
    state.counters["models_s"] = total.models / runs;
    state.counters["shutdown_s"] = total.shutdown / runs;
    state.counters["grid_read_s"] = gridRead.warm;
    state.counters["grid_read_new_s"] = gridRead.fresh;
    state.counters["configuration_x_read"] = gridRead.warm > 0 ? configuration / gridRead.warm : 0;
    state.counters["configuration_x_read_new"] = gridRead.fresh > 0 ? configuration / gridRead.fresh : 0;
    if (OneThreadLoopSeconds(modelsOff) > 0 && loop > 0)
        state.counters["loop_efficiency"] = OneThreadLoopSeconds(modelsOff) / (loop / runs) / threads;
    if (OneThreadConfigurationSeconds(modelsOff) > 0 && configuration > 0)
        state.counters["configuration_x_one_thread"] = configuration / OneThreadConfigurationSeconds(modelsOff);
}

BENCHMARK(WholeRun)
    ->ArgsProduct({{1, 2, 4, omp_get_num_procs()}, {0, 1}})
    ->ArgNames({"threads", "models"})
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

}  // namespace
