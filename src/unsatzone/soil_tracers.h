// Tracers in the soil columns: what the soil model keeps per tracer beside the
// column kernel of solute_transport.h, and the two surface rules of a column
// (the load the water input brings, the share the direct runoff takes away).
//
// A tracer's column state (its stack "concstor_tracer_<k>_<model>", levels
// 0..N) holds, for a non-evaporating tracer, solute amounts (concentration
// unit x mm) and, for an evaporating one, concentrations; level 0 is the load
// on the soil surface, which carries over from one inner step to the next.
#pragma once

#include <string>
#include <vector>

#include "framework/exact_sum.h"
#include "framework/model_statistic.h"
#include "unsatzone/solute_transport.h"

namespace fluvor {

// The surface load after the water input of an inner step (water mm with the
// input concentration) joined it. With a pond (pondBefore mm standing before
// the input) an evaporating tracer's load is the mix of the pond and the
// input; without one it is the input's concentration.
double AddSurfaceInput(const SoluteTracer& tracer, double load, double water, double concentration, bool ponding,
                       double pondBefore);

// The solute the direct runoff of an inner step takes from the surface load:
// runoff (mm) is the part of the surface water left after infiltration
// (surfaceWater mm, runoff included) that leaves; a non-evaporating load
// leaves in that share, at most at the tracer's largest concentration, and is
// taken from load. Returns the solute amount (concentration unit x mm); an
// evaporating tracer leaves at the load's concentration.
double TakeDirectRunoffSolute(const SoluteTracer& tracer, double& load, double runoff, double surfaceWater);

// Per tracer, what the soil model keeps beside the grids it registers.
struct SoilTracer {
    // Flags, largest concentration (none when not positive) and the decay
    // factor per sub-step.
    SoluteTracer kernel;
    double soilIni = 0;
    double groundwaterIni = 0;
    // Concentration of the water input, and of the first groundwater layer
    // (groundwater model on).
    double** input = nullptr;
    double** groundwater = nullptr;
    // The solute the groundwater model's flow brought into its first layer
    // under each cell in its last sub-step (concentration x m3 per m2). The
    // columns hold that layer's solute: its saturated layers and the aquifer
    // below take it in their next sub-step.
    double** groundwaterExchange = nullptr;
    // Concentration of the water the silting-up model sends to the direct
    // runoff; none without that model.
    double** siltingUp = nullptr;
    // The solute of the water standing on the land (an amount, the
    // concentration for a tracer that evaporates): the silting-up model's
    // store, or the surface routing's own grid without that model. None
    // without either.
    double** land = nullptr;
    // Sub-basin concentration of the runoff Qg, one row per output step.
    ModelStatistic statistic;
    // Per sub-basin 0..m over the step: the solute the baseflow carried
    // (value) and the water it came with (area, weight).
    std::vector<ExactZoneSum> baseflowSums;
    // Per sub-basin 0..m over the step, when irrigation pumps out of the
    // baseflow: the baseflow's solute less the pumped water's (value), over
    // the cells as the baseflow's water weighs them (area).
    std::vector<ExactZoneSum> baseflowNetSums;
    // Per sub-basin 0..m and zone 0..maxzeit: what the sub-step added to the
    // direct-runoff and interflow queues, folded in once per sub-step.
    std::vector<std::vector<ExactZoneSum>> directSums, interflowSums;
    // The share of each row block of the loop that adds them.
    std::vector<BlockQueueSums> blockSums;
    // The control cell's concentration per layer: rows buffered until the
    // buffer is full, a flush or the end of the run (control cell's process
    // only).
    std::string pointFile;
    std::string pointRows;
    long pointRowCount = 0;
    long pointCapacity = 0;
};

}  // namespace fluvor
