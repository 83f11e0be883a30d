// A groundwater table given by a coupled partner model: a small generated
// basin runs coupled every step with a partner that writes the grid
// GWTableExtern. Each step takes the partner's table into the soil columns
// before they compute, cell by cell: the water a column gains or loses is the
// Balance grid the program writes back for the partner, and from then on the
// columns leave the baseflow to the partner.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "mpi/soil_options_basins.h"
#include "support/time_limit.h"

namespace fluvor {
namespace {

using test::ScratchDir;
using test::TableCell;

// The loam and silt loam of the generated soil table: van Genuchten water
// content of a horizon at a suction (m).
struct Horizon {
    double thetaSat, thetaRes, alpha, n;
    double Theta(double suction) const {
        const double m = 1 - 1 / n;
        return thetaRes + (thetaSat - thetaRes) * std::pow(1 + std::pow(alpha * suction, n), -m);
    }
};
// Per soil type: the upper horizon (layers 1 to 4, 0.1 m) and the lower one
// (layers 5 to 10, 0.2 m).
const Horizon kUpper[3] = {{}, {0.43, 0.078, 3.6, 1.56}, {0.45, 0.067, 2.0, 1.41}};
const Horizon kLower[3] = {{}, {0.41, 0.078, 3.6, 1.56}, {0.43, 0.067, 2.0, 1.41}};

TEST(ExternalGroundwaterTable, PartnersTableEntersEveryColumnOnItsOwn) {
    ScratchDir dir;
    const std::vector<TableCell> cells = test::WriteExternalTableBasin(dir);
    const std::string control = test::ReadFile(dir.file("demo.ctl"));
    // The soils the expectations take.
    ASSERT_NE(control.find("theta_sat = 0.43 0.41; theta_res = 0.078 0.078;\n  alpha = 3.6 3.6; Par_n = 1.56 1.56; "
                           "thickness = 0.1 0.2;"),
              std::string::npos);
    ASSERT_NE(control.find("theta_sat = 0.45 0.43; theta_res = 0.067 0.067;\n  alpha = 2.0 2.0; Par_n = 1.41 1.41;"),
              std::string::npos);
    ASSERT_NE(control.find("3         # ini_gw_level: table at the top of layer 5"), std::string::npos);
    const auto r = test::RunCommand("(sh partner.sh > partner.log 2>&1 & OMP_NUM_THREADS=2 " + test::TimeLimit(300) +
                                        test::ShellQuote(test::ProgramPath("fluvorvzo64")) +
                                        " demo.ctl </dev/null; code=$?; wait; exit $code)",
                                    dir.path());
    ASSERT_EQ(r.exitCode, 0) << r.output << test::ReadFile(dir.file("partner.log"));
    const test::AsciiGrid soil = test::ReadAsciiGrid(dir.file("grids/soil.asc"));
    const test::AsciiGrid balance = test::ReadAsciiGrid(dir.file("1.balance.asc"));
    int checked = 0;
    for (std::size_t i = 0; i < cells.size(); ++i) {
        if (cells[i] == TableCell::outside) continue;
        const int type = static_cast<int>(soil.values[i]);
        ASSERT_TRUE(type == 1 || type == 2) << i;
        double expected = 0;
        if (cells[i] == TableCell::rises) {
            // The table at the top of layer 5 (0.4 m) rises 0.05 m into layer
            // 4, which held the water of 0.15 m of suction (its centre above
            // that of layer 5); layer 5 was saturated.
            expected = 1000 * 0.05 * (kUpper[type].thetaSat - kUpper[type].Theta(0.15));
        } else if (cells[i] == TableCell::falls) {
            // It falls from 0.4 m to 1.0 m: layers 5 and 6 whole and layer 7
            // down to 1.0 m release their pores drained to 3.45 m of suction.
            expected = -1000 * 0.6 * (kLower[type].thetaSat - kLower[type].Theta(3.45));
        }
        // The grid holds six digits.
        EXPECT_NEAR(balance.values[i], expected, 1e-6 + 1e-5 * std::fabs(expected)) << "cell " << i;
        ++checked;
    }
    EXPECT_GT(checked, 50);
    // In the steps after, the columns whose table comes from outside give
    // no baseflow; the cell without a value keeps its own.
    for (const char* step : {"2", "3"}) {
        const test::AsciiGrid baseflow = test::ReadAsciiGrid(dir.file(std::string(step) + ".baseflow.asc"));
        for (std::size_t i = 0; i < cells.size(); ++i) {
            if (cells[i] == TableCell::outside) continue;
            if (cells[i] == TableCell::noValue)
                EXPECT_GT(baseflow.values[i], 0) << step;
            else
                EXPECT_EQ(baseflow.values[i], 0) << step << " cell " << i;
        }
    }
}

}  // namespace
}  // namespace fluvor
