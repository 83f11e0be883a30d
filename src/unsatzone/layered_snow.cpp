// The retention pass of the snow layers on a soil column.
#include "unsatzone/layered_snow.h"

#include <algorithm>
#include <cmath>

#include "tables/soil_table_entry.h"
#include "unsatzone/snow_layer_phase.h"

namespace fluvor {

namespace {

constexpr double kMeltOutSolid = 0.05;  // mm: less solid water than this is no layer

// The per-level view of one cell's snow: level k at column index k - S.
struct SnowColumn {
    int S;
    double* solid;
    double* liquid;
    double* density;
    double* theta;
    double* thickness;
    double* unfrozen;
    double* temperature;
    double& Theta(int k) { return theta[k - S]; }
    double& Thick(int k) { return thickness[k - S]; }
    double& Temp(int k) { return temperature[k - S]; }
    double& Unfrozen(int k) { return unfrozen[k - S]; }

    void Clear(int k) {
        density[k] = kNoSnowLayer;
        Thick(k) = kNoSnowLayer;
        Temp(k) = kNoSnowLayer;
        Theta(k) = kNoSnowLayer;
        solid[k] = 0;
        liquid[k] = 0;
    }
    // A layer with too little ice left to be a layer melts out: the few
    // hundredths of a millimetre of ice melt with it and leave with its
    // liquid water rather than vanish, and the layers above move down.
    // Returns the water released.
    double MeltOut(int k, double topTableThickness) {
        const double water = liquid[k] + solid[k];
        Clear(k);
        if (k > 1) {
            MoveDown(k);
            SplitTop(topTableThickness);
        }
        return water;
    }
    // Level m takes level m - 1 for m = k..2; level 1 keeps its content,
    // so levels 1 and 2 hold the same layer until SplitTop. The unfrozen
    // fraction belongs to the layer's water and ice and moves with them.
    void MoveDown(int k) {
        for (int m = k; m >= 2; --m) {
            density[m] = density[m - 1];
            Thick(m) = Thick(m - 1);
            Temp(m) = Temp(m - 1);
            Unfrozen(m) = Unfrozen(m - 1);
            Theta(m) = Theta(m - 1);
            solid[m] = solid[m - 1];
            liquid[m] = liquid[m - 1];
        }
    }
    // Levels 1 and 2 hold one layer: a layer thicker than the table thickness
    // of the top layer gives its upper part to level 1; the thickness is
    // shared, not doubled, so both parts keep the layer's density.
    void SplitTop(double topTableThickness) {
        if (S < 2) {
            return;
        }
        const double h = Thick(2);
        if (Theta(2) > 0 && topTableThickness < h) {
            const double upper = h - topTableThickness;
            const double share = upper / h;
            Thick(1) = upper;
            Thick(2) = topTableThickness;
            solid[1] = share * solid[2];
            solid[2] -= solid[1];
            liquid[1] = share * liquid[2];
            liquid[2] -= liquid[1];
            Theta(1) = (solid[1] + liquid[1]) / (Thick(1) * 1000);
            Theta(2) = (solid[2] + liquid[2]) / (Thick(2) * 1000);
            density[1] = density[2];
        } else {
            Clear(1);
        }
    }
};

// The heat of a layer relative to its water as ice at 0 degC: ice and the
// liquid water held at the layer's temperature, all liquid water with its
// latent heat (water that just ran in comes at 0 degC).
SnowLayerHeatContent LayerHeat(const SnowRetentionParameters& p, int k, double ice, double held, double liquid,
                               double thickness, double temperature) {
    const SoilTableEntry& snow = *p.snow;
    const auto i = static_cast<std::size_t>(k);
    SnowLayerHeatContent h;
    h.water = ice + liquid;
    h.dryCapacity = snow.DryDensity[i] * snow.DryHeatCapacity[i] * thickness;
    h.heat = (p.cIce * ice + p.cWater * held + h.dryCapacity) * temperature + p.latentHeat * liquid;
    h.cIce = p.cIce;
    h.cWater = p.cWater;
    h.latentHeat = p.latentHeat;
    return h;
}

// Liquid water that ran into the layer since its water was last split
// freezes only as far as its latent heat warms the layer, and water that ran
// out leaves only liquid water behind: the layer's ice stays put, and the
// new split and temperature are those that hold the layer's heat. The
// water the layer held before is split as the freezing curve gives at its
// present temperature, which the heat conduction has already brought there
// with the latent heat of that split.
void KeepLayerHeat(const SnowRetentionParameters& p, int k, double before, double total, double theta,
                   double thickness, double& temperature, double& unfrozen) {
    const SoilTableEntry& snow = *p.snow;
    const auto i = static_cast<std::size_t>(k);
    if (!(total > 0) || !(before >= 0) || temperature <= kNoSnowLayer) return;
    const double share =
        snow.GetUnfrozenFractionOf(k, temperature, before / (thickness * 1000), snow.theta_res[i], snow.theta_sat[i]);
    // Ice that stays, the liquid water held before (at the layer's
    // temperature) and the water that ran in (rain and melt at 0 degC, so
    // its latent heat only) or out (liquid water at the layer's temperature).
    const double ice = std::min(total, before * (1 - share));
    const double liquid = total - ice;
    const double held = std::min(liquid, before * share);
    const SnowLayerHeatContent h = LayerHeat(p, k, ice, held, liquid, thickness, temperature);
    const SnowLayerPhase phase = SnowLayerPhaseFromHeat(snow, k, theta, h);
    temperature = phase.temperature;
    unfrozen = phase.unfrozen;
}

// A layer that drained the liquid water it could not hold keeps the heat of
// its ice and the water it holds at the temperature it had: it cools only
// as far as its freezing curve (the one the heat conduction uses) says the
// remaining heat allows, rather than to where the analytic curve puts the
// held share, which would take heat from nowhere or make it. At that
// temperature the curve may still leave more water liquid than the layer
// holds: that melt drains as well, until ice, held water and temperature
// agree. Returns the further release (mm).
double DrainKeepingHeat(const SnowRetentionParameters& p, int k, double& ice, double& held, double& thickness,
                        double& temperature) {
    double release = 0;
    for (int n = 0; n < 50 && ice > 0; ++n) {
        const double water = ice + held;
        const SnowLayerHeatContent h = LayerHeat(p, k, ice, held, held, thickness, temperature);
        const SnowLayerPhase phase = SnowLayerPhaseFromHeat(*p.snow, k, water / (thickness * 1000), h);
        temperature = phase.temperature;
        const double liquid = water * phase.unfrozen;
        ice = water - liquid;
        held = std::min(liquid, p.waterHoldingCapacity * ice);
        const double excess = liquid - held;
        release += excess;
        thickness *= (ice + held) / water;
        if (!(excess > 1e-12 * water)) break;
    }
    return release;
}

}  // namespace

double SnowTemperatureFromLiquidFraction(double r, double alpha, double n, double m, double factor) {
    return -std::pow(std::pow(r, -1.0 / m) - 1.0, 1.0 / n) / (alpha * factor);
}

double ComputeSnowLayerRetention(const SnowRetentionParameters& p, int S, double* solid, double* liquid,
                                 double* density, double* theta, const double* thetaSat, double* thickness,
                                 double* unfrozen, double* temperature) {
    const SoilTableEntry& snow = *p.snow;
    SnowColumn col{S, solid, liquid, density, theta, thickness, unfrozen, temperature};
    const double topTable = snow.thickness[1];
    double release = 0;
    for (int k = 1; k <= S; ++k) {
        const int c = k - S;
        const bool absent = k == 1 ? theta[c] < 0 : theta[c] < 0 && theta[c - 1] < 0;
        if (absent) {
            col.Clear(k);
            continue;
        }
        const double solidOld = solid[k];
        const double total = theta[c] * 1000 * thickness[c];
        if (p.keepHeat) KeepLayerHeat(p, k, solid[k] + liquid[k], total, theta[c], thickness[c], temperature[c],
                                      unfrozen[c]);
        liquid[k] = total * unfrozen[c];
        solid[k] = (1 - unfrozen[c]) * total;
        if (solid[k] <= kMeltOutSolid) {
            release += col.MeltOut(k, topTable);
            continue;
        }
        if (solid[k] < solidOld && theta[c] >= thetaSat[c]) thickness[c] *= solid[k] / solidOld;
        const double cap = p.waterHoldingCapacity * solid[k];
        if (liquid[k] > cap) {
            release += liquid[k] - cap;
            thickness[c] *= (cap + solid[k]) / (liquid[k] + solid[k]);
            liquid[k] = cap;
            if (cap + solid[k] <= 0) {
                temperature[c] -= 2;
                unfrozen[c] = 1;
            } else if (p.keepHeat && temperature[c] > kNoSnowLayer) {
                release += DrainKeepingHeat(p, k, solid[k], liquid[k], thickness[c], temperature[c]);
                // Heat enough to keep all of the layer's water liquid drains
                // it empty: the layer melts out. (One left with a trace of
                // ice holds its water as usual; the next pass splits its
                // water anew, and a trace melts out there.)
                if (!(solid[k] > 0)) {
                    release += col.MeltOut(k, topTable);
                    continue;
                }
                unfrozen[c] = liquid[k] / (liquid[k] + solid[k]);
            } else {
                const double r = cap / (cap + solid[k]);
                if (r > 0 && r < 1)
                    temperature[c] =
                        SnowTemperatureFromLiquidFraction(r, snow.alpha[k], snow.Par_n[k], snow.Par_m[k], p.factor);
                else
                    temperature[c] -= 2;
                unfrozen[c] = r;
            }
        }
        const double room = std::max(0.0, thickness[c] * thetaSat[c] * 1000 - solid[k]);
        if (liquid[k] > room) {
            release += liquid[k] - room;
            liquid[k] = room;
        }
        // A layer thinned both for the ice it lost and for the water it
        // released can end up holding more than its pores: it keeps its
        // water and stays as thick as the pores need rather than lose it to
        // a clipped content.
        const double water = solid[k] + liquid[k];
        if (water > thickness[c] * thetaSat[c] * 1000 && thetaSat[c] > 0) thickness[c] = water / (thetaSat[c] * 1000);
        theta[c] = std::min(1.0, water / (thickness[c] * 1000));
        density[k] = std::min(1.0, water / thickness[c] / 1000);
    }
    for (int k = S; k >= 2 && S > 1; --k) {
        if (col.Theta(k) < 0) break;
        const double rho = snow.DryDensity[k] / 1000;
        const double tableThickness = snow.thickness[k];
        if (!(density[k] < 0.8 * rho && col.Theta(k - 1) > 0)) continue;
        density[k] = rho;
        col.Thick(k) = (solid[k] + liquid[k]) / rho / 1000;
        // The column carries a layer's water as theta times thickness: the
        // compacted layer keeps its water only with theta raised to match.
        col.Theta(k) = (solid[k] + liquid[k]) / (col.Thick(k) * 1000);
        if (col.Thick(k) >= 0.25 * tableThickness) continue;
        const double heatK = solid[k] * p.cIce + liquid[k] * p.cWater;
        const double heatAbove = solid[k - 1] * p.cIce + liquid[k - 1] * p.cWater;
        const double heat = heatK + heatAbove;
        if (heat > 0) col.Temp(k) = (heatK * col.Temp(k) + heatAbove * col.Temp(k - 1)) / heat;
        col.Thick(k) += col.Thick(k - 1);
        solid[k] += solid[k - 1];
        liquid[k] += liquid[k - 1];
        density[k] = (solid[k] + liquid[k]) / col.Thick(k) / 1000;
        col.Theta(k) = (solid[k] + liquid[k]) / (col.Thick(k) * 1000);
        // The merged layer's liquid share is that of the water it now holds,
        // not the share the lower part had on its own.
        if (solid[k] + liquid[k] > 0) col.Unfrozen(k) = liquid[k] / (solid[k] + liquid[k]);
        if (k - 1 >= 2) {
            col.MoveDown(k - 1);
            col.SplitTop(topTable);
        } else {
            col.Clear(1);
        }
    }
    return release;
}

}  // namespace fluvor
