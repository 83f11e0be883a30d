#include <gtest/gtest.h>
#include <omp.h>

#include <cstring>
#include <vector>

#include "config/hru_record.h"
#include "unit/unsatzone/soil_model_fixture.h"

namespace fluvor {
namespace {

using test::ColumnWater;
using test::SoilBasin;
using test::SoilBlock;
using test::SoilSection;

// Two units on 2 x 3 cells: unit 1 with its master at (1, 1) holds the left
// cells, unit 2 with its master at (1, 3) the right ones.
struct UnitBasin {
    static constexpr int kRows = 2, kCols = 3;
    SoilBasin basin{kRows, kCols, SoilSection().Text(), {SoilBlock(1, 10, 0.1)}};
    HRURecord dummy, first, second;
    HRUList units = {&dummy, &first, &second};
    double** unit = nullptr;
    double** master = nullptr;
    UnitBasin() {
        first.identifier = 1, first.masterRow = 1, first.masterColumn = 1;
        second.identifier = 2, second.masterRow = 1, second.masterColumn = 3;
        basin.grids.context.spinUpSwitch = 1;
        basin.grids.context.hruList = &units;
        unit = basin.grids.Add("HydrologicResponseUnits", 1).data();
        master = basin.grids.Add("MasterHydrologicResponseUnits", -9999).data();
        unit[1][3] = unit[2][2] = unit[2][3] = 2;
        master[1][1] = 1;
        master[1][3] = 2;
    }
    static int MasterColumnOf(const double* const* unitGrid, int r, int c) { return unitGrid[r][c] == 1 ? 1 : 3; }
};

double ColumnSum(unsatzonmodellklasse& m, int r, int c) {
    double s = 0;
    for (int k = 0; k <= m.layerCount; ++k) s += m.theta.stack[r][c][k] + m.hydraulicHeads.stack[r][c][k];
    return s;
}

// 36 hourly sub-steps, rain on each cell of its own for 12 hours; every cell
// must end each sub-step with its master's column and fluxes, and still keep
// its water: its column changes by the water input and outflows it shows.
std::vector<double> RunUnits(int threads) {
    omp_set_num_threads(threads);
    UnitBasin u;
    int errorCode = -1;
    auto model = u.basin.Make(errorCode);
    EXPECT_EQ(errorCode, 0) << u.basin.Console();
    if (errorCode != 0) return {};
    model->SelectWaterInputGrid(false);
    std::vector<double> out;
    for (int n = 0; n < 36; ++n) {
        std::vector<double> before;
        for (int r = 1; r <= UnitBasin::kRows; ++r)
            for (int c = 1; c <= UnitBasin::kCols; ++c) {
                // The members' own rain is not theirs to use.
                model->waterInput[r][c] = n < 12 ? 1.0 + 2 * r + c : 0;
                model->potTranspiration[1][r][c] = 0.1 * c;
                model->potEvaporation[r][c] = 0.05;
                before.push_back(ColumnWater(*model, r, c));
            }
        test::ClearRealEvapotranspiration(*model);
        model->ComputeSoilSubStep(0, n % 24, 1 + n / 24, 1, 2001, 1);
        std::size_t i = 0;
        for (int r = 1; r <= UnitBasin::kRows; ++r)
            for (int c = 1; c <= UnitBasin::kCols; ++c, ++i) {
                const int mc = UnitBasin::MasterColumnOf(u.unit, r, c);
                for (int k = 0; k <= model->layerCount; ++k)
                    EXPECT_EQ(model->theta.stack[r][c][k], model->theta.stack[1][mc][k]) << r << " " << c;
                for (auto* g : {&model->directflow, &model->interflow, &model->baseflow, &model->groundwaterDistance,
                                &model->totalInfiltration})
                    EXPECT_EQ(g->grid[r][c], g->grid[1][mc]) << r << " " << c;
                const double outflow = model->directflow.grid[r][c] + model->interflow.grid[r][c] +
                                       model->baseflow.grid[r][c] + model->realTranspiration[0][r][c];
                EXPECT_NEAR(ColumnWater(*model, r, c) - before[i], model->waterInput[r][c] - outflow,
                            1e-9 * before[i])
                    << "cell " << r << " " << c << " step " << n;
            }
    }
    // The two units saw different rain: their columns differ.
    EXPECT_NE(ColumnSum(*model, 1, 1), ColumnSum(*model, 1, 3));
    for (int r = 1; r <= UnitBasin::kRows; ++r)
        for (int c = 1; c <= UnitBasin::kCols; ++c)
            for (int k = 1; k <= model->layerCount; ++k) out.push_back(model->theta.stack[r][c][k]);
    omp_set_num_threads(1);
    return out;
}

TEST(ResponseUnits, MembersTakeTheirMastersStateAndThreadsAgree) {
    const std::vector<double> one = RunUnits(1);
    const std::vector<double> four = RunUnits(4);
    ASSERT_FALSE(one.empty());
    ASSERT_EQ(one.size(), four.size());
    EXPECT_EQ(std::memcmp(one.data(), four.data(), one.size() * sizeof(double)), 0);
}

// A member cell whose unit has no computed master ends the construction with
// 3, naming the cell.
TEST(ResponseUnits, UnitWithoutMasterNamesTheCell) {
    struct Case {
        const char* what;
        double unitValue;
        bool dropMasterCell;
    };
    for (const Case c : {Case{"unit outside the list", 7, false}, Case{"unit without value", -9999, false},
                         Case{"master cell not marked", 2, true}}) {
        SCOPED_TRACE(c.what);
        UnitBasin u;
        u.unit[2][3] = c.unitValue;
        if (c.dropMasterCell) {
            // The list names (1, 3), but the grid marks no master there: the
            // unit's cells would copy a column nobody computes.
            u.master[1][3] = -9999;
            u.unit[1][3] = 1;
            u.unit[2][2] = 1;
        }
        EXPECT_EQ(u.basin.FailureCode(), 3);
        const std::string console = u.basin.Console();
        EXPECT_NE(console.find("of the cell in row 2, column 3 has no master cell"), std::string::npos) << console;
    }
}

}  // namespace
}  // namespace fluvor
