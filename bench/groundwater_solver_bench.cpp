// The groundwater solver on one layer of 1000 x 1000 cells: method-1 sweeps
// (over-relaxed Gauss-Seidel, adaptive factor) and method-2 passes
// (line-implicit, Thomas per row) per second, at 1 and 4 threads. Reported
// as items (sweeps or passes) per second; the thread efficiency at 4 threads
// is the ratio of the two rates divided by 4.
#include <benchmark/benchmark.h>
#include <omp.h>

#include <cmath>
#include <vector>

#include "groundwater/gw_solver.h"

namespace {

using namespace fluvor;

constexpr int kSize = 1000;

struct Grid {
    explicit Grid(double value) : cells(static_cast<std::size_t>(kSize + 1) * (kSize + 1), value), rows(kSize + 1) {
        for (int r = 0; r <= kSize; ++r) rows[r] = cells.data() + static_cast<std::size_t>(r) * (kSize + 1);
    }
    double** data() { return rows.data(); }
    std::vector<double> cells;
    std::vector<double*> rows;
};

struct Layer {
    Grid zone{1}, h{0}, h0{0}, h00{0}, hp{0}, b{30}, top{0}, kx{1e-4}, ky{1e-4}, s{0.1}, fh{-9999}, fq{-9999},
        tx{0}, ty{0};
    GwDomain d;
    GwLayerView v;
    Layer() {
        for (int r = 1; r <= kSize; ++r)
            for (int c = 1; c <= kSize; ++c) {
                const double head = -5 + 2 * std::sin(r / 50.0) + std::cos(c / 70.0);
                h.rows[r][c] = h0.rows[r][c] = h00.rows[r][c] = hp.rows[r][c] = head;
            }
        for (int r = 1; r <= kSize; ++r) fh.rows[r][1] = -4;
        d.nrows = d.ncols = kSize;
        d.firstRow = 1;
        d.lastRow = kSize;
        d.zone = zone.data();
        d.cellsize = 100;
        v.h = h.data();
        v.h0 = h0.data();
        v.h00 = h00.data();
        v.hp = hp.data();
        v.thickness = b.data();
        v.top = top.data();
        v.kx = kx.data();
        v.ky = ky.data();
        v.storage = s.data();
        v.fixedHead = fh.data();
        v.fixedFlux = fq.data();
        v.tx = tx.data();
        v.ty = ty.data();
        ComputeLayerTransmissivities(d, v);
    }
};

void Method1Sweeps(benchmark::State& state) {
    omp_set_num_threads(static_cast<int>(state.range(0)));
    Layer layer;
    GwSweepSettings s;
    s.dt = 3600;
    s.omega = 0;
    s.adaptive = true;
    for (auto _ : state) benchmark::DoNotOptimize(SorSweepLayer(layer.d, layer.v, s).maxChange);
    state.SetItemsProcessed(state.iterations());
}

void Method2Passes(benchmark::State& state) {
    omp_set_num_threads(static_cast<int>(state.range(0)));
    Layer layer;
    GwLineWork work;
    for (auto _ : state) benchmark::DoNotOptimize(LinePassLayer(layer.d, layer.v, 3600, work));
    state.SetItemsProcessed(state.iterations());
}

BENCHMARK(Method1Sweeps)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Method2Passes)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
