// Layered snow on the soil: the two sections, the snow property table and the
// retention pass over a cell's snow layers.
#include <gtest/gtest.h>
#include <omp.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "framework/tracer_settings.h"
#include "tables/landuse_table_entry.h"
#include "tables/soil_table_entry.h"
#include "unit/unsatzone/soil_model_fixture.h"
#include "snow/layered_snow_mass.h"
#include "unsatzone/layered_snow.h"
#include "unsatzone/snow_canopy_take.h"
#include "unsatzone/snow_pack_surface.h"

namespace fluvor {
namespace {

using test::SoilBasin;
using test::SoilBlock;
using test::SoilSection;
using test::TestGrid;

const std::string kLoam10 = SoilBlock(1, 10, 0.1);
const std::string kHeatOn = [] {
    std::string t = "[heat_transfer]\n1\n11 method\n0\n0\n";
    for (const char* v : {"12", "-0.007", "800", "1500", "0.58", "1e-10", "0.5562", "2.33", "4187", "1940", "2090",
                          "334000", "1000", "1.22", "0.5", "60", "1800", "1", "1"})
        t += std::string(v) + "\n";
    return t + "temperature.txt\ntemper.stat 0\ntemper_stack\n0\nthawdepth\n0\nse_stack\n0\n";
}();

// One loam cell with what the heat transfer needs of other models.
struct SnowBasin : SoilBasin {
    explicit SnowBasin(const std::string& extra) : SoilBasin(1, 1, SoilSection().Text() + extra, {kLoam10}) {
        grids.Add("temperature", -2.0);
        landuse.resize(2);
        landuse[0].code = 1;
        landuse[1].code = 1;
        grids.context.landuseTable = landuse.data();
    }
    std::vector<LanduseTableEntry> landuse;
};

// [LayeredSnowModel] with the switch and the given holding capacity.
// With the ice effectiveness 1 the ice of a layer conducts no water: only
// the liquid water moves.
std::string SnowModelSection(const std::string& sw, const std::string& holding = "0.1",
                             const std::string& iceEffectiveness = "0.5") {
    std::string t = "[LayeredSnowModel]\n" + sw + "\n1 method\n0.5\n0.6\n-1 offset\n1 drainage\n" + holding +
                    "\n" + iceEffectiveness + "\n1.0\n";
    for (const char* name : {"swes", "swel", "tsnow", "thsnow", "hhsnow", "hgsnow", "qusnow", "thick", "dens", "up"})
        t += std::string(name) + "\n0\n";
    return t;
}

std::string SnowType(int code, int layers, const std::string& extra = "", const std::string& alpha = "2") {
    return std::to_string(code) + " snow { method = MultipleHorizons; layers = " + std::to_string(layers) +
           "; ksat = 1e-4; theta_sat = 0.9; theta_res = 0.01; alpha = " + alpha +
           "; Par_n = 2; thickness = 0.1;" + extra + " }\n";
}

TEST(LayeredSnowSettings, FaultySectionsEndTheConstructionWithTheirCodes) {
    struct Case {
        const char* what;
        std::string text;
        int code;
        std::string message;
    };
    const Case cases[] = {
        // Nothing after the switch: the heat check comes before any other value.
        {"on without heat transfer", "[LayeredSnowModel]\n1\n", 1041,
         "when using [LayeredSnowModel], [heat_transfer] must be used as well."},
        {"on with heat transfer switched off", "[heat_transfer]\n0\n[LayeredSnowModel]\n1\n", 1041,
         "switch heat_transfer on or LayeredSnowModel off"},
        {"a value that is no number", kHeatOn + SnowModelSection("1", "much"), 17, " dWaterHoldingCapacity"},
        {"snow types of 3 and 4 layers",
         kHeatOn + SnowModelSection("1") + "[LayeredSnowProperties]\n2\n" + SnowType(1, 3) + SnowType(2, 4), 30,
         "(here: snow type 2: 4 layers, but snow type 1: 3 layers)"},
        {"a one-line entry", kHeatOn + SnowModelSection("1") + "[LayeredSnowProperties]\n1\n1 0.1 0.2 0.3\n", 30,
         "must use the MultipleHorizons syntax"},
        {"no property section", kHeatOn + SnowModelSection("1"), 17, "LayeredSnowProperties"},
    };
    for (const Case& c : cases) {
        SnowBasin basin(c.text);
        EXPECT_EQ(basin.FailureCode(), c.code) << c.what << "\n" << basin.Console();
        EXPECT_NE(basin.Console().find(c.message), std::string::npos) << c.what << "\n" << basin.Console();
    }
}

TEST(LayeredSnowSettings, SwitchedOffModelReportsNoSnowAndThePropertyTableTakesTheHeatDefaults) {
    SnowBasin basin(kHeatOn + SnowModelSection("0") + "[LayeredSnowProperties]\n1\n" +
                    SnowType(1, 3, " DryDensity = -1; DryHeatCapacity = 2000; KMinFrozenSoil = -1;"));
    int errorCode = -1;
    const auto soil = basin.Make(errorCode);
    ASSERT_EQ(errorCode, 0) << basin.Console();
    EXPECT_FALSE(soil->IsLayeredSnowActive());
    EXPECT_EQ(soil->GetLayeredSnowProperties(), nullptr);
    soil->ReadLayeredSnowProperties();
    const SoilTableEntry* table = soil->layeredSnowProperties;
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table[0].layerCount, 3);
    const SoilTableEntry& snow = table[1];
    for (int k = 1; k <= 3; ++k) {
        EXPECT_EQ(snow.DryDensity[k], 1500) << k;  // dTModRhoDrySoil
        EXPECT_EQ(snow.DryHeatCapacity[k], 2000) << k;
        EXPECT_EQ(snow.DryThermalConduct[k], 0.58) << k;  // dTModLamDrySoil
    }
    EXPECT_FALSE(snow.unfrozenFraction.empty());
    EXPECT_EQ(snow.KMinFrozenSoil, 1e-10);  // dTModKmin
}

TEST(LayeredSnowRetention, TemperatureFromTheLiquidFractionInvertsTheFreezingCurve) {
    const double alpha = 2.0, factor = 1.22;
    for (double n : {2.0, 1.5, 3.0}) {
        const double m = 1 - 1 / n;
        for (double r : {0.5, 0.05, 0.9}) {
            const double t = SnowTemperatureFromLiquidFraction(r, alpha, n, m, factor);
            EXPECT_LT(t, 0);
            EXPECT_NEAR(std::pow(1 + std::pow(alpha * factor * std::fabs(t), n), -m), r, 1e-9) << n << " " << r;
        }
    }
}

// S snow levels of one cell; column arrays indexed -S+1..0, level arrays 1..S.
struct SnowCell {
    explicit SnowCell(int levels)
        : S(levels), solid(levels + 1, 0), liquid(levels + 1, 0), density(levels + 1, kNoSnowLayer),
          thetaV(levels, kNoSnowLayer), thetaSatV(levels, 0.9), thickV(levels, kNoSnowLayer), fuV(levels, 0),
          tempV(levels, kNoSnowLayer) {
        table.layerCount = S;
        table.thickness.assign(S + 1, 0.1);
        table.DryDensity.assign(S + 1, 200);
        table.alpha.assign(S + 1, 2);
        table.Par_n.assign(S + 1, 2);
        table.Par_m.assign(S + 1, 0.5);
    }
    double& Theta(int k) { return thetaV[k - 1]; }
    double& Thick(int k) { return thickV[k - 1]; }
    double& Fu(int k) { return fuV[k - 1]; }
    double& Temp(int k) { return tempV[k - 1]; }
    // Level k holds theta·thickness·1000 mm of water, the share fu liquid.
    void Layer(int k, double theta, double thickness, double fu, double temperature) {
        Theta(k) = theta;
        Thick(k) = thickness;
        Fu(k) = fu;
        Temp(k) = temperature;
        solid[k] = (1 - fu) * theta * thickness * 1000;
        density[k] = theta;
    }
    double Water() const {
        double sum = 0;
        for (int k = 1; k <= S; ++k) sum += solid[k] + liquid[k];
        return sum;
    }
    double Run(double holding = 0.1, bool keepHeat = false, double latentHeat = 334000) {
        SnowRetentionParameters p;
        p.snow = &table;
        p.waterHoldingCapacity = holding;
        p.keepHeat = keepHeat;
        p.latentHeat = latentHeat;
        const int o = S - 1;
        return ComputeSnowLayerRetention(p, S, solid.data(), liquid.data(), density.data(), thetaV.data() + o,
                                         thetaSatV.data() + o, thickV.data() + o, fuV.data() + o, tempV.data() + o);
    }
    int S;
    SoilTableEntry table;
    std::vector<double> solid, liquid, density, thetaV, thetaSatV, thickV, fuV, tempV;
};

// The surface the pack meets under the snow model's energy balance: a warming
// balance E is conducted from the surface through half the top of the pack,
// Ts = Tref + D·E/(2·lambda); a cold surface of the snow model is taken as it
// is; otherwise the pack keeps to itself.
TEST(SnowPackSurface, SurfaceTemperatureFromTheSnowModelsEnergyBalance) {
    struct Case {
        const char* what;
        double E, surfaceK, air;
        int layers;
        double dz0, theta0, fu0, T0;
    };
    const double lambda = 0.3, step = 3600, cI = 2090, cW = 4187, nfThaw = 0.8, nfFreeze = 0.6;
    // The layer below the top one, where there are two.
    const double dz1 = 0.1, theta1 = 0.3, fu1 = 0.5, T1 = -3;
    const Case cases[] = {
        {"two layers, warm surface", 20, 273.16, 2, 2, 0.1, 0.3, 0.2, -1},
        {"two layers, too little energy for a thawing surface", 1, 273.16, 2, 2, 0.1, 0.3, 0.2, -1},
        {"two layers under very cold air", 20, 273.16, -20, 2, 0.1, 0.3, 0.2, -1},
        {"one thin layer takes only what melts it", 1000, 273.16, 2, 1, 0.02, 0.25, 0.1, -2},
        {"one layer that the energy does not melt", 50, 273.16, 2, 1, 0.1, 0.3, 0.1, -2},
        {"cold surface", 0, 265.16, -5, 2, 0.1, 0.3, 0.2, -1},
        {"cold surface far below the air", 0, 250.16, -5, 2, 0.1, 0.3, 0.2, -1},
        {"surface at the melting point", 0, 273.16, -5, 2, 0.1, 0.3, 0.2, -1},
        {"no surface (nodata)", 0, -9999, -5, 2, 0.1, 0.3, 0.2, -1},
        {"losing energy", -15, 270, -5, 2, 0.1, 0.3, 0.2, -1},
    };
    for (const Case& k : cases) {
        SnowPackSurfaceInput in;
        in.energyBalance = k.E;
        in.surfaceKelvin = k.surfaceK;
        in.airTemperature = k.air;
        in.layers = k.layers;
        in.dz[0] = k.dz0, in.theta[0] = k.theta0, in.fu[0] = k.fu0, in.T[0] = k.T0;
        in.dz[1] = dz1, in.theta[1] = theta1, in.fu[1] = fu1, in.T[1] = T1;
        in.lambdaTop = lambda;
        in.stepSeconds = step;
        in.cIce = cI, in.cWater = cW;
        in.nFactorThawing = nfThaw, in.nFactorFreezing = nfFreeze;
        const SnowPackSurface s = SnowPackSurfaceTemperature(in);

        double Ts = k.T0, nf = 1, E = k.E;
        if (k.E > 0) {
            const double m0 = k.dz0 * 1000 * k.theta0, m1 = dz1 * 1000 * theta1;
            double Tref = k.T0, D = k.dz0;
            if (k.layers == 2) {
                const double w0 = (1 - k.fu0) * m0 * cI + k.fu0 * m0 * cW, w1 = (1 - fu1) * m1 * cI + fu1 * m1 * cW;
                Tref = (w0 * k.T0 + w1 * T1) / (w0 + w1);
                D = k.dz0 + dz1;
            } else {
                // Warming the ice and water to 0 degC and melting the ice.
                const double ice = (1 - k.fu0) * m0, water = k.fu0 * m0;
                E = std::min(E, (ice * 337500 + (ice * 2100 + water * 4187) * -k.T0) / step);
            }
            Ts = std::min(std::max(Tref + D * E / (2 * lambda), 0.0), k.air + 13);
            nf = nfThaw;
        } else if (k.E == 0 && k.surfaceK > 0 && k.surfaceK < 273.16) {
            Ts = std::max(k.surfaceK - 273.16, k.air - 13);
            nf = nfFreeze;
        }
        EXPECT_NEAR(s.temperature, Ts, 1e-12) << k.what;
        EXPECT_EQ(s.nFactor, nf) << k.what;
        EXPECT_NEAR(s.energyBalance, E, 1e-12) << k.what;
    }
}

TEST(LayeredSnowRetention, AMeltedOutLayerReleasesItsWaterAndTheLayerAboveMovesDown) {
    SnowCell cell(3);
    cell.Layer(1, 0.3, 0.1, 0.05, -3);
    cell.Layer(2, 0.02, 0.1, 0.999, -0.1);  // 0.002 mm solid: melts out
    cell.Layer(3, 0.3, 0.1, 0.05, -1);
    const double before = (0.3 + 0.02 + 0.3) * 100;
    const double release = cell.Run();
    // Its liquid and the bit of ice left, 2 mm in all, leave the snow.
    EXPECT_NEAR(release, 2, 1e-12);
    EXPECT_NEAR(cell.Water() + release, before, 1e-12);
    // The old top layer (28.5 mm solid, 1.5 mm liquid, 0.1 m) now rests on
    // level 3's layer; being thicker than the top layer's table thickness
    // (0.05 m here) it is split: its upper 0.05 m form level 1 again.
    SnowCell split(3);
    split.table.thickness[1] = 0.05;
    split.Layer(1, 0.3, 0.1, 0.05, -3);
    split.Layer(2, 0.02, 0.1, 0.999, -0.1);
    split.Layer(3, 0.3, 0.1, 0.05, -1);
    const double released = split.Run();
    EXPECT_NEAR(split.solid[1], 28.5 / 2, 1e-12);
    EXPECT_NEAR(split.solid[2], 28.5 / 2, 1e-12);
    EXPECT_NEAR(split.liquid[1] + split.liquid[2], 1.5, 1e-12);
    EXPECT_NEAR(split.Thick(1) + split.Thick(2), 0.1, 1e-12);
    EXPECT_EQ(split.Temp(2), -3);
    // Both parts keep the old top layer's liquid share.
    EXPECT_EQ(split.Fu(1), 0.05);
    EXPECT_EQ(split.Fu(2), 0.05);
    EXPECT_NEAR(split.solid[3], 28.5, 1e-12);
    EXPECT_NEAR(split.Water() + released, before, 1e-12);
    // With the table thickness at 0.1 m there is nothing to split: level 2
    // holds the whole old top layer and level 1 is empty.
    EXPECT_EQ(cell.Theta(1), kNoSnowLayer);
    EXPECT_NEAR(cell.solid[2], 28.5, 1e-12);
    EXPECT_EQ(cell.Temp(2), -3);
    // The layer came down with its liquid share, not the melted layer's 0.999.
    EXPECT_EQ(cell.Fu(2), 0.05);
}

TEST(LayeredSnowRetention, WithoutHoldingCapacityAllLiquidDrainsAndTheLayerCools) {
    SnowCell cell(1);
    cell.Layer(1, 0.3, 0.1, 0.1, -1);
    const double release = cell.Run(0.0);
    EXPECT_NEAR(release, 3, 1e-12);
    EXPECT_EQ(cell.liquid[1], 0);
    EXPECT_EQ(cell.Temp(1), -3);
    EXPECT_EQ(cell.Fu(1), 0);
    EXPECT_NEAR(cell.Thick(1), 0.1 * 27 / 30, 1e-12);
    EXPECT_NEAR(cell.solid[1] + release, 30, 1e-12);
}

TEST(LayeredSnowRetention, LiquidAboveTheCapacityDrainsAndSetsTheFreezingCurveTemperature) {
    SnowCell cell(1);
    cell.Layer(1, 0.3, 0.1, 0.2, -0.01);  // 24 mm solid, 6 mm liquid, 2.4 mm held
    const double release = cell.Run(0.1);
    EXPECT_NEAR(release, 6 - 2.4, 1e-12);
    const double r = 2.4 / 26.4;
    EXPECT_NEAR(cell.Fu(1), r, 1e-12);
    EXPECT_NEAR(std::pow(1 + std::pow(2 * 1.22 * std::fabs(cell.Temp(1)), 2), -0.5), r, 1e-9);
    EXPECT_NEAR(cell.Water() + release, 30, 1e-12);
}

TEST(LayeredSnowRetention, ACompactedLayerMergesWithTheLayerAboveByHeatCapacity) {
    SnowCell cell(2);
    cell.table.DryDensity[2] = 400;
    cell.table.thickness[2] = 0.2;
    cell.Layer(1, 0.3, 0.1, 0.05, -5);   // 28.5 mm solid, 1.5 mm liquid
    cell.Layer(2, 0.2, 0.05, 0.0, -1);   // 10 mm solid, density 0.2 < 0.8·0.4
    const double release = cell.Run();
    EXPECT_EQ(release, 0);
    const double cI = 2090, cW = 4187;
    const double merged = ((10 * cI) * -1 + (28.5 * cI + 1.5 * cW) * -5) / (38.5 * cI + 1.5 * cW);
    EXPECT_NEAR(cell.Temp(2), merged, 1e-12);
    EXPECT_GT(std::fabs(merged - (10 * -1 + 30 * -5) / 40.0), 1e-3);  // not the mass-weighted mean
    EXPECT_NEAR(cell.solid[2], 38.5, 1e-12);
    EXPECT_NEAR(cell.liquid[2], 1.5, 1e-12);
    // Its liquid share is that of the water it now holds: 1.5 of 40 mm.
    EXPECT_NEAR(cell.Fu(2), 1.5 / 40, 1e-15);
    // Compacted to 10 / 400 m = 0.025 m, then the 0.1 m of the layer above.
    EXPECT_NEAR(cell.Thick(2), 0.125, 1e-12);
    EXPECT_NEAR(cell.density[2], 40 / 125.0, 1e-12);
    EXPECT_EQ(cell.Theta(1), kNoSnowLayer);
    EXPECT_EQ(cell.solid[1], 0);
    EXPECT_NEAR(cell.Water(), 40, 1e-12);
}

// Liquid water that runs into a cold layer freezes only as far as its
// latent heat (334 kJ/kg) warms the layer, and liquid water that runs out
// leaves the ice behind: the layer's heat H = (cI·ice + cW·liquid)·T +
// L·liquid (relative to ice at 0 degC) changes by L per kg of water at 0 degC
// that came in and by cW·T + L per kg that left. A layer that then drains
// what it cannot hold loses only the heat of that water (its temperature T'
// lies between the layer's before and after, hence the bound).
TEST(LayeredSnowRetention, WaterRunningInOrOutKeepsTheLayersHeat) {
    const double cI = 2090, cW = 4187, L = 334000;
    struct Case {
        const char* what;
        double water, temperature, change;  // mm, degC, mm of liquid in (+) or out (-)
        double holding;
    };
    const Case cases[] = {{"melt into a cold layer", 100, -5, 5, 1.0},
                          {"rain into a layer near melting", 40, -0.3, 2, 1.0},
                          {"liquid water runs out", 100, -0.2, -10, 1.0},
                          {"melt runs through a thin layer near melting", 40, -0.3, 10, 0.1},
                          {"melt runs through a thick cold layer", 3000, -1.8, 20, 0.1}};
    for (const Case& k : cases) {
        SnowCell cell(1);
        cell.table.alpha.assign(2, 20);
        cell.table.theta_res.assign(2, 0.01);
        cell.table.theta_sat.assign(2, 0.9);
        cell.table.DryHeatCapacity.assign(2, 0);
        cell.table.BuildFreezingTables(1, 1.22);
        const double thick = k.water / 250;  // density 0.25
        const double fu = cell.table.GetUnfrozenFractionOf(1, k.temperature, k.water / (thick * 1000), 0.01, 0.9);
        cell.Layer(1, k.water / (thick * 1000), thick, fu, k.temperature);
        cell.liquid[1] = fu * k.water;
        ASSERT_GT(fu * k.water, -k.change) << k.what;
        ASSERT_LT(fu, 0.9) << k.what;
        const double before = (cI * cell.solid[1] + cW * cell.liquid[1]) * k.temperature + L * cell.liquid[1];
        // The water flow changed the layer's water content.
        cell.Theta(1) = (k.water + k.change) / (thick * 1000);
        const double release = cell.Run(k.holding, true);
        const double left = std::max(0.0, -k.change);
        const double expected =
            before + L * std::max(0.0, k.change) - (cW * k.temperature + L) * left - L * release;
        const double T = cell.Temp(1);
        EXPECT_LE(T, 0) << k.what;
        const double after = (cI * cell.solid[1] + cW * cell.liquid[1]) * T + L * cell.liquid[1];
        EXPECT_NEAR(after, expected, 1e-6 * L + cW * std::fabs(k.temperature) * release) << k.what;
        EXPECT_NEAR(cell.solid[1] + cell.liquid[1] + release, k.water + k.change, 1e-9) << k.what;
        if (release == 0) {
            // Freezing warms, melting cools.
            EXPECT_EQ(T > k.temperature, k.change > 0) << k.what;
            EXPECT_NEAR(cell.Fu(1), cell.liquid[1] / (cell.solid[1] + cell.liquid[1]), 1e-12) << k.what;
        } else {
            EXPECT_NEAR(cell.liquid[1], k.holding * cell.solid[1], 1e-9) << k.what;
        }
        // The next pass, with no water moved, finds the layer where the
        // freezing curve of the heat conduction holds its heat: whatever it
        // drains leaves with its own heat and no more.
        const double again = cell.Run(k.holding, true);
        const double T2 = cell.Temp(1);
        const double next = (cI * cell.solid[1] + cW * cell.liquid[1]) * T2 + L * cell.liquid[1];
        EXPECT_NEAR(next + L * again, after, 1e-6 * L + cW * std::fabs(T) * again) << k.what;
    }
}

// A layer whose kept heat leaves all of its water liquid once it drains
// what it cannot hold drains empty, and melts out as a layer without ice
// does: its water is released and the layer above comes down onto the soil.
// A latent heat of 1 J/kg (a mistyped constant) lets almost no cold hold ice
// there; with the latent heat of water the same layer keeps its ice. Over
// the two levels, water in (melt at 0 degC) = release + change of the
// layers' water, and the heat H = sum of (cI·ice + cW·liquid)·T + L·liquid
// (relative to ice at 0 degC) gains L per kg that came in and loses cW·t + L
// per kg released, t being the temperature the water left at: between the
// layer's coldest (before or after) and 0 degC.
TEST(LayeredSnowRetention, ALayerDrainedEmptyKeepingItsHeatMeltsOut) {
    const double cI = 2090, cW = 4187;
    struct Case {
        const char* what;
        double L;  // J/kg
        bool empties;
    };
    for (const Case& k : {Case{"latent heat 1 J/kg", 1, true}, Case{"latent heat of water", 334000, false}}) {
        SnowCell cell(2);
        cell.table.alpha.assign(3, 20);
        cell.table.theta_res.assign(3, 0.01);
        cell.table.theta_sat.assign(3, 0.9);
        cell.table.DryHeatCapacity.assign(3, 0);
        for (int m = 1; m <= 2; ++m) cell.table.BuildFreezingTables(m, 1.22);
        // Level 1: 20 mm at -5 degC, cold enough to hold its liquid share,
        // thinner than the table's 0.1 m (so nothing splits off it when it
        // moves down); level 2, on the soil: 20 mm at -0.2 degC, into which
        // 2 mm of melt ran. Density 0.25.
        const double water[3] = {0, 20, 20}, temp[3] = {0, -5, -0.2}, melt = 2;
        const auto heatOf = [&](int m) {
            return (cI * cell.solid[m] + cW * cell.liquid[m]) * cell.Temp(m) + k.L * cell.liquid[m];
        };
        double heatBefore = 0;
        for (int m = 1; m <= 2; ++m) {
            const double thick = water[m] / 250;
            const double fu = cell.table.GetUnfrozenFractionOf(m, temp[m], 0.25, 0.01, 0.9);
            cell.Layer(m, 0.25, thick, fu, temp[m]);
            cell.liquid[m] = fu * water[m];
            heatBefore += heatOf(m);
        }
        ASSERT_LT(cell.liquid[1], 0.1 * cell.solid[1]) << k.what;
        const double top[] = {cell.solid[1], cell.liquid[1], cell.Thick(1), cell.Theta(1), cell.density[1],
                              cell.Fu(1)};
        cell.Theta(2) = (water[2] + melt) / (cell.Thick(2) * 1000);

        const double release = cell.Run(0.1, true, k.L);

        for (const auto* v : {&cell.solid, &cell.liquid, &cell.density, &cell.thetaV, &cell.thickV, &cell.fuV,
                              &cell.tempV})
            for (double x : *v) EXPECT_TRUE(std::isfinite(x)) << k.what;
        EXPECT_NEAR(water[1] + water[2] + melt, cell.Water() + release, 1e-9) << k.what;
        double heatAfter = 0, coldest = temp[2];
        for (int m = 1; m <= 2; ++m)
            if (cell.Theta(m) > 0) heatAfter += heatOf(m);
        if (k.empties) {
            EXPECT_NEAR(release, water[2] + melt, 1e-9) << k.what;
            // The layer came down whole, its unfrozen fraction with it.
            const double moved[] = {cell.solid[2],  cell.liquid[2],  cell.Thick(2),
                                    cell.Theta(2), cell.density[2], cell.Fu(2)};
            for (int i = 0; i < 6; ++i) EXPECT_NEAR(moved[i], top[i], 1e-9 * top[i]) << k.what << " " << i;
            EXPECT_NEAR(cell.Temp(2), -5, 1e-9) << k.what;
            for (double x : {cell.Theta(1), cell.Thick(1), cell.Temp(1), cell.density[1]})
                EXPECT_EQ(x, kNoSnowLayer) << k.what;
            EXPECT_EQ(cell.solid[1] + cell.liquid[1], 0) << k.what;
        } else {
            EXPECT_GT(cell.solid[2], 1) << k.what;
            EXPECT_GT(release, 0) << k.what;
            EXPECT_NEAR(cell.solid[1], top[0], 1e-9 * top[0]) << k.what;
            coldest = std::min(coldest, cell.Temp(2));
        }
        // heatBefore + L·melt - heatAfter - L·release = cW·t·release.
        const double gone = heatBefore + k.L * melt - heatAfter - k.L * release;
        EXPECT_LE(gone, 1e-6) << k.what;
        EXPECT_GE(gone, cW * coldest * release - 1e-6) << k.what;
    }
}

// The column carries each layer's water as theta·thickness·1000: a layer
// compacted without merging, and a saturated layer that loses ice and then
// drains, both keep theta·thickness equal to their solid and liquid water
// (a wet layer thinned twice stays as thick as its pores need).
TEST(LayeredSnowRetention, ColumnWaterOfEveryLayerEqualsItsSolidAndLiquid) {
    struct Case {
        const char* what;
        double theta, thick, fu, solidBefore;
    };
    const Case cases[] = {{"compacted, not merged", 0.15, 0.1, 0.0, -1},
                          {"saturated, ice lost, drained", 0.9, 0.012, 0.5, 10.8}};
    for (const Case& k : cases) {
        SnowCell cell(2);
        cell.Layer(1, 0.3, 0.1, 0.05, -5);
        cell.Layer(2, k.theta, k.thick, k.fu, -1);
        if (k.solidBefore > 0) cell.solid[2] = k.solidBefore;
        const double before = (0.3 * 0.1 + k.theta * k.thick) * 1000;
        const double release = cell.Run();
        EXPECT_NEAR(cell.Water() + release, before, 1e-12) << k.what;
        for (int m = 1; m <= 2; ++m) {
            if (cell.Theta(m) < 0) continue;
            EXPECT_NEAR(cell.Theta(m) * cell.Thick(m) * 1000, cell.solid[m] + cell.liquid[m], 1e-9) << k.what << m;
            EXPECT_LE(cell.Theta(m), cell.thetaSatV[static_cast<std::size_t>(m - 1)] + 1e-12) << k.what << m;
        }
    }
}

// nrows x ncols loam cells under three snow levels, with the grids the
// snow model would own.
struct LayeredBasin : SoilBasin {
    LayeredBasin(int rows, int cols, const std::string& readgrid = "0", const std::string& layeredSwitch = "1",
                 const std::string& soilKeys = "")
        : SoilBasin(rows, cols, Section(readgrid) + kHeatOn + SnowModelSection(layeredSwitch, "0.1", "1") + "[LayeredSnowProperties]\n1\n" +
                                    SnowType(1, 3, " DryDensity = 250;", "20"),
                    {SoilBlock(1, 10, 0.1, {}, soilKeys)}) {
        air = &grids.Add("temperature", -5.0);
        for (const char* name : {"rain_fraction", "snowstorage_solid", "snowstorage_liquid", "snow_storage_total",
                                 "melt_from_snowcover", "snowcover_outflow"})
            grids.Add(name, 0.0);
        landuse.resize(2);
        landuse[0].code = 1;
        landuse[1].code = 1;
        grids.context.landuseTable = landuse.data();
    }
    static std::string Section(const std::string& readgrid) {
        SoilSection s;
        s.row["readgrid"] = readgrid;
        return s.Text();
    }
    std::vector<LanduseTableEntry> landuse;
    TestGrid* air = nullptr;
};

// What the snow model books into one cell's stacks.
SnowLayerCell CellOf(unsatzonmodellklasse& m, int r, int c) {
    SnowLayerCell cell;
    cell.n = m.snowLevels;
    cell.solid = m.snowSolid.stack[r][c];
    cell.liquid = m.snowLiquid.stack[r][c];
    cell.thickness = m.snowThickness.stack[r][c];
    cell.density = m.snowDensity.stack[r][c];
    cell.temperature = m.snowTemperature.stack[r][c];
    cell.upperIndex = &m.snowUpperIndex.grid[r][c];
    return cell;
}

double SoilWater(unsatzonmodellklasse& m, int r, int c) {
    double s = 0;
    for (int k = 1; k <= m.layerCount; ++k) s += m.theta.stack[r][c][k] * 0.1 * 1000;
    return s - m.balance.grid[r][c];
}

// All the water that left a cell's column in the sub-step.
double Outflow(unsatzonmodellklasse& m, int r, int c) {
    return m.directflow.grid[r][c] + m.interflow.grid[r][c] + m.baseflow.grid[r][c] + m.realTranspiration[0][r][c];
}

double SnowWater(unsatzonmodellklasse& m, int r, int c) {
    double s = 0;
    for (int k = 1; k <= m.snowLevels; ++k) s += m.snowSolid.stack[r][c][k] + m.snowLiquid.stack[r][c][k];
    return s;
}

TEST(LayeredSnowStacks, ColdStartStacksAndRegistryNames) {
    LayeredBasin basin(1, 2);
    int errorCode = -1;
    const auto model = basin.Make(errorCode);
    ASSERT_EQ(errorCode, 0) << basin.Console();
    EXPECT_TRUE(model->IsLayeredSnowActive());
    ASSERT_EQ(model->snowLevels, 3);
    EXPECT_EQ(model->GetLayeredSnowProperties()[0].layerCount, 3);
    for (const char* name : {"theta_Snow", "geodetic_height_Snow", "hydraulic_heads_Snow", "SnowWaterEquivalentSolid",
                             "SnowWaterEquivalentLiquid", "SnowLayerThickness", "SnowDensity",
                             "Temperature_Stack_Snow", "q_down_Snow"})
        EXPECT_NE(basin.Stack(name), nullptr) << name;
    EXPECT_EQ(model->snowUpperIndex.grid[1][2], 3);
    const double surface = model->geodeticHeads.stack[1][1][0];
    EXPECT_EQ(basin.Stack("geodetic_height_Snow")[1][1][3], surface);
    for (int k = 1; k <= 3; ++k) {
        EXPECT_EQ(basin.Stack("theta_Snow")[1][1][k], 0.01) << k;
        EXPECT_EQ(basin.Stack("SnowWaterEquivalentSolid")[1][1][k], 0) << k;
        EXPECT_EQ(basin.Stack("SnowLayerThickness")[1][1][k], kNoSnowLayer) << k;
    }
}

// Snow falls for a day in frost, then rain and melt for two: every cell's
// snow and soil water change by what came in minus what left, each step.
std::vector<double> Winter(int threads) {
    omp_set_num_threads(threads);
    LayeredBasin basin(2, 3);
    int errorCode = -1;
    auto model = basin.Make(errorCode);
    EXPECT_EQ(errorCode, 0) << basin.Console();
    model->SelectWaterInputGrid(false);
    double** rain = basin.grids.table[model->FindGrid("rain_fraction", false)].grid;
    double** solidGrid = basin.grids.table[model->FindGrid("snowstorage_solid", false)].grid;
    std::vector<double> out;
    for (int n = 0; n < 72; ++n) {
        std::vector<double> before;
        for (int r = 1; r <= 2; ++r)
            for (int c = 1; c <= 3; ++c) {
                (*basin.air)[r][c] = n < 24 ? -6.0 - r - c : 2.0;
                rain[r][c] = n >= 24 && n % 3 == 0 ? 1.5 + 0.1 * c : 0;
                SnowLayerCell cell = CellOf(*model, r, c);
                cell.liquid[0] = 0;
                // The snow model's bookings: snowfall, then melt handed over.
                if (n < 24) AddSolidToSnowLayers(model->layeredSnowProperties[1], cell, 1, 3.0 + r, (*basin.air)[r][c], -1);
                if (n >= 24 && cell.solid[0] > 0) {
                    const double m = std::min(cell.solid[0], 0.8 * c);
                    AddSolidToSnowLayers(model->layeredSnowProperties[1], cell, 1, -m, 0, -1);
                    cell.liquid[0] += m;
                }
                before.push_back(SnowWater(*model, r, c) + cell.liquid[0] + rain[r][c] + SoilWater(*model, r, c));
            }
        test::ClearRealEvapotranspiration(*model);
        model->ComputeSoilSubStep(0, n % 24, 1 + n / 24, 1, 2001, 1);
        std::size_t i = 0;
        for (int r = 1; r <= 2; ++r)
            for (int c = 1; c <= 3; ++c, ++i) {
                const double gone = model->directflow.grid[r][c] + model->interflow.grid[r][c] +
                                    model->baseflow.grid[r][c] + model->realTranspiration[0][r][c];
                const double now = SnowWater(*model, r, c) + SoilWater(*model, r, c);
                EXPECT_NEAR(now + gone, before[i], 1e-9 * before[i]) << "cell " << r << " " << c << " step " << n;
                // Both models keep one pack.
                EXPECT_NEAR(model->snowSolid.stack[r][c][0], solidGrid[r][c], 0.0005);
                if (n == 23) {
                    // A day of snow in frost: 24·(3 + r) mm in the pack, all
                    // of it solid but for the little water the freezing curve
                    // leaves liquid, some of which seeps into the soil.
                    const double day = 24 * (3.0 + r);
                    EXPECT_GT(model->snowSolid.stack[r][c][0], 0.99 * day);
                    EXPECT_LE(model->snowSolid.stack[r][c][0] + model->snowLiquid.stack[r][c][0], day);
                    EXPECT_LE(model->snowUpperIndex.grid[r][c], 2);
                }
                for (int k = 0; k <= 3; ++k) {
                    out.push_back(model->snowSolid.stack[r][c][k]);
                    out.push_back(model->snowLiquid.stack[r][c][k]);
                    out.push_back(model->snowTemperature.stack[r][c][k]);
                }
            }
    }
    // The pack never warms above 0 degC.
    for (int r = 1; r <= 2; ++r)
        for (int c = 1; c <= 3; ++c)
            for (int k = 1; k <= 3; ++k) {
                if (model->snowSolid.stack[r][c][k] > 0) {
                    EXPECT_LE(model->snowTemperature.stack[r][c][k], 0);
                }
            }
    return out;
}

TEST(LayeredSnowStep, EveryCellKeepsItsSnowAndSoilWaterAndThreadCountsAgree) {
    const std::vector<double> one = Winter(1), four = Winter(4);
    ASSERT_EQ(one.size(), four.size());
    EXPECT_EQ(0, std::memcmp(one.data(), four.data(), one.size() * sizeof(double)));
}

// Under the snow model's energy balance the pack meets the surface that
// balance gives, not the air: at an air temperature of -2 degC a warming
// balance melts it, a cold snow surface (-10 degC) cools it below where it
// started; every step the cell keeps its water.
TEST(LayeredSnowStep, ThePackMeetsTheSurfaceOfTheSnowModelsEnergyBalance) {
    struct Case {
        const char* what;
        double E, surfaceK;
    };
    for (const Case& k : {Case{"warming balance", 40, 273.16}, Case{"cold surface", 0, 263.16}}) {
        LayeredBasin basin(1, 1);
        double** E = basin.grids.Add("EnergyBalance", k.E).data();
        basin.grids.Add("surftemp", k.surfaceK);
        int errorCode = -1;
        auto model = basin.Make(errorCode);
        ASSERT_EQ(errorCode, 0) << basin.Console();
        model->SelectWaterInputGrid(false);
        (*basin.air)[1][1] = -2;
        SnowLayerCell cell = CellOf(*model, 1, 1);
        // 20 mm of snow at -5 degC in level 3 (DryDensity 250: 0.08 m).
        AddSolidToSnowLayers(model->layeredSnowProperties[1], cell, 1, 20, -5, 0);
        double gone = 0;
        const double start = SnowWater(*model, 1, 1) + SoilWater(*model, 1, 1);
        for (int n = 0; n < 12; ++n) {
            cell.liquid[0] = 0;
            E[1][1] = k.E;
            test::ClearRealEvapotranspiration(*model);
            model->ComputeSoilSubStep(0, n % 24, 1 + n / 24, 1, 2001, 1);
            gone += Outflow(*model, 1, 1);
            EXPECT_NEAR(SnowWater(*model, 1, 1) + SoilWater(*model, 1, 1) + gone, start, 1e-9 * start)
                << k.what << " step " << n;
            for (int m = 1; m <= 3; ++m) {
                if (cell.solid[m] > 0) {
                    EXPECT_LE(cell.temperature[m], 0) << k.what << n;
                }
            }
        }
        if (k.E > 0) {
            EXPECT_LT(cell.solid[0], 19) << k.what;
        } else {
            ASSERT_GT(cell.solid[3], 0);
            EXPECT_LT(cell.temperature[3], -5) << k.what;
            EXPECT_GE(cell.temperature[3], -10 - 1e-9) << k.what;
        }
    }
}

// Without the snow model's energy balance a snow surface is never warmer
// than melting ice: the pack under air at 0, 8 or 20 degC takes the same
// heat, so the air's warmth does not melt it on top of the degree-day melt
// the snow model hands over. Below 0 degC the air still cools it.
TEST(LayeredSnowStep, WarmAirMeetsThePackAtMeltingIce) {
    std::vector<double> atZero;
    for (const double air : {0.0, 8.0, 20.0, -10.0}) {
        LayeredBasin basin(1, 1);
        int errorCode = -1;
        auto model = basin.Make(errorCode);
        ASSERT_EQ(errorCode, 0) << basin.Console();
        model->SelectWaterInputGrid(false);
        SnowLayerCell cell = CellOf(*model, 1, 1);
        // 20 mm of snow at -3 degC (DryDensity 250: 0.08 m).
        AddSolidToSnowLayers(model->layeredSnowProperties[1], cell, 1, 20, -3, 0);
        for (int n = 0; n < 12; ++n) {
            // The first step starts the soil's temperatures from the air's:
            // alike in every case.
            (*basin.air)[1][1] = n == 0 ? 0.0 : air;
            cell.liquid[0] = 0;
            test::ClearRealEvapotranspiration(*model);
            model->ComputeSoilSubStep(0, n % 24, 1, 1, 2001, 1);
        }
        std::vector<double> pack;
        for (int m = 0; m <= 3; ++m) pack.insert(pack.end(), {cell.solid[m], cell.liquid[m], cell.temperature[m]});
        if (air == 0) {
            atZero = pack;
            // A surface at 0 degC warms the pack from -3 degC.
            ASSERT_GT(cell.solid[3], 0);
            EXPECT_GT(cell.temperature[3], -3);
        } else if (air > 0) {
            EXPECT_EQ(pack, atZero) << "air " << air;
        } else {
            ASSERT_GT(cell.solid[3], 0);
            EXPECT_LT(cell.temperature[3], -3);
        }
    }
}

// The silting-up model's surface water under a snow pack: with layered snow
// and heat transfer both switched on with 1 it runs off at once; with another
// switch value it enters the column. Either way the cell keeps its water.
TEST(LayeredSnowStep, SurfaceWaterOfTheSiltingUpModelUnderThePackIsKept) {
    for (const char* layeredSwitch : {"1", "2"}) {
        LayeredBasin basin(1, 1, "0", layeredSwitch);
        double** silt = basin.grids.Add("SurfStorSiltingUp", 0.0).data();
        int errorCode = -1;
        auto model = basin.Make(errorCode);
        ASSERT_EQ(errorCode, 0) << basin.Console();
        model->SelectWaterInputGrid(false);
        SnowLayerCell cell = CellOf(*model, 1, 1);
        AddSolidToSnowLayers(model->layeredSnowProperties[1], cell, 1, 20, -5, 0);
        const double start = SnowWater(*model, 1, 1) + SoilWater(*model, 1, 1);
        double gone = 0, direct = 0, transpired = 0, added = 0;
        for (int n = 0; n < 6; ++n) {
            cell.liquid[0] = 0;
            silt[1][1] = 2.0;
            added += 2.0;
            test::ClearRealEvapotranspiration(*model);
            model->ComputeSoilSubStep(0, n, 1, 1, 2001, 1);
            direct += model->directflow.grid[1][1];
            transpired += model->realTranspiration[0][1][1];
            gone += Outflow(*model, 1, 1);
            EXPECT_NEAR(SnowWater(*model, 1, 1) + SoilWater(*model, 1, 1) + gone, start + added, 1e-9 * start)
                << layeredSwitch << " step " << n;
        }
        if (std::string(layeredSwitch) == "1") {
            EXPECT_GE(direct, added - transpired - 1e-9);
        } else {
            // Into the column: the cold pack takes some of it, freezing what
            // its cold content and the frost of the air allow and holding a
            // tenth of its ice as liquid water; the rest goes on into the
            // soil or runs off.
            EXPECT_GT(SnowWater(*model, 1, 1), 20.5);
            EXPECT_LE(model->snowLiquid.stack[1][1][0], 0.1 * model->snowSolid.stack[1][1][0] + 1e-9);
            EXPECT_LT(direct, added - transpired - 0.5);
        }
    }
}

// A tracer in a cell whose melting pack sheds water over a wet soil, with
// the silting-up model's runoff beside it: the solute comes into the
// column's surface load with the snow model's outflow, at its concentration,
// as the snow model lets it go (the layers carry none, and take melt and rain
// in amounts of their own); the pack's surface runoff brings none, and
// whatever the direct runoff's concentration, times the whole direct runoff,
// carries away is what the column lost. Each step the column (with its
// surface load) gains what came in less what left with the runoff.
TEST(LayeredSnowStep, TheDirectRunoffOfAMeltingPackKeepsTheTracersSolute) {
    omp_set_num_threads(1);
    const double inputConc = 5, siltConc = 9, silt = 1;
    LayeredBasin basin(1, 1);
    basin.grids.Add("concflux_tracer_1_input", inputConc);
    basin.grids.Add("DirectRunoffSiltingUp", silt);
    basin.grids.Add("concflux_tracer_1_SiltingUpModel", siltConc);
    int errorCode = -1;
    auto model = basin.Make(errorCode);
    ASSERT_EQ(errorCode, 0) << basin.Console();
    TracerSpec specs[2];
    specs[1].name = "chl";
    specs[1].maxConc = 1e6;
    specs[1].soilIni = specs[1].gwIni = 2;
    specs[1].path = "trc_";
    specs[1].statExt = "sta";
    specs[1].gridExt = "stk";
    model->CreateTracerGrids(errorCode, 1, specs, nullptr, 0);
    ASSERT_EQ(errorCode, 0) << basin.Console();
    model->SelectWaterInputGrid(false);
    (*basin.air)[1][1] = 3;
    double** rain = basin.grids.table[model->FindGrid("rain_fraction", false)].grid;
    const auto& g = model->tracerGridSets[1];
    const auto solute = [&] {
        double s = 0;
        for (int l = 0; l <= model->layerCount; ++l) s += g.stack.stack[1][1][l];
        return s;
    };
    SnowLayerCell cell = CellOf(*model, 1, 1);
    AddSolidToSnowLayers(model->layeredSnowProperties[1], cell, 1, 60, -1, 0);
    double shed = 0;
    for (int n = 0; n < 8; ++n) {
        // The snow model hands over 12 mm of melt; 2 mm of rain fall.
        const double melt = std::min(cell.solid[0], 12.0);
        AddSolidToSnowLayers(model->layeredSnowProperties[1], cell, 1, -melt, 0, -1);
        cell.liquid[0] = melt;
        rain[1][1] = 2;
        // The snow model's own outflow: its pack held back more than the
        // layers do, or let more go.
        const double emitted = n % 2 == 0 ? 3.0 : 20.0;
        model->waterInput[1][1] = emitted;
        const double in = emitted * inputConc + silt * siltConc;
        const double before = solute();
        test::ClearRealEvapotranspiration(*model);
        model->ComputeSoilSubStep(0, n, 1, 1, 2001, 1);
        const double out = g.direct.grid[1][1] * model->directflow.grid[1][1] +
                           g.interflowConc.grid[1][1] * model->interflow.grid[1][1] + g.baseflowSolute.grid[1][1];
        EXPECT_NEAR(solute() - before, in - out, 1e-9 * before) << "step " << n;
        // More direct runoff than the silting-up model's: the pack or the
        // wet soil shed water over the surface.
        shed += model->directflow.grid[1][1] - silt;
    }
    EXPECT_GT(shed, 1);
}

// Macropores take rain past the upper layers of a snow-free cell under
// layered snow only when its switch is 1.
TEST(LayeredSnowStep, MacroporesOpenOnlyUnderTheLayeredSnowSwitchOne) {
    for (const char* layeredSwitch : {"1", "2"}) {
        LayeredBasin basin(1, 1, "0", layeredSwitch,
                           " PMacroThresh = 0.5; MacroCapacity = 20; MacroDepth = 0.6; CapacityRedu = 0.8;");
        int errorCode = -1;
        auto model = basin.Make(errorCode);
        ASSERT_EQ(errorCode, 0) << basin.Console();
        model->SelectWaterInputGrid(false);
        (*basin.air)[1][1] = 5;
        double macropores = 0;
        for (int n = 0; n < 3; ++n) {
            basin.grids.table[model->FindGrid("rain_fraction", false)].grid[1][1] = 8;
            test::ClearRealEvapotranspiration(*model);
            model->ComputeSoilSubStep(0, n, 1, 1, 2001, 1);
            macropores += model->macroporeInfiltration.grid[1][1];
        }
        EXPECT_EQ(macropores > 0, std::string(layeredSwitch) == "1") << layeredSwitch << " " << macropores;
    }
}

// One cell under a canopy after the snow model: the canopy's throughfall is
// the soil's water input, the snow model's outflow what the canopy got.
struct CanopyCell {
    CanopyCell() {
        if (errorCode == 0) model->SelectWaterInputGrid(false);
    }
    double** Grid(const char* name) { return basin.grids.table[model->FindGrid(name, false)].grid; }
    LayeredBasin basin{1, 1};
    double** throughfall = basin.grids.Add("throughfall0", 0.0).data();
    int errorCode = -1;
    std::unique_ptr<unsatzonmodellklasse> model = basin.Make(errorCode);
};

// A canopy after the snow model takes its interception out of the snow
// model's outflow; the pack, which takes the melt and the rain in place of
// that outflow, gets that much less. Snow melting out in warm air, with rain:
// every step the cell holds what it held plus the melt handed over and the
// rain, less what the canopy kept and what left the column.
TEST(LayeredSnowStep, AMeltingPackUnderACanopyKeepsTheCellsWater) {
    CanopyCell canopy;
    ASSERT_EQ(canopy.errorCode, 0) << canopy.basin.Console();
    auto& model = canopy.model;
    double** throughfall = canopy.throughfall;
    double** rain = canopy.Grid("rain_fraction");
    double** outflow = canopy.Grid("snowcover_outflow");
    (*canopy.basin.air)[1][1] = 4;
    SnowLayerCell cell = CellOf(*model, 1, 1);
    for (double fresh : {12.0, 10.0, 8.0}) AddSolidToSnowLayers(model->layeredSnowProperties[1], cell, 1, fresh, -1, -1);
    ASSERT_LE(cell.upperIndex[0], 2);
    for (int n = 0; n < 12; ++n) {
        const double held = cell.liquid[0];
        cell.liquid[0] = 0;
        // Every third step little melts, but the snow model drains up to
        // 0.5 mm of the water the pack holds as well, and the canopy keeps
        // all of it: more than the melt handed over.
        const bool drains = n % 3 == 2;
        const double melt = std::min(cell.solid[0], drains ? 0.1 : 3.0);
        AddSolidToSnowLayers(model->layeredSnowProperties[1], cell, 1, -melt, 0, -1);
        cell.liquid[0] = melt;
        rain[1][1] = n % 2 ? 1.0 : 0.0;
        outflow[1][1] = melt + rain[1][1] + (drains ? std::min(0.5, held) : 0.0);
        const double kept = drains ? outflow[1][1] : std::min(0.4, outflow[1][1]);
        throughfall[1][1] = outflow[1][1] - kept;
        const double before = SnowWater(*model, 1, 1) + SoilWater(*model, 1, 1) + melt + rain[1][1] - kept;
        test::ClearRealEvapotranspiration(*model);
        model->ComputeSoilSubStep(0, n, 1, 1, 2001, 1);
        EXPECT_NEAR(SnowWater(*model, 1, 1) + SoilWater(*model, 1, 1) + Outflow(*model, 1, 1), before, 1e-9 * before)
            << "step " << n;
        if (n == 2) {
            ASSERT_GT(held, 0.5);
        }
    }
    // Melted out.
    EXPECT_LT(cell.solid[0], 1e-9);
}

TEST(LayeredSnowStep, RainOnColdSnowStaysInThePackAtTheFreezingCurvesLiquidShare) {
    LayeredBasin basin(1, 1);
    int errorCode = -1;
    auto model = basin.Make(errorCode);
    ASSERT_EQ(errorCode, 0) << basin.Console();
    model->SelectWaterInputGrid(false);
    SnowLayerCell cell = CellOf(*model, 1, 1);
    // 20 mm of snow at -8 degC in level 3 (DryDensity 250: 0.08 m, full).
    AddSolidToSnowLayers(model->layeredSnowProperties[1], cell, 1, 20, -8, 0);
    ASSERT_EQ(cell.temperature[3], -8);
    const double soilBefore = SoilWater(*model, 1, 1);
    basin.grids.table[model->FindGrid("rain_fraction", false)].grid[1][1] = 0.5;
    test::ClearRealEvapotranspiration(*model);
    model->ComputeSoilSubStep(0, 1, 1, 1, 2001, 1);
    // The rain enters the cold pack and stays: the layer's water is split
    // into ice and liquid water as the freezing curve of the layer's
    // temperature gives, r = [1 + (alpha·factor·|T|)^n]^(-m), alpha 20,
    // n 2, m 1 - 1/n, factor 1.22.
    const double T = cell.temperature[3];
    ASSERT_LT(T, 0);
    const double r = std::pow(1 + std::pow(20 * 1.22 * -T, 2), -0.5);
    const double water = cell.solid[3] + cell.liquid[3];
    const double gone = model->directflow.grid[1][1] + model->interflow.grid[1][1] + model->baseflow.grid[1][1] +
                        model->realTranspiration[0][1][1];
    EXPECT_NEAR(water + SoilWater(*model, 1, 1) + gone - soilBefore, 20.5, 1e-9);
    EXPECT_GT(water, 20.5 - 1e-3);
    // The split follows the tabulated curve at the temperatures of the
    // step's heat sub-steps: of the order of r, far below the holding
    // capacity.
    EXPECT_GT(cell.liquid[3] / water, 0.5 * r);
    EXPECT_LT(cell.liquid[3] / water, 2 * r);
    EXPECT_NEAR(cell.solid[0], cell.solid[3], 1e-12);
    EXPECT_EQ(model->directflow.grid[1][1], 0);
}

// A canopy after the snow model that takes more than the melt, the rain and
// all the liquid water of a cold pack: the rest leaves the layers' ice, and
// once the pack is spent, the soil. Every step the cell holds what it held
// less what the canopy kept and what left the column.
TEST(LayeredSnowStep, ACanopyTakingMoreThanThePacksLiquidWaterKeepsTheCellsWater) {
    struct Case {
        const char* what;
        double snow;  // mm of snow at -5 degC at the start
        double take;  // mm the canopy keeps of the snow model's outflow each step
    };
    for (const Case& k : {Case{"from the ice", 20, 3}, Case{"the pack spent, then the soil", 4, 3},
                          Case{"no pack", 0, 2}}) {
        CanopyCell canopy;
        ASSERT_EQ(canopy.errorCode, 0) << canopy.basin.Console();
        auto& model = canopy.model;
        double** throughfall = canopy.throughfall;
        double** outflow = canopy.Grid("snowcover_outflow");
        SnowLayerCell cell = CellOf(*model, 1, 1);
        if (k.snow > 0) AddSolidToSnowLayers(model->layeredSnowProperties[1], cell, 1, k.snow, -5, 0);
        for (int n = 0; n < 3; ++n) {
            cell.liquid[0] = 0;
            // No melt and no rain: all the snow model drained, the canopy keeps.
            outflow[1][1] = k.take;
            throughfall[1][1] = 0;
            const double snow = SnowWater(*model, 1, 1);
            const double before = snow + SoilWater(*model, 1, 1) - k.take;
            test::ClearRealEvapotranspiration(*model);
            model->ComputeSoilSubStep(0, n, 1, 1, 2001, 1);
            EXPECT_NEAR(SnowWater(*model, 1, 1) + SoilWater(*model, 1, 1) + Outflow(*model, 1, 1), before,
                        1e-9 * std::max(1.0, before))
                << k.what << " step " << n;
            // The soil paid; the model made no water.
            EXPECT_EQ(model->balance.grid[1][1], 0) << k.what << " step " << n;
            // A pack that holds enough pays it all.
            if (k.snow == 20) {
                EXPECT_LE(SnowWater(*model, 1, 1), snow - k.take + 1e-9) << k.what << " step " << n;
            }
        }
        if (k.snow == 20) {
            EXPECT_GT(cell.solid[0], 0);
        } else {
            EXPECT_EQ(cell.solid[0], 0) << k.what;
        }
    }
}

// The pack pays the canopy's rest with its liquid water, then its ice, top
// down; a thinned layer keeps its density, a layer left without ice is no
// layer any more. The soil pays above its residual water content.
TEST(SnowCanopyTake, LiquidThenIceTopDownThenTheSoilAboveItsResidualContent) {
    struct Case {
        double amount;
        double rest;                 // what the pack cannot give
        double solid2, solid3;       // ice left in levels 2 and 3
    };
    // Level 2: 4 mm ice, 0.5 mm liquid; level 3: 10 mm ice, 1 mm liquid;
    // density 0.3 g/cm3.
    for (const Case& k : {Case{1.0, 0, 4, 10}, Case{6.0, 0, 0, 9.5}, Case{20.0, 20 - 15.5, 0, 0}}) {
        double solid[4] = {14, 0, 4, 10}, liquid[4] = {0, 0, 0.5, 1};
        double thickness[4] = {0, kNoSnowLayer, 4.5 / 300, 11.0 / 300}, density[4] = {0, kNoSnowLayer, 0.3, 0.3};
        double temperature[4] = {0, kNoSnowLayer, -2, -1};
        const double dry[4] = {0, 250, 250, 250};
        SnowLayerWater pack{3, solid, liquid, thickness, density, temperature, dry};
        EXPECT_NEAR(TakeFromSnowLayers(pack, k.amount), k.rest, 1e-12) << k.amount;
        EXPECT_NEAR(solid[2], k.solid2, 1e-12) << k.amount;
        EXPECT_NEAR(solid[3], k.solid3, 1e-12) << k.amount;
        EXPECT_NEAR(solid[0], solid[2] + solid[3], 1e-12) << k.amount;
        const double liquidLeft = std::max(0.0, 1.5 - k.amount);
        EXPECT_NEAR(liquid[2] + liquid[3], liquidLeft, 1e-12) << k.amount;
        EXPECT_NEAR(solid[2] + solid[3] + liquid[2] + liquid[3] + k.amount - k.rest, 15.5, 1e-12) << k.amount;
        for (int m = 2; m <= 3; ++m) {
            if (solid[m] > 0) {
                EXPECT_EQ(density[m], 0.3) << k.amount << " level " << m;
                if (k.amount > 1.5) {
                    EXPECT_NEAR(thickness[m], (solid[m] + liquid[m]) / 300, 1e-12) << k.amount << " level " << m;
                }
            } else {
                EXPECT_EQ(thickness[m], kNoSnowLayer) << k.amount << " level " << m;
                EXPECT_EQ(density[m], kNoSnowLayer) << k.amount << " level " << m;
                EXPECT_EQ(temperature[m], kNoSnowLayer) << k.amount << " level " << m;
            }
        }
    }
    // Two soil layers of 0.1 m and 0.2 m, residual 0.05, holding 0.3 and
    // 0.06: 25 mm and 2 mm above the residual.
    const double dz[3] = {0, 0.1, 0.2}, res[3] = {0, 0.05, 0.05};
    for (const double amount : {10.0, 26.0, 30.0}) {
        double theta[3] = {0, 0.3, 0.06};
        const double rest = TakeFromSoilLayers(2, dz, res, theta, amount);
        EXPECT_NEAR(rest, std::max(0.0, amount - 27), 1e-12) << amount;
        EXPECT_NEAR(theta[1], 0.3 - std::min(amount, 25.0) / 100, 1e-12) << amount;
        EXPECT_NEAR(theta[2], 0.06 - std::clamp(amount - 25, 0.0, 2.0) / 200, 1e-12) << amount;
    }
}

}  // namespace
}  // namespace fluvor
