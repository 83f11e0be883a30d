// Heat conduction and freezing in one soil (and snow) column: thermal
// conductivity, the latent heat of freezing, the explicit scheme (interface
// fluxes, temperature changes, update with an overshoot limiter) and the
// implicit scheme (a tridiagonal system solved by the Thomas algorithm), with
// the heat carried by moving water for the advective variant.
//
// Plain functions of numbers on the column arrays of column_view.h: soil
// layers 1..N, snow layers first+1..0 above them, `first` the index just above
// the uppermost active layer; every array pointer points at index 0 and must
// be addressable from -S to N + 1. Interface arrays hold at index i the
// interface below layer i and at index `first` the surface; heat fluxes are
// W/m2 and water fluxes m/s, both positive upward. Temperatures are degC,
// -9999 marking a missing value.
//
// Besides the physics kernels the file holds the pieces of the column step
// that only need numbers: the number of heat sub-steps and their coupling with
// the water inner steps, the freezing temperature of a layer and the thaw
// depth, the frozen thickness below the groundwater table and the initial
// temperature profile between the air and the lower boundary.
#pragma once

#include <vector>

namespace fluvor {

class SoilTableEntry;

// Settings of the heat transport that the kernels read.
struct HeatConstants {
    int method = 11;              // below 11 explicit; 11 implicit conduction; 12 and above also advection
    double lambdaWater = 0.5562;  // W/(m K)
    double lambdaIce = 2.33;      // W/(m K)
    double latentHeat = 334000;   // J/kg
    double rhoWater = 1000;       // kg/m3
};

inline constexpr double kAirConductivity = 0.0262;
// Volumetric heat capacity of the water moving through the column, J/(m3 K).
inline constexpr double kWaterVolumetricCapacity = 4187000;
inline constexpr double kHeatNodata = -9999.0;

// The saturated-case conductivity factors of one layer: Ps = lambda_s^(1 -
// theta_sat), Pw = lambda_w^theta_sat. They depend on the layer's own dry
// conductivity and porosity, so they are kept per layer and computed once when
// the model is set up (no first-use write from the parallel cell loop).
struct SaturatedConductivityFactors {
    std::vector<double> Ps, Pw;  // index 1..N (index 0 repeats layer 1)
};
SaturatedConductivityFactors MakeSaturatedConductivityFactors(const SoilTableEntry& soil, double lambdaWater);

// Thermal conductivity lambda of layers first+1..N from the unfrozen fraction
// fu, the water content theta, the porosity thetaSat and the dry conductivity
// lambdaS of each layer, Ps and Pw their saturated-case factors (all arrays by
// column index); layers -S+1..first get -9999.
void ComputeThermalConductivity(int first, int S, int N, double* lambda, const double* fu, const double* theta,
                                const double* thetaSat, const double* lambdaS, const double* Ps, const double* Pw,
                                const HeatConstants& h);

// dfu (in: d(fu)/dT) becomes the latent term L rho_w (theta - theta_res) dfu,
// J/(m3 K); 0 where theta is at or below theta_res.
void ComputeLatentHeatCapacity(int first, int N, const double* theta, const double* thetaRes, double* dfu,
                               const HeatConstants& h);

// Explicit scheme. Surface temperature: tSurface when it is valid, else
// nFactor * tAir.
void ComputeHeatFluxes(int first, int N, double* qh, const double* lambda, const double* dz, const double* T,
                       double tLower, double tAir, double nFactor, double tSurface);
// stepSeconds: the step as the scheme counts it, in whole seconds for a heat
// sub-step (the solver truncates its length).
void ComputeTemperatureChanges(int first, int N, double* dT, const double* qh, const double* C, const double* dz,
                               double stepSeconds);
// The longest step the explicit scheme holds on the layers first+1..N: each
// new temperature is then a weighted mean of the old ones of the layer, of
// its neighbours and of the boundaries, so that no layer overshoots and no
// oscillation grows. Layer k, with the conductances g of its upper and lower
// interface as ComputeHeatFluxes takes them (2 lambda / dz at the surface and
// the bottom, lambda[i] / ((dz[i] + dz[i+1]) / 2) between layers i and i+1),
// holds dt <= C[k] dz[k] / (g_upper + g_lower); inside a uniform column that
// is dz^2 C / (2 lambda). Infinity where no layer limits the step.
double ExplicitStableStep(int first, int N, const double* lambda, const double* C, const double* dz);
// tNew (set to the old temperatures by the caller) += dT; with limit on, a
// layer cannot overshoot the neighbour the fluxes drive it towards.
void UpdateTemperatures(int first, int N, double* tNew, const double* T, const double* dT, const double* qh,
                        double tLower, double tAir, double tSurface, bool limit);

// Implicit scheme: builds the tridiagonal rows a (sub), b (main), c (super), d
// (right-hand side) of layers first+1..N and solves them into x. tBottom is
// the lower-boundary temperature (the caller turns a heat flux boundary into
// one, LowerBoundaryFromHeatFlux); tWater the temperature of the water that
// macropores add (w, m/s per layer); q the water fluxes of the step across the
// interfaces (q[N] the bottom of the column). Water carries heat upwind with
// method 12 and above.
void SolveImplicitHeatStep(int first, int N, const double* lambda, const double* C, double stepSeconds,
                           double nFactor, double tSurface, const double* dz, const double* T, double* a, double* b,
                           double* c, double* d, double* x, const double* w, const double* q, double tBottom,
                           double tWater, const HeatConstants& h);
// Lower-boundary temperature that carries the heat flux F (W/m2) into layer N.
double LowerBoundaryFromHeatFlux(double flux, double dzN, double lambdaN, double TN);
// Thomas algorithm over rows from..to (a[from] and c[to] are not read); b and
// d are overwritten.
void SolveTridiagonal(int from, int to, const double* a, double* b, const double* c, double* d, double* x);

// One heat sub-step of the layers first+1..N of a column: unfrozen fractions
// and their derivatives from the soil table (and for snow layers from the
// snow property table), conductivities, the latent term, heat capacities,
// then the explicit or the implicit scheme; T takes the new temperatures and
// fu the unfrozen fractions they started from. The explicit scheme takes a
// sub-step longer than it holds (ExplicitStableStep) in equal pieces within
// that bound, each from the properties of the temperatures it starts from.
struct HeatColumnInput {
    const SoilTableEntry* soil = nullptr;
    // Snow layers on the column: table layer k describes column index k - S;
    // first < 0 when the cell holds snow layers.
    const SoilTableEntry* snow = nullptr;
    int S = 0, first = 0;
    const double *dz = nullptr, *theta = nullptr, *thetaRes = nullptr, *thetaSat = nullptr;
    const double *lambdaS = nullptr, *Ps = nullptr, *Pw = nullptr;  // by layer, see ComputeThermalConductivity
    const double *w = nullptr, *q = nullptr;                        // water of the step (method 12 and above)
    double tAir = 0, tSurface = 0, nFactor = 1, tLower = 0, tWater = 0;
    bool heatFluxBoundary = false;  // then lowerHeatFlux (W/m2) sets the bottom
    double lowerHeatFlux = 0;
    double cWater = 4187, cIce0 = 2090, cIce20 = 1940;
};
struct HeatColumnArrays {
    double *T, *fu, *dfu, *lambda, *C, *qh, *dT, *tNew, *a, *b, *c, *d, *x;
};
void RunHeatSubStep(int N, const HeatColumnInput& in, const HeatColumnArrays& w, double stepSeconds,
                    const HeatConstants& h);
// The first part of a heat sub-step: fu, the latent term in dfu, lambda and C
// of the layers first+1..N at the temperatures T.
void ComputeHeatProperties(int N, const HeatColumnInput& in, const HeatColumnArrays& w, const HeatConstants& h);

// Number of heat sub-steps of a time step of stepSeconds: grows while the
// trial change dT1 of the top layer is large against the air-soil difference
// (down to the shortest step) or the step is longer than the longest step.
// shortest and longest must be greater than 0.
int HeatSubStepCount(double dT1, double tAir, double tTop, double stepSeconds, double shortest, double longest);
// Couples H heat steps with N' water inner steps (limit L): both counts may
// grow; afterwards every water step runs H / N' heat steps.
void CoupleHeatAndWaterSteps(int& heatSteps, int& waterSteps, int limit);

// Freezing temperature of a layer from its unfrozen-fraction table (r steps,
// value k at -10 k / r degC): the first step whose fraction is not above se.
double FreezingTemperature(const std::vector<double>& unfrozenFraction, int steps, double se);
// Thaw depth relative to the surface (0 or negative): the deepest crossing of
// the layer freezing temperatures between a thawed layer and a frozen one
// below it, or the column bottom when the lowest layer is thawed and the lower
// boundary is not. hgeo: level 0 the surface, level k the bottom of layer k.
double ThawDepth(int N, const double* T, const double* Tf, const double* hgeo, double tLower);
// Thickness of frozen soil below the height H (the groundwater table).
// surfaceTemperature is nf * Ts of the last heat sub-step.
double FrozenThicknessBelow(int N, const double* T, const double* Tf, const double* hgeo, double tLower,
                            double surfaceTemperature, double H);

// Initial profile: T[0] = tLower, layer k between the air temperature at the
// surface and tLower at the column bottom, linear in the depth of its centre.
void InitialTemperatureProfile(int N, const double* hgeo, double tAir, double tLower, double* T);
// Lower-boundary temperature from the elevation when no grid gives it.
inline double LowerBoundaryTemperature(double base, double lapseRate, double elevation) {
    return base + lapseRate * elevation;
}

}  // namespace fluvor
