/*
 * Turns an air-temperature record into a starting soil temperature profile. The caller holds the
 * running sums and adds each step to them; after the record ends, the profile function derives a
 * ground temperature from the sums and builds the column around it, using the conductivity of a
 * layer with liquid or frozen pore water.
 */
#include "unsatzone/pre_spin_up.h"

#include <algorithm>
#include <cmath>

#include "unsatzone/heat_transfer.h"

namespace fluvor {

void AccumulateDegreeDays(DegreeDays& d, double airTemperature, bool closesDay, int daySteps) {
    d.daily += airTemperature;
    d.annual += airTemperature;
    if (!closesDay) return;
    const double mean = d.daily / daySteps;
    if (mean < 0)
        d.freezing -= mean;
    else
        d.thawing += mean;
    d.daily = 0;
}

int LayersToOneMetre(const double* thickness, int N) {
    double depth = 0;
    for (int k = 1; k <= N; ++k) {
        depth += thickness[k];
        // Layers of 0.1 m sum to a hair under 1 m in doubles.
        if (depth >= 1.0 - 1e-9) return k;
    }
    return N;
}

// The non-air share s weights a geometric mean, and air is added by volume: thetaSat 0.4 and theta
// 0.3 give s = 0.9, exponents 0.6/0.9 and 0.3/0.9, and an air share of 0.1.
double PreSpinUpConductivity(double theta, double thetaSat, double lambdaDry, double lambdaFluid) {
    const double s = theta + 1 - thetaSat;
    return s * std::pow(lambdaDry, (1 - thetaSat) / s) * std::pow(lambdaFluid, theta / s) +
           (thetaSat - theta) * kAirConductivity;
}

double MeanGroundTemperature(double freezingDegreeDays, double thawingDegreeDays, double lambdaThawed,
                             double lambdaFrozen, double nThawing, double nFreezing, double years) {
    return (lambdaThawed * nThawing * thawingDegreeDays - lambdaFrozen * nFreezing * freezingDegreeDays) /
           (lambdaFrozen * years * 365);
}

double PreSpinUpProfile(const PreSpinUpColumn& c, double freezingDegreeDays, double thawingDegreeDays,
                        double meanAir, double years, double* T) {
    const int k = LayersToOneMetre(c.thickness, c.N);
    // Ten layers of 0.1 m give k = 10 and j = 3; the lower bound matters for k below 3, where k /
    // 3 is 0.
    const int j = std::max(1, k / 3);
    const auto conductivity = [&](int l, double fluid) {
        return PreSpinUpConductivity(c.theta[l], c.thetaSat[l], c.lambdaDry[l], fluid);
    };
    const double G = MeanGroundTemperature(freezingDegreeDays, thawingDegreeDays, conductivity(j, c.lambdaWater),
                                           conductivity(j, c.lambdaIce), c.nThawing, c.nFreezing, years);
    if (G < 0) {
        T[k] = G;
        for (int l = k + 1; l <= c.N; ++l)
            T[l] = T[l - 1] +
                   c.geothermalFlux * c.thickness[l] / conductivity(l, T[l - 1] > 0 ? c.lambdaWater : c.lambdaIce);
        const double h0 = c.hgeo[0], hk = c.hgeo[k];
        // Linear in height between meanAir at level 0 and G at level k.
        for (int l = k - 1; l >= 0; --l) T[l] = G + (meanAir - G) * (c.hgeo[l] - hk) / (h0 - hk);
    } else {
        T[1] = meanAir;
        for (int l = 2; l <= c.N; ++l)
            T[l] = T[l - 1] + c.geothermalFlux * c.thickness[l] / conductivity(l, c.lambdaWater);
    }
    return G;
}

}  // namespace fluvor
