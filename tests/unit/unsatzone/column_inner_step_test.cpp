#include "unsatzone/column_inner_step.h"

#include <gtest/gtest.h>

#include <algorithm>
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
        : Column(thickness, ksat, p, keys), qdS(dzS.size(), 0.0), fcS(dzS.size(), 0.0), qtS(dzS.size(), 0.0),
          qeS(dzS.size(), 0.0) {
        a.dz = dz, a.z = z, a.thetaSat = thetaSat, a.thetaRes = thetaRes, a.theta = theta, a.thetaOld = thetaOld,
        a.thetaMean = thetaMean, a.h = h, a.suctionOld = suctionOld, a.q = q, a.qi = qi, a.inf = inf, a.exf = exf,
        a.ksat = Column::ksat, a.qb = qb, a.qd = qdS.data() + kPad, a.qt = tr, a.qe = es, a.w = w, a.capacity = cap,
        a.rootFraction = root, a.withdrawals = withdraw, a.weights = weight, a.thetaFc = fcS.data() + kPad,
        a.riverConc = conc, a.qtLanduse = qtS.data() + kPad, a.qeLanduse = qeS.data() + kPad;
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
    std::vector<double> qdS, fcS, qtS, qeS;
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

// A pond over its limit sends the surplus to direct runoff. A lake's cell
// keeps it in its pond (the lake lets out what stands above its top): the
// surplus there stood once on the lake and ran off again. So does a lake's
// cell at the lake's top, which has no ponding limit of its own. The column
// takes the same water in all three.
TEST(InnerStep, ALakesPondKeepsWhatAPondOverItsLimitSpills) {
    struct Case {
        const char* name;
        double maxPonding;  // mm
        bool lake;
    };
    const Case cases[] = {{"pond at its limit", 5, false}, {"lake", 5, true}, {"lake's cell at its top", 0, true}};
    double spilled = 0, kept = 0, column = 0;
    for (const Case& k : cases) {
        InnerColumn c(std::vector<double>(10, 0.1), std::vector<double>(10, kLoamKs), kLoam);
        InnerStepState state = c.Equilibrium(0);
        state.pond = 5;
        InnerStepInput in;
        in.waterInput = 20;
        in.maxPonding = k.maxPonding;
        in.lakePond = k.lake;
        const InnerStepResult r = RunInnerStep(c.view, in, state, c.a);
        if (!k.lake) {
            spilled = r.directRunoff;
            kept = state.pond;
            column = c.Storage();
            ASSERT_GT(spilled, 1) << k.name;
            EXPECT_NEAR(kept, 5, 1e-12) << k.name;
            continue;
        }
        EXPECT_EQ(r.directRunoff, 0) << k.name;
        EXPECT_NEAR(state.pond, kept + spilled, 1e-9) << k.name;
        EXPECT_NEAR(c.Storage(), column, 1e-9) << k.name;
    }
}

// A column restarted from grids in single precision: the saturated layers
// stand a hair above their porosity (0.43 rounds to 0.43000001, x (1 + 1e-7)
// here) with the table in the top layer. The correction hands each such
// layer's excess up into the one above again and again without settling; the
// column must still hold exactly the water its fluxes moved (a layer beyond
// the reach of the update once kept what a flux taken back had brought, and
// grew by its neighbour's excess every inner step) and no layer may grow.
TEST(InnerStep, LayersAHairAboveSaturationStayBoundedAndKeepTheirWater) {
    InnerColumn c(std::vector<double>(10, 0.2), std::vector<double>(10, kLoamKs), kLoam);
    const double hair = kLoam.thetaSat * (1 + 1e-7);
    c.SetTheta(1, 0.35);
    for (int k = 2; k <= c.N; ++k) c.SetTheta(k, hair);
    InnerStepState state;
    state.groundwaterLevel = 1;
    state.groundwaterDistance = -0.05;
    state.thetaInGroundwaterLevel = c.theta[1];
    c.view.groundwaterLevel = 1;
    c.view.groundwaterDistance = state.groundwaterDistance;
    InnerStepInput in;
    for (int n = 0; n < 7 * 24; ++n) {
        const double before = c.Storage();
        const InnerStepResult r = RunInnerStep(c.view, in, state, c.a);
        const double expected =
            -r.directRunoff - r.interflow - r.baseflow - r.transpiration - r.evaporation - r.clipped;
        ASSERT_NEAR(c.Storage() - before, expected, 1e-12 * before) << "step " << n;
        for (int k = 2; k <= c.N; ++k) ASSERT_LE(c.theta[k], hair) << "step " << n << " layer " << k;
    }
}

// A losing river draws on its sub-basin's record what the column takes, once:
// the record holds the sub-step's mean draw (m3/s), so over the sub-step of
// one, two (the heat transfer's 1800 s steps in an hour) or four inner steps
// the river gives exactly the water the column books as river infiltration.
TEST(InnerStep, TheRiverGivesWhatTheColumnTakesWhateverTheInnerSteps) {
    const double subStep = 3600;
    for (int count : {1, 2, 4}) {
        InnerColumn c(std::vector<double>(10, 0.2), std::vector<double>(10, kLoamKs), kLoam);
        InnerStepState state = c.Equilibrium(8);
        RiverStorageRecord records[2] = {};
        records[1].discharge = 5, records[1].velocity = 0.5;
        c.settings.groundwaterModelOn = true;
        c.settings.surfaceWaterInteraction = 2;
        c.settings.cellsize = 100;
        c.view.riverRecords = records;
        c.view.riverRecord = 1;
        c.view.riverDepth = 1.0;
        c.view.riverWidth = 10;
        c.view.kolmation = 1e-6;
        InnerStepInput in;
        in.step = subStep / count;
        in.innerSteps = count;
        double taken = 0;
        for (int n = 0; n < count; ++n) taken += RunInnerStep(c.view, in, state, c.a).riverInfiltration;
        ASSERT_GT(taken, 0) << count;
        EXPECT_NEAR(records[1].withdrawal * subStep, taken / 1000 * 100 * 100, 1e-12 * taken * 10) << count;
        EXPECT_EQ(c.reservation, 0);
    }
}

// The loam's van Genuchten water content and Mualem conductivity (m/s) at a
// suction psi (m).
double LoamTheta(double psi) {
    const double m = 1 - 1 / kLoam.n;
    return kLoam.thetaRes + (kLoam.thetaSat - kLoam.thetaRes) * std::pow(1 + std::pow(kLoam.alpha * psi, kLoam.n), -m);
}
double LoamConductivity(double psi) {
    const double m = 1 - 1 / kLoam.n;
    const double se = std::pow(1 + std::pow(kLoam.alpha * psi, kLoam.n), -m);
    const double b = 1 - std::pow(1 - std::pow(se, 1 / m), m);
    return kLoamKs * std::sqrt(se) * b * b;
}

// Philip's infiltration into a deep uniform loam under an input above its
// conductivity: I(t) = S sqrt(t) + Ks t / 2, with the sorptivity from
// Parlange's integral S^2 = int_{psi_i}^{0} (theta_s + theta - 2 theta_i) K dpsi
// over the van Genuchten-Mualem curves.
// The column converges on Philip as the inner step shrinks; the steps here
// are short enough for the 1 cm layers (at one-minute steps the surface flux
// of the iteration still lags: the column takes up 27-33 % less, a limit of
// the time discretisation that method 3 does not yet choose steps for).
TEST(InnerStep, InfiltrationFollowsPhilipUnderHighInput) {
    const double ts = kLoam.thetaSat, Ks = kLoamKs;
    const auto thetaOf = LoamTheta;
    const auto kOf = LoamConductivity;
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
    const double step = 2;  // s
    InnerColumn c(dz, std::vector<double>(dz.size(), Ks), kLoam);
    for (int k = 1; k <= c.N; ++k) c.SetTheta(k, thetaInitial);
    InnerStepState state;
    state.groundwaterLevel = c.N;
    state.groundwaterDistance = -(c.Depth(c.N));
    state.thetaInGroundwaterLevel = thetaInitial;
    c.view.groundwaterLevel = c.N;
    c.view.groundwaterDistance = state.groundwaterDistance;
    InnerStepInput in;
    in.step = step;
    in.waterInput = 50.0 * in.step / 3600;
    const int perHour = static_cast<int>(3600 / step);
    double infiltrated = 0;
    int done = 0;
    for (int hours : {1, 4, 9}) {
        for (; done < hours * perHour; ++done) infiltrated += RunInnerStep(c.view, in, state, c.a).totalInfiltration;
        const double t = hours * 3600.0;
        const double philip = (S * std::sqrt(t) + Ks * t / 2) * 1000;
        EXPECT_NEAR(infiltrated, philip, 0.15 * philip) << hours << " h";
    }
}

// Steady infiltration: a constant input q below Ks, taken out again as
// baseflow from the saturated part, leaves after 60 days (five-minute inner
// steps; hourly ones on 10 cm layers still leave a ragged profile) the
// profile in which the downward flux is q everywhere above the table: with
// the suction psi at a height z over the table, q = K(psi) (1 - dpsi/dz), so
// z(psi) = int_0^psi dpsi' / (1 - q / K(psi')) (van Genuchten-Mualem K).
TEST(InnerStep, SteadyInfiltrationAboveTheTableFollowsTheFluxProfile) {
    const double Ks = kLoamKs;
    const auto thetaOf = LoamTheta;
    const auto kOf = LoamConductivity;
    const double q = 0.3 * Ks;
    // The suction at a height z over the table, from z(psi) integrated upward
    // in small suction steps until z is reached.
    const auto suctionAt = [&](double z) {
        double psi = 0, height = 0;
        const double d = 1e-5;
        while (height < z) {
            const double g = 1 - q / kOf(psi + d / 2);
            if (g <= 1e-9) break;  // the unit-gradient zone: K(psi) = q
            height += d / g;
            psi += d;
        }
        return psi;
    };

    InnerColumn c(std::vector<double>(30, 0.1), std::vector<double>(30, Ks), kLoam);
    InnerStepState state = c.Equilibrium(20);
    InnerStepInput in;
    in.step = 300;
    in.waterInput = q * in.step * 1000;
    in.baseflowRate = q;
    for (int k = 0; k < 60 * 24 * 12; ++k) RunInnerStep(c.view, in, state, c.a);

    // The baseflow drains the saturated part from its top down to field
    // capacity, so the layers just over the table carry that boundary; the
    // profile is compared from half a metre above it.
    const double table = c.z[0] + state.groundwaterDistance;
    int compared = 0;
    for (int k = 1; k <= c.N; ++k) {
        const double centre = (c.z[k - 1] + c.z[k]) / 2;
        if (centre - table < 0.5) break;
        EXPECT_NEAR(c.theta[k], thetaOf(suctionAt(centre - table)), 0.01) << "layer " << k;
        ++compared;
    }
    EXPECT_GE(compared, 10);
}


using test::Column;

// One land use of a root-uptake case: its table parameters, root depth (m),
// coverage and potential transpiration (mm per inner step).
struct HandLanduse {
    double rootDist, hReduDry, limitReduWet, tReduWet, depth, coverage, pt;
    bool valid = true;
};

// Root uptake and soil evaporation of one land use written out by hand from
// the uptake rules, in mm: the rooted layers and their shape weights, the
// water stress of each layer with the unmet share moved down (at most twice
// the next layer's weight, else that weight tripled and the rest lost to the
// evaporation demand), the soil evaporation of the first layer, and roots
// below the table drawing from the table layer downward to field capacity.
// The soil's own lookups give the water contents at the two suctions.
double HandUptake(const SoilTableEntry& soil, const HandLanduse& u, double pe, int gwl, const std::vector<double>& dz,
                  double thetaRes, double thetaSat, std::vector<double>& theta, std::vector<double>& taken,
                  double& evaporated) {
    const int N = static_cast<int>(dz.size()) - 1;
    const double R = std::max(u.depth, dz[1]);
    std::vector<double> w(static_cast<std::size_t>(N) + 2, 0.0);
    int nr = 0;
    double top = 0, sum = 0;
    for (int k = 1; k <= N; ++k) {
        const bool full = top + dz[k] < R + 1e-5;
        const double G = full ? dz[k] : R + 1e-5 - top;
        if (G <= 0) break;
        const double K = top + G / 2;
        w[k] = (K * u.rootDist / R + 1) * (1 - K / R) * G / R;
        sum += w[k];
        nr = k;
        top += dz[k];
        if (!full) break;
    }
    for (int k = 1; k <= nr; ++k) w[k] /= sum;
    double lost = 0;
    for (int k = 1; k <= nr; ++k) {
        double dry = soil.GetThetaFromSuction(k, u.hReduDry, thetaRes, thetaSat);
        if (!(dry > thetaRes)) dry = (2 * thetaRes + thetaSat) / 3;
        const double wet = u.limitReduWet * thetaSat;
        double factor = 1;
        if (theta[k] > wet) factor = 1 - (1 - u.tReduWet) * (theta[k] - wet) / (thetaSat - wet);
        else if (theta[k] <= thetaRes) factor = 0;
        else if (theta[k] < dry) factor = (theta[k] - thetaRes) / (dry - thetaRes);
        const double unmet = (1 - factor) * w[k];
        w[k] *= factor;
        if (k == nr) {
            lost += unmet;
        } else if (unmet <= 2 * w[k + 1]) {
            w[k + 1] += unmet;
        } else {
            lost += unmet - 2 * w[k + 1];
            w[k + 1] *= 3;
        }
    }
    const double demand = u.pt * u.coverage;
    const double Ep = pe + lost * demand;
    const auto mm = [&](int k) { return dz[k] * 1000; };
    double E = (1 - std::pow((thetaSat - theta[1]) / thetaSat, 2)) * Ep;
    if (theta[1] <= (E + u.coverage * demand * w[1]) / mm(1)) E = (1 - u.coverage) * theta[1] * mm(1);
    E = std::min(E, Ep);
    double total = 0;
    int j = gwl;
    for (int l = 1; l <= nr; ++l) {
        const double T = demand * w[l];
        if (l <= gwl) {
            theta[l] -= T / mm(l);
            taken[l] += T, total += T;
            continue;
        }
        if (j > nr) continue;
        const double th = soil.GetThetaFromSuction(j, 3.45, thetaRes, thetaSat);
        double d = T / mm(j);
        while (d > 0) {
            if (theta[j] - d >= th) {
                theta[j] -= d;
                taken[j] += d * mm(j), total += d * mm(j);
                break;
            }
            const int old = j++;
            if (theta[old] <= th) break;
            const double give = theta[old] - th;
            theta[old] = th;
            taken[old] += give * mm(old), total += give * mm(old);
            if (j > nr) break;
            d = (d - give) * dz[old] / dz[j];
        }
    }
    if (E > 0) {
        theta[1] -= E / mm(1);
        evaporated += E;
    }
    return total;
}

// Root uptake against the hand computation: each land use transpires its own
// demand over its own roots, under dry, optimal and wet stress, with and
// without a root distribution shape, with roots below the table and with two
// land-use layers (the evaporation demand with the lowest valid one).
TEST(InnerStep, RootUptakeOfEveryLanduseLayerFollowsItsOwnParameters) {
    const SoilParameters loam{0.43, 0.078, 3.6, 1.56};
    const std::vector<double> thick(6, 0.1);
    const SoilTableEntry probe = test::MakeSoil(thick, std::vector<double>(6, 2.89e-6), loam);
    const double fc = probe.GetThetaFromSuction(1, 3.45, loam.thetaRes, loam.thetaSat);
    const HandLanduse grass{0, 10, 0.95, 0.5, 0.35, 1, 0.3};
    struct Case {
        const char* name;
        std::vector<double> theta;  // layers 1..6
        int gwl;
        double pe;
        std::vector<HandLanduse> uses;
    };
    const Case cases[] = {
        {"optimal, RootDist 0", {0.3, 0.3, 0.3, 0.3, 0.3, 0.3}, 6, 0, {grass}},
        {"optimal, RootDist 3", {0.3, 0.3, 0.3, 0.3, 0.3, 0.3}, 6, 0, {{3, 10, 0.95, 0.5, 0.35, 1, 0.3}}},
        {"dry top layer, its share moves down", {0.1, 0.3, 0.3, 0.3, 0.3, 0.3}, 6, 0, {grass}},
        {"dry to theta_res, the rest lost to evaporation", {0.078, 0.078, 0.078, 0.3, 0.3, 0.3}, 6, 0.02, {grass}},
        {"wet stress", {0.42, 0.425, 0.3, 0.3, 0.3, 0.3}, 6, 0, {{1, 10, 0.9, 0.3, 0.35, 1, 0.3}}},
        {"roots below the table", {0.3, fc + 2e-5, 0.3, 0.3, 0.3, 0.3}, 2, 0, {{0, 10, 0.95, 0.5, 0.45, 1, 0.4}}},
        {"roots below the table, sources at field capacity",
         {0.3, fc + 1e-5, fc + 1e-5, fc + 1e-5, fc + 1e-5, 0.3}, 2, 0, {{0, 10, 0.95, 0.5, 0.45, 1, 3}}},
        {"two land-use layers", {0.25, 0.28, 0.3, 0.3, 0.3, 0.3}, 6, 0.08,
         {{1, 10, 0.95, 0.5, 0.45, 0.8, 0.25}, {0, 5, 0.9, 0.3, 0.15, 0.6, 0.12}}},
        {"two land-use layers, the second missing", {0.25, 0.28, 0.3, 0.3, 0.3, 0.3}, 6, 0.08,
         {{1, 10, 0.95, 0.5, 0.45, 0.8, 0.25}, {0, 5, 0.9, 0.3, 0.15, 0.6, 0.12, false}}},
    };
    for (const Case& k : cases) {
        InnerColumn c(thick, std::vector<double>(6, 2.89e-6), loam);
        for (int l = 1; l <= 6; ++l) c.SetTheta(l, k.theta[static_cast<std::size_t>(l - 1)]);
        InnerStepState state;
        state.groundwaterLevel = k.gwl;
        state.groundwaterDistance = -(c.Depth(k.gwl) - 0.05);
        state.thetaInGroundwaterLevel = c.theta[k.gwl];
        c.view.groundwaterLevel = k.gwl;
        c.view.groundwaterDistance = state.groundwaterDistance;
        const int n = static_cast<int>(k.uses.size());
        std::vector<LanduseLayer> layers(static_cast<std::size_t>(n) + 1);
        std::vector<double> pt(static_cast<std::size_t>(n) + 1, 0.0), rt(pt);
        for (int u = 1; u <= n; ++u) {
            const HandLanduse& h = k.uses[static_cast<std::size_t>(u - 1)];
            layers[static_cast<std::size_t>(u)] =
                LanduseLayer{h.valid, {h.rootDist, h.hReduDry, h.limitReduWet, h.tReduWet}, h.depth, h.coverage};
            pt[static_cast<std::size_t>(u)] = h.pt;
        }
        c.a.pt = pt.data(), c.a.rt = rt.data();
        InnerStepInput in;
        in.landuses = layers.data();
        in.landuseLayers = n;
        in.potentialEvaporation = k.pe;
        const InnerStepResult res = RunInnerStep(c.view, in, state, c.a);

        // By hand, land use after land use on the water the one before left.
        std::vector<double> dz(7, 0.1), theta(7, 0.0), taken(7, 0.0), RT(static_cast<std::size_t>(n) + 1, 0.0);
        for (int l = 1; l <= 6; ++l) theta[static_cast<std::size_t>(l)] = k.theta[static_cast<std::size_t>(l - 1)];
        double E = 0;
        for (int u = 1; u <= n; ++u) {
            const HandLanduse& h = k.uses[static_cast<std::size_t>(u - 1)];
            if (!h.valid) continue;
            const bool lowest = u == n || !k.uses[static_cast<std::size_t>(u)].valid;
            RT[static_cast<std::size_t>(u)] =
                HandUptake(probe, h, lowest ? k.pe : 0, k.gwl, dz, loam.thetaRes, loam.thetaSat, theta, taken, E);
        }
        const double f = 3600 * 1000;
        const auto same = [&](double got, double want, const std::string& what) {
            EXPECT_NEAR(got, want, 1e-12 * std::abs(want) + 1e-18) << k.name << ": " << what;
        };
        double sum = 0;
        for (int u = 1; u <= n; ++u) {
            same(rt[static_cast<std::size_t>(u)], RT[static_cast<std::size_t>(u)], "RT of land use " + std::to_string(u));
            sum += RT[static_cast<std::size_t>(u)];
        }
        for (int l = 1; l <= 6; ++l) same(c.a.qt[l] * f, taken[static_cast<std::size_t>(l)], "layer " + std::to_string(l));
        same(res.evaporation, E, "evaporation");
        same(res.transpiration, sum, "transpiration");
        same(rt[0], sum + E, "total");
        EXPECT_GT(sum, 0) << k.name;
    }
}

}  // namespace
}  // namespace fluvor

