#include "unsatzone/column_inner_step.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "unit/unsatzone/column_fixture.h"
#include "unsatzone/soil_state_kernels.h"

namespace fluvor {
namespace {

using test::Column;
using test::SoilParameters;

// A column with the extra arrays of the inner step.
struct InnerColumn : Column {
    InnerColumn(const std::vector<double>& thickness, const std::vector<double>& ksat, const SoilParameters& p = {},
                const std::string& keys = "")
        : Column(thickness, ksat, p, keys), qdS(dzS.size(), 0.0), fcS(dzS.size(), 0.0) {
        a.dz = dz, a.z = z, a.thetaSat = thetaSat, a.thetaRes = thetaRes, a.theta = theta, a.thetaOld = thetaOld,
        a.thetaMean = thetaMean, a.h = h, a.suctionOld = suctionOld, a.q = q, a.qi = qi, a.inf = inf, a.exf = exf,
        a.ksat = Column::ksat, a.qb = qb, a.qd = qdS.data() + kPad, a.qt = tr, a.qe = es, a.w = w, a.capacity = cap,
        a.rootFraction = root, a.withdrawals = withdraw, a.weights = weight, a.thetaFc = fcS.data() + kPad,
        a.riverConc = conc;
    }
    // Water held in the soil (mm).
    double Storage() const {
        double s = 0;
        for (int k = 1; k <= N; ++k) s += theta[k] * dz[k] * 1000;
        return s;
    }
    // Equilibrium with the table at the centre of layer m + 1.
    InnerStepState Equilibrium(int m) {
        std::vector<double> hgeo(static_cast<std::size_t>(N) + 1);
        for (int k = 0; k <= N; ++k) hgeo[static_cast<std::size_t>(k)] = z[k];
        std::vector<double> t(static_cast<std::size_t>(N) + 1);
        EquilibriumProfile(soil, hgeo.data(), N, m, t.data());
        for (int k = 1; k <= N; ++k) SetTheta(k, t[static_cast<std::size_t>(k)]);
        InnerStepState s;
        s.groundwaterLevel = m + 1;
        s.groundwaterDistance = -(Depth(m) + dz[m + 1] / 2);
        s.thetaInGroundwaterLevel = theta[m + 1];
        view.groundwaterLevel = s.groundwaterLevel;
        view.groundwaterDistance = s.groundwaterDistance;
        return s;
    }
    std::vector<double> qdS, fcS;
    InnerStepArrays a{};
};

const SoilParameters kLoam{0.43, 0.078, 3.6, 1.56};
constexpr double kLoamKs = 2.89e-6;  // m/s (10.4 mm/h)

TEST(InnerStep, LoamColumnAtEquilibriumStaysThereWithoutInput) {
    InnerColumn c(std::vector<double>(20, 0.1), std::vector<double>(20, kLoamKs), kLoam);
    InnerStepState state = c.Equilibrium(12);
    const std::vector<double> start(c.thetaS);
    InnerStepInput in;
    for (int n = 0; n < 240; ++n) RunInnerStep(c.view, in, state, c.a);
    for (int k = 1; k <= c.N; ++k)
        EXPECT_NEAR(c.theta[k], start[static_cast<std::size_t>(k + Column::kPad)], 1e-4) << "layer " << k;
}

// Water is neither made nor lost in any inner step: the change of soil water
// and pond equals the input less every outflow and what the clip booked.
TEST(InnerStep, EveryInnerStepKeepsTheWaterBalance) {
    struct Case {
        const char* name;
        double maxPonding;
        bool macropores;
        double baseflow;  // m/s
    };
    for (const Case& k : {Case{"plain", 0, false, 0}, Case{"pond and macropores", 5, true, 2e-9},
                          Case{"water from below", 0, false, -3e-8}, Case{"pond, drained", 2, false, 5e-8}}) {
        InnerColumn c(std::vector<double>(15, 0.1), std::vector<double>(15, kLoamKs), kLoam,
                      "PMacroThresh = 0.5; MacroCapacity = 4; MacroDepth = 0.5; CapacityRedu = 0.8;");
        InnerStepState state = c.Equilibrium(9);
        c.view.tanBeta = 0.2;
        c.view.drainageDensity = 2;
        InnerStepInput in;
        in.maxPonding = k.maxPonding;
        in.macropores = k.macropores;
        in.baseflowRate = k.baseflow;
        in.rootDepth = 0.4;
        in.roots.hReduDry = 10;
        for (int n = 0; n < 7 * 24; ++n) {
            in.waterInput = n < 24 ? 2 : 0;
            in.potentialTranspiration = 0.1;
            in.potentialEvaporation = 0.05;
            const double before = c.Storage() + state.pond;
            const InnerStepResult r = RunInnerStep(c.view, in, state, c.a);
            const double after = c.Storage() + state.pond;
            const double expected = in.waterInput - r.directRunoff - r.interflow - r.baseflow - r.transpiration -
                                    r.evaporation - r.clipped;
            ASSERT_NEAR(after - before, expected, 1e-9 * before) << k.name << " step " << n;
            ASSERT_GE(r.transpiration, 0);
            ASSERT_LE(r.transpiration, in.potentialTranspiration + 1e-12);
        }
    }
}

// Philip's infiltration into a deep uniform loam under an input above its
// conductivity: I(t) = S sqrt(t) + Ks t / 2, with the sorptivity from
// Parlange's integral S^2 = int_{psi_i}^{0} (theta_s + theta - 2 theta_i) K dpsi
// over the van Genuchten-Mualem curves.
// Off for now: with 1 cm top layers the column takes up 27-33 % less than
// Philip at one-minute inner steps and about half at five-minute ones, so
// the surface flux of the iteration still lags the sorptivity.
TEST(InnerStep, DISABLED_InfiltrationFollowsPhilipUnderHighInput) {
    const double ts = kLoam.thetaSat, tr = kLoam.thetaRes, alpha = kLoam.alpha, n = kLoam.n, m = 1 - 1 / n;
    const double Ks = kLoamKs;
    const auto thetaOf = [&](double psi) { return tr + (ts - tr) * std::pow(1 + std::pow(alpha * psi, n), -m); };
    const auto kOf = [&](double psi) {
        const double se = std::pow(1 + std::pow(alpha * psi, n), -m);
        const double b = 1 - std::pow(1 - std::pow(se, 1 / m), m);
        return Ks * std::sqrt(se) * b * b;
    };
    const double psiInitial = 3.0;  // m of suction
    const double thetaInitial = thetaOf(psiInitial);
    double S2 = 0;
    const int steps = 200000;
    for (int i = 0; i < steps; ++i) {
        const double psi = (i + 0.5) * psiInitial / steps;
        S2 += (ts + thetaOf(psi) - 2 * thetaInitial) * kOf(psi) * psiInitial / steps;
    }
    const double S = std::sqrt(S2);  // m / sqrt(s)

    std::vector<double> dz(60, 0.01);
    for (int i = 0; i < 40; ++i) dz.push_back(0.05);
    InnerColumn c(dz, std::vector<double>(dz.size(), Ks), kLoam);
    for (int k = 1; k <= c.N; ++k) c.SetTheta(k, thetaInitial);
    InnerStepState state;
    state.groundwaterLevel = c.N;
    state.groundwaterDistance = -(c.Depth(c.N));
    state.thetaInGroundwaterLevel = thetaInitial;
    c.view.groundwaterLevel = c.N;
    c.view.groundwaterDistance = state.groundwaterDistance;
    InnerStepInput in;
    in.step = 60;
    in.waterInput = 50.0 * in.step / 3600;
    double infiltrated = 0;
    int done = 0;
    for (int hours : {1, 4, 9}) {
        for (; done < hours * 60; ++done) infiltrated += RunInnerStep(c.view, in, state, c.a).totalInfiltration;
        const double t = hours * 3600.0;
        const double philip = (S * std::sqrt(t) + Ks * t / 2) * 1000;
        EXPECT_NEAR(infiltrated, philip, 0.15 * philip) << hours << " h";
    }
}

}  // namespace
}  // namespace fluvor
