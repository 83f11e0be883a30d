// The grids derived around the soil columns: the water input, Max_Pumping,
// the field capacities of the root zone, the relative soil moisture, a
// groundwater table given from outside and the set-up of lake cells.
#include <algorithm>
#include <cmath>
#include <vector>

#include "framework/grid_table.h"
#include "framework/zone_ranking.h"
#include "gridio/row_exchange.h"
#include "tables/soil_table_entry.h"
#include "unsatzone/soil_state_kernels.h"
#include "unsatzone/unsatzonmodellklasse.h"

namespace fluvor {

namespace {

constexpr int kCloseError = 11;
constexpr int kOpenError = 28;
constexpr int kLakeError = 215;

// Per soil type and layer: the thickness times theta_sat - theta(3.45 m), the
// content at 3.45 m suction, at field capacity and the residual content,
// looked up once for the whole grid instead of once per cell.
struct SoilLayerTables {
    // Addressed as [soil type][layer], both counted from 1; index 0 is only filler.
    std::vector<std::vector<double>> storable, pumpFloor, thetaFc, thetaRes, thetaSat;

    SoilLayerTables(const SoilTableEntry* table, int n) {
        // Entry 0 of the soil table is no soil: its code holds the number of types that follow.
        const int count = table[0].code;
        for (auto* v : {&storable, &pumpFloor, &thetaFc, &thetaRes, &thetaSat})
            v->assign(static_cast<std::size_t>(count) + 1, std::vector<double>(static_cast<std::size_t>(n) + 1, 0.0));
        for (int s = 1; s <= count; ++s) {
            const SoilTableEntry& e = table[s];
            // Layers beyond a type's own count keep the 0 of the assignment above: with n = 30 and
            // a type of 20 layers, 21 to 30 stay 0.
            for (int k = 1; k <= std::min(n, e.layerCount); ++k) {
                const auto K = static_cast<std::size_t>(k);
                const auto S = static_cast<std::size_t>(s);
                // Bounds of -1 use the property table as it is, whereas the field capacity below
                // is rescaled onto the residual and saturated contents passed with it.
                pumpFloor[S][K] = e.GetThetaFromSuction(k, unsatzonmodellklasse::kPumpingSuction, -1, -1);
                // A water depth in metres: a layer of 0.1 m with 0.45 at saturation and 0.25 at
                // the pumping suction stores 0.1 * 0.20 = 0.02 m.
                storable[S][K] = e.thickness[K] * (e.theta_sat[K] - pumpFloor[S][K]);
                thetaFc[S][K] = e.GetThetaFromSuction(k, e.psi_FC[K] / 100, e.theta_res[K], e.theta_sat[K]);
                thetaRes[S][K] = e.theta_res[K];
                thetaSat[S][K] = e.theta_sat[K];
            }
        }
    }
};

// Calls cell(r, c) for every cell of rows first..last within each row's valid
// columns, the rows shared out over the threads.
template <typename Cell>
void ForEachRowCell(int first, int last, int ncols, const RowColumnRange* ranges, Cell cell) {
#pragma omp parallel for schedule(runtime)
    // Rows run concurrently, so cell may write only to its own grid cell and must not let an
    // exception escape from the loop. A return inside the callback merely goes on to the next
    // cell.
    for (int r = first; r <= last; ++r) {
        const RowColumnRange range = ranges ? ranges[r] : RowColumnRange{1, ncols};
        for (int c = range.firstColumn; c <= range.lastColumn; ++c) cell(r, c);
    }
}

}  // namespace

// The deepest root depth among the land use layers. Starting from 0 means that a negative entry
// such as nodata never wins, and a cell without roots gives 0, which the callers handle
// separately.
double unsatzonmodellklasse::RootZoneDepth(int r, int c) const {
    double depth = 0;
    for (int l = 1; l <= landuseLayers; ++l) depth = std::max(depth, rootDepth[static_cast<std::size_t>(l)][r][c]);
    return depth;
}

// The flag swaps the first two candidates, while precipitation stays last. Once a grid is bound,
// later calls still update interceptionFirst but keep the grid.
void unsatzonmodellklasse::SelectWaterInputGrid(bool interceptionFirstIn) {
    if (flowControl == 0) return;
    interceptionFirst = interceptionFirstIn;
    if (waterInput) return;
    const int index = interceptionFirst ? GetOneOfThreeGrids("snowcover_outflow", "throughfall0", "precipitation")
                                        : GetOneOfThreeGrids("throughfall0", "snowcover_outflow", "precipitation");
    waterInput = (*gridTable)[index].grid;
}

// Fills Max_Pumping in one of two ways: from the tabulated storage capacity without a groundwater
// model, or from the present water contents with one. Nothing happens without an irrigation table
// or the grid itself.
void unsatzonmodellklasse::ComputeStorageCapacityGrid() {
    if (flowControl == 0 || irrigationTable == nullptr || maxPumping.grid == nullptr) return;
    const SoilLayerTables tables(soilTable, layerCount);
    const int n = layerCount;
    ForEachRowCell(firstOwnRow, lastOwnRow, ncols, rowColumnRange, [&](int r, int c) {
            // This test must precede the soil lookup, since the soil type of the cell becomes an
            // index into the tables.
            if (!OwnCell(r, c)) {
                maxPumping.grid[r][c] = nodata;
                return;
            }
            const auto type = static_cast<std::size_t>(soilTypes[r][c]);
            const int table = static_cast<int>(groundwaterLevel.grid[r][c]);
            // Over the cell: a glacier's share has no groundwater to pump,
            // a wholly glacierized cell none at all.
            const double land = LandShare(r, c);
            if (!groundwaterModelOn) {
                maxPumping.grid[r][c] = land * StorageCapacity(tables.storable[type].data(), table, n);
                return;
            }
            // The columns hold the aquifer's first layer, whose table moves:
            // what the saturated layers hold now above their content at
            // 3.45 m suction, the water pumping takes from them.
            const SoilTableEntry& soil = soilTable[type];
            const double* th = theta.stack[r][c];
            double water = 0;
            // Runs from the layer of the groundwater table, at least 1, to the one above the last:
            // with 20 layers and the table in layer 15 it adds up layers 15 to 19. A layer drier
            // than the pumping floor counts as 0 instead of reducing the sum.
            for (int k = std::max(table, 1); k <= std::min(n, soil.layerCount) - 1; ++k) {
                const auto K = static_cast<std::size_t>(k);
                water += soil.thickness[K] * std::max(0.0, th[k] - tables.pumpFloor[type][K]);
            }
            // Metres to millimetres: 0.5 m of soil at 0.40 with a floor of 0.25 gives 0.075 m, or
            // 75 mm where the whole cell is land.
            maxPumping.grid[r][c] = land * 1000 * water;
    });
}

void unsatzonmodellklasse::BindFieldCapacityGrids() {
    const int a = FindGrid("minFieldCapacity_mm", false), b = FindGrid("maxFieldCapacity_mm", false),
              c = FindGrid("usableFieldCapacity_mm", false), d = FindGrid("usableFieldCapacity_perc", false);
    // The four grids are bound together or not at all. UpdateFieldCapacityGrids relies on this
    // when it tests only the first pointer.
    if (!a || !b || !c || !d) return;
    minFieldCapacity = (*gridTable)[a].grid;
    maxFieldCapacity = (*gridTable)[b].grid;
    usableFieldCapacity = (*gridTable)[c].grid;
    usableFieldCapacityPerc = (*gridTable)[d].grid;
    UpdateFieldCapacityGrids();
}

void unsatzonmodellklasse::UpdateFieldCapacityGrids() {
    if (flowControl == 0 || minFieldCapacity == nullptr) return;
    const SoilLayerTables tables(soilTable, layerCount);
    const int n = layerCount;
    ForEachRowCell(firstOwnRow, lastOwnRow, ncols, rowColumnRange, [&](int r, int c) {
            const bool mine = mpiRegions == nullptr || mpiRegions[r][c] == processNumber;
            // Cells of other processes are left untouched, while own cells outside the sub-basins
            // are set to nodata.
            if (!mine) return;
            if (subbasinGrid[r][c] == nodata) {
                minFieldCapacity[r][c] = maxFieldCapacity[r][c] = usableFieldCapacity[r][c] =
                    usableFieldCapacityPerc[r][c] = nodata;
                return;
            }
            const double depth = RootZoneDepth(r, c);
            // Without a root zone the minimum becomes nodata but the other three become 0, so the
            // four grids do not share one mask.
            if (depth <= 0) {
                minFieldCapacity[r][c] = nodata;
                maxFieldCapacity[r][c] = usableFieldCapacity[r][c] = usableFieldCapacityPerc[r][c] = 0;
                return;
            }
            const auto type = static_cast<std::size_t>(soilTypes[r][c]);
            const FieldCapacity f =
                RootZoneFieldCapacity(soilTable[type].thickness.data(), tables.thetaRes[type].data(),
                                      tables.thetaFc[type].data(), theta.stack[r][c], n, depth);
            minFieldCapacity[r][c] = f.minimum;
            maxFieldCapacity[r][c] = f.maximum;
            usableFieldCapacity[r][c] = f.usable;
            usableFieldCapacityPerc[r][c] = f.usablePercent;
    });
}

void unsatzonmodellklasse::BindRelativeSoilMoistureGrid() {
    const int i = FindGrid("SB_1_REL_grid", false);
    if (!i) return;
    relativeSoilMoisture = (*gridTable)[i].grid;
    UpdateRelativeSoilMoistureGrid();
}

// Relates sb1 to the mean saturated content of the root zone. Cells without roots or pore space
// get 1.
void unsatzonmodellklasse::UpdateRelativeSoilMoistureGrid() {
    if (flowControl == 0 || relativeSoilMoisture == nullptr || sb1.grid == nullptr) return;
    const SoilLayerTables tables(soilTable, layerCount);
    const int n = layerCount;
    ForEachRowCell(firstOwnRow, lastOwnRow, ncols, rowColumnRange, [&](int r, int c) {
            if (mpiRegions != nullptr && mpiRegions[r][c] != processNumber) return;
            if (subbasinGrid[r][c] == nodata) {
                relativeSoilMoisture[r][c] = nodata;
                return;
            }
            const double depth = RootZoneDepth(r, c);
            double relative = 1;
            if (depth > 0) {
                const auto type = static_cast<std::size_t>(soilTypes[r][c]);
                // The amount at saturation down to the root depth, divided by that depth, is the
                // mean content: with a mean of 0.45 and 0.36 in sb1 the result is 0.8.
                const double mean =
                    ProfileAmount(soilTable[type].thickness.data(), tables.thetaSat[type].data(), n, depth) / depth;
                // A mean of 0 (no pore space) would divide by zero.
                if (mean > 0) relative = sb1.grid[r][c] / mean;
            }
            relativeSoilMoisture[r][c] = relative;
    });
}

// Moves each own cell's column to the given table and books the water this adds as balance. The
// loop is serial because all cells share the scratch vector storable; sharing it out over threads
// would need one vector per thread.
void unsatzonmodellklasse::ApplyExternalGroundwaterTable(int) {
    if (flowControl == 0) return;
    externalGroundwaterTable = true;
    const SoilLayerTables tables(soilTable, layerCount);
    const int n = layerCount;
    std::vector<double> storable(static_cast<std::size_t>(n) + 1);
    for (int r = firstOwnRow; r <= lastOwnRow; ++r)
        for (int c = 1; c <= ncols; ++c) {
            if (!ValidZoneCell(subbasinGrid[r][c], nodata)) {
                balance.grid[r][c] = baseflow.grid[r][c] = groundwaterDistance.grid[r][c] = nodata;
                continue;
            }
            if (mpiRegions != nullptr && mpiRegions[r][c] != processNumber) continue;
            double d = gwTableExtern.grid[r][c];
            // Written as a negated comparison so that NaN is skipped along with nodata. Such a
            // cell keeps its table and water contents and gets a balance of 0.
            if (!(d > nodata)) {
                balance.grid[r][c] = 0;
                continue;
            }
            const auto type = static_cast<std::size_t>(soilTypes[r][c]);
            const SoilTableEntry& soil = soilTable[type];
            // Divides the thickness out of the table again, leaving a content: 0.02 m over 0.1 m
            // gives 0.2. Every layer 1..n of the soil therefore needs a thickness above 0.
            for (int k = 1; k <= n; ++k)
                storable[static_cast<std::size_t>(k)] =
                    tables.storable[type][static_cast<std::size_t>(k)] / soil.thickness[static_cast<std::size_t>(k)];
            const double* hgeo = geodeticHeads.stack[r][c];
            const double surface = hgeo[0];
            // The grid holds the table relative to the surface, negative below it, while the
            // kernel works with heights: a surface at 100 m and a distance of -2.5 m give 97.5 m.
            // The last assignment of the loop turns the new height back into a distance.
            const double table = groundwaterDistance.grid[r][c] + surface;
            int level = static_cast<int>(groundwaterLevel.grid[r][c]);
            const double before = d;
            const double added = ApplyExternalTable(soil.thickness.data(), tables.thetaSat[type].data(),
                                                    storable.data(), hgeo, n, table, level, d, theta.stack[r][c], level);
            // The given table may come back changed from the call; the input grid then takes the
            // value really used, so that it agrees with the distance stored below.
            if (d != before) gwTableExtern.grid[r][c] = d;
            balance.grid[r][c] = 1000 * added;
            groundwaterLevel.grid[r][c] = level;
            baseflow.grid[r][c] = 0;
            groundwaterDistance.grid[r][c] = d - surface;
        }
}

// Lake modelling needs the lake grid, the section and a nonzero flag, in this order; if one is
// absent the method returns before lakeCodes is bound. Once switched on, it also demands ponding
// and a method of 1 or 2, or it throws. Each path that opened the control file closes it first.
void unsatzonmodellklasse::ReadLakeModelSettings(const std::string& section) {
    const int lakeIndex = FindGrid("lake_codes", false);
    if (!lakeIndex) {
        WriteEntry("INFO: no LAKE-grid was found in ", name, "\n", "Lake modelling is switched off for ", name, ".",
                   "[end-entry]");
        return;
    }
    ReopenControlFile();
    if (!FindSection(section, false)) {
        controlFile.Close();
        return;
    }
    int lakeFlag = 0;
    ReadValue(controlFile, "%d", &lakeFlag, "flow control parameter for ", scratch2);
    if (lakeFlag == 0) {
        controlFile.Close();
        return;
    }
    if (ponding == 0) {
        WriteEntry("ERROR: \n\n=======================================\n", "!!!! ERROR !!!! \n\n",
                   "Error in initialization method for ", section, ".\n", "pond_use must be set in ", name, "\n",
                   "for using the ", section, "\n\n=======================================\n", "[end-entry]");
        controlFile.Close();
        throw kLakeError;
    }
    ReadValue(controlFile, "%d", &lakeMethod, "initialization method for ", scratch2);
    controlFile.Close();
    (void)kCloseError;
    (void)kOpenError;
    lakeCodes = (*gridTable)[lakeIndex].grid;
    if (lakeMethod != 1 && lakeMethod != 2) {
        WriteEntry("FATAL: \n\n=======================================\n", "!!!! ERROR !!!! \n\n ",
                   "Error in initialization method for ", section, ".\n",
                   "Allowed values for lake-ini-method are 1 (no change of grids) or 2 (adjust DEM, SLOPE, DRAIN).\n",
                   "In either case, theta_soil will be set to saturation,\n",
                   "if the cell is marked as lake and POND is > 0. Also, the groudwater level\n",
                   "will be set to 0.", "\n\n=======================================\n", "[end-entry]");
        throw kLakeError;
    }
    // Ponding in mm above which a lake cell is saturated when readgrid is 2; with readgrid 0 the
    // ponding does not matter.
    const double threshold = lakeMethod == 1 ? 1.0 : 0.3;
    const int n = layerCount;
    for (int r = firstOwnRow; r <= lastOwnRow; ++r)
        for (int c = 1; c <= ncols; ++c) {
            // Code 0 already marks a lake. Negative codes, nodata among them, and NaN are passed
            // over.
            if (!OwnCell(r, c) || !(lakeCodes[r][c] >= 0)) continue;
            // Columns read from a state (readgrid 1 or 3) are those the lake
            // left: saturated again, a continued run would not go on from
            // them as the run in one piece does.
            const bool saturate =
                readgrid == 0 || (readgrid == 2 && pondingStorage.grid && pondingStorage.grid[r][c] > threshold);
            if (saturate) {
                // Only method 2 alters the drains, the slope and the irrigation of a lake cell;
                // the saturation below applies to both methods.
                if (lakeMethod == 2) {
                    if (drainageLevel.grid) drainageLevel.grid[r][c] = -1;
                    slopeAngle[r][c] = 0;
                    if (irrigationAmounts.grid) irrigationAmounts.grid[r][c] = 0;
                }
                // Distance 0 and level 1 put the table at the surface, and the contents must
                // follow it. Layer n is left as it was.
                groundwaterDistance.grid[r][c] = 0;
                groundwaterLevel.grid[r][c] = 1;
                const SoilTableEntry& soil = SoilOf(r, c);
                for (int l = 1; l <= n - 1; ++l) theta.stack[r][c][l] = soil.theta_sat[static_cast<std::size_t>(l)];
            }
            // Lowers the ground by the greatest ponding depth, 1500 mm by 1.5 m. This stands
            // outside the saturation test, so it also applies to columns read from a state. Each
            // call subtracts again, so the method must run once per loaded elevation grid.
            if (lakeMethod == 2 && maxPondingStorage) elevation[r][c] -= maxPondingStorage[r][c] / 1000;
        }
    // Method 1 changes neither elevation nor slope, so it does without this step.
    if (lakeMethod == 2) MPIGatherGrid(*this, 2);
}

void unsatzonmodellklasse::SetRoutedLakes(const RoutedLakes& lakes) { routedLakes = lakes; }

}  // namespace fluvor
