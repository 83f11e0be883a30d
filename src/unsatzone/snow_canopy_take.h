// What a canopy standing between the snow model and the soil took out of the
// snow model's outflow beyond the melt and rain handed to the snow layers:
// that water has to leave one cell's pack, or failing the pack, its soil.
#pragma once

namespace fluvor {

// One cell's snow levels 1..S, top down (level 0 holds their sums).
struct SnowLayerWater {
    int S = 0;
    double* solid = nullptr;
    double* liquid = nullptr;
    double* thickness = nullptr;
    double* density = nullptr;      // g/cm³; absent layers carry kNoSnowLayer
    double* temperature = nullptr;  // may be null
    const double* dryDensity = nullptr;  // kg/m³ per level, for a layer without a density of its own
};

// Takes amount (mm) from the layers' liquid water top down, then from their
// ice top down: a thinned layer keeps its density, a layer left without ice
// is no layer any more. Returns what the pack could not give.
double TakeFromSnowLayers(const SnowLayerWater& pack, double amount);

// Takes amount (mm) from the water of soil layers 1..N above their residual
// content, top down. Returns what the column could not give.
double TakeFromSoilLayers(int N, const double* thickness, const double* thetaRes, double* theta, double amount);

}  // namespace fluvor
