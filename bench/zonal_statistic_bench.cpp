// Throughput of zonalstatistic::AddValue: one model step of a 1000 x 1000 grid
// with 50 zones and a relative-area grid (reset, every cell added, the step
// completed into a daily row), reported as cell-values per second.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include <unistd.h>

#include "framework/diag_writer.h"
#include "framework/zonal_statistic.h"

namespace {

constexpr int kSize = 1000;
constexpr int kZones = 50;

void AddValueThroughput(benchmark::State& state) {
    const auto dir = std::filesystem::temp_directory_path() / ("fluvor-stat-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    std::ostream silent(nullptr);
    auto diag = std::make_unique<fluvor::DiagWriter>((dir / "diag.xml").string(), 0, &silent);

    std::vector<double> areaStorage(static_cast<std::size_t>(kSize + 1) * (kSize + 1));
    std::vector<double*> relArea(kSize + 1, nullptr);
    std::vector<int> zoneOf(areaStorage.size());
    std::vector<double> values(areaStorage.size());
    for (int r = 1; r <= kSize; ++r) {
        relArea[r] = areaStorage.data() + static_cast<std::size_t>(r) * (kSize + 1);
        for (int c = 1; c <= kSize; ++c) {
            const std::size_t i = static_cast<std::size_t>(r) * (kSize + 1) + c;
            relArea[r][c] = 0.9 + 0.2 * ((r + c) % 3) / 2;
            zoneOf[i] = 1 + (r / 100 * 10 + c / 200) % kZones;
            values[i] = 0.01 * ((r * 13 + c * 7) % 101);
        }
    }
    std::vector<fluvor::ZoneSum> zones(kZones + 1, fluvor::ZoneSum{0, 0, 0, 0, 0});
    for (int z = 1; z <= kZones; ++z) zones[z] = {0, 0, static_cast<double>(z), 1.0 / kZones, 0};

    int error = 0;
    auto statistic = std::make_unique<fluvor::zonalstatistic>(error, diag.get(), relArea.data(), kSize, kSize,
                                                              zones.data(), kZones, 2024, 5, "bench_stat.txt",
                                                              dir.string() + "/", 0, nullptr, 0);
    statistic->WriteHeader("bench", "bench", nullptr, 0);
    long step = 0;
    for (auto _ : state) {
        statistic->ResetZones();
        for (int r = 1; r <= kSize; ++r) {
            const std::size_t rowStart = static_cast<std::size_t>(r) * (kSize + 1);
            for (int c = 1; c <= kSize; ++c)
                statistic->AddValue(r, c, zoneOf[rowStart + c], values[rowStart + c], 1.0);
        }
        statistic->CompleteStep(2000, 1, 1 + step / 24 % 28, step % 24, 0, 1);
        ++step;
        benchmark::DoNotOptimize(zones.data());
    }
    state.counters["cell-values/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * kSize * kSize, benchmark::Counter::kIsRate);

    statistic.reset();
    diag.reset();
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
}
BENCHMARK(AddValueThroughput)->Unit(benchmark::kMillisecond);

}  // namespace
