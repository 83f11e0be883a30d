// Spin-up with hydrologic response units: the soil model computes one master
// cell per unit, and every other cell of the unit takes the master's whole
// column and water grids after each sub-step, so that the runoff and the
// statistics count the unit's cells as the master's.
#include <algorithm>
#include <cstddef>
#include <vector>

#include "config/hru_record.h"
#include "framework/grid_table.h"
#include "gridio/row_exchange.h"
#include "parallel/process.h"
#include "unsatzone/unsatzonmodellklasse.h"

namespace fluvor {

namespace {

// The code the other models end with for a unit without master.
constexpr int kUnitWithoutMaster = 3;

}  // namespace

void unsatzonmodellklasse::CheckResponseUnits() {
    if (!UnitMode() || hruList == nullptr) return;
    const std::size_t count = hruList->size();
    // Which units have their master cell among this model's cells, over all
    // processes: the list alone does not say that the master is computed.
    std::vector<int> found(count, 0);
    for (int r = firstOwnRow; r <= lastOwnRow; ++r)
        for (int c = 1; c <= ncols; ++c) {
            if (!OwnCell(r, c) || masterHruGrid[r][c] == nodata) continue;
            const double unit = masterHruGrid[r][c];
            if (unit >= 1 && unit < static_cast<double>(count)) {
                const HRURecord& record = *(*hruList)[static_cast<std::size_t>(unit)];
                if (record.masterRow == r && record.masterColumn == c) found[static_cast<std::size_t>(unit)] = 1;
            }
        }
    if (processCount > 1) parallel::allReduceMax(found.data(), found.size());
    int badRow = 0, badColumn = 0;
    double badUnit = 0;
    double split = 0;
    for (int r = firstOwnRow; r <= lastOwnRow && badRow == 0; ++r)
        for (int c = 1; c <= ncols; ++c) {
            if (!OwnCell(r, c) || !UnitMember(r, c)) continue;
            const double unit = hruGrid[r][c];
            if (!(unit >= 1 && unit < static_cast<double>(count)) || found[static_cast<std::size_t>(unit)] == 0) {
                badRow = r, badColumn = c, badUnit = unit;
                break;
            }
            const HRURecord& record = *(*hruList)[static_cast<std::size_t>(unit)];
            const auto mr = static_cast<int>(record.masterRow);
            const auto mc = static_cast<int>(record.masterColumn);
            if (mr < firstOwnRow || mr > lastOwnRow || !OwnCell(mr, mc)) split = 1;
        }
    const bool failed = MPIMaxOverProcesses(*this, badRow > 0 ? 1.0 : 0.0) > 0;
    if (failed) {
        if (badRow > 0)
            WriteEntry("FATAL: the hydrologic response unit ", badUnit, " of the cell in row ", badRow, ", column ",
                       badColumn, " has no master cell among the cells of ", name, "[end-entry]");
        else
            WriteEntry("FATAL: a hydrologic response unit of ", name,
                       " has no master cell (the process holding the cell names it)", "[end-entry]");
        throw kUnitWithoutMaster;
    }
    unitsSplit = MPIMaxOverProcesses(*this, split) > 0;
}

void unsatzonmodellklasse::GatherUnitCopied() {
    unitCopied.clear();
    const auto grid = [&](double** g) {
        if (!g) return;
        for (const UnitCopied& u : unitCopied)
            if (u.grid == g) return;  // a grid bound under two names goes once
        unitCopied.push_back({g, nullptr, 0});
    };
    const auto stack = [&](const OwnedGrid& g) {
        if (!g.stack) return;
        const long levels = g.index > 0 ? (*gridTable)[g.index].levels : layerCount;
        unitCopied.push_back({nullptr, g.stack, static_cast<int>(levels)});
    };
    const auto owned = [&](const OwnedGrid& g) { g.stack ? stack(g) : grid(g.grid); };
    for (const OwnedGrid* g : {&pondingStorage, &drainageLevel, &irrigationAmounts}) grid(g->grid);
    grid(permafrostThawDepth);
    for (const OwnedGrid* g : {&maxPumping, &thawDepthTMod, &frozenSoilInGroundwater}) grid(g->grid);
    grid(etr2etp);
    grid(waterInput);
    grid(realEvaporation);
    grid(siltingUpGrid);
    for (double** g : realTranspiration) grid(g);
    for (const OwnedGrid* g : {&groundwaterDistance, &groundwaterLevel, &baseflow, &drainageFlow,
                               &riverExfiltrationGrid, &riverInfiltrationGrid, &directflow, &interflow,
                               &macroporeInfiltration, &groundwaterRecharge, &percolation, &capillaryUprise,
                               &infiltrationExcess, &totalInfiltration, &thetaInGwLevel, &sb1, &sb2, &rootGrid,
                               &numberOfSubsteps})
        grid(g->grid);
    // The water the solver booked as clipped travels with the column, so
    // that each cell's balance of the stored water stays closed.
    grid(balance.grid);
    for (const OwnedGrid* g : {&soilTemperature, &theta, &geodeticHeads, &hydraulicHeads, &qDown}) stack(*g);
    if (snowLevels > 0) {
        for (const OwnedGrid* g : {&snowTheta, &snowGeodetic, &snowHeads, &snowSolid, &snowLiquid, &snowThickness,
                                   &snowDensity, &snowTemperature, &snowFlux})
            stack(*g);
        grid(snowUpperIndex.grid);
        // The snow model's storages the layered pack writes for its cells.
        for (double** g : {snowStorageSolid, snowLiquidStorage, snowTotalStorage, snowMeltGrid}) grid(g);
    }
    stack(soilSE);
    for (const OwnedGrid* g : {&excessIceFactor, &avInHelper, &avGdd, &avInMax7, &avTAvg, &avInAvg, &avSnowFree,
                               &avPgp, &avInScal, &avNMin, &avNMinTot, &avSon})
        owned(*g);
    for (const std::vector<double**>* layers : {&avFraction, &avBiomass, &avRetrans})
        for (double** g : *layers) grid(g);
    // The solutes move with the water of the column.
    for (const TracerGrids& t : tracerGridSets)
        for (const OwnedGrid* g : {&t.stack, &t.top, &t.direct, &t.interflowConc, &t.baseflowSolute}) owned(*g);
}

void unsatzonmodellklasse::CopyResponseUnitStates() {
    if (!UnitMode() || hruList == nullptr) return;
    if (unitCopied.empty()) GatherUnitCopied();
    if (unitsSplit) {
        CopySplitUnitStates();
        return;
    }
    const std::vector<UnitCopied>& copied = unitCopied;
    const HRUList& units = *hruList;
    // Checked at construction: every member's master is a cell of this
    // process, and the masters are only read here.
#pragma omp parallel for schedule(runtime)
    for (int r = firstOwnRow; r <= lastOwnRow; ++r)
        for (int c = 1; c <= ncols; ++c) {
            if (!OwnCell(r, c) || !UnitMember(r, c)) continue;
            const HRURecord& record = *units[static_cast<std::size_t>(hruGrid[r][c])];
            const auto mr = static_cast<int>(record.masterRow);
            const auto mc = static_cast<int>(record.masterColumn);
            for (const UnitCopied& u : copied) {
                if (u.grid)
                    u.grid[r][c] = u.grid[mr][mc];
                else
                    std::copy_n(u.stack[mr][mc], u.levels + 1, u.stack[r][c]);
            }
        }
}

void unsatzonmodellklasse::CopySplitUnitStates() {
    std::size_t perCell = 0;
    for (const UnitCopied& u : unitCopied) perCell += u.grid ? 1 : static_cast<std::size_t>(u.levels) + 1;
    const std::size_t count = hruList->size();
    // Every master's values in its unit's block; the other processes add
    // -0.0, which leaves each value exactly as its owner wrote it.
    std::vector<double> shared(count * perCell, -0.0);
    for (int r = firstOwnRow; r <= lastOwnRow; ++r)
        for (int c = 1; c <= ncols; ++c) {
            if (!OwnCell(r, c) || UnitMember(r, c)) continue;
            const double unit = masterHruGrid[r][c];
            if (!(unit >= 1 && unit < static_cast<double>(count))) continue;
            double* out = shared.data() + static_cast<std::size_t>(unit) * perCell;
            for (const UnitCopied& u : unitCopied) {
                if (u.grid) {
                    *out++ = u.grid[r][c];
                } else {
                    out = std::copy_n(u.stack[r][c], u.levels + 1, out);
                }
            }
        }
    parallel::allReduceSum(shared.data(), shared.size());
    const std::vector<UnitCopied>& copied = unitCopied;
#pragma omp parallel for schedule(runtime)
    for (int r = firstOwnRow; r <= lastOwnRow; ++r)
        for (int c = 1; c <= ncols; ++c) {
            if (!OwnCell(r, c) || !UnitMember(r, c)) continue;
            const double* in = shared.data() + static_cast<std::size_t>(hruGrid[r][c]) * perCell;
            for (const UnitCopied& u : copied) {
                if (u.grid) {
                    u.grid[r][c] = *in++;
                } else {
                    std::copy_n(in, u.levels + 1, u.stack[r][c]);
                    in += u.levels + 1;
                }
            }
        }
}

}  // namespace fluvor
