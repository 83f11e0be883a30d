// The soil model's dynamic inner step: every sub-step of a column is cut
// into as many inner steps as its fastest layer above the groundwater table
// needs to pass its own thickness, the count lands in the number_of_substeps
// grid and its zone mean in the SUBSTEPS statistics.
#include <gtest/gtest.h>
#include <omp.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "tables/landuse_table_entry.h"
#include "unit/unsatzone/soil_model_fixture.h"

namespace fluvor {
namespace {

using test::SoilBasin;
using test::SoilSection;
using test::VanGenuchten;

constexpr double kStep = 3600;       // s, one sub-step per hourly step
constexpr double kLeastStep = 300;   // s

// Two horizons of 0.1 m layers: a slow top (4 layers) over a fast subsoil.
constexpr double kSlow = 1e-5, kFast = 2e-4, kGravel = 1e-2;  // m/s

std::string Block(int code, const std::string& layers, const std::string& ksat) {
    return std::to_string(code) + " soil { method = MultipleHorizons; layers = " + layers + "; ksat = " + ksat +
           "; theta_sat = 0.43 0.43; theta_res = 0.078 0.078; alpha = 3.6 3.6; Par_n = 1.56 1.56;"
           " thickness = 0.1 0.1; }\n";
}

// The relative conductivity the soil table gives for a water content: the
// van Genuchten-Mualem curve at the table's suction nodes, linear between
// them, the content first scaled above theta_r by f.
double RelativeConductivity(double theta, double f) {
    const VanGenuchten vg;
    const double m = 1 - 1 / vg.n;
    const double suctions[] = {0,   0.0005, 0.001, 0.002, 0.005, 0.007, 0.01, 0.02, 0.03, 0.05,
                               0.07, 0.1,   0.15,  0.2,   0.3,   0.4,   0.6,  0.8,  1.2,  1.6,
                               2.6,  3.45,  6.9,   20,    35,    50,    75,   100,  125,  150};
    std::vector<double> W, K;
    for (int j = 0; j < 30; ++j) {
        const double se = std::pow(1 / (1 + std::pow(vg.alpha * suctions[j], vg.n)), m);
        W.push_back(vg.thetaRes + (vg.thetaSat - vg.thetaRes) * se);
        K.push_back(std::sqrt(se) * std::pow(1 - std::pow(1 - std::pow(se, 1 / m), m), 2));
    }
    W.back() = vg.thetaRes, K.back() = 0;
    const double w = std::max(vg.thetaRes, vg.thetaRes + f * (theta - vg.thetaRes));
    if (w >= W.front()) return 1;
    std::size_t j = 0;
    while (j + 1 < W.size() && W[j + 1] > w) ++j;
    const double q = (w - W[j + 1]) / (W[j] - W[j + 1]);
    return (1 - q) * K[j + 1] + q * K[j];
}

// The count for a column of 0.1 m layers: dt = dz / (Kr Ks) over the top
// layer and every layer above the table layer gwl.
int ExpectedCount(const double* theta, const std::vector<double>& ksat, int gwl, bool watered, double f = 1) {
    double dtmin = kStep;
    for (int l = 1; l <= 10 && (l == 1 || l < gwl); ++l) {
        const double kr = watered ? 1 : RelativeConductivity(theta[l], f);
        if (kr > 0) dtmin = std::min(dtmin, 0.1 / (kr * ksat[static_cast<std::size_t>(l)]));
    }
    return static_cast<int>(std::ceil(kStep / std::max(kLeastStep, dtmin)));
}

SoilSection DynamicSection() {
    SoilSection s;
    s.row["method"] = "3";
    s.tail = "300 minimum step\nsubsteps.stat 2001\nsubsteps.asc\n0\n";
    return s;
}

std::vector<double> Ksat(double top, double below) {
    std::vector<double> k(11, below);
    for (int l = 0; l <= 4; ++l) k[static_cast<std::size_t>(l)] = top;
    return k;
}

// Six cells over six hours, rain on three of them for the first three:
// with rain a layer counts as saturated, the dry ones by their water content;
// only the layers above the table count, the top one always; the gravel
// would need 10 s steps and gets the least step of 300 s. Each step's count
// is worked out from the columns and table layers the step starts with, the
// water of every column balances with what it booked, and the SUBSTEPS
// statistics show the cells' mean count of each step.
TEST(DynamicInnerSteps, CountFollowsTheFastestLayerAboveTheTable) {
    omp_set_num_threads(2);
    SoilBasin basin(2, 3, DynamicSection().Text(),
                    {Block(1, "4 6", "1e-5 2e-4"), Block(2, "4 6", "1e-2 1e-2")});
    double** soilTypes = basin.grids.Grid("soil_types");
    soilTypes[2][1] = 2;
    int errorCode = -1;
    auto m = basin.Make(errorCode);
    ASSERT_EQ(errorCode, 0) << basin.Console();
    m->CreateTracerGrids(errorCode, 0, nullptr, nullptr, 0);
    ASSERT_EQ(errorCode, 0) << basin.Console();
    m->SelectWaterInputGrid(false);
    ASSERT_NE(m->numberOfSubsteps.grid, nullptr);

    struct Cell {
        int r, c;
        bool rain;
        int gwl;
    };
    // Table layers 10, 3, 10 / 10, 6, 1.
    const Cell cells[] = {{1, 1, true, 10}, {1, 2, true, 3}, {1, 3, false, 10},
                          {2, 1, true, 10}, {2, 2, false, 6}, {2, 3, false, 1}};
    // The dry columns start moist, at a suction of 4 cm (between two nodes
    // of the soil table) or 25 cm.
    const VanGenuchten vg;
    for (const Cell& cell : cells) {
        m->groundwaterLevel.grid[cell.r][cell.c] = cell.gwl;
        if (!cell.rain)
            for (int k = 1; k <= 10; ++k) m->theta.stack[cell.r][cell.c][k] = vg.Theta(cell.r == 1 ? 0.04 : 0.25);
    }
    std::vector<std::string> means;
    std::vector<int> counts;
    for (int n = 0; n < 6; ++n) {
        std::vector<int> expected;
        std::vector<double> before;
        for (const Cell& cell : cells) {
            m->waterInput[cell.r][cell.c] = cell.rain && n < 3 ? 4.0 : 0;
            m->potTranspiration[1][cell.r][cell.c] = 0.1;
            const bool gravel = cell.r == 2 && cell.c == 1;
            expected.push_back(ExpectedCount(m->theta.stack[cell.r][cell.c],
                                             gravel ? Ksat(kGravel, kGravel) : Ksat(kSlow, kFast),
                                             static_cast<int>(m->groundwaterLevel.grid[cell.r][cell.c]),
                                             m->waterInput[cell.r][cell.c] != 0));
            before.push_back(test::ColumnWater(*m, cell.r, cell.c));
        }
        m->BeginSoilStep(0, n + 1, 1, 7, 2001, 0);
        test::ClearRealEvapotranspiration(*m);
        m->ComputeSoilSubStep(0, n + 1, 1, 7, 2001, 1);
        m->FinishSoilStep(0, n + 1, 1, 7, 2001, 0);
        double sum = 0;
        for (std::size_t i = 0; i < std::size(cells); ++i) {
            const Cell& cell = cells[i];
            const int r = cell.r, c = cell.c;
            EXPECT_EQ(m->numberOfSubsteps.grid[r][c], expected[i]) << "cell " << r << " " << c << " step " << n;
            counts.push_back(static_cast<int>(m->numberOfSubsteps.grid[r][c]));
            sum += expected[i];
            const double out = m->directflow.grid[r][c] + m->interflow.grid[r][c] + m->baseflow.grid[r][c] +
                               m->realTranspiration[0][r][c];
            EXPECT_NEAR(test::ColumnWater(*m, r, c) - before[i], m->waterInput[r][c] - out, 1e-9 * before[i])
                << "cell " << r << " " << c << " step " << n;
        }
        std::ostringstream mean;
        mean.setf(std::ios::fixed);
        mean.precision(6);
        mean << sum / 6;
        means.push_back(mean.str());
    }
    // The cases the cells stand for, in the first step: rain over the fast
    // subsoil, 0.1 / 2e-4 = 500 s, 8 steps; the table in layer 3 leaves the
    // slow top alone, 1 step; the moist dry column (suction 4 cm) 4 steps;
    // (Kr about 0.44 there); the gravel the least step, 3600 / 300 = 12; the
    // drier column (25 cm) 1 step; the table in layer 1 leaves the slow top,
    // 1 step.
    counts.resize(6);
    EXPECT_EQ(counts, (std::vector<int>{8, 1, 4, 12, 1, 1}));
    m->FlushStatistics();
    const std::vector<std::string> lines = test::SplitLines(basin.File("substeps.stat"));
    std::string header;
    for (const std::string& line : lines) header += line + "\n";
    EXPECT_NE(header.find("Number_of_Substeps_per_Time_Step[-] "), std::string::npos) << header;
    std::vector<std::string> rows;
    for (const std::string& line : lines)
        if (line.rfind("2001\t", 0) == 0) rows.push_back(line);
    ASSERT_EQ(rows.size(), 6u) << header;
    for (std::size_t n = 0; n < rows.size(); ++n) {
        // The zone's mean and the domain's.
        EXPECT_EQ(rows[n].substr(rows[n].size() - 2 * means[n].size() - 1),
                  means[n] + "\t" + means[n])
            << rows[n];
    }
}

// With the heat on the ice slows a layer down to half its speed at most: the
// same moist column counts its layers at their water content halved above
// theta_r where more than half of its water is frozen, and at their own where
// it is thawed.
TEST(DynamicInnerSteps, FrozenLayersCountAtHalfTheirWater) {
    omp_set_num_threads(1);
    // The longest heat step is the whole step, so that the heat asks for no
    // more inner steps.
    const std::string heat = test::HeatTransferSection(11, 3600);
    SoilBasin basin(1, 2, DynamicSection().Text() + heat, {Block(1, "4 6", "2e-4 2e-4")});
    test::TestGrid& air = basin.grids.Add("temperature", -5.0);
    test::TestGrid& lower = basin.grids.Add("T_Lower_Boundary_Condition", -5.0);
    air[1][2] = lower[1][2] = 5.0;
    std::vector<LanduseTableEntry> landuse(2);
    landuse[0].code = landuse[1].code = 1;
    basin.grids.context.landuseTable = landuse.data();
    int errorCode = -1;
    auto m = basin.Make(errorCode);
    ASSERT_EQ(errorCode, 0) << basin.Console();
    m->SelectWaterInputGrid(false);
    const VanGenuchten vg;
    for (int c = 1; c <= 2; ++c) {
        m->groundwaterLevel.grid[1][c] = 10;
        m->waterInput[1][c] = 0;
        for (int k = 1; k <= 10; ++k) m->theta.stack[1][c][k] = vg.Theta(0.05);
    }
    const std::vector<double> ksat = Ksat(2e-4, 2e-4);
    const int frozen = ExpectedCount(m->theta.stack[1][1], ksat, 10, false, 0.5);
    const int thawed = ExpectedCount(m->theta.stack[1][2], ksat, 10, false, 1);
    test::ClearRealEvapotranspiration(*m);
    m->ComputeSoilSubStep(0, 1, 1, 1, 2001, 1);
    // The columns kept their temperatures: frozen at -5, thawed at +5.
    for (int k = 1; k <= 10; ++k) {
        EXPECT_LT(m->soilSE.stack[1][1][k], 0.5) << k;
        EXPECT_EQ(m->soilSE.stack[1][2][k], 1) << k;
    }
    EXPECT_EQ(m->numberOfSubsteps.grid[1][1], frozen);
    EXPECT_EQ(m->numberOfSubsteps.grid[1][2], thawed);
    EXPECT_LT(frozen, thawed);
}

}  // namespace
}  // namespace fluvor
