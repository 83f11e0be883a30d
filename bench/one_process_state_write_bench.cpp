// The demo basin scaled to 1000 x 1000 cells (about 660 000 in the basin),
// one hourly step with the whole state written at its end (the soil columns'
// state stacks among it), run by fluvormpi64 on one process under mpirun (one
// OpenMP thread). The MPI program writes no-data outside the model area on any
// number of processes: on one process it masks every grid and stack it
// writes, which must cost next to nothing beside the run. Seconds of the whole
// run and cell-steps per second; the basin is made once by the demo's own
// generator.
#include <benchmark/benchmark.h>

#include <fstream>
#include <sstream>
#include <string>

#include "bench_support.h"

namespace {

constexpr int kColumns = 1000;
constexpr int kRows = 1000;
constexpr int kHours = 1;

struct ScaledBasin {
    fluvor::bench::Scratch scratch{"one-process-state"};
    std::string dir;
    long cells = 0;

    ScaledBasin() {
        dir = scratch.File("basin");
        cells = fluvor::bench::MakeScaledDemoBasin(dir, kColumns, kRows, 50, kHours);
        // The soil columns' state stacks too are written at the end of the run.
        std::ifstream in(dir + "/demo.ctl");
        std::stringstream text;
        text << in.rdbuf();
        std::string control = text.str();
        for (const std::string stack : {"theta", "hh", "hgeo", "qunten", "soiltemp", "se"}) {
            const std::string line = "\n" + stack + ".stack\n0\n";
            const std::size_t at = control.find(line);
            if (at == std::string::npos) {
                cells = 0;
                return;
            }
            control[at + line.size() - 2] = '3';
        }
        std::ofstream(dir + "/demo.ctl") << control;
    }
};

void OneProcessRunWithState(benchmark::State& state) {
    static ScaledBasin basin;
    if (basin.cells == 0) {
        state.SkipWithError("the demo generator did not make the basin");
        return;
    }
    double seconds = 0;
    for (auto _ : state) {
        const double run = fluvor::bench::MpiDemoRunSeconds(FLUVOR_MPIRUN, FLUVOR_MPI_PROGRAM, basin.dir, 1);
        if (run < 0) {
            state.SkipWithError("the MPI run failed");
            return;
        }
        seconds += run;
    }
    seconds /= static_cast<double>(state.iterations());
    state.counters["cells"] = static_cast<double>(basin.cells);
    state.counters["cell_steps_per_s"] = static_cast<double>(basin.cells) * kHours / seconds;
}

BENCHMARK(OneProcessRunWithState)->Iterations(3)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace
