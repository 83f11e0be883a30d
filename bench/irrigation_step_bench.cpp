// One irrigation step on 10^6 cells (a third of them under a surface-water
// rule, a third under a groundwater rule, the rest not irrigated) at 1, 2 and
// 4 threads, with the river holding enough water (0) and too little, so that
// the short surface-water cells are cut and summed again (1); reported as
// cells per second. The thread efficiency is the ratio of the rates over the
// thread count.
#include <benchmark/benchmark.h>
#include <omp.h>

#include <cstring>
#include <string>
#include <vector>

#include "evapo/irrigationclass.h"
#include "evapo_bench_grids.h"
#include "routing/routing_target.h"
#include "tables/irrigation_table_entry.h"
#include "unsatzone/river_storage_record.h"

namespace {

using fluvor::bench::EvapoRaster;

void IrrigationStep(benchmark::State& state) {
    omp_set_num_threads(static_cast<int>(state.range(0)));
    const bool shortage = state.range(1) == 1;
    EvapoRaster raster("irrigation", "[irrigation]\n1\n60\ngw.sta 0\nsw.sta 0\n");
    std::vector<fluvor::IrrigationTableEntry> table(3);
    table[0].code = 2;
    for (int i = 1; i <= 2; ++i) {
        table[static_cast<std::size_t>(i)].code = i;
        table[static_cast<std::size_t>(i)].method = 3;  // by the soil moisture
        table[static_cast<std::size_t>(i)].origin = i == 1 ? 2 : 1;
    }
    raster.context.irrigationTable = table.data();
    raster.zones[0].areaShare = 2500;  // km2
    double** precipitation = raster.Add("precipitation", [](int, int) { return 0.0; });
    raster.Add("irrigation_codes", [](int r, int c) { return static_cast<double>((r + c) % 3); });
    raster.Add("Max_Pumping", [](int, int c) { return 0.05 + 0.001 * (c % 100); });
    raster.Add("irrigation_amounts", [](int, int) { return 0.0; });
    raster.Add("SB_1_grid", [](int r, int c) { return 0.1 + 0.2 * ((r * 7 + c) % 10) / 10.0; });
    raster.Add("SBLOW_grid", [](int, int) { return 0.2; });
    raster.Add("SBHIGH_grid", [](int, int) { return 0.3; });
    raster.Add("ETR2ETP", [](int, int) { return 0.8; });
    raster.Add("root_depth1", [](int, int) { return 0.5; });
    int code = 0;
    fluvor::irrigationclass model(code, raster.context, nullptr, 0, "irrigation");
    if (code != 0) {
        state.SkipWithError("construction failed");
        return;
    }
    std::vector<double> river(2, 0.0), reservoir(2, 0.0);
    double* maxirrig[1] = {river.data()};
    double* fromReservoirs[1] = {reservoir.data()};
    int receiver[2] = {0, 0};
    fluvor::RoutingTarget target;
    target.receiver = receiver;
    fluvor::RiverStorageRecord records[2];
    std::memset(records, 0, sizeof records);
    records[1].discharge = 1e4;
    records[1].area = 2500;
    records[1].routingElement = 1;
    model.SetMaxIrrigationArrays(maxirrig, fromReservoirs);
    model.SetRoutingTarget(&target);
    model.SetRiverStorageRecords(records);
    long hour = 0;
    for (auto _ : state) {
        state.PauseTiming();
        river[1] = shortage ? 0.01 : 1e6;
        reservoir[1] = 0;
        records[1].discharge = 1e4;
        for (int r = 1; r <= EvapoRaster::kSize; ++r)
            for (int c = 1; c <= EvapoRaster::kSize; ++c) precipitation[r][c] = 0;
        state.ResumeTiming();
        model.ComputeIrrigation(0, hour % 24, 5, 5, 2025);
        ++hour;
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(EvapoRaster::kSize) * EvapoRaster::kSize);
    model.DeleteModule();
}
BENCHMARK(IrrigationStep)
    ->ArgsProduct({{1, 2, 4}, {0, 1}})
    ->ArgNames({"threads", "shortage"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(1.0);

}  // namespace
