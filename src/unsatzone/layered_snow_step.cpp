// The snow layers of a cell as the top of its soil column: the set-up copies
// them from the stacks into the column's work arrays at the indices -S+1..0,
// where the water flow and the heat conduction of the column reach into the
// pack; between the inner steps the retention splits each layer's water into
// ice and liquid water, drains what a layer cannot hold and melts out,
// densifies and merges layers; at the end of the sub-step the column goes
// back into the stacks, and the snow model's own storages are set to what
// the layers hold, so both models keep one pack.
#include <algorithm>

#include "framework/thread_share.h"
#include "tables/soil_table_entry.h"
#include "unsatzone/layered_snow.h"
#include "unsatzone/snow_canopy_take.h"
#include "unsatzone/snow_pack_surface.h"
#include "unsatzone/unsatzonmodellklasse.h"

namespace fluvor {

namespace {

// first: the index above the uppermost of the layers that rest on one
// another from the soil up, each holding solid water.
int FirstOfSnowColumn(const double* solid, int S) {
    int first = 0;
    for (int m = S; m >= 1 && solid[m] > 0; --m) first = m - S - 1;
    return first;
}

// Heights of the layer boundaries above the soil surface z[0].
void SnowLayerHeights(int first, const double* dz, double* z) {
    for (int k = 0; k > first; --k) z[k - 1] = z[k] + dz[k];
}

}  // namespace

int unsatzonmodellklasse::LoadSnowColumn(int r, int c, double* dz, double* thetaSat, double* thetaRes,
                                         double* theta, double* h, double* z, double* q) {
    const int S = snowLevels;
    const SoilTableEntry& snow = layeredSnowProperties[1];
    double* solid = snowSolid.stack[r][c];
    double* liquid = snowLiquid.stack[r][c];
    double* thick = snowThickness.stack[r][c];
    double* dens = snowDensity.stack[r][c];
    const int first = FirstOfSnowColumn(solid, S);
    for (int m = S; m >= 1; --m) {
        const int k = m - S;
        if (k == 0 && first == 0) break;  // index 0 stays the soil's
        const auto i = static_cast<std::size_t>(m);
        thetaSat[k] = snow.theta_sat[i];
        thetaRes[k] = snow.theta_res[i];
        q[k] = snowFlux.stack[r][c][m];
        if (k <= first) {
            dz[k] = theta[k] = h[k] = kNoSnowLayer;
            continue;
        }
        // Layers the snow model has just made lack density and thickness.
        if (dens[m] <= kNoSnowLayer) dens[m] = snow.DryDensity[i] / 1000;
        if (thick[m] <= kNoSnowLayer) thick[m] = (solid[m] + liquid[m]) / dens[m] / 1000;
        dz[k] = thick[m];
        theta[k] = (solid[m] + liquid[m]) / (thick[m] * 1000);
        h[k] = snowHeads.stack[r][c][m];
    }
    SnowLayerHeights(first, dz, z);
    snowUpperIndex.grid[r][c] = S + first + 1;
    return first;
}

void unsatzonmodellklasse::LoadSnowTemperatures(int r, int c, int first, double* T, double* fu) const {
    const double* Ts = snowTemperature.stack[r][c];
    for (int k = 0; k > first; --k) {
        // A new layer starts at the temperature of the one below it, at most
        // 0 degC.
        const double t = Ts[k + snowLevels];
        T[k] = t > kNoSnowLayer ? t : std::min(0.0, T[k + 1]);
        fu[k] = 1;
    }
}

double unsatzonmodellklasse::RetainSnowWater(int r, int c, int& first, double* dz, const double* thetaSat,
                                             double* theta, double* z, double* fu, double* T) {
    const int S = snowLevels;
    SnowRetentionParameters p;
    p.snow = &layeredSnowProperties[1];
    p.waterHoldingCapacity = layeredSnow.dWaterHoldingCapacity;
    p.factor = heat.dTModFactor;
    p.cIce = heat.dTModCIce0;
    p.cWater = heat.dTModCWater;
    p.keepHeat = true;
    p.latentHeat = heat.dTModLatHeat;
    double* solid = snowSolid.stack[r][c];
    double* liquid = snowLiquid.stack[r][c];
    const double release =
        ComputeSnowLayerRetention(p, S, solid, liquid, snowDensity.stack[r][c], theta, thetaSat, dz, fu, T);
    first = FirstOfSnowColumn(solid, S);
    SnowLayerHeights(first, dz, z);
    snowUpperIndex.grid[r][c] = S + first + 1;
    return release;
}

void unsatzonmodellklasse::StoreSnowColumn(int r, int c, int first, const double* dz, const double* theta,
                                           const double* h, const double* z, const double* q, const double* T,
                                           double released) {
    const int S = snowLevels;
    double* solid = snowSolid.stack[r][c];
    double* liquid = snowLiquid.stack[r][c];
    double sS = 0, sL = 0;
    for (int m = 1; m <= S; ++m) {
        const int k = m - S;
        if (k > first) {
            snowTheta.stack[r][c][m] = theta[k];
            snowHeads.stack[r][c][m] = h[k];
            snowGeodetic.stack[r][c][m] = z[k];
            snowFlux.stack[r][c][m] = q[k];
            snowThickness.stack[r][c][m] = dz[k];
            if (snowTemperature.stack) snowTemperature.stack[r][c][m] = T[k];
        } else if (!(solid[m] > 0)) {
            snowTheta.stack[r][c][m] = snowHeads.stack[r][c][m] = snowThickness.stack[r][c][m] =
                snowDensity.stack[r][c][m] = kNoSnowLayer;
            snowFlux.stack[r][c][m] = 0;
            if (snowTemperature.stack) snowTemperature.stack[r][c][m] = kNoSnowLayer;
        }
        sS += solid[m];
        sL += liquid[m];
    }
    snowGeodetic.stack[r][c][0] = z[first];
    snowFlux.stack[r][c][0] = q[first];
    solid[0] = sS;
    liquid[0] = sL;
    snowUpperIndex.grid[r][c] = S + first + 1;
    if (snowStorageSolid) snowStorageSolid[r][c] = sS;
    if (snowLiquidStorage) snowLiquidStorage[r][c] = sL;
    if (snowTotalStorage) {
        if (snowMeltGrid) snowMeltGrid[r][c] = std::max(0.0, snowTotalStorage[r][c] - sS - sL);
        snowTotalStorage[r][c] = sS + sL;
    }
    snowReleaseOfStep.grid[r][c] += released;
}

void unsatzonmodellklasse::RestoreSoilSurface(int r, int c, double* dz, double* thetaSat, double* thetaRes,
                                              double* theta, double* h, double* T, double* fu) const {
    // The pack has melted out: index 0 is the soil surface again.
    const SoilTableEntry& soil = SoilOf(r, c);
    dz[0] = soil.thickness[0];
    thetaSat[0] = soil.theta_sat[0];
    thetaRes[0] = soil.theta_res[0];
    theta[0] = this->theta.stack[r][c][0];
    h[0] = hydraulicHeads.stack[r][c][0];
    if (soilTemperature.stack) T[0] = soilTemperature.stack[r][c][0];
    fu[0] = 1;
}

void unsatzonmodellklasse::SetSnowPackSurface(int r, int c, int first, const double* dz, const double* theta,
                                              const double* T, const double* fu, double lambdaTop,
                                              double stepSeconds, ColumnHeatStep& h) {
    if (!snowEnergyBalance || !snowSurfaceKelvin || first >= 0) return;
    SnowPackSurfaceInput in;
    in.energyBalance = snowEnergyBalance[r][c];
    in.surfaceKelvin = snowSurfaceKelvin[r][c];
    in.airTemperature = h.tAir;
    in.layers = -first;
    for (int i = 0; i < std::min(2, in.layers); ++i) {
        const int k = first + 1 + i;
        in.dz[i] = dz[k];
        in.theta[i] = theta[k];
        in.fu[i] = fu[k];
        in.T[i] = T[k];
    }
    in.lambdaTop = lambdaTop;
    in.stepSeconds = stepSeconds;
    in.cIce = heat.dTModCIce0;
    in.cWater = heat.dTModCWater;
    in.nFactorThawing = heat.dTModNFactorThawing;
    in.nFactorFreezing = heat.dTModNFactorFreezing;
    const SnowPackSurface s = SnowPackSurfaceTemperature(in);
    // The snow model's balance keeps what the pack could take.
    snowEnergyBalance[r][c] = s.energyBalance;
    h.snowSurface = true;
    h.tSurface = s.temperature;
    h.nFactor = s.nFactor;
}

void unsatzonmodellklasse::BeginSnowLayerSubStep(int subStep) {
    if (subStep != 1 || !waterInput) return;
    // The pack takes the melt the snow model handed over and the rain; the
    // snow model's own outflow is water the pack has not yet routed. Where a
    // canopy stands between the snow model and the soil, it took its
    // interception out of that outflow: the pack gets that much less, or the
    // canopy's water would reach the ground as well.
    ForEachSharedRow(RowShares(rowColumnRange, firstOwnRow, lastOwnRow, ncols), [&](int r) {
        for (int c = 1; c <= ncols; ++c) {
            if (!OwnCell(r, c)) continue;
            snowReleaseOfStep.grid[r][c] = 0;
            snowEmittedInput.grid[r][c] = std::max(0.0, waterInput[r][c]);
            if (!snowRainFraction) continue;
            const double canopyTook =
                snowOutflow && snowOutflow != waterInput ? snowOutflow[r][c] - waterInput[r][c] : 0.0;
            const double input =
                std::max(0.0, snowLiquid.stack[r][c][0]) + std::max(0.0, snowRainFraction[r][c]) - canopyTook;
            waterInput[r][c] = std::max(0.0, input);
            // The snow model drained some of the water the layers still
            // hold, and the canopy took more than melt and rain: the rest of
            // its take leaves the layers.
            if (input < 0) TakeCanopyRestFromCell(r, c, -input);
        }
    });
}

void unsatzonmodellklasse::TakeCanopyRestFromCell(int r, int c, double amount) {
    SnowLayerWater pack;
    pack.S = snowLevels;
    pack.solid = snowSolid.stack[r][c];
    pack.liquid = snowLiquid.stack[r][c];
    pack.thickness = snowThickness.stack[r][c];
    pack.density = snowDensity.stack[r][c];
    pack.temperature = snowTemperature.stack ? snowTemperature.stack[r][c] : nullptr;
    pack.dryDensity = layeredSnowProperties[1].DryDensity.data();
    double owed = TakeFromSnowLayers(pack, amount);
    if (!(owed > 0)) return;
    // With the pack spent, the water that left the snow is in the soil,
    // where the pack lets its water through: the rest of the canopy's take
    // leaves the soil, top down, above each layer's residual content.
    const SoilTableEntry& soil = SoilOf(r, c);
    owed = TakeFromSoilLayers(layerCount, soil.thickness.data(), soil.theta_res.data(), theta.stack[r][c], owed);
    // Water no store of the cell held is booked as water the model made, as
    // a clipped water content is.
    if (owed > 0 && balance.grid) balance.grid[r][c] += owed;
}

void unsatzonmodellklasse::FinishSnowLayerStep(int subStep) {
    if (subStep < std::max(1, subSteps) || !waterInput || !snowRainFraction) return;
    // What left the pack over the step, as the snow model's outflow shows it.
    for (int r = firstOwnRow; r <= lastOwnRow; ++r)
        for (int c = 1; c <= ncols; ++c)
            if (OwnCell(r, c))
                waterInput[r][c] = snowReleaseOfStep.grid[r][c];
}

}  // namespace fluvor
