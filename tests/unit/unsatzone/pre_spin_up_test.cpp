// The temperature pre-spin-up: degree days of a sinusoidal year against their
// integrals, the depth of the reference layer, and the starting profile around
// the mean ground temperature of the TTOP relation written out here.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "framework/local_time.h"
#include "unsatzone/pre_spin_up.h"

namespace fluvor {
namespace {

constexpr double kPi = 3.14159265358979323846;

// T = A sin(2 pi t / year), hourly: each of the two half-years sums to
// A 365 / pi degree days.
TEST(PreSpinUp, DegreeDaysOfASinusoidalYear) {
    const double A = 12;
    DegreeDays d;
    int daySteps = 0, steps = 0;
    for (int day = 0; day < 365; ++day)
        for (int hour = 1; hour <= 24; ++hour) {
            const double t = day * 24 + hour - 0.5;
            ++daySteps, ++steps;
            const bool closes = StepEndsDay(hour, 0, 0, 60);
            AccumulateDegreeDays(d, A * std::sin(2 * kPi * t / (365 * 24)), closes, daySteps);
            if (closes) daySteps = 0;
        }
    EXPECT_NEAR(d.freezing, A * 365 / kPi, 0.005 * A * 365 / kPi);
    EXPECT_NEAR(d.thawing, A * 365 / kPi, 0.005 * A * 365 / kPi);
    EXPECT_NEAR(d.annual / steps, 0, 1e-9);
}

TEST(PreSpinUp, DayClosingAndBooking) {
    EXPECT_TRUE(StepEndsDay(24, 0, 0, 60));
    EXPECT_FALSE(StepEndsDay(23, 0, 0, 60));
    EXPECT_TRUE(StepEndsDay(23, 0, 60, 60));
    EXPECT_TRUE(StepEndsDay(1, 0, 0, 1440));
    struct Case {
        double mean, freezing, thawing;
    };
    for (const Case& c : {Case{-2.5, 2.5, 0}, Case{0, 0, 0}, Case{3, 0, 3}}) {
        DegreeDays d;
        for (int s = 1; s <= 24; ++s) AccumulateDegreeDays(d, c.mean + (s % 2 ? 1 : -1), s == 24, s);
        EXPECT_DOUBLE_EQ(d.freezing, c.freezing) << c.mean;
        EXPECT_DOUBLE_EQ(d.thawing, c.thawing) << c.mean;
        EXPECT_EQ(d.daily, 0);
    }
}

TEST(PreSpinUp, ReferenceLayerNearOneMetre) {
    struct Case {
        double thickness;
        int N, k;
    };
    for (const Case& c : {Case{0.25, 6, 4}, Case{0.125, 10, 8}, Case{0.2, 3, 3}, Case{0.1, 12, 10}}) {
        std::vector<double> t(static_cast<std::size_t>(c.N) + 1, c.thickness);
        EXPECT_EQ(LayersToOneMetre(t.data(), c.N), c.k) << c.thickness;
    }
}

struct ProfileCase {
    std::vector<double> thickness, theta, thetaSat, lambdaDry, hgeo;
    PreSpinUpColumn column;
    ProfileCase() {
        const int N = 6;
        thickness.assign(N + 1, 0.25);
        theta.assign(N + 1, 0.25);
        thetaSat.assign(N + 1, 0.45);
        lambdaDry.assign(N + 1, 2.0);
        hgeo.assign(N + 1, 500.0);
        for (int k = 1; k <= N; ++k) hgeo[static_cast<std::size_t>(k)] = 500 - 0.25 * k;
        column.N = N;
        column.thickness = thickness.data(), column.theta = theta.data(), column.thetaSat = thetaSat.data();
        column.lambdaDry = lambdaDry.data(), column.hgeo = hgeo.data();
        column.nFreezing = 0.8, column.nThawing = 0.9;
    }
    // Conductivity of the mixing formula with the pores' water as liquid or ice.
    double Lambda(double fluid) const {
        const double th = 0.25, n = 0.45, s = th + 1 - n;
        return s * std::pow(2.0, (1 - n) / s) * std::pow(fluid, th / s) + (n - th) * 0.0262;
    }
};

TEST(PreSpinUp, ColdProfileStartsFromTheMeanGroundTemperatureNearOneMetre) {
    ProfileCase p;
    const double fdd = 2500, tdd = 800, Ta = -6, years = 2;
    double T[7] = {};
    const double G = PreSpinUpProfile(p.column, fdd, tdd, Ta, years, T);
    const double lt = p.Lambda(0.5562), lf = p.Lambda(2.33);
    const double expected = (lt * 0.9 * tdd - lf * 0.8 * fdd) / (lf * years * 365);
    ASSERT_LT(expected, 0);
    EXPECT_NEAR(G, expected, 1e-12);
    // Four layers of 0.25 m reach 1 m: level 4 holds G.
    EXPECT_NEAR(T[4], expected, 1e-12);
    // Below, the geothermal flux through frozen soil.
    EXPECT_NEAR(T[5], expected + 0.06 * 0.25 / lf, 1e-12);
    EXPECT_NEAR(T[6], expected + 2 * 0.06 * 0.25 / lf, 1e-12);
    // Above, linear in height from G at level 4 to Ta at the surface.
    EXPECT_NEAR(T[0], Ta, 1e-12);
    EXPECT_NEAR(T[2], expected + (Ta - expected) * 0.5, 1e-12);
}

TEST(PreSpinUp, WarmProfileStartsFromTheMeanAirTemperature) {
    ProfileCase p;
    p.column.geothermalFlux = 0.1;
    double T[7] = {};
    const double G = PreSpinUpProfile(p.column, 100, 3000, 8, 1, T);
    EXPECT_GE(G, 0);
    EXPECT_DOUBLE_EQ(T[1], 8);
    for (int k = 2; k <= 6; ++k) EXPECT_NEAR(T[k], 8 + (k - 1) * 0.1 * 0.25 / p.Lambda(0.5562), 1e-12);
}

}  // namespace
}  // namespace fluvor
