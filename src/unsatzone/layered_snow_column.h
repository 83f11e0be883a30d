// The water of a cell's snow layers during one sub-step: liquid water that
// reaches the pack enters its top layer, refreezes where the snow is below
// 0 degC (the latent heat warming the layer), is held up to the layer's
// holding capacity and passes the rest down to the next layer; what leaves
// the lowest layer goes to the soil.
#pragma once

namespace fluvor {

// Levels 1..S of one cell, level 1 the topmost possible layer; a level
// without solid water holds no layer.
struct SnowPackLevels {
    int S = 0;
    double* solid = nullptr;        // mm
    double* liquid = nullptr;       // mm
    double* temperature = nullptr;  // degC
    double* drained = nullptr;      // out: mm that left the bottom of each level
};

struct SnowWaterConstants {
    double holding = 0.1;        // liquid a layer holds, share of its solid water
    double cIce = 2090;          // J/(kg K)
    double latentHeat = 334000;  // J/kg
};

// Ice of s mm at T degC (< 0) and liquid water of l mm at 0 degC: the share
// that freezes and the temperature the layer reaches. Energy is kept:
// cIce * s * (T' - T) + cIce * f * T' = f * L.
struct Refreezing {
    double frozen;
    double temperature;
};
Refreezing RefreezeInSnow(double s, double l, double T, const SnowWaterConstants& k);

// Adds input mm of liquid water at the top layer and moves the water down
// through the levels; returns the mm that leave the lowest layer (the input
// itself when no level holds snow).
double PercolateThroughSnow(const SnowWaterConstants& k, SnowPackLevels& p, double input);

}  // namespace fluvor
