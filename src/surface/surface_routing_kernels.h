// The cell numerics of overland flow (flow-path methods 1 to 5) as plain
// functions of numbers: roughness, drag of crop stems, slope and aspect, flow
// weights, stable step. The model's per-cell routines gather the numbers from
// grids and land-use values and call these.
#pragma once

namespace fluvor {

// Degrees to radians as the flow weights turn aspect deviations.
inline constexpr double kAspectDegToRad = 0.017453;
// Radians to degrees of the slope routine.
inline constexpr double kSlopeRadToDeg = 57.29577951307855;
inline constexpr double kDiagonal = 1.4142135;

// Drag coefficient of a crop stem at the stem Reynolds number R.
double StemDragCoefficient(double stemReynolds, double cWR);

// The Strickler coefficient of a conserving cultivation: 1 / f with the
// friction factor f = a (100 residueCover)^b / Re^e, Re = 4e6 v h; the
// coefficients are coeffLow below Re 20000, else coeffHigh.
double StricklerConserving(double v, double h, double residueCover, const double coeffLow[3],
                           const double coeffHigh[3]);

// Land-use values and settings of the non-conserving cultivation.
struct CropRoughness {
    double kSt;         // Strickler coefficient of the bare surface
    double ax, ay;      // stem distances (m)
    double cWR;         // drag coefficient at high stem Reynolds numbers
    double dP;          // stem diameter (m)
    double minFlowDepthCrops;
    double maxErrorANL;
    int maxStepsANL;
};

// The Strickler coefficient of a non-conserving cultivation: the bare
// surface's coefficient combined with the drag of the stems (wake length and
// width, Froude-number dependent water-surface drop). Not positive or not a
// number: 0.001.
double StricklerNonConserving(const CropRoughness& crop, double v, double h, double s);

// The cultivation's Strickler coefficient: 1 conserving, 2 non-conserving,
// else the bare surface's kSt.
double StricklerCoefficient(int cultivation, const CropRoughness& crop, const double coeffLow[3],
                            const double coeffHigh[3], double residueCover, double v, double h, double s);

// Plan curvature of a cell from the elevations of its 3 x 3 window
// z[row][col] (row 0 above), cell size cs; 0 on a flat cell.
double PlanCurvature(const double z[3][3], double cs);

// Aspect from central differences of the four orthogonal neighbour surfaces
// (surface[d] for d = 1, 3, 5, 7; other entries unused), in degrees.
double AspectFromCentralDifferences(double north, double east, double south, double west, double cs);

// Main direction (1..8) of an aspect in degrees, and with spread the side
// shares: weights[1..8] get the main share and, when sideShares is set, the
// counter-clockwise and clockwise neighbours their shares; normalised to sum 1.
// weights has 9 entries, entry 0 unused.
int AspectWeights(double angle, bool spread, bool sideShares, double weights[9]);

// Stable inner step of a cell: min over directions with weight and velocity
// above 1e-4 of cs / velocity; start is the step so far.
double CellStableStep(const double weights[9], const double velocities[9], double cs, double start);

// Rill concentration: the flow concentrates when the bed shear stress
// (k / kSt)^1.5 y 9815 s^2 reaches the critical shear stress.
bool RillsForm(double k, double kSt, double y, double s, double criticalShearStress);

}  // namespace fluvor

namespace fluvor {

// Length (s) of the inner steps of a sub-step of T seconds from the Courant
// step dtc of its first inner step: T split into whole steps no longer than
// dtc, T / (floor(T / dtc) + 1), then held within [minStep, maxStep].
double InnerStepLength(double T, double dtc, double minStep, double maxStep);

// Conductance of a cell for the water-level method: k in a river cell,
// otherwise k times the water depth, which counts at least 0.02 m so that
// water can enter a dry cell.
inline double CellConductance(double k, double depth, bool river) {
    if (river) return k;
    return k * (depth > 0.02 ? depth : 0.02);
}

// Conductance of the interface between two cells: the harmonic mean, 0 when
// neither conducts.
inline double InterfaceConductance(double a, double b) { return a + b > 0 ? 2 * a * b / (a + b) : 0.0; }

// The level (and depth) a neighbour presents to a cell of level zc on ground
// Zc: a river neighbour drains to the cell's ground; a neighbour standing
// above the cell's level adds its depth on top of the cell's level; otherwise
// the neighbour's level, not below the cell's ground.
struct NeighbourLevel {
    double level;
    double depth;
};
inline NeighbourLevel EffectiveNeighbourLevel(double zc, double Zc, double dc, bool exists, bool river, double zn,
                                              double Zn) {
    if (!exists) return {zc, dc};
    if (river) return {Zc, 0.0};
    const double dn = zn - Zn;
    if (Zn > zc) return {zc + dn, dn};
    return {zn > Zc ? zn : Zc, zn < Zc ? 0.0 : dn};
}

// One relaxation of a water level: the old level weighted by the storage
// weight a = dx dy / (SK dt) against the mean of the four effective neighbour
// levels; a = -1 (a negative conductance sum) gives the ground.
inline double RelaxedLevel(double a, double oldLevel, double neighbourSum, double ground) {
    if (a == -1.0) return ground;
    return (a * oldLevel + 0.25 * neighbourSum) / (a + 1.0);
}

}  // namespace fluvor
