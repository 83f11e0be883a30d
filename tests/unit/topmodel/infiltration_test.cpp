#include <omp.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "topmodel/infiltrationsmodellklasse.h"
#include "unit/topmodel/topmodel_fixture.h"

namespace fluvor::test {
namespace {

TEST(GreenAmptInfiltration, HandValues) {
    struct Case {
        std::string what;
        double W, K, B, suction, flag, P;
        double excess, water, newFlag;
    };
    // Saturated from the start with no suction: f = K / 2 + sqrt(K^2 / 4) = K.
    // I exactly 1 (S = W (W/K - 1)): K becomes 0 and f = W.
    const std::vector<Case> cases = {
        {"W equal to K", 2, 2, 0.3, 100, 0, 0.2, 0, 2, 0},
        {"no suction on a saturated cell", 6, 2, 0.3, 0, 1, 0.25, 0.75 * 4, 0.25 * 4 + 2, 1},
        {"ponding at the very end of the step", 4, 2, 0.1, 40, 0, 0, 0, 4, 1},
        {"ponding after the step", 4, 2, 0.2, 40, 0, 0, 0, 4, 0},
        {"all excess through macropores", 9, 1, 0.3, 0, 1, 1, 0, 9, 1},
        {"no fillable porosity", 9, 1, 0, 100, 1, 0, 0, 9, 0},
        {"no conductivity", 9, 0, 0.3, 100, 1, 0, 0, 9, 0},
    };
    for (const Case& c : cases) {
        const InfiltrationOutcome o = GreenAmptInfiltration(c.W, c.K, c.B, c.suction, c.flag, c.P);
        EXPECT_NEAR(o.excess, c.excess, 1e-12) << c.what;
        EXPECT_NEAR(o.water, c.water, 1e-12) << c.what;
        EXPECT_EQ(o.flag, c.newFlag) << c.what;
    }
}

// Constant rain of intensity i on a dry soil ponds after the Mein and Larson
// (1973) time tp = S / (i (i/K - 1)); from then on Green-Ampt.
TEST(GreenAmptInfiltration, PondingTimeOfMeinAndLarson) {
    for (double W : {3.0, 10.0, 40.0})
        for (double suction : {50.0, 150.0}) {
            const double K = 2, B = 0.3, P = 0.1, S = B * suction;
            const double Fp = S / (W / K - 1);  // infiltrated depth at ponding
            const double tp = Fp / W;           // as a share of the step
            const InfiltrationOutcome o = GreenAmptInfiltration(W, K, B, suction, 0, P);
            if (tp > 1) {
                EXPECT_EQ(o.excess, 0) << W << " " << suction;
                EXPECT_EQ(o.flag, 0);
                continue;
            }
            EXPECT_NEAR(o.share, tp, 1e-12) << W << " " << suction;
            const double Kp = K * (1 - tp);
            const double f = std::min(W, Kp / 2 + std::sqrt((2 * S + W * tp) * Kp + Kp * Kp / 4 + W * tp * W * tp));
            EXPECT_NEAR(o.excess, (1 - P) * (W - f), 1e-12);
            EXPECT_NEAR(o.water + o.excess, W, 1e-12);
            EXPECT_EQ(o.flag, 1);
        }
}

TEST(FillablePorosity, DeficitDrainageAndRootZone) {
    EXPECT_NEAR(FillablePorosity(5, 20, 0.1, 0, 0.5, 100), 0.75 * 0.1, 1e-15);
    EXPECT_NEAR(FillablePorosity(5, 20, 0.1, 0.5, 0.5, 100), 0.075 + 0.5 * 100 * 0.001 / 0.5, 1e-15);
    // Water table at the surface and a full root zone: nothing to fill.
    EXPECT_EQ(FillablePorosity(0, 0, 0.1, 0.5, 1, 100), 0);
    EXPECT_EQ(FillablePorosity(0, -3, 0.1, 0.5, 1, 100), 0);
}

std::string InfiltrationSection(int soilSwitch, int infiltrationSwitch, double interval = 60, double P = 0.2) {
    TopmodelSection soil;
    soil.row["SDini"] = "0.3";
    std::string text = soil.Text();
    if (soilSwitch == 0) text.replace(text.find("1 switch"), 8, "0 switch");
    text += "[infiltration_model]\n" + std::to_string(infiltrationSwitch) + " switch\n";
    char rows[400];
    std::snprintf(rows, sizeof rows, "%g interval\ninfex.asc\n0\ninfex.stat 2001\nsatt.asc\n0\n%g P\n", interval, P);
    return text + rows;
}

struct InfiltrationBasin : TopmodelBasin {
    explicit InfiltrationBasin(const std::string& text) : TopmodelBasin(2, 3, text) {
        grids.Add("fillable_porosity", 0.0);
        soil[1].suction = 100;
        soil[1].fillableFraction = 0.1;
        for (int r = 1; r <= 2; ++r)
            for (int c = 1; c <= 3; ++c) {
                (*conductivity)[r][c] = 1e-6 / 3.6;  // 1 mm/h
                (*root)[r][c] = 0.5;
                (*soilStorage)[r][c] = 0.5;
            }
    }
    std::unique_ptr<infiltrationsmodellklasse> MakeInfiltration(int& errorCode) {
        try {
            auto model = std::make_unique<infiltrationsmodellklasse>(errorCode, grids.context, nullptr, 0);
            if (model->GetFlowControl() != 0) model->SetInterceptionFirst(0);
            return model;
        } catch (int) {
            return nullptr;
        }
    }
};

TEST(InfiltrationModel, ExcessLeavesTheInputAndEntersTheDirectRunoff) {
    omp_set_num_threads(1);
    InfiltrationBasin basin(InfiltrationSection(1, 1));
    TestGrid& ice = basin.grids.Add("ice_firn", -9999.0);
    ice[2][3] = 1;
    ice[1][1] = 0;  // glacier code 0: free of ice, infiltrates like the rest
    int code = -1;
    auto model = basin.MakeInfiltration(code);
    ASSERT_EQ(code, 0) << basin.Console();
    EXPECT_EQ(model->name, "infiltration_model");
    EXPECT_NEAR(model->conductivity[1][1], 1, 1e-12);
    std::vector<double> input;
    for (int step = 1; step <= 3; ++step) {
        for (int r = 1; r <= 2; ++r)
            for (int c = 1; c <= 3; ++c) (*basin.precipitation)[r][c] = 10.0 * c;
        // The soil step rewrites the input; what the infiltration left of it
        // is W - excess.
        model->ComputeInfiltration(0, step, 1, 6, 2020);
        for (int r = 1; r <= 2; ++r)
            for (int c = 1; c <= 3; ++c) {
                if (r == 2 && c == 3) continue;
                EXPECT_GT(model->infiltrationExcess[r][c], 0) << r << "," << c;
                EXPECT_EQ(model->saturationFlag[r][c], 1);
                // The excess is part of the direct runoff of the cell.
                EXPECT_GE(model->directflow.data[r][c], model->infiltrationExcess[r][c] - 1e-12);
            }
        EXPECT_EQ(model->infiltrationExcess[2][3], 0);
        EXPECT_EQ(model->saturationFlag[2][3], 0);
    }
    model->FlushStatistics();
    EXPECT_NE(basin.File("infex.stat").find("Infiltrationueberschuss in mm je Zone"), std::string::npos);
    model->DeleteModule();
}

TEST(InfiltrationModel, PerCellInputIsInfiltratedPlusExcess) {
    omp_set_num_threads(1);
    InfiltrationBasin basin(InfiltrationSection(1, 1, 60, 0.35));
    int code = -1;
    auto model = basin.MakeInfiltration(code);
    ASSERT_EQ(code, 0) << basin.Console();
    for (int r = 1; r <= 2; ++r)
        for (int c = 1; c <= 3; ++c) (*basin.precipitation)[r][c] = 4.0 * c * r;
    std::vector<double> before;
    for (int r = 1; r <= 2; ++r)
        for (int c = 1; c <= 3; ++c) before.push_back((*basin.precipitation)[r][c]);
    // Without snow the soil step leaves the input grid as the infiltration
    // left it: what infiltrated, the macropore share included.
    model->ComputeInfiltration(0, 1, 1, 6, 2020);
    for (int r = 1, k = 0; r <= 2; ++r)
        for (int c = 1; c <= 3; ++c, ++k)
            EXPECT_NEAR((*basin.precipitation)[r][c] + model->infiltrationExcess[r][c],
                        before[static_cast<std::size_t>(k)], 1e-12)
                << r << "," << c;
    model->DeleteModule();
}

TEST(InfiltrationModel, SwitchesAndErrors) {
    {
        InfiltrationBasin basin(InfiltrationSection(0, 1));
        int code = 0;
        basin.MakeInfiltration(code);
        EXPECT_EQ(code, 47);
        EXPECT_NE(basin.Console().find("Das Infiltrationsmodell kann nur ausgefuehrt werden"), std::string::npos);
    }
    {
        // Switch 2: the section is read but no infiltration runs; flushing
        // and the clean-up still work.
        InfiltrationBasin basin(InfiltrationSection(1, 2));
        int code = -1;
        auto model = basin.MakeInfiltration(code);
        ASSERT_EQ(code, 0) << basin.Console();
        (*basin.precipitation)[1][1] = 50;
        model->ComputeInfiltration(0, 1, 1, 6, 2020);
        EXPECT_EQ(model->infiltrationExcess[1][1], 0);
        model->FlushStatistics();
        EXPECT_NE(basin.File("infex.stat").find("Infiltrationueberschuss"), std::string::npos);
        model->SetInitialised(1);
        model->DeleteModule();
    }
}

// The conductivity is converted for the interval the model steps with: the
// infiltration section's, when it differs from the soil section's.
TEST(InfiltrationModel, ConductivityFollowsTheIntervalItStepsWith) {
    InfiltrationBasin basin(InfiltrationSection(1, 1, 30));
    int code = -1;
    auto model = basin.MakeInfiltration(code);
    ASSERT_EQ(code, 0) << basin.Console();
    EXPECT_NEAR(model->conductivity[1][1], 0.5, 1e-12);  // 1 mm/h over 30 minutes
    EXPECT_EQ(model->timeInterval, 30);
    model->DeleteModule();
}

}  // namespace
}  // namespace fluvor::test
