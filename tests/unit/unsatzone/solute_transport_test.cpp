#include "unsatzone/solute_transport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numeric>
#include <string>
#include <vector>

namespace fluvor {
namespace {

// One column of N layers with its flux arrays, one tracer state per tracer
// and the work arrays of the kernel.
struct SoluteFixture {
    int N;
    std::vector<double> q, theta, thetaOld, thetaSat, dz, z, qi, qd, qb, inf, exf, w, riverConc;
    std::vector<double> V, frac, qiS, qdS, exfS, qS, passing, mix;
    std::vector<std::vector<double>> state, start;
    std::vector<double> interflow, toGw, exfOut, cgw;
    std::vector<SoluteTracer> tracers;
    SoluteColumn c;

    SoluteFixture(int layers, int tracerCount, double thetaValue = 0.3, double dzValue = 0.1)
        : N(layers), q(N + 1), theta(N + 1, thetaValue), thetaOld(N + 1, thetaValue), thetaSat(N + 1, 0.45),
          dz(N + 1, dzValue), z(N + 1), qi(N + 1), qd(N + 1), qb(N + 1), inf(N + 1), exf(N + 1), w(N + 1),
          riverConc((N + 1) * tracerCount), V(N + 1), frac(N + 1), qiS(N + 1), qdS(N + 1), exfS(N + 1),
          qS(N + 1), passing(N + 1), mix(N + 1), state(tracerCount, std::vector<double>(N + 1)), start(state), interflow(tracerCount),
          toGw(tracerCount), exfOut(tracerCount), cgw(tracerCount), tracers(tracerCount) {
        for (int k = 1; k <= N; ++k) z[k] = z[k - 1] - dz[k];
        for (SoluteTracer& t : tracers) t.maxConc = 1e9;
        c.N = N;
        c.groundwaterLayer = N;
        c.step = 3600;
    }

