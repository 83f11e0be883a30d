// One cell's soil column as the column operations see it: the settings shared
// by every column, the soil and snow tables of the cell and the cell values of
// the grids the operations read. The per-step driver fills one view per cell
// (no allocation: pointers into its work arrays and plain numbers) and hands it
// to the kernels of column_fluxes.h, column_balance.h and
// column_boundary_exchanges.h together with the work arrays of the call.
//
// Indexing: every per-layer array is addressed by the column index k with
// soil layers 1..N from the top and, with layered snow, snow layers -S+1..0
// above them; a pointer handed over points at index 0, so k = -S .. N + S + 1
// must be addressable. Interface arrays hold at index i the interface below
// layer i and at index `first` the surface. Fluxes are m/s, positive upward.
#pragma once

#include <cmath>

#include "framework/river_storage_record.h"
#include "tables/soil_table_entry.h"

namespace fluvor {

inline constexpr double kColumnNodata = -9999.0;

// Settings of the model that every column reads.
struct ColumnSettings {
    // Ice impedance effectiveness of snow and of soil layers: a layer with the
    // ice share i = 1 - fu conducts and retains as if its water were
    // (1 - i * SE) of what it is.
    double seSnow = 0;
    double seSoil = 1;
    // Saturated conductivity of the clay layer (m/s).
    double ksatClay = 0;
    // Saturated conductivity below the permafrost thaw depth (m/s).
    double ksatPermafrost = 0;
    // Drainage density of snow layers for their lateral outflow.
    double snowDrainageDensity = 0;
    // ArcVeg coupling: 0 off, 1 interflow on ice-wedge layers, other methods
    // interflow from every layer.
    int arcVegMethod = 0;
    // 0 no river exchange, 1 exfiltration into rivers only, 2 and more also
    // infiltration from rivers.
    int surfaceWaterInteraction = 0;
    bool groundwaterModelOn = false;
    // Flow control parameter of the lake model (0 when it is not configured).
    int lakeModel = 0;
    // The groundwater table is given from outside (recharge from the flux).
    bool externalGroundwaterTable = false;
    double cellsize = 1000;  // m
    int subSteps = 1;
};

// The per-cell part of a column.
struct ColumnView {
    const ColumnSettings* settings = nullptr;
    const SoilTableEntry* soil = nullptr;  // the cell's soil type
    const SoilTableEntry* snow = nullptr;  // snow property entry; none without layered snow
    int N = 0;                             // soil layers
    int S = 0;                             // snow levels (0 without layered snow)
    const double* fu = nullptr;            // unfrozen share per layer; none: no ice

    // Layer of the groundwater table and the table relative to the surface
    // (negative below it).
    int groundwaterLevel = 0;
    double groundwaterDistance = 0;
    // Permafrost thaw depth (m); nodata when the grid is absent or the cell
    // has no value.
    double thawDepth = kColumnNodata;
    // Excess ice factor per layer 1..N-1 (ArcVeg only); none when absent.
    const double* excessIce = nullptr;
    // Drainage: layer of the drains (0 when the grid is absent).
    int drainageLevel = 0;
    double tanBeta = 0;
    double drainageDensity = 0;  // of the cell's sub-basin

    // River exchange.
    double riverDepth = 0, riverWidth = 0, kolmation = 0;
    int riverRecord = 0;  // sub-basin index of the cell's river link, 0 for none
    RiverStorageRecord* riverRecords = nullptr;
    // River water this cell holds reserved in its record's withdrawal (m3/s);
    // kept by the driver per cell across the calls of one inner step.
    double* riverReservation = nullptr;
    int tracerCount = 0;
    bool lakeCell = false;
    double pondingStorage = 0;  // mm

    // Infiltration: the saturation flag of the cell (in/out) and whether the
    // model holds a grid of a limiting layer.
    double* saturationFlag = nullptr;
    bool hasLimitingLayer = false;
    double baseflow = 0;  // m/s, the cell's baseflow grid value
};

// Kind of a layer and the table lookups of its retention and conductivity:
// soil layers are rescaled onto the cell's bounds, snow layers use the snow
// property table as it is.
inline double IceShare(const ColumnView& c, int k) { return c.fu ? 1 - c.fu[k] : 0; }

inline double ImpedanceFactor(const ColumnView& c, int k) {
    return 1 - IceShare(c, k) * (k <= 0 ? c.settings->seSnow : c.settings->seSoil);
}

inline double LayerSuction(const ColumnView& c, int k, double theta, const double* thetaRes, const double* thetaSat,
                           int& interval) {
    if (k <= 0) return c.snow->GetSuctionFromTheta(k + c.S, theta, -1, -1, interval);
    return c.soil->GetSuctionFromTheta(k, theta, thetaRes[k], thetaSat[k], interval);
}

inline double LayerSuction(const ColumnView& c, int k, double theta, const double* thetaRes, const double* thetaSat) {
    int none = 0;
    return LayerSuction(c, k, theta, thetaRes, thetaSat, none);
}

inline double LayerThetaAt(const ColumnView& c, int k, double suction, const double* thetaRes,
                           const double* thetaSat) {
    if (k <= 0) return c.snow->GetThetaFromSuction(k + c.S, suction, -1, -1);
    return c.soil->GetThetaFromSuction(k, suction, thetaRes[k], thetaSat[k]);
}

inline double LayerRelativeConductivity(const ColumnView& c, int k, double theta, double f, const double* thetaRes,
                                        const double* thetaSat) {
    if (k <= 0) return c.snow->GetRelativeConductivity(k + c.S, theta, f, -1, -1);
    return c.soil->GetRelativeConductivity(k, theta, f, thetaRes[k], thetaSat[k]);
}

// End of the active range. The search starts at max(base, start) and moves
// down while the layer below exchanges water with a river (and, for the
// fluxes, while it lies above the ice-wedge layer); reachedBottom tells that it
// ran to N.
inline int SearchActiveEnd(const ColumnView& c, int base, int start, const double* inf, const double* exf,
                           int iceWedge, bool& reachedBottom) {
    int k0 = base > start ? base : start;
    if (k0 > c.N) k0 = c.N;
    while (k0 < c.N && ((inf && inf[k0 + 1] > 0) || (exf && exf[k0 + 1] > 0) || k0 < iceWedge)) ++k0;
    reachedBottom = k0 >= c.N;
    return k0;
}

}  // namespace fluvor
