// The level-volume table of a lake of 10^5 cells 20 m deep: sorted elevations
// with prefix sums beside the direct sum over every cell for every level, in
// the same run, and the lookups of a step.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <random>
#include <vector>

#include "routing/reservoir_kernels.h"

namespace {

// Sets the library's level-volume table against a brute-force sum on one synthetic lake, then
// times queries on the finished table. The bottom is drawn here from a fixed seed, so both
// benchmarks see the same cells. As u = 0.25 gives 390, about a quarter of the cells lie in the
// lower half of the depth.
std::vector<double> LakeBottom(int cells) {
    std::mt19937 random(7);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    std::vector<double> z(static_cast<std::size_t>(cells));
    for (double& e : z) e = 380 + 20 * std::sqrt(u(random));
    return z;
}

// Reference for speed and accuracy, at a cost of levels times cells. Only cells strictly below a
// level count: with a = 625, a cell at 390 adds 1250 to level 392.
std::vector<double> DirectVolumes(const std::vector<double>& levels, const std::vector<double>& z, double a) {
    std::vector<double> v(levels.size(), 0.0);
    for (std::size_t l = 0; l < levels.size(); ++l)
        for (const double e : z)
            if (e < levels[l]) v[l] += a * (levels[l] - e);
    return v;
}

void BM_LakeTable(benchmark::State& state) {
    const std::vector<double> z = LakeBottom(100000);
    const std::vector<double> levels = fluvor::LakeTableLevels(400, 380);
    double prefix = 0, direct = 0, deviation = 0;
    // Both methods run in each iteration, so the benchmark's own time covers their sum; the two
    // separate times kept are those of the last iteration, while the deviation is the largest over
    // all.
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        const std::vector<double> fast = fluvor::LakeTableVolumes(levels, z, 625);
        const auto t1 = std::chrono::steady_clock::now();
        const std::vector<double> slow = DirectVolumes(levels, z, 625);
        const auto t2 = std::chrono::steady_clock::now();
        prefix = std::chrono::duration<double>(t1 - t0).count();
        direct = std::chrono::duration<double>(t2 - t1).count();
        // Levels with zero volume are left out, as the relative deviation would divide by zero.
        for (std::size_t l = 0; l < levels.size(); ++l)
            if (slow[l] > 0) deviation = std::max(deviation, std::fabs(fast[l] - slow[l]) / slow[l]);
        benchmark::DoNotOptimize(fast.data());
    }
    state.counters["levels"] = static_cast<double>(levels.size());
    state.counters["prefix ms"] = prefix * 1e3;
    state.counters["direct ms"] = direct * 1e3;
    state.counters["direct/prefix"] = direct / prefix;
    state.counters["max rel dev"] = deviation;
}
BENCHMARK(BM_LakeTable)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_LakeLookups(benchmark::State& state) {
    const std::vector<double> z = LakeBottom(100000);
    const std::vector<double> levels = fluvor::LakeTableLevels(400, 380);
    const std::vector<double> volumes = fluvor::LakeTableVolumes(levels, z, 625);
    double x = 0;
    for (auto _ : state) {
        // The requested volumes rise evenly from 0 to 0.999 of the table's first entry.
        for (int i = 0; i < 1000; ++i) x += fluvor::LakeTableLookup(volumes, levels, volumes[0] * i / 1000.0);
        benchmark::DoNotOptimize(x);
    }
    state.counters["lookups/s"] = benchmark::Counter(1000, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_LakeLookups);

}  // namespace
