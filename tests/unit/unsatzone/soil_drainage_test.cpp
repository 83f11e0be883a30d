// Drains in the soil columns: the layer a drain lies in, and what it takes
// from the column in a step, against the drain formula worked out by hand.
#include <gtest/gtest.h>
#include <omp.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "unit/unsatzone/soil_model_fixture.h"

namespace fluvor {
namespace {

// Mualem's relative conductivity (tortuosity 0.5) at a suction (m).
double RelativeConductivity(const test::VanGenuchten& vg, double suction) {
    const double m = 1 - 1 / vg.n;
    const double se = std::pow(1 + std::pow(vg.alpha * suction, vg.n), -m);
    const double inner = 1 - std::pow(1 - std::pow(se, 1 / m), m);
    return std::sqrt(se) * inner * inner;
}

// The loam of the drained columns: slow enough that an hour's drainage
// leaves the drain layer's conductivity as it was to a millionth.
test::VanGenuchten DrainedLoam() {
    test::VanGenuchten vg;
    vg.ksat = 3e-6;
    return vg;
}

// Two columns of ten 0.1 m layers of that loam on cells of 100 m, the table
// at the top of layer 9 (ini_gw_level 1.2: eight layers above it, each
// holding the water of the height of its centre above that of layer 9),
// drains 0.5 m and 0.25 m deep at 100 m and 50 m from each other.
std::unique_ptr<test::SoilBasin> DrainedBasin(const std::string& sectionText) {
    auto basin = std::make_unique<test::SoilBasin>(1, 2, sectionText,
                                                   std::vector<std::string>{test::SoilBlock(1, 10, 0.1, DrainedLoam())});
    test::TestGrid& depth = basin->grids.Add("drainage_depth", 0.5);
    test::TestGrid& distance = basin->grids.Add("drainage_distance", 100);
    depth[1][2] = 0.25;
    distance[1][2] = 50;
    return basin;
}

test::SoilSection DrainedSection() {
    test::SoilSection section;
    section.row["drain"] = "1";
    section.row["ini"] = "1.2";
    return section;
}

// What the drain of each column takes in an hour (mm), from the drain
// formula at the suction its layer starts with (0.4 m and 0.6 m).
std::vector<double> HourlyDrainage() {
    const test::VanGenuchten vg = DrainedLoam();
    return {0, 2 * RelativeConductivity(vg, 0.4) * 3e-6 * 0.1 / 100 * 100 / 100 * 3600 * 1000,
            2 * RelativeConductivity(vg, 0.6) * 3e-6 * 0.1 / 50 * 100 / 50 * 3600 * 1000};
}

// One dry hour: the drain takes 2 K_rel k_sat dz / D * cellsize / D from its
// layer, the only water that leaves sideways in a column of one soil, and
// the column loses no other water than what leaves it.
TEST(SoilDrainage, DrainLayerAndItsFlowInAStep) {
    omp_set_num_threads(1);
    const test::VanGenuchten vg = DrainedLoam();
    auto basinOwner = DrainedBasin(DrainedSection().Text());
    test::SoilBasin& basin = *basinOwner;
    int errorCode = -1;
    auto model = basin.Make(errorCode);
    ASSERT_EQ(errorCode, 0) << basin.Console();
    model->SelectWaterInputGrid(false);
    // The first layer whose bottom lies at least 0.49 m (0.24 m) deep.
    EXPECT_EQ(model->drainageLevel.grid[1][1], 5);
    EXPECT_EQ(model->drainageLevel.grid[1][2], 3);
    ASSERT_EQ(model->groundwaterLevel.grid[1][1], 9);
    // Layer 5 holds the water of 0.4 m of suction, layer 3 that of 0.6 m.
    EXPECT_NEAR(model->theta.stack[1][1][5], vg.Theta(0.4), 1e-9);
    EXPECT_NEAR(model->theta.stack[1][2][3], vg.Theta(0.6), 1e-9);
    const std::vector<double> expected = HourlyDrainage();
    double before[3] = {};
    for (int c = 1; c <= 2; ++c) before[c] = test::ColumnWater(*model, 1, c);
    test::ClearRealEvapotranspiration(*model);
    model->ComputeSoilSubStep(0, 0, 1, 7, 2001, 1);
    for (int c = 1; c <= 2; ++c) {
        SCOPED_TRACE(c);
        const double drained = model->drainageFlow.grid[1][c];
        // The hour's drainage changes its layer's conductivity by far less.
        EXPECT_NEAR(drained, expected[c], 1e-6 * expected[c]);
        EXPECT_NEAR(model->interflow.grid[1][c], drained, 1e-12);
        const double out = model->directflow.grid[1][c] + model->interflow.grid[1][c] + model->baseflow.grid[1][c] +
                           model->realTranspiration[0][1][c];
        EXPECT_NEAR(test::ColumnWater(*model, 1, c) - before[c], -out, 1e-9 * before[c]);
    }
}

// The same hour in three sub-steps of 20 minutes: each sub-step's grid holds
// what the drain took in it, a third of the hour's; the QDRAIN row of the
// step is the sub-basin mean of that grid times the number of sub-steps,
// averaged over the sub-steps, which is the water the drains took in the
// whole hour, and it is the water the columns lost sideways.
TEST(SoilDrainage, StatisticOfAStepHoldsTheWaterOfAllItsSubSteps) {
    omp_set_num_threads(1);
    constexpr int kSubSteps = 3;
    std::string text = DrainedSection().Text();
    text.replace(text.find("qdrain.stat 0"), 13, "qdrain.stat 2001");
    auto basin = DrainedBasin(text);
    int errorCode = -1;
    auto model = basin->Make(errorCode, kSubSteps);
    ASSERT_EQ(errorCode, 0) << basin->Console();
    model->CreateTracerGrids(errorCode, 0, nullptr, nullptr, 0);
    ASSERT_EQ(errorCode, 0) << basin->Console();
    model->SelectWaterInputGrid(false);
    const std::vector<double> hourly = HourlyDrainage();
    double before[3] = {}, sideways[3] = {}, other[3] = {}, statistic = 0;
    for (int c = 1; c <= 2; ++c) before[c] = test::ColumnWater(*model, 1, c);
    model->BeginSoilStep(0, 1, 1, 7, 2001, 0);
    test::ClearRealEvapotranspiration(*model);
    for (int k = 1; k <= kSubSteps; ++k) {
        model->ComputeSoilSubStep(0, 1, 1, 7, 2001, k);
        for (int c = 1; c <= 2; ++c) {
            SCOPED_TRACE(testing::Message() << "cell " << c << " sub-step " << k);
            const double drained = model->drainageFlow.grid[1][c];
            // The later sub-steps see the column settle around the drain
            // layer a little.
            EXPECT_NEAR(drained, hourly[c] / kSubSteps, 1e-4 * hourly[c]);
            // Mean over two cells and three sub-steps of the grid times 3.
            statistic += drained * kSubSteps / (2 * kSubSteps);
            sideways[c] += model->interflow.grid[1][c];
            other[c] += model->directflow.grid[1][c] + model->baseflow.grid[1][c];
        }
    }
    double lost = 0;
    for (int c = 1; c <= 2; ++c) {
        SCOPED_TRACE(c);
        const double out = sideways[c] + other[c] + model->realTranspiration[0][1][c];
        EXPECT_NEAR(test::ColumnWater(*model, 1, c) - before[c], -out, 1e-9 * before[c]);
        EXPECT_NEAR(sideways[c], hourly[c], 1e-4 * hourly[c]);
        lost += sideways[c] / 2;
    }
    EXPECT_NEAR(statistic, (hourly[1] + hourly[2]) / 2, 1e-4 * hourly[2]);
    EXPECT_NEAR(statistic, lost, 1e-12);
    model->FinishSoilStep(0, 1, 1, 7, 2001, 0);
    const zonalstatistic* writer = model->statistics[unsatzonmodellklasse::kStatQdrain].writer.get();
    ASSERT_NE(writer, nullptr);
    ASSERT_EQ(writer->GetValueSlots(), 2);
    EXPECT_NEAR(writer->GetCurrentValues()[1], statistic, 1e-15);
    EXPECT_NEAR(writer->GetCurrentValues()[2], statistic, 1e-15);
    model->FlushStatistics();
    std::vector<std::string> rows;
    for (const std::string& line : test::SplitLines(basin->File("qdrain.stat")))
        if (line.rfind("2001\t", 0) == 0) rows.push_back(line);
    ASSERT_EQ(rows.size(), 1u) << basin->File("qdrain.stat");
    // The sub-basin's mean and the domain's, to five decimals.
    char expected[64];
    std::snprintf(expected, sizeof expected, "\t%.5f\t%.5f", statistic, statistic);
    EXPECT_EQ(rows[0].substr(rows[0].size() - std::string(expected).size()), expected) << rows[0];
}

}  // namespace
}  // namespace fluvor
