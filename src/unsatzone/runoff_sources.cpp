// Where the water of a cell's runoff comes from besides its own column: the
// river exchange with the groundwater model on, the groundwater that
// irrigation pumps out of the baseflow, and the water the silting-up model
// hands over.
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "framework/stored_number.h"
#include "unsatzone/column_inner_step.h"
#include "unsatzone/soil_state_kernels.h"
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

double unsatzonmodellklasse::PumpedIrrigation(int r, int c) const {
    if (!irrigationAmounts.grid || !irrigationCodes || !irrigationTable) return 0.0;
    const double code = irrigationCodes[r][c];
    const double amount = irrigationAmounts.grid[r][c];
    if (!(code >= 1 && code < irrigationTable[0].code + 1.0 && amount > 0 &&
          irrigationTable[static_cast<int>(code)].origin == 1))
        return 0.0;
    // The water lands on the whole cell, glacier and all, but only the land
    // part's column and baseflow give it: over that part it is more.
    // Max_Pumping holds a glacier's share at none, so the amount fits.
    const double land = LandShare(r, c);
    return land > 0 ? amount / land : 0.0;
}

double unsatzonmodellklasse::LandShare(int r, int c) const {
    return glacierGrid && glacierGrid[r][c] > 0 ? 1 - std::min(glacierGrid[r][c], 1.0) : 1.0;
}

double unsatzonmodellklasse::RunoffBaseflow(int r, int c) const {
    if (groundwaterModelOn) return riverExfiltrationGrid.grid ? riverExfiltrationGrid.grid[r][c] : 0.0;
    // Irrigation water pumped from the groundwater of the cell is water the
    // river does not get: the step's amount leaves the baseflow of every
    // sub-step in equal parts.
    return (baseflow.grid ? baseflow.grid[r][c] : 0.0) - PumpedIrrigation(r, c) / std::max(1, subSteps);
}

void unsatzonmodellklasse::PumpIrrigationWater(int r, int c) {
    double left = PumpedIrrigation(r, c);
    if (!(left > 0)) return;
    const SoilTableEntry& soil = SoilOf(r, c);
    const int n = std::min(layerCount, soil.layerCount);
    double* th = theta.stack[r][c];
    const int table = std::clamp(static_cast<int>(groundwaterLevel.grid[r][c]), 1, n);
    // First the water Max_Pumping offers: the layers from the table down to
    // the last but one, each to its content at 3.45 m suction; what rounding
    // leaves beyond it the saturated layers give down to their residual
    // content. The saturated layers are mixed, so the water leaves with the
    // concentration of the aquifer's first layer, which the irrigation water
    // carries.
    for (int pass = 0; pass < 2 && left > 0; ++pass)
        for (int k = table; k <= (pass == 0 ? n - 1 : n) && left > 0; ++k) {
            const auto K = static_cast<std::size_t>(k);
            const double dz = soil.thickness[K] * 1000;
            const double floor = pass == 0 ? soil.GetThetaFromSuction(k, kPumpingSuction, -1, -1) : soil.theta_res[K];
            const double water = th[k] * dz;
            const double take = std::min(left, std::max(0.0, th[k] - floor) * dz);
            if (!(take > 0)) continue;
            for (int t = 1; t <= tracerCount && static_cast<std::size_t>(t) < tracerGridSets.size(); ++t)
                if (!soilTracers[static_cast<std::size_t>(t)].kernel.evaporating)
                    if (double* s = tracerGridSets[static_cast<std::size_t>(t)].stack.stack[r][c])
                        s[k] -= s[k] * take / water;
            th[k] = take < water ? th[k] - take / dz : 0.0;
            left -= take;
        }
    // The table as the inner steps place it: below the layers drained to
    // their content at 3.45 m suction, within the first that holds more.
    double* hgeo = geodeticHeads.stack[r][c];
    int level = table;
    while (level < n && th[level] <= soil.GetThetaFromSuction(level, kPumpingSuction, -1, -1)) ++level;
    const double fc = soil.GetThetaFromSuction(level, kPumpingSuction, -1, -1);
    groundwaterLevel.grid[r][c] = level;
    thetaInGwLevel.grid[r][c] = th[level];
    groundwaterDistance.grid[r][c] =
        GroundwaterTableHeight(level, th[1], th[level], fc, hgeo, soil.thickness.data(), soil.theta_sat.data()) - hgeo[0];
    HydraulicHeads(soil, hgeo, th, n, hydraulicHeads.stack[r][c]);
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

std::string OwedSoluteLabel(int tracer) {
    return "(baseflow solute of tracer " + std::to_string(tracer) + " owed to the columns)";
}

void WriteOwedLine(std::FILE* f, const std::vector<double>& owed, int subbasins, const std::string& label) {
    if (std::none_of(owed.begin(), owed.end(), [](double v) { return v != 0; })) return;
    for (int s = 1; s <= subbasins; ++s)
        std::fprintf(f, "%.17g ", static_cast<std::size_t>(s) < owed.size() ? owed[static_cast<std::size_t>(s)] : 0.0);
    std::fprintf(f, "%s\n", label.c_str());
}

}  // namespace

