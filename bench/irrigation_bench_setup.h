// One irrigation model on the 1000 x 1000 raster of the evapotranspiration
// benchmarks: a third of the cells under a surface-water rule, a third under
// a groundwater rule, the rest not irrigated, all by the soil moisture; one
// sub-basin whose river holds enough water, or too little so that the short
// surface-water cells are cut and summed again. The rows firstRow..lastRow
// are this process's own.
#pragma once

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "evapo/irrigationclass.h"
#include "evapo_bench_grids.h"
#include "framework/river_storage_record.h"
#include "framework/routing_target.h"
#include "tables/irrigation_table_entry.h"

namespace fluvor::bench {

class IrrigationBench {
public:
    IrrigationBench(int firstRow, int lastRow)
        : raster("irrigation", "[irrigation]\n1\n60\ngw.sta 0\nsw.sta 0\n"), table(3) {
        table[0].code = 2;
        for (int i = 1; i <= 2; ++i) {
            table[static_cast<std::size_t>(i)].code = i;
            table[static_cast<std::size_t>(i)].method = 3;  // by the soil moisture
            table[static_cast<std::size_t>(i)].origin = i == 1 ? 2 : 1;
        }
        raster.context.irrigationTable = table.data();
        raster.context.firstOwnRow = firstRow;
        raster.context.lastOwnRow = lastRow;
        raster.zones[0].areaShare = 2500;  // km2
        precipitation = raster.Add("precipitation", [](int, int) { return 0.0; });
        raster.Add("irrigation_codes", [](int r, int c) { return static_cast<double>((r + c) % 3); });
        raster.Add("Max_Pumping", [](int, int c) { return 0.05 + 0.001 * (c % 100); });
        raster.Add("irrigation_amounts", [](int, int) { return 0.0; });
        raster.Add("SB_1_grid", [](int r, int c) { return 0.1 + 0.2 * ((r * 7 + c) % 10) / 10.0; });
        raster.Add("SBLOW_grid", [](int, int) { return 0.2; });
        raster.Add("SBHIGH_grid", [](int, int) { return 0.3; });
        raster.Add("ETR2ETP", [](int, int) { return 0.8; });
        raster.Add("root_depth1", [](int, int) { return 0.5; });
        model = std::make_unique<irrigationclass>(code, raster.context, nullptr, 0, "irrigation");
        if (code != 0) return;
        maxirrig[0] = river.data();
        fromReservoirs[0] = reservoir.data();
        target.receiver = receiver;
        std::memset(records, 0, sizeof records);
        records[1].area = 2500;
        records[1].routingElement = 1;
        model->SetMaxIrrigationArrays(maxirrig, fromReservoirs);
        model->SetRoutingTarget(&target);
        model->SetRiverStorageRecords(records);
    }
    ~IrrigationBench() {
        if (model) model->DeleteModule();
    }

    // The river's water and the rain before a step, outside the timing.
    void Prepare(bool shortage) {
        river[1] = shortage ? 0.01 : 1e6;
        reservoir[1] = 0;
        records[1].discharge = 1e4;
        for (int r = raster.context.firstOwnRow; r <= raster.context.lastOwnRow; ++r)
            std::fill(precipitation[r] + 1, precipitation[r] + EvapoRaster::kSize + 1, 0.0);
    }
    void Step(long hour) { model->ComputeIrrigation(0, hour % 24, 5, 5, 2025); }

    EvapoRaster raster;
    std::vector<IrrigationTableEntry> table;
    double** precipitation = nullptr;
    int code = 0;
    std::unique_ptr<irrigationclass> model;
    std::vector<double> river = std::vector<double>(2, 0.0), reservoir = std::vector<double>(2, 0.0);
    double* maxirrig[1] = {nullptr};
    double* fromReservoirs[1] = {nullptr};
    int receiver[2] = {0, 0};
    RoutingTarget target;
    RiverStorageRecord records[2];
};

}  // namespace fluvor::bench
