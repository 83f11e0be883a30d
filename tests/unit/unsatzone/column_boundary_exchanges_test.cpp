/*
 * Checks what a soil column exchanges at its edges: infiltration, evapotranspiration, macropore
 * inflow, river water and groundwater recharge. The cases set up a test column with its water
 * contents, view and settings, call one exchange on the column's arrays, and compare the changed
 * arrays and in-out arguments with formulas worked out in the test itself. Contents and settings
 * must therefore be in place before the call. Rates are in m/s, but infiltration takes its input
 * in mm per sub-step, so a factor of step times 1000 converts between them. The river cases also
 * share a storage record, through which several columns can compete for the same water.
 */
#include "unsatzone/column_boundary_exchanges.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <vector>

#include "unit/unsatzone/column_fixture.h"

namespace fluvor {
namespace {

using test::Column;
using test::SoilParameters;

// Root of g on [a, b] by bisection (g(a) and g(b) of opposite signs).
double Root(const std::function<double(double)>& g, double a, double b) {
    // The sign of g(a) is kept in ga and the half whose ends differ in sign is kept, so the root
    // stays enclosed. The 200 halvings go beyond what a double can resolve, which makes a
    // tolerance unnecessary.
    double ga = g(a);
    for (int i = 0; i < 200; ++i) {
        const double m = (a + b) / 2, gm = g(m);
        if ((gm < 0) == (ga < 0)) {
            a = m;
            ga = gm;
        } else {
            b = m;
        }
    }
    return (a + b) / 2;
}

// Three soils of Carsel & Parrish (1988) with the Green-Ampt wetting-front
// suction of Rawls et al. (1983) in mm.
struct GreenAmptSoil {
    const char* name;
    SoilParameters vg;
    double ksat;     // m/s
    double suction;  // mm
    double step;     // s
};
// Dividing by 100 and by 86400 turns cm per day into m/s: the sand's 712.8 becomes 8.25e-5.
const GreenAmptSoil kSoils[] = {
    {"sand", {0.43, 0.045, 14.5, 2.68}, 712.8 / 100 / 86400, 49.5, 600},
    {"loam", {0.43, 0.078, 3.6, 1.56}, 24.96 / 100 / 86400, 88.9, 3600},
    {"clay", {0.38, 0.068, 0.8, 1.09}, 4.8 / 100 / 86400, 316.3, 3600},
};

// The upper four layers add up to exactly 1 m and the table at 3 m lies below the whole 1.5 m
// column, so groundwater takes none of the pore volume.
std::unique_ptr<Column> InfiltrationColumn(const GreenAmptSoil& s, double theta) {
    auto c = std::make_unique<Column>(std::vector<double>{0.1, 0.2, 0.3, 0.4, 0.5}, std::vector<double>(5, s.ksat),
                                      s.vg, "suction = " + std::to_string(s.suction) + ";");
    for (int k = 1; k <= 5; ++k) c->SetTheta(k, theta);
    c->view.groundwaterDistance = -3;  // the free pore volume of the upper metre counts
    return c;
}

// The rate and the time are both scaled to one sub-step, so a ponding time above 1 means that no
// ponding occurs within the call.
TEST(ComputeInfiltration, PondingTimeFollowsMeinLarson) {
    for (const GreenAmptSoil& s : kSoils) {
        const double theta = s.vg.thetaRes + 0.3 * (s.vg.thetaSat - s.vg.thetaRes);
        const double m = s.step * 1000, K = m * s.ksat;
        const double M = (s.vg.thetaSat - theta) * s.suction;  // free pore share times the suction, mm
        // Input rates whose ponding time K*M/(r(r-K)) is just over and just
        // under one sub-step.
        for (double tp : {1.05, 0.95}) {
            // Positive root of r(r - K) = K*M/tp, the ponding formula solved for the rate. For the
            // sand K is 49.5 mm and M about 13.3 mm, so tp = 1.05 gives an input of about 60 mm
            // per sub-step.
            const double r0 = (K + std::sqrt(K * K + 4 * M * K / tp)) / 2;
            auto c = InfiltrationColumn(s, theta);
            c->saturation = 0;
            // The excess starts at -1 so that the zero expected without ponding must have been
            // written by the call.
            double r = r0, excess = -1, depth = 0;
            ComputeInfiltration(c->view, 0, depth, c->dz, c->z, c->theta, r, excess, m);
            EXPECT_EQ(depth, 1.0);
            if (tp > 1) {
                // Without ponding the input must come back bit for bit, hence the exact
                // comparison. With ponding it is split into infiltration and excess, and only
                // their sum is fixed.
                EXPECT_EQ(c->saturation, 0) << s.name;
                EXPECT_EQ(excess, 0) << s.name;
                EXPECT_EQ(r, r0) << s.name;
            } else {
                EXPECT_EQ(c->saturation, 1) << s.name;
                EXPECT_NEAR(r + excess, r0, 1e-9 * r0) << s.name;
            }
        }
    }
}

// The reference is the implicit Green-Ampt equation solved by bisection. The result must reach at
// least 90 % of it, while from above it is bounded only by the input.
TEST(ComputeInfiltration, PondedSubStepStaysCloseToExactGreenAmpt) {
    for (const GreenAmptSoil& s : kSoils) {
        const double theta = s.vg.thetaRes + 0.3 * (s.vg.thetaSat - s.vg.thetaRes);
        const double m = s.step * 1000, K = m * s.ksat;
        const double M = (s.vg.thetaSat - theta) * s.suction;
        // Ponded from the start, and ponding half-way through the sub-step
        // (time compression: infiltration after ponding starts from r * tp).
        for (double tp : {0.0, 0.5}) {
            // A ponding time of zero would divide by zero in the formula, so that case takes 50
            // times the conductivity and starts with the saturation flag already set.
            const double r0 = tp == 0 ? 50 * K : (K + std::sqrt(K * K + 4 * M * K / tp)) / 2;
            const double Fp = r0 * tp;
            // At the lower end F = Fp the function is -K(1 - tp), which is negative. The upper end
            // is far enough out for the linear term to outweigh the logarithm, so the two signs
            // differ as Root requires.
            const double exact = Root(
                [&](double F) { return F - Fp - M * std::log((M + F) / (M + Fp)) - K * (1 - tp); }, Fp,
                Fp + K + 10 * M + 10 * K);
            auto c = InfiltrationColumn(s, theta);
            c->saturation = tp == 0 ? 1 : 0;
            double r = r0, excess = 0, depth = 0;
            ComputeInfiltration(c->view, 0, depth, c->dz, c->z, c->theta, r, excess, m);
            // Green-Ampt gives what the soil could take, which may be more than the water that
            // arrived, so the input caps the reference.
            const double expected = std::min(exact, r0);
            EXPECT_GE(r, 0.9 * expected) << s.name << " ponding at " << tp;
            EXPECT_LE(r, r0) << s.name;
            EXPECT_NEAR(r + excess, r0, 1e-9 * r0);
        }
    }
}

TEST(ComputeInfiltration, OneLayerSoilUsesItsOwnPoreVolume) {
    Column c({0.3}, {1e-4}, {0.43, 0.05, 2, 1.5});
    c.SetTheta(1, 0.40);
    c.view.groundwaterDistance = -2;
    const double m = 3600 * 1000;
    double r = 40, excess = 0, depth = 0;
    ComputeInfiltration(c.view, 0, depth, c.dz, c.z, c.theta, r, excess, m);
    const double free = (1 - 0.40 / 0.43) * 0.43 * 1000;
    EXPECT_NEAR(r, free, 1e-9);
    EXPECT_NEAR(excess, 40 - free, 1e-9);
    EXPECT_EQ(c.saturation, 1);
}

TEST(DistributeEvapotranspiration, RootWeightsStressAndEvaporation) {
    const RootUptakeParameters p{2.0, 3.0, 0.9, 0.4};
    const double demand = 1e-7, coverage = 0.8, step = 60;
    // Weights of a layer of thickness G whose middle lies at depth K, for the
    // root depth R.
    const auto shape = [&](double K, double G, double R) { return (K * p.rootDist / R + 1) * (1 - K / R) * G / R; };
    {
        Column c({0.1, 0.2, 0.3, 0.4}, {1e-5, 1e-5, 1e-5, 1e-5});
        for (int k = 1; k <= 4; ++k) c.SetTheta(k, 0.3);
        // The roots end at 0.45 m, inside layer 3 (0.3 to 0.6 m), so three layers are rooted and
        // the third counts only with its rooted part of 0.15 m plus a margin of 1e-5 m.
        double R = 0.45;
        const int nr = DistributeEvapotranspiration(c.view, p, 0, step, 0.1, R, coverage, demand, c.dz, c.thetaSat,
                                                    c.thetaRes, c.theta, c.z, {c.root, c.tr, c.es, c.withdraw, c.weight},
                                                    4);
        EXPECT_EQ(nr, 3);
        const double G3 = 0.45 + 1e-5 - 0.3;
        // The weights are about 0.241, 0.466 and 0.148, so the layers supply roughly 28, 55 and 17
        // % of the demand. Dividing by their sum makes the uptake of unstressed layers add up to
        // the full demand.
        const double w[] = {shape(0.05, 0.1, R), shape(0.2, 0.2, R), shape(0.3 + G3 / 2, G3, R)};
        const double sum = w[0] + w[1] + w[2];
        double total = 0;
        for (int k = 1; k <= 3; ++k) {
            EXPECT_NEAR(c.tr[k], demand * coverage * w[k - 1] / sum, 1e-20) << k;
            total += c.tr[k];
        }
        EXPECT_NEAR(total, demand * coverage, 1e-20);
        EXPECT_NEAR(c.root[3], G3 / R, 1e-12);
    }

    // Feddes-shaped stress of layer 1 (nothing redistributed).
    Column c({0.1, 0.2}, {1e-5, 1e-5});
    const double ts = c.thetaSat[1], tr = c.thetaRes[1];
    const double dry = c.soil.GetThetaFromSuction(1, p.hReduDry, tr, ts), wet = p.limitReduWet * ts;
    // The dry ramp runs from theta_res up to this content. Without a gap between them the halfway
    // case would have no meaning.
    ASSERT_GT(dry, tr);
    // The factor rises linearly from 0 at theta_res to 1 at the dry limit, stays 1 up to the wet
    // limit and falls linearly to tReduWet at saturation. Below theta_res it stays 0 and does not
    // turn negative.
    const struct {
        double theta, factor;
    } cases[] = {{dry, 1}, {(tr + dry) / 2, 0.5}, {tr, 0}, {tr - 0.01, 0}, {wet, 1}, {ts, p.tReduWet},
                 {(wet + ts) / 2, (1 + p.tReduWet) / 2}, {(dry + wet) / 2, 1}};
    const double R = 0.3;
    const double w1 = shape(0.05, 0.1, R), w2 = shape(0.2, 0.2, R);
    for (const auto& cs : cases) {
        c.SetTheta(1, cs.theta);
        c.SetTheta(2, (dry + wet) / 2);
        double root = R;
        DistributeEvapotranspiration(c.view, p, 0, step, 0.1, root, coverage, demand, c.dz, c.thetaSat, c.thetaRes,
                                     c.theta, c.z, {c.root, c.tr, c.es, c.withdraw, c.weight}, 1);
        // The divisor holds the unreduced weights, so stress in layer 1 lowers the total uptake
        // here and does not enlarge the share of layer 2.
        EXPECT_NEAR(c.tr[1], demand * coverage * cs.factor * w1 / (w1 + w2), 1e-20) << cs.theta;
    }
    // A layer at theta_res hands its share to the layer below.
    c.SetTheta(1, tr);
    double root = R;
    DistributeEvapotranspiration(c.view, p, 0, step, 0.1, root, coverage, demand, c.dz, c.thetaSat, c.thetaRes,
                                 c.theta, c.z, {c.root, c.tr, c.es, c.withdraw, c.weight}, 2);
    // The weights are about 0.370 and 0.519. Layer 2 alone would supply 58 % of the demand, and
    // with the share of layer 1 it supplies all of it.
    ASSERT_LE(w1, 2 * w2);
    EXPECT_EQ(c.tr[1], 0);
    EXPECT_NEAR(c.tr[2], demand * coverage, 1e-20);

    // Soil evaporation of the top layer without transpiration.
    for (double theta : {0.2, 0.35}) {
        c.SetTheta(1, theta);
        // Cleared so that the value compared below cannot be left over from an earlier call.
        c.withdraw[0] = 0;
        double rootDepth = R;
        const double Ep = 2e-7;
        DistributeEvapotranspiration(c.view, p, Ep, step, 0.1, rootDepth, 0, 0, c.dz, c.thetaSat, c.thetaRes,
                                     c.theta, c.z, {c.root, c.tr, c.es, c.withdraw, c.weight}, 2);
        // Evaporation falls with the square of the relative deficit: at theta 0.2 and saturation
        // 0.43, d is 0.535 and about 71 % of the potential rate remains; at 0.35 it is about 97 %.
        const double d = (ts - theta) / ts;
        EXPECT_NEAR(c.es[1], (1 - d * d) * Ep, 1e-20) << theta;
        EXPECT_NEAR(c.withdraw[0], c.es[1], 1e-24);
    }
}

TEST(ComputeMacroporeInfiltration, ThresholdDepthAndDecayingCapacity) {
    const double mm = 1 / 3.6e6;  // mm/h in m/s
    const std::string keys = "PMacroThresh = 1; MacroCapacity = 10; CapacityRedu = 0.5; MacroDepth = ";
    const double m = 600 * 1000;
    {
        Column c({0.1, 0.2, 0.3}, {1e-5, 1e-5, 1e-5}, {}, keys + "0.5;");
        // The rate equals the threshold exactly, which is not yet enough: nothing enters and the
        // input stays untouched.
        double r = 1 * mm;
        EXPECT_EQ(ComputeMacroporeInfiltration(c.view, r, c.dz, c.cap, c.thetaSat, m, c.theta, c.w), 0);
        EXPECT_EQ(r, 1 * mm);
    }
    {
        // The rain is far above the threshold, but macropores 0.05 m deep end within the first
        // layer of 0.1 m, so they carry nothing.
        Column c({0.1, 0.2, 0.3}, {1e-5, 1e-5, 1e-5}, {}, keys + "0.05;");
        double r = 100 * mm;
        EXPECT_EQ(ComputeMacroporeInfiltration(c.view, r, c.dz, c.cap, c.thetaSat, m, c.theta, c.w), 0);
    }
    Column c({0.1, 0.2, 0.3}, {1e-5, 1e-5, 1e-5}, {}, keys + "0.5;");
    for (int k = 1; k <= 3; ++k) c.SetTheta(k, 0.2);
    double r = 100 * mm;
    const double C = 10 * mm;
    const double taken = ComputeMacroporeInfiltration(c.view, r, c.dz, c.cap, c.thetaSat, m, c.theta, c.w);
    const double centres[] = {0.05, 0.2, 0.45};
    // The capacity halves with each metre of depth, taken at the layer's centre: about 9.66, 8.71
    // and 7.32 mm/h for the three layers.
    for (int k = 1; k <= 3; ++k) EXPECT_NEAR(c.cap[k], C * std::pow(0.5, centres[k - 1]), 1e-20) << k;
    // From the deepest layer up: layer 3 takes its capacity, layer 2 the rest.
    EXPECT_NEAR(c.w[3], c.cap[3], 1e-20);
    // The total intake is limited to 10 mm/h, so after the 7.32 of layer 3 only 2.68 are left for
    // layer 2 and none for layer 1.
    EXPECT_NEAR(c.w[2], C - c.cap[3], 1e-20);
    EXPECT_EQ(c.w[1], 0);
    // The return value is a depth in mm, here 10 mm/h over 600 s or 1.67 mm, whereas the input r
    // stays a rate and drops to 90 mm/h.
    EXPECT_NEAR(taken, C * m, 1e-9);
    EXPECT_NEAR(r, 100 * mm - C, 1e-20);
    EXPECT_NEAR(c.theta[3], 0.2 + c.cap[3] * m / (0.3 * 1000), 1e-12);
}

// A column crossed by a river 0.5 m deep.
std::unique_ptr<Column> RiverColumn(double tableDepth, int L) {
    auto c = std::make_unique<Column>(std::vector<double>(5, 0.2), std::vector<double>(5, 1e-5));
    for (int k = 1; k <= 5; ++k) c->SetTheta(k, 0.3);
    c->settings.groundwaterModelOn = true;
    c->settings.surfaceWaterInteraction = 2;
    c->settings.cellsize = 100;
    c->settings.subSteps = 4;
    c->view.groundwaterDistance = -tableDepth;
    c->view.groundwaterLevel = L;
    c->view.riverDepth = 0.5;
    c->view.riverWidth = 10;
    c->view.kolmation = 1e-6;
    c->view.riverRecord = 1;
    // The heads lie below the river bed at 99.5 m, so a river over a deep table loses water to the
    // column.
    for (int k = 1; k <= 5; ++k) c->h[k] = 99.3;
    return c;
}

TEST(ReinfiltrateRiverWater, LosingAndGainingRivers) {
    RiverStorageRecord records[2] = {};
    records[1].discharge = 10;
    records[1].velocity = 0.5;
    const double step = 600;
    // Setting 2 lets the river lose water to the soil. With setting 1 neither inflow nor
    // withdrawal may be booked.
    for (int interaction : {2, 1}) {
        auto c = RiverColumn(0.9, 5);
        c->settings.surfaceWaterInteraction = interaction;
        c->view.riverRecords = records;
        records[1].withdrawal = 0;
        double in = -1, out = -1;
        ReinfiltrateRiverWater(c->view, step, 5, c->inf, c->exf, c->conc, c->thetaRes, c->thetaSat, c->thetaOld,
                               c->thetaMean, c->z, c->h, c->dz, in, out);
        // Water level over the bed from the cross-section A = Q / v; the
        // head below the bed is that of the bed layer (the table lies deeper).
        const double level = 99.5 + 10 / 0.5 / 10;
        // The level is 101.5 m, so the flow is 2.2 x 1e-6 x 10 x 100 = 2.2e-3 m3/s, or 2.2e-7 m/s
        // over the cell of 100 m by 100 m. The record books the volume flow, the column the rate
        // per area.
        const double Qi = (level - c->h[3]) * 1e-6 * 10 * 100;
        const double expected = interaction >= 2 ? Qi / (100 * 100) : 0;
        EXPECT_NEAR(in, expected, 1e-22) << interaction;
        EXPECT_NEAR(c->inf[3], expected, 1e-22);
        EXPECT_EQ(out, 0);
        EXPECT_NEAR(records[1].withdrawal, interaction >= 2 ? Qi : 0, 1e-18);
    }
    for (int interaction : {2, 1}) {
        auto c = RiverColumn(0.3, 2);
        c->settings.surfaceWaterInteraction = interaction;
        c->view.riverRecords = records;
        double in = -1, out = -1;
        ReinfiltrateRiverWater(c->view, step, 2, c->inf, c->exf, c->conc, c->thetaRes, c->thetaSat, c->thetaOld,
                               c->thetaMean, c->z, c->h, c->dz, in, out);
        // The table at 99.7 m stands 0.2 m above the bed, and that difference drives the outflow,
        // not the one to the river level. Width over cell size spreads it over the cell, giving
        // 2e-8 m/s under both settings.
        const double Qe = 1e-6 * ((100 - 0.3) - 99.5) * 10 / 100;
        EXPECT_NEAR(out, Qe, 1e-22) << interaction;
        EXPECT_NEAR(c->exf[2], Qe, 1e-22);
        EXPECT_EQ(in, 0);
    }
}

TEST(ReinfiltrateRiverWater, ConcurrentCellsNeverOverdrawTheRiver) {
    // Eight cells of one sub-basin draw from its river at once, each able to
    // take a third of what the sub-step gives. Each draws, books its final
    // rate and then hands the water back, 1000 times over, so that the
    // threads meet on the record again and again; what the record holds booked
    // must never exceed the river's share of the sub-step.
    constexpr int kThreads = 8, kRounds = 1000;
    std::vector<std::unique_ptr<Column>> cells;
    RiverStorageRecord records[2] = {};
    records[1].discharge = 0.3, records[1].velocity = 0.5;
    for (int t = 0; t < kThreads; ++t) {
        cells.push_back(RiverColumn(0.9, 5));
        cells.back()->view.kolmation = 1e-4;
        cells.back()->view.riverRecords = records;
    }
    // The discharge is divided by the 4 sub-steps, leaving 0.075 m3/s. Each cell asks for about
    // 0.026, so all eight together would want nearly three times what is there.
    const double available = 0.3 / 4;
    double largest = 0, drawn = 0;
#pragma omp parallel for num_threads(kThreads) schedule(static, 1) reduction(+ : drawn)
    for (int t = 0; t < kThreads; ++t) {
        Column& c = *cells[static_cast<std::size_t>(t)];
        for (int round = 0; round < kRounds; ++round) {
            double in = 0, out = 0;
            // Several passes of the iteration, then the final booking.
            for (int pass = 0; pass < 3; ++pass)
                ReinfiltrateRiverWater(c.view, 600, 5, c.inf, c.exf, c.conc, c.thetaRes, c.thetaSat, c.thetaOld,
                                       c.thetaMean, c.z, c.h, c.dz, in, out);
            // Turns what the passes reserved into the final booking. The reservation must be back
            // at zero afterwards, or the next round would start with water still held.
            SettleRiverWithdrawal(c.view, in);
            drawn += in;
#pragma omp critical
            {
                largest = std::max(largest, records[1].withdrawal);
                // The rate per area times the cell area is the volume flow that was booked, so
                // this hands back exactly this cell's share.
                records[1].withdrawal -= in * 100 * 100;
            }
        }
    }
    EXPECT_LE(largest, available * (1 + 1e-12));
    // A single cell's demand already exceeds a quarter of the supply, so this shows that water was
    // really booked and the upper limit was not met by idle cells.
    EXPECT_GT(largest, available / 4);
    // After 8000 bookings and returns only rounding may remain. An update lost between threads
    // would leave a residue.
    EXPECT_NEAR(records[1].withdrawal, 0, 1e-12);
    EXPECT_GT(drawn, 0);
    for (auto& c : cells) EXPECT_EQ(c->reservation, 0);
}

TEST(ComputeGroundwaterRecharge, TableMovesAndCapillaryRise) {
    // Layer edges lie at 99.8, 99.6, 99.4 and 99.2 m, so a table at 99.65 or 99.7 is in layer 2
    // and one at 99.5 in layer 3.
    Column c({0.2, 0.2, 0.2, 0.2}, {1e-5, 1e-5, 1e-5, 1e-5});
    const double ts = c.thetaSat[2], step = 600, m = step * 1000;
    for (int k = 1; k <= 4; ++k) c.thetaOld[k] = 0.33, c.theta[k] = 0.35;
    const double z1 = c.z[1], z2 = c.z[2], z3 = c.z[3];
    c.qb[2] = 1e-7;
    // Within a layer, the water left after filling the part below the lower table is spread over
    // the part above it. For the first case that is (0.07 - 0.0215) / 0.15 = 0.323, leaving 0.107
    // of free pores over a fall of 0.05 m, or -5.33 mm. A rise uses the old content and gives 6.67
    // mm. Across layers the change in storage joins in: -4 and +4 mm cancel in the third case, and
    // the fourth gives 8.015 mm.
    struct Case {
        const char* what;
        int o, n;
        double gOld, gNew, expected;
    } cases[] = {
        {"falls within its layer", 2, 2, 99.7, 99.65,
         (ts - (0.2 * 0.35 - (99.65 - z2) * ts) / (z1 - 99.65)) * (99.65 - 99.7) * 1000},
        {"rises within its layer", 2, 2, 99.65, 99.7,
         (ts - (0.2 * 0.33 - (99.65 - z2) * ts) / (z1 - 99.65)) * (99.7 - 99.65) * 1000},
        {"falls into the next layer", 2, 3, 99.65, 99.5,
         (ts - 0.35) * (z2 - 99.65) * 1000 - (0.33 - 0.35) * 0.2 * 1000},
        {"rises into the layer above", 3, 2, 99.5, 99.65,
         (0.35 - 0.33) * 0.2 * 1000 + (ts - (0.35 - step * 1e-7 / 0.2)) * (99.65 - z2) * 1000},
    };
    for (const Case& cs : cases)
        EXPECT_NEAR(ComputeGroundwaterRecharge(c.view, cs.o, cs.n, cs.gOld, cs.gNew, step, m, c.z, c.theta,
                                               c.thetaSat, c.thetaOld, c.qb, c.dz, c.q, 0, 0),
                    cs.expected, 1e-9)
            << cs.what;
    (void)z3;
    // Capillary rise out of a falling table counts negative.
    EXPECT_LT(cases[0].expected, 0);

    // Baseflow, the unplaced inflow and the river exchange are added; an
    // outside table takes the flux above it.
    c.view.baseflow = 2e-8;
    // The table stays put from here on, so the storage part vanishes and only the fluxes count:
    // 0.006 mm from baseflow and qb[0], plus 0.012 mm from the river terms.
    c.qb[0] = -1e-8;
    c.settings.groundwaterModelOn = true;
    EXPECT_NEAR(ComputeGroundwaterRecharge(c.view, 2, 2, 99.7, 99.7, step, m, c.z, c.theta, c.thetaSat, c.thetaOld,
                                           c.qb, c.dz, c.q, 3e-8, 5e-8),
                m * (2e-8 - 1e-8) + m * (5e-8 - 3e-8), 1e-9);
    c.settings.externalGroundwaterTable = true;
    // Negative fluxes point downwards, so -4e-8 through the top of layer 2 counts as a recharge of
    // 0.024 mm. The baseflow and qb[0] set above no longer enter.
    c.q[1] = -4e-8;
    EXPECT_NEAR(ComputeGroundwaterRecharge(c.view, 2, 2, 99.7, 99.7, step, m, c.z, c.theta, c.thetaSat, c.thetaOld,
                                           c.qb, c.dz, c.q, 0, 0),
                m * 4e-8, 1e-12);
    // With the table in the top layer there is no layer above to pass water down, and the recharge
    // is exactly zero.
    EXPECT_EQ(ComputeGroundwaterRecharge(c.view, 1, 1, 99.7, 99.7, step, m, c.z, c.theta, c.thetaSat, c.thetaOld,
                                         c.qb, c.dz, c.q, 0, 0),
              0);
}

}  // namespace
}  // namespace fluvor
