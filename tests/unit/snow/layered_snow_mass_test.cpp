// The snow model's bookings applied to the snow layers of a cell.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <vector>

#include "snow/layered_snow_mass.h"
#include "tables/soil_table_entry.h"

namespace fluvor {
namespace {

constexpr double kNo = -9999.0;

// Three snow layers, each 0.1 m at a dry density of 200 kg/m3: a layer holds
// up to 20 mm of solid water before the snow moves up.
SoilTableEntry ThreeLayers() {
    SoilTableEntry e(1);
    e.layerCount = 3;
    e.thickness = {0.1, 0.1, 0.1, 0.1};
    e.DryDensity = {200, 200, 200, 200};
    return e;
}

struct Cell {
    std::vector<double> S{0, 0, 0, 0}, L{0, 0, 0, 0}, h{0, kNo, kNo, kNo}, rho{0, kNo, kNo, kNo},
        T{0, kNo, kNo, kNo};
    double upper = 4;
    void Layer(int k, double solid, double liquid, double thickness, double temperature) {
        S[k] = solid;
        L[k] = liquid;
        h[k] = thickness;
        rho[k] = (solid + liquid) / (thickness * 1000);
        T[k] = temperature;
    }
    double Solid() const { return S[1] + S[2] + S[3]; }
    void Apply(double amount, double temperature = -1, double offset = 0) {
        SnowLayerCell c{3, S.data(), L.data(), h.data(), rho.data(), T.data(), &upper};
        AddSolidToSnowLayers(ThreeLayers(), c, 1.0, amount, temperature, offset);
    }
    // An observed pack of solid and liquid mm; returns the water held before.
    double Observe(double& solid, double& liquid, double temperature = -1, double offset = 0) {
        SnowLayerCell c{3, S.data(), L.data(), h.data(), rho.data(), T.data(), &upper};
        return SetSnowLayerWater(ThreeLayers(), c, solid, liquid, temperature, offset);
    }
};

TEST(LayeredSnowMass, BookingsMoveTheSnowBetweenLayersAndKeepTheColumnSum) {
    struct Case {
        const char* what;
        Cell start;
        double amount;
        double upper;                 // expected upper index afterwards
        std::vector<double> solid;    // expected S_1..S_3
        double liquidReleased;        // expected level 0 of the liquid stack
    };
    Cell full;
    full.Layer(1, 20, 0, 0.1, -1);
    full.Layer(2, 20, 0, 0.1, -1);
    full.Layer(3, 20, 1, 0.1, -1);
    full.upper = 3;
    Cell half;
    half.Layer(3, 10, 0, 0.05, -1);
    half.upper = 3;
    Cell two;
    two.Layer(2, 8, 2, 0.05, -1);
    two.Layer(3, 20, 3, 0.1, -1);
    two.upper = 2;
    Cell topless = half;
    topless.upper = 0;
    const Case cases[] = {
        {"full layers: the rest goes to layer 1", full, 5, 1, {25, 20, 20}, 0},
        {"partly filled bottom layer fills, the rest starts layer 2", half, 15, 2, {0, 5, 20}, 0},
        {"removal beyond the pack empties all layers", two, -100, 4, {0, 0, 0}, 5},
        {"removal within layer 2", two, -3, 2, {0, 5, 20}, 0},
        {"removal that just empties layer 2", two, -8, 3, {0, 0, 20}, 2},
        {"amount 0 caps an index beyond n", Cell{}, 0, 3, {0, 0, 0}, 0},
        {"upper index 0 still takes the snow in layer 1", topless, 3, 1, {3, 0, 10}, 0},
    };
    for (const Case& c : cases) {
        Cell cell = c.start;
        cell.Apply(c.amount);
        EXPECT_EQ(cell.upper, c.upper) << c.what;
        for (int k = 1; k <= 3; ++k) EXPECT_NEAR(cell.S[k], c.solid[k - 1], 1e-12) << c.what << " layer " << k;
        EXPECT_NEAR(cell.S[0], cell.Solid(), 1e-12) << c.what;
        EXPECT_NEAR(cell.L[0], c.liquidReleased, 1e-12) << c.what;
        for (int k = 1; k <= 3; ++k) {
            if (cell.S[k] > 0) {
                EXPECT_NEAR(cell.rho[k] * cell.h[k] * 1000, cell.S[k] + cell.L[k], 1e-9) << c.what << k;
            } else {
                EXPECT_EQ(cell.h[k], kNo) << c.what << k;
            }
        }
    }
}

TEST(LayeredSnowMass, AddedSnowMixesAtTheFreshSnowTemperature) {
    struct Case {
        double air, offset, tNew;
    };
    for (const Case& c : {Case{3, -5, -2}, Case{8, 0, 0}, Case{-6, 1, -5}}) {
        Cell cell;
        cell.Layer(3, 10, 0, 0.05, -4);
        cell.upper = 3;
        cell.Apply(5, c.air, c.offset);
        EXPECT_NEAR(cell.T[3], (10 * -4 + 5 * c.tNew) / 15, 1e-12) << c.air;
        // 5 mm at 200 kg/m3 adds 0.025 m.
        EXPECT_NEAR(cell.h[3], 0.075, 1e-12);
    }
}

// No missing-value mark (-9999) enters a temperature: a layer holding ice
// without a temperature of its own takes the fresh snow's, and snow booked
// on a pack whose upper index names a layer that is gone enters at the air's
// temperature (at most 0), not at the mark.
TEST(LayeredSnowMass, AMissingTemperatureEntersNoLayer) {
    Cell cell;
    cell.Layer(3, 10, 0, 0.05, kNo);
    cell.upper = 3;
    cell.Apply(5, -6, 1);
    EXPECT_EQ(cell.T[3], -5);
    // Every layer melted out, the upper index left at 2: the middle layer of
    // 2..3 is gone.
    Cell gone;
    gone.upper = 2;
    SnowLayerCell c{3, gone.S.data(), gone.L.data(), gone.h.data(), gone.rho.data(), gone.T.data(), &gone.upper};
    EXPECT_EQ(BookedSnowTemperature(c, -7), -7);
    EXPECT_EQ(BookedSnowTemperature(c, 4), 0);
    // A pack with its middle layer keeps taking that layer's temperature.
    Cell pack;
    pack.Layer(2, 5, 0, 0.025, -3);
    pack.Layer(3, 20, 0, 0.1, -2);
    pack.upper = 2;
    SnowLayerCell p{3, pack.S.data(), pack.L.data(), pack.h.data(), pack.rho.data(), pack.T.data(), &pack.upper};
    EXPECT_EQ(BookedSnowTemperature(p, -7), -3);
}

// An observed pack replaces the layers' water: layers that exist keep their
// density and temperature and scale their ice and liquid water; a cell
// without layers gets them as 30 mm of snowfall would fill them (20 mm in the
// bottom layer, 10 in the next), its liquid water shared by the ice; no ice
// empties them, and liquid water alone becomes ice.
TEST(LayeredSnowMass, AnObservedPackScalesTheLayersOrStartsThemAsSnowfall) {
    Cell two;
    two.Layer(2, 8, 2, 0.05, -1);
    two.Layer(3, 20, 3, 0.1, -2);
    two.upper = 2;
    struct Case {
        const char* what;
        Cell start;
        double solid, liquid;           // observed
        double takenSolid, takenLiquid;  // what the layers hold afterwards
        double upper;
        std::vector<double> S, L, h, T;  // layers 1..3
    };
    const Case cases[] = {
        {"doubled", two, 56, 10, 56, 10, 2, {0, 16, 40}, {0, 4, 6}, {kNo, 0.1, 0.2}, {kNo, -1, -2}},
        {"halved", two, 14, 2.5, 14, 2.5, 2, {0, 4, 10}, {0, 1, 1.5}, {kNo, 0.025, 0.05}, {kNo, -1, -2}},
        {"more water, the same ice", two, 28, 10, 28, 10, 2, {0, 8, 20}, {0, 4, 6}, {kNo, 0.06, 0.26 / 2.3},
         {kNo, -1, -2}},
        {"new layers", Cell{}, 30, 3, 30, 3, 2, {0, 10, 20}, {0, 1, 2}, {kNo, 0.05, 0.1}, {kNo, -3, -3}},
        {"no ice empties them", two, 0, 0, 0, 0, 4, {0, 0, 0}, {0, 0, 0}, {kNo, kNo, kNo}, {kNo, kNo, kNo}},
        {"water alone becomes ice", Cell{}, 0, 5, 5, 0, 3, {0, 0, 5}, {0, 0, 0}, {kNo, kNo, 0.025},
         {kNo, kNo, -3}},
    };
    for (const Case& c : cases) {
        Cell cell = c.start;
        double solid = c.solid, liquid = c.liquid;
        const double before = c.start.Solid() + c.start.L[1] + c.start.L[2] + c.start.L[3];
        EXPECT_NEAR(cell.Observe(solid, liquid, -1, -2), before, 1e-12) << c.what;
        EXPECT_EQ(solid, c.takenSolid) << c.what;
        EXPECT_EQ(liquid, c.takenLiquid) << c.what;
        EXPECT_EQ(cell.upper, c.upper) << c.what;
        for (int k = 1; k <= 3; ++k) {
            const auto i = static_cast<std::size_t>(k - 1);
            EXPECT_NEAR(cell.S[k], c.S[i], 1e-12) << c.what << " layer " << k;
            EXPECT_NEAR(cell.L[k], c.L[i], 1e-12) << c.what << " layer " << k;
            EXPECT_NEAR(cell.h[k], c.h[i], 1e-12) << c.what << " layer " << k;
            EXPECT_NEAR(cell.T[k], c.T[i], 1e-12) << c.what << " layer " << k;
            if (cell.S[k] > 0) EXPECT_NEAR(cell.rho[k] * cell.h[k] * 1000, cell.S[k] + cell.L[k], 1e-9) << c.what;
        }
        // The column totals are the pack the run goes on with.
        EXPECT_NEAR(cell.S[0], c.takenSolid, 1e-12) << c.what;
        EXPECT_NEAR(cell.L[0], c.takenLiquid, 1e-12) << c.what;
    }
}

// Layers an observation starts where the cell had none take the fresh
// snow's temperature, but no warmer than where their freezing curve holds the
// observed liquid share: at 0 degC the curve holds no ice, and the observed
// snow drained away as liquid water. The layers here are saturated (200
// kg/m3 of ice and its water in pores of 0.2), where the curve starts at
// 0 degC: liquid share (1 + (alpha x |T|)^n)^-m with alpha 20, the factor x
// of the freezing curves 1.22, n 2 and m 0.5, which holds a share p at
// T = -sqrt(p^-2 - 1) / 24.4 (the curve's table is linear between steps
// of 0.01 K).
TEST(LayeredSnowMass, StartedLayersAreNoWarmerThanWhereTheyHoldTheObservedIce) {
    SoilTableEntry layers = ThreeLayers();
    layers.theta_sat.assign(4, 0.2);
    layers.theta_res.assign(4, 0.01);
    layers.alpha.assign(4, 20);
    layers.Par_n.assign(4, 2);
    layers.Par_m.assign(4, 0.5);
    for (int k = 1; k <= 3; ++k) layers.BuildFreezingTables(k, 1.22);
    const auto held = [](double p) { return -std::sqrt(std::pow(p, -2) - 1) / 24.4; };
    struct Case {
        const char* what;
        double solid, liquid, air;
        double expected, tolerance;  // the layers' temperature, degC
    };
    const Case cases[] = {
        {"mild, 5 % liquid", 38, 2, 8, held(0.05), 1e-4},
        {"mild, 20 % liquid", 32, 8, 8, held(0.2), 1e-4},
        // Fresh snow 1 K below the air holds less liquid water than observed.
        {"cold, 5 % liquid", 38, 2, -8, -9, 1e-12},
        // The curve holds some liquid water above its lower end, -10 degC.
        {"mild, no liquid", 40, 0, 8, -10, 1e-9},
    };
    for (const Case& c : cases) {
        Cell cell;
        double solid = c.solid, liquid = c.liquid;
        cell.Observe(solid, liquid, 0, -1);
        SnowLayerCell view{3, cell.S.data(), cell.L.data(), cell.h.data(), cell.rho.data(), cell.T.data(),
                           &cell.upper};
        SetStartedSnowLayerTemperature(layers, view, c.air, -1);
        EXPECT_NEAR(cell.Solid(), c.solid, 1e-9) << c.what;
        for (int k = 2; k <= 3; ++k) {
            EXPECT_NEAR(cell.T[k], c.expected, c.tolerance) << c.what << ", layer " << k;
            const double theta = (cell.S[k] + cell.L[k]) / (cell.h[k] * 1000);
            EXPECT_LE(layers.GetUnfrozenFractionOf(k, cell.T[k], theta, 0.01, 0.2),
                      c.liquid / (c.solid + c.liquid) + 1e-9)
                << c.what << ", layer " << k;
        }
    }
}

TEST(LayeredSnowMass, RemovalFromALayerWithoutDensityStaysFinite) {
    Cell cell;
    cell.Layer(3, 10, 0, 0.05, -1);
    cell.rho[3] = 0;
    cell.upper = 3;
    cell.Apply(-4);
    EXPECT_NEAR(cell.S[3], 6, 1e-12);
    EXPECT_NEAR(cell.rho[3], 0.2, 1e-12);
    EXPECT_NEAR(cell.h[3], 6.0 / 200, 1e-12);
    EXPECT_TRUE(std::isfinite(cell.h[3]));
}

}  // namespace
}  // namespace fluvor
