// Cost of the interval output per model step: 50 registered grids of
// 1000 x 1000 cells, each accumulating a daily sum, at a step that ends no
// interval (accumulation only), and the same with one of the grids also
// written each step as a float32 file. Run at 1, 2 and all threads.
#include <benchmark/benchmark.h>

#include <omp.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "bench_support.h"
#include "framework/grid_table.h"
#include "framework/model_object.h"
#include "gridio/grid_buffer.h"

namespace {

constexpr int kGrids = 50;
constexpr int kSize = 1000;
constexpr int kDailySum = 40;

// The model, its table and the grids, made once for every benchmark.
struct Basin {
    Basin()
        : scratch("interval"),
          zones(scratch.Diag(), kSize, kSize, 1),
          model(scratch.Diag(), "", false, false, false, "", scratch.File(""), nullptr, nullptr, nullptr, 0,
                nullptr) {
        model.name = "bench";
        model.ncols = kSize;
        model.nrows = kSize;
        model.cellsize = 100;
        model.nodata = -9999;
        model.firstOwnRow = 1;
        model.lastOwnRow = kSize;
        model.gridTable = &table;
        model.timeShiftHours = 1;
        model.SetEndTime(2100, 1, 1, 0, 0);
        // A basin with an edge of cells outside it.
        for (int r = 1; r <= kSize; ++r)
            for (int c = 1; c <= kSize; ++c)
                if (std::hypot(r - kSize / 2.0, c - kSize / 2.0) > 0.45 * kSize) zones.Rows()[r][c] = -9999;
        table[1].grid = zones.Rows();
        table[1].fileName = "zones";
        table[1].gridName = "zones";
        for (int i = 0; i < kGrids; ++i) {
            fields.push_back(std::make_unique<fluvor::GridBuffer>(scratch.Diag(), kSize, kSize, 0.5 + i));
            const std::string name = "field" + std::to_string(i);
            model.RegisterGrid(i + 2, name + ".bin", fields.back()->Rows(), nullptr, 0, name, kDailySum, 1, kSize);
        }
        // Noon: no day, month, year or run ends.
        model.stepYear = 2024;
        model.stepMonth = 6;
        model.stepDay = 15;
        model.stepHour = 12;
        // The first step touches the sum grids' pages; it is no step of the run.
        Step();
    }

    void Step() {
        for (int n = 2; n < kGrids + 2; ++n) model.WriteIntervalOutput(n, true, false);
    }

    fluvor::bench::Scratch scratch;
    fluvor::GridTable table;
    fluvor::GridBuffer zones;
    std::vector<std::unique_ptr<fluvor::GridBuffer>> fields;
    fluvor::modelobject model;
};

Basin& TheBasin() {
    static Basin basin;
    return basin;
}

void Report(benchmark::State& state) {
    state.counters["cells/s"] = benchmark::Counter(static_cast<double>(state.iterations()) * kGrids * kSize * kSize,
                                                   benchmark::Counter::kIsRate);
}

void BM_AccumulateStep(benchmark::State& state) {
    Basin& basin = TheBasin();
    omp_set_num_threads(static_cast<int>(state.range(0)));
    for (auto _ : state) basin.Step();
    Report(state);
}

void BM_AccumulateStepWritingOneGrid(benchmark::State& state) {
    Basin& basin = TheBasin();
    omp_set_num_threads(static_cast<int>(state.range(0)));
    fluvor::GridEntry& written = basin.table[2];
    written.writeOnes = 1;
    for (auto _ : state) basin.Step();
    written.writeOnes = 0;
    Report(state);
}

void Threads(benchmark::internal::Benchmark* b) {
    b->Arg(1)->Arg(2)->Arg(omp_get_num_procs())->ArgName("threads")->Unit(benchmark::kMillisecond)->UseRealTime();
}

BENCHMARK(BM_AccumulateStep)->Apply(Threads);
BENCHMARK(BM_AccumulateStepWritingOneGrid)->Apply(Threads);

}  // namespace
