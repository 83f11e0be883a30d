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

// Brings the cell's layers to solid mm of ice and liquid mm of liquid water in
// all (an observed pack replacing the modelled one). Layers that exist keep
// their order, density and temperature and each takes its share of the ice
// and of the liquid water in proportion to what it held (its thickness
// follows at its density; liquid water where there was none goes with the
// ice). A cell without layers starts them as snowfall of that ice would, at
// min(temperature + offset, 0) degC, the liquid water spread with the ice.
// No ice empties the layers: they hold liquid water only with ice, so liquid
// water without ice becomes ice (solid and liquid are changed to what the
// layers then hold). Level 0 of both stacks becomes the column's totals.
// Returns the water (ice and liquid) the layers held before; started (when
// given) tells whether the cell's layers were started anew.
double SetSnowLayerWater(const SoilTableEntry& layers, SnowLayerCell& cell, double& solid, double& liquid,
                         double temperature, double offset, bool* started = nullptr);

// The temperature at which snow the snow model booked beyond what the layers
// hold (slides, an observation, the glacier) enters them: that of the
// middle layer of the pack, where it holds one, else min(air, 0) degC. A
// pack whose upper index names layers that are gone (all melted) gives no
// temperature: the missing mark -9999 must not become the snow's.
double BookedSnowTemperature(const SnowLayerCell& cell, double air);

// The temperature of layers started anew (an observed pack where the cell
// had none), in every layer that holds ice: as snowfall at that air
// temperature would have it, min(temperature + offset, 0) degC, but no
// warmer than the temperature at which the layer's freezing curve holds the
// liquid share of its water the layer was given. Warmer, the curve would turn
// the observed ice into liquid water that drains at once (at 0 degC it holds
// no ice at all), where the heat of the pack's surface is to melt it. The
// curve holds some liquid water at every temperature above its lower end, so
// layers given no liquid water start there.
void SetStartedSnowLayerTemperature(const SoilTableEntry& layers, SnowLayerCell& cell, double temperature,
                                    double offset);

}  // namespace fluvor
