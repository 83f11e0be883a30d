// The snow layers of one cell during a sub-step of the soil model: the pack
// takes the melt the snow model handed over and the rain, its water
// percolates, refreezes and is held; layers melt out, densify and merge; the
// water leaving the pack is the soil column's input. The snow model's own
// storages are set to what the layers hold, so both keep one pack.
#include <algorithm>
#include <vector>

#include "tables/soil_table_entry.h"
#include "unsatzone/layered_snow.h"
#include "unsatzone/layered_snow_column.h"
#include "unsatzone/unsatzonmodellklasse.h"

namespace fluvor {

namespace {

// Per-thread scratch for the unfrozen fractions of the retention pass.
thread_local std::vector<double> unfrozenScratch;

}  // namespace

double unsatzonmodellklasse::RunSnowLayers(int r, int c, double input, double seconds) {
    const int S = snowLevels;
    const SoilTableEntry& snow = layeredSnowProperties[1];
    double* solid = snowSolid.stack[r][c];
    double* liquid = snowLiquid.stack[r][c];
    double* thick = snowThickness.stack[r][c];
    double* dens = snowDensity.stack[r][c];
    double* theta = snowTheta.stack[r][c];
    double* T = snowTemperature.stack[r][c];
    double* q = snowFlux.stack[r][c];
    // Layers the snow model has just made or changed get what they lack.
    double below = soilTemperature.stack ? std::min(0.0, soilTemperature.stack[r][c][1]) : 0.0;
    for (int m = S; m >= 1; --m) {
        if (solid[m] > 0) {
            if (dens[m] <= kNoSnowLayer) dens[m] = snow.DryDensity[static_cast<std::size_t>(m)] / 1000;
            if (thick[m] <= kNoSnowLayer) thick[m] = (solid[m] + liquid[m]) / dens[m] / 1000;
            if (T[m] <= kNoSnowLayer) T[m] = std::min(0.0, below);
            below = T[m];
        } else {
            thick[m] = dens[m] = T[m] = theta[m] = kNoSnowLayer;
        }
    }

    SnowWaterConstants k;
    k.holding = layeredSnow.dWaterHoldingCapacity;
    k.cIce = heat.dTModCIce0;
    k.latentHeat = heat.dTModLatHeat;
    SnowPackLevels pack{S, solid, liquid, T, q};
    double release = PercolateThroughSnow(k, pack, input);
    const double rate = 1.0 / (1000 * seconds);
    for (int m = 1; m <= S; ++m) q[m] = -q[m] * rate;  // m/s, positive upward
    q[0] = -input * rate;

    // Melt-out, densification and merging work on the column view of the
    // levels: level m at index m - S.
    std::vector<double>& fu = unfrozenScratch;
    fu.assign(static_cast<std::size_t>(S) + 1, 0.0);
    for (int m = 1; m <= S; ++m) {
        const double w = solid[m] + liquid[m];
        if (solid[m] > 0 && thick[m] > 0) {
            theta[m] = w / (thick[m] * 1000);
            fu[static_cast<std::size_t>(m)] = liquid[m] / w;
        } else {
            theta[m] = kNoSnowLayer;
        }
    }
    SnowRetentionParameters p;
    p.snow = &snow;
    p.waterHoldingCapacity = layeredSnow.dWaterHoldingCapacity;
    p.factor = heat.dTModFactor;
    p.cIce = heat.dTModCIce0;
    p.cWater = heat.dTModCWater;
    release += ComputeSnowLayerRetention(p, S, solid, liquid, dens, theta + S, snow.theta_sat.data() + S, thick + S,
                                         fu.data() + S, T + S);

    // Heights of the layer boundaries above the soil surface and the heads.
    double* hgeo = snowGeodetic.stack[r][c];
    double* hh = snowHeads.stack[r][c];
    hgeo[S] = geodeticHeads.stack[r][c][0];
    double sS = 0, sL = 0;
    int upper = S + 1;
    for (int m = S; m >= 1; --m) {
        const bool layer = solid[m] > 0 && thick[m] > 0;
        hgeo[m - 1] = hgeo[m] + (layer ? thick[m] : 0.0);
        if (layer) {
            upper = m;
            const double wet = std::min(theta[m], snow.theta_sat[static_cast<std::size_t>(m)]);
            hh[m] = 0.5 * (hgeo[m - 1] + hgeo[m]) - snow.GetSuctionFromTheta(m, wet, -1, -1);
        } else {
            hh[m] = kNoSnowLayer;
        }
        sS += solid[m];
        sL += liquid[m];
    }
    hh[0] = hgeo[0];
    solid[0] = sS;
    liquid[0] = sL;
    snowUpperIndex.grid[r][c] = upper;
    if (snowStorageSolid) snowStorageSolid[r][c] = sS;
    if (snowLiquidStorage) snowLiquidStorage[r][c] = sL;
    if (snowTotalStorage) {
        if (snowMeltGrid) snowMeltGrid[r][c] = std::max(0.0, snowTotalStorage[r][c] - sS - sL);
        snowTotalStorage[r][c] = sS + sL;
    }
    snowReleaseOfStep[static_cast<std::size_t>(r) * static_cast<std::size_t>(ncols + 1) + static_cast<std::size_t>(c)] +=
        release;
    return release;
}

void unsatzonmodellklasse::BeginSnowLayerSubStep(int subStep) {
    if (subStep != 1 || !waterInput) return;
    // The pack takes the melt the snow model handed over and the rain; the
    // snow model's own outflow is water the pack has not yet routed.
    for (int r = firstOwnRow; r <= lastOwnRow; ++r)
        for (int c = 1; c <= ncols; ++c) {
            if (!OwnCell(r, c)) continue;
            snowReleaseOfStep[static_cast<std::size_t>(r) * static_cast<std::size_t>(ncols + 1) +
                              static_cast<std::size_t>(c)] = 0;
            if (!snowRainFraction) continue;
            waterInput[r][c] = std::max(0.0, snowLiquid.stack[r][c][0]) + std::max(0.0, snowRainFraction[r][c]);
        }
}

void unsatzonmodellklasse::FinishSnowLayerStep(int subStep) {
    if (subStep < std::max(1, subSteps) || !waterInput || !snowRainFraction) return;
    // What left the pack over the step, as the snow model's outflow shows it.
    for (int r = firstOwnRow; r <= lastOwnRow; ++r)
        for (int c = 1; c <= ncols; ++c)
            if (OwnCell(r, c))
                waterInput[r][c] = snowReleaseOfStep[static_cast<std::size_t>(r) * static_cast<std::size_t>(ncols + 1) +
                                                     static_cast<std::size_t>(c)];
}

}  // namespace fluvor
