// A small raster of sub-basins with the grids the irrigation model reads, the
// rules it applies and the arrays the routing hands it, for tests of the
// model alone and together with the routing.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "evapo/irrigationclass.h"
#include "framework/module_context.h"
#include "framework/river_storage_record.h"
#include "framework/routing_target.h"
#include "framework/tracer_settings.h"
#include "framework/zone_sum.h"
#include "tables/irrigation_table_entry.h"
#include "unit/evapo/evapo_grid_fixture.h"

namespace fluvor::test {

// Irrigation rules: 1 a scheduled surface-water rule, 2 a scheduled
// groundwater rule; both irrigate on 5 May (24 and 48 mm a day).
inline constexpr double kSurfaceDaily = 24, kGroundwaterDaily = 48;
inline constexpr double kTotalArea = 50;  // km2

// A raster of nrows x ncols cells in zones (sub-basins) 1..zoneCount with the
// grids the irrigation model reads and the arrays the routing hands it.
struct IrrigationBasin {
    IrrigationBasin(int nrows, int ncols, int zoneCountIn, int surfaceStatCode, int tracers = 0)
        : raster(nrows, ncols,
                 "[irrigation]\n1\n60\ngw.sta 2\nsw.sta " + std::to_string(surfaceStatCode) + "\n"),
          zoneCount(zoneCountIn) {
        zones.assign(static_cast<std::size_t>(zoneCount) + 1, ZoneSum{0, 0, 0, kTotalArea, 0});
        zoneIndex.assign(static_cast<std::size_t>(zoneCount) + 1, 0);
        for (int k = 1; k <= zoneCount; ++k) {
            zones[static_cast<std::size_t>(k)] = ZoneSum{0, 0, static_cast<double>(k), 1.0 / zoneCount, 0};
            zoneIndex[static_cast<std::size_t>(k)] = k;
        }
        table.assign(3, IrrigationTableEntry{});
        table[0].code = 2;
        for (int i = 1; i <= 2; ++i) {
            table[static_cast<std::size_t>(i)].code = i;
            table[static_cast<std::size_t>(i)].method = 1;
            table[static_cast<std::size_t>(i)].origin = i == 1 ? 2 : 1;
        }
        table[1].AddEvent(5, 5, kSurfaceDaily);
        table[2].AddEvent(5, 5, kGroundwaterDaily);
        ModuleContext& context = raster.context;
        context.zoneRecords = zones.data();
        context.zoneIndex = zoneIndex.data();
        context.zoneCount = zoneCount;
        context.maxZoneCode = zoneCount;
        context.irrigationTable = table.data();
        zoneGrid = &raster.grids.front();
        precipitation = &raster.Add("precipitation", 0.5);
        codes = &raster.Add("irrigation_codes", 0);
        pumping = &raster.Add("Max_Pumping", 1e9);
        raster.Add("irrigation_amounts", 0);
        for (const char* name : {"SB_1_grid", "SBLOW_grid", "SBHIGH_grid", "ETR2ETP", "root_depth1"})
            raster.Add(name, 0.5);
        if (tracers > 0) {
            inputConc = &raster.Add("concflux_tracer_1_input", 0);
            storageConc = &raster.Add("concstor_tracer_1_unsatzon_model", 0);
        }
        // The routing's arrays: river water M and reservoir water R per zone
        // in mm, then what the supply settled; one tracer row for the river
        // water's concentration.
        for (auto* rows : {&maxirrigRows, &reservoirRows})
            rows->assign(2, std::vector<double>(static_cast<std::size_t>(zoneCount) + 1, 0.0));
        receiver.assign(static_cast<std::size_t>(zoneCount) + 1, 0);
        target.receiver = receiver.data();
        rivers.assign(static_cast<std::size_t>(zoneCount) + 1, RiverStorageRecord{});
        for (int k = 1; k <= zoneCount; ++k) {
            RiverStorageRecord& r = rivers[static_cast<std::size_t>(k)];
            std::memset(&r, 0, sizeof r);
            r.discharge = 100;
            r.area = kTotalArea / zoneCount;
            r.routingElement = 1;
        }
    }

    // Constructs the model and hands it the routing's arrays.
    irrigationclass& Make() {
        int errorCode = -1;
        model = std::make_unique<irrigationclass>(errorCode, raster.context, nullptr, 200, "irrigation");
        EXPECT_EQ(errorCode, 0) << raster.Console();
        if (tracerSpecs.size() > 1) {
            model->CreateTracerGrids(errorCode, 1, tracerSpecs.data(), nullptr, 200);
            EXPECT_EQ(errorCode, 0) << raster.Console();
            model->BindTracerStorageGrids();
        }
        for (std::size_t t = 0; t < 2; ++t) {
            maxirrig[t] = maxirrigRows[t].data();
            fromReservoirs[t] = reservoirRows[t].data();
        }
        model->SetMaxIrrigationArrays(maxirrig, fromReservoirs);
        model->SetRoutingTarget(&target);
        model->SetRiverStorageRecords(rivers.data());
        return *model;
    }

    // One hourly step of 5 May.
    void Step() { model->ComputeIrrigation(0, 12, 5, 5, 2025); }

    test::EvapoGrids raster;
    int zoneCount;
    std::vector<ZoneSum> zones;
    std::vector<int> zoneIndex;
    std::vector<IrrigationTableEntry> table;
    TestGrid* zoneGrid = nullptr;
    TestGrid* precipitation = nullptr;
    TestGrid* codes = nullptr;
    TestGrid* pumping = nullptr;
    TestGrid* inputConc = nullptr;
    TestGrid* storageConc = nullptr;
    std::vector<std::vector<double>> maxirrigRows, reservoirRows;
    double* maxirrig[2] = {nullptr, nullptr};
    double* fromReservoirs[2] = {nullptr, nullptr};
    std::vector<int> receiver;
    RoutingTarget target;
    std::vector<RiverStorageRecord> rivers;
    std::vector<TracerSpec> tracerSpecs;
    std::unique_ptr<irrigationclass> model;
};

}  // namespace fluvor::test