namespace fluvor {
namespace {

// Snow runoff: on a snow-covered cell the split share of the input never
// reaches the soil; with ponding it joins the pond instead.
TEST(InnerStep, SnowRunoffSplitsTheInputOnSnowCoveredCells) {
    struct Case {
        bool covered;
        double maxPonding;
        double direct, infiltrated, pond;  // mm, by hand
    };
    const double W = 1.0, share = 0.25;
    for (const Case& k : {Case{false, 0, 0, W, 0}, Case{true, 0, share * W, (1 - share) * W, 0},
                          Case{true, 50, 0, W, 0}}) {
        InnerColumn c(std::vector<double>(10, 0.1), std::vector<double>(10, kLoamKs), kLoam);
        InnerStepState state = c.Equilibrium(8);
        InnerStepInput in;
        in.waterInput = W;
        in.snowCovered = k.covered;
        in.snowRunoffFraction = share;
        in.maxPonding = k.maxPonding;
        const InnerStepResult r = RunInnerStep(c.view, in, state, c.a);
        EXPECT_NEAR(r.directRunoff, k.direct, 1e-9) << k.covered << " " << k.maxPonding;
        EXPECT_NEAR(r.totalInfiltration, k.infiltrated, 1e-6) << k.covered << " " << k.maxPonding;
        EXPECT_NEAR(state.pond, k.pond, 1e-6) << k.covered << " " << k.maxPonding;
    }
}

}  // namespace
}  // namespace fluvor

