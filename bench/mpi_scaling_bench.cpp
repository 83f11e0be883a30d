// The demo basin scaled to 600 x 600 cells and 48 hourly steps, run whole by
// fluvormpi64 under mpirun with 1, 2 and 3 processes (equal speeds from a
// speed file, one OpenMP thread each): cell-steps per second of the whole run
// and the parallel efficiency against one process. The basin is made once by
// the demo's own generator.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "bench_support.h"

namespace {

constexpr int kColumns = 600;
constexpr int kRows = 600;
constexpr int kHours = 48;

struct ScaledBasin {
    fluvor::bench::Scratch scratch{"mpi-scaling"};
    std::string dir;
    long cells = 0;

    ScaledBasin() {
        dir = scratch.File("basin");
        cells = fluvor::bench::MakeScaledDemoBasin(dir, kColumns, kRows, 50, kHours);
        if (cells > 0) std::ofstream(dir + "/MpiSpeedFactor.dat") << "1\n";
    }
};

ScaledBasin& Basin() {
    static ScaledBasin basin;
    return basin;
}

double oneProcessSeconds = 0;

void MpiRun(benchmark::State& state) {
    ScaledBasin& basin = Basin();
    if (basin.cells == 0) {
        state.SkipWithError("the demo generator did not make the basin");
        return;
    }
    const double seconds =
        fluvor::bench::TimeMpiDemoRuns(state, FLUVOR_MPIRUN, FLUVOR_MPI_PROGRAM, basin.dir, oneProcessSeconds);
    if (seconds <= 0) return;
    state.counters["cells"] = static_cast<double>(basin.cells);
    state.counters["cell_steps_per_s"] = static_cast<double>(basin.cells) * kHours / seconds;
}

BENCHMARK(MpiRun)->Arg(1)->Arg(2)->Arg(3)->Iterations(3)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace
