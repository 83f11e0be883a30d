// Construction of the snow model on 10^6 cells with a slide method (its
// elevation order ranks every cell), the elevation order alone, and, as the
// yardstick, a std::stable_sort of 10^6 doubles of the same elevations.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "evapo_bench_grids.h"
#include "snow_bench_section.h"
#include "snow/schneemodellklasse.h"
#include "snow/snow_slide_order.h"

namespace {

using fluvor::bench::EvapoRaster;

// The waves span 400 to 1200, and the small last term, at most 0.012, separates neighbours in a
// row that would otherwise be nearly level. Cell (1, 1) gets 8 * 0.001 = 0.008 on top.
double Elevation(int r, int c) { return 800 + 400 * std::sin(r * 0.01) * std::cos(c * 0.013) + 0.001 * ((r * 7 + c) % 13); }

void SnowConstructionWithSlides(benchmark::State& state) {
    EvapoRaster raster("snow", fluvor::bench::SnowSection(8));
    raster.Add("[elevation_model]", Elevation);
    raster.Add("zonegrid_soilmodel", [](int, int) { return 1.0; });
    raster.Add("albedo", [](int, int) { return 0.2; });
    raster.Add("landuse1", [](int, int) { return 1.0; });
    raster.Add("slope_angle", [](int r, int c) { return 30 + 29 * std::sin(r * 0.02 + c * 0.03); });
    // The four fractions of a cell add up to 1.
    for (int k = 1; k <= 4; ++k) raster.Add("slidefraction" + std::to_string(k), [](int, int) { return 0.25; });
    for (auto _ : state) {
        int code = 0;
        fluvor::schneemodellklasse model(code, raster.context, nullptr, 0, "snow_model");
        if (code != 0) {
            state.SkipWithError("construction failed");
            return;
        }
        // This call and the destructor fall inside the timed loop, so the reported time covers
        // building and releasing the model.
        model.DeleteModule();
    }
}
BENCHMARK(SnowConstructionWithSlides)->Unit(benchmark::kMillisecond);

// The grids are addressed from 1, so each has 1001 x 1001 values with row 0 and column 0 as
// padding. The row tables point into the vectors' storage: resizing a vector, or copying a Domain,
// would leave them aimed at the wrong memory.
struct Domain {
    Domain() : zoneRows(kSize + 1), heightRows(kSize + 1), rowRows(kSize + 1), colRows(kSize + 1) {
        const std::size_t n = static_cast<std::size_t>(kSize + 1) * (kSize + 1);
        zone.assign(n, 1.0);
        height.resize(n);
        row.resize(n);
        col.resize(n);
        for (int r = 0; r <= kSize; ++r) {
            // Row r starts r * 1001 values into the buffer, so row 2 starts at 2002.
            const std::size_t o = static_cast<std::size_t>(r) * (kSize + 1);
            zoneRows[r] = zone.data() + o;
            heightRows[r] = height.data() + o;
            rowRows[r] = row.data() + o;
            colRows[r] = col.data() + o;
            for (int c = 0; c <= kSize; ++c) height[o + c] = Elevation(r, c);
        }
    }
    static constexpr int kSize = 1000;
    std::vector<double> zone, height, row, col;
    std::vector<double*> zoneRows, heightRows, rowRows, colRows;
};

void ElevationOrder(benchmark::State& state) {
    Domain d;
    const fluvor::SlideDomain domain{d.zoneRows.data(), Domain::kSize, Domain::kSize, -9999};
    for (auto _ : state) {
        fluvor::ComputeElevationOrder(domain, d.heightRows.data(), d.rowRows.data(), d.colRows.data());
        benchmark::DoNotOptimize(d.row.data());
    }
}
BENCHMARK(ElevationOrder)->Unit(benchmark::kMillisecond);

void StableSortOfDoubles(benchmark::State& state) {
    Domain d;
    std::vector<double> values;
    // Starting at 1 leaves the padding out, so exactly 10^6 values are sorted.
    for (int r = 1; r <= Domain::kSize; ++r)
        for (int c = 1; c <= Domain::kSize; ++c) values.push_back(d.heightRows[r][c]);
    std::vector<double> work;
    for (auto _ : state) {
        // Each pass needs the unsorted values back, or all but the first would sort data already
        // in order. The copy is part of the measured time.
        work = values;
        std::stable_sort(work.begin(), work.end());
        benchmark::DoNotOptimize(work.data());
    }
}
BENCHMARK(StableSortOfDoubles)->Unit(benchmark::kMillisecond);

}  // namespace
