// One interpolation step of a meteorological input over 1000 x 1000 cells of
// 50 m, by the methods that fit or read an elevation regression and by the
// bicubic splines of a station lattice: 2 (regression from a file, with a
// trend plane), 10 (regression fitted to 60 stations each step), 11 (the same
// plus inverse distances of the residual share) and 7 (splines over a lattice
// of 10 x 10 stations, inverse distances outside it). Arguments: method,
// threads (1, 2 and all). Reported as cells per second (one cell-step per
// cell and step).
#include <benchmark/benchmark.h>
#include <omp.h>

#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "evapo_bench_grids.h"
#include "meteo/meteointerpol.h"
#include "support/station_file.h"

namespace {

using fluvor::bench::EvapoRaster;
using fluvor::test::Station;

constexpr double kCell = 50;
constexpr double kExtent = EvapoRaster::kSize * kCell;

void WriteText(const std::string& path, const std::string& text) {
    std::FILE* f = std::fopen(path.c_str(), "w");
    std::fputs(text.c_str(), f);
    std::fclose(f);
}

void InterpolationStep(benchmark::State& state) {
    const int method = static_cast<int>(state.range(0));
    const int threads = static_cast<int>(state.range(1));
    omp_set_num_threads(threads);

    std::vector<Station> stations;
    if (method == 7) {
        for (int i = 0; i < 10; ++i)
            for (int j = 0; j < 10; ++j) stations.push_back({1500, -1000 + j * 5500.0, -1000 + i * 5500.0});
    } else {
        std::mt19937 random(11);
        std::uniform_real_distribution<double> place(0, kExtent), height(400, 3200);
        for (int i = 0; i < 60; ++i) stations.push_back({height(random), place(random), place(random)});
    }
    const std::string parameters = method == 2 ? "regression.txt" : method == 7 ? "none" : "1200 1600 100 0 10";
    EvapoRaster raster("meteo-" + std::to_string(method), "");
    const std::string stationPath = raster.scratch.File("stations.dat");
    const std::string regressionPath = raster.scratch.File("regression.txt");
    WriteText(stationPath, fluvor::test::StationFile(
                               stations, 1,
                               [&](int, int i) {
                                   const Station& s = stations[static_cast<std::size_t>(i)];
                                   return 18 - 0.0065 * s.altitude + 1e-4 * s.x - 5e-5 * s.y;
                               },
                               2025, 6, 1, 12));
    WriteText(regressionPath,
              "jr mo tt hh a1 b1 H1 a2 b2 H2 a3 b3 c0 cx cy\n"
              "2025 6 1 12 18 -0.0065 1200 10 0 1600 20.4 -0.0065 0.4 1e-5 -2e-5\n");
    WriteText(raster.context.controlFilePath,
              "[temperature]\n" + std::to_string(method) + "\n" + stationPath + "\n" +
                  (method == 2 ? regressionPath : parameters) +
                  "\nout.asc\n0\n1.0\nout.sta 0\n9999\n2\n0.5\n1e7\n0\n1.0\n-1000\n-1000\n1000\n1000\n0\n");
    raster.Add("[elevation_model]", [](int r, int c) { return 400 + 2400 * std::fabs(std::sin(r / 150.0) * std::cos(c / 190.0)); });
    raster.Add("RelCellArea", [](int, int) { return 1.0; });
    raster.Add("CoordX", [](int, int c) { return (c - 1) * kCell; });
    raster.Add("CoordY", [](int r, int) { return (EvapoRaster::kSize - r) * kCell; });
    fluvor::ModuleContext& context = raster.context;
    context.cellsize = kCell;
    context.minutesPerStep = 60;
    context.startYear = 2025;
    context.startMonth = 6;
    context.startDay = 1;
    context.startHour = 12;
    context.endYear = 2025;
    context.endMonth = 12;
    context.endDay = 31;
    context.endHour = 23;

    int code = 0;
    fluvor::meteointerpol input(code, context, nullptr, 200, "temperature", raster.registered + 1);
    if (code != 0) {
        state.SkipWithError("the input could not be built");
        return;
    }
    long minute = 0, hour = 0, day = 0, month = 0, year = 0;
    input.GetCurrentDate(minute, hour, day, month, year);
    for (auto _ : state) {
        if (method == 10 || method == 11) input.ComputeElevationRegression(0);
        input.InterpolateStep(minute, hour, day, month, year);
        benchmark::DoNotOptimize(input.result);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(EvapoRaster::kSize) * EvapoRaster::kSize);
    state.counters["threads"] = threads;
    input.DeleteModule();
}

BENCHMARK(InterpolationStep)
    ->ArgsProduct({{2, 10, 11, 7}, {1, 2, omp_get_num_procs()}})
    ->ArgNames({"method", "threads"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
