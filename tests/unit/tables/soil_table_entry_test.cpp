/*
 * Reads single soil entries from a block in braces or from one line and compares the stored layer
 * values, the error texts and the lookups with values worked out by hand. Arrays by layer start at
 * 1; element 0 holds a total or a table-wide value, or is padding. A failed read shows in the
 * thrown code and in the captured console, so a test looks at the code before it uses the entry.
 * For the heat values the order counts: first the freezing tables of each layer, then the unfrozen
 * fractions, then the heat capacities that take these fractions as input.
 */
#include "tables/soil_table_entry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <utility>
#include <vector>

#include "unit/framework/diag_capture.h"

namespace fluvor {
namespace {

using test::DiagCapture;
using test::ThrownCode;

// Two horizons of 2 and 3 layers, so layers 1 and 2 belong to the first and 3 to 5 to the second.
// A single value such as theta_sat holds for both horizons, and the third ksat value has no
// horizon and is not used. The text starts with a blank so that it can follow other items.
const std::string kHorizons =
    " layers = 2 3; ksat = 1e-5 1e-6 1e-7; theta_sat = 0.45; theta_res = 0.05; alpha = 2; Par_n = 1.5;"
    " thickness = 0.1 0.2;\n";

// Returns the entry even if the read threw, and then it may be only partly filled; code tells
// which, with -1 for success. The method stands on the first line of the block and the items
// follow on the next.
SoilTableEntry Block(DiagCapture& d, const std::string& keys, int& code) {
    SoilTableEntry e(1);
    code = ThrownCode([&] { e.ReadEntry(&d.writer, "7 loam { method = MultipleHorizons;\n" + keys + "}\n", "MultipleHorizons"); });
    return e;
}

TEST(SoilLookups, NodesFollowVanGenuchtenMualemAndLinesBetweenThem) {
    DiagCapture d;
    int code = 0;
    const SoilTableEntry e = Block(d, kHorizons + " Par_tau = 0.5;", code);
    ASSERT_EQ(code, -1) << d.Console();
    const double ts = 0.45, tr = 0.05, a = 2, n = 1.5, m = 1 - 1 / n, tau = 0.5;
    // The saturation between 0 and 1 for a suction. For psi = 0.5 the product a * psi is 1, so se
    // is (1/2)^(1/3) = 0.794 and theta is 0.05 + 0.4 * 0.794 = 0.367.
    const auto se = [&](double psi) { return std::pow(1 / (1 + std::pow(a * psi, n)), m); };
    const auto theta = [&](double psi) { return tr + (ts - tr) * se(psi); };
    const auto kr = [&](double psi) {
        const double s = se(psi), inner = 1 - std::pow(1 - std::pow(s, 1 / m), m);
        return std::pow(s, tau) * inner * inner;
    };
    const auto& nodes = SoilTableEntry::kSuctions;
    // Layers 1 and 5 lie in different horizons but share all retention parameters, so one set of
    // expected values serves both. The -1, -1 in the calls selects the layer's own theta_res and
    // theta_sat; another pair rescales the curve to these limits.
    for (int layer : {1, 5}) {
        for (int j = 1; j < 30; ++j) {
            const double psi = nodes[static_cast<std::size_t>(j)];
            EXPECT_NEAR(e.GetSuctionFromTheta(layer, theta(psi), -1, -1), psi, 1e-12) << j;
            EXPECT_NEAR(e.GetRelativeConductivity(layer, theta(psi), 1, -1, -1), kr(psi), 1e-12) << j;
            // The lookup by suction is compared from node 4 on, and half-way points from the one
            // after node 3. At smaller suctions it goes in steps instead of along lines: 0.0003
            // gives theta_sat, and 0.0008 gives the value of 0.0005.
            if (j >= 4) {
                EXPECT_NEAR(e.GetThetaFromSuction(layer, psi, -1, -1), theta(psi), 1e-12) << j;
            }
            // Half-way between two nodes: the mean of the node values.
            const double next = nodes[static_cast<std::size_t>(j + 1)];
            // Node 30 does not follow the formula: the table ends there with theta_res and a
            // conductivity of 0, though the formula would still give a little more. The last
            // half-way point therefore uses these end values.
            const double midTheta = (theta(psi) + (j + 1 == 30 ? tr : theta(next))) / 2;
            // The tolerance is wider than for the other lookups because near the dry end a tiny
            // change of theta moves the suction a long way, and rounding grows with it.
            EXPECT_NEAR(e.GetSuctionFromTheta(layer, midTheta, -1, -1), (psi + next) / 2, 1e-9) << j;
            EXPECT_NEAR(e.GetRelativeConductivity(layer, midTheta, 1, -1, -1),
                        (kr(psi) + (j + 1 == 30 ? 0 : kr(next))) / 2, 1e-12)
                << j;
            if (j >= 3) {
                EXPECT_NEAR(e.GetThetaFromSuction(layer, (psi + next) / 2, -1, -1), midTheta, 1e-12) << j;
            }
        }
        EXPECT_EQ(e.GetSuctionFromTheta(layer, tr, -1, -1), 150);
        EXPECT_EQ(e.GetRelativeConductivity(layer, tr, 1, -1, -1), 0);
        EXPECT_EQ(e.GetThetaFromSuction(layer, 0.0003, -1, -1), ts);
        EXPECT_EQ(e.GetThetaFromSuction(layer, 0.0008, -1, -1), theta(0.0005));
        EXPECT_EQ(e.GetThetaFromSuction(layer, 200, 0.05, 0.40), 0.05);
        EXPECT_EQ(e.GetThetaFromSuction(layer, 0, 0.05, 0.40), 0.40);
        EXPECT_EQ(e.GetSuctionFromTheta(layer, 0.40, 0.05, 0.40), 0);
        // The third argument scales the saturation before the lookup. Full saturation times 0.5
        // must give the same as a theta of (0.45 + 0.05) / 2 = 0.25, which is half saturated by
        // itself.
        EXPECT_NEAR(e.GetRelativeConductivity(layer, ts, 0.5, -1, -1),
                    e.GetRelativeConductivity(layer, (ts + tr) / 2, 1, -1, -1), 1e-15);
    }
}

TEST(SoilLookups, TheIntervalOfTheLastLookupNeverChangesTheSuction) {
    // A search hands each lookup the node interval of the one before: right,
    // wrong or none, the suction is the plain lookup's to the bit, on the
    // nodes themselves, between them and beyond both ends, rescaled or not.
    DiagCapture d;
    int code = 0;
    const SoilTableEntry e = Block(d, kHorizons, code);
    ASSERT_EQ(code, -1) << d.Console();
    std::vector<double> thetas;
    for (int j = 1; j <= 30; ++j) thetas.push_back(e.thetaNodes[1][static_cast<std::size_t>(j)]);
    // The sweep begins below theta_res and ends above theta_sat, so both ends of the table are
    // passed, also with the narrower limits 0.08 and 0.41.
    for (double t = 0.04; t <= 0.46; t += 0.0007) thetas.push_back(t);
    for (const auto& [a, b] : {std::pair{-1.0, -1.0}, std::pair{0.08, 0.41}})
        for (const double theta : thetas) {
            const double plain = e.GetSuctionFromTheta(1, theta, a, b);
            // Thirty nodes have the intervals 1 to 29, so 0, -4, 30 and 31 are starts that must
            // not be used as an index. The second call begins with whatever the first one left in
            // interval.
            for (int start : {0, -4, 1, 9, 17, 29, 30, 31}) {
                int interval = start;
                EXPECT_EQ(e.GetSuctionFromTheta(1, theta, a, b, interval), plain) << theta << " from " << start;
                EXPECT_EQ(e.GetSuctionFromTheta(1, theta, a, b, interval), plain) << theta << " again";
            }
        }
}

TEST(SoilTableEntry, HorizonsLayersAndDefaults) {
    DiagCapture d;
    int code = 0;
    // ksat_topmodel stands before ksat on purpose: a search that took the longer name for the
    // shorter one would fill the layers with 3e-5.
    SoilTableEntry e = Block(d, " ksat_topmodel = 3e-5;" + kHorizons, code);
    ASSERT_EQ(code, -1) << d.Console();
    EXPECT_EQ(e.layerCount, 5);
    // Element 0 is the sum of the layers, 2 + 3 = 5. In ksat, element 0 repeats the value of layer
    // 1.
    EXPECT_EQ(e.layersPerHorizon, (std::vector<int>{5, 2, 3}));
    EXPECT_EQ(e.ksat, (std::vector<double>{1e-5, 1e-5, 1e-5, 1e-6, 1e-6, 1e-6}));  // not from ksat_topmodel
    EXPECT_EQ(e.ksat_topmodel, 3e-5);
    EXPECT_EQ(e.thickness[3], 0.2);
    // Each thickness counts once per layer of its horizon: 2 * 0.1 + 3 * 0.2 = 0.8.
    EXPECT_DOUBLE_EQ(e.totalDepth, 0.8);
    EXPECT_EQ(e.EvapMaxDepth, 0.1);
    EXPECT_TRUE(e.psiFCUnassigned);
    EXPECT_EQ(e.psi_FC[4], 200);
    EXPECT_NEAR(e.Par_m[2], 1.0 / 3, 1e-15);
    EXPECT_EQ(e.DryDensity[1], -1);
    EXPECT_EQ(e.KMinFrozenSoil, -1);
    EXPECT_EQ(e.PMacroThresh, 1000 / 3.6e6);
    EXPECT_EQ(e.FCap, 25);
    EXPECT_EQ(e.MaxInterflowDepth, 2);
    e.ApplyGlobalPsiFC(1, 330);
    EXPECT_EQ(e.psi_FC[1], 330);

    e = Block(d, kHorizons + " psi_FC = 100; ThicknessScaling = 2; MacroCapacity = 36; KMinFrozenSoil = 0;", code);
    ASSERT_EQ(code, -1);
    // With 1 the global value goes only to an entry without a psi_FC of its own, so the 100 stays
    // here while the 200 above gave way. The 100 also stays with 2, and 0 overwrites it in any
    // case.
    e.ApplyGlobalPsiFC(1, 330);
    EXPECT_EQ(e.psi_FC[1], 100);
    e.ApplyGlobalPsiFC(2, 330);
    EXPECT_EQ(e.psi_FC[1], 100);
    e.ApplyGlobalPsiFC(0, 330);
    EXPECT_EQ(e.psi_FC[1], 330);
    EXPECT_NE(d.Console().find("Soil layers for soil type 7 will be scaled by a factor of 2"), std::string::npos);
    EXPECT_EQ(e.thickness[1], 0.2);
    // ThicknessScaling doubles the layers, from 0.1 to 0.2 for the first, and the total depth from
    // 0.8 to 1.6, but leaves EvapMaxDepth as it was.
    EXPECT_EQ(e.EvapMaxDepth, 0.1);
    EXPECT_DOUBLE_EQ(e.totalDepth, 1.6);
    // 36 / 3.6e6 = 1e-5, the divisor also seen in the default of PMacroThresh.
    EXPECT_DOUBLE_EQ(e.MacroCapacity, 1e-5);
    // The logarithm of 0 is not finite, so a fixed lower bound, about ln(1e-12), is stored in its
    // place.
    EXPECT_EQ(e.lnKMinFrozenSoil, -27.631);

    // Recession with depth down to the interflow depth.
    e = Block(d, " layers = 1 2; ksat = 1; theta_sat = 0.45; theta_res = 0.05; alpha = 2; Par_n = 1.5;"
                 " thickness = 0.1 0.2; k_recession = 0.5 0.8; MaxInterflowDepth = 0.3;", code);
    ASSERT_EQ(code, -1);
    // As ksat is 1, the stored value is the reduction itself. The exponent is the depth of the
    // layer's middle below the top of its horizon, 0.05 for layer 1 and 0.1 for layer 2. Layer 3
    // reaches from 0.3 to 0.5, below the interflow depth, and keeps its ksat.
    EXPECT_DOUBLE_EQ(e.ksat[1], std::pow(0.5, 0.05));
    EXPECT_DOUBLE_EQ(e.ksat[2], std::pow(0.8, 0.1));
    EXPECT_EQ(e.ksat[3], 1);
}

TEST(SoilTableEntry, BlockFailuresEndWith29) {
    std::string noAlpha = kHorizons;
    noAlpha.erase(noAlpha.find(" alpha = 2;"), 11);
    // An empty message means that only the code and the general text are checked. The fractions 0,
    // 0.5, 0.5 and 0.5, 0.6, -0.1 both add up to 1, so they get past the sum and reach the check
    // they are meant for. Equal theta_sat and theta_res are refused too, as the residual value
    // must lie strictly below.
    const std::pair<std::string, std::string> cases[] = {
        {noAlpha, ""},
        {kHorizons + " GrainSizeDist = 0.5 0.3 0.3;", "sum of all fractions (sand, silt, clay, stones1..4) must be 1.0"},
        {kHorizons + " GrainSizeDist = 0 0.5 0.5;", "fraction of sand must be > 0"},
        {kHorizons + " GrainSizeDist = 0.5 0.6 -0.1;", "all grain size fractions must be >= 0"},
        // A value read but out of range is refused on its own.
        {" layers = 2 3; ksat = 1; theta_sat = 0.05; theta_res = 0.05; alpha = 2; Par_n = 1.5; thickness = 0.1;",
         "theta_res 0.05 is out of range, it must lie between 0 and 1 and below theta_sat (soil table code 7)"},
        {" layers = 2 3; ksat = 1e-5; theta_sat = 0.45; theta_res = 0.05; alpha = 2; Par_n = 1.5; thickness = 0.1 0;",
         "soil type 7 (loam): layer 3 has a thickness of 0 m after scaling"},
        {kHorizons + " ThicknessScaling = 0;", "soil type 7 (loam): layer 1 has a thickness of 0 m after scaling"},
        {kHorizons + " ThicknessScaling = -1;", "layer 1 has a thickness of -0.1 m after scaling"},
        // Thicknesses no column can compute with, and numbers that are none.
        {" layers = 2 3; ksat = 1e-5; theta_sat = 0.45; theta_res = 0.05; alpha = 2; Par_n = 1.5; thickness = 0.1 "
         "1e-300;",
         "layer 3 has a thickness of 1e-300 m after scaling, it must lie between 0.001 and 1000 m"},
        {kHorizons + " ThicknessScaling = 1e305;", "layer 1 has a thickness of 1e+304 m after scaling"},
        {" layers = 2 3; ksat = 1e-5; theta_sat = 0.45; theta_res = 0.05; alpha = 2; Par_n = 1.5; thickness = 0.1 "
         "inf;", "value inf is no finite number"},
        {" layers = 2 3; ksat = 1e-5; theta_sat = 0.45; theta_res = 0.05; alpha = 2; Par_n = 1.5; thickness = 0.1 "
         "1e400;", "value 1e400 is no finite number"},
        {" layers = 2 3; ksat = nan; theta_sat = 0.45; theta_res = 0.05; alpha = 2; Par_n = 1.5; thickness = 0.1;",
         "value nan is no finite number"},
        // More layers than a soil column takes, refused before any array is
        // made (the largest int would ask for some 200 GiB); two such counts
        // must not wrap around to a small sum.
        {" layers = 2147483647; ksat = 1e-5; theta_sat = 0.45; theta_res = 0.05; alpha = 2; Par_n = 1.5; "
         "thickness = 0.1;",
         "layers: 2147483647 layers, a soil column takes at most 1000"},
        {" layers = 2147483647 2147483647; ksat = 1e-5; theta_sat = 0.45; theta_res = 0.05; alpha = 2; Par_n = 1.5; "
         "thickness = 0.1;",
         "layers: 4294967294 layers"},
        {" layers = 1000 1; ksat = 1e-5; theta_sat = 0.45; theta_res = 0.05; alpha = 2; Par_n = 1.5; thickness = 0.1;",
         "layers: 1001 layers"},
    };
    for (const auto& [keys, message] : cases) {
        DiagCapture d;
        int code = 0;
        Block(d, keys, code);
        EXPECT_EQ(code, 29) << keys;
        const bool outOfRange = message.find("is out of range") != std::string::npos;
        // The general text, followed by the block from its brace on, must appear for each failure
        // except a value out of range. That one is reported alone, from the first character of the
        // console.
        EXPECT_EQ(d.Console().find("Soil table code 7: some values could not be read\n{ method = MultipleHorizons;") !=
                      std::string::npos,
                  !outOfRange)
            << d.Console();
        if (outOfRange) {
            EXPECT_EQ(d.Console().find(message), 0u) << d.Console();
        } else if (!message.empty()) {
            EXPECT_NE(d.Console().find(message), std::string::npos) << d.Console();
        }
    }
    DiagCapture d;
    int code = 0;
    Block(d, kHorizons + " GrainSizeDist = 0.5 0.3 0.2;", code);
    EXPECT_EQ(code, -1);
    // 999 + 1 layers is exactly the limit and is accepted; the last case above, with one layer
    // more, is refused.
    const SoilTableEntry deepest = Block(
        d, " layers = 999 1; ksat = 1e-5; theta_sat = 0.45; theta_res = 0.05; alpha = 2; Par_n = 1.5; thickness = 0.1;",
        code);
    EXPECT_EQ(code, -1) << d.Console();
    EXPECT_EQ(deepest.layerCount, 1000);
}

TEST(SoilTableEntry, OneLineForm) {
    DiagCapture d;
    SoilTableEntry e(1);
    ASSERT_EQ(ThrownCode([&] { e.ReadLine(&d.writer, "3 sand 20 40 1e-4 200 1 0.4 0.05 3 2 4 0.3 100 0.5", 2); }), -1)
        << d.Console();
    // Element 0 keeps the 0.3 of the line. The first of these layers is split into 0.05 and 0.25,
    // so the four layers reach down to 0.9 and not to 1.2.
    EXPECT_EQ(e.thickness, (std::vector<double>{0.3, 0.05, 0.25, 0.3, 0.3}));
    // Layer 1 uses its own middle, 0.025. Layers 2 to 4 use the middles of the undivided layers of
    // 0.3, which are 0.15, 0.45 and 0.75, so the split does not move the 0.15 of layer 2 to 0.175.
    const double exponents[] = {0.025, 0.15, 0.45, 0.75};
    for (int i = 1; i <= 4; ++i) EXPECT_DOUBLE_EQ(e.ksat[static_cast<std::size_t>(i)], 1e-4 * std::pow(0.5, exponents[i - 1]));
    // The difference of the third and fourth fields as a fraction: (40 - 20) / 100.
    EXPECT_DOUBLE_EQ(e.fillableFraction, 0.2);
    EXPECT_NEAR(e.Par_m[3], 0.5, 1e-15);

    SoilTableEntry deep(1);
    deep.ReadLine(nullptr, "3 sand 20 40 1e-4 200 1 0.4 0.05 3 2 5 2 100 0.5", 2);
    // With a thickness of 2, layer 3 begins at depth 2, and from there on the value of layer 2 is
    // carried down. The block form differs: there a layer below the limit keeps its unreduced
    // ksat.
    for (int i = 3; i <= 5; ++i) EXPECT_EQ(deep.ksat[static_cast<std::size_t>(i)], deep.ksat[2]);

    SoilTableEntry deepest(1);
    deepest.ReadLine(nullptr, "3 sand 20 40 1e-4 200 1 0.4 0.05 3 2 1000 0.3 100 0.5", 2);
    EXPECT_EQ(deepest.layerCount, 1000);

    SoilTableEntry topmodel(1);
    // With variant 1 the line may stop after the sixth field; no layers are made and the count
    // stays 0.
    topmodel.ReadLine(nullptr, "3 sand 20 40 1e-4 200", 1);
    EXPECT_EQ(topmodel.layerCount, 0);

    // The form of the message tells where it must stand: a leading line feed means directly after
    // the repeated line, none means before the general text, and an empty one leaves only the
    // general text to check. A thickness of 0.05 fails because the split layer 1 would use it up
    // and leave nothing for layer 2.
    const std::pair<std::string, std::string> failures[] = {
        {"3 sand 20 40 1e-4 200 2 0.4 0.05 3 2 4 0.3 100 0.5", "only old method 1 (van-Genuchten Parameter)"},
        {"3 sand 20 40 1e-4 200 1 0.4 0.05 3 2 4 0.05 100 0.5", "thickness of single layers (here 0.05 m)"},
        {"3 sand 20 x 1e-4 200 1 0.4 0.05 3 2 4 0.3 100 0.5", ""},
        {"3 sand 20 40 1e-4 200 1 0.4 0.05 3 2 4 0.3 100", ""},
        {"3 sand 20 40 1e-4 200 1 0.05 0.4 3 2 4 0.3 100 0.5", ""},
        // The count and the limit follow the line.
        {"3 sand 20 40 1e-4 200 1 0.4 0.05 3 2 2147483647 0.3 100 0.5",
         "\nlayers: 2147483647 layers, a soil column takes at most 1000"},
        {"3 sand 20 40 1e-4 200 1 0.4 0.05 3 2 1001 0.3 100 0.5", "\nlayers: 1001 layers, a soil column takes at most 1000"},
        // Values the formulas cannot take, with their ranges.
        {"3 sand -10 40 1e-4 200 1 0.4 0.05 3 2 4 0.3 100 0.5", "\nFCap -10 is out of range, it must not be below 0"},
        {"3 sand 20 10 1e-4 200", "\nmSB 10 is out of range, it must not be below FCap"},
        {"3 sand 20 40 -1e-4 200", "\nksat_topmodel -1e-04 is out of range, it must not be below 0"},
        {"3 sand 20 40 1e-4 200 1 0.4 0.05 -3 2 4 0.3 100 0.5", "\nalpha -3 is out of range, it must be above 0"},
        {"3 sand 20 40 1e-4 200 1 1.2 0.05 3 2 4 0.3 100 0.5",
         "\ntheta_sat 1.2 is out of range, it must lie above 0 and not above 1"},
        {"3 sand 20 40 1e-4 200 1 0.4 -0.05 3 2 4 0.3 100 0.5",
         "\ntheta_res -0.05 is out of range, it must lie between 0 and 1 and below theta_sat"},
    };
    for (const auto& [line, message] : failures) {
        DiagCapture f;
        SoilTableEntry bad(1);
        EXPECT_EQ(ThrownCode([&] { bad.ReadLine(&f.writer, line, 2); }), 30) << line;
        // A value read but out of range is refused on its own, naming the entry.
        if (message.find("is out of range") != std::string::npos) {
            // The whole console is compared, so nothing else may be written; substr(1) drops the
            // line feed that only marks the position in the other cases.
            EXPECT_EQ(f.Console(), message.substr(1) + " (soil table code 3)\n") << line;
            continue;
        }
        EXPECT_NE(f.Console().find("soil table code 3: some values could not be read\n" + line + "\n"), std::string::npos)
            << f.Console();
        if (message.rfind("\n", 0) == 0) {
            EXPECT_NE(f.Console().find("soil table code 3: some values could not be read\n" + line + message),
                      std::string::npos)
                << f.Console();
        } else if (!message.empty()) {
            EXPECT_LT(f.Console().find(message), f.Console().find("soil table code 3")) << f.Console();
        }
    }
}

TEST(SoilLookups, FreezingAndHeat) {
    DiagCapture d;
    int code = 0;
    SoilTableEntry e = Block(d, kHorizons + " DryDensity = 1500; DryHeatCapacity = 800;", code);
    ASSERT_EQ(code, -1);
    // The tables are made layer by layer and must exist for all five before the fractions of the
    // whole column are asked for.
    for (int i = 1; i <= 5; ++i) e.BuildFreezingTables(i, 12.0);
    EXPECT_EQ(e.GetFreezingOnset(1, 1), 0);
    EXPECT_GE(e.GetFreezingOnset(1, 0.3), 0);
    // Each array has an unused element 0. All layers hold 0.45, their theta_sat, so differences
    // between the results come from temperature alone: one layer above 0, two far below and two in
    // the range where part of the water is still liquid.
    double t[6] = {0, 0.5, -10, -25, -0.005, -2}, w[6] = {0, 0.45, 0.45, 0.45, 0.45, 0.45};
    double f[6] = {}, dd[6] = {}, tr[6] = {0, 0.05, 0.05, 0.05, 0.05, 0.05}, ts[6] = {0, 0.45, 0.45, 0.45, 0.45, 0.45};
    e.GetUnfrozenFractions(0, f, dd, t, w, tr, ts);
    EXPECT_EQ(f[1], 1);
    EXPECT_EQ(dd[1], 0);
    EXPECT_EQ(f[2], 0);
    EXPECT_EQ(f[3], 0);
    EXPECT_LT(f[4], 1);  // saturated: freezing from the first step below 0
    EXPECT_LT(f[5], f[4]);
    double add[6] = {}, c[6] = {};
    // The fractions in f come from the call before. Layers 2 and 3 have none left unfrozen, so the
    // 4200 for liquid water does not enter their sums. For layer 3 this gives 855000 for the ice
    // plus 1200000 for the dry soil.
    e.GetVolumetricHeatCapacities(0, t, c, f, add, 1000, 4200, 2100, 1900, w);
    EXPECT_DOUBLE_EQ(c[3], 1900 * 1000 * 0.45 + 1500 * 800);  // -25 C: all ice at c20
    t[2] = -10;
    EXPECT_DOUBLE_EQ(c[2], 2000 * 1000 * 0.45 + 1500 * 800);  // mean of c0 and c20
}

}  // namespace
}  // namespace fluvor
