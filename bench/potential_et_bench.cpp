// One step of potential evapotranspiration on 10^6 cells by each method
// (1 Penman-Monteith hourly, 2 Hamon, 3 Wendling, 4 Haude daily), at 1 thread
// and all threads. Reported as cell-steps per second.
#include <benchmark/benchmark.h>
#include <omp.h>

#include <cmath>
#include <string>

#include "evapo/verdunstungsmodellklasse.h"
#include "evapo_bench_grids.h"

namespace {

using fluvor::bench::EvapoRaster;

// Builds the control text for one method. Only the interval and method lines vary: method 2 gives
// 1, 1440, 2 after the heading, and the rest is the same for all four.
std::string Section(int method) {
    const int interval = method == 1 ? 60 : 1440;
    return "[evapotranspiration]\n1\n" + std::to_string(interval) + "\n" + std::to_string(method) +
           "\n1.1 1.1 1.1 1.1 1.1 1.1 1.1 1.1 1.1 1.1 1.1 1.1\n"
           "0.26 0.26 0.33 0.39 0.39 0.37 0.35 0.33 0.31 0.26 0.26 0.26\n0.5\n"
           "etp.asc\n0\netp.txt 0\netr.asc\n0\netr.txt 0\nev.asc\n0\nev.txt 0\ner.asc\n0\ner.txt 0\n"
           "sn.asc\n0\nsn.txt 0\nei.asc\n0\nei.txt 0\nrg.txt 0\n"
           "0.25 0.5 0.25 0\n0.072 -0.808 1.749 -0.239\n0.7 0.05\n3000\n4 5 6 7 8 9 9 8 7 6 5 4\n0.6 0.1\n\n\n";
}

// Grids and model are built before the loop, so the timing covers only ComputeEvapotranspiration.
void PotentialEvapotranspiration(benchmark::State& state) {
    const int method = static_cast<int>(state.range(0));
    omp_set_num_threads(static_cast<int>(state.range(1)));
    EvapoRaster raster("pet", Section(method));
    // Must match the interval that Section writes for the same method, so change the two together.
    raster.context.minToIntEnd = method == 1 ? 60 : 1440;
    // The returned function captures by copy because it outlives this call's parameters. Values
    // stay within base plus or minus amplitude: wave(800, 400) runs from 400 to 1200, and an
    // amplitude of 0 gives a constant grid.
    auto wave = [](double base, double amplitude) {
        return [=](int r, int c) { return base + amplitude * std::sin(r * 0.01) * std::cos(c * 0.013); };
    };
    raster.Add("[elevation_model]", wave(800, 400));
    for (const char* n : {"landuse1"}) raster.Add(n, wave(1, 0));
    raster.Add("leaf_area_index1", wave(3, 2));
    raster.Add("root_depth1", wave(0.6, 0.2));
    raster.Add("vegetation_coverage_degree1", wave(0.7, 0.2));
    raster.Add("SurfaceCanopyResistance1", wave(70, 20));
    raster.Add("SurfaceIntercepResistance1", wave(15, 5));
    raster.Add("RoughnessLength1", wave(0.3, 0.2));
    // Method 4 gets its temperature and humidity under the _14 names instead of the plain ones.
    raster.Add(method == 4 ? "temperature_14" : "temperature", wave(18, 6));
    raster.Add("wind_speed", wave(2.5, 1.5));
    raster.Add("SurfaceEvaporationResistance", wave(120, 30));
    raster.Add("albedo", wave(0.2, 0.05));
    raster.Add("global_radiation", wave(500, 150));
    raster.Add(method == 4 ? "air_humidity_14" : "air_humidity", wave(0.6, 0.2));
    int code = 0;
    fluvor::verdunstungsmodellklasse model(code, raster.context, nullptr, 200, "evapotranspiration");
    if (code != 0) {
        state.SkipWithError("construction failed");
        return;
    }
    long day = 1;
    for (auto _ : state) {
        // Hourly Penman-Monteith at midday; the daily methods day by day.
        model.ComputeEvapotranspiration(0, method == 1 ? 12 : 0, day, 7, 2025);
        // Wraps from 28 to 1, so the date stays valid in July however many iterations run.
        day = day == 28 ? 1 : day + 1;
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(EvapoRaster::kSize) * EvapoRaster::kSize);
    model.DeleteModule();
}

// Pairs are in the order range(0), range(1) are read. With a single processor both thread counts
// are 1, so each pair is registered twice.
void Arguments(benchmark::internal::Benchmark* b) {
    for (int method = 1; method <= 4; ++method)
        for (int threads : {1, omp_get_num_procs()}) b->Args({method, threads});
}

// Rates use wall time, since the main thread's CPU time would leave out the work of the other
// OpenMP threads.
BENCHMARK(PotentialEvapotranspiration)->Apply(Arguments)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
