// The work arrays of one soil column, made once per row by each thread of the
// column step and reused for every cell of the row. Every column array is
// addressed by layer index: snow layers -S+1..0 above the soil (S the largest
// number of snow layers, 0 without layered snow), soil layers 1..N, so that
// the indices -S..N+S+1 are valid; index 0 is the soil surface.
#pragma once

#include <algorithm>
#include <cstddef>
#include <vector>

#include "unsatzone/column_boundary_exchanges.h"

namespace fluvor {

class SoilColumnWorkspace {
public:
    // Arrays the column step fills and reads by name, followed by the spare
    // ones its flux, heat and solute operations use as scratch.
    enum Array {
        kThickness,          // dz, m
        kThetaSat,           // saturated water content
        kThetaRes,           // residual water content
        kTheta,              // water content, iterated
        kHydraulicHead,      // hh, m
        kGeodeticHeight,     // hgeo: lower boundary of each layer, m; [0] the surface
        kFlux,               // q: flux out of the bottom of each layer, m/s, positive upward
        kTemperature,        // T, degC
        kUnfrozenFraction,   // fu
        kEvapotranspiration, // et per layer, m/s
        kInterflow,          // qi per layer, m/s
        kNamedArrays,
        kArrays = 40
    };

    SoilColumnWorkspace(int soilLayers, int snowLayers, int tracers, int landuseLayers)
        : snow(snowLayers),
          length(2 * static_cast<std::size_t>(soilLayers + 1 + snowLayers)),
          values(kArrays * length, 0.0),
          tracerValues(4 * (static_cast<std::size_t>(tracers) + 1), 0.0),
          tracerPointers(static_cast<std::size_t>(tracers) + 1, nullptr),
          landuseValues(kLanduseArrays * (static_cast<std::size_t>(landuseLayers) + 1), 0.0),
          landuses(static_cast<std::size_t>(landuseLayers) + 1),
          tracerCount(tracers),
          landuseCount(landuseLayers) {}

    // Array k addressed by layer index (-S .. N + S + 1).
    double* operator[](int k) { return values.data() + static_cast<std::size_t>(k) * length + snow; }
    const double* operator[](int k) const { return values.data() + static_cast<std::size_t>(k) * length + snow; }
    // Four per-tracer arrays (tracers 0..n) and the per-tracer pointers.
    double* TracerArray(int k) { return tracerValues.data() + static_cast<std::size_t>(k) * (tracerCount + 1); }
    std::vector<double*>& TracerPointers() { return tracerPointers; }
    // Per land-use layer 0..L, mm.
    enum LanduseArrays {
        kInnerPotential,  // potential transpiration of the inner step still open
        kInnerReal,       // real transpiration of the inner step
        kSubStepDemand,   // potential transpiration of the sub-step
        kSubStepReal,     // real transpiration of the sub-step
        kLanduseArrays
    };
    double* LanduseArray(int k) { return landuseValues.data() + static_cast<std::size_t>(k) * (landuseCount + 1); }
    // The cell's land-use layers 1..L as the roots see them.
    LanduseLayer* Landuses() { return landuses.data(); }
    // Zero again, for the next cell.
    void Clear() { std::fill(values.begin(), values.end(), 0.0); }

private:
    int snow;
    std::size_t length;
    std::vector<double> values;
    std::vector<double> tracerValues;
    std::vector<double*> tracerPointers;
    std::vector<double> landuseValues;
    std::vector<LanduseLayer> landuses;
    std::size_t tracerCount;
    std::size_t landuseCount;
};

}  // namespace fluvor
