#include <gtest/gtest.h>
#include <omp.h>

#include <cstring>
#include <vector>

#include "unit/unsatzone/soil_model_fixture.h"

namespace fluvor {
namespace {

using test::SoilBasin;
using test::SoilBlock;
using test::SoilSection;
using test::ColumnWater;
using test::TestGrid;

const std::string kLoam10 = SoilBlock(1, 10, 0.1);

double CellWater(unsatzonmodellklasse& m, int r, int c) {
    double s = 0;
    const SoilTableEntry& soil = m.soilTable[1];
    for (int k = 1; k <= m.layerCount; ++k) s += m.theta.stack[r][c][k] * soil.thickness[static_cast<std::size_t>(k)] * 1000;
    return s;
}

// Runs 48 hourly sub-steps of rain then dry weather and returns the theta
// stacks of every cell; checks the water balance of every cell and sub-step.
std::vector<double> RunBasin(int threads) {
    omp_set_num_threads(threads);
    SoilBasin basin(2, 3, SoilSection().Text(), {kLoam10});
    int errorCode = -1;
    auto model = basin.Make(errorCode);
    EXPECT_EQ(errorCode, 0) << basin.Console();
    model->SelectWaterInputGrid(false);
    double** input = model->waterInput;
    std::vector<double> out;
    for (int n = 0; n < 48; ++n) {
        for (int r = 1; r <= 2; ++r)
            for (int c = 1; c <= 3; ++c) {
                input[r][c] = n < 12 ? 1.0 + r + c : 0;
                model->potTranspiration[1][r][c] = 0.15;
                model->potEvaporation[r][c] = 0.05;
            }
        std::vector<double> before;
        for (int r = 1; r <= 2; ++r)
            for (int c = 1; c <= 3; ++c) before.push_back(CellWater(*model, r, c) - model->balance.grid[r][c]);
        test::ClearRealEvapotranspiration(*model);
        model->ComputeSoilSubStep(0, n % 24, 1 + n / 24, 1, 2001, 1);
        std::size_t i = 0;
        for (int r = 1; r <= 2; ++r)
            for (int c = 1; c <= 3; ++c, ++i) {
                const double out = model->directflow.grid[r][c] + model->interflow.grid[r][c] +
                                   model->baseflow.grid[r][c] + model->realTranspiration[0][r][c];
                const double change = CellWater(*model, r, c) - model->balance.grid[r][c] - before[i];
                EXPECT_NEAR(change, input[r][c] - out, 1e-9 * before[i]) << "cell " << r << " " << c << " step " << n;
                EXPECT_LE(model->realTranspiration[0][r][c], (0.15 + 0.05) * (1 + 1e-9));
            }
    }
    for (int r = 1; r <= 2; ++r)
        for (int c = 1; c <= 3; ++c)
            for (int k = 1; k <= model->layerCount; ++k) out.push_back(model->theta.stack[r][c][k]);
    return out;
}

TEST(SoilSubStep, EveryCellKeepsItsWaterAndThreadsGiveTheSameColumns) {
    const std::vector<double> one = RunBasin(1);
    const std::vector<double> four = RunBasin(4);
    ASSERT_EQ(one.size(), four.size());
    EXPECT_EQ(std::memcmp(one.data(), four.data(), one.size() * sizeof(double)), 0);
    // The rain reached the columns.
    EXPECT_NE(one.front(), 0.0);
}

// A step split into 1, 2 or 4 sub-steps: the evapotranspiration grids add
// up over the sub-steps, so a step reports the water that left in all of
// them, and every step's balance closes with what the grids say.
TEST(SoilSubStep, EvapotranspirationOfAStepIsTheSumOfItsSubSteps) {
    omp_set_num_threads(1);
    std::vector<double> totals;
    for (const int subSteps : {1, 2, 4}) {
        SoilBasin basin(1, 2, SoilSection().Text(), {kLoam10});
        int errorCode = -1;
        auto model = basin.Make(errorCode, subSteps);
        ASSERT_EQ(errorCode, 0) << basin.Console();
        model->SelectWaterInputGrid(false);
        double total = 0;
        for (int n = 0; n < 48; ++n) {
            std::vector<double> before, runoff(3, 0.0);
            for (int c = 1; c <= 2; ++c) {
                model->waterInput[1][c] = n < 6 ? 2.0 * c : 0;
                model->potTranspiration[1][1][c] = 0.3;
                model->potEvaporation[1][c] = 0.1;
                before.push_back(ColumnWater(*model, 1, c));
            }
            test::ClearRealEvapotranspiration(*model);
            for (int k = 1; k <= subSteps; ++k) {
                model->ComputeSoilSubStep(0, n % 24, 1 + n / 24, 7, 2001, k);
                for (int c = 1; c <= 2; ++c)
                    runoff[c] += model->directflow.grid[1][c] + model->interflow.grid[1][c] + model->baseflow.grid[1][c];
            }
            for (int c = 1; c <= 2; ++c) {
                const double et = model->realTranspiration[0][1][c];
                EXPECT_NEAR(et, model->realTranspiration[1][1][c] + model->realEvaporation[1][c], 1e-12);
                const double change = ColumnWater(*model, 1, c) - before[static_cast<std::size_t>(c - 1)];
                EXPECT_NEAR(change, model->waterInput[1][c] - runoff[c] - et, 1e-9 * before[0])
                    << subSteps << " sub-steps, cell " << c << " step " << n;
                total += et;
            }
        }
        totals.push_back(total);
    }
    // Two days of a moist loam under 0.4 mm/h of demand: nearly all of it.
    EXPECT_GT(totals[0], 0.9 * 2 * 48 * 0.4);
    EXPECT_NEAR(totals[1], totals[0], 0.01 * totals[0]);
    EXPECT_NEAR(totals[2], totals[0], 0.01 * totals[0]);
}

// Water held by a linear storage whose outflow over a step is q (mm per step)
// with the recession factor h: Q_t = h Q_(t-1) + (1 - h) I_t conserves the
// storage S = Q h / (1 - h).
double LinearStorageContent(double q, double h) { return h < 1 ? q * h / (1 - h) : 0; }

// A basin of two sub-basins of three cells each, with flow times of zero to
// three steps, over 72 hourly steps (12 hours of rain, then dry weather) run
// as the application runs the soil model: step start, the sub-step, step end.
// What fell equals what the columns gained, the real evapotranspiration, the
// runoff Qg of the sub-basins over their areas and the water still in the
// zones and the two linear storages of every sub-basin.
TEST(SoilStep, BasinWaterBalanceClosesThroughZonesAndStorages) {
    omp_set_num_threads(1);
    SoilSection section;
    section.row["codes"] = "1 2";
    section.parameters = {"2 3", "5 8", "1 1", "0.5 0.7", "0.1 0.2", "0.2 0.2"};
    SoilBasin basin(2, 3, section.Text(), {SoilBlock(1, 10, 0.1)}, {1, 1, 2, 1, 2, 2});
    TestGrid& flow = basin.grids.Add("flow_times", 0.0);
    flow[1][2] = 3600, flow[1][3] = 4000, flow[2][1] = 7300, flow[2][3] = 10000;
    int errorCode = -1;
    auto model = basin.Make(errorCode);
    ASSERT_EQ(errorCode, 0) << basin.Console();
    model->CreateTracerGrids(errorCode, 0, nullptr, nullptr, 0);
    ASSERT_EQ(errorCode, 0) << basin.Console();
    model->SelectWaterInputGrid(false);
    ASSERT_EQ(model->maxzeit[2], 3);

    const double area[] = {0, 3, 3};  // cells per sub-basin (no RelCellArea)
    const auto stored = [&]() {
        double w = 0;
        for (int r = 1; r <= 2; ++r)
            for (int c = 1; c <= 3; ++c) w += CellWater(*model, r, c) - model->balance.grid[r][c];
        return w;
    };
    const auto inTransit = [&]() {
        double w = 0;
        for (int s = 1; s <= 2; ++s) {
            const auto i = static_cast<std::size_t>(s);
            w += area[s] * LinearStorageContent(model->QDd[0][s], std::exp(-60.0 / model->kelsqd[i]));
            w += area[s] * LinearStorageContent(model->QIi[0][s], std::exp(-60.0 / model->kelsqi[i]));
            // Zone 1 was released at the end of the step; the zones behind
            // it hold their cells' yields (weight 1 each, one sub-step).
            for (auto* queues : {&model->zoneFZT_QD, &model->zoneFZT_QI})
                for (int z = 2; z <= model->maxzeit[i]; ++z) w += (*queues)[0][i][z].sx;
        }
        return w;
    };
    const double start = stored();
    double fallen = 0, evaporated = 0, runoff = 0, peak = 0;
    for (int n = 0; n < 72; ++n) {
        for (int r = 1; r <= 2; ++r)
            for (int c = 1; c <= 3; ++c) {
                model->waterInput[r][c] = n < 12 ? 4.0 + r + 2 * c : 0;
                model->potTranspiration[1][r][c] = 0.15;
                model->potEvaporation[r][c] = 0.05;
            }
        model->BeginSoilStep(0, n % 24, 1 + n / 24, 1, 2001, 0);
        test::ClearRealEvapotranspiration(*model);
        model->ComputeSoilSubStep(0, n % 24, 1 + n / 24, 1, 2001, 1);
        model->FinishSoilStep(0, n % 24, 1 + n / 24, 1, 2001, 0);
        for (int r = 1; r <= 2; ++r)
            for (int c = 1; c <= 3; ++c) {
                fallen += model->waterInput[r][c];
                evaporated += model->realTranspiration[0][r][c];
            }
        for (int s = 1; s <= 2; ++s) runoff += model->Qg[0][s] * area[s];
        peak = std::max(peak, model->Qg[0][1]);
    }
    const double residual = fallen - (stored() - start) - evaporated - runoff - inTransit();
    EXPECT_NEAR(residual, 0.0, 1e-9 * fallen) << "fallen " << fallen << " runoff " << runoff;
    // The storm made runoff and the dry days let it recede.
    EXPECT_GT(runoff, 0.01 * fallen);
    EXPECT_LT(model->Qg[0][1], peak);
}

}  // namespace
}  // namespace fluvor

