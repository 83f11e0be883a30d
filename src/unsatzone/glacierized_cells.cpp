// Cells wholly under a glacier: their soil column does not take part in the
// water of the sub-step (the glacier's runoff reaches Qg through the snow
// model), and with heat transfer on their ground takes the temperatures of
// the nearest unglacierized cell, shifted by the lapse of the ground with
// height.
#include <algorithm>
#include <cstdlib>

#include "unsatzone/unsatzonmodellklasse.h"

namespace fluvor {

namespace {

// Ground temperature change with height under a glacier, K per m.
constexpr double kGroundLapse = 0.7 / 100;

}  // namespace

bool unsatzonmodellklasse::FullyGlacierized(int r, int c) const { return glacierGrid && glacierGrid[r][c] >= 1; }

void unsatzonmodellklasse::ClearGlacierizedCell(int r, int c) {
    for (OwnedGrid* g : {&drainageFlow, &riverInfiltrationGrid, &riverExfiltrationGrid, &infiltrationExcess,
                         &totalInfiltration, &directflow, &interflow, &pondingStorage, &macroporeInfiltration,
                         &groundwaterRecharge, &capillaryUprise, &percolation, &numberOfSubsteps, &baseflow})
        if (g->grid) g->grid[r][c] = 0;
    for (std::size_t k = 0; k < realTranspiration.size(); ++k)
        if (realTranspiration[k]) realTranspiration[k][r][c] = 0;
    if (realEvaporation) realEvaporation[r][c] = 0;
    // The resting column's root zone under the day's root depth, as every
    // step has it, not as the run found it at its start: a run restarted on
    // another day would otherwise show other values.
    UpdateRootZoneMoisture(r, c);
}

void unsatzonmodellklasse::CarryGlacierTemperatures() {
    if (!HeatOn() || !glacierGrid || !soilTemperature.stack) return;
    const int N = layerCount;
    // After the cells of the sub-step: every glacierized cell reads cells
    // already computed, whatever thread computed them.
#pragma omp parallel for schedule(runtime)
    for (int r = firstOwnRow; r <= lastOwnRow; ++r)
        for (int c = 1; c <= ncols; ++c) {
            if (!OwnCell(r, c) || !FullyGlacierized(r, c) || UnitMember(r, c)) continue;
            const int rings = std::max(nrows, ncols);
            int fr = 0, fc = 0;
            for (int d = 1; d <= rings && fr == 0; ++d)
                for (int i = std::max(firstOwnRow, r - d); i <= std::min(lastOwnRow, r + d) && fr == 0; ++i)
                    for (int j = std::max(1, c - d); j <= std::min(ncols, c + d); ++j) {
                        if (std::abs(i - r) != d && std::abs(j - c) != d) continue;
                        if (!OwnCell(i, j) || FullyGlacierized(i, j) || UnitMember(i, j)) continue;
                        fr = i, fc = j;
                        break;
                    }
            // No unglacierized cell on this process: the ground keeps its
            // temperatures.
            if (fr == 0) continue;
            const double shift = kGroundLapse * (geodeticHeads.stack[fr][fc][1] - geodeticHeads.stack[r][c][1]);
            for (int k = 0; k <= N; ++k) soilTemperature.stack[r][c][k] = soilTemperature.stack[fr][fc][k] + shift;
        }
}

}  // namespace fluvor
