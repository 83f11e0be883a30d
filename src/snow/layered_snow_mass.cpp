#include "snow/layered_snow_mass.h"

#include <algorithm>
#include <cmath>

#include "framework/grid_table.h"
#include "framework/thread_share.h"
#include "snow/schneemodellklasse.h"
#include "tables/soil_table_entry.h"

namespace fluvor {

namespace {

constexpr double kAbsent = -9999.0;

// The warmest temperature at which the freezing curve of layer k, at water
// content theta, holds at most the liquid share of the layer's water. The
// curve's liquid share grows with the temperature (1 at 0 degC, 0 at its
// lower end). Without the curve's tables (never built) the layer takes 0.
double TemperatureOfLiquidShare(const SoilTableEntry& layers, int k, double share, double theta) {
    const auto i = static_cast<std::size_t>(k);
    if (layers.unfrozenFraction.size() <= i || layers.unfrozenFraction[i].empty()) return 0;
    const auto liquidAt = [&](double t) {
        return layers.GetUnfrozenFractionOf(k, t, theta, layers.theta_res[i], layers.theta_sat[i]);
    };
    double lo = layers.freezingLowerBound, hi = 0;
    if (liquidAt(hi) <= share) return hi;
    for (int n = 0; n < 100 && hi - lo > 1e-12; ++n) {
        const double mid = 0.5 * (lo + hi);
        (liquidAt(mid) <= share ? lo : hi) = mid;
    }
    return lo;
}

}  // namespace

void AddSolidToSnowLayers(const SoilTableEntry& layers, SnowLayerCell& cell, double factor, double amount,
                          double temperature, double offset) {
    const int n = cell.n;
    int t = static_cast<int>(*cell.upperIndex);
    double* S = cell.solid;
    double* L = cell.liquid;
    double* h = cell.thickness;
    double* rho = cell.density;
    double* T = cell.temperature;
    if (amount >= 0) {
        t = std::min(t, n);
        double a = factor * amount;
        // An upper index of 0 names no layer; snow falling then still lands
        // on the topmost one rather than being lost.
        int k = std::max(t, 1);
        if (a > 0 && n > 0) {
            const double tNew = std::min(temperature + offset, 0.0);
            while (k >= 1) {
                const double D = layers.DryDensity[static_cast<std::size_t>(k)];
                const double held = h[k] > kAbsent ? h[k] : 0.0;
                const double capacity = k == 1 ? a : D * (layers.thickness[static_cast<std::size_t>(k)] - held);
                if (capacity <= 0) {
                    --k;
                    continue;
                }
                const double x = std::min(a, capacity);
                // A layer that holds ice without a temperature of its own
                // takes the fresh snow's: the mark of a missing value is no
                // temperature to mix.
                const bool mixes = S[k] + x > 0 && (T == nullptr || T[k] > kAbsent || !(S[k] > 0));
                if (T != nullptr) T[k] = mixes ? (S[k] * T[k] + x * tNew) / (S[k] + x) : tNew;
                S[k] += x;
                h[k] = x / D + held;
                rho[k] = h[k] == 0 ? 0.0 : (L[k] + S[k]) / (h[k] * 1000);
                a -= x;
                t = k;
                if (k == 1 || a <= 0) break;
                --k;
            }
        }
    } else {
        double m = -factor * amount;
        int k = std::max(t, 1);
        if (m > 0 && t <= n) {
            while (k <= n && m > 0) {
                if (m >= S[k]) {
                    m -= S[k];
                    S[k] = 0;
                    L[0] += L[k];
                    L[k] = 0;
                    h[k] = kAbsent;
                    rho[k] = kAbsent;
                    if (T != nullptr) T[k] = kAbsent;
                    ++k;
                    continue;
                }
                S[k] -= m;
                m = 0;
                // A layer without a density of its own takes its dry density,
                // so the thickness stays finite.
                if (!(rho[k] > 0)) rho[k] = layers.DryDensity[static_cast<std::size_t>(k)] / 1000;
                h[k] = ((S[k] + L[k]) / rho[k]) / 1000;
            }
            t = k;
        }
    }
    *cell.upperIndex = t;
    double sum = 0;
    for (int k = 1; k <= n; ++k) sum += S[k];
    S[0] = sum;
}

double SetSnowLayerWater(const SoilTableEntry& layers, SnowLayerCell& cell, double& solid, double& liquid,
                         double temperature, double offset, bool* started) {
    if (started != nullptr) *started = false;
    const int n = cell.n;
    double* S = cell.solid;
    double* L = cell.liquid;
    double* h = cell.thickness;
    double* rho = cell.density;
    double* T = cell.temperature;
    // waterWithIce: the liquid water of the layers that hold ice.
    double iceBefore = 0, waterBefore = 0, waterWithIce = 0;
    for (int k = 1; k <= n; ++k) {
        iceBefore += S[k];
        waterBefore += L[k];
        if (S[k] > 0) waterWithIce += L[k];
    }
    const double before = iceBefore + waterBefore;
    if (!(solid > 0)) {
        solid = std::max(0.0, solid) + std::max(0.0, liquid);
        liquid = 0;
    }
    const auto clear = [&](int k) {
        S[k] = L[k] = 0;
        h[k] = rho[k] = kAbsent;
        if (T != nullptr) T[k] = kAbsent;
    };
    if (!(solid > 0)) {
        for (int k = 1; k <= n; ++k) clear(k);
        *cell.upperIndex = n + 1;
    } else if (iceBefore > 0) {
        const double iceFactor = solid / iceBefore;
        const double waterFactor = waterWithIce > 0 ? liquid / waterWithIce : 0.0;
        for (int k = 1; k <= n; ++k) {
            if (!(S[k] > 0)) {
                // Water without ice is no layer: it goes with the ice.
                L[k] = 0;
                continue;
            }
            S[k] *= iceFactor;
            L[k] = waterWithIce > 0 ? L[k] * waterFactor : liquid * S[k] / solid;
            // A layer the snow model has just made has no density yet; the
            // soil column gives it one when it takes the layer up.
            if (rho[k] > 0) h[k] = (S[k] + L[k]) / rho[k] / 1000;
        }
    } else {
        for (int k = 1; k <= n; ++k) clear(k);
        *cell.upperIndex = n + 1;
        AddSolidToSnowLayers(layers, cell, 1, solid, temperature, offset);
        if (started != nullptr) *started = true;
        double ice = 0;
        for (int k = 1; k <= n; ++k) ice += S[k];
        for (int k = 1; k <= n && ice > 0; ++k) {
            if (!(S[k] > 0)) continue;
            L[k] = liquid * S[k] / ice;
            if (h[k] > 0) rho[k] = (S[k] + L[k]) / (h[k] * 1000);
        }
    }
    double ice = 0, water = 0;
    for (int k = 1; k <= n; ++k) {
        ice += S[k];
        water += L[k];
    }
    S[0] = ice;
    L[0] = water;
    return before;
}

double BookedSnowTemperature(const SnowLayerCell& cell, double air) {
    const int up = static_cast<int>(*cell.upperIndex);
    if (cell.temperature != nullptr && up <= cell.n) {
        const double middle = cell.temperature[(cell.n + up) / 2];
        if (middle > kAbsent) return middle;
    }
    return std::min(0.0, air);
}

void SetStartedSnowLayerTemperature(const SoilTableEntry& layers, SnowLayerCell& cell, double temperature,
                                    double offset) {
    if (cell.temperature == nullptr) return;
    const double fresh = std::min(temperature + offset, 0.0);
    for (int k = 1; k <= cell.n; ++k) {
        const double ice = cell.solid[k], water = ice + cell.liquid[k];
        if (!(ice > 0)) continue;
        // The water content the soil column gives the layer when it takes it up.
        const double h = cell.thickness[k];
        const double theta = h > 0 ? water / (h * 1000) : layers.DryDensity[static_cast<std::size_t>(k)] / 1000;
        cell.temperature[k] = std::min(fresh, TemperatureOfLiquidShare(layers, k, cell.liquid[k] / water, theta));
    }
}

SnowLayerCell schneemodellklasse::LayeredSnowCell(int row, int col) const {
    SnowLayerCell cell;
    cell.n = layeredSnowProperties[0].layerCount;
    cell.solid = layeredSolid[row][col];
    cell.liquid = layeredLiquid[row][col];
    cell.thickness = layeredThickness[row][col];
    cell.density = layeredDensity[row][col];
    cell.temperature = layeredTemperature != nullptr ? layeredTemperature[row][col] : nullptr;
    cell.upperIndex = &layeredUpperIndex[row][col];
    return cell;
}

double schneemodellklasse::SetLayeredSnowWater(int row, int col, double& solid, double& liquid) {
    SnowLayerCell cell = LayeredSnowCell(row, col);
    // The observation comes before the step's air temperature: the grid
    // still holds the step before's (in a run continued from a state, a
    // value no step has set). Layers started here take the step's own when
    // the step begins, as the step's snowfall does.
    bool started = false;
    const double before = SetSnowLayerWater(layeredSnowProperties[1], cell, solid, liquid, 0.0, tOffsetFreshSnow,
                                            layeredTemperature != nullptr ? &started : nullptr);
    if (started) startedLayers[static_cast<std::size_t>(row) * static_cast<std::size_t>(ncols + 1) +
                               static_cast<std::size_t>(col)] = 1;
    return before;
}

void schneemodellklasse::SetStartedLayersTemperature() {
    if (layeredTemperature == nullptr) return;
    ForEachSharedRow(RowShares(rowColumnRange, firstOwnRow, lastOwnRow, ncols), [&](int r) {
        for (int c = rowColumnRange[r].firstColumn; c <= rowColumnRange[r].lastColumn; ++c) {
            unsigned char& started =
                startedLayers[static_cast<std::size_t>(r) * static_cast<std::size_t>(ncols + 1) + static_cast<std::size_t>(c)];
            if (started == 0) continue;
            started = 0;
            SnowLayerCell cell = LayeredSnowCell(r, c);
            SetStartedSnowLayerTemperature(layeredSnowProperties[1], cell, airTemperature[r][c], tOffsetFreshSnow);
        }
    });
}

void schneemodellklasse::AddLayeredSnowMass(int row, int col, double factor, double amount, double temperature,
                                            bool second) {
    if (second || !layeredSnowActive || layeredSnowProperties == nullptr || layeredSolid == nullptr) return;
    SnowLayerCell cell = LayeredSnowCell(row, col);
    AddSolidToSnowLayers(layeredSnowProperties[1], cell, factor, amount, temperature, tOffsetFreshSnow);
}

void schneemodellklasse::BookLayeredSnowMelt(int row, int col, double melt, double temperature) {
    if (!layeredSnowActive || layeredLiquid == nullptr || !(melt > 0)) return;
    AddLayeredSnowMass(row, col, 1, -melt, temperature, false);
    layeredLiquid[row][col][0] += melt;
}

void schneemodellklasse::BindLayeredSnowStacks() {
    const auto stack = [this](const char* gridName) { return (*gridTable)[GetGridIndex(gridName)].stack; };
    layeredSolid = stack("SnowWaterEquivalentSolid");
    layeredLiquid = stack("SnowWaterEquivalentLiquid");
    layeredThickness = stack("SnowLayerThickness");
    layeredDensity = stack("SnowDensity");
    layeredUpperIndex = (*gridTable)[GetGridIndex("upperIndexSnow")].grid;
    if (heatTransferActive) {
        layeredTemperature = stack("Temperature_Stack_Snow");
        startedLayers.assign(static_cast<std::size_t>(nrows + 1) * static_cast<std::size_t>(ncols + 1), 0);
    }
}

void schneemodellklasse::SyncLayeredSnowStacks() {
    if (!layeredSnowActive || layeredSolid == nullptr) return;
    double** solid = grids[kSolid].data;
    ForEachSharedRow(RowShares(rowColumnRange, firstOwnRow, lastOwnRow, ncols), [&](int r) {
        for (int c = rowColumnRange[r].firstColumn; c <= rowColumnRange[r].lastColumn; ++c) {
            if (!ComputedCell(r, c)) continue;
            const double d = solid[r][c] - layeredSolid[r][c][0];
            if (std::fabs(d) <= 0.0005) continue;
            AddLayeredSnowMass(r, c, 1, d, BookedSnowTemperature(LayeredSnowCell(r, c), airTemperature[r][c]), false);
        }
    });
}

}  // namespace fluvor