namespace fluvor {
namespace {

// Lines of the iteration log in the basin's directory.
int LogLines(const std::string& text) {
    int n = 0;
    for (const std::string& line : test::SplitLines(text))
        if (line.find("ziter=") != std::string::npos) ++n;
    return n;
}

// An inner step that needs more than 100 passes leaves one line per cell in
// the log; 100 passes leave none; a log that cannot be opened ends the
// sub-step with 5 and its message, whatever the number of threads.
TEST(SoilSubStep, IterationLogAndItsFailure) {
    for (const int passes : {100, 101}) {
        SoilBasin basin(1, 2, SoilSection().Text(), {kLoam10});
        int errorCode = -1;
        auto model = basin.Make(errorCode);
        ASSERT_EQ(errorCode, 0) << basin.Console();
        model->SelectWaterInputGrid(false);
        model->max_error = -1;  // never met: every inner step runs all passes
        model->max_iterations = passes;
        model->waterInput[1][1] = model->waterInput[1][2] = 4;
        const int before = LogLines(basin.File("modell_0.log"));
        model->ComputeSoilSubStep(0, 7, 3, 5, 2001, 1);
        const std::string log = basin.File("modell_0.log");
        EXPECT_EQ(LogLines(log) - before, passes == 101 ? 2 : 0) << log;
        if (passes == 101) EXPECT_NE(log.find(" 3. 5.,  7 h r=  1, c=  2 : ziter=101, max_err = "), std::string::npos);
    }
    omp_set_num_threads(4);
    SoilBasin basin(3, 2, SoilSection().Text(), {kLoam10});
    int errorCode = -1;
    auto model = basin.Make(errorCode);
    ASSERT_EQ(errorCode, 0);
    model->SelectWaterInputGrid(false);
    model->max_error = -1;  // never met: every inner step runs all passes
    model->max_iterations = 101;
    std::filesystem::remove(basin.grids.diag.dir.file("modell_0.log"));
    std::filesystem::create_directory(basin.grids.diag.dir.file("modell_0.log"));
    int thrown = 0;
    try {
        model->ComputeSoilSubStep(0, 7, 3, 5, 2001, 1);
    } catch (int code) {
        thrown = code;
    }
    EXPECT_EQ(thrown, 5);
    const std::string console = basin.Console();
    EXPECT_NE(console.find("FATAL: error opening log-file modell_0.log"), std::string::npos) << console;
    omp_set_num_threads(1);
}

}  // namespace
}  // namespace fluvor

