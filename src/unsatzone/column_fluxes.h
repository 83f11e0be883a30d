// Heads and Darcy fluxes of one soil column (see column_view.h for the
// indexing). The kernels keep no state and allocate nothing: every array is the
// caller's work array.
#pragma once

#include "unsatzone/column_view.h"

namespace fluvor {

// Flux between two layers of conductivity K: positive upward, so a higher head
// above gives a negative (downward) flux.
inline double DarcyFlux(double K, double hUpper, double hLower, double dzUpper, double dzLower) {
    return K * (hUpper - hLower) / (-(dzUpper + dzLower) / 2);
}

// Limits the flux c = q[k] across the interface below layer k so that the
// heads of the two layers keep their order at the end of the step; qi[k] may be
// scaled with it. Returns the limited flux.
double LimitInterfaceFlux(const ColumnView& c, int k, const double* z, double* qi, const double* h,
                          double thetaOldK, double thetaOldK1, double qAbove, double qk, double qBelow, double step,
                          const double* thetaRes, const double* thetaSat);

// Mode 1: metres of value over the layers down to bottomDepth (value times
// covered thickness); any other mode: the thickness-weighted mean of
// value / theta_sat of the soil table. Nodata for a bottom at or above 0; 1.0
// for a span of 1e-8 m or less.
double IntegrateProfile(const SoilTableEntry& soil, const double* dz, const double* values, int mode,
                        double topDepth, double bottomDepth);

// Hydraulic heads of layers first+1 .. the end of the active range (at most
// N-1). Mode 0 evaluates the suctions of theta_old into suctionOld first.
// meanSuction is that of the last layer computed.
void ComputeHydraulicHeads(const ColumnView& c, int first, int mode, int startLayer, double& meanSuction,
                           const double* inf, const double* exf, double* suctionOld, const double* thetaOld,
                           const double* thetaMean, double* h, const double* z, const double* thetaRes,
                           const double* thetaSat);

// Work arrays and results of ComputeLayerFluxes besides the column view.
struct LayerFluxArrays {
    double* q = nullptr;        // interface fluxes (out)
    double* qi = nullptr;       // lateral outflow per layer (out)
    double* inf = nullptr;      // river water entering layers (out when the groundwater model is on)
    double* exf = nullptr;      // groundwater leaving layers to the river (out likewise)
    double* riverConcentrations = nullptr;  // [k * tracerCount + t] (out), may be none without tracers
    double* ksat = nullptr;     // work: saturated conductivity per layer -S..N
    const double* thetaRes = nullptr;
    const double* thetaSat = nullptr;
    const double* thetaOld = nullptr;
    const double* thetaMean = nullptr;
    const double* z = nullptr;
    const double* h = nullptr;
    const double* dz = nullptr;
};

// Fluxes of one iteration pass: the surface flux, the Darcy fluxes between the
// active layers, interflow and drainage, each interface then passed through
// the limiter. drainage receives the drain outflow (m/s); riverInfiltration
// and riverExfiltration the river totals (m/s).
void ComputeLayerFluxes(const ColumnView& c, int first, int startLayer, double drainDistance, double inputRate,
                        double step, int clayLayer, const LayerFluxArrays& a, double& drainage,
                        double& riverInfiltration, double& riverExfiltration);

// The ice-wedge layer of the column: the first soil layer 1..N-1 with excess
// ice, -9999 when there is none or the coupling is off.
int IceWedgeLayer(const ColumnView& c);

}  // namespace fluvor
