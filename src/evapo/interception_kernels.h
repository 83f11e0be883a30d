// The per-cell arithmetic of interception as plain functions of numbers: the
// bucket of one land-use layer, and the snow held in the canopy with the
// canopy energy balance. Water in mm per step, temperatures of the canopy
// model in K, radiation as the radiation grid gives it.
#pragma once

namespace fluvor {

// One layer's store for one step. demandIsTranspiration: the store
// evaporates against the potential transpiration (else against the potential
// interception evaporation, and the transpiration loses at most what
// evaporated). weight is the area fraction of the layer (1 without). Returns
// by how much the potential transpiration fell.
struct BucketStep {
    double throughfall = 0;
    double evaporation = 0;
    double transpirationReduction = 0;
};
BucketStep InterceptionBucket(double input, double coverage, double capacity, double weight, bool demandIsTranspiration,
                              double potInterception, double& storage, double& potTranspiration);

// A tracer carried through one layer's store in the step the bucket runs:
// input x at inflow concentration cIn, coverage V, capacity C, the store
// storeBefore before the input. content is the store's tracer: a
// concentration for a tracer that evaporates with the water, a mass for one
// that stays behind (evaporating false); it first decays by decay. Returns
// the concentration of the throughfall. The input falling past the
// vegetation keeps cIn; the overflow of the store leaves at the store's
// concentration, a tracer that stays behind at most at maxConc.
double InterceptionTracer(bool evaporating, double decay, double maxConc, double cIn, double x, double V, double C,
                          double storeBefore, double& content);

// Snow and rain of the input P at air temperature T (degC) by a linear
// transition of half-width transzone around threshold T0R.
void SplitPrecipitation(double T, double T0R, double transzone, double P, double& snow, double& rain);

// Long-wave radiation from the sky (W/m^2) at air temperature Ta (K),
// relative humidity rh (%), water input P and cloudiness N.
double SkyLongwave(double Ta, double rh, double P, double N);

// The canopy of one cell for one step.
struct CanopyInput {
    double airTemperature = 273.16;   // K
    double meanTemperature = 273.16;  // K, recent past
    double humidity = 80;             // %
    double radiation = 0;
    double wind = 0;
    double cloudiness = 0;
    double input = 0;  // water input P (mm)
    double snow = 0;
    double rain = 0;
    double seconds = 3600;
    double lai = 1;  // scaled leaf area index
    double albedo = 0.1;
    double load = 0;
    double age = 0;
};
struct CanopyOutput {
    double liquid = 0;
    double solid = 0;
    double temperature = 0;  // K below the canopy
    double humidity = 0;     // % below the canopy
    double radiation = 0;
    double wind = 0;
    double longwave = 0;
    double albedo = 0;
    double load = 0;
    double age = 0;
    double sublimation = 0;
    // Load after intercepting this step's snowfall, before sublimation and melt.
    double intercepted = 0;
    // Closure of the canopy.
    double closure = 0;
};
CanopyOutput CanopySnowModel(const CanopyInput& in);

// Canopy energy balance (W/m^2) at canopy temperature Tc.
struct CanopyEnergyInput {
    double airTemperature = 273.16;  // K above the canopy
    double humidity = 80;            // %
    double wind = 0;
    double input = 0;
    double cloudiness = 0;
    double radiation = 0;
    double lai = 1;
    double surfaceTemperature = 273.16;  // K of the snow below
    double groundAlbedo = 0.8;
    double canopyAlbedo = 0.1;
    double previousTemperature = 273.16;
    double seconds = 3600;
};
double CanopyEnergyBalance(double Tc, const CanopyEnergyInput& in);

struct CanopyTemperature {
    double temperature = 0;
    double residual = 0;
    double difference = 0;
    double longwave = 0;
};
// Bisection for the canopy temperature between 240 and 350 K; without a sign
// change there the canopy takes the sub-canopy air temperature and the
// residual 666. Also the long-wave radiation below the canopy.
CanopyTemperature SolveCanopyTemperature(const CanopyEnergyInput& in, double subCanopyTemperature);

}  // namespace fluvor
