// A day of the demo's models on a basin of 300 x 240 cells of 2 m under a flat
// retention curve (alpha 0.5, Par_n 1.05 in both soils): the columns hold
// little above field capacity, and in every sub-step chains of cells send on
// only a share of the aquifer's outflow, the cells below them depending on
// the cells above. Reported: the seconds of the models in the time loop at
// one thread and at every thread. The basin is made once by the demo's own
// generator.
#include <benchmark/benchmark.h>
#include <omp.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "bench_support.h"
#include "whole_run.h"

namespace {

struct FlatCurveBasin {
    fluvor::bench::Scratch scratch{"groundwater-limit"};
    std::string dir;
    bool made = false;

    FlatCurveBasin() {
        dir = scratch.File("basin");
        const std::string command = "python3 '" + fluvor::bench::DemoGenerator() + "' --out '" + dir +
                                    "' --ncols 300 --nrows 240 --cellsize 2 --hours 48 >/dev/null";
        if (std::system(command.c_str()) != 0) return;
        std::filesystem::create_directories(dir + "/output/grids");
        std::ifstream in(dir + "/demo.ctl");
        std::stringstream text;
        text << in.rdbuf();
        std::string control = text.str();
        for (const char* curve : {"alpha = 3.6 3.6; Par_n = 1.56 1.56;", "alpha = 2.0 2.0; Par_n = 1.41 1.41;"}) {
            const std::size_t at = control.find(curve);
            if (at == std::string::npos) return;
            control.replace(at, std::string(curve).size(), "alpha = 0.5 0.5; Par_n = 1.05 1.05;");
        }
        // The first day: 1 January, 0 to 23 h.
        const std::size_t time = control.find("\n[model_time]\n");
        if (time == std::string::npos) return;
        std::size_t at = time + 14;
        for (const char* value : {"0", "1", "1", "2025", "23", "1", "1", "2025"}) {
            const std::size_t end = control.find_first_of(" \t\n", at);
            control.replace(at, end - at, value);
            at = control.find('\n', at) + 1;
        }
        std::ofstream(dir + "/demo.ctl") << control;
        made = true;
    }
};

void FlatCurveDay(benchmark::State& state) {
    static FlatCurveBasin basin;
    if (!basin.made) {
        state.SkipWithError("the demo generator did not make the basin");
        return;
    }
    omp_set_num_threads(static_cast<int>(state.range(0)));
    fluvor::RunTimings total;
    for (auto _ : state) {
        fluvor::RunTimings run;
        if (const int code = fluvor::bench::RunBasin(basin.dir, basin.scratch.Diag(), run)) {
            state.SkipWithError(("the run ended with code " + std::to_string(code)).c_str());
            return;
        }
        total.models += run.models;
    }
    state.counters["threads"] = static_cast<double>(state.range(0));
    state.counters["models_s"] = total.models / static_cast<double>(state.iterations());
}

BENCHMARK(FlatCurveDay)->Arg(1)->Arg(omp_get_num_procs())->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace
