// One step of the radiation correction with terrain shadows (method 2: shadow
// and temperature correction) on 10^6 cells of hilly terrain, hourly steps
// through a summer day, at 1 thread and all threads. Reported as cells per
// second (one cell-step per cell and step); the shadow is cast serially, the
// cell loops in parallel.
#include <benchmark/benchmark.h>
#include <omp.h>

#include <cmath>

#include "evapo/expokorrklasse.h"
#include "evapo_bench_grids.h"

namespace {

using fluvor::bench::EvapoRaster;

void CorrectionWithShadows(benchmark::State& state) {
    const int threads = static_cast<int>(state.range(0));
    omp_set_num_threads(threads);
    EvapoRaster raster("radcorr",
                       "[radiation_correction]\n1\n60\n2 method\ntk.asc\n0\n2.0\nex.asc\n0\nsh.asc\n0\n1\n1\n");
    raster.Add("[elevation_model]",
               [](int r, int c) { return 1500 + 600 * std::sin(r / 60.0) * std::cos(c / 80.0) + 2.0 * r; });
    raster.Add("slope_aspect", [](int r, int c) { return std::fmod(r * 7.0 + c * 3.0, 360.0); });
    raster.Add("slope_angle", [](int r, int c) { return std::fmod(r * 0.3 + c * 0.7, 40.0); });
    raster.Add("temperature", [](int, int) { return 15.0; });
    int code = 0;
    fluvor::expokorrklasse model(code, raster.context, nullptr, 200, "radiation_correction");
    long hour = 6;
    for (auto _ : state) {
        model.CorrectRadiation(0, hour, 21, 6, 2025);
        hour = hour == 19 ? 6 : hour + 1;
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(EvapoRaster::kSize) * EvapoRaster::kSize);
    model.DeleteModule();
}

BENCHMARK(CorrectionWithShadows)->Arg(1)->Arg(omp_get_num_procs())->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
