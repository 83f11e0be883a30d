// Keeping the snow-layer stacks of the soil column in step with the snow
// model's own storages: every change of solid snow the snow model books is
// added to or taken from the layers of the cell.
#pragma once

namespace fluvor {

class SoilTableEntry;

// One cell's snow layers: levels 1..n from the topmost possible layer down to
// the one on the soil, level 0 the column totals. temperature is null when
// the heat transport is off.
struct SnowLayerCell {
    int n = 0;
    double* solid = nullptr;      // mm, levels 0..n
    double* liquid = nullptr;     // mm, levels 0..n
    double* thickness = nullptr;  // m, levels 0..n
    double* density = nullptr;    // relative to water, levels 0..n
    double* temperature = nullptr;
    double* upperIndex = nullptr;  // the uppermost layer in use (n + 1: none)
};

// Adds factor·amount mm of solid water (amount ≥ 0) or removes −factor·amount
// (amount < 0). Snow added falls at min(temperature + offset, 0) °C.
void AddSolidToSnowLayers(const SoilTableEntry& layers, SnowLayerCell& cell, double factor, double amount,
                          double temperature, double offset);

}  // namespace fluvor
