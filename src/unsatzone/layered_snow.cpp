// The retention pass of the snow layers on a soil column.
#include "unsatzone/layered_snow.h"

#include <algorithm>
#include <cmath>

#include "tables/soil_table_entry.h"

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
    double* temperature;
    double& Theta(int k) { return theta[k - S]; }
    double& Thick(int k) { return thickness[k - S]; }
    double& Temp(int k) { return temperature[k - S]; }

    void Clear(int k) {
        density[k] = kNoSnowLayer;
        Thick(k) = kNoSnowLayer;
        Temp(k) = kNoSnowLayer;
        Theta(k) = kNoSnowLayer;
        solid[k] = 0;
        liquid[k] = 0;
    }
    // Level m takes level m - 1 for m = k..2; level 1 keeps its content,
    // so levels 1 and 2 hold the same layer until SplitTop.
    void MoveDown(int k) {
        for (int m = k; m >= 2; --m) {
            density[m] = density[m - 1];
            Thick(m) = Thick(m - 1);
            Temp(m) = Temp(m - 1);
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

}  // namespace

double SnowTemperatureFromLiquidFraction(double r, double alpha, double n, double m, double factor) {
    return -std::pow(std::pow(r, -1.0 / m) - 1.0, 1.0 / n) / (alpha * factor);
}

double ComputeSnowLayerRetention(const SnowRetentionParameters& p, int S, double* solid, double* liquid,
                                 double* density, double* theta, const double* thetaSat, double* thickness,
                                 double* unfrozen, double* temperature) {
    const SoilTableEntry& snow = *p.snow;
    SnowColumn col{S, solid, liquid, density, theta, thickness, temperature};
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
        liquid[k] = total * unfrozen[c];
        solid[k] = (1 - unfrozen[c]) * total;
        if (solid[k] <= kMeltOutSolid) {
            // The few hundredths of a millimetre of ice left melt with the
            // layer: they leave with its liquid water rather than vanish.
            release += liquid[k] + solid[k];
            col.Clear(k);
            if (k > 1) {
                col.MoveDown(k);
                col.SplitTop(topTable);
            }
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
