// Throughput of zonalstatistic::AddValue and AddGrid: one model step of a
// 1000 x 1000 grid with 50 zones and a relative-area grid (reset, every cell
// added, the step completed into a daily row), reported as cell-values per
// second; AddGrid, which adds a whole grid in blocks of rows, at 1, 2, 4 and
// every thread.
#include <benchmark/benchmark.h>
#include <omp.h>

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

// The grids, zones and statistic of one benchmark, in a scratch directory
// removed at the end.
struct StatisticSetup {
    StatisticSetup() {
        std::filesystem::create_directories(dir);
        diag = std::make_unique<fluvor::DiagWriter>((dir / "diag.xml").string(), 0, &silent);
        // Rows and columns count from 1, so one extra of each is allocated; row pointer 0 stays
        // null.
        const std::size_t width = kSize + 1;
        // The storage gets its final size before row pointers into it are taken; a later resize
        // could leave them dangling.
        for (auto* storage : {&areaStorage, &zoneStorage, &valueStorage}) storage->resize(width * width);
        for (auto* rows : {&relArea, &zoneRows, &valueRows}) rows->resize(width, nullptr);
        columns.resize(width);
        for (int r = 1; r <= kSize; ++r) {
            relArea[r] = areaStorage.data() + r * width;
            zoneRows[r] = zoneStorage.data() + r * width;
            valueRows[r] = valueStorage.data() + r * width;
            columns[r] = fluvor::RowColumnRange{1, kSize};
            for (int c = 1; c <= kSize; ++c) {
                // Gives relative areas of 0.9, 1.0 and 1.1 in turn.
                relArea[r][c] = 0.9 + 0.2 * ((r + c) % 3) / 2;
                // Cell (250,450) gives 20 + 2 = 22, hence zone 23. The remainder keeps the number
                // within 1 to kZones.
                zoneRows[r][c] = 1 + (r / 100 * 10 + c / 200) % kZones;
                valueRows[r][c] = 0.01 * ((r * 13 + c * 7) % 101);
            }
        }
        // Each zone number maps to itself, with entry 0 present so that zone 1 sits at index 1.
        for (int z = 0; z <= kZones; ++z) zoneIndex.push_back(z);
        zones.assign(kZones + 1, fluvor::ZoneSum{0, 0, 0, 0, 0});
        for (int z = 1; z <= kZones; ++z) zones[z] = {0, 0, static_cast<double>(z), 1.0 / kZones, 0};
        int error = 0;
        statistic = std::make_unique<fluvor::zonalstatistic>(error, diag.get(), relArea.data(), kSize, kSize,
                                                             zones.data(), kZones, 2024, 5, "bench_stat.txt",
                                                             dir.string() + "/", 0, nullptr, 0);
        statistic->WriteHeader("bench", "bench", nullptr, 0);
    }
    // The statistic goes before the diagnostic writer whose raw pointer it was given, and both go
    // before their directory. The error_code overload keeps a failed removal from throwing out of
    // the destructor.
    ~StatisticSetup() {
        statistic.reset();
        diag.reset();
        std::error_code ignored;
        std::filesystem::remove_all(dir, ignored);
    }

    // Ends a step into a daily row and counts it.
    void CompleteStep() {
        // Step 671 is hour 23 of day 28; step 672 starts again at hour 0 of day 1.
        statistic->CompleteStep(2000, 1, 1 + step / 24 % 28, step % 24, 0, 1);
        ++step;
        benchmark::DoNotOptimize(zones.data());
    }

    // kIsRate divides the total by the elapsed time, so the count has to cover all iterations.
    void Report(benchmark::State& state) const {
        state.counters["cell-values/s"] =
            benchmark::Counter(static_cast<double>(state.iterations()) * kSize * kSize, benchmark::Counter::kIsRate);
    }

    // The process id keeps benchmarks running at the same time out of each other's directory.
    std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("fluvor-stat-bench-" + std::to_string(::getpid()));
    // A stream without a buffer discards what is written to it. It is declared before diag, which
    // holds its address, and so outlives it.
    std::ostream silent{nullptr};
    std::unique_ptr<fluvor::DiagWriter> diag;
    std::vector<double> areaStorage, zoneStorage, valueStorage;
    std::vector<double*> relArea, zoneRows, valueRows;
    std::vector<fluvor::RowColumnRange> columns;
    std::vector<int> zoneIndex;
    std::vector<fluvor::ZoneSum> zones;
    std::unique_ptr<fluvor::zonalstatistic> statistic;
    long step = 0;
};

void AddValueThroughput(benchmark::State& state) {
    StatisticSetup setup;
    for (auto _ : state) {
        setup.statistic->ResetZones();
        for (int r = 1; r <= kSize; ++r)
            for (int c = 1; c <= kSize; ++c)
                setup.statistic->AddValue(r, c, static_cast<int>(setup.zoneRows[r][c]), setup.valueRows[r][c], 1.0);
        setup.CompleteStep();
    }
    setup.Report(state);
}
BENCHMARK(AddValueThroughput)->Unit(benchmark::kMillisecond);

void AddGridThroughput(benchmark::State& state) {
    StatisticSetup setup;
    // Holds pointers into setup, so it must not outlive it. No cell equals -9999: the values lie
    // between 0 and 1 and the zones start at 1.
    const fluvor::ZoneGridCells cells{setup.valueRows.data(), setup.zoneRows.data(), setup.zoneIndex.data(),
                                      setup.columns.data(),   1,                     kSize,
                                      -9999};
    omp_set_num_threads(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        setup.statistic->ResetZones();
        setup.statistic->AddGrid(cells);
        setup.CompleteStep();
    }
    setup.Report(state);
}
// Wall time is needed here, as the default CPU time covers the main thread and would miss the work
// of the other threads.
BENCHMARK(AddGridThroughput)
    ->Arg(1)
    ->Arg(2)
    ->Arg(4)
    ->Arg(omp_get_num_procs())
    ->ArgName("threads")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
