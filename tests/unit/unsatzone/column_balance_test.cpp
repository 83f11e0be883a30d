#include "unsatzone/column_balance.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>

#include "unit/unsatzone/column_fixture.h"

namespace fluvor {
namespace {

using test::Column;

BalanceArrays Arrays(Column& c) {
    BalanceArrays a;
    a.inf = c.inf, a.exf = c.exf, a.thetaOld = c.thetaOld, a.theta = c.theta, a.thetaSat = c.thetaSat,
    a.thetaRes = c.thetaRes, a.q = c.q, a.qi = c.qi, a.dz = c.dz;
    return a;
}

// A random moist column with random fluxes, some of which over-fill or
// over-drain layers within the step; a few layers hold ice.
void Randomise(Column& c, std::mt19937_64& random) {
    std::uniform_real_distribution<double> unit(0, 1);
    for (int k = 1; k <= c.N; ++k) {
        c.SetTheta(k, c.thetaRes[k] + 0.05 + unit(random) * (c.thetaSat[k] - c.thetaRes[k] - 0.1));
        c.fu[k] = unit(random) < 0.2 ? 0.3 + 0.7 * unit(random) : 1;
        c.qi[k] = unit(random) < 0.5 ? unit(random) * 2e-6 : 0;
        c.inf[k] = unit(random) < 0.2 ? unit(random) * 5e-6 : 0;
        c.exf[k] = unit(random) < 0.2 ? unit(random) * 5e-6 : 0;
    }
    c.settings.groundwaterModelOn = true;
    c.settings.surfaceWaterInteraction = 2;
    for (int k = 0; k <= c.N; ++k) c.q[k] = (unit(random) - 0.6) * 2e-5;
}

TEST(BalanceLayerFluxes, BufferedEqualsInPlaceAndKeepsLayersInRangeWithoutLosingWater) {
    std::mt19937_64 random(20261213);
    const double step = 600;
    Column a(std::vector<double>(10, 0.1), std::vector<double>(10, 1e-5));
    Column b(std::vector<double>(10, 0.1), std::vector<double>(10, 1e-5));
    for (int n = 0; n < 1000; ++n) {
        std::mt19937_64 copy = random;
        Randomise(a, random);
        Randomise(b, copy);
        a.settings.seSoil = b.settings.seSoil = 1;
        double rinA = 0, rexA = 0;
        for (int k = 1; k <= a.N; ++k) rinA += a.inf[k], rexA += a.exf[k];
        double rinB = rinA, rexB = rexA;
        BalanceLayerFluxes(a.view, 0, 10, 1, step, Arrays(a), rinA, rexA);
        BalanceLayerFluxesBuffered(b.view, 0, 10, 1, step, Arrays(b), rinB, rexB);
        for (const auto& [x, y] : {std::pair{&a.qS, &b.qS}, {&a.qiS, &b.qiS}, {&a.thetaS, &b.thetaS},
                                   {&a.infS, &b.infS}, {&a.exfS, &b.exfS}})
            ASSERT_EQ(std::memcmp(x->data(), y->data(), x->size() * sizeof(double)), 0) << "column " << n;
        ASSERT_EQ(std::memcmp(&rinA, &rinB, sizeof(double)), 0);
        ASSERT_EQ(std::memcmp(&rexA, &rexB, sizeof(double)), 0);

        // The contents follow from the corrected fluxes; their sum changes
        // only by what crosses the column's edges.
        double before = 0, after = 0, lateral = 0, river = 0, in = 0, out = 0;
        for (int k = 1; k <= a.N; ++k) {
            const double theta =
                a.thetaOld[k] + (a.q[k] - a.q[k - 1] - a.qi[k] - a.exf[k] + a.inf[k]) * step / a.dz[k];
            river += a.inf[k] - a.exf[k];
            in += a.inf[k];
            out += a.exf[k];
            before += a.thetaOld[k] * a.dz[k];
            after += theta * a.dz[k];
            lateral += a.qi[k];
            const double low = a.thetaRes[k] + (1 - a.fu[k]) * (a.thetaOld[k] - a.thetaRes[k]);
            EXPECT_LE(theta, a.thetaSat[k] + 1e-12) << "column " << n << " layer " << k;
            EXPECT_GE(theta, low - 1e-12) << "column " << n << " layer " << k;
        }
        // The river totals follow what the correction took of each layer.
        EXPECT_NEAR(rinA, in, 1e-18);
        EXPECT_NEAR(rexA, out, 1e-18);
        EXPECT_NEAR(after - before, (a.q[a.N] - a.q[0] - lateral + river) * step, 1e-12 * before) << "column " << n;
    }
}

TEST(BalanceLayerFluxes, OverfillingLayerGivesBackExactlyItsExcess) {
    // A nearly saturated layer 2 over-filled from above or from below: the
    // inflow is cut by the excess (the inflow from above first; what goes
    // beyond it comes off the inflow from below) and the layer ends saturated.
    struct Case {
        double q1, q2, q1After, q2After;
    };
    const double step = 100, E1 = (0.42 + (-1e-6 + 2e-4) * step / 0.1 - 0.43) * 0.1 / step,
                 E2 = (0.42 + (2e-4 + 1e-6) * step / 0.1 - 0.43) * 0.1 / step;
    const Case cases[] = {
        {-2e-4, -1e-6, -2e-4 + E1, -1e-6},
        {-1e-6, 2e-4, 0, 2e-4 - (-1e-6 + E2)},
    };
    for (const Case& cs : cases) {
        Column c({0.1, 0.1, 0.1}, {1e-5, 1e-5, 1e-5});
        for (int k = 1; k <= 3; ++k) c.SetTheta(k, 0.3);
        c.SetTheta(2, 0.42);
        c.q[0] = 0, c.q[1] = cs.q1, c.q[2] = cs.q2, c.q[3] = 0;
        double rin = 0, rex = 0;
        BalanceLayerFluxes(c.view, 0, 10, 1, step, Arrays(c), rin, rex);
        EXPECT_NEAR(c.q[1], cs.q1After, 1e-18);
        EXPECT_NEAR(c.q[2], cs.q2After, 1e-18);
        EXPECT_NEAR(0.42 + (c.q[2] - c.q[1]) * step / 0.1, 0.43, 1e-12);
    }
}

TEST(UpdateWaterContents, MeansAndTheBookedClip) {
    Column c({0.1, 0.2}, {1e-5, 1e-5});
    c.SetTheta(1, 0.3);
    c.SetTheta(2, 0.3);
    const double step = 100;
    c.q[0] = -1e-5, c.q[1] = -2e-5, c.q[2] = -1e-5;
    // Iterations 1..3: mean of the previous and new iterate; later a running
    // mean weighted by iteration - 3.
    struct Case {
        int iteration;
        int count;
    } cases[] = {{1, 0}, {3, 0}, {4, 1}, {7, 4}};
    for (const Case& cs : cases) {
        c.theta[1] = 0.31, c.thetaMean[1] = 0.305;
        int count = -1;
        double clipped = 1;
        const double change =
            UpdateWaterContents(c.view, 0, cs.iteration, 1, step, c.inf, c.exf, c.theta, c.thetaMean, c.thetaOld, c.q,
                                c.qi, c.dz, count, clipped);
        const double next = 0.3 + (-2e-5 - -1e-5) * step / 0.1;
        EXPECT_DOUBLE_EQ(c.theta[1], next);
        const double mean = cs.iteration <= 3 ? (0.31 + next) / 2
                                               : ((cs.iteration - 3) * 0.305 + next) / (cs.iteration - 3 + 1);
        EXPECT_DOUBLE_EQ(c.thetaMean[1], mean);
        EXPECT_EQ(count, cs.count);
        EXPECT_EQ(clipped, 0);
        EXPECT_GE(change, std::fabs(0.31 - next));
    }

    // A flux that would push layer 2 above 1: the clip books exactly the
    // water it removes, and below 0 exactly the water it adds.
    for (double bottom : {2e-3, -2e-3}) {
        c.q[2] = bottom;
        int count = 0;
        double clipped = 0;
        UpdateWaterContents(c.view, 0, 1, 1, step, c.inf, c.exf, c.theta, c.thetaMean, c.thetaOld, c.q, c.qi, c.dz,
                            count, clipped);
        const double unclipped1 = 0.3 + (-2e-5 - -1e-5) * step / 0.1;
        const double unclipped2 = 0.3 + (bottom - -2e-5) * step / 0.2;
        const double kept = std::clamp(unclipped2, 0.0, 1.0);
        EXPECT_EQ(c.theta[2], kept);
        EXPECT_NEAR(clipped, (unclipped2 - kept) * 0.2 * 1000 + (unclipped1 - c.theta[1]) * 0.1 * 1000, 1e-12);
        EXPECT_NE(clipped, 0);
    }
}

}  // namespace
}  // namespace fluvor