namespace fluvor {
namespace {

// A cell under more than 10 mm of snow sends SnowRunoff_fraction (0.2 here)
// of its water input straight to direct runoff; 10 mm exactly splits nothing.
TEST(SoilSubStep, SnowCoveredCellsSendTheirShareOfTheInputToDirectRunoff) {
    SoilBasin basin(1, 3, SoilSection().Text(), {kLoam10});
    TestGrid& snow = basin.grids.Add("snowstorage_solid", 0.0);
    snow[1][2] = 10, snow[1][3] = 10.001;
    int errorCode = -1;
    auto model = basin.Make(errorCode);
    ASSERT_EQ(errorCode, 0) << basin.Console();
    model->SelectWaterInputGrid(false);
    const double W = 1.5;
    for (int c = 1; c <= 3; ++c) model->waterInput[1][c] = W;
    test::ClearRealEvapotranspiration(*model);
    model->ComputeSoilSubStep(0, 0, 1, 1, 2001, 1);
    // The soil takes 1.5 mm in an hour whole; what runs off is the split.
    EXPECT_NEAR(model->directflow.grid[1][1], 0, 1e-6);
    EXPECT_NEAR(model->directflow.grid[1][2], 0, 1e-6);
    EXPECT_NEAR(model->directflow.grid[1][3], 0.2 * W, 1e-6);
    EXPECT_NEAR(model->totalInfiltration.grid[1][3], 0.8 * W, 1e-6);
    EXPECT_NEAR(model->infiltrationExcess.grid[1][3], 0.2 * W, 1e-6);
}

}  // namespace
}  // namespace fluvor

