/*
 * Draws an amount of water from a snow pack or a soil column, top layer first, and returns the
 * part the layers could not supply.
 */
#include "unsatzone/snow_canopy_take.h"

#include <algorithm>

#include "unsatzone/layered_snow.h"

namespace fluvor {

double TakeFromSnowLayers(const SnowLayerWater& pack, double amount) {
    double owed = std::max(0.0, amount);
    for (int m = 1; m <= pack.S && owed > 0; ++m) {
        const double take = std::min(owed, std::max(0.0, pack.liquid[m]));
        pack.liquid[m] -= take;
        owed -= take;
    }
    // More than the layers hold as liquid water: the rest leaves their ice,
    // top down, as a removal of snow does.
    for (int m = 1; m <= pack.S && owed > 0; ++m) {
        double& solid = pack.solid[m];
        if (!(solid > 0)) continue;
        // Ice is touched only once the liquid of the layers is used up, so a layer losing all its
        // ice is left empty.
        if (owed >= solid) {
            owed -= solid;
            solid = 0;
            pack.thickness[m] = pack.density[m] = kNoSnowLayer;
            if (pack.temperature) pack.temperature[m] = kNoSnowLayer;
            continue;
        }
        solid -= owed;
        owed = 0;
        if (!(pack.density[m] > 0)) pack.density[m] = pack.dryDensity[m] / 1000;
        // In metres: 20 mm left at density 0.25 gives 0.08.
        pack.thickness[m] = (solid + pack.liquid[m]) / pack.density[m] / 1000;
    }
    // Entry 0 holds the sum over the layers and must follow their change.
    double sum = 0;
    for (int m = 1; m <= pack.S; ++m) sum += pack.solid[m];
    pack.solid[0] = sum;
    return owed;
}

double TakeFromSoilLayers(int N, const double* thickness, const double* thetaRes, double* theta, double amount) {
    double owed = std::max(0.0, amount);
    for (int k = 1; k <= N && owed > 0; ++k) {
        // Millimetres above the residual content: 0.30 against 0.05 over 0.2 m gives 50; a drier
        // layer gives nothing.
        const double held = std::max(0.0, theta[k] - thetaRes[k]) * thickness[k] * 1000;
        const double take = std::min(owed, held);
        theta[k] -= take / (thickness[k] * 1000);
        owed -= take;
    }
    return owed;
}

}  // namespace fluvor
