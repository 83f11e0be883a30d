// The heat transfer inside the soil model: its settings and their checks, the
// grids made at construction, the pre-spin-up and the column step with frozen
// soil.
#include <gtest/gtest.h>
#include <omp.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "tables/landuse_table_entry.h"
#include "unit/unsatzone/soil_model_fixture.h"

namespace fluvor {
namespace {

using test::SoilBasin;
using test::SoilBlock;
using test::SoilSection;

const std::string kLoam10 = SoilBlock(1, 10, 0.1);

// [heat_transfer] with the defaults, the given method and step limits.
std::string HeatSection(int method = 11, double shortest = 60, double longest = 1800, const std::string& sw = "1") {
    std::string t = "[heat_transfer]\n" + sw + "\n" + std::to_string(method) + " method\n0\n0\n";
    const double values[] = {12.0, -0.007, 800, 1500, 0.58, 1e-10, 0.5562, 2.33, 4187, 1940,
                             2090, 334000, 1000, 1.22, 0.5,   shortest, longest, 1.0, 1.0};
    std::ostringstream text;
    text.precision(17);
    for (double v : values) text << v << "\n";
    t += text.str();
    return t + "temperature.txt\ntemper.stat 0\ntemper_stack\n0\nthawdepth\n0\nse_stack\n0\n";
}

// The default [heat_transfer] with the latent heat of fusion as written.
std::string WithLatentHeat(const std::string& latent) {
    std::string t = HeatSection();
    const std::size_t at = t.find("\n334000\n");
    return t.replace(at + 1, 6, latent);
}

// [ArcVegIntegration] with one climate zone line per entry of nmin.
std::string ArcVegSection(int sw, int zones, int pgps, const std::vector<std::string>& nmin, int actual = 1,
                          int layers = 2, const std::string& density = "500") {
    std::string t = "[ArcVegIntegration]\n" + std::to_string(sw) + "\n150\n270\n7\n" + std::to_string(zones) + " " +
                    std::to_string(pgps) + "\n";
    for (const std::string& line : nmin) t += line + "\n";
    t += std::to_string(actual) + "\n1\n" + std::to_string(layers) + "\n" + density + "\n";
    for (int k = 0; k < 12; ++k) t += "av" + std::to_string(k) + "\n0\n";
    return t;
}

struct HeatBasin : SoilBasin {
    HeatBasin(int rows, int cols, const std::string& extra, int minutes = 60)
        : SoilBasin(rows, cols, SoilSection().Text(1, minutes) + extra, {kLoam10}) {
        air = &grids.Add("temperature", 5.0);
        landuse.resize(2);
        landuse[0].code = 1;
        landuse[1].code = 1;
        grids.context.landuseTable = landuse.data();
    }
    std::vector<LanduseTableEntry> landuse;
    test::TestGrid* air = nullptr;
};

TEST(HeatModelSettings, FaultyValuesEndTheConstructionWithTheirCodes) {
    const std::string heat = HeatSection();
    struct Case {
        std::string text;
        int code;
        std::string message;
    };
    const Case cases[] = {
        {HeatSection(11, 0), 17, "dTModShortestStep"},
        {HeatSection(11, 60, -5), 17, "dTModLongestStep"},
        // A decimal comma: no number.
        {WithLatentHeat("1,5"), 17, " dTModLatHeat unsatzon_model \"1,5\" is no number"},
        {WithLatentHeat("0"), 17, "dTModLatHeat (0)"},
        {WithLatentHeat("-334000"), 17, "dTModLatHeat (-334000)"},
        // kJ/kg where J/kg are read.
        {WithLatentHeat("333.7"), 17, "dTModLatHeat (333.7)"},
        {ArcVegSection(1, 1, 5, {"1 1 1 1 1"}), 1501, "only available if heat_transfer is switched on"},
        {HeatSection(11, 60, 1800, "-1") + ArcVegSection(1, 1, 5, {"1 1 1 1 1"}), 1501, "heat_transfer"},
        {heat + ArcVegSection(1, 0, 5, {}), 1502, "must be both provided"},
        {heat + ArcVegSection(1, 2, 3, {"0.1 0.2 0.3", "0.1 0.2"}), 1503,
         "for climate zone 2 and PGP 3 could not be read"},
        {heat + ArcVegSection(1, 1, 5, {"1 1 1 1 1"}, 2), 1504, "not in range of NMin params"},
        {heat + ArcVegSection(1, 1, 5, {"1 1 1 1 1"}, 1, 11), 1507, "not in range of soil table layers (1 to 10)"},
        {heat + ArcVegSection(1, 1, 5, {"1 1 1 1 1"}, 1, 2, "1"), 1508, "not in a feasible range"},
        {heat + ArcVegSection(1, 1, 5, {"1 1 1 1 1"}, 1, 2, "1000.5"), 1508, "not in a feasible range"},
        // The core can reach five growing periods: fewer fail at set-up.
        {heat + ArcVegSection(1, 1, 3, {"1 1 1"}), 1505, "AVNumPGPs = 3"},
    };
    for (const Case& c : cases) {
        HeatBasin basin(1, 1, c.text);
        EXPECT_EQ(basin.FailureCode(), c.code) << c.text;
        EXPECT_NE(basin.Console().find(c.message), std::string::npos) << basin.Console();
    }
    // The short line is echoed.
    HeatBasin shortLine(1, 1, heat + ArcVegSection(1, 2, 3, {"0.1 0.2 0.3", "0.1 0.2"}));
    shortLine.FailureCode();
    EXPECT_NE(shortLine.Console().find("This is the last line read in: 0.1 0.2"), std::string::npos);
    // Switched off, the section is still read through and checked; the
    // limits 1000 and the full layer count pass.
    HeatBasin off(1, 1, heat + ArcVegSection(0, 1, 3, {"1 1 1"}, 1, 10, "1000"));
    int errorCode = -1;
    off.Make(errorCode);
    EXPECT_EQ(errorCode, 0) << off.Console();
    // Water's heat of fusion at 0 degC, in J/kg.
    HeatBasin water(1, 1, WithLatentHeat("333.7e3"));
    errorCode = -1;
    water.Make(errorCode);
    EXPECT_EQ(errorCode, 0) << water.Console();
}

TEST(HeatModelGrids, LowerBoundaryDefaultsAndInitialProfiles) {
    HeatBasin basin(2, 2, HeatSection());
    (*basin.elevation)[2][2] = 1000;
    int errorCode = -1;
    auto model = basin.Make(errorCode);
    ASSERT_EQ(errorCode, 0) << basin.Console();
    ASSERT_TRUE(model->HeatOn());
    for (int r = 1; r <= 2; ++r)
        for (int c = 1; c <= 2; ++c) {
            const double z = model->geodeticHeads.stack[r][c][0];
            EXPECT_NEAR(model->tLowerGrid[r][c], 12 - 0.007 * z, 1e-12);
        }
    EXPECT_NEAR(model->tLowerGrid[2][2], 5, 0.1);
    bool written = false;
    for (const auto& f : std::filesystem::directory_iterator(basin.grids.diag.dir.path()))
        written = written || f.path().filename().string().rfind("T_Lower_Boundary_Condition_000", 0) == 0;
    EXPECT_TRUE(written);
    // The soil entry had no heat values: the section's defaults.
    EXPECT_EQ(basin.soil[1].DryDensity[3], 1500);
    EXPECT_EQ(basin.soil[1].DryThermalConduct[10], 0.58);
    // ... and the frozen-soil minimum conductivity, which a fully frozen
    // saturated layer takes: ln K = (1 - e) ln K_unfrozen + e ln K_min, e = 1.
    EXPECT_EQ(basin.soil[1].KMinFrozenSoil, 1e-10);
    double conductivity[11] = {}, frozen[11] = {}, theta[11], thetaSat[11];
    for (int k = 1; k <= 10; ++k) theta[k] = thetaSat[k] = 0.4;
    basin.soil[1].GetFrozenConductivities(conductivity, frozen, theta, thetaSat);
    EXPECT_NEAR(conductivity[1], 1e-10, 1e-22);
    // The first sub-step sets the profiles from the air to the boundary.
    ASSERT_TRUE(model->heat.temperaturesToInitialise);
    model->BeginHeatSubStep();
    EXPECT_FALSE(model->heat.temperaturesToInitialise);
    const double* h = model->geodeticHeads.stack[1][1];
    const double* T = model->soilTemperature.stack[1][1];
    const double tl = model->tLowerGrid[1][1];
    for (int k = 1; k <= 10; ++k) {
        const double w = (h[0] - (h[k - 1] + h[k]) / 2) / (h[0] - h[10]);
        EXPECT_NEAR(T[k], (1 - w) * 5 + w * tl, 1e-12);
    }
}

TEST(HeatModelGrids, NegativeSwitchIsOffEverywhere) {
    HeatBasin basin(1, 1, "[heat_transfer]\n-1\n");
    int errorCode = -1;
    auto model = basin.Make(errorCode);
    ASSERT_EQ(errorCode, 0) << basin.Console();
    EXPECT_FALSE(model->HeatOn());
    EXPECT_FALSE(model->IsHeatTransferActive());
    EXPECT_EQ(basin.Stack("Soil_Temperature_Stack"), nullptr);
    EXPECT_EQ(model->thawDepthTMod.grid, nullptr);
    // Nor is the lower-boundary grid made or written.
    EXPECT_EQ(model->tLowerGrid, nullptr);
    for (const auto& f : std::filesystem::directory_iterator(basin.grids.diag.dir.path()))
        EXPECT_NE(f.path().filename().string().rfind("T_Lower_Boundary_Condition", 0), 0u) << f.path();
    try {
        model->AccumulatePreSpinUp(0, 1, 1, 1, 2001);
        ADD_FAILURE() << "pre-spin-up ran without heat transfer";
    } catch (int code) {
        EXPECT_EQ(code, 1040);
    }
}

// A year of daily steps T = A sin(2 pi (d + 0.5) / 365): the degree days and
// the level of the stack near 1 m against the TTOP relation written here.
TEST(HeatModelPreSpinUp, SinusoidalYearGivesTheTtopProfile) {
    // One cell: a parallel region per step costs more than it gives.
    omp_set_num_threads(1);
    for (bool existing : {false, true}) {
        HeatBasin basin(1, 1, HeatSection(), 1440);
        if (existing) basin.grids.Add("FreezingDegreeDays", 77.0);
        const double A = 10, mean = -3;
        int errorCode = -1;
        auto model = basin.Make(errorCode);
        ASSERT_EQ(errorCode, 0) << basin.Console();
        double fdd = 0, tdd = 0;
        for (int d = 0; d < 365; ++d) {
            const double T = mean + A * std::sin(2 * 3.14159265358979323846 * (d + 0.5) / 365);
            (*basin.air)[1][1] = T;
            (T < 0 ? fdd : tdd) += std::fabs(T);
            // A daily step at hour 1 closes its day.
            model->AccumulatePreSpinUp(0, 1, 1, 1, 2001);
        }
        EXPECT_NEAR(model->freezingDegreeDaysGrid[1][1], fdd, 1e-9 * fdd);
        EXPECT_NEAR(model->thawingDegreeDays.grid[1][1], tdd, 1e-9 * tdd);
        model->FinishPreSpinUp();
        // Ten layers of 0.1 m: level 10 holds G; the reference layer is 3.
        const double theta = model->theta.stack[1][1][3], n = basin.soil[1].theta_sat[3];
        const auto lambda = [&](double fluid) {
            const double s = theta + 1 - n;
            return s * std::pow(0.58, (1 - n) / s) * std::pow(fluid, theta / s) + (n - theta) * 0.0262;
        };
        const double years = 365.0 * 1440 / 525960;
        const double G = (lambda(0.5562) * tdd - lambda(2.33) * fdd) / (lambda(2.33) * years * 365);
        ASSERT_LT(G, 0);
        EXPECT_NEAR(model->soilTemperature.stack[1][1][10], G, 1e-9);
        EXPECT_NEAR(model->soilTemperature.stack[1][1][0], mean, 1e-9);
        EXPECT_FALSE(model->heat.temperaturesToInitialise);
        EXPECT_EQ(model->freezingDegreeDaysGrid, nullptr);
    }
}

std::vector<double> FreezeBasin(int threads) {
    omp_set_num_threads(threads);
    HeatBasin basin(2, 3, HeatSection());
    int errorCode = -1;
    auto model = basin.Make(errorCode);
    EXPECT_EQ(errorCode, 0) << basin.Console();
    model->SelectWaterInputGrid(false);
    std::vector<double> out;
    const auto water = [&](int r, int c) {
        double s = 0;
        for (int k = 1; k <= 10; ++k) s += model->theta.stack[r][c][k] * 0.1 * 1000;
        return s - model->balance.grid[r][c];
    };
    for (int n = 0; n < 72; ++n) {
        for (int r = 1; r <= 2; ++r)
            for (int c = 1; c <= 3; ++c) {
                (*basin.air)[r][c] = -15.0 - r - c;
                model->waterInput[r][c] = n % 12 == 0 ? 2.0 : 0;
            }
        std::vector<double> before;
        for (int r = 1; r <= 2; ++r)
            for (int c = 1; c <= 3; ++c) before.push_back(water(r, c));
        test::ClearRealEvapotranspiration(*model);
        model->ComputeSoilSubStep(0, n % 24 + 1, 1 + n / 24, 1, 2001, 1);
        std::size_t i = 0;
        for (int r = 1; r <= 2; ++r)
            for (int c = 1; c <= 3; ++c, ++i) {
                const double gone = model->directflow.grid[r][c] + model->interflow.grid[r][c] +
                                    model->baseflow.grid[r][c] + model->realTranspiration[0][r][c];
                EXPECT_NEAR(water(r, c) - before[i], model->waterInput[r][c] - gone, 1e-9 * before[i])
                    << "cell " << r << " " << c << " step " << n;
            }
    }
    for (int r = 1; r <= 2; ++r)
        for (int c = 1; c <= 3; ++c) {
            // Three days of hard frost freeze the top layer; frozen ground
            // over thawed is no active layer over permafrost: thaw depth 0.
            EXPECT_LT(model->soilTemperature.stack[r][c][1], 0);
            EXPECT_LT(model->soilSE.stack[r][c][1], 0.5);
            EXPECT_EQ(model->thawDepthTMod.grid[r][c], 0);
            for (int k = 1; k <= 10; ++k) {
                out.push_back(model->soilTemperature.stack[r][c][k]);
                out.push_back(model->theta.stack[r][c][k]);
            }
        }
    return out;
}

TEST(HeatModelStep, FrostFreezesTheColumnsKeepingTheirWaterAndThreadCountsAgree) {
    const std::vector<double> one = FreezeBasin(1), four = FreezeBasin(4);
    ASSERT_EQ(one.size(), four.size());
    EXPECT_EQ(0, std::memcmp(one.data(), four.data(), one.size() * sizeof(double)));
}

// Three cells in frost, the third wholly under a glacier 100 m higher up, the
// control point on the first: the temperature point file gets one row per
// sub-step with the column's temperatures; the thaw-depth statistics carry
// every cell with weight 1; the glacier cell's column rests (no water moves)
// and its ground takes the temperatures of its neighbour, 0.7 K colder per
// 100 m. A glacier cell with no unglacierized cell near keeps its profile.
TEST(HeatModelStep, PointFileThawDepthStatisticsAndGlacierizedCells) {
    omp_set_num_threads(1);
    SoilSection section;
    section.row["control"] = "1 1";
    std::string heat = HeatSection();
    heat.replace(heat.find("temper.stat 0"), 13, "temper.stat 1001");
    SoilBasin basin(1, 3, section.Text() + heat, {kLoam10});
    basin.grids.Add("temperature", -8.0);
    test::TestGrid& ice = basin.grids.Add("ice_firn", 0.0);
    ice[1][3] = 1.5;
    (*basin.elevation)[1][3] = 600;
    std::vector<LanduseTableEntry> landuse(2);
    landuse[0].code = landuse[1].code = 1;
    basin.grids.context.landuseTable = landuse.data();
    int errorCode = -1;
    auto m = basin.Make(errorCode);
    ASSERT_EQ(errorCode, 0) << basin.Console();
    m->CreateTracerGrids(errorCode, 0, nullptr, nullptr, 0);
    ASSERT_EQ(errorCode, 0) << basin.Console();
    m->SelectWaterInputGrid(false);
    const std::vector<double> thetaBefore(m->theta.stack[1][3], m->theta.stack[1][3] + 11);
    for (int n = 0; n < 3; ++n) {
        for (int c = 1; c <= 3; ++c) m->waterInput[1][c] = 1.0;
        m->BeginSoilStep(0, n, 1, 1, 2001, 0);
        test::ClearRealEvapotranspiration(*m);
        m->ComputeSoilSubStep(0, n, 1, 1, 2001, 1);
        m->FinishSoilStep(0, n, 1, 1, 2001, 0);
    }
    m->FlushStatistics();

    const std::vector<std::string> lines = test::SplitLines(basin.File("temperature.txt"));
    ASSERT_GE(lines.size(), 4u);
    EXPECT_EQ(lines[0], "YY\tMM\tDD\tHH\ttemper[1][1][1]\t[2]\t[3]\t[4]\t[5]\t[6]\t[7]\t[8]\t[9]\t[10]\t");
    EXPECT_EQ(lines[3].rfind("2001\t1\t1\t2\t", 0), 0u) << lines[3];
    std::vector<double> last;
    for (std::size_t at = 0, next; at != std::string::npos; at = next == std::string::npos ? next : next + 1) {
        next = lines[3].find('\t', at);
        last.push_back(std::strtod(lines[3].substr(at, next - at).c_str(), nullptr));
    }
    ASSERT_EQ(last.size(), 14u);
    for (int k = 1; k <= 10; ++k)
        EXPECT_NEAR(last[static_cast<std::size_t>(3 + k)], m->soilTemperature.stack[1][1][k], 1e-5);
    EXPECT_LT(m->soilTemperature.stack[1][1][1], 0);  // the frost reached the column

    const std::string stat = basin.File("temper.stat");
    EXPECT_NE(stat.find("soil thaw depth [m] "), std::string::npos) << stat;

    for (int k = 0; k <= 10; ++k) {
        EXPECT_NEAR(m->soilTemperature.stack[1][3][k], m->soilTemperature.stack[1][2][k] - 0.7, 1e-12) << k;
        EXPECT_EQ(m->theta.stack[1][3][k], thetaBefore[static_cast<std::size_t>(k)]);
    }
    EXPECT_EQ(m->directflow.grid[1][3], 0);
    EXPECT_EQ(m->realEvaporation[1][3], 0);

    SoilBasin alone(1, 1, SoilSection().Text() + HeatSection(), {kLoam10});
    alone.grids.Add("temperature", -8.0);
    alone.grids.Add("ice_firn", 1.0);
    alone.grids.context.landuseTable = landuse.data();
    auto g = alone.Make(errorCode);
    ASSERT_EQ(errorCode, 0) << alone.Console();
    g->SelectWaterInputGrid(false);
    test::ClearRealEvapotranspiration(*g);
    g->ComputeSoilSubStep(0, 0, 1, 1, 2001, 1);
    const std::vector<double> start(g->soilTemperature.stack[1][1], g->soilTemperature.stack[1][1] + 11);
    test::ClearRealEvapotranspiration(*g);
    g->ComputeSoilSubStep(0, 1, 1, 1, 2001, 1);
    for (int k = 0; k <= 10; ++k) EXPECT_EQ(g->soilTemperature.stack[1][1][k], start[static_cast<std::size_t>(k)]);
}

// With sub-steps the thaw depth's statistic holds the depth the step ends
// with, as those of the columns' water do: frozen columns under a warm air
// thaw deeper in every sub-step, and the step's row is the mean over the
// cells of the depths the last sub-step left, not the mean over the
// sub-steps.
TEST(HeatModelStep, ThawDepthStatisticHoldsTheDepthTheStepEndsWith) {
    omp_set_num_threads(1);
    constexpr int kSubSteps = 3;
    std::string heat = HeatSection();
    heat.replace(heat.find("temper.stat 0"), 13, "temper.stat 2001");
    SoilBasin basin(1, 3, SoilSection().Text() + heat, {kLoam10});
    basin.grids.Add("temperature", 15.0);
    std::vector<LanduseTableEntry> landuse(2);
    landuse[0].code = landuse[1].code = 1;
    basin.grids.context.landuseTable = landuse.data();
    int errorCode = -1;
    auto m = basin.Make(errorCode, kSubSteps);
    ASSERT_EQ(errorCode, 0) << basin.Console();
    m->CreateTracerGrids(errorCode, 0, nullptr, nullptr, 0);
    ASSERT_EQ(errorCode, 0) << basin.Console();
    m->SelectWaterInputGrid(false);
    // A thawed top layer over frozen ground, a degree colder from cell to cell.
    m->heat.temperaturesToInitialise = false;
    for (int c = 1; c <= 3; ++c)
        for (int k = 1; k <= 10; ++k) m->soilTemperature.stack[1][c][k] = k == 1 ? 2.0 : -1.0 - c;
    m->BeginSoilStep(0, 1, 1, 7, 2001, 0);
    std::vector<double> depths;
    for (int k = 1; k <= kSubSteps; ++k) {
        test::ClearRealEvapotranspiration(*m);
        m->ComputeSoilSubStep(0, 1, 1, 7, 2001, k);
        double sum = 0;
        for (int c = 1; c <= 3; ++c) sum += m->thawDepthTMod.grid[1][c];
        depths.push_back(sum / 3);
    }
    // The fixture shows the rule: the thaw front (its height below the
    // surface, negative) moves down from sub-step to sub-step.
    EXPECT_LT(depths[0], 0);
    EXPECT_LT(depths[1], depths[0]);
    EXPECT_LT(depths[2], depths[1]);
    m->FinishSoilStep(0, 1, 1, 7, 2001, 0);
    const zonalstatistic* writer = m->thawDepthStatistic.writer.get();
    ASSERT_NE(writer, nullptr);
    ASSERT_EQ(writer->GetValueSlots(), 2);
    EXPECT_NEAR(writer->GetCurrentValues()[1], depths.back(), 1e-12 * std::fabs(depths.back()));
    m->FlushStatistics();
}

// The groundwater model fills the rows on either side of a process's rows in
// the thaw-depth and frozen-soil grids from its neighbours: a process holding
// row 2 of 3 keeps rows 1 to 3 of both (no-data outside its own row).
TEST(HeatModelGrids, ThawDepthGridsReachOneRowBeyondTheProcess) {
    HeatBasin basin(3, 2, HeatSection());
    basin.grids.Add("gw_k_x_1", 1e-4);
    basin.grids.Add("gw_k_y_1", 1e-4);
    basin.grids.context.firstOwnRow = basin.grids.context.lastOwnRow = 2;
    int errorCode = -1;
    auto m = basin.Make(errorCode);
    ASSERT_EQ(errorCode, 0) << basin.Console();
    for (double** g : {m->thawDepthTMod.grid, m->frozenSoilInGroundwater.grid}) {
        ASSERT_NE(g, nullptr);
        for (int r : {1, 3})
            for (int c = 1; c <= 2; ++c) {
                EXPECT_EQ(g[r][c], m->nodata);
                g[r][c] = -0.5;  // as the exchange writes it
            }
        EXPECT_NE(g[2][1], m->nodata);
    }
}

}  // namespace
}  // namespace fluvor
