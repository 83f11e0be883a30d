// Water that reaches a cell's runoff from outside its column: the silting-up
// model's water, the groundwater model's exchange, and the groundwater that
// irrigation pumps out of the baseflow.
#include <gtest/gtest.h>
#include <omp.h>

#include <vector>

#include "tables/irrigation_table_entry.h"
#include "unit/unsatzone/soil_model_fixture.h"

namespace fluvor {
namespace {

using test::SoilBasin;
using test::SoilBlock;
using test::SoilSection;

double CellWater(unsatzonmodellklasse& m, int r, int c) {
    double s = 0;
    const SoilTableEntry& soil = m.soilTable[1];
    for (int k = 1; k <= m.layerCount; ++k)
        s += m.theta.stack[r][c][k] * soil.thickness[static_cast<std::size_t>(k)] * 1000;
    return s;
}

// Every cell keeps its water through six hourly sub-steps: what the column
// gained is the rain and the silting-up water less every outflow (a negative
// baseflow being water from below). Silting-up water meant as direct runoff
// leaves at once; water of the surface storage serves the plants first; with
// the groundwater model on, its baseflow rate moves water into the column,
// and the sub-basin's baseflow for Qg is the river exfiltration.
TEST(RunoffSources, EveryCellKeepsItsWaterWithSiltingUpAndTheGroundwaterModel) {
    omp_set_num_threads(1);
    struct Case {
        const char* name;
        const char* siltingGrid;  // none: ""
        bool groundwater;
    };
    const double silt = 3.0, rain = 1.5, demand = 0.2;
    for (const Case& k : {Case{"DirectRunoffSiltingUp", "DirectRunoffSiltingUp", false},
                          Case{"SurfStorSiltingUp", "SurfStorSiltingUp", false},
                          Case{"groundwater model", "", true}}) {
        SCOPED_TRACE(k.name);
        SoilBasin basin(1, 2, SoilSection().Text(), {SoilBlock(1, 6, 0.2)});
        if (*k.siltingGrid) basin.grids.Add(k.siltingGrid, silt);
        int errorCode = -1;
        auto m = basin.Make(errorCode);
        ASSERT_EQ(errorCode, 0) << basin.Console();
        m->groundwaterModelOn = k.groundwater ? 1 : 0;
        m->CreateTracerGrids(errorCode, 0, nullptr, nullptr, 0);
        ASSERT_EQ(errorCode, 0) << basin.Console();
        m->SelectWaterInputGrid(false);
        ASSERT_EQ(m->riverExfiltrationGrid.grid != nullptr, k.groundwater);
        for (int n = 0; n < 6; ++n) {
            std::vector<double> before;
            for (int c = 1; c <= 2; ++c) {
                m->waterInput[1][c] = rain;
                m->potTranspiration[1][1][c] = demand;
                // The groundwater model's rate (m/s): into the column.
                if (k.groundwater) m->baseflow.grid[1][c] = -2e-7 * c;
                before.push_back(CellWater(*m, 1, c) - m->balance.grid[1][c]);
            }
            m->BeginSoilStep(0, n, 1, 1, 2001, 0);
            test::ClearRealEvapotranspiration(*m);
            m->ComputeSoilSubStep(0, n, 1, 1, 2001, 1);
            double baseflowSum = 0;
            for (int c = 1; c <= 2; ++c) {
                const double input = rain + (*k.siltingGrid ? silt : 0.0);
                const double out = m->directflow.grid[1][c] + m->interflow.grid[1][c] + m->baseflow.grid[1][c] +
                                   m->realTranspiration[0][1][c];
                const double change = CellWater(*m, 1, c) - m->balance.grid[1][c] - before[c - 1];
                EXPECT_NEAR(change, input - out, 1e-9 * before[c - 1]) << "cell " << c << " step " << n;
                baseflowSum += m->baseflow.grid[1][c];
                if (std::string(k.name) == "DirectRunoffSiltingUp") EXPECT_GE(m->directflow.grid[1][c], silt);
                if (std::string(k.name) == "SurfStorSiltingUp") EXPECT_GE(m->realTranspiration[0][1][c], demand);
                if (k.groundwater) {
                    // 3600 s at the rate, as long as the column has room.
                    EXPECT_NEAR(m->baseflow.grid[1][c], -2e-7 * c * 3600 * 1000, 1e-9);
                }
            }
            const ZoneSum& qb = m->statistics[unsatzonmodellklasse::kStatQb].zones[1];
            EXPECT_NEAR(qb.valueSum, k.groundwater ? 0.0 : baseflowSum, 1e-12);
            m->FinishSoilStep(0, n, 1, 1, 2001, 0);
        }
    }
}

// Irrigation from groundwater (origin 1) takes the step's amount out of the
// cell's baseflow towards Qg; irrigation from the river (origin 2) does not.
TEST(RunoffSources, IrrigationFromGroundwaterLowersTheBaseflow) {
    omp_set_num_threads(1);
    std::vector<IrrigationTableEntry> table(3);
    table[0].code = 2;
    table[1].code = 1, table[1].method = 1, table[1].origin = 1;
    table[2].code = 2, table[2].method = 1, table[2].origin = 2;
    SoilBasin basin(1, 2, SoilSection().Text(), {SoilBlock(1, 6, 0.2)});
    test::TestGrid& codes = basin.grids.Add("irrigation_codes", 1.0);
    codes[1][2] = 2;
    basin.grids.context.irrigationTable = table.data();
    int errorCode = -1;
    auto m = basin.Make(errorCode);
    ASSERT_EQ(errorCode, 0) << basin.Console();
    m->CreateTracerGrids(errorCode, 0, nullptr, nullptr, 0);
    m->SelectWaterInputGrid(false);
    ASSERT_NE(m->irrigationAmounts.grid, nullptr);
    m->irrigationAmounts.grid[1][1] = m->irrigationAmounts.grid[1][2] = 0.004;
    m->BeginSoilStep(0, 0, 1, 1, 2001, 0);
    test::ClearRealEvapotranspiration(*m);
    m->ComputeSoilSubStep(0, 0, 1, 1, 2001, 1);
    const double b1 = m->baseflow.grid[1][1], b2 = m->baseflow.grid[1][2];
    ASSERT_GT(b1, 0.004);
    EXPECT_NEAR(m->statistics[unsatzonmodellklasse::kStatQb].zones[1].valueSum, (b1 - 0.004) + b2, 1e-15);
}

}  // namespace
}  // namespace fluvor
