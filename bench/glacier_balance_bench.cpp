// The annual glacier update on 10^6 cells (1000 x 1000, one sub-basin): the
// list built from the grids and the balance of a year with a negative mass
// balance, for 100 glaciers of 1000 cells and for 1000 glaciers of 100
// cells (the same glacier area). The ratio of the two shows what a glacier
// costs beyond its cells.
#include <benchmark/benchmark.h>

#include <vector>

#include "framework/row_column_range.h"
#include "snow/glacier_list.h"

namespace {

constexpr int kSize = 1000;

struct Grid {
    explicit Grid(double value) : cells(static_cast<std::size_t>(kSize + 2) * (kSize + 2), value), rows(kSize + 2) {
        for (int r = 0; r <= kSize + 1; ++r) rows[r] = cells.data() + static_cast<std::size_t>(r) * (kSize + 2);
    }
    double** data() { return rows.data(); }
    std::vector<double> cells;
    std::vector<double*> rows;
};

struct Domain {
    // Glaciers of height x width cells in a lattice with one free cell
    // between them.
    Domain(int count, int height, int width)
        : fraction(0), codes(0), codesOld(0), fractionOld(0), balance(0), oldBalance(0), firn(0), firn1(0),
          elevation(0), subbasin(1), rows(kSize + 1, fluvor::RowColumnRange{1, kSize}) {
        const int perRow = kSize / (width + 1);
        for (int g = 0; g < count; ++g) {
            const int r0 = 1 + (g / perRow) * (height + 1);
            const int c0 = 1 + (g % perRow) * (width + 1);
            for (int r = r0; r < r0 + height; ++r)
                for (int c = c0; c < c0 + width; ++c) {
                    fraction.data()[r][c] = 1;
                    codes.data()[r][c] = g + 1;
                    codesOld.data()[r][c] = g + 1;
                    fractionOld.data()[r][c] = 1;
                    balance.data()[r][c] = -1500;
                    elevation.data()[r][c] = 2000 + 10.0 * (r - r0) + c - c0;
                }
        }
        grids.nrows = grids.ncols = kSize;
        grids.rows = rows.data();
        grids.cellSize = 100;
        grids.fraction = fraction.data();
        grids.codes = codes.data();
        grids.codesOld = codesOld.data();
        grids.fractionOld = fractionOld.data();
        grids.massBalance = balance.data();
        grids.oldMassBalance = oldBalance.data();
        grids.firn = firn.data();
        grids.firnStack = {firn.data(), firn1.data()};
        grids.elevation = elevation.data();
        grids.subbasin = subbasin.data();
    }
    Grid fraction, codes, codesOld, fractionOld, balance, oldBalance, firn, firn1, elevation, subbasin;
    std::vector<fluvor::RowColumnRange> rows;
    fluvor::GlacierGrids grids;
};

void AnnualUpdate(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    const int height = static_cast<int>(state.range(1));
    const int width = static_cast<int>(state.range(2));
    fluvor::GlacierListSettings settings;
    settings.numElevBands = 5;
    settings.extraWeightFactorBand0 = 2;
    settings.firnLevels = 1;
    for (auto _ : state) {
        state.PauseTiming();
        Domain d(count, height, width);
        fluvor::GlacierList list(d.grids, settings, nullptr);
        state.ResumeTiming();
        list.BuildGlacierList();
        list.GlacierBalance();
        list.RedistributeGlacierMassBalance(-1);
        benchmark::DoNotOptimize(d.fraction.cells.data());
    }
    state.counters["glaciers"] = count;
}

BENCHMARK(AnnualUpdate)->Args({100, 25, 40})->Args({1000, 10, 10})->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