namespace fluvor {
namespace {

// The sub-step's summaries for the neighbours: ETR2ETP (real over potential
// transpiration, at most 1 without irrigation), MeanThetaInRootZone (the
// suction of the root zone's mean relative saturation) and gw_storage_coeff_1
// (the drainable pores of a falling table, else the empty pores of the
// table layer), each from what the sub-step left in the grids.
TEST(SoilSubStep, SummariesForTheNeighboursFollowTheColumn) {
    SoilBasin basin(1, 2, SoilSection().Text(), {kLoam10});
    TestGrid& ratio = basin.grids.Add("ETR2ETP", 7.0);
    TestGrid& storage = basin.grids.Add("gw_storage_coeff_1", 7.0);
    int errorCode = -1;
    auto model = basin.Make(errorCode);
    ASSERT_EQ(errorCode, 0) << basin.Console();
    model->SelectWaterInputGrid(false);
    const SoilTableEntry& soil = model->soilTable[1];
    // Cell 2 dries out: its roots meet dry stress.
    for (int k = 1; k <= model->layerCount; ++k) model->theta.stack[1][2][k] = 0.1;
    std::vector<double> tableBefore;
    for (int c = 1; c <= 2; ++c) {
        model->potTranspiration[1][1][c] = 0.3;
        model->potEvaporation[1][c] = 0.1;
        tableBefore.push_back(model->groundwaterDistance.grid[1][c]);
    }
    test::ClearRealEvapotranspiration(*model);
    model->ComputeSoilSubStep(0, 12, 1, 7, 2001, 1);
    for (int c = 1; c <= 2; ++c) {
        const double* theta = model->theta.stack[1][c];
        EXPECT_NEAR(ratio[1][c], std::min(1.0, model->realTranspiration[1][1][c] / 0.3), 1e-12) << c;
        const double root = 0.3;  // root_depth1 of the basin, three layers of 0.1 m
        const double meanSaturation = (theta[1] / soil.theta_sat[1] + theta[2] / soil.theta_sat[2] +
                                       theta[3] / soil.theta_sat[3]) * 0.1 / root;
        EXPECT_NEAR(model->meanThetaRootZone.grid[1][c], soil.GetSuctionFromTheta(1, meanSaturation, -1, -1),
                    1e-9 * model->meanThetaRootZone.grid[1][c])
            << c;
        const int l = static_cast<int>(model->groundwaterLevel.grid[1][c]);
        const auto i = static_cast<std::size_t>(l);
        const double fell = std::max(0.01, soil.theta_sat[i] - soil.GetThetaFromSuction(l, 3.45, -1, -1));
        const double empty = std::max(0.01, soil.theta_sat[i] - theta[l]);
        EXPECT_DOUBLE_EQ(storage[1][c],
                         model->groundwaterDistance.grid[1][c] < tableBefore[static_cast<std::size_t>(c - 1)] ? fell
                                                                                                               : empty)
            << c;
    }
    EXPECT_LT(ratio[1][2], 0.9);
    EXPECT_GT(ratio[1][1], ratio[1][2]);
}

}  // namespace
}  // namespace fluvor
