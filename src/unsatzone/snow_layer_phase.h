// Ice and liquid water of a snow layer after liquid water has moved in or
// out of it: the layer's heat decides how much of its water is liquid.
#pragma once

namespace fluvor {

class SoilTableEntry;

struct SnowLayerHeatContent {
    double water = 0;        // mm (kg/m2) of ice and liquid water
    double heat = 0;         // J/m2, relative to the water as ice at 0 degC
    double dryCapacity = 0;  // J/(m2 K) of the layer's dry matter
    double cIce = 2090, cWater = 4187, latentHeat = 334000;  // J/(kg K), J/kg
};

struct SnowLayerPhase {
    double temperature = 0;  // degC
    double unfrozen = 1;     // liquid share of the layer's water
};

// The temperature at which the layer's freezing curve (layer k of the snow
// table, at water content theta) holds a liquid share whose latent heat,
// with the sensible heat of ice, water and dry matter, equals the heat the
// layer holds: liquid water that freezes warms the layer, ice that melts
// cools it. Heat beyond what melts all of the water is not kept (0 degC,
// all liquid).
SnowLayerPhase SnowLayerPhaseFromHeat(const SoilTableEntry& snow, int k, double theta, const SnowLayerHeatContent& h);

}  // namespace fluvor
