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
        model->ComputeSoilSubStep(0, n % 24, 1 + n / 24, 1, 2001, 1);
        std::size_t i = 0;
        for (int r = 1; r <= 2; ++r)
            for (int c = 1; c <= 3; ++c, ++i) {
                const double out = model->directflow.grid[r][c] + model->interflow.grid[r][c] +
                                   model->baseflow.grid[r][c] + model->realTranspiration[0][r][c] +
                                   model->realEvaporation[r][c];
                const double change = CellWater(*model, r, c) - model->balance.grid[r][c] - before[i];
                EXPECT_NEAR(change, input[r][c] - out, 1e-9 * before[i]) << "cell " << r << " " << c << " step " << n;
                EXPECT_LE(model->realTranspiration[0][r][c], 0.15 * (1 + 1e-9));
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

}  // namespace
}  // namespace fluvor
