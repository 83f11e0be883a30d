// The column operations as members of the model: each builds the view of one
// cell and hands it with the caller's work arrays to the plain kernel.
#include "unsatzone/unsatzonmodellklasse.h"

namespace fluvor {

// Builds the view afresh from the grids. Scalars are copied, so a change to the view's table
// layer, table distance or baseflow, as RunInnerStep makes, stays in the view until a caller books
// it. Settings, soil entry, snow properties and fu are pointers and must outlive the view. A field
// whose grid is not allocated keeps its ColumnView default.
ColumnView unsatzonmodellklasse::CellView(int row, int col, const double* fu) const {
    ColumnView v;
    v.settings = &columnSettings;
    v.soil = &SoilOf(row, col);
    // Snow layers, when the model carries them, sit above the soil.
    v.snow = snowLevels > 0 ? &layeredSnowProperties[1] : nullptr;
    v.N = layerCount;
    // Soil layers count 1..N downward and snow layers sit at 0 and below: with three snow levels
    // they are -2, -1 and 0. This is the model's number of levels, not the cell's present pack,
    // and a nonzero value alone makes RunInnerStep choose the unbuffered balance.
    v.S = snowLevels;
    v.fu = fu;
    // The grid value goes in unclamped. RunInnerStep limits the table layer to 1..N itself, so a
    // stored 0 becomes 1 there but reaches the single operations below as 0.
    if (groundwaterLevel.grid) v.groundwaterLevel = static_cast<int>(groundwaterLevel.grid[row][col]);
    // Metres relative to the surface, zero or negative: -1.5 puts the table 1.5 m below z[0].
    if (groundwaterDistance.grid) v.groundwaterDistance = groundwaterDistance.grid[row][col];
    if (drainageLevel.grid) v.drainageLevel = static_cast<int>(drainageLevel.grid[row][col]);
    if (tangensBeta.grid) v.tanBeta = tangensBeta.grid[row][col];
    const double code = subbasinGrid[row][col];
    // The range is tested on the floating-point code before the cast, so a nodata code outside it
    // never indexes zoneIndex. The upper bound is inclusive, hence zoneIndex needs maxSubbasinCode
    // + 1 entries.
    if (code >= 1 && code <= maxSubbasinCode && zoneIndex) {
        const auto s = static_cast<std::size_t>(zoneIndex[static_cast<int>(code)]);
        // One comparison covers both ends: a negative integer index wraps to a huge unsigned value
        // and fails it too, leaving the default density.
        if (s < channelDensity.size()) v.drainageDensity = channelDensity[s];
    }
    v.riverRecords = riverStorageRecords;
    if (riverDepthGrid) v.riverDepth = riverDepthGrid[row][col];
    if (riverWidthGrid) v.riverWidth = riverWidthGrid[row][col];
    if (kolmationGrid) v.kolmation = kolmationGrid[row][col];
    v.tracerCount = tracerCount;
    // Code 0 is already a lake; negative codes mean none. RunInnerStep skips the macropores of a
    // lake cell once its pond holds 1 mm.
    v.lakeCell = lakeCodes && lakeCodes[row][col] >= 0;
    if (pondingStorage.grid) v.pondingStorage = pondingStorage.grid[row][col];
    // An address, not a copy: the view refers to the grid's own cell, so the grid must stay
    // allocated while the view is used.
    if (infiltrationSaturation.grid) v.saturationFlag = &infiltrationSaturation.grid[row][col];
    v.hasLimitingLayer = false;
    // A rate in m/s, positive out of the column. RunInnerStep replaces it in its view with the
    // rate left after its baseflow stage.
    if (baseflow.grid) v.baseflow = baseflow.grid[row][col];
    if (permafrostThawDepth) v.thawDepth = permafrostThawDepth[row][col];
    if (excessIceFactor.stack) v.excessIce = excessIceFactor.stack[row][col];
    return v;
}

double unsatzonmodellklasse::DarcyFlux(double K, double hUpper, double hLower, double dzUpper, double dzLower) {
    // The namespace prefix is essential: unqualified, the name would find this member first and
    // the call would recurse without end. The same hiding applies to the other wrappers.
    return fluvor::DarcyFlux(K, hUpper, hLower, dzUpper, dzLower);
}

double unsatzonmodellklasse::LimitInterfaceFlux(int k, int row, int col, const double* z, double* qi,
                                                const double* h, double thetaOldK, double thetaOldK1,
                                                double qAbove, double qk, double qBelow, double step,
                                                const double* fu, const double* thetaRes, const double* thetaSat) {
    // The view is a temporary, which cannot bind to a non-const reference, so results come back
    // through the return value, arrays and reference arguments. RunInnerStep takes a modifiable
    // view and therefore needs a named one.
    return fluvor::LimitInterfaceFlux(CellView(row, col, fu), k, z, qi, h, thetaOldK, thetaOldK1, qAbove, qk,
                                      qBelow, step, thetaRes, thetaSat);
}

double unsatzonmodellklasse::IntegrateProfile(const SoilTableEntry& soil, const double* dz, const double* values,
                                              int mode, double topDepth, double bottomDepth) {
    return fluvor::IntegrateProfile(soil, dz, values, mode, topDepth, bottomDepth);
}

// Demands are rates in m/s: 0.36 mm in a 3600 s step is 0.36 / 3.6e6 = 1e-7. Water contents are
// const here, so the caller must subtract the distributed uptake itself. rootDepth is a modifiable
// reference; RunInnerStep passes a fresh copy for each land use.
int unsatzonmodellklasse::DistributeEvapotranspiration(int row, int col, const RootUptakeParameters& p,
                                                       double potentialEvaporation, double step,
                                                       double evaporationDepth, double& rootDepth, double coverage,
                                                       double potentialTranspiration, const double* dz,
                                                       const double* thetaSat, const double* thetaRes,
                                                       const double* theta, const double* z,
                                                       const EvapotranspirationArrays& a, const double* fu) {
    return fluvor::DistributeEvapotranspiration(CellView(row, col, fu), p, potentialEvaporation, step,
                                                evaporationDepth, rootDepth, coverage, potentialTranspiration, dz,
                                                thetaSat, thetaRes, theta, z, a, layerCount);
}

// First stage of each iteration, since the fluxes need h. RunInnerStep passes the count of
// finished passes as mode, starting at 0, and keeps meanSuction and suctionOld across passes;
// resetting them between passes would lose that carried state.
void unsatzonmodellklasse::ComputeHydraulicHeads(int first, int row, int col, int mode, int startLayer,
                                                 double& meanSuction, const double* inf, const double* exf,
                                                 double* suctionOld, const double* thetaOld,
                                                 const double* thetaMean, double* h, const double* z,
                                                 const double* fu, const double* thetaRes,
                                                 const double* thetaSat) {
    fluvor::ComputeHydraulicHeads(CellView(row, col, fu), first, mode, startLayer, meanSuction, inf, exf,
                                  suctionOld, thetaOld, thetaMean, h, z, thetaRes, thetaSat);
}

// Needs the heads of the same pass. Vertical fluxes are positive upward: a negative q[first] is
// water entering at the top. The three totals return as rates, which RunInnerStep multiplies by
// step * 1000 to get mm.
void unsatzonmodellklasse::ComputeLayerFluxes(int first, int row, int col, int startLayer, double drainDistance,
                                              double inputRate, double step, int clayLayer,
                                              const LayerFluxArrays& a, double& drainage,
                                              double& riverInfiltration, double& riverExfiltration,
                                              const double* fu) {
    fluvor::ComputeLayerFluxes(CellView(row, col, fu), first, startLayer, drainDistance, inputRate, step,
                               clayLayer, a, drainage, riverInfiltration, riverExfiltration);
}

// Runs between the flux computation and the content update, so that the update works with balanced
// fluxes. RunInnerStep allows 10 passes.
void unsatzonmodellklasse::BalanceLayerFluxes(int first, int row, int col, int passLimit, int startLayer,
                                              double step, const BalanceArrays& a, double& riverInfiltration,
                                              double& riverExfiltration, const double* fu) {
    fluvor::BalanceLayerFluxes(CellView(row, col, fu), first, passLimit, startLayer, step, a, riverInfiltration,
                               riverExfiltration);
}

// Nothing here checks which variant suits the column; the caller chooses. RunInnerStep takes this
// one when the column has fewer than kBufferedBalanceLayers layers and the model no snow levels.
void unsatzonmodellklasse::BalanceLayerFluxesBuffered(int first, int row, int col, int passLimit,
                                                      int startLayer, double step, const BalanceArrays& a,
                                                      double& riverInfiltration, double& riverExfiltration,
                                                      const double* fu) {
    fluvor::BalanceLayerFluxesBuffered(CellView(row, col, fu), first, passLimit, startLayer, step, a,
                                       riverInfiltration, riverExfiltration);
}

// Closes a pass and returns the error that decides on another. The iteration number counts from 1
// here, unlike the mode of the heads. After pass 21 RunInnerStep accepts five times the error,
// 5e-5 instead of 1e-5 by default.
double unsatzonmodellklasse::UpdateWaterContents(int first, int row, int col, int iteration, int startLayer,
                                                 double step, const double* inf, const double* exf, double* theta,
                                                 double* thetaMean, const double* thetaOld, const double* q,
                                                 const double* qi, const double* dz, int& averagingCount,
                                                 double& clippedWater, const double* fu) {
    return fluvor::UpdateWaterContents(CellView(row, col, fu), first, iteration, startLayer, step, inf, exf, theta,
                                       thetaMean, thetaOld, q, qi, dz, averagingCount, clippedWater);
}

void unsatzonmodellklasse::ReinfiltrateRiverWater(int row, int col, double step, int L, double* inf, double* exf,
                                                  double* riverConcentrations, const double* thetaRes,
                                                  const double* thetaSat, const double* thetaOld,
                                                  const double* thetaMean, const double* z, const double* h,
                                                  const double* dz, double& infiltrationTotal,
                                                  double& exfiltrationTotal, const double* fu) {
    fluvor::ReinfiltrateRiverWater(CellView(row, col, fu), step, L, inf, exf, riverConcentrations, thetaRes,
                                   thetaSat, thetaOld, thetaMean, z, h, dz, infiltrationTotal, exfiltrationTotal);
}

// gOld and gNew are table heights on the scale of z, not distances: with z[0] = 100 and a distance
// of -2, pass 98.
double unsatzonmodellklasse::ComputeGroundwaterRecharge(int row, int col, int o, int n, double gOld, double gNew,
                                                        double step, double m, const double* z,
                                                        const double* theta, const double* thetaSat,
                                                        const double* thetaOld, const double* qb, const double* dz,
                                                        const double* q, double infiltrationTotal,
                                                        double exfiltrationTotal) {
    // No fu is handed over, so a kernel change that reads it would need a new parameter here; the
    // same holds for the two operations below.
    return fluvor::ComputeGroundwaterRecharge(CellView(row, col, nullptr), o, n, gOld, gNew, step, m, z, theta,
                                              thetaSat, thetaOld, qb, dz, q, infiltrationTotal, exfiltrationTotal);
}

void unsatzonmodellklasse::ComputeInfiltration(int row, int col, int limitingLayer, double& depthUsed,
                                               const double* dz, const double* z, const double* theta, double& r,
                                               double& excess, double m) {
    fluvor::ComputeInfiltration(CellView(row, col, nullptr), limitingLayer, depthUsed, dz, z, theta, r, excess, m);
}

// Unlike ComputeInfiltration, this may change theta directly, and r as well. RunInnerStep
// therefore calls it before root uptake and passes the resulting r on as the input rate of the
// layer fluxes.
double unsatzonmodellklasse::ComputeMacroporeInfiltration(int row, int col, double& r, const double* dz,
                                                          double* capacity, const double* thetaSat, double m,
                                                          double* theta, double* w) {
    return fluvor::ComputeMacroporeInfiltration(CellView(row, col, nullptr), r, dz, capacity, thetaSat, m, theta,
                                                w);
}

}  // namespace fluvor
