// A whole model run on the demo basin scaled to a grid of 1230 x 1230 cells
// (about a million inside the basin) and 48 hourly steps, at one thread and at
// every thread: cell-steps per second of the time loop and the seconds of each
// phase (configuration, per-step input, output and statistics, models,
// shutdown). The basin is made once by the demo's own generator.
#include <benchmark/benchmark.h>
#include <omp.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "app/modell_application.h"
#include "bench_support.h"

namespace {

constexpr int kColumns = 1230;
constexpr int kRows = 1230;
constexpr int kHours = 48;

struct ScaledBasin {
    fluvor::bench::Scratch scratch{"whole-run"};
    std::string dir;
    long cells = 0;

    ScaledBasin() {
        dir = scratch.File("basin");
        const auto generator =
            std::filesystem::path(__FILE__).parent_path().parent_path() / "examples" / "demo" / "generate.py";
        const std::string command = "python3 '" + generator.string() + "' --out '" + dir + "' --ncols " +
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

void WholeRun(benchmark::State& state) {
    ScaledBasin& basin = Basin();
    if (basin.cells == 0) {
        state.SkipWithError("the demo generator did not make the basin");
        return;
    }
    const int threads = static_cast<int>(state.range(0));
    omp_set_num_threads(threads);
    const auto home = std::filesystem::current_path();
    std::filesystem::current_path(basin.dir);
    fluvor::RunTimings total;
    int failed = 0;
    for (auto _ : state) {
        fluvor::ModellApplication app;
        std::string program = "fluvorvzo64";
        std::string control = "demo.ctl";
        char* argv[] = {program.data(), control.data(), nullptr};
        try {
            app.init(basin.scratch.Diag(), 2, argv, 1);
            app.run();
            app.ClearMemory();
        } catch (int code) {
            failed = code;
        }
        total.configuration += app.timings.configuration;
        total.inputOutput += app.timings.inputOutput;
        total.models += app.timings.models;
        total.shutdown += app.timings.shutdown;
        total.steps += app.timings.steps;
    }
    std::filesystem::current_path(home);
    if (failed != 0) {
        state.SkipWithError(("the run ended with code " + std::to_string(failed)).c_str());
        return;
    }
    const double runs = static_cast<double>(state.iterations());
    const double loop = total.inputOutput + total.models;
    state.counters["threads"] = threads;
    state.counters["cells"] = static_cast<double>(basin.cells);
    state.counters["steps"] = static_cast<double>(total.steps) / runs;
    state.counters["cell_steps_per_s"] = loop > 0 ? static_cast<double>(basin.cells) * total.steps / loop : 0;
    state.counters["configuration_s"] = total.configuration / runs;
    state.counters["io_and_statistics_s"] = total.inputOutput / runs;
    state.counters["models_s"] = total.models / runs;
    state.counters["shutdown_s"] = total.shutdown / runs;
}

BENCHMARK(WholeRun)->Arg(1)->Arg(omp_get_max_threads())->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace
