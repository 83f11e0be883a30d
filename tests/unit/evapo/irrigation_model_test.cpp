// The irrigation model as a whole on small rasters: the water a step takes
// from groundwater and rivers is the water the cells receive, the records the
// routing withdraws from are summed whatever the statistics files write, the
// thread count changes nothing, and the tracers mix as the water does.
#include <gtest/gtest.h>
#include <omp.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "evapo/irrigationclass.h"
#include "framework/module_context.h"
#include "framework/river_storage_record.h"
#include "framework/routing_target.h"
#include "framework/tracer_grid_record.h"
#include "framework/tracer_settings.h"
#include "framework/zone_sum.h"
#include "support/test_support.h"
#include "tables/irrigation_table_entry.h"
#include "unit/evapo/irrigation_basin.h"

namespace fluvor {
namespace {

using test::IrrigationBasin;
using test::kGroundwaterDaily;
using test::kSurfaceDaily;
using test::kTotalArea;

// Discharge in m3/s of depth mm per hour over the share of the total area.
double Discharge(double mm, double share) { return mm * kTotalArea * share * 1000.0 / 3600.0; }

// Zones 1 | 2 on a 2 x 3 raster; rules 1 (surface), 2 (groundwater), 0 (none):
//   zone 1 1 2      rule 1 2 1
//        1 2 2           0 1 2
// Zone 1's river holds plenty, zone 2's only 0.25 mm: its surface-water cells
// are cut to the supplied fraction, its groundwater cell is not.
TEST(IrrigationModel, WaterTakenFromRiversAndGroundwaterIsWaterAddedToEachCell) {
    for (const int surfaceStatCode : {2, 0}) {
        SCOPED_TRACE("surface statistic code " + std::to_string(surfaceStatCode));
        IrrigationBasin b(2, 3, 2, surfaceStatCode);
        const int zone[2][3] = {{1, 1, 2}, {1, 2, 2}};
        const int rule[2][3] = {{1, 2, 1}, {0, 1, 2}};
        for (int r = 1; r <= 2; ++r)
            for (int c = 1; c <= 3; ++c) {
                (*b.zoneGrid)[r][c] = zone[r - 1][c - 1];
                (*b.codes)[r][c] = rule[r - 1][c - 1];
            }
        (*b.pumping)[2][3] = 1.5;  // the pump caps this cell's 2 mm
        b.maxirrigRows[0] = {0, 100, 0.25};
        irrigationclass& model = b.Make();
        b.Step();

        // Hourly amounts: a 24 mm day gives 1 mm, a 48 mm day 2 mm. Zone 2's
        // demand is 2 mm over 3 cells, its river gives 0.25 mm of it.
        const double surface = kSurfaceDaily / 24, groundwater = kGroundwaterDaily / 24;
        const double demand2 = 2 * surface / 3, fraction2 = 0.25 / demand2;
        const double expected[2][3] = {{surface, groundwater, surface * fraction2},
                                       {0, surface * fraction2, 1.5}};
        double supplied[3] = {0, 0, 0};
        for (int r = 1; r <= 2; ++r)
            for (int c = 1; c <= 3; ++c) {
                const double A = model.amounts[r][c];
                EXPECT_NEAR(A, expected[r - 1][c - 1], 1e-15) << r << " " << c;
                // Per cell: precipitation gains exactly the amount applied.
                EXPECT_EQ((*b.precipitation)[r][c] - 0.5, A) << r << " " << c;
                if (rule[r - 1][c - 1] == 1) supplied[zone[r - 1][c - 1]] += A / 3;
            }
        // Per sub-basin: the surface water the cells received is what was
        // taken from the river, booked on its record, and what the records
        // hand to the routing.
        const ZoneSum* records = model.GetIrrigationRecords();
        ASSERT_NE(records, nullptr);
        for (int k = 1; k <= 2; ++k) {
            const double taken = k == 1 ? surface / 3 : 0.25;
            EXPECT_NEAR(supplied[k], taken, 1e-15) << k;
            EXPECT_NEAR(100 - b.rivers[static_cast<std::size_t>(k)].discharge, Discharge(taken, 0.5), 1e-12) << k;
            EXPECT_NEAR(records[k].valueSum / records[k].areaSum, taken, 1e-15) << k;
        }
        EXPECT_EQ(b.maxirrigRows[0][1], 1.0);  // supplied fraction: zone 1 in full
        EXPECT_NEAR(b.maxirrigRows[0][2], fraction2, 1e-15);
        model.DeleteModule();
    }
}

// The same step on a raster large enough to be cut into blocks for four
// threads gives the same amounts, precipitation and records as on one.
TEST(IrrigationModel, OneAndFourThreadsGiveTheSameCellsAndRecords) {
    constexpr int kRows = 300, kCols = 240, kZones = 3;
    auto run = [&](int threads) {
        IrrigationBasin b(kRows, kCols, kZones, 2);
        for (int r = 1; r <= kRows; ++r)
            for (int c = 1; c <= kCols; ++c) {
                (*b.zoneGrid)[r][c] = 1 + (r * 7 + c) % kZones;
                (*b.codes)[r][c] = (r + 3 * c) % 3;
                (*b.precipitation)[r][c] = 0.1 * ((r * c) % 13);
                (*b.pumping)[r][c] = 0.5 + 0.01 * (c % 200);
            }
        b.maxirrigRows[0] = {0, 1000, 0.3, 0.1234567};
        b.reservoirRows[0] = {0, 0, 0.05, 0};
        irrigationclass& model = b.Make();
        const int before = omp_get_max_threads();
        omp_set_num_threads(threads);
        b.Step();
        b.Step();
        omp_set_num_threads(before);
        std::vector<double> out;
        for (int r = 1; r <= kRows; ++r)
            for (int c = 1; c <= kCols; ++c) {
                out.push_back(model.amounts[r][c]);
                out.push_back((*b.precipitation)[r][c]);
            }
        const ZoneSum* records = model.GetIrrigationRecords();
        for (int k = 0; k <= kZones; ++k) {
            out.push_back(records[k].weightSum);
            out.push_back(records[k].valueSum);
            out.push_back(records[k].areaSum);
            out.push_back(b.maxirrigRows[0][static_cast<std::size_t>(k)]);
            out.push_back(b.rivers[static_cast<std::size_t>(k)].discharge);
        }
        model.DeleteModule();
        return out;
    };
    const std::vector<double> one = run(1);
    const std::vector<double> four = run(4);
    ASSERT_EQ(one.size(), four.size());
    EXPECT_EQ(std::memcmp(one.data(), four.data(), one.size() * sizeof(double)), 0);
}

// Tracer 1: the cell's input carries concentration 2, the soil water 5, the
// river water of the sub-basin 11, its reservoir's water 17. A reservoir that
// offers 0.4 mm of the 1 mm asked gives that much, the river the rest: the
// cell's water carries each at its own concentration.
TEST(IrrigationModel, TracersMixWithTheWaterOfTheirOrigin) {
    struct Case {
        const char* what;
        int rule;
        double precipitation;
        double expected;  // formula of the water mixed on the cell
        double reservoir = 0;  // water the reservoir offers, mm
    };
    const double surface = kSurfaceDaily / 24, groundwater = kGroundwaterDaily / 24;
    const Case cases[] = {
        {"no water at all", 0, 0, 0.0},
        {"rain only", 0, 3, 2.0},
        {"groundwater into rain", 2, 3, (3 * 2.0 + groundwater * 5.0) / (3 + groundwater)},
        {"river water into rain", 1, 3, (3 * 2.0 + surface * 11.0) / (3 + surface)},
        {"river water alone", 1, 0, 11.0},
        {"reservoir and river water into rain", 1, 3, (3 * 2.0 + 0.4 * 17.0 + (surface - 0.4) * 11.0) / (3 + surface),
         0.4},
    };
    for (const Case& c : cases) {
        IrrigationBasin b(1, 1, 1, 0, 1);
        b.tracerSpecs.assign(2, TracerSpec{});
        b.tracerSpecs[1].name = "chl";
        b.tracerSpecs[1].statExt = "sta";
        b.tracerSpecs[1].gridExt = "asc";
        (*b.codes)[1][1] = c.rule;
        (*b.precipitation)[1][1] = c.precipitation;
        (*b.inputConc)[1][1] = 2;
        (*b.storageConc)[1][1] = 5;
        b.maxirrigRows[0] = {0, 100};
        b.reservoirRows[0] = {0, c.reservoir};
        b.reservoirRows[1] = {0, 17};
        irrigationclass& model = b.Make();
        // The routing hands the river water's concentration in row 1 once the
        // supply is settled; here it stands there from the start.
        b.maxirrigRows[1][1] = 11;
        b.Step();
        const double conc = model.tracerGrids[1].fluxGrid[1][1];
        EXPECT_NEAR(conc, c.expected, 1e-14) << c.what;
        model.DeleteModule();
    }
}

}  // namespace
}  // namespace fluvor
