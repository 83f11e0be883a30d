// The per-cell arithmetic of potential evapotranspiration as plain functions
// of numbers: saturation vapour pressure and its slope, the psychrometric
// constant, air pressure by elevation, clear-sky radiation, cloudiness, the
// sunshine-radiation relation and the four methods (Penman-Monteith per
// land-use layer and part of the step, Hamon, Wendling, Haude). Amounts are mm
// per step, radiation Wh/m^2 per step, pressures hPa, temperatures degC.
#pragma once

#include <cmath>

namespace fluvor {

// Magnus form over water, hPa.
inline double SaturationVapourPressureOf(double T) {
    return 6.1078 * std::exp(17.269 * T / (T + 237.3));
}

// Slope of the saturation vapour pressure curve, hPa/K.
double SaturationSlope(double T);
// Psychrometric constant, hPa/K, at air pressure p (hPa).
double PsychrometricConstant(double p, double T);
// Air pressure (hPa) at elevation z (m) and temperature T.
double AirPressureAt(double z, double T);
// Latent heat of vaporisation in Wh/m^2 per mm of water.
inline double LatentHeat(double T) {
    return 694.67 - 0.6589 * T;
}

// Real roots of x^2 + p x + q = 0: returns their number (0, 1 or 2); r1 is the
// smaller root, and the single root of a double root.
int SolveQuadraticRoots(double p, double q, double& r1, double& r2);

// Radiation ratio at or below which the relative sunshine of the cubic
// CS[0] + CS[1] q + CS[2] q^2 + CS[3] q^3 is 0. Returns 0 and sets q0, or 1
// when the cubic has no higher term than a constant, 2 when no threshold lies
// in [0, 1].
int SunshineThreshold(const double CS[4], double& q0);

// Clear-sky radiation of a step: the sum over n daylight sub-intervals of
// `hours` length each of 1367 hours cos Z tau^((p/1013)/cos Z).
double ClearSkyRadiation(int n, double hours, const double* cosZenith, double transmissivity, double p);

// Cloudiness 0..1 from the ratio of global to clear-sky radiation.
inline double CloudinessOf(double q) {
    if (q > 1.0) return 0.0;
    const double c = 0.997 + 0.4473 * q - 1.4059 * q * q;
    return c < 1.0 ? c : 1.0;
}

// Hamon: factor by month, day share d, step minutes.
double HamonEvapotranspiration(double factor, double dayShare, double T, double stepMinutes);
// Wendling: global radiation G, albedo, coast factor fk.
double WendlingEvapotranspiration(double G, double albedo, double T, double fk, double stepMinutes);
// Haude saturation vapour pressure (over ice below 0 degC), hPa.
double HaudeSaturation(double T);
// Haude: temperature at 14 h, monthly factor, dryness 1 - relative humidity.
double HaudeEvapotranspiration(double T14, double fh, double dryness, double stepMinutes);
// Dryness from vapour pressure e and saturation es, limited to [0, 1].
inline double DrynessFromVapourPressure(double e, double es) {
    const double ratio = e / es;
    if (ratio < 0.0) return 1.0;
    if (ratio > 1.0) return 0.0;
    return 1.0 - ratio;
}

// One land-use layer in one part (day or night) of a step under
// Penman-Monteith.
struct PenmanLayerInput {
    double lai = 0, coverage = 0, canopyResistance = 0, roughness = 0, interceptionResistance = 0;
    // Soil surface resistance (s/m) and wind speed (m/s) of the cell.
    double soilResistance = 0, wind = 0;
    double T = 0, share = 0, vapourPressure = 0, airPressure = 1013;
    // Extinction coefficient and leaf-area scale of the aerodynamic
    // resistance of lower layers; the leaf area of the layers above.
    double extinction = 0.3, laiScale = 10, laiAbove = 0;
    // Whole-step inputs: net radiation (Wh/m^2, used when netRadiationInput),
    // net short-wave, relative sunshine, diffuse fraction a0, step minutes.
    double netRadiation = 0, netShortwave = 0, sunshine = 0, a0 = 0.25, stepMinutes = 60;
    bool day = true;
    bool netRadiationInput = false;
    // Computes its own net radiation and aerodynamic resistance (layer 1, or
    // any layer when the layers are area fractions).
    bool ownEnergy = true;
    // Has the soil below it: the lowest layer, or any area-fraction layer.
    bool soilBelow = true;
    bool openWater = false;
};

// Carried from layer to layer of a cell, separately for day and night.
struct PenmanLayerState {
    double aerodynamicResistance = 0;
    double nightRadiation = 0;
    double dayRadiation = 0;
};

struct PenmanLayerResult {
    double transpiration = 0;
    double soilEvaporation = 0;
    double interceptionEvaporation = 0;
};

PenmanLayerResult PenmanMonteithLayer(const PenmanLayerInput& in, PenmanLayerState& state);

}  // namespace fluvor
