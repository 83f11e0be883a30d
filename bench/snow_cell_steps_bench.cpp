// The snow model's step on 10^6 cells: the cell loop (ComputeSnow) and the
// whole step with statistics (ComputeSnow + FinishSnowStep), for the
// temperature index (method 1) and the energy balance (method 5), at 1, 2
// and 4 threads. Reported as cell-steps per second, in all and per thread;
// thread efficiency is the per-thread rate at n threads over the rate at 1.
// Air between -8 and +4 °C over a snow cover of 100 mm: about a third of the
// cells melt, the others freeze.
#include <benchmark/benchmark.h>
#include <omp.h>

#include <cmath>
#include <memory>
#include <string>

#include "evapo_bench_grids.h"
#include "snow_bench_section.h"
#include "snow/schneemodellklasse.h"

namespace {

using fluvor::bench::EvapoRaster;

struct SnowBasin {
    explicit SnowBasin(int method) : raster("snowsteps", fluvor::bench::SnowSection(method)) {
        auto wave = [](double base, double amplitude) {
            return [=](int r, int c) { return base + amplitude * std::sin(r * 0.01) * std::cos(c * 0.013); };
        };
        raster.context.minutesPerStep = 60;
        raster.Add("[elevation_model]", wave(1500, 600));
        raster.Add("zonegrid_soilmodel", wave(1, 0));
        raster.Add("albedo", wave(0.2, 0));
        raster.Add("landuse1", wave(1, 0));
        raster.Add("precipitation", [](int r, int c) { return (r + c) % 3 == 0 ? 0.8 : 0.0; });
        raster.Add("temperature", wave(-2, 6));
        raster.Add("wind_speed", wave(2.5, 1.5));
        raster.Add("cloudiness", wave(0.5, 0.4));
        raster.Add("air_humidity", wave(0.7, 0.25));
        raster.Add("AspectCorrectedGlobalRadiation", wave(150, 120));
        raster.Add("snow_evaporation", wave(0, 0));
        int code = 0;
        model = std::make_unique<fluvor::schneemodellklasse>(code, raster.context, nullptr, 0, "snow_model");
        if (code != 0) {
            model.reset();
            return;
        }
        model->BindPrecipitationInput(false);
        double** solid = raster.table[model->grids[fluvor::schneemodellklasse::kSolid].index].grid;
        for (int r = 1; r <= EvapoRaster::kSize; ++r)
            for (int c = 1; c <= EvapoRaster::kSize; ++c) solid[r][c] = 100;
    }
    ~SnowBasin() {
        if (model) model->DeleteModule();
    }
    EvapoRaster raster;
    std::unique_ptr<fluvor::schneemodellklasse> model;
};

void Report(benchmark::State& state, int threads) {
    const double cellSteps = static_cast<double>(state.iterations()) * EvapoRaster::kSize * EvapoRaster::kSize;
    state.counters["cell_steps_per_s"] = benchmark::Counter(cellSteps, benchmark::Counter::kIsRate);
    state.counters["per_thread"] = benchmark::Counter(cellSteps / threads, benchmark::Counter::kIsRate);
}

// The cell loop alone, or with finish set the whole step.
void RunSteps(benchmark::State& state, bool finish) {
    const int method = static_cast<int>(state.range(0));
    const int threads = static_cast<int>(state.range(1));
    omp_set_num_threads(threads);
    SnowBasin basin(method);
    if (!basin.model) {
        state.SkipWithError("construction failed");
        return;
    }
    long hour = 0;
    for (auto _ : state) {
        basin.model->ComputeSnow(0, hour, 15, 3, 2025);
        if (finish) basin.model->FinishSnowStep(0, hour, 15, 3, 2025);
        hour = (hour + 1) % 24;
    }
    Report(state, threads);
}

void SnowCellLoop(benchmark::State& state) { RunSteps(state, false); }
BENCHMARK(SnowCellLoop)
    ->ArgsProduct({{1, 5}, {1, 2, 4}})
    ->ArgNames({"method", "threads"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void SnowWholeStep(benchmark::State& state) { RunSteps(state, true); }
BENCHMARK(SnowWholeStep)
    ->ArgsProduct({{1, 5}, {1, 4}})
    ->ArgNames({"method", "threads"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
