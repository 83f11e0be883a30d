// A whole run of the demo basin at its generated size (a few thousand cells)
// over a month of hourly steps at 1, 2, 4 and every thread. A basin this small
// has too little work per step to share among threads, so its time loop should
// take about as long at every thread count as at one: the ratio to one thread,
// measured in the same run, shows whether the threads cost it time.
#include <benchmark/benchmark.h>
#include <omp.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "bench_support.h"
#include "whole_run.h"

namespace {

constexpr int kHours = 744;

struct SmallBasin {
    fluvor::bench::Scratch scratch{"small-basin"};
    std::string dir = scratch.File("basin");
    bool made = false;

    SmallBasin() {
        const std::string generator = fluvor::bench::DemoGenerator();
        const std::string command =
            "python3 '" + generator + "' --out '" + dir + "' --hours " + std::to_string(kHours);
        made = std::system(command.c_str()) == 0;
        if (made) std::filesystem::create_directories(dir + "/output/grids");
    }
};

double& OneThreadLoop() {
    static double seconds = 0;
    return seconds;
}

void SmallBasinRun(benchmark::State& state) {
    static SmallBasin basin;
    if (!basin.made) {
        state.SkipWithError("the demo generator did not make the basin");
        return;
    }
    const int threads = static_cast<int>(state.range(0));
    omp_set_num_threads(threads);
    double loop = 0;
    int failed = 0;
    for (auto _ : state) {
        fluvor::RunTimings run;
        if (const int code = fluvor::bench::RunBasin(basin.dir, basin.scratch.Diag(), run)) failed = code;
        loop += run.inputOutput + run.models;
    }
    if (failed != 0) {
        state.SkipWithError(("the run ended with code " + std::to_string(failed)).c_str());
        return;
    }
    loop /= static_cast<double>(state.iterations());
    if (threads == 1) OneThreadLoop() = loop;
    state.counters["threads"] = threads;
    state.counters["loop_s"] = loop;
    if (OneThreadLoop() > 0) state.counters["loop_x_one_thread"] = loop / OneThreadLoop();
}

BENCHMARK(SmallBasinRun)
    ->Arg(1)
    ->Arg(2)
    ->Arg(4)
    ->Arg(omp_get_num_procs())
    ->ArgName("threads")
    ->Iterations(3)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

}  // namespace
