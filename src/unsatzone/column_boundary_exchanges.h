// Exchanges of one soil column across its edges in one sub-step: roots and
// soil evaporation, the river running through the cell, the groundwater
// table, infiltration at the surface and macropores (see column_view.h for the
// indexing and units).
#pragma once

#include "unsatzone/column_view.h"

namespace fluvor {

// Land-use parameters of the root water uptake.
struct RootUptakeParameters {
    double rootDist = 0;      // shape of the root distribution
    double hReduDry = 0;      // suction (m) below which the dry stress begins
    double limitReduWet = 1;  // share of theta_sat above which the wet stress begins
    double tReduWet = 1;      // uptake factor at saturation
};

// One land-use layer of a cell as its roots see it.
struct LanduseLayer {
    bool valid = true;  // the cell holds a land use in this layer
    RootUptakeParameters roots;
    double rootDepth = 0;  // m
    double coverage = 1;   // vegetation coverage degree
};

// Outputs and work arrays of DistributeEvapotranspiration, all per layer.
struct EvapotranspirationArrays {
    double* rootFraction = nullptr;  // out
    double* transpiration = nullptr; // T_r (out, m/s)
    double* evaporation = nullptr;   // E_s (out, m/s)
    double* withdrawals = nullptr;   // in/out; index 0 collects the soil evaporation
    double* weights = nullptr;       // work
};

// Spreads the potential transpiration over the rooted layers with Feddes-shaped
// water stress and takes the soil evaporation from the top layers. Returns the
// number of rooted layers; rootDepth is raised to dz[1] when smaller.
int DistributeEvapotranspiration(const ColumnView& c, const RootUptakeParameters& p, double potentialEvaporation,
                                 double step, double evaporationDepth, double& rootDepth, double coverage,
                                 double potentialTranspiration, const double* dz, const double* thetaSat,
                                 const double* thetaRes, const double* theta, const double* z,
                                 const EvapotranspirationArrays& a, int redistributionLimit);

// River-groundwater exchange of a river cell: fills inf (losing river) or exf
// (gaining river) per layer and the two totals (m/s). The river water drawn is
// reserved in the sub-basin's record under the model's one lock, in the same
// section that tests what the river still holds, so concurrent cells never
// draw more than the river gives in the sub-step.
void ReinfiltrateRiverWater(const ColumnView& c, double step, int L, double* inf, double* exf,
                            double* riverConcentrations, const double* thetaRes, const double* thetaSat,
                            const double* thetaOld, const double* thetaMean, const double* z, const double* h,
                            const double* dz, double& infiltrationTotal, double& exfiltrationTotal);

// Turns the cell's reservation into its withdrawal once the inner step's river
// infiltration (m/s) is final: the record keeps rate * cellsize^2 / innerSteps
// for the cell (the record holds the sub-step's mean draw, and the inner step
// lasts that share of the sub-step) and the reservation is cleared.
void SettleRiverWithdrawal(const ColumnView& c, double infiltrationRate, int innerSteps = 1);

// Recharge of the groundwater table in the inner step (mm; negative for
// capillary rise). o and n are the old and new table layers, gOld and gNew the
// table elevations, m = step * 1000, qb the inflow from the groundwater per
// layer (qb[0] the part left unplaced).
double ComputeGroundwaterRecharge(const ColumnView& c, int o, int n, double gOld, double gNew, double step,
                                  double m, const double* z, const double* theta, const double* thetaSat,
                                  const double* thetaOld, const double* qb, const double* dz, const double* q,
                                  double infiltrationTotal, double exfiltrationTotal);

// Infiltration of the input r (mm per sub-step) by saturation excess and by
// Green-Ampt infiltration excess; r becomes the infiltrating part, excess the
// rest; depthUsed is the depth whose free pore volume was counted.
void ComputeInfiltration(const ColumnView& c, int limitingLayer, double& depthUsed, const double* dz,
                         const double* z, const double* theta, double& r, double& excess, double m);

// Macropore flow of the input rate r (m/s): fills the layers above MacroDepth
// from below, at most their capacity each. Returns the water taken (mm) and
// lowers r by it; theta rises and w receives the rate per layer.
double ComputeMacroporeInfiltration(const ColumnView& c, double& r, const double* dz, double* capacity,
                                    const double* thetaSat, double m, double* theta, double* w);

}  // namespace fluvor
