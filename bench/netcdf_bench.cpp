// Throughput of the netCDF grid adapter: appending records of a square grid to a
// file, and reading records back from an open file. The reads cycle through 8
// records. With one reader for all reads ("fresh:0") the library's chunk cache
// (16 MiB per variable) holds all 8 records of the smaller grids, which then
// come from memory, and none of the 1000 x 1000 ones, which are decompressed
// on every read: the per-cell cost jumps with the cache, not with the reader.
// With a new reader for every 8 reads ("fresh:1") each record is read once, as
// a run reads a time series, and decompressed at every size.
#include <benchmark/benchmark.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include <unistd.h>

#include "bench_support.h"
#include "gridio/netcdf_grid_reader.h"
#include "gridio/netcdf_grid_writer.h"

namespace {

using fluvor::bench::Scratch;

// A smooth field, as model states are, so compression works as in real runs.
std::vector<double> Field(int n, int record) {
    std::vector<double> v(static_cast<std::size_t>(n) * n);
    for (int c = 0; c < n; ++c)
        for (int r = 0; r < n; ++r)
            v[static_cast<std::size_t>(c) * n + r] = 10.0 + std::sin(0.01 * (r + record)) * std::cos(0.02 * c);
    return v;
}

// One record of n x n cells per iteration.
void ReportThroughput(benchmark::State& state, int n, bool asDouble) {
    const std::size_t valueBytes = asDouble ? sizeof(double) : sizeof(float);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * valueBytes * n * n));
    state.counters["cells/s"] = benchmark::Counter(static_cast<double>(state.iterations()) * n * n,
                                                    benchmark::Counter::kIsRate);
}

void BM_NetcdfWrite(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const bool asDouble = state.range(1) != 0;
    Scratch scratch("netcdf-write");
    fluvor::NetcdfGridWriter writer(scratch.Diag());
    writer.SetGeoReference(0, 0, 100);
    const std::vector<double> d = Field(n, 0);
    const std::vector<float> f(d.begin(), d.end());
    const std::string file = scratch.File("grid.nc");
    for (auto _ : state) writer.WriteGrid(asDouble, d.data(), f.data(), file, "grid", -9999, 100, n, n);
    ReportThroughput(state, n, asDouble);
}
BENCHMARK(BM_NetcdfWrite)->ArgsProduct({{100, 500, 1000}, {0, 1}})->ArgNames({"n", "double"})->Unit(benchmark::kMillisecond);

void BM_NetcdfRead(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const bool asDouble = state.range(1) != 0;
    constexpr int kRecords = 8;
    Scratch scratch("netcdf-read");
    const std::string file = scratch.File("grid.nc");
    {
        fluvor::NetcdfGridWriter writer(scratch.Diag());
        writer.SetGeoReference(0, 0, 100);
        for (int t = 0; t < kRecords; ++t) {
            const std::vector<double> d = Field(n, t);
            const std::vector<float> f(d.begin(), d.end());
            writer.WriteGrid(asDouble, d.data(), f.data(), file, "grid", -9999, 100, n, n);
        }
    }
    const bool fresh = state.range(2) != 0;
    auto reader = std::make_unique<fluvor::NetcdfGridReader>(scratch.Diag());
    std::vector<double> values;
    int rows = 0, cols = 0, steps = 0;
    double xll = 0, yll = 0, cellsize = 0, missing = 0;
    int t = 0;
    for (auto _ : state) {
        if (fresh && t == 0) reader = std::make_unique<fluvor::NetcdfGridReader>(scratch.Diag());
        reader->ReadGrid(values, file, rows, cols, xll, yll, cellsize, missing, steps, t);
        benchmark::DoNotOptimize(values.data());
        t = (t + 1) % kRecords;
    }
    ReportThroughput(state, n, asDouble);
    state.counters["ns_per_cell"] = benchmark::Counter(static_cast<double>(state.iterations()) * n * n * 1e-9,
                                                       benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_NetcdfRead)
    ->ArgsProduct({{100, 500, 1000}, {0, 1}, {0, 1}})
    ->ArgNames({"n", "double", "fresh"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
