// The slide pass of the snow model on 10^6 cells (1000 x 1000, one zone, a
// wavy terrain with slopes on both sides of the slide limit): cells per
// second on one process, with and without glacier storages.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "snow/snow_slide_order.h"
#include "snow/snow_slides.h"

namespace {

constexpr int kSize = 1000;

// The row pointers refer to this object's own cells, so a copied Grid would still point at the
// cells of its source.
struct Grid {
    explicit Grid(double value) : cells(static_cast<std::size_t>(kSize + 1) * (kSize + 1), value), rows(kSize + 1) {
        for (int r = 0; r <= kSize; ++r) rows[r] = cells.data() + static_cast<std::size_t>(r) * (kSize + 1);
    }
    double** data() { return rows.data(); }
    std::vector<double> cells;
    std::vector<double*> rows;
};

struct Domain {
    // The four direction fractions add up to 1. The heights must be filled before the elevation
    // order is computed from them.
    Domain()
        : zone(1), height(0), orderRow(0), orderCol(0), slope(0), north(0.1), west(0.2), east(0.3), south(0.4),
          maxDeposition(0), total(0), liquid(0), solid(0), fraction(0), gTotal(0), gLiquid(0), gSolid(0), input(0),
          mobile(0), deposition(0) {
        for (int r = 1; r <= kSize; ++r)
            for (int c = 1; c <= kSize; ++c) {
                height.rows[r][c] = 800 + 400 * std::sin(r * 0.01) * std::cos(c * 0.013) + 0.001 * ((r * 7 + c) % 13);
                slope.rows[r][c] = 30 + 29 * std::sin(r * 0.02 + c * 0.03);
                // Falls linearly with the slope and is cut off at 0: a slope of 22 gives 1 - 0.4 =
                // 0.6, and slopes from 55 up to the steepest, 59, give 0.
                maxDeposition.rows[r][c] = std::max(0.0, 1 - slope.rows[r][c] / 55);
                solid.rows[r][c] = 50 + 10 * std::sin(c * 0.1);
                liquid.rows[r][c] = 2;
                // The total has to equal solid plus liquid, here the 2 set above.
                total.rows[r][c] = solid.rows[r][c] + 2;
                fraction.rows[r][c] = (r + c) % 10 == 0 ? 0.5 : 0.0;
                gSolid.rows[r][c] = gTotal.rows[r][c] = 100;
            }
        fluvor::ComputeElevationOrder(fluvor::SlideDomain{zone.data(), kSize, kSize, -9999}, height.data(),
                                      orderRow.data(), orderCol.data());
        s.nrows = s.ncols = kSize;
        s.zone = zone.data();
        s.orderRow = orderRow.data();
        s.orderCol = orderCol.data();
        s.slope = slope.data();
        // Slot 0 is unused, so the directions are numbered from 1.
        s.fraction = {nullptr, north.data(), west.data(), east.data(), south.data()};
        s.maxDeposition = maxDeposition.data();
        s.total = total.data();
        s.liquid = liquid.data();
        s.solid = solid.data();
        s.input = input.data();
        s.mobile = mobile.data();
        s.deposition = deposition.data();
    }
    // Adds the glacier grids to the pointers in s, so it has to run before s is handed to the
    // planning and the slides.
    void WithGlacier() {
        s.glacierFraction = fraction.data();
        s.glacierTotal = gTotal.data();
        s.glacierLiquid = gLiquid.data();
        s.glacierSolid = gSolid.data();
    }
    Grid zone, height, orderRow, orderCol, slope, north, west, east, south, maxDeposition, total, liquid, solid,
        fraction, gTotal, gLiquid, gSolid, input, mobile, deposition;
    fluvor::SlideGrids s;
};

void SlidePass(benchmark::State& state) {
    Domain d;
    if (state.range(0) != 0) d.WithGlacier();
    const std::vector<fluvor::SlideStep> plan = fluvor::PlanSlides(d.s);
    for (auto _ : state) {
        // The storages are not set back between passes, so a pass starts from whatever the one
        // before left in the grids. The plan is made once, outside the timing.
        fluvor::SlideSnow(d.s, plan);
        benchmark::DoNotOptimize(d.total.cells.data());
    }
    // The library multiplies this value by the iteration count and divides by the time: 100 passes
    // in 2 s are reported as 5 * 10^7 cells per second.
    state.counters["cells_per_s"] =
        benchmark::Counter(static_cast<double>(kSize) * kSize, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(SlidePass)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
