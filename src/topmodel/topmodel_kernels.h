// The physics of the TOPMODEL soil model as plain functions of numbers: the
// water balance of one cell in one step, the infinite-slope stability index,
// the base flow from the mean saturation deficit and the conversions of the
// sub-basin parameters. Fluxes are mm per step, storages mm.
#pragma once

namespace fluvor {

// The sub-basin parameters in their stored (converted) form.
struct TopmodelParameters {
    double m = 1000;       // recession parameter, mm
    double Tkorr = 1;      // transmissivity scaling of the saturated zone
    double Kkorr = 1;      // conductivity scaling of the drainage
    double kQD = 60;       // storage constant of direct runoff, minutes
    double SHmax = 0;      // maximum interflow storage, mm
    double rQI = 0;        // per-step retention factor of the interflow storage
    double kQBB = 60;      // storage constant of the slow base flow, minutes
    double alpha = 0;      // slow base-flow recharge per step
    double Pgrenz = 0;     // water input per step above which water bypasses the root zone
    double Rrueck = 1;     // re-infiltrating fraction, scale of the root-zone depth
    double QDsnow = 0;     // share of the input that runs off under solid snow
};

// Whether a cell of the "ice_firn" grid lies under a glacier: that grid
// holds the glacier code (1 ice, 2 firn) or a covered share, so 0 and the
// nodata value both mean a cell free of glacier. Counting 0 as glacier
// would flag every sub-basin of a grid that is mostly glacier-free.
inline bool IsGlacierCell(double iceFirn, double nodata) {
    return iceFirn > 0 && static_cast<int>(iceFirn) != static_cast<int>(nodata);
}

// A storage constant in hours as minutes; below 0.001 h it is 60 minutes.
double StorageConstantMinutes(double hours);
// Per-step retention e^(-dt/k) of a linear storage of hours.
double RetentionFactor(double dtMinutes, double hours);
// The threshold water input of an hourly value scaled to the step.
double ScaledThreshold(double hourly, double dtMinutes);
// Base-flow scale QB0 = dt 6e7 Tkorr e^(-lambda bar), mm per step.
double BaseflowScale(double dtMinutes, double Tkorr, double meanIndex);
// TOPMODEL base flow QB0 e^(-S/m).
double TopmodelBaseflow(double QB0, double meanDeficit, double m);

// The state of one cell.
struct TopmodelCellState {
    double SD = 0;     // saturation deficit
    double SB = 0;     // relative root-zone moisture
    double SBold = 0;  // SB after the infiltration of the previous step
    double nFK = 0;    // usable field capacity of the root zone
    double nFKia = 0;  // capacity of the inactive root zone
    double SBia = 1;   // relative moisture of the inactive root zone
    double SSP = 0;    // saturated share of the root zone
    double SUZ = 0;    // drainage storage
    double SIF = 0;    // interflow storage
};

// What the step of a cell needs besides its state.
struct TopmodelCellInput {
    double meanDeficit = 0;  // S bar of the sub-basin (previous step)
    double t = 0;            // m (lambda - lambda bar)
    double rootDepth = 0;    // m
    double porosity = 0;     // drainable porosity
    double K = 0;            // conductivity, mm per step
    double W = 0;            // water input of the step
    // Solid snow storage, mm; below 0 when the run has none.
    double snowSolid = -1;
    double excess = 0;       // infiltration excess of the step
};

struct TopmodelCellResult {
    double W = 0;          // water input after the snow fraction
    double Dsnow = 0;      // snow fraction run off directly
    double D = 0;          // saturation excess of the interflow storage
    double R = 0;          // direct runoff
    double Q = 0;          // interflow released
    double P = 0;          // percolation to the saturated zone
    double B = 0;          // slow base-flow recharge (method 2)
    double F = 0;          // exchange with the saturated zone ("kapillarflow")
    double G = 0;          // new saturated share
    double Z = 0;          // root-zone deficit
    // Exchange impossible: the root zone is saturated already (SSP = 1) and
    // would have to grow; the state is left as it was at that point.
    bool capillaryFault = false;
    double faultH = 0;
};

// The water balance of one cell for one step; false on the capillary-flow
// fault. A cell without usable field capacity (nFK <= 0) has no root zone:
// its input goes to the drainage storage.
bool TopmodelCellStep(const TopmodelParameters& p, int method, const TopmodelCellInput& in, TopmodelCellState& s,
                      TopmodelCellResult& out);

// Infinite-slope factor of safety with saturated thickness from the
// deficit; -1 where the slope (degrees) is not strictly between 0 and 90 or
// depth or density are not above 0.
double SlopeStabilityIndex(double rootCohesion, double soilCohesion, double wetDensity, double frictionAngle,
                           double soilDepth, double slopeDegrees, double SD, double porosity);

// Fillable porosity of a cell: the drainable porosity p above the water
// table not taken by the drainage storage, plus the free root zone over the
// root depth E (m).
double FillablePorosity(double SUZ, double SD, double p, double E, double SB, double nFK);

struct InfiltrationOutcome {
    double excess = 0;  // runs off directly
    double water = 0;   // water input left to the soil
    double flag = 0;    // 1 when the surface is saturated at the end of the step
    double share = 0;   // I: share of the step before the surface saturates
};

// Green-Ampt infiltration of the water input W with the conductivity K (both
// mm per step) into a soil of fillable porosity B and suction (mm), with
// ponding from the start when the cell was saturated at the end of the last
// step; the macropore share P of the excess still enters the soil.
InfiltrationOutcome GreenAmptInfiltration(double W, double K, double B, double suction, double previousFlag,
                                          double P);

}  // namespace fluvor
