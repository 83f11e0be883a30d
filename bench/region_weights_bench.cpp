// Construction of the region weight grids for a 1000 x 1000 grid with a
// transition distance of 50 cells: six regions as the cells nearest to six
// centres (borders at all angles, two triple points), a few no-data cells
// along one edge. Reported as cells per second; the argument is the number of
// regions.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "config/region_weights.h"
#include "framework/row_column_range.h"

namespace {

constexpr int kSize = 1000;
constexpr double kTransitionCells = 50;
constexpr double kNodata = -9999;

struct Grid {
    Grid() : values(static_cast<std::size_t>(kSize + 1) * (kSize + 1), 0.0), rows(kSize + 1) {
        for (int r = 0; r <= kSize; ++r)
            rows[static_cast<std::size_t>(r)] = &values[static_cast<std::size_t>(r) * (kSize + 1)];
    }
    double** get() { return rows.data(); }
    std::vector<double> values;
    std::vector<double*> rows;
};

void RegionWeightConstruction(benchmark::State& state) {
    const int regionCount = static_cast<int>(state.range(0));
    const double centres[6][2] = {{150, 200}, {300, 800}, {500, 450}, {750, 150}, {850, 700}, {600, 950}};
    Grid zones, regions;
    std::vector<fluvor::RowColumnRange> columns(kSize + 1, fluvor::RowColumnRange{1, kSize});
    for (int r = 1; r <= kSize; ++r) {
        for (int c = 1; c <= kSize; ++c) {
            const auto distance = [&](int k) { return std::hypot(r - centres[k][0], c - centres[k][1]); };
            int best = 0;
            for (int k = 1; k < regionCount; ++k)
                if (distance(k) < distance(best)) best = k;
            zones.get()[r][c] = c <= (r % 7) ? kNodata : 1;
            regions.get()[r][c] = best + 1;
        }
        columns[static_cast<std::size_t>(r)].firstColumn = r % 7 + 1;
    }
    Grid weights1, regions2, weights2, regions3, weights3;
    const fluvor::RegionWeightGrids grids{weights1.get(), regions2.get(), weights2.get(), regions3.get(),
                                          weights3.get()};
    const fluvor::RegionGeometry geometry{regions.get(), zones.get(), kSize, kSize, kNodata, columns.data()};
    for (auto _ : state) {
        fluvor::ComputeRegionWeights(geometry, regionCount, kTransitionCells, grids, {});
        benchmark::DoNotOptimize(weights1.values.data());
    }
    state.SetItemsProcessed(state.iterations() * kSize * kSize);
}

BENCHMARK(RegionWeightConstruction)->Arg(2)->Arg(6)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
