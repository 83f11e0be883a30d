// One inner step of a soil column: surface water and ponding, macropores,
// root uptake and soil evaporation, baseflow, the fixed-point iteration of
// the vertical water movement over the column kernels, interflow, the
// groundwater table inside the column, recharge and the surface balance.
// A plain function of one column (see column_view.h for the indexing); the
// per-step driver calls it for each inner step of a cell and books the
// amounts it returns into the cell's grids.
#pragma once

#include "unsatzone/column_boundary_exchanges.h"
#include "unsatzone/column_view.h"

namespace fluvor {

// The water content at which a layer holds its drainable water no longer
// (suction 3.45 m).
double LayerFieldCapacity(const ColumnView& c, int k, const double* thetaRes, const double* thetaSat);
// The water (m) layers 1..N hold above their field capacity: what the column
// gives the aquifer as its baseflow.
double WaterAboveFieldCapacity(const ColumnView& c, int N, const double* theta, const double* dz,
                               const double* thetaRes, const double* thetaSat);

// The height of the groundwater table in layer l (the table's layer): at the
// surface when a saturated top layer holds it, at the top of a saturated
// layer l, within it in proportion to its water above field capacity fc
// (thetaInLevel its content), else at its bottom; z the layer bottoms (z[0]
// the surface), dz the thicknesses.
double GroundwaterTableHeight(int l, double theta1, double thetaInLevel, double fc, const double* z, const double* dz,
                              const double* thetaSat);

// Inputs of one inner step; amounts are mm per inner step.
struct InnerStepInput {
    double step = 3600;                 // dt, s
    int innerSteps = 1;                 // inner steps of the sub-step, each lasting dt
    double waterInput = 0;              // W
    // PT of a cell with one land-use layer; with landuses given, the
    // potential transpiration of each layer comes in InnerStepArrays::pt.
    double potentialTranspiration = 0;
    double potentialEvaporation = 0;    // PE
    double maxPonding = 0;              // mm; 0 or less: no ponding
    // The cell is one of a lake the routing computes: its pond is the lake's
    // water, which the lake levels and lets out above its top, so the pond
    // keeps all the water that stays on the surface whatever maxPonding is.
    bool lakePond = false;
    double baseflowRate = 0;            // QB, m/s, positive out of the column
    double siltingUpRunoff = 0;         // silting-up water that runs off without entering the soil
    bool macropores = false;
    // The land-use layers 1..landuseLayers of the cell; without them one
    // layer with roots, rootDepth and coverage.
    const LanduseLayer* landuses = nullptr;
    int landuseLayers = 1;
    RootUptakeParameters roots;
    double rootDepth = 0;               // m
    double coverage = 1;
    // Snow on the cell (solid store above 10 mm, layered snow off): this
    // share of the water input runs off at once.
    bool snowCovered = false;
    double snowRunoffFraction = 0;
    double drainDistance = 0;
    int clayLayer = -9999;
    double maxError = 1e-5;
    double maxIterations = 100;
    // Index above the uppermost active layer: 0 on bare soil, -n under n
    // snow layers (the water input then reaches the top of the pack).
    int first = 0;
};

// Whether water stands on the cell's surface between inner steps.
inline bool Ponds(const InnerStepInput& in) { return in.maxPonding > 0 || in.lakePond; }

// Cell state carried from one inner step to the next.
struct InnerStepState {
    double pond = 0;            // ponding storage, mm
    int groundwaterLevel = 1;   // layer of the table
    double groundwaterDistance = 0;  // m, 0 or negative
    double thetaInGroundwaterLevel = 0;
};

// What the inner step gives; every amount in mm per inner step.
struct InnerStepResult {
    double directRunoff = 0;       // qdir x f
    double interflow = 0;          // every lateral outflow, drains included
    double drainage = 0;           // the drains' share of it
    double baseflow = 0;           // water that left the column to the groundwater (negative: entered)
    // With the groundwater model on: the baseflow the aquifer has taken from
    // the cell already that no layer of the column could give.
    double unmetBaseflow = 0;
    double transpiration = 0;      // real transpiration of every land-use layer (pond and soil)
    double evaporation = 0;        // real soil evaporation
    double infiltrationExcess = 0;
    double totalInfiltration = 0;
    double macroporeInfiltration = 0;
    double recharge = 0;
    double riverInfiltration = 0;  // river water that entered the column
    double riverExfiltration = 0;  // groundwater that left into the river
    double clipped = 0;            // water removed by the clip of the contents (for Balance)
    double snowIntoSoil = 0;       // water that left the bottom of the snow pack into the soil
    // With ponding: what the column gave the pond across its surface
    // (exfiltration less infiltration, macropores included); the pond's
    // change is its water input, less what it gave the transpiration, plus
    // this, less what stands above its limit and runs off.
    double pondExchange = 0;
    double pondTranspiration = 0;  // the part of transpiration the pond served
    bool tableFell = false;        // the groundwater table ended lower than it began
    int rootLayers = 0;
    int iterations = 0;
    double error = 0;
};

// Work arrays of the inner step, each addressable -S..N+S+1 (pointing at 0).
struct InnerStepArrays {
    double *dz, *z, *thetaSat, *thetaRes, *theta, *thetaOld, *thetaMean, *h, *suctionOld, *q, *qi, *inf, *exf,
        *ksat, *qb, *qd, *qt, *qe, *w, *capacity, *rootFraction, *withdrawals, *weights, *thetaFc, *riverConc;
    // Transpiration and evaporation asked of each layer by one land use
    // (qt and qe then hold what all land uses took).
    double *qtLanduse = nullptr, *qeLanduse = nullptr;
    // Per land-use layer 0..n (mm per inner step): the potential
    // transpiration still open (in, lowered by what the pond gives) and the
    // real transpiration (out; index 0 the cell's total with the soil
    // evaporation). Needed with InnerStepInput::landuses.
    double *pt = nullptr, *rt = nullptr;
};

// Excess ice of the layers 1..N that melted and left its layer as interflow
// (qi, m/s; f converts a rate into mm of the inner step): the ice store ice[l]
// (mm of water, nodata where none) loses it and the layer thins by the ice's
// volume, 1.1 times the water, never below its soil thickness; the layers
// above sink with it (hgeo: level 0 the surface, l the bottom of layer l). A
// layer keeps its water: the melt water already left it with the interflow,
// so the water content follows the new thickness. Returns whether any layer
// moved.
bool MeltExcessIce(int N, double f, const double* qi, const double* thickness, double* ice, double* dz,
                   double* theta, double* hgeo);

// Advances the column by one inner step; view.groundwaterLevel,
// groundwaterDistance and baseflow follow the state as it changes.
InnerStepResult RunInnerStep(ColumnView& view, const InnerStepInput& in, InnerStepState& state,
                             const InnerStepArrays& a);

}  // namespace fluvor
