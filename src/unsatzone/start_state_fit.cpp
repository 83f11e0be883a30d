// A state read from files fitted to the run's soil table. Calibration runs
// continue one warm-up state with other soil parameters: a layer may then
// hold more water than the run's saturation lets it, which the column's
// kernels (the room of a layer, the storage coefficient of its table, the
// relative saturation) cannot take without making or losing water. The fit
// keeps that water: it fills the column's layers with room, and what finds
// none runs off in the first sub-step, booked as the cell's direct runoff.
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "gridio/row_exchange.h"
#include "tables/soil_table_entry.h"
#include "unsatzone/soil_state_kernels.h"
#include "unsatzone/unsatzonmodellklasse.h"

namespace fluvor {

double unsatzonmodellklasse::FitReadColumn(int r, int c, std::vector<double>& surplusSolute) {
    const SoilTableEntry& soil = SoilOf(r, c);
    const int n = layerCount;
    double* th = theta.stack[r][c];
    // Excess ice only widens the pores: a column within the soil table's
    // saturation is within its own.
    bool over = false;
    for (int k = 1; k <= n && !over; ++k) over = th[k] - soil.theta_sat[static_cast<std::size_t>(k)] > 1e-6;
    if (!over) return 0;
    double* hgeo = geodeticHeads.stack[r][c];
    // The layers as the column steps them: excess ice widens a layer and
    // its pores.
    std::vector<double> dz(soil.thickness.begin(), soil.thickness.begin() + n + 1),
        sat(soil.theta_sat.begin(), soil.theta_sat.begin() + n + 1),
        res(soil.theta_res.begin(), soil.theta_res.begin() + n + 1);
    if (excessIceFactor.stack) ApplyExcessIce(r, c, dz.data(), res.data(), sat.data(), hgeo);
    const double* thetaSat = sat.data();
    const double* thickness = dz.data();
    std::vector<double> before(th, th + n + 1), removed(static_cast<std::size_t>(n) + 1),
        added(static_cast<std::size_t>(n) + 1);
    const SaturationFit fit = FitToSaturation(thickness, thetaSat, n, th, removed.data(), added.data());
    if (!fit.changed) return 0;
    const double pool = fit.moved + fit.surplus;

    // The solute goes with its water: what the layers gave up mixes and
    // spreads as that water does. A tracer's stack holds amounts (unit x mm)
    // or, for a tracer that evaporates, concentrations.
    surplusSolute.assign(static_cast<std::size_t>(tracerCount), 0.0);
    for (int t = 0; t < tracerCount; ++t) {
        const std::size_t i = static_cast<std::size_t>(t);
        double* s = tracerGridSets[i + 1].stack.stack[r][c];
        const bool concentrations = soilTracers[i + 1].kernel.evaporating;
        double solute = 0;
        for (int k = 1; k <= n; ++k) {
            if (!(removed[static_cast<std::size_t>(k)] > 0)) continue;
            const double water = before[static_cast<std::size_t>(k)] * thickness[k] * 1000;
            const double conc = concentrations ? s[k] : (water > 0 ? s[k] / water : 0);
            solute += removed[static_cast<std::size_t>(k)] * conc;
            if (!concentrations) s[k] -= removed[static_cast<std::size_t>(k)] * conc;
        }
        const double conc = pool > 0 ? solute / pool : 0;
        for (int k = 1; k <= n; ++k) {
            const double gain = added[static_cast<std::size_t>(k)];
            if (!(gain > 0)) continue;
            if (concentrations) {
                const double water = (th[k] * thickness[k] * 1000 - gain);
                s[k] = (s[k] * water + conc * gain) / (water + gain);
            } else {
                s[k] += conc * gain;
            }
        }
        surplusSolute[i] = conc * fit.surplus;
    }

    // Heads and the groundwater layer as the run's retention curve and
    // saturation give them for the water the column now holds.
    HydraulicHeads(soil, hgeo, th, n, hydraulicHeads.stack[r][c]);
    const GroundwaterLayer gw = FindGroundwaterLayer(th, thetaSat, hgeo, n);
    groundwaterLevel.grid[r][c] = gw.level;
    thetaInGwLevel.grid[r][c] = gw.thetaAbove;
    groundwaterDistance.grid[r][c] = gw.distance;

    const double a = relCellArea && relCellArea[r][c] > nodata ? relCellArea[r][c] : 1.0;
    ExactZoneSum cell;
    cell.weight.Add(1);
    cell.value.Add(fit.moved * a);
    cell.area.Add(fit.surplus * a);
#pragma omp critical(read_state_fit)
    readStateFit.Add(cell);
    return fit.surplus;
}

void unsatzonmodellklasse::ReportReadStateFit() {
    fitReadState = false;
    // The basin's area, as the statistics weigh its cells.
    ExactZoneSum records[2];
    records[0] = readStateFit;
    for (int r = firstOwnRow; r <= lastOwnRow; ++r)
        for (int c = 1; c <= ncols; ++c)
            if (OwnCell(r, c)) records[1].area.Add(relCellArea && relCellArea[r][c] > nodata ? relCellArea[r][c] : 1.0);
    MPISumExactOverProcesses(*this, records, 2);
    const double cells = records[0].weight.Value(), area = records[1].area.Value();
    if (processNumber != 0 || !(cells > 0) || !(area > 0)) return;
    char amounts[160];
    std::snprintf(amounts, sizeof amounts, "%.4f mm over the basin moved into their other layers, %.4f mm",
                  records[0].value.Value() / area, records[0].area.Value() / area);
    WriteEntry("WARNING: in modul ", name, ":\nthe state read holds water above the saturation (theta_sat) of the ",
               "soil table in ", static_cast<long>(cells), " cells: ", amounts,
               " left them as direct runoff in the first step; their heads and groundwater layers now follow their ",
               "water contents", "[end-entry]");
}

}  // namespace fluvor
