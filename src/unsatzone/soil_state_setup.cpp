// The grids and stacks of the unsaturated zone model, the initial state of
// every soil column, the statistics and control-point files made at
// construction and the start-of-run summaries.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <vector>

#include "framework/grid_table.h"
#include "framework/zone_sum.h"
#include "gridio/row_exchange.h"
#include "tables/irrigation_table_entry.h"
#include "tables/landuse_table_entry.h"
#include "tables/soil_table_entry.h"
#include "unsatzone/soil_state_kernels.h"
#include "unsatzone/unsatzonmodellklasse.h"

namespace fluvor {

namespace {

// These codes are thrown as plain int values. Each throw in this code is preceded by a FATAL
// entry, so the log names the cause that the number alone does not.
constexpr int kNoFreeGrid = 12;
constexpr int kBadLevels = 13;
constexpr int kPointFileError = 62;
constexpr std::int64_t kBufferBytes = 2097152;

// Gives the number of whole rows that fit the buffer, and at least 1, so that a row larger than
// the buffer still gets a place. A row of 120 bytes gives 2097152 / 120 = 17476 rows. bytesPerRow
// must be positive; the callers add a constant of 40 or 184 to the part that grows with the
// layers.
std::int64_t RowCapacity(std::int64_t bytesPerRow) {
    return bytesPerRow > kBufferBytes ? 1 : kBufferBytes / bytesPerRow;
}

}  // namespace

// A cell counts when it lies in a sub-basin and, if regions are given, in the region of this
// process. Without mpiRegions the sub-basin test decides alone. The row is used as an index
// unchecked, so callers stay within the rows of this process.
bool unsatzonmodellklasse::OwnCell(int r, int c) const {
    return subbasinGrid[r][c] != nodata && (mpiRegions == nullptr || mpiRegions[r][c] == processNumber);
}

// The soil code is truncated to an index without a range check. MakeState stops the run on codes
// that name no usable soil, so call this for own cells after that check; a nodata cell would index
// outside the table.
const SoilTableEntry& unsatzonmodellklasse::SoilOf(int r, int c) const {
    return soilTable[static_cast<int>(soilTypes[r][c])];
}

// Hands out the index of a free grid table entry and moves past it, so two calls in a row give
// different entries even when the first is not yet registered. The search starts at 1, since
// BindGrids takes index 0 from FindGrid as "not found".
int unsatzonmodellklasse::NextEntry() {
    // A firstFreeEntry of 0 means that no search has been made yet. The first call sets both
    // counters; later calls go on from nextEntry and do not return to entries that became free
    // behind it.
    if (firstFreeEntry == 0) {
        int i = 1;
        while (i < GridTable::kFull && (*gridTable)[i].gridName) ++i;
        firstFreeEntry = nextEntry = i;
    }
    // An entry with just a file name is passed over as well, because it is already reserved
    // although it has no grid name.
    while (nextEntry < GridTable::kFull && ((*gridTable)[nextEntry].gridName || (*gridTable)[nextEntry].fileName))
        ++nextEntry;
    if (nextEntry >= GridTable::kFull) {
        WriteEntry("FATAL: no more free grids in memeory, (max. ", GridTable::kFull, ")!", "[end-entry]");
        throw kNoFreeGrid;
    }
    return nextEntry++;
}

// Allocates columns 1..ncols over the own rows, or over rows 1..nrows with wholeRows, and gives
// every cell a value. Rows beyond the own range get otherValue, even where they belong to a
// sub-basin.
double** unsatzonmodellklasse::NewGrid(double ownValue, double otherValue, bool wholeRows) {
    const int from = wholeRows ? 1 : firstOwnRow, to = wholeRows ? nrows : lastOwnRow;
    double** g = matrix(from, to, 1, ncols, nrows);
    // The row range is tested before OwnCell, so with wholeRows the ownership test is not asked
    // about rows outside this process.
    for (int r = from; r <= to; ++r)
        for (int c = 1; c <= ncols; ++c)
            g[r][c] = r >= firstOwnRow && r <= lastOwnRow && OwnCell(r, c) ? ownValue : otherValue;
    return g;
}

// Enters a finished grid or stack in the grid table, with 0 layers marking a plain grid. g.grid or
// g.stack must already be set, which is why the callers do this last. The table receives the own
// rows, while g.firstRow and g.lastRow hold the allocated range.
void unsatzonmodellklasse::Register(OwnedGrid& g, const std::string& fileName, const std::string& gridName,
                                    int writeCode) {
    g.index = NextEntry();
    RegisterGrid(g.index, fileName, g.grid, g.stack, g.stack ? layerCount : 0, gridName, writeCode, firstOwnRow,
                 lastOwnRow);
}

// Allocates, presets and registers a grid. wholeRows is a request that takes effect just on
// process 0 of a run with several processes; elsewhere the grid covers the own rows.
void unsatzonmodellklasse::MakeGrid(OwnedGrid& g, double ownValue, double otherValue, const std::string& fileName,
                                    const std::string& gridName, int writeCode, bool wholeRows) {
    // Process 0 of a distributed run keeps some grids over all rows.
    wholeRows = wholeRows && processCount > 1 && processNumber == 0;
    g.firstRow = wholeRows ? 1 : firstOwnRow;
    g.lastRow = wholeRows ? nrows : lastOwnRow;
    // The list keeps a pointer, so g must stay at its address as long as the list is used. g is
    // entered before the allocation and is therefore listed even if a later step throws.
    ownedGrids.push_back(&g);
    g.grid = NewGrid(ownValue, otherValue, wholeRows);
    Register(g, fileName, gridName, writeCode);
}

// Makes a grid without registering it: it takes no grid table entry and has no name to be found
// by, but it is listed in ownedGrids like the others.
void unsatzonmodellklasse::MakeWorkGrid(OwnedGrid& g, double ownValue, double otherValue) {
    g.firstRow = firstOwnRow;
    g.lastRow = lastOwnRow;
    ownedGrids.push_back(&g);
    g.grid = NewGrid(ownValue, otherValue);
}

// Same allocation as MakeGrid, but every cell starts as nodata before the file is read into the
// grid. It is registered after the read, so the table does not show a half-filled grid.
void unsatzonmodellklasse::ReadGrid(OwnedGrid& g, const std::string& fileName, const std::string& gridName,
                                    int writeCode, bool wholeRows) {
    wholeRows = wholeRows && processCount > 1 && processNumber == 0;
    g.firstRow = wholeRows ? 1 : firstOwnRow;
    g.lastRow = wholeRows ? nrows : lastOwnRow;
    ownedGrids.push_back(&g);
    g.grid = NewGrid(nodata, nodata, wholeRows);
    ReadGridFile(fileName, g.grid, 1, false, true, 0.0, false, false, false, false);
    Register(g, fileName, gridName, writeCode);
}

// layerCount must be set before, as it fixes the third dimension. No cell is given a value here;
// the caller has to fill the stack. The unnamed argument has no effect.
void unsatzonmodellklasse::MakeStack(OwnedGrid& g, double**, const std::string& fileName,
                                     const std::string& gridName, int writeCode) {
    g.firstRow = firstOwnRow;
    g.lastRow = lastOwnRow;
    ownedGrids.push_back(&g);
    g.stack = matrix3d(firstOwnRow, lastOwnRow, 1, ncols, layerCount, nrows);
    Register(g, fileName, gridName, writeCode);
}

// Reads a stack whose number of levels comes from the file. MakeState works out layerCount from
// the soil table first, so that the two can be compared here.
void unsatzonmodellklasse::ReadStack(OwnedGrid& g, const std::string& fileName, const std::string& gridName,
                                     int writeCode) {
    g.firstRow = firstOwnRow;
    g.lastRow = lastOwnRow;
    ownedGrids.push_back(&g);
    const int levels = ReadStackFile(fileName, g.stack, false);
    // A single process reads the whole stack, rows outside the zones too: it
    // must be released over all of them.
    if (processNumber == 0 && processCount <= 1) {
        g.firstRow = 1;
        g.lastRow = nrows;
    }
    // Later loops run over layers 1..layerCount in each cell. A stack with fewer levels would be
    // read past its end, so the run stops before the stack is registered.
    if (levels != layerCount) {
        WriteEntry("FATAL: wrong number of levels in stack ", fileName, " (there are ", levels,
                   " level, it must be ", layerCount, "[end-entry]");
        throw kBadLevels;
    }
    Register(g, fileName, gridName, writeCode);
}

// A layer index that does not name a layer of the column would address memory
// outside it.
void unsatzonmodellklasse::CheckLayerIndexGrid(double** grid, const std::string& gridName, int lastLayer,
                                               bool allowZero) {
    for (int r = firstOwnRow; r <= lastOwnRow; ++r)
        for (int c = 1; c <= ncols; ++c) {
            // Cells of other processes or outside the sub-basins may hold nodata, which would fail
            // the range test.
            if (!OwnCell(r, c)) continue;
            const double v = grid[r][c];
            // The upper limit is open because an index is used after truncation: with 10 layers,
            // 10.7 passes as layer 10 and 11 is refused. A NaN fails both comparisons and is
            // reported too.
            if (v >= (allowZero ? 0.0 : 1.0) && v < lastLayer + 1.0) continue;
            WriteEntry("FATAL: in modul ", name, ":\nlayer index ", v, " in grid ", gridName, " at row ", r,
                       ", column ", c, " is out of range (", allowZero ? 0 : 1, " .. ", lastLayer, ")",
                       "[end-entry]");
            throw kBadLevels;
        }
}

// Turns grid names into the pointers the model works with. It has to run before MakeState and
// MakeOutputGrids, which read elevation, soilTypes, slopeAngle and the drainage grids through
// these pointers.
void unsatzonmodellklasse::BindGrids() {
    auto required = [this](const std::string& gridName) { return (*gridTable)[GetGridIndex(gridName)].grid; };
    // FindGrid returns index 0 for a name it does not find. That becomes a null pointer, which
    // later code tests to see whether the input exists.
    auto optional = [this](const std::string& gridName) -> double** {
        const int i = FindGrid(gridName, false);
        return i ? (*gridTable)[i].grid : nullptr;
    };
    // Element l belongs to land use layer l, so the vector has landuseLayers + 1 places. With two
    // layers and from = 1 it holds landuse1 and landuse2, and element 0 stays null; the
    // transpiration grids start at 0 and fill that place too.
    auto perLayer = [&](std::vector<double**>& v, const char* base, int from) {
        v.assign(static_cast<std::size_t>(landuseLayers) + 1, nullptr);
        for (int l = from; l <= landuseLayers; ++l) v[static_cast<std::size_t>(l)] = required(base + std::to_string(l));
    };
    perLayer(landuse, "landuse", 1);
    perLayer(rootDepth, "root_depth", 1);
    perLayer(coverage, "vegetation_coverage_degree", 1);
    perLayer(leafAreaIndex, "leaf_area_index", 1);
    perLayer(canopyResistance, "SurfaceCanopyResistance", 1);
    perLayer(interceptResistance, "SurfaceIntercepResistance", 1);
    perLayer(roughness, "RoughnessLength", 1);
    perLayer(potTranspiration, "pot_transpiration", 0);
    perLayer(realTranspiration, "real_transpiration", 0);
    evaporationResistance = required("SurfaceEvaporationResistance");
    albedo = required("albedo");
    potEvaporation = required("potential_evaporation");
    realEvaporation = required("real_evaporation");
    slopeAngle = required("slope_angle");
    soilTypes = required("soil_types");
    gwStorageCoeff = optional("gw_storage_coeff_1");
    gwKx = optional("gw_k_x_1");
    gwKy = optional("gw_k_y_1");
    if (ponding == 1) {
        const int index = GetGridIndex("max_ponding_storage");
        GridEntry& entry = (*gridTable)[index];
        // The values are converted in place, so running this a second time on the same grid would
        // multiply by 1000 again: 0.05 m becomes 50 mm once, and 50000 the next time. Cells
        // outside the sub-basins keep their value.
        maxPondingStorage = entry.grid;
        // The table gives metres; the model counts ponding water in mm.
        if (processNumber == 0)
            for (long r = std::max(1L, entry.firstRow); r <= std::min<long>(nrows, entry.lastRow); ++r)
                for (int c = 1; c <= ncols; ++c)
                    if (subbasinGrid[r] && subbasinGrid[r][c] != nodata) maxPondingStorage[r][c] *= 1000;
        // Stands after the conversion so that the rows handed out are already in mm, and outside
        // the process 0 test so that every process takes part.
        MPIScatterGrid(*this, index);
    }
    if (drainage == 1) {
        drainageDepth = required("drainage_depth");
        drainageDistance = required("drainage_distance");
    }
    if (clay == 1) clayDepth = required("clay_depth");
    snowStorageSolid = optional("snowstorage_solid");
    flowTimes = optional("flow_times");
    if (!flowTimes)
        WriteEntry("INFO: \n------------------------------------------------------------------------\n\nWarning! "
                   "There was no flow travel time grid for surface runoff read in\nAll surface runoof will be routed "
                   "immediately to the outlet of the sub-basin\n(except the effects of a linear reservoir).\nA flow "
                   "travel time grid may be created by GRADIX, writing the\nflow travel times for each grid cell to "
                   "the sub basins outlet in secounds\nwhich are reclassified into model time steps in Fluvor.\n\n"
                   "------------------------------------------------------------------------\n",
                   "[end-entry]");
    // May stay null here; MakeIrrigationGrids then makes a grid of its own and sets this pointer
    // to it.
    etr2etp = optional("ETR2ETP");
    siltingUpGrid = optional("DirectRunoffSiltingUp");
    // DirectRunoffSiltingUp takes precedence. When it is missing, SurfStorSiltingUp takes its
    // place and the flag records which kind of grid the pointer refers to.
    if (!siltingUpGrid) {
        siltingUpGrid = optional("SurfStorSiltingUp");
        siltingUpIsSurfaceStorage = siltingUpGrid != nullptr;
    }
    // In the fallback case this is the same grid as siltingUpGrid, so a change through one pointer
    // is seen through the other.
    routedSurfaceWater = optional("SurfStorSiltingUp");
    // The two grids are required just when a spin-up works with a non-empty HRU list, and are not
    // looked up again once hruGrid is set.
    if (spinUpSwitch != 0 && hruList != nullptr && !hruList->empty() && hruGrid == nullptr) {
        hruGrid = required("HydrologicResponseUnits");
        masterHruGrid = required("MasterHydrologicResponseUnits");
    }
    // Found by its position in the grid table, not by name: entry 2 must hold the elevations.
    // ComputeState takes the surface height of each column from here.
    elevation = (*gridTable)[2].grid;
}

// One call opens one of two groups: with before set the first table, otherwise the thaw depth
// statistic and then the second table. The split lets the caller open other statistics in between
// while the order within each group stays fixed.
void unsatzonmodellklasse::MakeStatistics(StatisticsRegistryEntry* registry, int capacity, bool before) {
    struct Made {
        Statistic which;
        const char* title;
        int precision;
        bool when;
    };
    const Made first[] = {{kStatGwStand, "groundwater level [m below surface] (GWSTAND)", 5, true},
                          {kStatGwn, "groundwater recharge per zone [mm] (GWN)", 5, true},
                          {kStatSb1, "rel. soil moisture 0..root depth per zone ", 5, true},
                          {kStatSb2, "abs. soil moisture 0..profile depth per zone ", 5, true},
                          {kStatRoot, "root depth [mm per zone] ", 5, true},
                          {kStatInfex, "Infiltration excess [mm per zone]  ", 5, true},
                          {kStatQd, "direct discharge [mm per Zone] (QD)", 6, true},
                          {kStatQi, "Interflow [mm per zone]", 6, true},
                          {kStatQb, "base flow [mm per Zone]", 6, true},
                          {kStatQg, "total runoff [mm per zone] (sum of QB, QI und QD)", 6, true},
                          {kStatMacro, "macropore_infiltration_per_zone_[mm] ", 6, true},
                          {kStatInfilt, "total_infiltration_per_zone_[mm] ", 6, true},
                          {kStatSubsteps, "Number_of_Substeps_per_Time_Step[-] ", 6, method == 3}};
    const Made second[] = {{kStatQdrain, "drainage discharge [mm per zone] (QDRAIN)", 5, drainage == 1},
                           {kStatPond, "ponding water storage content [mm per zone]  ", 5, ponding == 1}};
    // A statistic whose condition does not hold is left unopened, so code that uses it must test
    // the same switch, for example method == 3 for the substeps.
    const auto open = [&](const Made& m) {
        if (!m.when) return;
        const NamedOutput& out = statOutputs[m.which];
        statistics[m.which].Open(*this, timeInterval, out.fileName, out.writeCode, m.title, name, m.precision,
                                 registry, capacity);
    };
    if (before) {
        for (const Made& m : first) open(m);
    } else {
        MakeThawDepthStatistic(registry, capacity);
        for (const Made& m : second) open(m);
    }
}

// Fixes the layer count of the run, then reads or computes the state of the columns. BindGrids
// must have run, and MakeOutputGrids relies on the stacks made here.
void unsatzonmodellklasse::MakeState() {
    // Record 0 of the soil table is a header: its code holds the number of soils, which follow as
    // records 1..count. The largest layer count found is written back to it.
    const int count = soilTable[0].code;
    layerCount = 0;
    for (int k = 1; k <= count; ++k) layerCount = std::max(layerCount, soilTable[k].layerCount);
    soilTable[0].layerCount = layerCount;
    for (int r = firstOwnRow; r <= lastOwnRow; ++r)
        for (int c = 1; c <= ncols; ++c) {
            if (!OwnCell(r, c)) continue;
            const double v = soilTypes[r][c];
            // The range is tested first, since the code is then used as an index. A soil with
            // fewer layers than the maximum may stand in the table but not in an own cell: with
            // soils of 10 and 12 layers, a cell with the 10-layer soil stops the run.
            if (v >= 1 && v < count + 1.0 && soilTable[static_cast<int>(v)].layerCount == layerCount) continue;
            WriteEntry("FATAL: in modul ", name, ":\nsoil type ", v, " in grid soil_types at row ", r, ", column ",
                       c, " names no soil type of the soil table with ", layerCount, " layers", "[end-entry]");
            throw kBadLevels;
        }

    // readgrid 1 and 3 read the whole state. With 2 just the groundwater distance and the ponding
    // storage are read and the rest is computed from that distance. Other values compute
    // everything from iniGwLevel.
    const bool fromFiles = readgrid == 1 || readgrid == 3;
    if (fromFiles) {
        ReadStack(theta, thetaOut.fileName, "theta", thetaOut.writeCode);
        ReadStack(geodeticHeads, hgeoOut.fileName, "geodetic_heads", hgeoOut.writeCode);
        ReadStack(hydraulicHeads, hhOut.fileName, "hydraulic_heads", hhOut.writeCode);
        ReadGrid(groundwaterDistance, gwDistanceOut.fileName, "groundwater_distance", gwDistanceOut.writeCode, true);
        ReadGrid(groundwaterLevel, gwLevelOut.fileName, "groundwater_level", gwLevelOut.writeCode);
        // Level 0 is allowed because it stands for a column without a groundwater layer.
        CheckLayerIndexGrid(groundwaterLevel.grid, "groundwater_level", layerCount, true);
        ReadGrid(thetaInGwLevel, gwThetaOut.fileName, "Theta_in_GWLEVEL", gwThetaOut.writeCode);
        ReadGrid(baseflow, baseflowOut.fileName, "baseflow", baseflowOut.writeCode, true);
        if (ponding == 1) ReadGrid(pondingStorage, pondOut.fileName, "ponding_storage", pondOut.writeCode, true);
        // The water contents have not been compared with the saturation of the soil table at this
        // point; the flag records that they came from files.
        fitReadState = true;
        return;
    }
    if (readgrid == 2) {
        ReadGrid(groundwaterDistance, gwDistanceOut.fileName, "groundwater_distance", gwDistanceOut.writeCode, true);
        if (ponding == 1) ReadGrid(pondingStorage, pondOut.fileName, "ponding_storage", pondOut.writeCode, true);
    } else {
        MakeGrid(groundwaterDistance, 0, nodata, gwDistanceOut.fileName, "groundwater_distance",
                 gwDistanceOut.writeCode, true);
        if (ponding == 1) MakeGrid(pondingStorage, 0, nodata, pondOut.fileName, "ponding_storage", pondOut.writeCode, true);
    }
    MakeStack(theta, nullptr, thetaOut.fileName, "theta", thetaOut.writeCode);
    MakeStack(geodeticHeads, nullptr, hgeoOut.fileName, "geodetic_heads", hgeoOut.writeCode);
    MakeStack(hydraulicHeads, nullptr, hhOut.fileName, "hydraulic_heads", hhOut.writeCode);
    MakeGrid(baseflow, 0, nodata, baseflowOut.fileName, "baseflow", baseflowOut.writeCode, true);
    MakeGrid(groundwaterLevel, 0, nodata, gwLevelOut.fileName, "groundwater_level", gwLevelOut.writeCode);
    MakeGrid(thetaInGwLevel, 0, nodata, gwThetaOut.fileName, "Theta_in_GWLEVEL", gwThetaOut.writeCode);
    // Must come last: ComputeState writes into the stacks and grids made above and, with readgrid
    // 2, reads the groundwater distance.
    ComputeState(readgrid == 2);
}

// Builds each own column in a fixed order: layer bottoms, table position, water contents, heads,
// groundwater layer. Each step uses the results of the ones before it, so they cannot be
// exchanged.
void unsatzonmodellklasse::ComputeState(bool fromDistance) {
    const int n = layerCount;
    std::vector<double> thetaSat(static_cast<std::size_t>(n) + 1);
    for (int r = firstOwnRow; r <= lastOwnRow; ++r)
        for (int c = 1; c <= ncols; ++c) {
            double* th = theta.stack[r][c];
            double* hgeo = geodeticHeads.stack[r][c];
            double* head = hydraulicHeads.stack[r][c];
            if (!OwnCell(r, c)) {
                std::fill(th + 1, th + n + 1, nodata);
                std::fill(hgeo + 1, hgeo + n + 1, nodata);
                std::fill(head + 1, head + n + 1, nodata);
                continue;
            }
            const SoilTableEntry& soil = SoilOf(r, c);
            // The surface elevation must be set first, because LayerBottoms measures the layers
            // down from hgeo[0].
            hgeo[0] = elevation[r][c];
            LayerBottoms(soil.thickness.data(), n, hgeo);
            // m is the number of layers above the one that holds the table. With 10 layers and
            // iniGwLevel 3 it is floor(9 / 3) + 1 = 4, which puts the table at the centre of layer
            // 5.
            int m = fromDistance ? LayersAboveTableFromDistance(hgeo, n, groundwaterDistance.grid[r][c])
                                 : LayersAboveTableFromLevel(n, iniGwLevel);
            // A table at or below the bottom of the column leaves the bottom
            // layer saturated.
            m = std::min(m, n - 1);
            EquilibriumProfile(soil, hgeo, n, m, th);
            HydraulicHeads(soil, hgeo, th, n, head);
            for (int k = 1; k <= n; ++k) thetaSat[static_cast<std::size_t>(k)] = soil.theta_sat[static_cast<std::size_t>(k)];
            const GroundwaterLayer gw = FindGroundwaterLayer(th, thetaSat.data(), hgeo, n);
            groundwaterLevel.grid[r][c] = gw.level;
            thetaInGwLevel.grid[r][c] = gw.thetaAbove;
            // A distance read from a file is kept as it is. Otherwise the top of the layer found
            // replaces the 0 from MakeGrid.
            if (!fromDistance) groundwaterDistance.grid[r][c] = gw.distance;
        }
}

// Needs the pointers from BindGrids and the state from MakeState: layerCount sizes the flux stack,
// and the geodetic heads give the drainage level.
void unsatzonmodellklasse::MakeOutputGrids() {
    MakeStack(qDown, nullptr, qDownOut.fileName, "q_down", qDownOut.writeCode);
    for (int r = firstOwnRow; r <= lastOwnRow; ++r)
        for (int c = 1; c <= ncols; ++c)
            if (!OwnCell(r, c)) std::fill(qDown.stack[r][c] + 1, qDown.stack[r][c] + layerCount + 1, nodata);
    MakeGrid(qDownExt, 0, nodata, "q_downext", "q_downext", 0, true);
    MakeGrid(sb1, 0, nodata, sb1Out.fileName, "SB_1_grid", sb1Out.writeCode);
    MakeGrid(meanThetaRootZone, 0, nodata, "MeanThetaInRootZone", "MeanThetaInRootZone", 0);
    // sb1 and meanThetaRootZone must exist by now, as MakeIrrigationGrids fills both. Without an
    // irrigation table they keep their starting values here.
    if (irrigationTable != nullptr) MakeIrrigationGrids();
    // This grid and the balance hold 0 outside the own cells too, unlike their neighbours, which
    // hold nodata there.
    MakeGrid(gwTableExtern, 0, 0, "GWTableExtern", "GWTableExtern", 0);
    MakeGrid(balance, 0, 0, "Balance", "Balance", 0);
    // The slope angle is in degrees: 45 gives a gradient of about 1, and 10 about 0.176.
    MakeGrid(tangensBeta, 0, nodata, "tangens_beta", "tangens_beta", 0);
    // The gradient of the slope, not the angle: the lateral flows scale with it.
    for (int r = firstOwnRow; r <= lastOwnRow; ++r)
        for (int c = 1; c <= ncols; ++c)
            if (OwnCell(r, c)) tangensBeta.grid[r][c] = std::tan(slopeAngle[r][c] * 3.141592653 / 180);
    MakeGrid(sb2, 0, nodata, sb2Out.fileName, "SB_2_grid", sb2Out.writeCode);
    MakeGrid(macroporeInfiltration, 0, nodata, macroOut.fileName, "macropore_infiltration", macroOut.writeCode);
    if (method == 3)
        MakeGrid(numberOfSubsteps, 0, nodata, substepsOut.fileName, "number_of_substeps", substepsOut.writeCode);
    MakeGrid(rootGrid, 0, nodata, rootOut.fileName, "ROOTgrid", rootOut.writeCode);
    MakeGrid(groundwaterRecharge, 0, nodata, gwnOut.fileName, "groundwater_recharge", gwnOut.writeCode);
    MakeGrid(capillaryUprise, 0, nodata, uprisOut.fileName, "Capillar_Uprise", uprisOut.writeCode);
    MakeGrid(percolation, 0, nodata, percolOut.fileName, "Percolation", percolOut.writeCode);
    MakeGrid(directflow, 0, nodata, qdOut.fileName, "directflow", qdOut.writeCode);
    MakeGrid(interflow, 0, nodata, qiOut.fileName, "interflow", qiOut.writeCode);
    MakeGrid(infiltrationExcess, 0, nodata, infexOut.fileName, "infiltration_excess", infexOut.writeCode);
    MakeGrid(totalInfiltration, 0, nodata, "total_infiltration", "total_infiltration", 0);
    MakeGrid(infiltrationSaturation, 0, nodata, saturationOut.fileName, "infiltration_saturation",
             saturationOut.writeCode);
    if (drainage == 1) {
        MakeGrid(drainageFlow, 0, nodata, qdrainOut.fileName, "drainage_flow", qdrainOut.writeCode);
        // Holds a layer index from 0 to layerCount. With layers of 0.1 m and a drain at 0.8 m it
        // is 8; the tolerance of 0.01 m keeps a small rounding of the depth from moving the drain
        // to layer 9.
        MakeGrid(drainageLevel, 0, nodata, "drainage_level", "drainage_level", 0);
        for (int r = firstOwnRow; r <= lastOwnRow; ++r)
            for (int c = 1; c <= ncols; ++c)
                if (OwnCell(r, c))
                    drainageLevel.grid[r][c] =
                        DrainageLayer(geodeticHeads.stack[r][c], layerCount, drainageDepth[r][c]);
    }
}

// Translates the suction limits of each irrigation rule into water contents of the cell's own
// soil, then sets the starting root zone values. Cells without a rule keep nodata in both limit
// grids.
void unsatzonmodellklasse::MakeIrrigationGrids() {
    irrigationCodes = (*gridTable)[GetGridIndex("irrigation_codes")].grid;
    MakeGrid(irrigationAmounts, 0, nodata, irrigOut.fileName, "irrigation_amounts", irrigOut.writeCode);
    MakeGrid(maxPumping, 0, nodata, "Max_Pumping", "Max_Pumping", 0);
    MakeGrid(sbLow, nodata, nodata, "SBLOW_grid", "SBLOW_grid", 0);
    MakeGrid(sbHigh, nodata, nodata, "SBHIGH_grid", "SBHIGH_grid", 0);
    const int rules = irrigationTable[0].code;
    // The limits are taken from the second layer, or from the first in a column of one layer.
    const int layer = std::min(2, layerCount);
    for (int r = firstOwnRow; r <= lastOwnRow; ++r)
        for (int c = 1; c <= ncols; ++c) {
            if (!OwnCell(r, c)) continue;
            const double code = irrigationCodes[r][c];
            // Written as a negated range so that a NaN code is skipped as well. With 3 rules, 3.9
            // passes and truncates to rule 3, while 0 and 4 mean no rule.
            if (!(code >= 1 && code < rules + 1.0)) continue;
            const IrrigationTableEntry& rule = irrigationTable[static_cast<int>(code)];
            const SoilTableEntry& soil = SoilOf(r, c);
            sbLow.grid[r][c] = soil.GetThetaFromSuction(layer, rule.psi_dry, -1, -1);
            double wet = rule.psi_wet;
            // Method 4 takes the upper limit from the land use of the first layer. Without a land
            // use table, or with a code outside it, the rule's own psi_wet stays in force.
            if (rule.method == 4) {
                const double lu = landuse[1][r][c];
                if (landuseTable != nullptr && lu >= 1 && lu <= landuseTable[0].GetCode())
                    wet = landuseTable[static_cast<int>(lu)].GetHReduDry();
            }
            sbHigh.grid[r][c] = soil.GetThetaFromSuction(layer, wet, -1, -1);
        }
    // Guarantees a usable etr2etp pointer for irrigation: when no grid of that name was found, one
    // with the value 1 in own cells is made.
    if (etr2etp == nullptr) {
        MakeGrid(etr2etpOwn, 1, nodata, "ETR2ETP", "ETR2ETP", 0);
        etr2etp = etr2etpOwn.grid;
    }
    for (int r = firstOwnRow; r <= lastOwnRow; ++r)
        for (int c = 1; c <= ncols; ++c) {
            if (!OwnCell(r, c)) {
                sb1.grid[r][c] = nodata;
                continue;
            }
            // Has to come before the next line, which turns the sb1 value set here into a suction
            // with the parameters of layer 1.
            UpdateRootZoneMoisture(r, c);
            meanThetaRootZone.grid[r][c] = SoilOf(r, c).GetSuctionFromTheta(1, sb1.grid[r][c], -1, -1);
        }
}

// Sets sb1 to the mean water content over the root depth of the first land use layer. With layers
// of 0.1 m holding 0.3 and 0.2 and roots to 0.15 m, it is (0.03 + 0.01) / 0.15 = 0.267. A root
// depth of 0 or less takes the content of layer 1, which avoids the division.
void unsatzonmodellklasse::UpdateRootZoneMoisture(int r, int c) {
    const SoilTableEntry& soil = SoilOf(r, c);
    const double* th = theta.stack[r][c];
    const double depth = rootDepth[1][r][c];
    sb1.grid[r][c] = depth > 0 ? ProfileAmount(soil.thickness.data(), th, layerCount, depth) / depth : th[1];
}

// Starts the control-point files with their header lines. Every process may call it; those whose
// rows or region do not include the control point return at once.
void unsatzonmodellklasse::MakePointFiles() {
    // A control row of 0 or less means that no control point is wanted. The row test must precede
    // the next line, which uses the row as an index into mpiRegions.
    if (controlRow <= 0 || controlRow < firstOwnRow || controlRow > lastOwnRow) return;
    if (mpiRegions != nullptr && mpiRegions[controlRow][controlColumn] != processNumber) return;
    const int n = layerCount;
    const std::string rc = "[" + std::to_string(controlRow) + "][" + std::to_string(controlColumn) + "]";
    std::string layers;
    for (int k = 1; k <= n; ++k) layers += "[" + std::to_string(k) + "]\t";
    std::string other = "YY\tMM\tDD\tHH\totherdata" + rc +
                        "QD\tQI\tDELTAGW/QB\tQINF\tGWIN\tGWEX\tGWN\tUPRISE\tPERCOL\tMACR\tQDRAIN\tACT_POND\tINFEX\tGWST"
                        "\tGWLEVEL\tROOT\tAlbedo\tRSE";
    // Six columns for each land use layer, matching the 6 * landuseLayers in valuesPerRow below. A
    // new column here needs a change there and in the row size.
    for (int l = 1; l <= landuseLayers; ++l) {
        const std::string s = std::to_string(l);
        other += "\tLAI_" + s + "\tVCF_" + s + "\tRSC_" + s + "\tRSI_" + s + "\tROOT_" + s + "\tZ0_" + s;
    }
    struct File {
        PointFileKind kind;
        std::string header;
        const char* error;
    };
    const std::string fail = " (single point) \n-> check disk space or user rights";
    const File files[] = {
        {kPointHhyd, "YY\tMM\tDD\tHH\thhyd" + rc + layers, "FATAL: error opening file for hydraulic head"},
        {kPointOther, other, "FATAL: error opening file for other detail data"},
        {kPointTheta, "YY\tMM\tDD\tHH\ttheta" + rc + layers, "FATAL: error opening file for soil theta"},
        {kPointQbottom, "YY\tMM\tDD\tHH\tq_bottom" + rc + layers,
         "FATAL: error opening file for the fluxes at the layer bottoms"},
        {kPointEtr, "YY\tMM\tDD\tHH\tetr" + rc + "(etr[0] is evaporation from first layer)[0]\t" + layers,
         "FATAL: error opening file for transpiration/evaporation per layer"},
        {kPointInterflow, "YY\tMM\tDD\tHH\tinterflow_per_layer" + rc + layers,
         "FATAL: error opening file for interflow"}};
    for (const File& f : files) {
        PointFile& p = pointFiles[f.kind];
        // Mode "w" empties a file left by an earlier run. The file is closed again after the
        // header.
        std::FILE* file = std::fopen(p.fileName.c_str(), "w");
        const bool ok = file != nullptr && std::fputs((f.header + "\n").c_str(), file) >= 0;
        // The close is checked as well, because buffered text may reach the disk just then and a
        // full disk shows up here. It is closed even when the write failed.
        const bool closed = file != nullptr && std::fclose(file) == 0;
        if (!ok || !closed) {
            WriteEntry(f.error, fail, "[end-entry]");
            throw kPointFileError;
        }
        p.rowCount = 0;
        if (f.kind == kPointOther) {
            p.valuesPerRow = 6 * landuseLayers + 19;
            // The row size is 8 * (valuesPerRow + 4) bytes in both branches: 48 * l + 184 = 8 * (6
            // * l + 19 + 4) and 8 * n + 40 = 8 * (n + 1 + 4). With 3 land use layers, 328 bytes
            // give 6393 rows.
            p.capacity = RowCapacity(48L * landuseLayers + 184);
        } else {
            p.valuesPerRow = n + 1;
            p.capacity = RowCapacity(8L * n + 40);
        }
    }
    MakeTemperaturePointFile();
}

// Builds the tag anew from the active options. Call it after BindGrids and MakeOutputGrids, since
// flow times, clay depth and irrigation are recognised by their grids being set.
void unsatzonmodellklasse::BuildProgressTag() {
    progressTag.clear();
    if (flowTimes) progressTag += "+ft,";
    if (sbLow.grid) progressTag += "+ir,";
    if (surfaceWaterInteraction == 1) progressTag += "+srf1";
    if (surfaceWaterInteraction > 1) progressTag += "+srf2,";
    if (drainage == 1) progressTag += "+dr,";
    if (clayDepth) progressTag += "+cl,";
    if (ponding == 1) progressTag += "+po,";
}

// Chooses the glacier grid and sums the glacier and glacier-free shares of each zone.
// GlacierizedCells together with GlacierMassBalance takes precedence over ice_firn and also opens
// the resizing statistic.
void unsatzonmodellklasse::MakeGlacierShares(StatisticsRegistryEntry* registry, int capacity) {
    // Done before the early return, so that every zone has an entry even in a run without
    // glaciers.
    glacierShares.assign(static_cast<std::size_t>(subbasinCount) + 1, GlacierShare{});
    const int iceFirn = FindGrid("ice_firn", false);
    const int massBalance = FindGrid("GlacierMassBalance", false);
    // This return skips the broadcast below, so the processes must agree on whether these grids
    // exist; otherwise some would wait for others.
    if (!iceFirn && !massBalance) return;
    const int cells = FindGrid("GlacierizedCells", false);
    if (cells && massBalance) {
        glacierGrid = (*gridTable)[cells].grid;
        glacierGridOld = (*gridTable)[GetGridIndex("GlacierizedCellsOld")].grid;
        std::string fileName = statOutputs[kStatSb2].fileName;
        // The suffix goes before the extension: sb2.dat becomes sb2_immo.dat, and a name without a
        // dot gets it at the end.
        const std::size_t dot = fileName.rfind('.');
        fileName = dot == std::string::npos ? fileName + "_immo"
                                            : fileName.substr(0, dot) + "_immo" + fileName.substr(dot);
        statistics[kStatGlacierResizing].Open(
            *this, timeInterval, fileName, statOutputs[kStatSb2].writeCode,
            "immobilised or mobilised soil water by glacier resizing 0..profile depth per zone ", name, 5, registry,
            capacity);
    } else if (iceFirn) {
        glacierGrid = (*gridTable)[iceFirn].grid;
    }
    // Packed as statistic records: flag, glacier sum and glacier-free sum in
    // the three fields the broadcast carries.
    std::vector<ZoneSum> records(static_cast<std::size_t>(subbasinCount) + 1, ZoneSum{0, 0, 0, 0, 0});
    // Process 0 sums over the rows of the zone grid; the other processes keep zero records until
    // the broadcast fills them.
    if (processNumber == 0 && glacierGrid) {
        const GridEntry& zones = (*gridTable)[GetGridIndex("zonegrid_soilmodel")];
        for (long r = std::max(1L, zones.firstRow); r <= std::min<long>(nrows, zones.lastRow); ++r)
            for (int c = 1; c <= ncols; ++c) {
                const double z = subbasinGrid[r][c];
                // The zone code is used as an index into zoneIndex, so codes outside
                // 0..maxSubbasinCode are dropped first.
                if (z == nodata || z < 0 || z > maxSubbasinCode) continue;
                ZoneSum& s = records[static_cast<std::size_t>(zoneIndex[static_cast<int>(z)])];
                const double g = glacierGrid[r][c];
                // Each cell adds 1 in total. Cells with shares 1, 0.25 and 0 give a glacier sum of
                // 1.25 and a glacier-free sum of 1.75. A share of 0 or below counts as fully free
                // of ice.
                if (g > 0) {
                    s.weightSum = 1;
                    s.valueSum += g;
                    s.areaSum += 1 - g;
                } else {
                    s.areaSum += 1;
                }
            }
    }
    MPIBroadcastRecords(*this, records.data(), subbasinCount);
    for (int i = 0; i <= subbasinCount; ++i) {
        const ZoneSum& s = records[static_cast<std::size_t>(i)];
        glacierShares[static_cast<std::size_t>(i)] = {static_cast<unsigned char>(s.weightSum > 0), s.valueSum, s.areaSum};
    }
}

// The process that owns the control cell adds its line to its own log. The mean is called on every
// process, because it contains a reduction over them. A log that cannot be opened is skipped
// without stopping the run.
void unsatzonmodellklasse::WriteStartSummaries() {
    if (OwnsControlCell()) {
        if (std::FILE* log = std::fopen(("modell_" + std::to_string(processNumber) + ".log").c_str(), "a+")) {
            std::fprintf(log, "soil water content (for control point r=%d c=%d) at model-start: %lf mm\n", controlRow,
                         controlColumn, ControlCellWater());
            std::fclose(log);
        }
    }
    WriteMeanSoilWater("model-start");
}

// Stricter than the test in MakePointFiles: the cell must also lie in a sub-basin, since
// ControlCellWater needs a valid soil type and water contents there. The row range is checked
// before any grid is indexed.
bool unsatzonmodellklasse::OwnsControlCell() const {
    return controlRow > 0 && controlRow >= firstOwnRow && controlRow <= lastOwnRow &&
           (mpiRegions == nullptr || mpiRegions[controlRow][controlColumn] == processNumber) &&
           OwnCell(controlRow, controlColumn);
}

// Call it just when OwnsControlCell holds. Content times thickness is in metres, so the factor
// 1000 gives mm: 0.3 in a layer of 0.1 m adds 30 mm.
double unsatzonmodellklasse::ControlCellWater() const {
    const SoilTableEntry& soil = SoilOf(controlRow, controlColumn);
    double water = 0;
    for (int k = 1; k <= layerCount; ++k) water += theta.stack[controlRow][controlColumn][k] * soil.thickness[k] * 1000;
    return water;
}

// Both area sums take every cell with its relative area, so that the first
// line is the sum of the other two and an area sum of 0 prints 0.
void unsatzonmodellklasse::WriteMeanSoilWater(const char* when) {
    const int n = layerCount;
    // Record 0: W1 and W2 in the first two sums, A1 in the fifth; record 1:
    // A2 in the fifth.
    ZoneSum sums[2] = {{0, 0, 0, 0, 0}, {0, 0, 0, 0, 0}};
    for (int r = firstOwnRow; r <= lastOwnRow; ++r)
        for (int c = 1; c <= ncols; ++c) {
            // Cells with sub-basin code 0 are left out too, although OwnCell accepts them.
            if (!OwnCell(r, c) || !(subbasinGrid[r][c] > 0)) continue;
            const SoilTableEntry& soil = SoilOf(r, c);
            // The clamp turns a negative nodata value into a share of 0, so that such a cell
            // counts as free of ice.
            const double g = glacierGrid ? std::clamp(glacierGrid[r][c], 0.0, 1.0) : 0.0;
            double a = 1;
            // A cell without a relative area keeps the weight 1.
            if (relCellArea && relCellArea[r][c] > nodata) a = relCellArea[r][c];
            double held = 0, saturated = 0;
            for (int k = 1; k <= n; ++k) {
                held += theta.stack[r][c][k] * soil.thickness[k];
                saturated += soil.theta_sat[k] * soil.thickness[k];
            }
            // The ice-free share counts with the water held and the glacier share as if saturated.
            // With 0.4 m held, 0.6 m at saturation, a share of 0.25 and area 1, the cell adds 0.3
            // here and 0.15 to the next sum.
            sums[0].weightSum += held * (1 - g) * a;
            sums[0].valueSum += saturated * g * a;
            sums[0].areaSum += a;
            sums[1].areaSum += a;
        }
    // The argument 1 is the index of the last of the two records, in the same way as
    // MakeGlacierShares passes subbasinCount for subbasinCount + 1 records.
    MPIReduceStatistics(*this, sums, 1, true);
    // Must stay behind the reduction: each process has to contribute its sums before all but
    // process 0 leave.
    if (processNumber != 0) return;
    const double a1 = sums[0].areaSum, a2 = sums[1].areaSum;
    // With no cell counted the area is 0, and the mean is set to 0 instead of dividing by it.
    const double unglacierized = a1 > 0 ? sums[0].weightSum / a1 : 0;
    const double glacierized = a2 > 0 ? sums[0].valueSum / a2 : 0;
    if (std::FILE* log = std::fopen("modell_0.log", "a+")) {
        // These means are metres of water column, unlike the control-point line in mm: 0.45 here
        // corresponds to 450 mm there.
        std::fprintf(log, "mean soil water content for all cells at %s: %lf m^3/m^2\n", when,
                     unglacierized + glacierized);
        std::fprintf(log,
                     "mean soil water content for unglacierized or only partly unglacierized cells at %s: "
                     "%lf m^3/m^2\n",
                     when, unglacierized);
        std::fprintf(log, "mean soil water content for partly or completely glacierized cells at %s: %lf m^3/m^2\n",
                     when, glacierized);
        std::fclose(log);
    }
}

}  // namespace fluvor
