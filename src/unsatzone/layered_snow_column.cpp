/*
 * Carries liquid water down one cell's snow levels in a single pass from top to bottom. At each
 * level the refreezing is settled first, and the water above the holding capacity becomes the
 * input of the next level.
 */
#include "unsatzone/layered_snow_column.h"

#include <algorithm>

namespace fluvor {

Refreezing RefreezeInSnow(double s, double l, double T, const SnowWaterConstants& k) {
    if (!(T < 0) || l <= 0 || s <= 0) return {0.0, T};
    // The cold content of the ice freezes at most this much water.
    const double most = k.cIce * s * -T / k.latentHeat;
    if (l >= most) return {most, 0.0};
    // All the water freezes and the layer stays below 0: s = 10, l = 0.5 and T = -10 give most =
    // 0.63 and a new temperature of about -1.9.
    return {l, (l * k.latentHeat + k.cIce * s * T) / (k.cIce * (s + l))};
}

double PercolateThroughSnow(const SnowWaterConstants& k, SnowPackLevels& p, double input) {
    double w = input;
    for (int m = 1; m <= p.S; ++m) {
        p.drained[m] = 0;
        if (p.solid[m] <= 0) {
            // An empty level passes its water on.
            w += p.liquid[m];
            p.liquid[m] = 0;
            p.drained[m] = w;
            continue;
        }
        p.liquid[m] += w;
        const Refreezing f = RefreezeInSnow(p.solid[m], p.liquid[m], p.temperature[m], k);
        p.solid[m] += f.frozen;
        p.liquid[m] -= f.frozen;
        p.temperature[m] = f.temperature;
        const double cap = k.holding * p.solid[m];
        w = std::max(0.0, p.liquid[m] - cap);
        p.liquid[m] -= w;
        p.drained[m] = w;
    }
    return w;
}

}  // namespace fluvor
