// The per-cell work of the station methods over 1000 x 1000 cells of 100 m:
// inverse distances (weight 2, radius beyond the grid) and the nearest
// station, with 10 or 100 stations scattered over the grid, run as the
// per-step loop runs them (OpenMP over rows). Arguments: stations, threads
// (0 = all). Reported as cells per second.
#include <benchmark/benchmark.h>
#include <omp.h>

#include <random>
#include <vector>

#include "meteo/station_kernels.h"

namespace {

constexpr int kSize = 1000;
constexpr double kCell = 100;

struct Field {
    explicit Field(int stations) {
        std::mt19937 random(7);
        std::uniform_real_distribution<double> place(0, kSize * kCell), value(-5, 25);
        for (auto* v : {&values, &x, &y, &z}) v->assign(static_cast<std::size_t>(stations) + 1, 0.0);
        for (int i = 1; i <= stations; ++i) {
            x[i] = place(random);
            y[i] = place(random);
            values[i] = value(random);
        }
        set = fluvor::StationSet{stations, values.data(), x.data(), y.data(), z.data(), -10000, 9999};
        result.assign(static_cast<std::size_t>(kSize) * kSize, 0.0);
    }
    std::vector<double> values, x, y, z, result;
    fluvor::StationSet set;
};

template <typename Kernel>
void RunCells(benchmark::State& state, Kernel kernel) {
    Field field(static_cast<int>(state.range(0)));
    const int threads = state.range(1) > 0 ? static_cast<int>(state.range(1)) : omp_get_max_threads();
    for (auto _ : state) {
#pragma omp parallel for schedule(runtime) num_threads(threads)
        for (int row = 0; row < kSize; ++row)
            for (int col = 0; col < kSize; ++col)
                field.result[static_cast<std::size_t>(row) * kSize + col] =
                    kernel(field.set, col * kCell, (kSize - row) * kCell);
        benchmark::DoNotOptimize(field.result.data());
    }
    state.SetItemsProcessed(state.iterations() * kSize * kSize);
    state.counters["threads"] = threads;
}

void InverseDistanceCells(benchmark::State& state) {
    fluvor::InverseDistanceSettings settings;
    settings.maxDistance = 1e12;
    RunCells(state, [&](const fluvor::StationSet& s, double x, double y) {
        return fluvor::InverseDistance(s, settings, x, y);
    });
}

void ThiessenCells(benchmark::State& state) {
    RunCells(state, [](const fluvor::StationSet& s, double x, double y) { return fluvor::NearestStation(s, x, y); });
}

BENCHMARK(InverseDistanceCells)->ArgsProduct({{10, 100}, {1, 0}})->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(ThiessenCells)->ArgsProduct({{10, 100}, {1, 0}})->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
