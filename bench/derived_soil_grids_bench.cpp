// The grids the soil model derives every step from its columns, on 10^6 cells
// of 10 layers: Max_Pumping, the four field-capacity grids and the relative
// soil moisture, with the contents at 3.45 m and at field capacity looked up
// once per soil type and layer, as the model does. Reported as cell-layers per
// second at 1, 2 and all threads (goal: 2e7 per second and core).
#include <benchmark/benchmark.h>
#include <omp.h>

#include <algorithm>
#include <vector>

#include "unsatzone/soil_state_kernels.h"

namespace {

// Times repeated passes over a million synthetic cells, each pass filling six result grids from
// the cells' water contents and the tables of their soil type. Columns holds inputs and results
// together, and every iteration recomputes the same results in place. No cell reads another cell's
// results, so the rows can be split among threads without locking.
constexpr int kRows = 1000, kCols = 1000, kLayers = 10, kTypes = 2;

// Cells and soil types both reserve kLayers + 1 entries, so layer k sits at offset k and entry 0
// is no layer. Layer 3 of type 1 is entry 1 * 11 + 3 = 14.
struct Columns {
    std::vector<double> theta;                     // cell-major, levels 0..N
    std::vector<int> type, level;
    std::vector<double> root;
    std::vector<double> thickness, storable, thetaRes, thetaFc, thetaSat;  // per type, levels 0..N
    std::vector<double> maxPumping, minFc, maxFc, usable, percent, relative, sb1;

    Columns() {
        const std::size_t cells = static_cast<std::size_t>(kRows) * kCols, levels = kLayers + 1;
        theta.resize(cells * levels);
        type.resize(cells);
        level.resize(cells);
        root.resize(cells);
        for (auto* v : {&maxPumping, &minFc, &maxFc, &usable, &percent, &relative, &sb1}) v->assign(cells, 0.0);
        for (std::size_t i = 0; i < cells; ++i) {
            type[i] = static_cast<int>(i % kTypes);
            level[i] = 4 + static_cast<int>(i % 5);
            // Depths run from 0.2 to 0.9: never zero, because the relative moisture divides by
            // them, and within the 1.0 that ten layers of type 0 add up to.
            root[i] = 0.2 + 0.1 * static_cast<double>(i % 8);
            sb1[i] = 0.3;
            // Rises from 0.2 to 0.4, crossing the field capacity of 0.3 at level 5 and staying
            // below the saturation of 0.43.
            for (std::size_t k = 0; k < levels; ++k) theta[i * levels + k] = 0.2 + 0.02 * static_cast<double>(k);
        }
        for (auto* v : {&thickness, &storable, &thetaRes, &thetaFc, &thetaSat}) v->assign(kTypes * levels, 0.0);
        for (int s = 0; s < kTypes; ++s)
            for (int k = 1; k <= kLayers; ++k) {
                const std::size_t at = static_cast<std::size_t>(s) * levels + static_cast<std::size_t>(k);
                thickness[at] = 0.1 + 0.05 * s;
                thetaSat[at] = 0.43;
                thetaRes[at] = 0.078;
                thetaFc[at] = 0.3;
                storable[at] = thickness[at] * 0.2;
            }
    }
};

void DerivedSoilGrids(benchmark::State& state) {
    // Static, so the arrays are filled once, before the timed loop, and reused by every thread
    // count.
    static Columns c;
    const int threads = state.range(0) > 0 ? static_cast<int>(state.range(0)) : omp_get_max_threads();
    const std::size_t levels = kLayers + 1;
    for (auto _ : state) {
#pragma omp parallel for schedule(static) num_threads(threads)
        for (int r = 0; r < kRows; ++r)
            for (int col = 0; col < kCols; ++col) {
                const std::size_t i = static_cast<std::size_t>(r) * kCols + static_cast<std::size_t>(col);
                const std::size_t t = static_cast<std::size_t>(c.type[i]) * levels;
                const double* theta = &c.theta[i * levels];
                c.maxPumping[i] = fluvor::StorageCapacity(&c.storable[t], c.level[i], kLayers);
                const fluvor::FieldCapacity f = fluvor::RootZoneFieldCapacity(
                    &c.thickness[t], &c.thetaRes[t], &c.thetaFc[t], theta, kLayers, c.root[i]);
                c.minFc[i] = f.minimum;
                c.maxFc[i] = f.maximum;
                c.usable[i] = f.usable;
                c.percent[i] = f.usablePercent;
                const double mean = fluvor::ProfileAmount(&c.thickness[t], &c.thetaSat[t], kLayers, c.root[i]) / c.root[i];
                c.relative[i] = mean > 0 ? c.sb1[i] / mean : 1;
            }
        // Makes the compiler treat the results as read, so it cannot drop the stores.
        benchmark::ClobberMemory();
    }
    state.counters["threads"] = threads;
    // One pass is 1e7 cell-layers, so the goal on one thread means at most 0.5 s per pass.
    state.counters["cell_layers_per_s"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * kRows * kCols * kLayers, benchmark::Counter::kIsRate);
    state.counters["per_core"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * kRows * kCols * kLayers / threads, benchmark::Counter::kIsRate);
}

}  // namespace

// Argument 0 selects all threads. Rates need wall time here, since the main thread's CPU time
// would leave out the other threads' work.
BENCHMARK(DerivedSoilGrids)->Arg(1)->Arg(2)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
