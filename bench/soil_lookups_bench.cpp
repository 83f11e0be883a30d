// The soil lookups the column solver calls per layer and cell: suction from
// water content, water content from suction and relative conductivity, on a
// five-layer loam, over water contents and suctions spread across the whole
// curve. Reported as lookups per second.
#include <benchmark/benchmark.h>

#include <vector>

#include "tables/soil_table_entry.h"

namespace {

// The table entry is parsed on the first call and kept in a static, so the benchmarks, which fetch
// it before their loops, time lookups and no parsing.
const fluvor::SoilTableEntry& Loam() {
    static const fluvor::SoilTableEntry loam = [] {
        fluvor::SoilTableEntry e(1);
        e.ReadEntry(nullptr,
                    "1 loam { method = MultipleHorizons; layers = 2 3; ksat = 1e-5 1e-6; theta_sat = 0.45 0.42;"
                    " theta_res = 0.05 0.06; alpha = 2 1.5; Par_n = 1.5 1.4; thickness = 0.1 0.2; }\n",
                    "MultipleHorizons");
        return e;
    }();
    return loam;
}

constexpr int kValues = 4096;

// Multiplying by an odd number modulo 4096 visits each of the 4096 steps once in scattered order,
// so neighbouring lookups land far apart on the curve. For 0 to 160, k = 0, 1, 2 give 0, 96.9 and
// 33.8; high itself is not reached.
std::vector<double> Spread(double low, double high) {
    std::vector<double> v(kValues);
    // The unsigned product may wrap at 2^32 without harm, because 4096 divides 2^32.
    for (int k = 0; k < kValues; ++k) v[static_cast<std::size_t>(k)] = low + (high - low) * ((k * 2654435761u) % kValues) / kValues;
    return v;
}

void SuctionFromTheta(benchmark::State& state) {
    const auto& e = Loam();
    // The range is that of the first horizon; the second spans 0.06 to 0.42, so its layers also
    // get values beyond both ends.
    const std::vector<double> thetas = Spread(0.05, 0.45);
    double sum = 0;
    for (auto _ : state)
        for (int k = 0; k < kValues; ++k) sum += e.GetSuctionFromTheta(1 + k % 5, thetas[static_cast<std::size_t>(k)], -1, -1);
    // Using the sum keeps the compiler from dropping the lookups.
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(state.iterations() * kValues);
}

void ThetaFromSuction(benchmark::State& state) {
    const auto& e = Loam();
    const std::vector<double> suctions = Spread(0, 160);
    double sum = 0;
    for (auto _ : state)
        for (int k = 0; k < kValues; ++k) sum += e.GetThetaFromSuction(1 + k % 5, suctions[static_cast<std::size_t>(k)], -1, -1);
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(state.iterations() * kValues);
}

void RelativeConductivity(benchmark::State& state) {
    const auto& e = Loam();
    // Same water contents as for suction, so the two rates compare directly.
    const std::vector<double> thetas = Spread(0.05, 0.45);
    double sum = 0;
    for (auto _ : state)
        for (int k = 0; k < kValues; ++k)
            sum += e.GetRelativeConductivity(1 + k % 5, thetas[static_cast<std::size_t>(k)], 1, -1, -1);
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(state.iterations() * kValues);
}

BENCHMARK(SuctionFromTheta);
BENCHMARK(ThetaFromSuction);
BENCHMARK(RelativeConductivity);

}  // namespace
