// One irrigation step on 10^6 cells at 1, 2 and 4 threads, with the river
// holding enough water (0) and too little, so that the short surface-water
// cells are cut and summed again (1); reported as cells per second. The
// thread efficiency is the ratio of the rates over the thread count.
//
// IrrigationStepMpi runs the same step under mpirun with 1 and 3 processes
// (one thread each, the rows split into equal bands) through the worker
// irrigation_mpi_worker; its time per step is that of the slowest process,
// the sums over the processes and the shared river included.
#include <benchmark/benchmark.h>
#include <omp.h>

#include <cstdio>
#include <memory>
#include <string>

#include "irrigation_bench_setup.h"

namespace {

using fluvor::bench::EvapoRaster;
using fluvor::bench::IrrigationBench;

void IrrigationStep(benchmark::State& state) {
    omp_set_num_threads(static_cast<int>(state.range(0)));
    const bool shortage = state.range(1) == 1;
    IrrigationBench bench(1, EvapoRaster::kSize);
    if (bench.code != 0) {
        state.SkipWithError("construction failed");
        return;
    }
    long hour = 0;
    for (auto _ : state) {
        state.PauseTiming();
        bench.Prepare(shortage);
        state.ResumeTiming();
        bench.Step(hour++);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(EvapoRaster::kSize) * EvapoRaster::kSize);
}
BENCHMARK(IrrigationStep)
    ->ArgsProduct({{1, 2, 4}, {0, 1}})
    ->ArgNames({"threads", "shortage"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(1.0);

#if defined(FLUVOR_MPIRUN) && defined(FLUVOR_IRRIGATION_WORKER)
double oneProcessSeconds[2] = {0, 0};

void IrrigationStepMpi(benchmark::State& state) {
    const int processes = static_cast<int>(state.range(0));
    const int shortage = static_cast<int>(state.range(1));
    constexpr int kSteps = 20;
    const std::string command = std::string("OMP_NUM_THREADS=1 ") + FLUVOR_MPIRUN +
                                " --oversubscribe --allow-run-as-root --mca btl_vader_single_copy_mechanism none -np " +
                                std::to_string(processes) + " '" + FLUVOR_IRRIGATION_WORKER + "' " +
                                std::to_string(kSteps) + " " + std::to_string(shortage) + " 2>/dev/null </dev/null";
    double seconds = 0;
    for (auto _ : state) {
        std::FILE* pipe = popen(command.c_str(), "r");
        double perStep = -1;
        if (pipe == nullptr || std::fscanf(pipe, "%lf", &perStep) != 1) perStep = -1;
        if (pipe != nullptr && pclose(pipe) != 0) perStep = -1;
        if (perStep <= 0) {
            state.SkipWithError("the MPI worker failed");
            return;
        }
        state.SetIterationTime(perStep);
        seconds += perStep;
    }
    seconds /= static_cast<double>(state.iterations());
    if (processes == 1) oneProcessSeconds[shortage] = seconds;
    state.counters["processes"] = processes;
    state.counters["cells_per_s"] = static_cast<double>(EvapoRaster::kSize) * EvapoRaster::kSize / seconds;
    if (oneProcessSeconds[shortage] > 0) state.counters["speedup"] = oneProcessSeconds[shortage] / seconds;
}
BENCHMARK(IrrigationStepMpi)
    ->ArgsProduct({{1, 3}, {0, 1}})
    ->ArgNames({"processes", "shortage"})
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime();
#endif

}  // namespace
