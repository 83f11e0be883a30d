// Throughput of the netCDF grid adapter: appending records of a square grid to a
// file, and reading records back. The records are compressed in one chunk
// each. "again:0" reads the 8 records of the file in turn, each once, with a
// new reader for every pass, as a run reads a time series: every read
// decompresses its record. "again:1" reads one record over and over from one
// open file: the reader sizes the variable's chunk cache to a whole record, so
// the reads after the first come from memory at every grid size (with the
// library's fixed 16 MiB cache they did only while records fitted in it).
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
    const bool again = state.range(2) != 0;
    auto reader = std::make_unique<fluvor::NetcdfGridReader>(scratch.Diag());
    std::vector<double> values;
    int rows = 0, cols = 0, steps = 0;
    double xll = 0, yll = 0, cellsize = 0, missing = 0;
    int t = 0;
    // The first read of a record decompresses it; what is measured again is
    // the reads after it.
    if (again) reader->ReadGrid(values, file, rows, cols, xll, yll, cellsize, missing, steps, t);
    for (auto _ : state) {
        if (!again && t == 0) reader = std::make_unique<fluvor::NetcdfGridReader>(scratch.Diag());
        reader->ReadGrid(values, file, rows, cols, xll, yll, cellsize, missing, steps, t);
        benchmark::DoNotOptimize(values.data());
        if (!again) t = (t + 1) % kRecords;
    }
    ReportThroughput(state, n, asDouble);
    state.counters["ns_per_cell"] = benchmark::Counter(static_cast<double>(state.iterations()) * n * n * 1e-9,
                                                       benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_NetcdfRead)
    ->ArgsProduct({{100, 500, 1000, 2000}, {0, 1}, {0, 1}})
    ->ArgNames({"n", "double", "again"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
