#include "groundwater/gw_solver.h"

#include <gtest/gtest.h>
#include <omp.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "unit/groundwater/gw_layer_grids.h"

namespace fluvor {
namespace {

using test::GwLayerGrids;
using test::GwRaster;

constexpr double kPi = 3.14159265358979323846;

// Steady state of a layer: a very long sub-step with little storage, solved
// again from the heads it reached while the transmissivities follow them.
void SolveSteady(GwRaster& g, GwLayerGrids& L, int method, int outerSteps) {
    GwSweepSettings s;
    s.alpha = 1;
    s.omega = 1.9;
    s.dt = 1e13;
    GwLineWork work;
    GwLayerView v = L.View();
    for (int outer = 0; outer < outerSteps; ++outer) {
        ComputeLayerTransmissivities(g.domain, v);
        if (method == 1) {
            for (int sweep = 0; sweep < 50000; ++sweep)
                if (SorSweepLayer(g.domain, v, s).maxChange < 1e-12) break;
        } else {
            LinePassLayer(g.domain, v, s.dt, work);
        }
        L.NextSubStep(g.nrows, g.ncols);
    }
}

TEST(GroundwaterSolver, ConfinedFlowBetweenFixedHeadColumnsIsLinear) {
    for (const int method : {1, 2}) {
        GwRaster g(4, 21, 50);
        GwLayerGrids& L = g.AddLayer();
        // Top at 0, heads 5..10 m above it: confined, T = 10 m * 1e-4 m/s.
        L.SetHeads(7, g.nrows, g.ncols);
        for (int r = 1; r <= g.nrows; ++r) {
            L.fixedHead[r][1] = 10;
            L.fixedHead[r][21] = 5;
            for (int c = 1; c <= g.ncols; ++c) L.storage[r][c] = 1e-4;
        }
        SolveSteady(g, L, method, 1);
        for (int r = 1; r <= g.nrows; ++r)
            for (int c = 1; c <= g.ncols; ++c) {
                const double expected = 10 - 5.0 * (c - 1) / 20;
                EXPECT_NEAR(L.h[r][c], expected, 1e-6) << "method " << method << " cell " << r << "," << c;
            }
        // Darcy flux of the linear profile: K * gradient, m/s.
        ComputeLayerDarcyFluxes(g.domain, L.View());
        EXPECT_NEAR(L.fluxX[2][5], 1e-4 * 0.25 / 50, 1e-12);
        EXPECT_EQ(L.fluxX[2][21], 0.0);
        EXPECT_NEAR(L.fluxY[2][5], 0.0, 1e-12);
    }
}

TEST(GroundwaterSolver, UnconfinedDupuitFlowHasLinearSquaredHeads) {
    for (const int method : {1, 2}) {
        GwRaster g(3, 81, 25);
        GwLayerGrids& L = g.AddLayer();
        // Bottom at 0, top at 100: the water table lies inside the layer and
        // the saturated thickness is the head itself.
        L.SetHeads(8, g.nrows, g.ncols);
        for (int r = 1; r <= g.nrows; ++r)
            for (int c = 1; c <= g.ncols; ++c) {
                L.top[r][c] = 100;
                L.thickness[r][c] = 100;
                L.storage[r][c] = 1e-4;
            }
        for (int r = 1; r <= g.nrows; ++r) {
            L.fixedHead[r][1] = 10;
            L.fixedHead[r][81] = 5;
        }
        SolveSteady(g, L, method, 30);
        for (int c = 1; c <= g.ncols; ++c) {
            const double expected = 100 - 75.0 * (c - 1) / 80;
            EXPECT_NEAR(L.h[2][c] * L.h[2][c] / expected, 1.0, 1e-4) << "method " << method << " column " << c;
        }
    }
}

// Steady radial flow to a pumping cell inside a ring of fixed heads.
TEST(GroundwaterSolver, PumpingCellInsideFixedHeadRingFollowsThiem) {
    const int n = 61;
    const int centre = 31;
    const double dx = 10;
    const double R = 270;
    GwRaster g(n, n, dx);
    GwLayerGrids& L = g.AddLayer();
    L.SetHeads(20, n, n);
    for (int r = 1; r <= n; ++r)
        for (int c = 1; c <= n; ++c) {
            L.storage[r][c] = 1e-4;
            if (std::hypot(r - centre, c - centre) * dx >= R) L.fixedHead[r][c] = 20;
        }
    const double Q = 0.01;
    const double T = 10 * 1e-4;
    L.fixedFlux[centre][centre] = -Q / (dx * dx);
    SolveSteady(g, L, 1, 1);
    for (const int k : {3, 6, 12}) {
        const double expected = Q / (2 * kPi * T) * std::log(R / (k * dx));
        for (const auto& [r, c] : {std::pair{centre + k, centre}, std::pair{centre, centre - k}}) {
            const double drawdown = 20 - L.h[r][c];
            EXPECT_NEAR(drawdown / expected, 1.0, 0.03) << "distance " << k * dx;
        }
    }
    // At steady state every free cell balances: what it lost or gained
    // through its faces and the well is what its head change stored.
    ComputeLayerDarcyFluxes(g.domain, L.View());
    L.NextSubStep(n, n);
    GwLayerView v = L.View();
    ComputeLayerBalance(g.domain, v, 1, nullptr, 0);
    for (int r = 1; r <= n; ++r)
        for (int c = 1; c <= n; ++c)
            if (L.fixedHead[r][c] == -9999) EXPECT_NEAR(L.balance[r][c], 0.0, 1e-6) << r << "," << c;
}

// The exponential integral E1(u), the well function of Theis, by its series.
double WellFunction(double u) {
    double sum = -0.5772156649015329 - std::log(u);
    double term = -1;
    for (int k = 1; k < 60; ++k) {
        term *= -u / k;
        sum += term / k;
    }
    return sum;
}

TEST(GroundwaterSolver, TransientDrawdownFollowsTheis) {
    const int n = 61;
    const int centre = 31;
    const double dx = 10;
    GwRaster g(n, n, dx);
    GwLayerGrids& L = g.AddLayer();
    L.SetHeads(20, n, n);
    const double S = 1e-2;
    const double T = 1e-3;
    for (int r = 1; r <= n; ++r)
        for (int c = 1; c <= n; ++c) L.storage[r][c] = S;
    const double Q = 0.01;
    L.fixedFlux[centre][centre] = -Q / (dx * dx);
    GwSweepSettings s;
    s.alpha = 1;
    s.omega = 1.6;
    s.dt = 250;
    const int steps = 120;
    GwLayerView v = L.View();
    ComputeLayerTransmissivities(g.domain, v);
    for (int step = 0; step < steps; ++step) {
        L.NextSubStep(n, n);
        for (int sweep = 0; sweep < 5000; ++sweep)
            if (SorSweepLayer(g.domain, v, s).maxChange < 1e-10) break;
    }
    const double t = steps * s.dt;
    for (const int k : {3, 5, 8}) {
        const double rr = k * dx;
        const double u = rr * rr * S / (4 * T * t);
        const double expected = Q / (4 * kPi * T) * WellFunction(u);
        EXPECT_NEAR((20 - L.h[centre][centre + k]) / expected, 1.0, 0.05) << "distance " << rr;
    }
    // The boundary 300 m away has not been felt.
    EXPECT_LT(20 - L.h[1][centre], 1e-3);
}

TEST(GroundwaterSolver, WithoutTransmissivityTheHeadFollowsStorageAlone) {
    struct Case {
        double q, below, above;
    };
    const Case cases[] = {{0, 0, 0}, {2e-7, 0, 0}, {0, 3e-7, 0}, {0, 0, 4e-7}, {-1e-7, 5e-7, -2e-7}};
    for (const Case& k : cases) {
        GwRaster g(3, 3, 100);
        GwLayerGrids& L = g.AddLayer();
        L.SetHeads(4, 3, 3);
        GwLayerGrids& above = g.AddLayer();
        for (int r = 1; r <= 3; ++r)
            for (int c = 1; c <= 3; ++c) {
                L.kx[r][c] = L.ky[r][c] = 0;
                L.fixedFlux[r][c] = k.q;
                L.leak[r][c] = k.below;
                above.leak[r][c] = k.above;
                L.storage[r][c] = 0.2;
            }
        GwLayerView v = L.View();
        v.leakBelow = L.leak.data();
        v.leakAbove = above.leak.data();
        ComputeLayerTransmissivities(g.domain, v);
        GwSweepSettings s;
        s.dt = 3600;
        s.alpha = 0.5;
        SorSweepLayer(g.domain, v, s);
        const double expected = 4 + s.dt * (k.below - k.above + k.q) / 0.2;
        for (int r = 1; r <= 3; ++r)
            for (int c = 1; c <= 3; ++c) EXPECT_NEAR(L.h[r][c], expected, 1e-12) << k.q << " " << k.below;
    }
}

TEST(GroundwaterSolver, CellKernels) {
    // Leakage: the head difference counts at most one metre either way; a
    // lower layer whose head lies below its top drains the upper one only
    // by how far the upper head stands above that top.
    struct Leak {
        double hu, hd, topBelow, expected;
    };
    const double K = 1e-6;
    const Leak leaks[] = {{5, 5.4, 0, 0.4 * K}, {5, 9, 0, 1 * K},   {9, 5, 0, -1 * K}, {5, 4.5, 0, -0.5 * K},
                          {5, 3, 4.7, -0.3 * K}, {5, 3, 6, 0},      {5, 3, 2, -1 * K}};
    for (const Leak& l : leaks) EXPECT_NEAR(LeakageRate(l.hu, l.hd, l.topBelow, K), l.expected, 1e-18) << l.hd;

    struct Relax {
        double d, h, hp, change, factor;
    };
    const Relax relax[] = {{0.1, 5, 5, 0.1, 1},          // the head did not move: no relaxation
                           {0.1, 5, 4.9, 0.2, 2},        // factor 2 exactly
                           {0.1, 5, 4.95, 0.2, 2},       // 3 is capped at 2
                           {0.05, 5, 4.9, 0.075, 1.5},   // in between
                           {-0.3, 5, 4.9, -0.3, 1}};     // not positive: 1
    for (const Relax& x : relax) {
        double factor = 0;
        EXPECT_NEAR(AdaptiveRelaxation(x.d, x.h, x.hp, factor), x.change, 1e-12) << x.hp;
        EXPECT_NEAR(factor, x.factor, 1e-12) << x.hp;
    }

    // A cell whose storage changes at the top (0): 0.2 below, 0.01 above; one
    // neighbour of head hE through a conductance c, unit area and step. The
    // water stored, W(h) - W(h0), equals c (hE - h) + inflow.
    struct Kink {
        const char* what;
        double h0, hE, c, inflow, drained, expected;
    };
    const Kink kinks[] = {
        {"stays below", -1, -0.5, 1, 0, 0.2, -0.7 / 1.2},            // 0.2 (h + 1) = -0.5 - h
        {"fills past the top", -1, 10, 1, 0, 0.2, 9.8 / 1.01},        // 0.2 + 0.01 h = 10 - h
        {"drains past the top", 1, -10, 1, 0, 0.2, -9.99 / 1.2},      // 0.2 h - 0.01 = -10 - h
        {"one coefficient", 1, -10, 1, 0, 0.01, (-10 + 0.01) / 1.01},  // 0.01 (h - 1) = -10 - h
        {"no pores below, no neighbour", 0.5, 0, 0, -1, 0, 0},
    };
    for (const Kink& k : kinks) {
        GwCellInput in{};
        in.hE = k.hE;
        in.cE = k.c;
        in.h0 = k.h0;
        in.storage = 0.01;
        in.inflow = k.inflow;
        in.area = 1;
        in.dt = 1;
        in.alpha = 1;
        EXPECT_NEAR(CellHeadAcrossTop(in, 0, k.drained), k.expected, 1e-12) << k.what;
    }

    EXPECT_DOUBLE_EQ(HarmonicTransmissivity(1, 3), 1.5);
    EXPECT_DOUBLE_EQ(HarmonicTransmissivity(0, 0), 0);
    // Below the top the saturated part conducts, above it the whole layer.
    EXPECT_DOUBLE_EQ(EffectiveThickness(-2, 0, 10, 10), 8);
    EXPECT_DOUBLE_EQ(EffectiveThickness(-2, 0, 10, 6), 4);
    EXPECT_DOUBLE_EQ(EffectiveThickness(3, 0, 10, 6), 10);

    // Thomas: -x[i-1] + 2 x[i] - x[i+1] = 0 with x = 1 and 5 beyond the ends
    // is the straight line 1 + (i + 1).
    double sub[3] = {-1, -1, -1}, diag[3] = {2, 2, 2}, sup[3] = {-1, -1, -1}, rhs[3] = {1, 0, 5};
    SolveTridiagonal(sub, diag, sup, rhs, 3);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(rhs[i], 2 + i, 1e-14);
}

TEST(GroundwaterSolver, DryCellsGlaciersZonesAndFacesOfTransmissivity) {
    GwRaster g(1, 4, 100);
    GwLayerGrids& L = g.AddLayer();
    // Bottom at -10: cell 1 has 6 m of water, cell 2 is dry (head below the
    // bottom), cell 3 6 m, cell 4 outside the model.
    const double heads[5] = {0, -4, -12, -4, -4};
    for (int c = 1; c <= 4; ++c) L.h[1][c] = heads[c];
    g.zone[1][4] = -9999;
    GwLayerView v = L.View();
    ComputeLayerTransmissivities(g.domain, v);
    // The dry cell takes the wet neighbour's transmissivity towards it, since
    // water would run from that higher head into it.
    const double t = 6 * 1e-4;
    EXPECT_NEAR(L.tx[1][1], t, 1e-15);
    EXPECT_NEAR(L.tx[1][2], t, 1e-15);
    EXPECT_EQ(L.tx[1][3], 0.0);  // the neighbour is outside the model
    EXPECT_EQ(L.tx[1][4], 0.0);
    EXPECT_EQ(L.ty[1][1], 0.0);  // the last row is a no-flow edge

    // A glaciated neighbour conducts nothing; with the zone barrier cells
    // of different zones do not exchange.
    test::TestGrid glacier(1, 4, 0);
    glacier[1][2] = 0.5;
    g.domain.glacier = glacier.data();
    ComputeLayerTransmissivities(g.domain, v);
    EXPECT_EQ(L.tx[1][1], 0.0);
    g.domain.glacier = nullptr;
    g.zone[1][3] = 2;
    g.domain.zoneBarrier = true;
    L.h[1][2] = -4;
    ComputeLayerTransmissivities(g.domain, v);
    EXPECT_NEAR(L.tx[1][1], t, 1e-15);
    EXPECT_EQ(L.tx[1][2], 0.0);

    // Frozen ground thins layer 1 below its top.
    test::TestGrid frozen(1, 4, 2);
    v.frozen = frozen.data();
    v.frozenScaling = 0.5;
    g.domain.zoneBarrier = false;
    g.zone[1][3] = 1;
    ComputeLayerTransmissivities(g.domain, v);
    EXPECT_NEAR(L.tx[1][1], 5 * 1e-4, 1e-15);
}

TEST(GroundwaterSolver, LinePassTakesFixedHeadsAndIsolatedCells) {
    GwRaster g(2, 5, 10);
    GwLayerGrids& L = g.AddLayer();
    L.SetHeads(3, 2, 5);
    L.fixedHead[1][1] = 5;
    L.fixedHead[1][5] = 1;
    // Row 2 conducts nothing: its cells are isolated and only take their
    // fixed inflow.
    for (int c = 1; c <= 5; ++c) {
        L.kx[2][c] = L.ky[2][c] = 0;
        L.ky[1][c] = 0;
        L.fixedFlux[2][c] = 1e-6;
    }
    GwLayerView v = L.View();
    ComputeLayerTransmissivities(g.domain, v);
    GwLineWork work;
    LinePassLayer(g.domain, v, 1e14, work);
    for (int c = 1; c <= 5; ++c) {
        EXPECT_NEAR(L.h[1][c], 5 - (c - 1), 1e-6) << c;
        EXPECT_NEAR(L.h[2][c], 3 + 1e14 * 1e-6 / 0.1, 1e-3) << c;
    }
}

TEST(GroundwaterSolver, OscillationsCountCellsThatTurnBeyondTheLimit) {
    GwRaster g(1, 4, 10);
    GwLayerGrids& L = g.AddLayer();
    // h00 -> h0 -> h per cell: up then down, down then up, up then up, a
    // turn within the limit.
    const double h00[5] = {0, 1, 1, 1, 1}, h0[5] = {0, 2, 0, 2, 1.005}, h[5] = {0, 1.5, 0.7, 3, 1};
    for (int c = 1; c <= 4; ++c) {
        L.h00[1][c] = h00[c];
        L.h0[1][c] = h0[c];
        L.h[1][c] = h[c];
    }
    const GwOscillations o = CountLayerOscillations(g.domain, L.h.data(), L.h0.data(), L.h00.data(), 0.01);
    EXPECT_EQ(o.count, 2);
    EXPECT_NEAR(o.sum, 1.2, 1e-12);
    EXPECT_NEAR(o.max, 0.7, 1e-12);
    const GwOscillations none = CountLayerOscillations(g.domain, L.h.data(), L.h.data(), L.h.data(), 0.01);
    EXPECT_EQ(none.count, 0);
}

// Two layers with leakage and a fixed inflow: every free cell of each layer
// balances once the sweeps have converged with the new heads (alpha 1), and
// the tracer keeps its mass where all water carries one concentration.
TEST(GroundwaterSolver, EveryCellBalancesAtConvergence) {
    const int n = 6;
    GwRaster g(n, n, 100);
    GwLayerGrids& upper = g.AddLayer();
    GwLayerGrids& lower = g.AddLayer();
    test::TestGrid kolmation(n, n, 1e-6);
    for (int r = 1; r <= n; ++r)
        for (int c = 1; c <= n; ++c) {
            upper.h[r][c] = upper.h0[r][c] = upper.hp[r][c] = 3 + 0.3 * r - 0.2 * c;
            lower.h[r][c] = lower.h0[r][c] = lower.hp[r][c] = -12 + 0.1 * c;
            upper.top[r][c] = 5;
            lower.top[r][c] = -5;
            lower.thickness[r][c] = 20;
        }
    upper.fixedFlux[2][3] = 4e-7;
    lower.fixedHead[n][n] = -12;
    GwLayerView vu = upper.View();
    GwLayerView vl = lower.View();
    vu.leakBelow = upper.leak.data();
    vl.leakAbove = upper.leak.data();
    ComputeLayerLeakage(g.domain, vu, vl, kolmation.data(), upper.leak.data());
    GwSweepSettings s;
    s.dt = 86400;
    s.omega = 0;
    s.adaptive = true;
    test::TestGrid c1(n, n, 2), c2(n, n, 2), out1(n, n, 0), out2(n, n, 0);
    for (GwLayerView* v : {&vu, &vl}) {
        ComputeLayerTransmissivities(g.domain, *v);
        for (int sweep = 0; sweep < 20000; ++sweep)
            if (SorSweepLayer(g.domain, *v, s).maxChange < 1e-13) break;
        ComputeLayerDarcyFluxes(g.domain, *v);
    }
    const GwTracerView tu{c1.data(), nullptr, c2.data(), out1.data()};
    const GwTracerView tl{c2.data(), c1.data(), nullptr, out2.data()};
    ComputeLayerBalance(g.domain, vu, s.dt, &tu, 1);
    ComputeLayerBalance(g.domain, vl, s.dt, &tl, 1);
    for (int r = 1; r <= n; ++r)
        for (int c = 1; c <= n; ++c) {
            EXPECT_NEAR(upper.balance[r][c], 0.0, 1e-6) << r << "," << c;
            if (r != n || c != n) EXPECT_NEAR(lower.balance[r][c], 0.0, 1e-6) << r << "," << c;
            EXPECT_NEAR(out1[r][c], 2.0, 1e-9);
            EXPECT_NEAR(out2[r][c], 2.0, 1e-9);
        }
}

// The first layer's solute is held by the soil columns: its balance hands
// them what the flow moved (the faces with the upwind concentration, the
// leakage, the fixed inflow at the cell's own) as concentration x m3 per m2
// and keeps the concentration it was given. Three cells of 100 m, water
// flowing east through faces of 1e-3 m2/s (0.1 m3 in 100 s), 0.2 m3 coming up from
// layer 2 under the first cell, 0.3 m3 going down under the third, 1 m3 of
// fixed inflow into the second. The columns' gain and layer 2's change add
// up to the fixed inflow's solute, by hand.
TEST(GroundwaterSolver, FirstLayerHandsTheSoluteItsFlowMovesToTheColumns) {
    GwRaster g(1, 3, 100);
    GwLayerGrids& upper = g.AddLayer();
    GwLayerGrids& lower = g.AddLayer();
    for (int c = 1; c <= 3; ++c) {
        upper.h[1][c] = upper.h0[1][c] = 1 - c;
        upper.tx[1][c] = 1e-3;
        lower.h[1][c] = lower.h0[1][c] = -3;
        lower.top[1][c] = -5;
    }
    upper.leak[1][1] = 2e-7;
    upper.leak[1][3] = -3e-7;
    upper.fixedFlux[1][2] = 1e-6;
    GwLayerView vu = upper.View();
    GwLayerView vl = lower.View();
    vu.leakBelow = upper.leak.data();
    vl.leakAbove = upper.leak.data();
    ComputeLayerDarcyFluxes(g.domain, vu);
    ComputeLayerDarcyFluxes(g.domain, vl);
    test::TestGrid c1(1, 3, 0), c2(1, 3, 0), out1(1, 3, 0), out2(1, 3, 0), exchange(1, 3, 0);
    const double own1[] = {0, 2, 5, 7}, own2[] = {0, 11, 13, 17};
    for (int c = 1; c <= 3; ++c) c1[1][c] = own1[c], c2[1][c] = own2[c];
    const GwTracerView tu{c1.data(), nullptr, c2.data(), out1.data(), exchange.data()};
    const GwTracerView tl{c2.data(), c1.data(), nullptr, out2.data()};
    ComputeLayerBalance(g.domain, vu, 100, &tu, 1);
    ComputeLayerBalance(g.domain, vl, 100, &tl, 1);
    const double area = 1e4;
    // 0.1 m3 over each face east; 0.2 m3 up at layer 2's 11; 0.3 m3 down at 7.
    const double expected[] = {0, -0.1 * 2 + 0.2 * 11, 0.1 * 2 - 0.1 * 5 + 1 * 5, 0.1 * 5 - 0.3 * 7};
    double columns = 0, lowerChange = 0, lowerHeld = 0;
    for (int c = 1; c <= 3; ++c) {
        EXPECT_NEAR(exchange[1][c] * area, expected[c], 1e-12) << c;
        EXPECT_EQ(out1[1][c], own1[c]) << c;
        columns += exchange[1][c] * area;
        // Layer 2 holds its solute in 0.1 x (10 m + the 2 m its heads stand
        // above its top) per m2; the test leaves its heads as they are.
        const double held = 0.1 * 12 * area;
        lowerChange += (out2[1][c] - own2[c]) * held;
        lowerHeld += own2[c] * held;
    }
    EXPECT_NEAR(columns + lowerChange, 1 * 5, 1e-12 * lowerHeld);
}

// When cells send on only a share of their outflow, each cell releases less
// by what it keeps and more by what its neighbours no longer send it. Three
// cells of 100 m, 0.1 m3 over each face east in 100 s (as above); by hand,
// in m3 per cell, for the shares each cell keeps. Whatever the shares, what
// the cells keep the others miss: the three add up to nothing.
TEST(GroundwaterSolver, OutflowWithheldByOneCellIsMissedByTheNext) {
    GwRaster g(1, 3, 100);
    GwLayerGrids& layer = g.AddLayer();
    for (int c = 1; c <= 3; ++c) {
        layer.h[1][c] = layer.h0[1][c] = 1 - c;
        layer.tx[1][c] = 1e-3;
    }
    const GwLayerView v = layer.View();
    ComputeLayerDarcyFluxes(g.domain, v);
    EXPECT_NEAR(FaceOutflow(g.domain, v, 1, 1, 100), 0.1, 1e-15);
    EXPECT_NEAR(FaceOutflow(g.domain, v, 1, 3, 100), 0.0, 1e-15);
    struct Shares {
        double kept[4];
        double withheld[4];
    };
    for (const Shares& t : {Shares{{0, 1, 1, 1}, {0, 0, 0, 0}},
                            Shares{{0, 0.25, 1, 1}, {0, 0.075, -0.075, 0}},
                            Shares{{0, 0.25, 0.5, 1}, {0, 0.075, 0.05 - 0.075, -0.05}},
                            Shares{{0, 1, 0, 0}, {0, 0, 0.1, -0.1}}}) {
        test::TestGrid kept(1, 3, 1);
        for (int c = 1; c <= 3; ++c) kept[1][c] = t.kept[c];
        double sum = 0;
        for (int c = 1; c <= 3; ++c) {
            const double w = WithheldRelease(g.domain, v, 100, kept.data(), 1, c);
            EXPECT_NEAR(w, t.withheld[c], 1e-15) << t.kept[1] << " " << t.kept[2] << " cell " << c;
            sum += w;
        }
        EXPECT_NEAR(sum, 0.0, 1e-17) << t.kept[1] << " " << t.kept[2];
    }
}

// A deeper layer holds its solute in the water of its storage law: below
// its top the pores drained with the specific yield (0.1), above it the
// whole layer's pores (0.1 x 20 m) and the elastic coefficient's (0.05)
// water. Three cells of 100 m after a sub-step of 100 s, heads from the top:
// a confined cell at 2 m (2.0006 at the start) gives 0.5 m3 east and takes
// 0.2 m3 from below at 20; a cell 3 m below its top (3.0022 at the start)
// takes both faces' water and 1 m3 of fixed inflow; a cell drained from
// 1 mm above its top to 0.5 mm below it gives 0.7 m3 west and 0.3 m3 up. The
// heads are those the water moved (the balances are 0), so by hand, in m3
// per m2 of water: 2.10003 -> 2.1, 1.69978 -> 1.7, 2.00005 -> 1.99995, and
// the concentrations (4 x 21000.3 - 0.5 x 4 + 0.2 x 20) / 21000,
// (6 x 16997.8 + 0.5 x 4 + 0.7 x 10 + 1 x 6) / 17000, and 10 kept by the cell
// that only lost water of its own. The layer's solute changes by the leakage
// and the fixed inflow alone: 0.2 x 20 + 1 x 6 - 0.3 x 10.
TEST(GroundwaterSolver, DeeperLayerMixesItsSoluteInTheWaterItHolds) {
    GwRaster g(1, 3, 100);
    GwLayerGrids& L = g.AddLayer();
    const double hc[] = {0, 2, -3, -0.0005}, h0[] = {0, 2.0006, -3.0022, 0.001};
    for (int c = 1; c <= 3; ++c) {
        L.h[1][c] = hc[c];
        L.h0[1][c] = h0[c];
        L.storage[1][c] = 0.05;
        L.thickness[1][c] = 20;
    }
    const double dt = 100;
    L.tx[1][1] = 0.5 / ((hc[1] - hc[2]) * dt);
    L.tx[1][2] = 0.7 / ((hc[3] - hc[2]) * dt);
    L.leak[1][1] = 2e-7;
    L.fixedFlux[1][2] = 1e-6;
    test::TestGrid drained(1, 3, 0.1), upward(1, 3, 0);
    upward[1][3] = 3e-7;
    GwLayerView v = L.View();
    v.drainedStorage = drained.data();
    v.leakBelow = L.leak.data();
    v.leakAbove = upward.data();
    ComputeLayerDarcyFluxes(g.domain, v);
    test::TestGrid own(1, 3, 0), above(1, 3, 1), below(1, 3, 20), out(1, 3, 0);
    own[1][1] = 4, own[1][2] = 6, own[1][3] = 10;
    const GwTracerView t{own.data(), above.data(), below.data(), out.data()};
    ComputeLayerBalance(g.domain, v, dt, &t, 1);
    const double expected[] = {0, 84003.2 / 21000, 102001.8 / 17000, 10};
    const double before[] = {0, 21000.3, 16997.8, 20000.5}, after[] = {0, 21000, 17000, 19999.5};
    double change = 0, held = 0;
    for (int c = 1; c <= 3; ++c) {
        EXPECT_NEAR(L.balance[1][c], 0.0, 1e-9) << c;
        EXPECT_NEAR(out[1][c], expected[c], 1e-12) << c;
        change += out[1][c] * after[c] - own[1][c] * before[c];
        held += own[1][c] * before[c];
    }
    EXPECT_NEAR(change, 0.2 * 20 + 1 * 6 - 0.3 * 10, 1e-12 * held);
}

// Three cells of 100 m in a row of a layer 20 m thick (top at 0, storage
// 0.1 above and below it), a sub-step of 100 s: the first cell (1 mg/l,
// head -10 m) sends 100 m3 east into the second, which holds 10 m3 of water
// at -19.99 m (no solute) and sends qOut to the third (no solute, its top
// 5 m lower, head -21 m: 4000 m3 at the end). The
// flows take more out of the second cell than it holds, so what enters passes
// through: it leaves with the mixture of its 10 m3 and the 100 m3 that
// came in, 100 / 110, and keeps that; when 150 m3 leave (its head falls
// 5 cm below the layer's bottom) the 100 g spread over them, 100 / 150, and
// the cell is left without water. By hand the third cell then holds 100 g in
// 4000 m3. Mixed at the cell's own concentration, the second cell held
// 100 / 10 = 10 mg/l. The solute is kept to the last bit: 10100 g.
TEST(GroundwaterSolver, WaterPassingThroughACellCarriesItsMixture) {
    struct Case {
        double qOut;
        double through, second, third;
    };
    for (const Case& k : {Case{100, 100.0 / 110, 100.0 / 110, 100.0 / 110 / 40},
                          Case{150, 100.0 / 150, 0, 0.025}}) {
        GwRaster g(1, 3, 100);
        GwLayerGrids& L = g.AddLayer();
        const double area = 1e4, S = 0.1, dt = 100;
        const double h[] = {0, -10, -19.99 - (k.qOut - 100) / (S * area), -21};
        const double h0[] = {0, -10 + 100 / (S * area), -19.99, -21 - k.qOut / (S * area)};
        L.top[1][3] = -5;
        for (int c = 1; c <= 3; ++c) {
            L.h[1][c] = h[c];
            L.h0[1][c] = h0[c];
            L.storage[1][c] = S;
            L.thickness[1][c] = 20;
        }
        L.tx[1][1] = 100 / ((h[1] - h[2]) * dt);
        L.tx[1][2] = k.qOut / ((h[2] - h[3]) * dt);
        GwLayerView v = L.View();
        ComputeLayerDarcyFluxes(g.domain, v);
        test::TestGrid own(1, 3, 0), out(1, 3, 0), leaving(1, 3, 0);
        own[1][1] = 1;
        GwTracerView t{own.data(), nullptr, nullptr, out.data()};
        t.outflow = leaving.data();
        ComputeLayerOutflowConcentrations(g.domain, v, dt, &t, 1);
        EXPECT_EQ(leaving[1][1], 1.0) << k.qOut;
        EXPECT_NEAR(leaving[1][2], k.through, 1e-13) << k.qOut;
        EXPECT_EQ(leaving[1][3], 0.0) << k.qOut;
        ComputeLayerBalance(g.domain, v, dt, &t, 1);
        EXPECT_NEAR(out[1][1], 1.0, 1e-12) << k.qOut;
        EXPECT_NEAR(out[1][2], k.second, 1e-12) << k.qOut;
        EXPECT_NEAR(out[1][3], k.third, 1e-12) << k.qOut;
        double solute = 0;
        for (int c = 1; c <= 3; ++c) solute += out[1][c] * std::max(0.0, 2 + S * (h[c] - L.top[1][c])) * area;
        EXPECT_NEAR(solute, 10100, 1e-8) << k.qOut;
    }
}

// Two cells of 100 m of a layer 20 m thick (top at 0, storage 0.1), a
// sub-step of 100 s: the first (1 mg/l, 10100 m3 at -9.9 m) sends 100 m3
// east into the second, whose head lies 1 m below the layer's bottom (the
// flow books 1000 m3 of water it lacks) and stays 0.9 m below it. The second
// cell holds no water for the 100 g: they go to the soil column above it
// (0.01 g per m2 of the column exchange), and the 10000 m3 the first keeps
// hold 1 mg/l. Before, the 100 g vanished.
TEST(GroundwaterSolver, SoluteEnteringACellWithoutWaterGoesToItsColumn) {
    GwRaster g(1, 2, 100);
    GwLayerGrids& L = g.AddLayer();
    const double area = 1e4, S = 0.1, dt = 100;
    const double h[] = {0, -10, -20.9}, h0[] = {0, -9.9, -21};
    for (int c = 1; c <= 2; ++c) {
        L.h[1][c] = h[c];
        L.h0[1][c] = h0[c];
        L.storage[1][c] = S;
        L.thickness[1][c] = 20;
    }
    L.tx[1][1] = 100 / ((h[1] - h[2]) * dt);
    GwLayerView v = L.View();
    ComputeLayerDarcyFluxes(g.domain, v);
    test::TestGrid own(1, 2, 0), out(1, 2, 0), leaving(1, 2, 0), column(1, 2, 0);
    own[1][1] = 1;
    GwTracerView t{own.data(), nullptr, nullptr, out.data()};
    t.outflow = leaving.data();
    t.column = column.data();
    ComputeLayerOutflowConcentrations(g.domain, v, dt, &t, 1);
    ComputeLayerBalance(g.domain, v, dt, &t, 1);
    EXPECT_NEAR(L.balance[1][2], 0.0, 1e-9);
    EXPECT_NEAR(out[1][1], 1.0, 1e-12);
    EXPECT_EQ(out[1][2], 0.0);
    EXPECT_EQ(column[1][1], 0.0);
    EXPECT_NEAR(column[1][2], 100 / area, 1e-15);
    EXPECT_NEAR(out[1][1] * 10000 + column[1][2] * area, 10100, 1e-8);
}

TEST(GroundwaterSolver, SweepAndPassDoNotDependOnTheThreadCount) {
    // Large enough that the loops take four threads.
    const int n = 260;
    std::vector<std::vector<double>> results;
    const int threadsBefore = omp_get_max_threads();
    for (const int method : {1, 2})
        for (const int threads : {1, 4}) {
            omp_set_num_threads(threads);
            GwRaster g(n, n, 50);
            GwLayerGrids& L = g.AddLayer();
            for (int r = 1; r <= n; ++r)
                for (int c = 1; c <= n; ++c) {
                    L.h[r][c] = L.h0[r][c] = L.hp[r][c] = 5 + std::sin(r * 0.1) + std::cos(c * 0.07);
                    L.kx[r][c] = 1e-4 * (1 + 0.5 * std::sin(r * c * 0.01));
                }
            L.fixedHead[n / 2][n / 2] = 2;
            GwLayerView v = L.View();
            ComputeLayerTransmissivities(g.domain, v);
            GwSweepSettings s;
            s.dt = 3600;
            s.omega = 0;
            s.adaptive = true;
            GwLineWork work;
            for (int k = 0; k < 5; ++k) {
                if (method == 1)
                    SorSweepLayer(g.domain, v, s);
                else
                    LinePassLayer(g.domain, v, s.dt, work);
            }
            std::vector<double> heads;
            for (int r = 1; r <= n; ++r) heads.insert(heads.end(), L.h[r] + 1, L.h[r] + n + 1);
            results.push_back(heads);
        }
    omp_set_num_threads(threadsBefore);
    EXPECT_EQ(std::memcmp(results[0].data(), results[1].data(), results[0].size() * sizeof(double)), 0);
    EXPECT_EQ(std::memcmp(results[2].data(), results[3].data(), results[2].size() * sizeof(double)), 0);
}

// The first row of the model is not the first of the grid: the faces of the
// cells outside it are never computed and keep the no-data they were made
// with. No such face may take part in a sweep: the layer keeps its water
// (no fixed heads, fluxes or leakage), and the cells next to the no-data
// faces move with their neighbours.
TEST(GroundwaterSolver, SweepKeepsTheWaterBesideCellsOutsideTheModel) {
    const int n = 5;
    GwRaster g(n, n, 100);
    for (int k = 1; k <= n; ++k) g.zone[1][k] = g.zone[k][1] = -9999;
    g.domain.firstRow = 2;
    GwLayerGrids& L = g.AddLayer();
    for (int r = 1; r <= n; ++r)
        for (int c = 1; c <= n; ++c) {
            L.h[r][c] = L.h0[r][c] = L.hp[r][c] = 5 - 0.5 * r + 0.3 * c;
            L.tx[r][c] = L.ty[r][c] = -9999;
        }
    GwLayerView v = L.View();
    ComputeLayerTransmissivities(g.domain, v);
    GwSweepSettings s;
    s.alpha = 1;
    s.omega = 1;
    s.dt = 86400;
    for (int sweep = 0; sweep < 20000; ++sweep)
        if (SorSweepLayer(g.domain, v, s).maxChange < 1e-14) break;
    double gained = 0, moved = 0;
    for (int r = 2; r <= n; ++r)
        for (int c = 2; c <= n; ++c) {
            gained += L.storage[r][c] * (L.h[r][c] - L.h0[r][c]);
            if (r == 2 || c == 2) moved = std::max(moved, std::fabs(L.h[r][c] - L.h0[r][c]));
        }
    EXPECT_NEAR(gained, 0.0, 1e-12);
    EXPECT_GT(moved, 1e-3);
}

// Three cells in a row, heads 0, 1 and 2 m above the top of a layer 10 m
// thick (storage 0.1, cells of 100 m, transmissivity 1e-3 m2/s) after a
// sub-step of 100 s: 0.1 m3 through each face westwards, which the first
// cell stored from 0.1 mm lower and the last gave from 0.1 mm higher. The
// middle cell's concentration is no data (as an older state file holds it
// for a cell under a glacier): it gives its western neighbour no solute of
// its own, and its own water counts as water without solute, so it holds the
// 0.1 m3 x 3 from the east in its 0.1 x (10 + 1) m x 1e4 m2. A cell wholly
// under a glacier is not solved and keeps its concentration.
TEST(GroundwaterSolver, NoDataConcentrationsTakeNoPartInTheMixing) {
    GwRaster g(1, 3, 100);
    GwLayerGrids& L = g.AddLayer();
    for (int c = 1; c <= 3; ++c) {
        L.h[1][c] = c - 1;
        L.tx[1][c] = 1e-3;
    }
    L.h0[1][1] = -1e-4;
    L.h0[1][2] = 1;
    L.h0[1][3] = 2 + 1e-4;
    GwLayerView v = L.View();
    ComputeLayerDarcyFluxes(g.domain, v);
    test::TestGrid concentration(1, 3, 0), out(1, 3, -9999);
    concentration[1][1] = 2;
    concentration[1][2] = -9999;
    concentration[1][3] = 3;
    const GwTracerView t{concentration.data(), nullptr, nullptr, out.data()};
    ComputeLayerBalance(g.domain, v, 100, &t, 1);
    EXPECT_NEAR(out[1][1], 2.0, 1e-12);
    EXPECT_NEAR(out[1][2], 0.1 * 3 / 1.1e4, 1e-15);
    EXPECT_NEAR(out[1][3], 3.0, 1e-12);

    test::TestGrid glacier(1, 3, 0);
    glacier[1][2] = 1;
    g.domain.glacier = glacier.data();
    concentration[1][2] = 5;
    ComputeLayerDarcyFluxes(g.domain, v);
    ComputeLayerBalance(g.domain, v, 100, &t, 1);
    EXPECT_EQ(out[1][2], 5.0);
}

}  // namespace
}  // namespace fluvor
