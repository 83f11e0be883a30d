// Throughput of grid files: writing and reading square grids as ASCII, float32
// and float64 (MB/s of file and cells/s), and for reads the ratio to a plain
// read of the same file in 1 MiB pieces, as cat does ("x_cat": 1 is as fast as
// the disk cache can hand the bytes over). Where Python has them, reads are also
// set against reference readers of the same file in the same run: ASCII grids
// against GDAL's ASCII driver ("x_gdal"), binary grids against numpy.fromfile of
// the whole file, header included ("x_numpy"); below 1 is faster.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include <unistd.h>

#include "bench_support.h"
#include "framework/model_object.h"
#include "gridio/grid_buffer.h"
#include "gridio/grid_file_reader.h"
#include "gridio/grid_file_writer.h"

namespace {

using fluvor::GridFormat;

using fluvor::bench::Scratch;

Scratch& TheScratch() {
    static Scratch scratch("gridio");
    return scratch;
}

fluvor::GridGeometry Square(int n) { return fluvor::GridGeometry{n, n, 400000, 5200000, 25, -9999}; }

// A smooth field with a few no-data cells, printed by "%g" in 6 to 9 characters
// as model states are.
void FillField(double** grid, int n) {
    for (int r = 1; r <= n; ++r)
        for (int c = 1; c <= n; ++c)
            grid[r][c] = (r * 31 + c) % 997 == 0 ? -9999 : 100.0 + 50.0 * std::sin(0.01 * r) * std::cos(0.013 * c);
}

void Write(GridFormat format, const std::string& path, double** grid, const fluvor::GridGeometry& model) {
    if (format == GridFormat::Ascii) {
        fluvor::WriteAsciiGrid(path, grid, model, false, TheScratch().Diag());
        return;
    }
    fluvor::modelobject statistics;
    fluvor::WriteBinaryGrid(path, grid, model, format == GridFormat::Float64, nullptr, nullptr, statistics,
                            TheScratch().Diag());
}

std::string FileName(GridFormat format, int n) {
    return TheScratch().File("grid" + std::to_string(static_cast<int>(format)) + "_" + std::to_string(n));
}

void Report(benchmark::State& state, int n, const std::string& path) {
    const auto bytes = static_cast<std::int64_t>(std::filesystem::file_size(path));
    state.SetBytesProcessed(state.iterations() * bytes);
    state.counters["cells/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * n * n, benchmark::Counter::kIsRate);
}

void BM_WriteGrid(benchmark::State& state, GridFormat format) {
    const int n = static_cast<int>(state.range(0));
    fluvor::GridBuffer grid(nullptr, n, n, 0);
    FillField(grid.Rows(), n);
    const std::string path = FileName(format, n);
    for (auto _ : state) Write(format, path, grid.Rows(), Square(n));
    Report(state, n, path);
}

// Seconds of the fastest of a few plain reads of path.
double PlainReadSeconds(const std::string& path) {
    std::vector<char> buffer(std::size_t{1} << 20);
    double best = 1e30;
    for (int i = 0; i < 3; ++i) {
        const auto start = std::chrono::steady_clock::now();
        std::FILE* file = std::fopen(path.c_str(), "rb");
        while (std::fread(buffer.data(), 1, buffer.size(), file) == buffer.size()) {
        }
        std::fclose(file);
        best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    return best;
}

// Seconds of the fastest of three reads of path by a Python reference reader,
// or 0 when no Python at hand has the reader.
double ReferenceSeconds(GridFormat format, const std::string& path) {
    const std::string read =
        format == GridFormat::Ascii
            ? "from osgeo import gdal\ngdal.UseExceptions()\nread = lambda: gdal.Open(path).ReadAsArray()\n"
            : std::string("import numpy\nread = lambda: numpy.fromfile(path, dtype='") +
                  (format == GridFormat::Float64 ? "<f8" : "<f4") + "')\n";
    const std::string script = "import sys, time\npath = sys.argv[1]\n" + read +
                               "best = 1e30\nfor i in range(3):\n    t = time.perf_counter()\n    read()\n"
                               "    best = min(best, time.perf_counter() - t)\nprint(best)\n";
    const std::string scriptPath = TheScratch().File("reference.py");
    if (std::FILE* file = std::fopen(scriptPath.c_str(), "w")) {
        std::fputs(script.c_str(), file);
        std::fclose(file);
    }
    // The system's Python first: that is where the distribution installs GDAL.
    for (const char* python : {"/usr/bin/python3", "python3"}) {
        const std::string command = std::string(python) + " '" + scriptPath + "' '" + path + "' 2>/dev/null";
        std::FILE* pipe = ::popen(command.c_str(), "r");
        if (!pipe) continue;
        double seconds = 0;
        const bool read = std::fscanf(pipe, "%lf", &seconds) == 1;
        if (::pclose(pipe) == 0 && read && seconds > 0) return seconds;
    }
    return 0;
}

void BM_ReadGrid(benchmark::State& state, GridFormat format) {
    const int n = static_cast<int>(state.range(0));
    const fluvor::GridGeometry model = Square(n);
    const std::string path = FileName(format, n);
    {
        fluvor::GridBuffer source(nullptr, n, n, 0);
        FillField(source.Rows(), n);
        Write(format, path, source.Rows(), model);
    }
    const double plainRead = PlainReadSeconds(path);
    const double reference = ReferenceSeconds(format, path);
    fluvor::GridBuffer grid(nullptr, n, n, -9999);
    fluvor::ForeignRaster foreign;
    double seconds = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        fluvor::GridFileReader reader(TheScratch().Diag(), model, "bench");
        reader.Open(path, "", false);
        reader.ReadWholeGrid(grid.Rows(), foreign, fluvor::GifMapping{}, nullptr, nullptr);
        reader.Close();
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        benchmark::DoNotOptimize(grid.Rows()[n][n]);
    }
    Report(state, n, path);
    const double perRead = seconds / static_cast<double>(state.iterations());
    state.counters["x_cat"] = perRead / plainRead;
    if (reference > 0) state.counters[format == GridFormat::Ascii ? "x_gdal" : "x_numpy"] = perRead / reference;
}

void Sizes(benchmark::internal::Benchmark* b) {
    b->Arg(1000)->Arg(4000)->Unit(benchmark::kMillisecond)->UseRealTime();
}

BENCHMARK_CAPTURE(BM_WriteGrid, ascii, GridFormat::Ascii)->Apply(Sizes);
BENCHMARK_CAPTURE(BM_WriteGrid, float32, GridFormat::Float32)->Apply(Sizes);
BENCHMARK_CAPTURE(BM_WriteGrid, float64, GridFormat::Float64)->Apply(Sizes);
BENCHMARK_CAPTURE(BM_ReadGrid, ascii, GridFormat::Ascii)->Apply(Sizes);
BENCHMARK_CAPTURE(BM_ReadGrid, float32, GridFormat::Float32)->Apply(Sizes);
BENCHMARK_CAPTURE(BM_ReadGrid, float64, GridFormat::Float64)->Apply(Sizes);

}  // namespace
