// Where the water of a cell's runoff comes from besides its own column: the
// river exchange with the groundwater model on, the groundwater that
// irrigation pumps out of the baseflow, and the water the silting-up model
// hands over.
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "framework/stored_number.h"
#include "tables/irrigation_table_entry.h"
#include "unsatzone/unsatzonmodellklasse.h"

namespace fluvor {

void unsatzonmodellklasse::MakeRiverExchangeGrids() {
    if (riverInfiltrationGrid.grid != nullptr) return;
    MakeGrid(riverInfiltrationGrid, 0, nodata, gwinOut.fileName, "river_infiltration", gwinOut.writeCode);
    MakeGrid(riverExfiltrationGrid, 0, nodata, gwexOut.fileName, "river_exfiltration", gwexOut.writeCode);
    for (OwnedGrid* g : {&riverInfiltrationGrid, &riverExfiltrationGrid})
        for (int r = firstOwnRow; r <= lastOwnRow; ++r)
            for (int c = 1; c <= ncols; ++c)
                if (!OwnCell(r, c)) g->grid[r][c] = nodata;
}

double unsatzonmodellklasse::RunoffBaseflow(int r, int c) const {
    if (groundwaterModelOn) return riverExfiltrationGrid.grid ? riverExfiltrationGrid.grid[r][c] : 0.0;
    double b = baseflow.grid ? baseflow.grid[r][c] : 0.0;
    // Irrigation water pumped from the groundwater of the cell is water the
    // river does not get: the step's amount leaves the baseflow of every
    // sub-step in equal parts.
    if (irrigationAmounts.grid && irrigationCodes && irrigationTable) {
        const double code = irrigationCodes[r][c];
        const double amount = irrigationAmounts.grid[r][c];
        if (code >= 1 && code < irrigationTable[0].code + 1.0 && amount > 0 &&
            irrigationTable[static_cast<int>(code)].origin == 1)
            b -= amount / std::max(1, subSteps);
    }
    return b;
}

unsatzonmodellklasse::SiltingUpWater unsatzonmodellklasse::SiltingUpOf(int r, int c, double* demand,
                                                                      double* transpired) const {
    SiltingUpWater w;
    double surface = 0;
    if (siltingUpGrid && siltingUpGrid[r][c] > 0) {
        // The silting-up model gives its water once per step.
        const double amount = siltingUpGrid[r][c] / std::max(1, subSteps);
        if (siltingUpIsSurfaceStorage) {
            if (!takeRoutedSurfaceWater) surface = amount;
        } else {
            w.runoff = amount;
        }
    }
    // The surface routing rebuilds its storage from the direct runoff of
    // every sub-step: the water it left on the land must come back into the
    // column whole, or what does not infiltrate would vanish from the slopes.
    if (takeRoutedSurfaceWater && routedSurfaceWater && routedSurfaceWater[r][c] > 0)
        surface += routedSurfaceWater[r][c];
    if (surface <= 0) return w;
    // Water standing on the surface is what plants reach first.
    for (int k = 1; k <= landuseLayers && k < static_cast<int>(landuse.size()); ++k) {
        if (!(landuse[static_cast<std::size_t>(k)][r][c] > nodata)) continue;
        const double take = std::min(std::max(0.0, demand[k]), surface - w.transpired);
        demand[k] -= take;
        transpired[k] += take;
        w.transpired += take;
    }
    // Under layered snow with heat transfer, both switched on with 1, the
    // silting-up model's surface water runs off over the frozen ground below
    // the pack; with any other switch values it stays the column's input.
    if (siltingUpIsSurfaceStorage && !takeRoutedSurfaceWater && layeredSnowSwitch == 1 && heatTransferSwitch == 1)
        w.runoff += surface - w.transpired;
    else
        w.input = surface - w.transpired;
    return w;
}

}  // namespace fluvor

namespace fluvor {

namespace {

constexpr const char* kOwedLabel = "(baseflow owed to the columns)";

}  // namespace

double unsatzonmodellklasse::SettleBaseflow(int s, double baseflowMean) {
    const auto i = static_cast<std::size_t>(s);
    if (baseflowOwed.size() <= i) baseflowOwed.resize(static_cast<std::size_t>(subbasinCount) + 1, 0.0);
    // Water that entered the columns from below came out of the sub-basin's
    // groundwater, which feeds the river: the river gets less until it is
    // paid back, rather than that water being made from nothing.
    const double net = baseflowMean + baseflowOwed[i];
    baseflowOwed[i] = std::min(0.0, net);
    return std::max(0.0, net);
}

void unsatzonmodellklasse::WriteBaseflowOwed(std::FILE* f) const {
    if (std::none_of(baseflowOwed.begin(), baseflowOwed.end(), [](double v) { return v != 0; })) return;
    for (int s = 1; s <= subbasinCount; ++s)
        std::fprintf(f, "%.17g ", static_cast<std::size_t>(s) < baseflowOwed.size() ? baseflowOwed[static_cast<std::size_t>(s)] : 0.0);
    std::fprintf(f, "%s\n", kOwedLabel);
}

void unsatzonmodellklasse::ReadBaseflowOwed(std::FILE* f) {
    baseflowOwed.assign(static_cast<std::size_t>(subbasinCount) + 1, 0.0);
    std::vector<double> values(baseflowOwed.size(), 0.0);
    char label[64] = "";
    for (int s = 1; s <= subbasinCount; ++s)
        if (!ReadStoredNumber(f, values[static_cast<std::size_t>(s)], writer, kOwedLabel, storageContentFileName))
            return;
    if (std::fscanf(f, " %63[^\n]", label) != 1 || std::string(label) != kOwedLabel) return;
    baseflowOwed = values;
}

}  // namespace fluvor
