// The channel routing: the set-up of generated networks (descriptions of two
// channels with tables of 100 intervals each; time per description at 100 and
// at 5000 descriptions), and a routing-only year, hourly, of a 1000-element
// network of three channels and four sub-intervals: the kernel's time per step
// beside the time of copying every flow array once, in the same run. And the
// storage file of that network after two flood days, written and read back:
// its values per second beside a plain loop of snprintf("%g") and strtod over
// the same values, in the same run (the file should reach half the loop's).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bench_support.h"
#include "framework/grid_table.h"
#include "framework/module_context.h"
#include "framework/zone_sum.h"
#include "routing/abflussmodellklasse.h"
#include "routing/routingclass.h"

namespace {

// A network of `elements` descriptions with `channels` tributaries each: the
// own sub-basin of description d is 1 + (channels + 1)(d - 1) + channels, fed
// by the sub-basins just before it; the last tributary of every description
// after the first is the outlet of the one before, so the network is a chain.
struct Network {
    Network(fluvor::bench::Scratch& scratch, int elements, int channels, int intervals, int subIntervals) {
        const int n = elements * (channels + 1);
        zoneIndex.assign(32768, 0);
        records.assign(static_cast<std::size_t>(n + 1), fluvor::ZoneSum{0, 0, 0, 0, 0});
        records[0].areaShare = n * 10.0;
        for (int i = 1; i <= n; ++i) {
            zoneIndex[static_cast<std::size_t>(i)] = i;
            records[static_cast<std::size_t>(i)] = {0, 0, static_cast<double>(i), 1.0 / n, 0};
        }
        std::string text = "[output_interval]\n0\n0\n1\n0\n[routing_model]\n1\n60\n1 2000 " +
                           std::to_string(intervals) + " " + std::to_string(subIntervals) +
                           "\nQstat.tab 0\nnone.txt\n0\n0\n";
        for (int d = 1; d <= elements; ++d) {
            const int base = (channels + 1) * (d - 1);
            const int own = base + channels + 1;
            text += "TG " + std::to_string(own) + " (AE=1, AD=1)\n";
            for (int k = 1; k <= channels; ++k) {
                const int tributary = (k == channels && d > 1) ? base : base + k;
                text += "OL " + std::to_string(tributary) +
                        " (kh=1, kv=3, Bm=8, Bv=40, Tm=1.5, Km=30, Kv=15, I=0.003, L=" +
                        std::to_string(3000 + 1500 * (k % 3)) + ", A=" + std::to_string(10.0 * k) + ")\n";
            }
        }
        text += "end\n";
        const std::string path = scratch.File("net.intern");
        FILE* f = std::fopen(path.c_str(), "w");
        std::fputs(text.c_str(), f);
        std::fclose(f);
        context.writer = scratch.Diag();
        context.controlFilePath = path;
        context.gridTable = &table;
        context.zoneIndex = zoneIndex.data();
        context.zoneRecords = records.data();
        context.zoneCount = n;
        context.maxZoneCode = 32767;
        context.startYear = 2025;
        context.startMonth = 1;
        context.startDay = 1;
        subBasins = n;
    }
    std::unique_ptr<fluvor::abflussmodellklasse> Build() {
        int error = 0;
        return std::make_unique<fluvor::abflussmodellklasse>(error, context, nullptr, 0, "routing_model", 0, nullptr,
                                                             0);
    }
    // A model ready to route the runoff in `water` (0.1 mm everywhere to start).
    std::unique_ptr<fluvor::abflussmodellklasse> BuildRouting() {
        water.assign(static_cast<std::size_t>(subBasins + 1), 0.1);
        qg[0] = water.data();
        auto model = Build();
        model->SetQg(qg);
        model->InitializeRouting();
        model->SetInitialised(1);
        return model;
    }
    std::vector<double> water;
    double* qg[1] = {nullptr};
    std::vector<int> zoneIndex;
    std::vector<fluvor::ZoneSum> records;
    fluvor::GridTable table;
    fluvor::ModuleContext context;
    int subBasins = 0;
};

struct InDirectory {
    explicit InDirectory(const std::string& dir) : previous(std::filesystem::current_path()) {
        std::filesystem::current_path(dir);
    }
    ~InDirectory() { std::filesystem::current_path(previous); }
    std::filesystem::path previous;
};

void BM_NetworkSetUp(benchmark::State& state) {
    const int elements = static_cast<int>(state.range(0));
    fluvor::bench::Scratch scratch("routing-setup");
    Network net(scratch, elements, 2, 100, 4);
    InDirectory here(scratch.File(""));
    for (auto _ : state) {
        auto model = net.Build();
        benchmark::DoNotOptimize(model.get());
        model->DeleteModule();
    }
    state.counters["s/description"] =
        benchmark::Counter(static_cast<double>(elements), benchmark::Counter::kIsIterationInvariantRate |
                                                              benchmark::Counter::kInvert);
}
BENCHMARK(BM_NetworkSetUp)->Arg(100)->Arg(5000)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_RoutingOnlyYear(benchmark::State& state) {
    const int elements = 1000;
    const int steps = 8760;
    fluvor::bench::Scratch scratch("routing-year");
    Network net(scratch, elements, 3, 40, 4);
    InDirectory here(scratch.File(""));
    auto model = net.BuildRouting();
    std::vector<double>& water = net.water;
    // The flow arrays of every channel, as the kernel moves them.
    std::vector<std::pair<double*, std::size_t>> arrays;
    for (int e = 1; e <= elements; ++e) {
        fluvor::routingclass& el = *model->elements[static_cast<std::size_t>(e)];
        for (int k = 1; k <= el.ChannelCount(); ++k)
            for (const int i : el.ChannelIndices(k))
                arrays.emplace_back(model->FlowArrayTable[0][i],
                                    static_cast<std::size_t>(el.a + 1 + el.tables[static_cast<std::size_t>(k)].nstore));
    }
    std::vector<double> sink(4096);
    double kernel = 0, copy = 0;
    for (auto _ : state) {
        for (int s = 0; s < steps; ++s) {
            const double rain = 0.1 + 2.0 * std::pow(std::sin(s * 0.013), 8);
            for (int i = 1; i <= net.subBasins; ++i) water[static_cast<std::size_t>(i)] = rain * (1 + (i % 5) * 0.1);
            const auto t0 = std::chrono::steady_clock::now();
            model->RouteStep(0, s % 24, 1 + s / 24 % 28, 1 + s / 672 % 12, 2025);
            const auto t1 = std::chrono::steady_clock::now();
            for (const auto& [p, n] : arrays) {
                if (sink.size() < n) sink.resize(n);
                std::memcpy(sink.data(), p, n * sizeof(double));
                benchmark::DoNotOptimize(sink.data());
            }
            const auto t2 = std::chrono::steady_clock::now();
            kernel += std::chrono::duration<double>(t1 - t0).count();
            copy += std::chrono::duration<double>(t2 - t1).count();
        }
    }
    state.counters["kernel us/step"] = kernel / steps * 1e6;
    state.counters["copy us/step"] = copy / steps * 1e6;
    state.counters["kernel/copy"] = kernel / copy;
    model->DeleteModule();
}
BENCHMARK(BM_RoutingOnlyYear)->Unit(benchmark::kSecond)->Iterations(1);

void BM_StorageFileWriteAndRead(benchmark::State& state) {
    const int elements = 1000;
    fluvor::bench::Scratch scratch("routing-state");
    Network net(scratch, elements, 3, 40, 4);
    InDirectory here(scratch.File(""));
    auto model = net.BuildRouting();
    std::vector<double>& water = net.water;
    // Two days with a flood wave, so the flow arrays hold values of every size.
    for (int s = 0; s < 48; ++s) {
        const double rain = 0.1 + 3.0 * std::exp(-std::pow((s - 12) / 4.0, 2));
        for (int i = 1; i <= net.subBasins; ++i) water[static_cast<std::size_t>(i)] = rain * (1 + (i % 5) * 0.1);
        model->RouteStep(0, s % 24, 1 + s / 24, 1, 2025);
    }
    const std::optional<std::string> name = std::string("storage.ftz");
    model->InitialStateDirectory = scratch.File("");
    model->ReadStorageFile(name, 2);  // remembers the name, reads nothing

    double file = 0, loop = 0;
    std::size_t values = 0;
    std::vector<char> text(32);
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        model->WriteStorageFile();
        model->ReadStorageFile(name, 1);
        const auto t1 = std::chrono::steady_clock::now();
        file += std::chrono::duration<double>(t1 - t0).count();

        // The numbers of the file, in their order, for the plain loop.
        std::ifstream in(scratch.File("storage.ftz"));
        std::vector<double> numbers;
        for (std::string word; in >> word;) {
            char* end = nullptr;
            const double v = std::strtod(word.c_str(), &end);
            if (end != word.c_str() && *end == '\0') numbers.push_back(v);
        }
        values = numbers.size();
        const auto t2 = std::chrono::steady_clock::now();
        double sum = 0;
        for (const double v : numbers) {
            std::snprintf(text.data(), text.size(), "%g", v);
            sum += std::strtod(text.data(), nullptr);
        }
        benchmark::DoNotOptimize(sum);
        const auto t3 = std::chrono::steady_clock::now();
        loop += std::chrono::duration<double>(t3 - t2).count();
    }
    const double runs = static_cast<double>(state.iterations());
    state.counters["values"] = static_cast<double>(values);
    state.counters["file values/s"] = values * runs / file;
    state.counters["loop values/s"] = values * runs / loop;
    state.counters["file/loop rate"] = loop / file;
    model->DeleteModule();
}
BENCHMARK(BM_StorageFileWriteAndRead)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