bool unsatzonmodellklasse::PumpsFromBaseflow() const {
    if (groundwaterModelOn || !irrigationAmounts.grid || !irrigationCodes || !irrigationTable) return false;
    for (int k = 1; k <= irrigationTable[0].code; ++k)
        if (irrigationTable[k].origin == 1) return true;
    return false;
}

double unsatzonmodellklasse::SettleBaseflowSolute(int tracer, int s, const ExactZoneSum& net) {
    const auto t = static_cast<std::size_t>(tracer), i = static_cast<std::size_t>(s);
    if (baseflowSoluteOwed.size() <= t) baseflowSoluteOwed.resize(t + 1);
    std::vector<double>& owed = baseflowSoluteOwed[t];
    if (owed.size() <= i) owed.resize(static_cast<std::size_t>(subbasinCount) + 1, 0.0);
    // The solute goes with the baseflow's water: what the wells took beyond
    // the baseflow's solute is owed as the water is, and the solute of a
    // baseflow whose water all went to the wells or paid a debt waits for
    // the next water the sub-basin gives.
    const double area = net.area.Value();
    const double solute = (area > 0 ? net.value.Value() / area : 0.0) + owed[i];
    const double water = QBb[0][s];
    if (!(water > 0)) {
        owed[i] = solute;
        return 0.0;
    }
    owed[i] = std::min(0.0, solute);
    return std::max(0.0, solute) / water;
}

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
    WriteOwedLine(f, baseflowOwed, subbasinCount, kOwedLabel);
    for (std::size_t t = 1; t < baseflowSoluteOwed.size(); ++t)
        WriteOwedLine(f, baseflowSoluteOwed[t], subbasinCount, OwedSoluteLabel(static_cast<int>(t)));
}

void unsatzonmodellklasse::ReadBaseflowOwed(std::FILE* f) {
    const std::size_t size = static_cast<std::size_t>(subbasinCount) + 1;
    baseflowOwed.assign(size, 0.0);
    baseflowSoluteOwed.assign(static_cast<std::size_t>(tracerCount) + 1, std::vector<double>(size, 0.0));
    // The water's line, then a line per tracer that owes solute; each only
    // when something is owed.
    for (;;) {
        const long at = std::ftell(f);
        std::vector<double> values(size, 0.0);
        char label[96] = "";
        bool read = true;
        for (int s = 1; s <= subbasinCount && read; ++s)
            read = ReadStoredNumber(f, values[static_cast<std::size_t>(s)], writer, kOwedLabel, storageContentFileName);
        if (read && std::fscanf(f, " %95[^\n]", label) == 1) {
            if (std::string(label) == kOwedLabel) {
                baseflowOwed = values;
                continue;
            }
            int tracer = 0;
            if (std::sscanf(label, "(baseflow solute of tracer %d", &tracer) == 1 && tracer >= 1 &&
                tracer <= tracerCount && std::string(label) == OwedSoluteLabel(tracer)) {
                baseflowSoluteOwed[static_cast<std::size_t>(tracer)] = values;
                continue;
            }
        }
        if (at >= 0) std::fseek(f, at, SEEK_SET);
        return;
    }
}

}  // namespace fluvor
