/*
 * Works on one soil column stored top down in layers 1..n: locates the groundwater table, sets and
 * corrects water contents, and sums water over a depth. Heights in hgeo fall from the surface at
 * index 0 downwards, so distances to a deeper table are negative. hgeo has to be filled, as
 * LayerBottoms does from a given hgeo[0], before the functions that read it. Nothing is kept
 * between calls.
 */
#include "unsatzone/soil_state_kernels.h"

#include <algorithm>
#include <cmath>

#include "tables/soil_table_entry.h"

namespace fluvor {

// The cast drops the .4999, leaving the whole quotient plus 1: n = 11 and a level of 4 give 2.5,
// then 2, then 3. iniGwLevel must not be 0.
int LayersAboveTableFromLevel(int n, double iniGwLevel) {
    return static_cast<int>(std::floor((n - 1) / iniGwLevel) + 1.4999);
}

// Counts the layers whose bottom lies above the table, n at most: layers of 1 m and a distance of
// -2.5 give 2.
int LayersAboveTableFromDistance(const double* hgeo, int n, double distance) {
    int k = 0;
    while (k < n && hgeo[0] - hgeo[k + 1] < -distance) ++k;
    return k;
}

void LayerBottoms(const double* thickness, int n, double* hgeo) {
    for (int k = 1; k <= n; ++k) hgeo[k] = hgeo[k - 1] - thickness[k];
}

// The suction of layers 1..m is the height of their middle above the middle of layer m + 1. With 1
// m layers, the surface at 0 and m = 2, the reference is -2.5, which gives 2 for layer 1 and 1 for
// layer 2. hgeo must be filled up to m + 1.
void EquilibriumProfile(const SoilTableEntry& soil, const double* hgeo, int n, int m, double* theta) {
    theta[0] = soil.theta_sat[1];
    const double reference = (hgeo[m] + hgeo[m + 1]) / 2;
    for (int k = 1; k <= m; ++k) theta[k] = soil.GetThetaFromSuction(k, (hgeo[k - 1] + hgeo[k]) / 2 - reference, -1, -1);
    for (int k = m + 1; k <= n; ++k) theta[k] = soil.theta_sat[static_cast<std::size_t>(k)];
}

void HydraulicHeads(const SoilTableEntry& soil, const double* hgeo, const double* theta, int n, double* head) {
    head[0] = hgeo[0];
    for (int k = 1; k <= n; ++k)
        head[k] = (hgeo[k - 1] + hgeo[k]) / 2 - soil.GetSuctionFromTheta(k, theta[k], -1, -1);
}

GroundwaterLayer FindGroundwaterLayer(const double* theta, const double* thetaSat, const double* hgeo, int n) {
    GroundwaterLayer result;
    result.thetaAbove = theta[1];
    result.distance = hgeo[n] - hgeo[0];
    // Saturated layers count only while they join the bottom: the first
    // unsaturated layer met on the way up ends the search.
    int state = 0;
    // state is 1 inside the run of saturated layers and 2 once it has ended. At k = 1 theta[0] may
    // be read, so it must be set.
    for (int k = n - 1; k >= 1; --k) {
        if (theta[k] > 0.9995 * thetaSat[k] && state != 2) {
            result.level = k;
            result.distance = hgeo[k - 1] - hgeo[0];
            result.thetaAbove = theta[k - 1];
            state = 1;
        } else if (state == 1 || (state == 0 && thetaSat[k] != theta[n])) {
            state = 2;
        }
    }
    return result;
}

// The first pass cuts the excess into a pool in mm (0.02 too much in 0.1 m is 2 mm), the second
// fills free room from the bottom up. The water removed equals moved plus surplus.
SaturationFit FitToSaturation(const double* thickness, const double* thetaSat, int n, double* theta, double* removed,
                              double* added) {
    SaturationFit fit;
    double pool = 0;
    for (int k = 1; k <= n; ++k) {
        removed[k] = added[k] = 0;
        if (!(theta[k] - thetaSat[k] > 1e-6)) continue;
        removed[k] = (theta[k] - thetaSat[k]) * thickness[k] * 1000;
        pool += removed[k];
        theta[k] = thetaSat[k];
        fit.changed = true;
    }
    for (int k = n; k >= 1 && pool > 0; --k) {
        const double room = (thetaSat[k] - theta[k]) * thickness[k] * 1000;
        if (!(room > 0)) continue;
        const double take = std::min(room, pool);
        theta[k] = take < room ? theta[k] + take / (thickness[k] * 1000) : thetaSat[k];
        added[k] = take;
        pool -= take;
        fit.moved += take;
    }
    fit.surplus = pool;
    return fit;
}

// The 0.01 lets a boundary up to 1 cm short of depth count as reaching it.
int DrainageLayer(const double* hgeo, int n, double depth) {
    int k = 0;
    while (k < n && hgeo[0] - hgeo[k] < depth - 0.01) ++k;
    return k;
}

// The last layer counts only down to depth: 0.2 m at 0.1 above 0.3 m at 0.2 give 0.02 + 0.02 =
// 0.04 for a depth of 0.3.
double ProfileAmount(const double* thickness, const double* value, int n, double depth) {
    double column = 0;
    for (int k = 1; k <= n; ++k) column += thickness[k];
    const double bottom = std::min(depth, column - 1e-8);
    if (bottom <= 1e-8) return 1.0;
    double sum = 0, top = 0;
    for (int k = 1; k <= n && top < bottom; ++k) {
        sum += value[k] * (std::min(top + thickness[k], bottom) - top);
        top += thickness[k];
    }
    return sum;
}

double StorageCapacity(const double* storable, int g, int n) {
    double sum = 0;
    for (int k = std::max(g, 1); k <= n - 1; ++k) sum += storable[k];
    return 1000 * sum;
}

FieldCapacity RootZoneFieldCapacity(const double* thickness, const double* thetaRes, const double* thetaFc,
                                    const double* theta, int n, double d) {
    FieldCapacity f;
    f.minimum = 1000 * ProfileAmount(thickness, thetaRes, n, d);
    const double held = 1000 * ProfileAmount(thickness, theta, n, d);
    f.usable = std::max(0.0, held - f.minimum);
    const double capacity = 1000 * ProfileAmount(thickness, thetaFc, n, d) - f.minimum;
    if (capacity < 0) return {f.minimum, 0, f.usable, 0};
    f.maximum = capacity;
    f.usablePercent = capacity > 0 ? std::min(100.0, f.usable / capacity * 100) : 0;
    return f;
}

// d and G are heights like hgeo, and a falling table returns a negative amount. With 1 m layers,
// storable 0.2 and r = 1, a fall from -0.5 to -2.5 releases 0.1, 0.2 and 0.1, so -0.4 is returned
// and level is 3.
double ApplyExternalTable(const double* thickness, const double* thetaSat, const double* storable,
                          const double* hgeo, int n, double G, int r, double& d, double* theta, int& level) {
    // A column without a groundwater layer holds its table at the bottom.
    if (r < 1 || r > n) r = n;
    double added = 0;
    if (d < G) {
        int e = r;
        while (e < n && hgeo[e] > d) ++e;
        // Holds only when the search stopped at layer n: the table then rests at the column's
        // bottom, and the caller's d changes with it.
        if (hgeo[e] > d) d = hgeo[n];
        const auto release = [&](int k, double metres) {
            theta[k] -= metres / thickness[k];
            added -= metres;
        };
        if (e == r) {
            release(e, (G - d) * storable[e]);
        } else {
            release(r, (G - hgeo[r]) * storable[r]);
            for (int l = r + 1; l < e; ++l) release(l, storable[l] * thickness[l]);
            release(e, storable[e] * (hgeo[e - 1] - d));
        }
        level = e;
        return added;
    }
    const auto fill = [&](int k, double metres) {
        metres = std::min(metres, (thetaSat[k] - theta[k]) * thickness[k]);
        theta[k] += metres / thickness[k];
        added += metres;
    };
    level = r;
    if (r > 1 && d > hgeo[r - 1]) {
        // t becomes the layer that holds the new table; the layers from t + 1 to r are filled to
        // saturation, t only in proportion to the height of d above its bottom.
        int t = r - 1;
        while (t > 1 && d > hgeo[t - 1]) --t;
        for (int l = t + 1; l <= r; ++l) fill(l, (thetaSat[l] - theta[l]) * thickness[l]);
        fill(t, (d - hgeo[t]) * (thetaSat[t] - theta[t]));
        level = t;
    } else {
        fill(r, (thetaSat[r] - theta[r]) * (d - G));
    }
    return added;
}

}  // namespace fluvor