    void Run() {
        c.q = q.data(); c.theta = theta.data(); c.thetaOld = thetaOld.data(); c.thetaSat = thetaSat.data();
        c.dz = dz.data(); c.z = z.data(); c.qi = qi.data(); c.qd = qd.data(); c.qb = qb.data();
        c.inf = inf.data(); c.exf = exf.data(); c.w = w.data(); c.riverConc = riverConc.data();
        std::vector<double*> s, s0;
        for (std::size_t t = 0; t < state.size(); ++t) {
            s.push_back(state[t].data());
            s0.push_back(start[t].data());
        }
        TransportSolutes(c, tracers.data(), static_cast<int>(tracers.size()), s.data(), s0.data(),
                         {V.data(), frac.data(), qiS.data(), qdS.data(), exfS.data(), qS.data(), passing.data(),
                          mix.data()},
                         {interflow.data(), toGw.data(), exfOut.data(), cgw.data()});
    }
    double m() const { return c.step * 1000; }
    double Total(int t) const { return std::accumulate(state[t].begin(), state[t].end(), 0.0); }
};

double Binomial(int n, int k) {
    double r = 1;
    for (int i = 1; i <= k; ++i) r = r * (n - k + i) / i;
    return r;
}

// Steady uniform downward flow: each inner step every layer passes the share
// c = Q dt / (theta dz) of its amount to the layer below, so an impulse in
// layer 1 spreads as the binomial cascade C(n, k-1) c^(k-1) (1-c)^(n-k+1).
TEST(TransportSolutes, ImpulseFollowsBinomialCascade) {
    for (double share : {0.25, 0.6}) {
        SoluteFixture f(12, 1);
        const double Q = share * f.theta[1] * f.dz[1] / f.c.step;
        for (int k = 0; k <= f.N; ++k) f.q[k] = -Q;
        f.c.surfaceInflow = Q;
        f.state[0][1] = 1;
        const int steps = 6;
        for (int n = 1; n <= steps; ++n) f.Run();
        for (int k = 1; k <= steps + 1; ++k) {
            const double expected =
                Binomial(steps, k - 1) * std::pow(share, k - 1) * std::pow(1 - share, steps - k + 1);
            EXPECT_NEAR(f.state[0][k], expected, 1e-12) << "share " << share << " layer " << k;
        }
    }
}

TEST(TransportSolutes, RadioactiveTracerDecaysByItsHalfLife) {
    // Half-life 1 day, one daily step: the share left after one step.
    const double halfTime = 1, dt = 1440;
    const double factor = std::exp(-(dt / 1440) / (1.442695041111 * halfTime));
    SoluteFixture f(4, 2, 0.3);
    f.tracers[0].radioactive = true;
    f.tracers[0].decayFactor = factor;
    f.c.step = 86400;
    for (int t = 0; t < 2; ++t)
        for (int k = 0; k <= f.N; ++k) f.state[t][k] = 2.0 + k;
    const double total = f.Total(0);
    for (int n = 1; n <= 3; ++n) {
        f.Run();
        EXPECT_NEAR(f.Total(0), total * std::pow(0.5, n), 1e-9 * total);
        EXPECT_NEAR(f.Total(0), total * std::pow(factor, n), 1e-12 * total);
        EXPECT_NEAR(f.Total(1), total, 1e-12 * total);  // not radioactive: nothing lost
    }
}

// Every path a non-evaporating tracer can take; over many inner steps the
// column plus what left equals what was there plus what came in. Without the
// river exchange the transported range ends at the table (layer 4) and its
// bottom flux enters the saturated layers below. With the groundwater model
// the first groundwater layer counts with the column: what drains into it
// stays there, and the water it sends up brings its concentration.
TEST(TransportSolutes, NonEvaporatingTracerIsConserved) {
    struct Case {
        bool groundwaterModel, river;
    } cases[] = {{false, true}, {true, true}, {false, false}};
    for (const Case& cs : cases) {
        const bool groundwaterModel = cs.groundwaterModel, river = cs.river;
        SoluteFixture f(6, 1, 0.25);
        f.c.groundwaterLayer = 4;
        f.c.groundwaterModelOn = groundwaterModel;
        f.c.aquiferThickness = 5;
        f.cgw[0] = 3;
        f.q = {-2e-6, -1.5e-6, 4e-7, -1e-6, -5e-7, -2e-7, 0};
        f.qi[2] = 3e-7;
        f.qi[3] = 4e-5;  // more than layer 3 holds: frac below 1
        f.qd[6] = 1e-7;
        f.qb[5] = 3e-7;
        f.exf[5] = river ? 2e-7 : 0;
        f.inf[6] = river ? 3e-7 : 0;
        f.riverConc[6] = 7;
        f.c.surfaceInflow = 1e-6;
        f.state[0] = {50, 10, 20, 5, 1, 0, 2};
        auto columnAndGw = [&] {
            const double H = f.c.aquiferThickness - (f.z[0] - f.z[f.N]);
            return f.Total(0) + (groundwaterModel ? f.thetaSat[4] * f.cgw[0] * 1000 * H : 0);
        };
        double left = 0, entered = 0;
        const double before = columnAndGw();
        for (int n = 0; n < 10; ++n) {
            f.Run();
            left += f.interflow[0] + f.exfOut[0] + (groundwaterModel ? 0 : f.toGw[0]);
            entered += f.inf[6] * f.riverConc[6] * f.m();
        }
        EXPECT_NEAR(columnAndGw() + left, before + entered, 1e-9 * (before + entered))
            << groundwaterModel << river;
        EXPECT_GT(left, 0);
    }
}

// Macropores take part of the surface water straight into their layers:
// each layer gets the share of the surface load its water has of all the
// surface water (runoff, matrix infiltration and macropores), at most at the
// largest concentration; an evaporating tracer enters at the load's
// concentration. Layer 4 lies below the table (layer 3): what reaches it is
// mixed over the saturated layers 3 to 5.
TEST(TransportSolutes, MacroporeWaterCarriesTheSurfaceLoad) {
    struct Case {
        double runoff, infiltration, maxConc;
    } cases[] = {{0, 0, 1e9}, {2e-6, 1e-6, 1e9}, {0, 0, 0.5}};
    for (const Case& cs : cases) {
        SoluteFixture f(5, 2, 0.3);
        f.tracers[1].evaporating = true;
        f.tracers[0].maxConc = f.tracers[1].maxConc = cs.maxConc;
        f.c.groundwaterLayer = 3;
        f.w[2] = 1e-6, f.w[4] = 3e-6;
        f.q[0] = -cs.infiltration;
        f.c.surfaceInflow = cs.runoff + f.w[2] + f.w[4];
        for (int k = 1; k <= f.N; ++k) f.theta[k] = f.thetaOld[k] + f.w[k] * f.c.step / f.dz[k];
        f.theta[1] += cs.infiltration * f.c.step / f.dz[1];
        const double load = 40, conc = 8;
        f.state[0] = {load, 3, 3, 3, 3, 3};
        f.state[1] = {conc, 2, 2, 2, 2, 2};
        f.Run();
        const double m = f.m(), total = f.c.surfaceInflow + cs.infiltration;
        const auto share = [&](double water) { return std::min(load * water / total, cs.maxConc * water * m); };
        EXPECT_NEAR(f.state[0][1], 3 + share(cs.infiltration), 1e-12);
        EXPECT_NEAR(f.state[0][2], 3 + share(f.w[2]), 1e-12);
        double saturated = 0;
        for (int k = 3; k <= 5; ++k) saturated += f.state[0][k];
        EXPECT_NEAR(saturated, 9 + share(f.w[4]), 1e-12);
        EXPECT_NEAR(f.state[0][0], load - share(cs.infiltration) - share(f.w[2]) - share(f.w[4]), 1e-12);
        // Concentrations: layer 2 mixes 0.3 x 0.1 m at 2 with its macropore water at 8.
        const double water2 = f.theta[2] * f.dz[2] * 1000, added2 = f.w[2] * m;
        EXPECT_NEAR(f.state[1][2], ((water2 - added2) * 2 + added2 * conc) / water2, 1e-12);
        const double water4 = f.theta[4] * f.dz[4] * 1000, added4 = f.w[4] * m;
        double solute = 0, water = 0;
        for (int k = 3; k <= 5; ++k) {
            const double wk = f.theta[k] * f.dz[k] * 1000;
            solute += wk * 2, water += wk;
        }
        solute += added4 * (conc - 2);
        EXPECT_NEAR(f.state[1][4], solute / water, 1e-12) << water4;
    }
}

// An aquifer thinner than the column adds no groundwater to the mix: the
// saturated layers mix among themselves and the groundwater layer takes their
// concentration.
TEST(TransportSolutes, AquiferThinnerThanTheColumnAddsNoWater) {
    SoluteFixture f(5, 1, 0.4);
    f.c.groundwaterLayer = 3;
    f.c.groundwaterModelOn = true;
    f.c.aquiferThickness = 0.2;  // the column is 0.5 m deep
    f.cgw[0] = 9;
    f.state[0] = {0, 1, 2, 12, 0, 24};
    f.Run();
    const double W = 3 * 0.1 * 0.4, A = 36;
    for (int k = 3; k <= 5; ++k) EXPECT_NEAR(f.state[0][k], 0.1 * 0.4 * A / W, 1e-12) << k;
    EXPECT_NEAR(f.cgw[0], A / W / 1000, 1e-15);
}

// The aquifer below the column (1 m of a 1.4 m layer under a 0.4 m column)
// holds the saturated pores of the column's bottom layer (0.40), whichever
// layer holds the table: with it in layer 3 (pores 0.45) and then in layer 4,
// without any flow, the column and that water keep their solute. (Taking the
// table layer's pores mixed in 100 more than that water holds in the first
// call and lost 50 x its concentration when the table moved.)
TEST(TransportSolutes, AquiferBelowTheColumnHoldsTheSameWaterAsTheTableMoves) {
    SoluteFixture f(4, 1);
    f.thetaSat = {0, 0.45, 0.45, 0.45, 0.40};
    f.theta = {0, 0.3, 0.3, 0.45, 0.40};
    f.thetaOld = f.theta;
    f.c.groundwaterModelOn = true;
    f.c.aquiferThickness = 1.4;
    f.cgw[0] = 2;
    f.state[0] = {0, 5, 7, 3, 1};
    const double below = 0.40 * 1.0, A = 3 + 1 + below * 2 * 1000, W = 0.1 * 0.45 + 0.1 * 0.40 + below;
    const auto held = [&] { return f.Total(0) + below * f.cgw[0] * 1000; };
    for (int table : {3, 4}) {
        f.c.groundwaterLayer = table;
        f.Run();
        EXPECT_NEAR(f.state[0][3], 0.1 * 0.45 * A / W, 1e-12) << table;
        EXPECT_NEAR(f.state[0][4], 0.1 * 0.40 * A / W, 1e-12) << table;
        EXPECT_NEAR(f.cgw[0], A / W / 1000, 1e-15) << table;
        EXPECT_NEAR(held(), 12 + A, 1e-9) << table;
    }
}

// An evaporating tracer with the groundwater model: 1 mm of water rising
// from the groundwater into layer 3 (the table's, 0.39 -> 0.40) brings the
// groundwater's concentration 10, then the saturated layers 3 and 4 and the
// 1 m of aquifer below the 0.4 m column (pores 0.45) take their mean:
// layer 3 first holds (39 x 4 + 1 x 10) / 40 = 4.15, the mean is
// (40 x 4.15 + 45 x 6 + 450 x 10) / (40 + 45 + 450) (mm of water), and the
// groundwater takes it too. The layers above the table keep theirs.
TEST(TransportSolutes, EvaporatingTracerMixesWithTheGroundwater) {
    SoluteFixture f(4, 1);
    f.tracers[0].evaporating = true;
    f.theta = {0, 0.3, 0.3, 0.40, 0.45};
    f.thetaOld = {0, 0.3, 0.3, 0.39, 0.45};
    f.qb[3] = 0.01 * 0.1 / f.c.step;
    f.c.groundwaterLayer = 3;
    f.c.groundwaterModelOn = true;
    f.c.aquiferThickness = 1.4;
    f.cgw[0] = 10;
    f.state[0] = {0, 2, 2, 4, 6};
    f.Run();
    const double layer3 = (39 * 4 + 1 * 10) / 40.0;
    const double mean = (40 * layer3 + 45 * 6 + 450 * 10) / (40 + 45 + 450.0);
    EXPECT_NEAR(f.state[0][1], 2, 1e-12);
    EXPECT_NEAR(f.state[0][2], 2, 1e-12);
    EXPECT_NEAR(f.state[0][3], mean, 1e-12);
    EXPECT_NEAR(f.state[0][4], mean, 1e-12);
    EXPECT_NEAR(f.cgw[0], mean, 1e-12);
    // Without the groundwater model the same water brings nothing and the
    // two layers mix alone.
    SoluteFixture g(4, 1);
    g.tracers[0].evaporating = true;
    g.theta = f.theta, g.thetaOld = f.thetaOld, g.qb = f.qb;
    g.c.groundwaterLayer = 3;
    g.c.aquiferThickness = 1.4;
    g.cgw[0] = 10;
    g.state[0] = {0, 2, 2, 4, 6};
    g.Run();
    const double alone = (39 * 4 + 45 * 6) / 85.0;
    EXPECT_NEAR(g.state[0][3], alone, 1e-12);
    EXPECT_NEAR(g.state[0][4], alone, 1e-12);
    EXPECT_EQ(g.cgw[0], 10);
}

TEST(TransportSolutes, NearlyDryLayerPassesNoSoluteWithItsOwnWater) {
    struct Case {
        double thetaOld;
        bool passes;
    } cases[] = {{0.0005, false}, {0.001, false}, {0.0011, true}, {0.2, true}};
    for (const Case& cs : cases) {
        SoluteFixture f(3, 1);
        f.thetaOld[1] = cs.thetaOld;
        f.theta[1] = cs.thetaOld;
        f.qi[1] = 1e-9;
        f.state[0][1] = 4;
        f.Run();
        EXPECT_EQ(f.interflow[0] > 0, cs.passes) << cs.thetaOld;
        if (!cs.passes) {
            EXPECT_EQ(f.state[0][1], 4);
        }
    }
}

TEST(TransportSolutes, OutflowNeverExceedsMaximumConcentration) {
    SoluteFixture f(3, 1);
    f.tracers[0].maxConc = 2;
    f.qi[1] = 1e-7;
    f.state[0][1] = 1e6;  // far above what maxConc allows in 30 mm of water
    f.Run();
    EXPECT_DOUBLE_EQ(f.interflow[0], 2 * f.qi[1] * f.m());
    EXPECT_DOUBLE_EQ(f.state[0][1], 1e6 - 2 * f.qi[1] * f.m());
}

// Layer 2 loses more water downward than it held: its own water carries its
// amount, the rest passes with the concentration of the water of layer 1.
TEST(TransportSolutes, ExcessOutflowCarriesTheConcentrationFromAbove) {
    for (bool evaporating : {false, true}) {
        SoluteFixture f(4, 1, 0.3);
        f.tracers[0].evaporating = evaporating;
        const double O = 2e-5;  // 72 mm in the hour against 30 mm held
        f.q[2] = -O;
        f.theta[2] = 0.3 - O * f.c.step / f.dz[2];
        f.theta[3] = 0.3 + O * f.c.step / f.dz[3];
        f.state[0] = evaporating ? std::vector<double>{0, 5, 1, 0, 0} : std::vector<double>{0, 150, 30, 0, 0};
        f.Run();
        const double V = 0.3 * f.dz[2] / f.c.step;
        const double own = V * f.c.step * 1000 * 1.0;       // layer 2 water at concentration 1
        const double passing = (O - V) * f.c.step * 1000 * 5.0;  // layer 1 water at concentration 5
        EXPECT_NEAR(f.frac[2], V / O, 1e-15);
        if (evaporating) {
            const double water3 = f.theta[3] * f.dz[3] * 1000;
            EXPECT_NEAR(f.state[0][3], (own + passing) / water3, 1e-9);
        } else {
            EXPECT_NEAR(f.state[0][3], own + passing, 1e-9);
        }
    }
}

// Water moving up through a layer that holds less than passes: the layer's
// own water carries its solute, the rest comes up with the water of the
// layers below in the order it rises, so 45 mm of upward flow in the hour
// through every interface moves the column as a piston. The expected values
// are that piston worked by hand (amounts, the surface gets the top 45 mm):
// - layer 2 (30 mm at 1, clean water below and above): 15 mm of it reach
//   layer 1 and 15 mm the surface. Before, layer 1 got 45 mm at layer 2's
//   concentration and layer 2 went to -15.
// - layer 3 holds 1 mm at 10 between layers of 30 mm: the surface gets layer
//   1's 30 mm (clean) and 15 mm of layer 2; layer 1 the other 15 mm of layer
//   2, the 1 mm of layer 3 and 14 mm of clean water from layer 4. Before,
//   layer 2 sent on 15 mm at layer 3's concentration and went to -140.
// Likewise interflow fed from below: a layer that sends out twice its water
// while clean water comes up keeps nothing negative.
TEST(TransportSolutes, WaterPassingUpThroughALayerCarriesWhatItHeld) {
    struct Case {
        const char* name;
        std::vector<double> theta, amount, expected;  // expected[0]: what reached the surface
    };
    const std::vector<Case> cases = {
        {"one layer overrun", {0, 0.3, 0.3, 0.3, 0.3}, {0, 0, 30, 0, 0}, {15, 15, 0, 0, 0}},
        {"a thin layer between", {0, 0.3, 0.3, 0.01, 0.3}, {0, 0, 30, 10, 0}, {15, 25, 0, 0, 0}},
    };
    for (const Case& cs : cases) {
        for (bool evaporating : {false, true}) {
            SCOPED_TRACE(std::string(cs.name) + (evaporating ? " evaporating" : ""));
            SoluteFixture f(4, 1, 0.3);
            f.tracers[0].evaporating = evaporating;
            f.theta = f.thetaOld = cs.theta;
            const double Q = 0.045 / f.c.step;
            f.q = {Q, Q, Q, Q, 0};
            auto water = [&](int k) { return f.theta[k] * f.dz[k] * 1000; };
            f.state[0] = cs.amount;
            if (evaporating)
                for (int k = 1; k <= f.N; ++k) f.state[0][k] = cs.amount[k] / water(k);
            f.Run();
            double total = cs.expected[0];
            for (int k = 1; k <= f.N; ++k) {
                const double held = evaporating ? f.state[0][k] * water(k) : f.state[0][k];
                EXPECT_NEAR(held, cs.expected[k], 1e-12) << k;
                EXPECT_GE(f.state[0][k], -1e-15) << k;
                total += held;
            }
            if (!evaporating) {
                EXPECT_NEAR(f.state[0][0], cs.expected[0], 1e-12);
            }
            EXPECT_NEAR(total, std::accumulate(cs.amount.begin(), cs.amount.end(), 0.0), 1e-12);
        }
    }
    // Interflow of twice the layer's water, fed by clean water from below:
    // it takes the layer's 30 and then clean water.
    SoluteFixture f(4, 1, 0.3);
    const double V = 0.3 * f.dz[2] / f.c.step;
    f.qi[2] = 2 * V;
    f.q[2] = 2 * V;
    f.state[0] = {0, 50, 30, 0, 0};
    f.Run();
    EXPECT_NEAR(f.interflow[0], 30, 1e-12);
    EXPECT_NEAR(f.state[0][2], 0, 1e-12);
    EXPECT_NEAR(f.Total(0) + f.interflow[0], 80, 1e-12);
    // Two outflows share the water passing beyond the layer's own: layer 2
    // (30 mm, clean) sends 45 mm up and 45 mm out as interflow, so 60 mm pass;
    // they are what rises out of layer 3 (1 mm at 10, then 59 mm of clean
    // water from layer 4), 10 in all, half with each outflow. Taking the first
    // water from below for each outflow on its own sent 20 and left -10.
    SoluteFixture g(4, 1, 0.3);
    g.theta[3] = g.thetaOld[3] = 0.01;
    const double Q = 0.045 / g.c.step;
    g.q = {0, Q, 60.0 / 45 * Q, 60.0 / 45 * Q, 0};
    g.qi[2] = Q;
    g.state[0] = {0, 0, 0, 10, 0};
    g.Run();
    EXPECT_NEAR(g.interflow[0], 5, 1e-12);
    const std::vector<double> expected = {0, 5, 0, 0, 0};
    for (int k = 0; k <= g.N; ++k) EXPECT_NEAR(g.state[0][k], expected[k], 1e-12) << k;
}

TEST(TransportSolutes, SaturatedLayersMixAmongThemselvesWithoutGroundwaterModel) {
    SoluteFixture f(5, 2, 0.3);
    f.tracers[1].evaporating = true;
    f.c.groundwaterLayer = 3;
    f.theta = {0, 0.2, 0.3, 0.4, 0.4, 0.45};
    f.thetaOld = f.theta;
    f.cgw = {9, 9};
    f.state[0] = {0, 1, 2, 3, 0, 6};
    f.state[1] = {0, 1, 2, 3, 0, 6};
    f.Run();
    const double W = 0.1 * (0.4 + 0.4 + 0.45);
    const double A = 3 + 0 + 6;
    const double mean = 0.1 * (0.4 * 3 + 0.45 * 6) / W;
    for (int k = 3; k <= 5; ++k) {
        EXPECT_NEAR(f.state[0][k], f.dz[k] * f.theta[k] * A / W, 1e-12);
        EXPECT_NEAR(f.state[1][k], mean, 1e-12);
    }
    EXPECT_EQ(f.state[0][1], 1);
    EXPECT_EQ(f.state[0][2], 2);
    EXPECT_EQ(f.cgw[0], 9);
    EXPECT_EQ(f.cgw[1], 9);
}

// With water and solute moving together at one concentration, an evaporating
// tracer keeps that concentration in every layer it passes.
TEST(TransportSolutes, EvaporatingTracerKeepsAUniformConcentration) {
    SoluteFixture f(5, 1, 0.3);
    f.tracers[0].evaporating = true;
    const double Q = 1e-6;
    for (int k = 0; k < f.N; ++k) f.q[k] = -Q;
    f.qi[5] = Q;  // what reaches the bottom leaves as interflow
    f.c.interflowVolume = Q;
    f.state[0] = {4, 4, 4, 4, 4, 4};
    for (int n = 0; n < 5; ++n) {
        f.Run();
        for (int k = 1; k <= f.N; ++k) EXPECT_NEAR(f.state[0][k], 4, 1e-12) << k;
        EXPECT_NEAR(f.interflow[0], 4, 1e-12);
    }
}

}  // namespace
}  // namespace fluvor
