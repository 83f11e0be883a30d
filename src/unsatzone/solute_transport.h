// Solute transport through one soil column for one inner step: every tracer
// moves with the water across the layer interfaces, leaves with interflow, the
// drainage to the groundwater and the exfiltration into the river, enters with
// the matrix infiltration, the macropores, river infiltration (and groundwater
// inflow when the groundwater model runs),
// is mixed over the saturated part of the column and finally decays.
//
// A plain function of numbers: the per-step driver hands over the water fluxes
// the inner step made final (column_view.h indexing: layers 1..N from the top,
// interface i below layer i, index 0 the surface; fluxes m/s, positive
// upward) and the cell's tracer states.
//
// Layer states: a non-evaporating tracer keeps the solute amount of a layer
// (concentration unit x mm), so its concentration rises when water
// evaporates; an evaporating tracer keeps the concentration of the layer
// water. Index 0 holds the surface input of the inner step (amount or
// concentration); what the input leaves on the surface stays there, and a
// non-evaporating amount an upward surface flux carries out of layer 1 joins
// it, so that no solute is lost at the surface.
#pragma once

namespace fluvor {

// What the kernel reads of one tracer's settings.
struct SoluteTracer {
    bool evaporating = false;
    double maxConc = 0;       // largest concentration the moved water may carry
    bool radioactive = false;
    double decayFactor = 1;   // share left after this call
};

// One column's water movement of the inner step.
struct SoluteColumn {
    int N = 0;                  // soil layers
    int groundwaterLayer = 1;   // L: layer of the table; L..N are mixed
    double step = 3600;         // s
    // Per layer (index 0..N, interfaces for q): fluxes m/s, contents, depths m.
    const double* q = nullptr;
    const double* theta = nullptr;     // new contents
    const double* thetaOld = nullptr;  // contents at the start of the inner step
    const double* thetaSat = nullptr;
    const double* dz = nullptr;
    const double* z = nullptr;         // layer bottoms below the reference (z[0] surface)
    const double* qi = nullptr;        // interflow
    const double* qd = nullptr;        // drainage into the groundwater
    const double* qb = nullptr;        // inflow from the groundwater
    const double* inf = nullptr;       // river infiltration
    const double* exf = nullptr;       // exfiltration into the river
    const double* w = nullptr;         // water the macropores put into each layer; may be none
    // River concentrations [k * tracers + t] of the cell's sub-basin; may be
    // none when nothing infiltrates.
    const double* riverConc = nullptr;
    // S, m/s: the surface water of the inner step that did not enter the
    // matrix at the top, macropore water included; the surface load is
    // spread over S and the infiltration in proportion to the water.
    double surfaceInflow = 0;
    double exfiltrationTotal = 0;   // of the inner step
    double interflowVolume = 0;     // of the inner step
    double baseflow = 0;            // the cell's baseflow value
    bool groundwaterModelOn = false;
    // Of the first groundwater layer, m; the part below the column mixes
    // with the saturated layers.
    double aquiferThickness = 0;
};

// Work arrays (each 0..N) the kernel fills for the cell.
struct SoluteWork {
    double *V, *frac, *qiS, *qdS, *exfS, *qS;
    // Per layer overrun by its outflows: the water passing beyond its own
    // (m/s) and, when that is not the start state of the layer below, what
    // it carries per unit of flow (per tracer, set in the call).
    double *passing, *mix;
};

// Per-tracer results (t = 0..tracers-1). interflow is set (not added) for the
// cell; toGroundwater and exfiltrated are the per-tracer sums of the call;
// groundwaterConc (in/out, may be none without the groundwater model) is the
// concentration of the first groundwater layer. With the groundwater model
// on, the non-evaporating solute drained into the groundwater (less what
// came up with its water) joins that layer's water in the mixing: it is
// reported in toGroundwater but stays in the groundwater.
// groundwaterExchange (in, may be none) is the solute the groundwater
// model's flow brought into the first groundwater layer under the cell in
// the call (concentration x m3 of water per m2): the column holds that
// layer's solute, so it joins the saturated layers in the mixing.
struct SoluteOutputs {
    double* interflow = nullptr;
    double* toGroundwater = nullptr;
    double* exfiltrated = nullptr;
    double* groundwaterConc = nullptr;
    const double* groundwaterExchange = nullptr;
};

// Receives the three flux terms of every layer and tracer, for the
// floating-point-error report; may be none.
using SoluteFluxReport = void (*)(void* context, double inTop, double outBottom, double inRiver, int layer,
                                  int tracer);

// Moves the tracers through the column. state[t][0..N] is updated in place;
// stateStart[t][0..N] receives the states at the start of the call.
void TransportSolutes(const SoluteColumn& c, const SoluteTracer* tracers, int tracerCount, double* const* state,
                      double* const* stateStart, const SoluteWork& w, const SoluteOutputs& out,
                      SoluteFluxReport report = nullptr, void* reportContext = nullptr);

}  // namespace fluvor