namespace fluvor {
namespace {

// Excess ice that drained as interflow thins its layer by 1.1 times the
// water, never below the soil thickness, and the layers above sink with it.
// The ice is part of the layer's water content, so the column's water only
// changes by the interflow already booked. Three layers: thickness 0.1, 0.2,
// 0.3 m, the lower two widened by ice to 0.4 and 0.6 m; bottoms at 9.9, 9.5,
// 8.9 m, surface 10 m; one-hour inner step.
TEST(InnerStep, MeltingExcessIceThinsItsLayerAndKeepsTheWater) {
    constexpr double X = kColumnNodata;
    constexpr double dt = 3600, f = dt * 1000;
    struct Case {
        const char* name;
        double ice[4], qi[4];
        double floor;  // soil thickness of the middle layer, m
        bool moved;
        double iceAfter[4], dzAfter[4], hgeoAfter[4];
    };
    const Case cases[] = {
        {"no interflow, nothing moves", {0, X, 183.6, X}, {0, 0, 0, 0}, 0.2, false,
         {0, X, 183.6, X}, {0, 0.1, 0.4, 0.6}, {10, 9.9, 9.5, 8.9}},
        {"ice layer thins, ice-free layer above sinks, empty store above cleared", {0, 0, 183.6, X},
         {0, 0, 1e-7, 2e-7}, 0.2, true,
         {0, X, 183.6 - 0.36, X}, {0, 0.1, 0.4 - 1.1 * 0.36 / 1000, 0.6},
         {10 - 0.000396, 9.9 - 0.000396, 9.5, 8.9}},
        {"melt beyond the ice: store cleared, thickness kept", {0, X, 0.2, X}, {0, 0, 1e-7, 0}, 0.2, true,
         {0, X, X, X}, {0, 0.1, 0.4, 0.6}, {10, 9.9, 9.5, 8.9}},
        {"thinning stops at the soil thickness", {0, X, 183.6, X}, {0, 0, 1e-6, 0}, 0.3999, true,
         {0, X, 183.6 - 3.6, X}, {0, 0.1, 0.3999, 0.6}, {9.9999, 9.8999, 9.5, 8.9}},
        {"two ice layers thin, the upper sinks with the lower", {0, X, 100, 200}, {0, 0, 2e-7, 1e-7}, 0.2, true,
         {0, X, 100 - 0.72, 200 - 0.36}, {0, 0.1, 0.4 - 0.000792, 0.6 - 0.000396},
         {10 - 0.001188, 9.9 - 0.001188, 9.5 - 0.000396, 8.9}},
    };
    const double dz0[4] = {0, 0.1, 0.4, 0.6};
    const double theta0[4] = {0, 0.3, 0.45, 0.35};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        const double thickness[4] = {0, 0.1, k.floor, 0.3};
        double ice[4], dz[4] = {0, 0.1, 0.4, 0.6}, hgeo[4] = {10, 9.9, 9.5, 8.9}, theta[4], qi[4];
        double before = 0, out = 0;
        for (int l = 0; l <= 3; ++l) {
            ice[l] = k.ice[l], qi[l] = k.qi[l];
            // What the inner step left after the interflow took its share.
            theta[l] = l == 0 ? 0 : theta0[l] - qi[l] * dt / dz[l];
            if (l > 0) before += theta0[l] * dz[l], out += qi[l] * dt;
        }
        EXPECT_EQ(MeltExcessIce(3, f, qi, thickness, ice, dz, theta, hgeo), k.moved);
        double after = 0;
        for (int l = 1; l <= 3; ++l) {
            EXPECT_NEAR(ice[l], k.iceAfter[l], 1e-12) << "layer " << l;
            EXPECT_NEAR(dz[l], k.dzAfter[l], 1e-12) << "layer " << l;
            // The layer holds the water it had less its interflow.
            EXPECT_NEAR(theta[l] * dz[l], theta0[l] * dz0[l] - k.qi[l] * dt, 1e-12) << "layer " << l;
            after += theta[l] * dz[l];
        }
        for (int l = 0; l <= 3; ++l) EXPECT_NEAR(hgeo[l], k.hgeoAfter[l], 1e-12) << "level " << l;
        // Cell balance: soil water including the ice before = after + interflow.
        EXPECT_NEAR(before, after + out, 1e-12);
    }
}

}  // namespace
}  // namespace fluvor

