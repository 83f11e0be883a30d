// The phase split of a snow layer that keeps the layer's heat.
#include "unsatzone/snow_layer_phase.h"

#include <algorithm>

#include "tables/soil_table_entry.h"

namespace fluvor {

SnowLayerPhase SnowLayerPhaseFromHeat(const SoilTableEntry& snow, int k, double theta, const SnowLayerHeatContent& h) {
    const auto i = static_cast<std::size_t>(k);
    const double water = h.water, heat = h.heat;
    const double thetaRes = snow.theta_res[i], thetaSat = snow.theta_sat[i];
    const auto heatAt = [&](double t, double& fu) {
        fu = snow.GetUnfrozenFractionOf(k, t, theta, thetaRes, thetaSat);
        return (h.cIce * water * (1 - fu) + h.cWater * water * fu + h.dryCapacity) * t + h.latentHeat * water * fu;
    };
    double fu = 1;
    if (!(water > 0) || heatAt(0, fu) <= heat) return {0, 1};
    // The heat grows with the temperature (the latent heat of the liquid
    // share far outweighs the smaller heat capacity of ice): bisect.
    double lo = -1, hi = 0;
    for (int n = 0; n < 60 && heatAt(lo, fu) > heat; ++n) {
        hi = lo;
        lo = 2 * lo - 1;
    }
    for (int n = 0; n < 60 && hi - lo > 1e-12; ++n) {
        const double mid = 0.5 * (lo + hi);
        (heatAt(mid, fu) > heat ? hi : lo) = mid;
    }
    const double t = 0.5 * (lo + hi);
    heatAt(t, fu);
    return {t, fu};
}

}  // namespace fluvor
