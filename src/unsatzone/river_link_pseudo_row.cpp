// Re-infiltration of river water in link order. The water a cell along a river
// link draws from its sub-basin's river is what the cells upstream left, so the
// cells of one link must be computed one after another by one thread. The
// domain decomposition gives each link to one process, but its cells live in
// the rows of whichever process owns them: before the cell loop every process
// sends the state of its link cells to the process handling the link, which
// lays them out in link order in an extra row (the pseudo-row) that the loop
// computes like any other; afterwards the computed cells go home.
//
// The state of a cell travels as one record of doubles. Its contents come from
// one list (CellRecordEntries) that also drives the pseudo-row storage and the
// swaps, so the record and the swapped rows cannot drift apart: a grid the cell
// step reads but the list misses would be read from a foreign row.
#include <algorithm>
#include <string>

#include "config/river_link.h"
#include "framework/grid_table.h"
#include "framework/river_storage_record.h"
#include "parallel/process.h"
#include "unsatzone/unsatzonmodellklasse.h"

namespace fluvor {

namespace {

constexpr int kExchangeTag = 0;
constexpr double kSendPoison = -987654321.0;
constexpr double kReceivePoison = 123456789.0;

}  // namespace

std::vector<unsatzonmodellklasse::CellRecordEntry> unsatzonmodellklasse::CellRecordEntries() {
    std::vector<CellRecordEntry> list;
    const auto addGrid = [&](double** g) {
        if (!g) return;
        for (const CellRecordEntry& e : list)
            if (e.grid == g) return;  // a grid bound under two names travels once
        list.push_back({g, nullptr, 0});
    };
    const auto addStack = [&](double*** s, int levels) {
        if (!s) return;
        for (const CellRecordEntry& e : list)
            if (e.stack == s) return;
        list.push_back({nullptr, s, levels});
    };
    const auto named = [&](const std::string& gridName) -> double** {
        const int i = FindGrid(gridName, true);
        return i > 0 ? (*gridTable)[i].grid : nullptr;
    };
    addGrid(elevation);
    static const char* const kSingle[] = {
        "albedo", "clay_depth", "baseflow", "drainage_distance", "drainage_level", "EnergyBalance", "ETR2ETP",
        "potential_evaporation", "real_evaporation", "FreezingDegreeDays", "frozenSoilInGroundwater", "flow_times",
        "gw_kolmation_1", "gw_1_colmation_frozen", "gw_1_colmation_unfrozen", "river_exfiltration",
        "river_infiltration", "groundwater_level", "groundwater_recharge", "groundwater_distance",
        "Theta_in_GWLEVEL", "HydrologicResponseUnits", "MasterHydrologicResponseUnits"};
    for (const char* n : kSingle) addGrid(named(n));
    addGrid(glacierGrid);
    addGrid(glacierGridOld);
    static const char* const kSingle2[] = {"infiltration_excess", "total_infiltration", "irrigation_amounts",
                                           "irrigation_codes", "kolmation", "lake_codes", "macropore_infiltration",
                                           "max_ponding_storage", "Max_Pumping", "MPIRegions"};
    for (const char* n : kSingle2) addGrid(named(n));
    addGrid(waterInput);
    static const char* const kSingle3[] = {"Percolation", "ponding_storage", "rain_fraction", "drainage_flow"};
    for (const char* n : kSingle3) addGrid(named(n));
    addGrid(siltingUpGrid);
    static const char* const kSingle4[] = {
        "directflow", "interflow", "HeatFlux_Lower_Boundary_Condition", "melt_from_snowcover", "river_depth",
        "river_links", "river_width", "ROOTgrid", "SurfaceEvaporationResistance", "RelCellArea",
        "gw_storage_coeff_1", "infiltration_saturation", "SBHIGH_grid", "SB_1_grid", "SB_2_grid",
        "snowstorage_liquid", "slope_angle", "snowstorage_solid", "soil_types"};
    for (const char* n : kSingle4) addGrid(named(n));
    addGrid(snowStorageSolid);
    static const char* const kSingle5[] = {"snow_storage_total", "number_of_substeps", "surftemp", "temperature",
                                           "tangens_beta", "DailyTemperature", "thawingDegreeDays", "ThawDepthTMod",
                                           "MeanThetaInRootZone", "T_Lower_Boundary_Condition", "AnnualTemperature",
                                           "Capillar_Uprise", "aquifer_thickness_1"};
    for (const char* n : kSingle5) addGrid(named(n));
    addGrid(qDownCompanion);
    addGrid(named("q_downext"));
    addGrid(named("upperIndexSnow"));
    addGrid(subbasinGrid);
    // Read or written by the cell step without being in the list above: the
    // permafrost thaw depth of the snow model, the grids the model binds under
    // names of its own and its balance of clipped water.
    addGrid(permafrostThawDepth);
    addGrid(airTemperature);
    addGrid(tLowerGrid);
    addGrid(heatFluxLower);
    addGrid(gwColmation);
    addGrid(gwColmationFrozen);
    addGrid(gwColmationUnfrozen);
    addGrid(lakeCodes);
    addGrid(maxPondingStorage);
    addGrid(drainageDistance);
    addGrid(potEvaporation);
    addGrid(realEvaporation);
    addGrid(soilTypes);
    addGrid(balance.grid);
    for (OwnedGrid* g : ownedGrids)
        if (g->grid && !g->wholeGrid) addGrid(g->grid);
    addGrid(riverLinkGrid);
    addGrid(riverDepthGrid);
    addGrid(riverWidthGrid);
    addGrid(kolmationGrid);

    // Land-use layers: layer 0 of the transpiration, then nine grids per layer.
    addGrid(named("pot_transpiration0"));
    addGrid(named("real_transpiration0"));
    if (!potTranspiration.empty()) addGrid(potTranspiration[0]);
    if (!realTranspiration.empty()) addGrid(realTranspiration[0]);
    for (int l = 1; l <= landuseLayers; ++l) {
        const std::string k = std::to_string(l);
        for (const char* base : {"landuse", "pot_transpiration", "real_transpiration", "vegetation_coverage_degree",
                                 "root_depth", "leaf_area_index", "SurfaceCanopyResistance",
                                 "SurfaceIntercepResistance", "RoughnessLength"})
            addGrid(named(base + k));
        for (const std::vector<double**>* layers : {&landuse, &potTranspiration, &realTranspiration, &coverage,
                                                    &rootDepth, &leafAreaIndex, &canopyResistance,
                                                    &interceptResistance, &roughness})
            if (static_cast<std::size_t>(l) < layers->size()) addGrid((*layers)[static_cast<std::size_t>(l)]);
    }

    // Soil stacks: levels 0..N of every cell.
    const int levels = layerCount + 1;
    addStack(theta.stack, levels);
    addStack(hydraulicHeads.stack, levels);
    addStack(geodeticHeads.stack, levels);
    addStack(qDown.stack, levels);
    addStack(soilTemperature.stack, levels);
    addStack(soilSE.stack, levels);
    addStack(excessIceFactor.stack, levels);
    // Snow layers on the soil: their stacks (levels 0..S) and the snow
    // model's outflow the pack takes (the water that left the pack and the
    // water input as given out are among the owned grids above).
    for (const OwnedGrid* g : {&snowTheta, &snowGeodetic, &snowHeads, &snowSolid, &snowLiquid, &snowThickness,
                               &snowDensity, &snowTemperature, &snowFlux})
        addStack(g->stack, snowLevels + 1);
    addGrid(named("snowcover_outflow"));

    // Tracers: each one's column (levels 0..N, the surface load at 0), then
    // the grids of other models its cell step reads (the water input's
    // concentration, the silting-up runoff's) or writes (the first
    // groundwater layer's concentration, which the cell mixes with its own
    // saturated layers, and the solute the groundwater model's flow brought
    // into that layer). Their concentration grids of the runoff are among
    // the owned grids above.
    for (std::size_t k = 1; k < tracerGridSets.size() && k < soilTracers.size(); ++k) {
        addStack(tracerGridSets[k].stack.stack, levels);
        addGrid(soilTracers[k].input);
        addGrid(soilTracers[k].groundwater);
        addGrid(soilTracers[k].groundwaterExchange);
        addGrid(soilTracers[k].siltingUp);
        addGrid(soilTracers[k].land);
    }
    return list;
}

int unsatzonmodellklasse::AllocateRow0(double** grid, int n) {
    if (!grid) return 0;
    row0Values.emplace_back(static_cast<std::size_t>(std::max(n, 1)), 0.0);
    ++row0GridCount;
    return 1;
}

int unsatzonmodellklasse::allocateStackElementsInRow0(double*** stack, int n, int levels) {
    if (!stack) return 0;
    const auto cells = static_cast<std::size_t>(std::max(n, 1));
    row0StackBlocks.emplace_back(cells * static_cast<std::size_t>(levels), 0.0);
    std::vector<double*>& pointers = row0StackCells.emplace_back(cells, nullptr);
    for (std::size_t k = 0; k < cells; ++k) pointers[k] = row0StackBlocks.back().data() + k * static_cast<std::size_t>(levels);
    ++row0StackCount;
    return levels;
}

int unsatzonmodellklasse::PackCell(int row, int col, double* buffer, int position) {
    double* at = buffer + position;
    for (const CellRecordEntry& e : cellRecord) {
        if (e.grid) {
            *at++ = e.grid[row][col];
        } else {
            const double* v = e.stack[row][col];
            at = std::copy(v, v + e.levels, at);
        }
    }
    return static_cast<int>(at - buffer);
}

int unsatzonmodellklasse::UnpackCell(int row, int col, const double* buffer, int position) {
    const double* at = buffer + position;
    for (const CellRecordEntry& e : cellRecord) {
        if (e.grid) {
            e.grid[row][col] = *at++;
        } else {
            std::copy(at, at + e.levels, e.stack[row][col]);
            at += e.levels;
        }
    }
    return static_cast<int>(at - buffer);
}

int unsatzonmodellklasse::PackCellList(const std::vector<RiverLinkCell>& cells, double* buffer, int position) {
    const int n = static_cast<int>(cells.size());
    // Every record has the same length, so each cell knows its place.
#pragma omp parallel for schedule(static)
    for (int k = 0; k < n; ++k) {
        const RiverLinkCell& cell = cells[static_cast<std::size_t>(k)];
        PackCell(cell.row, cell.column, buffer, position + k * recordLength);
    }
    return position + n * recordLength;
}

void unsatzonmodellklasse::UnpackCellList(const std::vector<RiverLinkCell>& cells, const double* buffer) {
    const int n = static_cast<int>(cells.size());
#pragma omp parallel for schedule(static)
    for (int k = 0; k < n; ++k) {
        const RiverLinkCell& cell = cells[static_cast<std::size_t>(k)];
        UnpackCell(cell.row, cell.column, buffer, k * recordLength);
    }
}

void unsatzonmodellklasse::CopyCell(int fromRow, int fromColumn, int toRow, int toColumn) {
    for (const CellRecordEntry& e : cellRecord) {
        if (e.grid) {
            e.grid[toRow][toColumn] = e.grid[fromRow][fromColumn];
        } else {
            const double* v = e.stack[fromRow][fromColumn];
            std::copy(v, v + e.levels, e.stack[toRow][toColumn]);
        }
    }
}

void unsatzonmodellklasse::SwapInPseudoRow() {
    if (!PseudoRowInUse() || pseudoRowSwappedIn) return;
    const int f = PseudoRow();
    savedGridRows.clear();
    savedStackRows.clear();
    std::size_t g = 0, s = 0;
    for (const CellRecordEntry& e : cellRecord) {
        if (e.grid) {
            savedGridRows.push_back(e.grid[f]);
            e.grid[f] = row0Values[g++].data();
        } else {
            savedStackRows.push_back(e.stack[f]);
            e.stack[f] = row0StackCells[s++].data();
        }
    }
    if (rowColumnRange) {
        savedRange = rowColumnRange[f];
        rowColumnRange[f] = RowColumnRange{0, pseudoRowCells - 1};
    }
    pseudoRowSwappedIn = true;
}

void unsatzonmodellklasse::SwapOutPseudoRow() {
    if (!pseudoRowSwappedIn) return;
    const int f = PseudoRow();
    std::size_t g = 0, s = 0;
    for (const CellRecordEntry& e : cellRecord) {
        if (e.grid)
            e.grid[f] = savedGridRows[g++];
        else
            e.stack[f] = savedStackRows[s++];
    }
    if (rowColumnRange) rowColumnRange[f] = savedRange;
    pseudoRowSwappedIn = false;
}

// The pseudo-row is filled and emptied while it stands in its loop row, so
// the cell step and the exchanges address it alike; between sub-steps its
// values stay in the model's own row-0 storage. The cells of this process's
// own links never leave it: they are copied between their home rows and the
// pseudo-row directly, and only the other processes' cells travel.
void unsatzonmodellklasse::ExchangeCellsBeforeStep() {
    const LinkCellLists& sends = *linkSendLists;
    const LinkCellLists& receives = *linkReceiveLists;
    const auto self = static_cast<std::size_t>(processNumber);
    for (std::size_t k = 0; k < sends.size(); ++k)
        if (k != self && !sends[k].empty()) PackCellList(sends[k], sendBuffers[k].data(), 0);
    {
        parallel::Exchange exchange;
        for (std::size_t k = 0; k < sends.size(); ++k)
            if (k != self && !sends[k].empty())
                exchange.send(sendBuffers[k].data(), sendBuffers[k].size(), sends[k].front().linkProcess, kExchangeTag);
        for (std::size_t r = 0; r < receives.size(); ++r)
            if (r != self && !receives[r].empty())
                exchange.receive(receiveBuffers[r].data(), receiveBuffers[r].size(), receives[r].front().regionProcess,
                                 kExchangeTag);
        exchange.wait();
    }
    SwapInPseudoRow();
    MovePseudoRow(true);
}

void unsatzonmodellklasse::MovePseudoRow(bool intoRow) {
    if (!PseudoRowInUse()) return;
    const int row = PseudoRow();
    const int n = static_cast<int>(pseudoRowSources.size());
#pragma omp parallel for schedule(static)
    for (int c = 0; c < n; ++c) {
        const PseudoRowSource& from = pseudoRowSources[static_cast<std::size_t>(c)];
        if (from.owner == processNumber) {
            if (intoRow)
                CopyCell(from.row, from.column, row, c);
            else
                CopyCell(row, c, from.row, from.column);
            continue;
        }
        double* buffer = receiveBuffers[static_cast<std::size_t>(from.owner)].data();
        if (intoRow)
            UnpackCell(row, c, buffer, from.position);
        else
            PackCell(row, c, buffer, from.position);
    }
}

void unsatzonmodellklasse::ExchangeCellsAfterStep() {
    const LinkCellLists& sends = *linkSendLists;
    const LinkCellLists& receives = *linkReceiveLists;
    const auto self = static_cast<std::size_t>(processNumber);
    MovePseudoRow(false);
    SwapOutPseudoRow();
    {
        parallel::Exchange exchange;
        for (std::size_t r = 0; r < receives.size(); ++r)
            if (r != self && !receives[r].empty())
                exchange.send(receiveBuffers[r].data(), receiveBuffers[r].size(), receives[r].front().regionProcess,
                              kExchangeTag);
        for (std::size_t k = 0; k < sends.size(); ++k)
            if (k != self && !sends[k].empty())
                exchange.receive(sendBuffers[k].data(), sendBuffers[k].size(), sends[k].front().linkProcess,
                                 kExchangeTag);
        exchange.wait();
    }
    for (std::size_t k = 0; k < sends.size(); ++k)
        if (k != self && !sends[k].empty()) UnpackCellList(sends[k], sendBuffers[k].data());
    AverageRiverWithdrawal();
}

int unsatzonmodellklasse::prepareMPIReinfiltration() {
    if (flowControl == 0 || surfaceWaterInteraction <= 1) return 0;
    static const LinkCellLists kNoCells;
    static const std::vector<RiverLink*> kNoLinks;
    if (!linkSendLists) linkSendLists = &kNoCells;
    if (!linkReceiveLists) linkReceiveLists = &kNoCells;
    if (!riverLinkList) riverLinkList = &kNoLinks;
    // The link cells leave their home rows also when no river is bound (the
    // groundwater model off): they are computed once, in the pseudo-row.
    if (!riverLinkGrid) {
        const int i = FindGrid("river_links", true);
        if (i > 0) riverLinkGrid = (*gridTable)[i].grid;
    }

    // Both sides must walk the same cells in the same order: the links in
    // list order, each link's cells in link order.
    std::size_t n = 0;
    for (const std::vector<RiverLinkCell>& list : *linkReceiveLists) n += list.size();
    parallel::barrier();
    // The record follows from the configuration alone, so every process
    // counts the same length; no process waits for another's count (a
    // process without link cells would otherwise send a length of 0).
    cellRecord = CellRecordEntries();
    recordLength = 0;
    for (const CellRecordEntry& e : cellRecord) recordLength += e.grid ? 1 : e.levels;
    pseudoRowCells = static_cast<int>(n);
    // The pseudo-row holds the links handled here in list order, each one's
    // cells in link order; a cell of another process comes from its place in
    // that process's buffer, which lists them in the same order.
    const auto processes = static_cast<std::size_t>(std::max(processCount, 1));
    pseudoRowLinkStarts.assign(1, 0);
    pseudoRowSources.clear();
    std::vector<int> received(processes, 0);
    for (const RiverLink* link : *riverLinkList) {
        if (link->owner != processNumber || link->cells->empty()) continue;
        for (const RiverLinkCell& cell : *link->cells) {
            const auto owner = static_cast<std::size_t>(cell.regionProcess);
            pseudoRowSources.push_back({cell.row, cell.column, cell.regionProcess, received[owner]++ * recordLength});
        }
        pseudoRowLinkStarts.push_back(static_cast<int>(pseudoRowSources.size()));
    }
    if (n > 0) {
        for (const CellRecordEntry& e : cellRecord) {
            if (e.grid)
                AllocateRow0(e.grid, pseudoRowCells);
            else
                allocateStackElementsInRow0(e.stack, pseudoRowCells, e.levels);
        }
    }
    // Buffers for the cells that travel: none for this process's own.
    const auto self = static_cast<std::size_t>(processNumber);
    receiveBuffers.assign(processes, {});
    for (std::size_t r = 0; r < linkReceiveLists->size() && r < processes; ++r)
        if (r != self) receiveBuffers[r].assign((*linkReceiveLists)[r].size() * static_cast<std::size_t>(recordLength), 0.0);
    sendBuffers.assign(linkSendLists->size(), {});
    for (std::size_t k = 0; k < linkSendLists->size(); ++k)
        if (k != self) sendBuffers[k].assign((*linkSendLists)[k].size() * static_cast<std::size_t>(recordLength), 0.0);
    savedGridRows.reserve(static_cast<std::size_t>(row0GridCount) + 1);
    savedStackRows.reserve(static_cast<std::size_t>(row0StackCount) + 1);

    // One whole exchange with nothing computed in between: the pseudo-row
    // then holds the current state of its cells and every home cell keeps
    // its values (whatever the buffers held before).
    parallel::barrier();
    ExchangeCellsBeforeStep();
    for (std::vector<double>& b : sendBuffers) std::fill(b.begin(), b.end(), kSendPoison);
    for (std::vector<double>& b : receiveBuffers) std::fill(b.begin(), b.end(), kReceivePoison);
    // The averaging at the end of the exchange must not count this one.
    std::vector<double> withdrawals;
    if (riverStorageRecords)
        for (int s = 0; s <= subbasinCount; ++s) withdrawals.push_back(riverStorageRecords[s].meanWithdrawal);
    ExchangeCellsAfterStep();
    if (riverStorageRecords)
        for (int s = 0; s <= subbasinCount; ++s) riverStorageRecords[s].meanWithdrawal = withdrawals[static_cast<std::size_t>(s)];
    return recordLength;
}

void unsatzonmodellklasse::BroadcastRiverStorageRecords() {
    if (!riverStorageRecords || processCount <= 1) return;
    parallel::broadcastRecords(riverStorageRecords, static_cast<std::size_t>(subbasinCount) + 1,
                               RiverStorageRecordLayout());
}

int unsatzonmodellklasse::RiverRecordOfCell(int row, int col) const {
    if (!riverLinkGrid || surfaceWaterInteraction < 2 || !riverStorageRecords) return 0;
    const double v = riverLinkGrid[row][col];
    if (!(v > 0)) return 0;
    const int code = static_cast<int>(v);
    const int s = code >= 1 && code <= maxSubbasinCode ? zoneIndex[code] : 0;
    return s >= 1 && s <= subbasinCount ? s : -1;
}

std::string RiverLinkCodeMessage(int code) {
    const std::string c = std::to_string(code);
    return "FATAL: \n\n -------- error! ---------------------------------------------\n\nThere is a river link \"" + c +
           "\" from the river link grid\nwhich is not valid for the current routing structure -> there is no "
           "routing \ndescription for a river with code " +
           c + "\nPlease check your River link grid if there are cells defined as routing link " + c +
           " and replace those values by nodata (-9999).\n"
           "-------------------------------------------------------------\n\n";
}

void unsatzonmodellklasse::BindRiverGrids(StatisticsRegistryEntry* registry, int capacity) {
    const auto required = [this](const std::string& gridName) { return (*gridTable)[GetGridIndex(gridName)].grid; };
    riverDepthGrid = required("river_depth");
    riverWidthGrid = required("river_width");
    riverLinkGrid = required("river_links");
    kolmationGrid = required("kolmation");
    statistics[kStatGwin].Open(*this, timeInterval, statOutputs[kStatGwin].fileName, statOutputs[kStatGwin].writeCode,
                               "re-infiltration from rivers [mm per Zone]", name, 7, registry, capacity);
    statistics[kStatGwex].Open(*this, timeInterval, statOutputs[kStatGwex].fileName, statOutputs[kStatGwex].writeCode,
                               "base flow (exfiltration into rivers, only with gw-module active) [mm per Zone]", name,
                               7, registry, capacity);
}

}  // namespace fluvor