namespace fluvor {
namespace {

// With the groundwater model on, water from the aquifer fills the column from
// below and the table climbs with it, layer by layer.
TEST(InnerStep, TableRisesWhenTheAquiferFillsTheColumnFromBelow) {
    InnerColumn c(std::vector<double>(10, 0.1), std::vector<double>(10, kLoamKs), kLoam);
    c.settings.groundwaterModelOn = true;
    InnerStepState state = c.Equilibrium(9);
    const double start = state.groundwaterDistance;
    InnerStepInput in;
    in.baseflowRate = -2e-6;  // m/s into the column: 7.2 mm an hour
    for (int n = 0; n < 24; ++n) RunInnerStep(c.view, in, state, c.a);
    EXPECT_LE(state.groundwaterLevel, 7);
    EXPECT_GT(state.groundwaterDistance, start + 0.2);
    // The layers below the table are full.
    for (int k = state.groundwaterLevel + 1; k <= c.N; ++k) EXPECT_GT(c.theta[k], 0.9995 * kLoam.thetaSat) << k;
}

// A losing river's water held over a dry subsoil: the table at the bottom of
// layer 5 of ten 0.1 m layers, layers 1..4 wet, 5 at field capacity, 6..10 at
// the residual water content. The aquifer's flow takes 5.4 mm an hour from the cell, which
// layers 6..10 (below field capacity) cannot give: the water above the table
// gives it, each layer down to field capacity, so that the column releases
// what the aquifer already moved to its neighbours (it released nothing and
// the aquifer made that water). A column that holds no water above field
// capacity (its roots took it since the aquifer's flow) gives it from the
// rest of its water, from the bottom up, each layer down to its residual
// content; one at its residual content everywhere gives nothing and reports
// all of it as unmet.
TEST(InnerStep, BaseflowTheSubsoilCannotGiveComesFromAboveTheTable) {
    const double rate = 1.5e-6;  // m/s out of the column
    enum Column { kWet, kAtFieldCapacity, kAtResidualContent };
    for (const Column column : {kWet, kAtFieldCapacity, kAtResidualContent}) {
        InnerColumn c(std::vector<double>(10, 0.1), std::vector<double>(10, kLoamKs), kLoam);
        c.settings.groundwaterModelOn = true;
        const double fc = LayerThetaAt(c.view, 3, 3.45, c.thetaRes, c.thetaSat);
        const double upper = column == kWet ? 0.42 : (column == kAtFieldCapacity ? fc : kLoam.thetaRes);
        for (int k = 1; k <= 5; ++k) c.SetTheta(k, k == 5 && column == kWet ? fc : upper);
        for (int k = 6; k <= 10; ++k) c.SetTheta(k, column == kAtResidualContent ? kLoam.thetaRes : kLoam.thetaRes + 0.001);
        InnerStepState state;
        state.groundwaterLevel = 5;
        state.groundwaterDistance = -0.5;
        state.thetaInGroundwaterLevel = c.theta[5];
        c.view.groundwaterLevel = 5;
        c.view.groundwaterDistance = -0.5;
        InnerStepInput in;
        in.step = 600;
        in.baseflowRate = rate;
        const double before = c.Storage();
        const InnerStepResult r = RunInnerStep(c.view, in, state, c.a);
        const double released = column != kAtResidualContent ? rate * in.step * 1000 : 0;
        EXPECT_NEAR(r.baseflow, released, 1e-9) << column;
        EXPECT_NEAR(r.unmetBaseflow, rate * in.step * 1000 - released, 1e-9) << column;
        for (int k = 1; k <= 10; ++k) EXPECT_GE(c.theta[k], kLoam.thetaRes - 1e-12) << column << " layer " << k;
        const double expected = -r.directRunoff - r.interflow - r.baseflow - r.transpiration - r.evaporation - r.clipped;
        EXPECT_NEAR(c.Storage() - before, expected, 1e-9 * before);
    }
}

// With the groundwater model on, the table stands at the top of the saturated
// layers that reach up from the bottom of the column. Ten layers of 0.1 m with
// layers 7..10 saturated and the table on top of them (0.6 m deep); layers
// 1..6 hold the moist profile above it. The aquifer's water fills layer 6
// first, then 5, ...; the table climbs only onto a layer it has filled. A
// column not saturated at its bottom keeps its table (not at the bottom).
TEST(InnerStep, TableLayerIsTheTopOfTheSaturatedLayersFromBelow) {
    const double dt = 60;
    struct Case {
        const char* name;
        // Water from below in rooms of layers 6, 5, ...: 1.5 fills layer 6 and
        // half of layer 5; past the top layer 10 mm more than the column holds.
        double rooms;
        bool dryBottom;
        int level;
        double distance;  // m: the top of a saturated layer l lies 0.1 (l - 1) deep
    };
    // Field capacity of loam (suction 3.45 m), from the van Genuchten curve.
    const auto vg = [](double h) {
        const double m = 1 - 1 / kLoam.n;
        return kLoam.thetaRes + (kLoam.thetaSat - kLoam.thetaRes) / std::pow(1 + std::pow(kLoam.alpha * h, kLoam.n), m);
    };
    const double fc = vg(3.45);
    for (const Case& k : {Case{"at rest", 0, false, 7, -0.6}, Case{"layer 6 and half of layer 5", 1.5, false, 6, -0.5},
                          Case{"layers 6 and 5", 2, false, 5, -0.4}, Case{"more than the column holds", 7, false, 1, 0},
                          Case{"bottom not saturated", 0, true, 4, -0.4 + (0.3 - fc) / (kLoam.thetaSat - fc) * 0.1}}) {
        SCOPED_TRACE(k.name);
        InnerColumn c(std::vector<double>(10, 0.1), std::vector<double>(10, kLoamKs), kLoam);
        c.settings.groundwaterModelOn = true;
        InnerStepState state = c.Equilibrium(6);
        state.groundwaterLevel = 7;
        state.groundwaterDistance = -0.6;
        if (k.dryBottom) {
            for (int l = 1; l <= c.N; ++l) c.SetTheta(l, 0.3);
            state.groundwaterLevel = 4;
            state.groundwaterDistance = -0.35;
        }
        InnerStepInput in;
        in.step = dt;
        double fill = 0, left = k.rooms;  // m of water
        for (int l = 6; l >= 1 && left > 0; --l, left -= 1) {
            fill += std::min(left, 1.0) * (kLoam.thetaSat - c.theta[l]) * 0.1;
        }
        if (left > 0) fill += 0.01;
        in.baseflowRate = -fill / dt;
        const InnerStepResult r = RunInnerStep(c.view, in, state, c.a);
        EXPECT_EQ(state.groundwaterLevel, k.level);
        // Within the step's capillary pull on the table layer (0.1 mm), and
        // the soil table's interpolation of the field capacity.
        EXPECT_NEAR(state.groundwaterDistance, k.distance, k.dryBottom ? 1e-3 : 2e-4);
        // No water moved, no table moved: nothing is booked as recharge.
        if (k.rooms == 0 && !k.dryBottom) {
            EXPECT_NEAR(r.recharge, 0, 1e-6);
        }
        // What the column cannot hold runs off.
        EXPECT_NEAR(r.directRunoff, left > 0 ? 10 : 0, 1e-6);
    }
}

}  // namespace
}  // namespace fluvor
