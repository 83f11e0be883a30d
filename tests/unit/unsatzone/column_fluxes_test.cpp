/*
 * Checks the vertical flux kernels of a soil column against formulas written out by hand. The
 * layer flux tests set water contents and table on a Column, compute the heads, run the kernel and
 * read q and ksat back from the same Column. Expected fluxes use those heads and the soil's own
 * conductivity lookup, so they test the interface rules and not the retention curve. Interface k
 * lies between layers k and k + 1, and flux is positive upward. The limiter is called directly
 * with chosen fluxes, and the profile integral with a plain array.
 */
#include "unsatzone/column_fluxes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "unit/unsatzone/column_fixture.h"

namespace fluvor {
namespace {

using test::Column;
using test::Darcy;

TEST(DarcyFlux, SignAndMagnitude) {
    struct Case {
        double K, hu, hl, du, dl;
    } cases[] = {{1e-5, 2.0, 1.0, 0.1, 0.3}, {1e-6, 1.0, 2.5, 0.2, 0.2}, {3e-4, 5.0, 5.0, 0.1, 0.1}};
    // The three cases give downward, upward and zero flux; with equal heads neither sign check
    // applies.
    for (const Case& c : cases) {
        const double q = DarcyFlux(c.K, c.hu, c.hl, c.du, c.dl);
        EXPECT_DOUBLE_EQ(q, -c.K * (c.hu - c.hl) / ((c.du + c.dl) / 2));
        if (c.hu > c.hl) EXPECT_LT(q, 0);
        if (c.hu < c.hl) EXPECT_GT(q, 0);
    }
}

// The interface conductivity of the program, written out for the test.
struct InterfaceRule {
    // Refers to the column's ksat, which is zero until ComputeLayerFluxes has filled it, so the
    // rule is evaluated after the fluxes.
    const Column& c;
    double kr(int k) const {
        return c.soil.GetRelativeConductivity(k, (c.thetaOld[k] + c.thetaMean[k]) / 2, 1, c.thetaRes[k],
                                              c.thetaSat[k]);
    }
    // Takes the larger conductivity once the relative values are within ratio of each other. With
    // 0.001 over 0.5 and ratio 10, the first rises to 0.05 and the second stays: for a ratio of at
    // least 1, only the smaller side is lifted.
    double Larger(int k, double ratio) const {
        double a = kr(k), b = kr(k + 1);
        a = std::max(a, b / ratio);
        b = std::max(b, a / ratio);
        return std::max(a * c.ksat[k], b * c.ksat[k + 1]);
    }
    // Same bound, then the thickness-weighted harmonic mean of two layers in series, which the
    // less conductive layer dominates.
    double Harmonic(int k, double ratio) const {
        double a = kr(k), b = kr(k + 1);
        a = std::max(a, b / ratio);
        b = std::max(b, a / ratio);
        const double Ka = a * c.ksat[k], Kb = b * c.ksat[k + 1];
        return Ka * Kb * (c.dz[k] + c.dz[k + 1]) / (Kb * c.dz[k] + Ka * c.dz[k + 1]);
    }
};

// Fluxes over a short step, so that the limiter keeps every Darcy flux.
void Fluxes(Column& c, double input = 0, int clay = -1) {
    // Heads are renewed here, so callers set water contents and table beforehand.
    c.Heads();
    double drainage = 0, rin = 0, rex = 0;
    ComputeLayerFluxes(c.view, 0, 1, 10, input, 1.0, clay, c.Fluxes(), drainage, rin, rex);
}

TEST(ColumnFluxes, InterfaceConductivityByPositionOfTheTable) {
    const std::vector<double> dz = {0.1, 0.2, 0.3, 0.4, 0.5};
    const std::vector<double> ks = {2e-5, 1e-5, 4e-6, 2e-6, 1e-6};
    const double thetas[] = {0.20, 0.30, 0.36, 0.40, 0.42};
    struct Case {
        const char* what;
        int L;
        double maxratio;
    } cases[] = {{"no table in the column", 7, 1000}, {"table in layer 3", 3, 1000}, {"tight maxratio", 3, 3}};
    for (const Case& cs : cases) {
        Column c(dz, ks, {}, "maxratio = " + std::to_string(cs.maxratio) + ";");
        for (int k = 1; k <= 5; ++k) c.SetTheta(k, thetas[k - 1]);
        c.view.groundwaterLevel = cs.L;
        // Puts the table at the centre of its layer: for layer 3, 0.3 + 0.15 gives -0.45. Level 7
        // lies below the five layers, whose bottom is at 1.5 m.
        c.view.groundwaterDistance = cs.L <= 5 ? -(c.Depth(cs.L - 1) + c.dz[cs.L] / 2) : -6;
        Fluxes(c);
        const InterfaceRule rule{c};
        // With the table in layer 3, interface 1 takes the larger conductivity and interfaces 2
        // and 3, on either side of the table layer, the harmonic mean. With no table in the column
        // all four take the larger one.
        for (int k = 1; k <= 4; ++k) {
            double K = 0;
            if (k > cs.L)
                K = c.ksat[k];
            else if (k >= cs.L - 1)
                K = rule.Harmonic(k, cs.maxratio);
            else
                K = rule.Larger(k, cs.maxratio);
            if (cs.L <= 5 && k >= 4) continue;  // below the active range
            EXPECT_NEAR(c.q[k], Darcy(K, c.h[k], c.h[k + 1], c.dz[k], c.dz[k + 1]), 1e-12 * std::fabs(c.q[k]) + 1e-22)
                << cs.what << " interface " << k;
        }
    }
}

TEST(ColumnFluxes, MaxratioBoundsTheContrastOfTwoLayers) {
    // A dry layer over a wet one: without the bound the dry one would shut
    // the interface.
    Column c({0.1, 0.1, 0.1}, {1e-5, 1e-5, 1e-5}, {}, "maxratio = 10;");
    c.SetTheta(1, 0.09);
    c.SetTheta(2, 0.43);
    c.SetTheta(3, 0.43);
    // The table in layer 2 makes interface 1 follow the harmonic rule.
    c.view.groundwaterLevel = 2;
    c.view.groundwaterDistance = -0.15;
    Fluxes(c);
    const double wet = c.soil.GetRelativeConductivity(2, 0.43, 1, c.thetaRes[2], c.thetaSat[2]);
    // Makes sure the bound is at work: the expected value below holds only if the dry layer is
    // more than ten times less conductive.
    ASSERT_LT(c.soil.GetRelativeConductivity(1, 0.09, 1, c.thetaRes[1], c.thetaSat[1]), wet / 10);
    const double Ka = wet / 10 * 1e-5, Kb = wet * 1e-5;
    // Ka is a tenth of Kb and the thicknesses are equal, so K is 0.2 / 1.1, about 0.18, of Kb.
    const double K = Ka * Kb * 0.2 / (Kb * 0.1 + Ka * 0.1);
    EXPECT_NEAR(c.q[1], Darcy(K, c.h[1], c.h[2], 0.1, 0.1), 1e-12 * std::fabs(c.q[1]));
}

TEST(ColumnFluxes, ClayLayerAndPermafrostCap) {
    Column c({0.1, 0.2, 0.3, 0.4}, {2e-5, 1e-5, 4e-6, 2e-6});
    for (int k = 1; k <= 4; ++k) c.SetTheta(k, 0.25 + 0.03 * k);
    c.settings.ksatClay = 3e-9;
    Fluxes(c, 0, 2);
    const double tm2 = c.thetaOld[2];
    // Both interfaces of clay layer 2 use its water content, 0.31, and the clay conductivity,
    // though the lookup is made for layer k.
    for (int k : {1, 2}) {
        const double K = c.soil.GetRelativeConductivity(k, tm2, 1, c.thetaRes[k], c.thetaSat[k]) * 3e-9;
        EXPECT_NEAR(c.q[k], Darcy(K, c.h[k], c.h[k + 1], c.dz[k], c.dz[k + 1]), 1e-12 * std::fabs(c.q[k]))
            << "interface " << k;
    }

    // A thaw depth above the bottom of layer 1: the frozen ground takes at
    // most the reduced conductivity, whatever falls on it.
    c.view.thawDepth = 0.05;
    c.settings.ksatPermafrost = 1e-8;
    // Inputs of 1e-4, 5e-9 and -1e-4 give surface fluxes of -1e-8, -5e-9 and 1e-8: the cap limits
    // the size, and the sign is opposite to the input's.
    for (double input : {1e-4, 5e-9, -1e-4}) {
        Fluxes(c, input);
        EXPECT_DOUBLE_EQ(c.q[0], -std::copysign(std::min(std::fabs(input), 1e-8), input)) << input;
        for (int k = 1; k <= 4; ++k) EXPECT_EQ(c.ksat[k], 1e-8);
    }
}

TEST(ColumnFluxes, SoilNeverFeedsTheSnowAbove) {
    Column c({0.1, 0.2, 0.3}, {1e-5, 1e-5, 1e-5}, {}, "", 1);
    c.snow = test::MakeSoil({0.05}, {1e-4}, {0.6, 0.02, 10, 2.5});
    c.view.snow = &c.snow;
    // The snow is layer 0, between z[-1] and z[0], which the constructor left without thickness or
    // water content bounds.
    c.thetaRes[0] = 0.02, c.thetaSat[0] = 0.6, c.dz[0] = 0.05, c.fu[0] = 1;
    c.z[-1] = c.z[0] + 0.05;
    c.SetTheta(0, 0.03);  // dry snow over wet soil: the head gradient points up
    for (int k = 1; k <= 3; ++k) c.SetTheta(k, 0.42);
    c.Heads(-1);
    ASSERT_GT(Darcy(1e-9, c.h[0], c.h[1], 0.05, 0.1), 0);
    double drainage = 0, rin = 0, rex = 0;
    // A nonzero start shows that the kernel itself writes the zero.
    c.q[0] = 1;
    ComputeLayerFluxes(c.view, -1, 1, 10, 0, 1.0, -1, c.Fluxes(), drainage, rin, rex);
    EXPECT_EQ(c.q[0], 0);
    EXPECT_EQ(c.ksat[0], 1e-4);
}

TEST(ColumnFluxes, HeadsAboveInAndBelowTheTable) {
    Column c({0.2, 0.2, 0.2, 0.2}, {1e-5, 1e-5, 1e-5, 1e-5});
    for (int k = 1; k <= 4; ++k) c.SetTheta(k, 0.3);
    c.view.groundwaterLevel = 2;
    c.view.groundwaterDistance = -0.3;
    c.Heads();
    const double table = 100 - 0.3;
    const auto centre = [&](int k) { return (c.z[k - 1] + c.z[k]) / 2; };
    // Only layer 1, above the table, has its head lowered by suction. Layers 2 and 3 take the
    // table's elevation, 99.7, even at a water content of 0.3.
    const double s = c.soil.GetSuctionFromTheta(1, 0.3, c.thetaRes[1], c.thetaSat[1]);
    EXPECT_DOUBLE_EQ(c.h[1], centre(1) - s);
    EXPECT_DOUBLE_EQ(c.h[2], table);
    EXPECT_DOUBLE_EQ(c.h[3], table);  // hydrostatic below the table
}

TEST(LimitInterfaceFlux, KeepsTheFluxOrBisectsToEqualHeads) {
    Column c({0.1, 0.1, 0.1}, {1e-5, 1e-5, 1e-5});
    c.SetTheta(1, 0.35);
    c.SetTheta(2, 0.15);
    c.SetTheta(3, 0.15);
    c.Heads();
    // Over one second the Darcy flux changes nothing of the order.
    const double dzsum = 0.1;
    const double q1 = Darcy(1e-6, c.h[1], c.h[2], 0.1, 0.1);
    EXPECT_EQ(LimitInterfaceFlux(c.view, 1, c.z, c.qi, c.h, 0.35, 0.15, 0, q1, 0, 1.0, c.thetaRes, c.thetaSat), q1);

    // A flux that would carry so much water down in an hour that the wet
    // layer ends drier than the dry one is cut back until the heads agree.
    const double step = 3600, big = -0.2 * dzsum / step;
    const double limited =
        LimitInterfaceFlux(c.view, 1, c.z, c.qi, c.h, 0.35, 0.15, 0, big, 0, step, c.thetaRes, c.thetaSat);
    EXPECT_GT(limited, big);
    EXPECT_LT(limited, 0);
    // Equal heads do not mean equal contents: the upper centre is 0.1 m higher, so its suction
    // ends about 0.1 m larger.
    const double t1 = 0.35 + limited * step / 0.1, t2 = 0.15 - limited * step / 0.1;
    const double h1 = (c.z[0] + c.z[1]) / 2 - c.soil.GetSuctionFromTheta(1, t1, c.thetaRes[1], c.thetaSat[1]);
    const double h2 = (c.z[1] + c.z[2]) / 2 - c.soil.GetSuctionFromTheta(2, t2, c.thetaRes[2], c.thetaSat[2]);
    EXPECT_LE(std::fabs(h1 - h2), 0.001);
}

// A layer a hair above saturation (a state rounded to single precision)
// takes no water from below: repeated steps must not grow its excess.
TEST(LimitInterfaceFlux, ALayerAboveSaturationTakesNothingFromBelow) {
    Column c({0.1, 0.1, 0.1}, {1e-5, 1e-5, 1e-5});
    const double sat = c.thetaSat[1];
    double top = sat * (1 + 1e-7);
    c.SetTheta(1, top);
    c.SetTheta(2, sat);
    c.SetTheta(3, sat);
    c.Heads();
    // Let through, this flux would add 0.036 to the top layer's content in each step.
    const double step = 3600, upward = 1e-6;
    for (int i = 0; i < 40; ++i) {
        const double q = LimitInterfaceFlux(c.view, 1, c.z, c.qi, c.h, top, sat, 0, upward, 0, step, c.thetaRes,
                                            c.thetaSat);
        EXPECT_LE(q, 0) << "step " << i;
        // Counts inflow only, so a downward flux cannot hide growth from an earlier step.
        top += std::max(0.0, q) * step / 0.1;
    }
    EXPECT_LE(top, sat * (1 + 1e-7));
}

TEST(IntegrateProfile, DepthsSpansAndModes) {
    Column c({0.1, 0.2, 0.3}, {1e-5, 1e-5, 1e-5});
    const double v[] = {0, 0.3, 0.2, 0.1};
    const double ts = 0.43;
    struct Case {
        int mode;
        // A bottom at or above the surface gives kColumnNodata, and one of 1e-9 gives 1. Down to
        // 0.2 m, mode 1 sums 0.03 + 0.02 = 0.05 of water; mode 0 divides that by porosity and
        // depth, about 0.58. Bottoms below the column stop 1e-8 short of its end, which the 1e-14
        // tolerance can tell apart.
        double bottom, expected;
    } cases[] = {
        {1, 0, kColumnNodata},
        {0, -1, kColumnNodata},
        {1, 1e-9, 1.0},
        {1, 0.2, 0.3 * 0.1 + 0.2 * 0.1},
        {0, 0.2, (0.3 * 0.1 + 0.2 * 0.1) / ts / 0.2},
        {1, 9999, 0.3 * 0.1 + 0.2 * 0.2 + 0.1 * (0.3 - 1e-8)},
        {1, 5, 0.3 * 0.1 + 0.2 * 0.2 + 0.1 * (0.3 - 1e-8)},
    };
    for (const Case& cs : cases)
        EXPECT_NEAR(IntegrateProfile(c.soil, c.dz, v, cs.mode, 0, cs.bottom), cs.expected, 1e-14)
            << cs.mode << " " << cs.bottom;
}

}  // namespace
}  // namespace fluvor
