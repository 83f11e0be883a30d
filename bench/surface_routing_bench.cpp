// Overland flow of the surface routing on tilted planes.
// SurfaceRoutingInnerStep: the per-cell work of one inner step of methods 1
// and 2 on 1000 x 1000 cells of a crop land use (stem drag iterated), fully
// recomputed (settled 0) against cells whose flow weights have settled
// (settled 1, the fluxes are kept); cell-steps per second at 1 and 4 threads.
// SurfaceRoutingSubStep: one whole sub-step (one hour) of methods 2 and 6 on
// 500 x 500 cells draining to a river column, at 1 and 4 threads; the thread
// efficiency is t(1) / (4 t(4)).
#include <benchmark/benchmark.h>
#include <omp.h>

#include <memory>
#include <string>
#include <vector>

#include "evapo_bench_grids.h"
#include "surface/surfaceroutingclass.h"
#include "tables/landuse_table_entry.h"

namespace {

using fluvor::bench::EvapoRaster;
using fluvor::surfaceroutingclass;

std::string Section(int method) {
    return "[SurfaceRoutingModel]\n1\n60\n" + std::to_string(method) +
           "\nqd.stat 0\nqi.stat 0\nqb.stat 0\nqg.stat 0\nv\n0\nf\n0\n0.001\n10\n0.001\n10\n60\n720\n0.01\n1.0\n0\n";
}

// A plane of size x size cells falling 1 m per 100 m to the east (and a little
// to the south), the last column a river; 10 mm of water on every cell.
struct Plane {
    Plane(int method, int size, bool crop) : raster("surfrout", Section(method)) {
        landuse.emplace_back(1);
        landuse.emplace_back(1);
        landuse[1].ReadEntry(nullptr,
                             std::string("1 field { method = VariableDayCount;\n RootDist = 1; TReduWet = 0.95; "
                                         "HReduDry = 3.45;\n JulDays = 110 170 250 280;\n Albedo = 0.25 0.25 0.25 0.25;"
                                         " rsc = 80 60 60 80;\n LAI = 1 4 4 1; Z0 = 0.1 0.2 0.2 0.1; VCF = 0.5 0.9 0.9 "
                                         "0.5;\n RootDepth = 0.2 0.6 0.6 0.2; AltDep = 0 0 0 0;\n") +
                                 (crop ? " SR_cultivation = nonconserving; SR_StemDiameter = 0.005 0.005 0.005 0.005;\n"
                                       : "") +
                                 "}\n",
                             "VariableDayCount");
        raster.context.landuseTable = landuse.data();
        raster.context.nrows = raster.context.ncols = size;
        raster.context.lastOwnRow = size;
        for (int r = 1; r <= size; ++r) raster.ranges[static_cast<std::size_t>(r)] = {1, size};
        const double cs = raster.context.cellsize;
        raster.Add("[elevation_model]", [cs](int r, int c) { return 500 - 0.01 * cs * c - 0.002 * cs * r; });
        raster.Add("landuse1", [](int, int) { return 1.0; });
        raster.Add("vegetation_coverage_degree1", [](int, int) { return 0.5; });
        raster.Add("soil_types", [](int, int) { return 1.0; });
        raster.Add("SurfStorSiltingUp", [](int, int) { return 0.0; });
        directflow = raster.Add("directflow", [](int, int) { return 10.0; });
        raster.Add("interflow", [](int, int) { return 0.0; });
        for (const char* name : {"river_depth", "river_width"})
            raster.Add(name, [size](int, int c) { return c == size ? 1.0 : -9999.0; });
        raster.Add("river_links", [](int, int) { return 0.0; });
        model = std::make_unique<surfaceroutingclass>(code, raster.context, nullptr, 200, "SurfaceRoutingModel", 1);
        if (code == 0) model->CreateTracerGrids(code, 0, nullptr, nullptr, 0);
        if (code == 0) model->BeginRoutingStep(0, 12, 1, 6, 2001, 0);
        this->size = size;
    }
    ~Plane() {
        if (model) model->Shutdown(false);
    }
    // The per-cell work of one inner step of methods 1 to 5.
    void InnerStep(int innerStep, int fullUpdateStep) {
        surfaceroutingclass& m = *model;
#pragma omp parallel for schedule(static)
        for (int r = 1; r <= size; ++r)
            for (int c = 1; c <= size; ++c) {
                double slope, angle;
                int kind;
                m.ComputeSlopeAndDirection(r, c, slope, angle, kind);
                m.ComputeFlowWeights(r, c, kind, innerStep, slope, angle);
                m.ComputeCellFluxes(r, c, innerStep, fullUpdateStep, kind);
            }
    }

    EvapoRaster raster;
    std::vector<fluvor::LanduseTableEntry> landuse;
    std::unique_ptr<surfaceroutingclass> model;
    double** directflow = nullptr;
    int code = 0;
    int size = 0;
};

void SurfaceRoutingInnerStep(benchmark::State& state) {
    const int method = static_cast<int>(state.range(0));
    const bool settled = state.range(1) == 1;
    omp_set_num_threads(static_cast<int>(state.range(2)));
    Plane plane(method, EvapoRaster::kSize, true);
    if (plane.code != 0) {
        state.SkipWithError("construction failed");
        return;
    }
    double** head = plane.model->grids[surfaceroutingclass::kHead];
    for (int r = 1; r <= plane.size; ++r)
        for (int c = 1; c <= plane.size; ++c) head[r][c] = 0.01;
    // Two inner steps settle the weights of the plane.
    plane.InnerStep(0, 0);
    plane.InnerStep(1, 0);
    for (auto _ : state) plane.InnerStep(settled ? 2 : 0, 0);
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(plane.size) * plane.size);
}
BENCHMARK(SurfaceRoutingInnerStep)
    ->ArgsProduct({{1, 2}, {0, 1}, {1, 4}})
    ->ArgNames({"method", "settled", "threads"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void SurfaceRoutingSubStep(benchmark::State& state) {
    const int method = static_cast<int>(state.range(0));
    omp_set_num_threads(static_cast<int>(state.range(1)));
    Plane plane(method, 500, false);
    if (plane.code != 0) {
        state.SkipWithError("construction failed");
        return;
    }
    long hour = 0;
    for (auto _ : state) {
        state.PauseTiming();
        for (int r = 1; r <= plane.size; ++r)
            for (int c = 1; c <= plane.size; ++c) plane.directflow[r][c] = 10.0;
        state.ResumeTiming();
        plane.model->RouteSubStep(0, hour % 24, 1, 6, 2001, 1);
        ++hour;
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(plane.size) * plane.size);
}
BENCHMARK(SurfaceRoutingSubStep)
    ->ArgsProduct({{2, 6}, {1, 4}})
    ->ArgNames({"method", "threads"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
