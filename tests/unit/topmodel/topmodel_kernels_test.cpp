#include "topmodel/topmodel_kernels.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace fluvor {
namespace {

// Everything a cell holds, in mm.
double Stored(const TopmodelCellState& s) { return s.SB * s.nFK + s.SBia * s.nFKia + s.SUZ + s.SIF; }

TopmodelParameters Parameters() {
    TopmodelParameters p;
    p.m = 30;
    p.Pgrenz = 5;
    p.SHmax = 20;
    p.rQI = std::exp(-60.0 / 600.0);
    p.alpha = 0.01;
    p.Rrueck = 0.5;
    p.QDsnow = 0.3;
    return p;
}

TEST(TopmodelCellStep, EdgesOfInfiltrationSnowAndSaturation) {
    // Deep water table (deficit 200 mm, root zone 100 mm deep at porosity 0.1
    // gives Z = 5 mm) unless the case sets it.
    struct Case {
        std::string what;
        double W, snow, meanDeficit, SB;
        double expectSB, expectSUZplusFlows, expectDsnow;
    };
    TopmodelParameters p = Parameters();
    p.SHmax = 0;  // no re-infiltration: SUZ feeds P and D only
    const double nFK = 100;
    const std::vector<Case> cases = {
        {"W equal to the threshold stays in the root zone", 5, -1, 200, 0.5, 0.55, 0, 0},
        {"1 mm above the threshold goes to the drainage", 6, -1, 200, 0.5, 0.55, 1, 0},
        {"10 mm of solid snow takes no snow fraction", 4, 10, 200, 0.5, 0.54, 0, 0},
        {"above 10 mm of solid snow a share runs off", 4, 10.5, 200, 0.5, 0.5 + 0.7 * 4 / 100, 0, 0.3 * 4},
        {"deficit 0.1 in the root zone fills it", 0, -1, 0.1, 0.4, 1.0, 0, 0},
    };
    for (const Case& c : cases) {
        TopmodelCellState s;
        s.SB = s.SBold = c.SB;
        s.nFK = nFK;
        s.SSP = 0;
        TopmodelCellInput in;
        in.meanDeficit = c.meanDeficit;
        in.rootDepth = 0.1;
        in.porosity = 0.1;
        in.W = c.W;
        in.snowSolid = c.snow;
        TopmodelCellResult out;
        ASSERT_TRUE(TopmodelCellStep(p, 1, in, s, out)) << c.what;
        EXPECT_NEAR(s.SB, c.expectSB, 1e-12) << c.what;
        EXPECT_NEAR(s.SUZ + out.P + out.D, c.expectSUZplusFlows, 1e-12) << c.what;
        EXPECT_NEAR(out.Dsnow, c.expectDsnow, 1e-12) << c.what;
        EXPECT_NEAR(out.R, out.D + out.Dsnow, 1e-12) << c.what;
    }
}

TEST(TopmodelCellStep, TinyInterflowStorageHasNoReinfiltrationAndSpillsAboveItsCap) {
    TopmodelParameters p = Parameters();
    p.SHmax = 0.001;
    TopmodelCellState s;
    s.SB = s.SBold = 0.5;
    s.nFK = 100;
    s.SIF = 3;  // more than the cap: re-infiltration would take from it
    s.SUZ = 50;
    TopmodelCellInput in;
    in.meanDeficit = 20;  // deficit 20 mm: SUZ above SD - SHmax
    TopmodelCellResult out;
    ASSERT_TRUE(TopmodelCellStep(p, 1, in, s, out));
    EXPECT_DOUBLE_EQ(s.SB, 0.5);
    // SUZ keeps SD - SHmax, the interflow storage takes the rest up to its cap.
    EXPECT_NEAR(out.D, 3 + (50 - (20 - 0.001)) - 0.001, 1e-9);
    EXPECT_NEAR(s.SIF + out.Q, 0.001, 1e-12);
}

TEST(TopmodelCellStep, NegativeDeficitTakesNoExponentialReduction) {
    TopmodelParameters p = Parameters();
    TopmodelCellState s;
    s.SB = s.SBold = 1;
    s.nFK = 100;
    s.SUZ = 1000;
    s.SSP = 1;
    TopmodelCellInput in;
    in.meanDeficit = -5;
    in.rootDepth = 0.5;
    in.porosity = 0.1;
    in.K = 2;
    TopmodelCellResult out;
    ASSERT_TRUE(TopmodelCellStep(p, 2, in, s, out));
    // Above the surface the drainage storage empties into the interflow
    // storage, so only the slow recharge shows the missing reduction.
    EXPECT_DOUBLE_EQ(out.B, p.alpha);
    // A positive deficit reduces both by e^(-SD/m).
    TopmodelCellState t;
    t.SB = t.SBold = 1;
    t.nFK = 100;
    t.SUZ = 1000;
    in.meanDeficit = 60;
    in.rootDepth = 0;
    ASSERT_TRUE(TopmodelCellStep(p, 2, in, t, out));
    EXPECT_NEAR(out.P, 2 * std::exp(-60 / p.m), 1e-15);
    EXPECT_NEAR(out.B, p.alpha * std::exp(-60 / p.m), 1e-15);
}

TEST(TopmodelCellStep, NoRootZoneCapacitySendsTheInputToTheDrainage) {
    for (double nFK : {0.0, -1.0}) {
        TopmodelCellState s;
        s.SB = s.SBold = 0.3;
        s.nFK = nFK;
        s.SIF = 2;
        TopmodelCellInput in;
        in.W = 7;
        for (double deficit : {-3.0, 0.05, 50.0}) {
            in.meanDeficit = deficit;
            in.rootDepth = 0.3;
            in.porosity = 0.1;
            TopmodelCellState t = s;
            TopmodelCellResult out;
            ASSERT_TRUE(TopmodelCellStep(Parameters(), 2, in, t, out));
            for (double v : {t.SB, t.SD, t.SUZ, t.SIF, t.nFKia, t.SBia, t.SSP, out.R, out.P, out.Q})
                EXPECT_TRUE(std::isfinite(v)) << nFK << " " << deficit;
            EXPECT_DOUBLE_EQ(t.SB, 0.3);
        }
    }
}

// Per cell: input + water drawn from the saturated zone (the rise of the
// deficit in the exchange) = change of storage + direct runoff + interflow +
// percolation, over states above, at and below the root zone.
// Every branch: the water table in the root zone (which takes the inactive
// part's water in), below it by a gap the inactive part fits in or exceeds
// (nFKia 200 > nFK (1 - G) with G = -0.3: it gives the excess up); a full
// root zone whose overflow (5 mm, the threshold) fills an inactive part of
// 4 mm at 0.4, which then ends.
TEST(TopmodelCellStep, WaterBalanceOfOneCell) {
    const TopmodelParameters p = Parameters();
    for (double deficit : {-4.0, 0.1, 2.0, 4.0, 8.0, 60.0})
        for (double SB : {0.2, 0.9, 1.0})
            for (double W : {0.0, 3.0, 40.0})
                for (double SSP : {0.0, 0.5})
                    for (double nFKia : {0.0, 4.0, 30.0, 200.0}) {
                        TopmodelCellState s;
                        s.SB = SB;
                        s.SBold = std::min(1.0, SB + 0.1);
                        s.nFK = 80;
                        s.nFKia = nFKia;
                        s.SBia = 0.4;
                        s.SSP = SSP;
                        s.SUZ = 4;
                        s.SIF = 6;
                        TopmodelCellInput in;
                        in.meanDeficit = deficit;
                        in.t = 1.5;
                        in.rootDepth = 0.1;
                        in.porosity = 0.1;
                        in.K = 0.7;
                        in.W = W;
                        in.snowSolid = 20;
                        const double before = Stored(s);
                        TopmodelCellResult out;
                        ASSERT_TRUE(TopmodelCellStep(p, 1, in, s, out));
                        const double drawn = s.SD - (deficit - in.t);
                        const double after = Stored(s);
                        EXPECT_NEAR(W + drawn, after - before + out.R + out.Q + out.P, 1e-11)
                            << deficit << " " << SB << " " << W << " " << SSP << " " << nFKia;
                    }
}

TEST(SlopeStabilityIndex, InfiniteSlopeFactorOfSafety) {
    const double cr = 2000, cs = 1000, rho = 1900, phi = 30 * M_PI / 180, d = 1.5, porosity = 0.1;
    for (double slope : {10.0, 35.0, 60.0})
        for (double SD : {1000.0, 50.0, -5.0}) {
            const double theta = slope * M_PI / 180;
            // Saturated thickness from the deficit over the drainable porosity.
            const double h = SD >= 0 ? std::min(d, std::max(0.0, d - SD / 1000 / porosity)) : 0.0;
            const double expected =
                ((1 - h / d * 999.7 / rho) * std::cos(theta) * std::tan(phi) + (cr + cs) / (d * 9.81 * rho)) /
                std::sin(theta);
            EXPECT_NEAR(SlopeStabilityIndex(cr, cs, rho, phi, d, slope, SD, porosity), expected, 1e-9)
                << slope << " " << SD;
        }
    for (double slope : {0.0, 90.0, -5.0}) EXPECT_EQ(SlopeStabilityIndex(cr, cs, rho, phi, d, slope, 10, 0.1), -1);
    EXPECT_EQ(SlopeStabilityIndex(cr, cs, rho, phi, 0, 30, 10, 0.1), -1);
    EXPECT_EQ(SlopeStabilityIndex(cr, cs, 0, phi, d, 30, 10, 0.1), -1);
}

TEST(TopmodelConversions, StorageConstantsThresholdAndBaseflowScale) {
    EXPECT_DOUBLE_EQ(StorageConstantMinutes(0.0005), 60);
    EXPECT_DOUBLE_EQ(StorageConstantMinutes(2), 120);
    EXPECT_NEAR(RetentionFactor(60, 10), std::exp(-0.1), 1e-15);
    EXPECT_NEAR(ScaledThreshold(10, 1440), 10 * std::pow(24.0, 0.6), 1e-12);
    EXPECT_NEAR(BaseflowScale(60, 2, 7.5), 60 * 6e7 * 2 * std::exp(-7.5), 1e-6);
}

}  // namespace
}  // namespace fluvor
