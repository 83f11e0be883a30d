// The check of the land-use grid against the tables, the replacement of its
// codes by table positions, and the land-use grid of every layer.
#include <cmath>
#include <string>

#include "config/defaultini.h"
#include "framework/zone_ranking.h"
#include "gridio/row_distribution.h"

namespace fluvor {

namespace {

constexpr const char* kRule = "-----------------------------------------------------------------------";

}  // namespace

// The row is tested first, so the row ranges and grids below are read for own rows only and halo
// rows never count as processed.
bool defaultini::IsProcessedCell(int row, int col) const {
    if (row < firstOwnRow || row > lastOwnRow) return false;
    const RowColumnRange& range = rowColumnRange[row];
    if (col < range.firstColumn || col > range.lastColumn) return false;
    if (!ValidZoneCell(zoneGrid[row][col], nodata)) return false;
    return !mpiRegions || static_cast<int>(mpiRegions[row][col]) == processNumber;
}

// After this call the grid holds positions 1..count in the table instead of the codes read;
// LayerEntry and FillLanduseLayerGrids use the values as indices.
void defaultini::CheckLanduseGridCodes(int index, const std::string& fileName) {
    GridEntry& entry = (*gridTable)[index];
    const bool multilayer = multiLayerLanduseTable != nullptr;
    const int count = multilayer ? multiLayerLanduseCount : landuseCount;
    // The braces make one element holding count, not count elements; the codes follow at 1..count.
    // Codes 10 and 20 give {2, 10, 20}.
    std::vector<int> codes{count};
    for (int k = 1; k <= count; ++k)
        codes.push_back(multilayer ? multiLayerEntries[static_cast<std::size_t>(k)].code
                                   : landuseEntries[static_cast<std::size_t>(k)].GetCode());
    WriteEntry("1.: checking codes in land use grid", "[end-entry]");
    CheckAndReplaceCodes(entry.grid, codes, false, [&](double v) {
        WriteEntry("FATAL: \n", kRule, "\nland use ", v, " in grid ", fileName, " (landuse",
                   multilayer ? ")\nis not present in the multilayer-landuse-table in the control file \n"
                              : ")\nis not present in the land use table in the control file \n",
                   kRule, "\n\n", "[end-entry]");
        throw multilayer ? 311 : 31;
    }, "2.:replacing codes in land use grid " + fileName);
}

// Checks the grid first, then the layer codes of the multilayer types against the land-use table,
// and only then replaces layer codes by positions, so an unknown code throws 312 before a layer
// code is changed.
void defaultini::CheckLanduseCodes(int index) {
    CheckLanduseGridCodes(index, (*gridTable)[index].fileName.value_or(""));
    const bool multilayer = multiLayerLanduseTable != nullptr;
    if (!multilayer) return;
    for (int m = 1; m <= multiLayerLanduseCount; ++m) {
        const MultiLayerLanduseEntry& e = multiLayerEntries[static_cast<std::size_t>(m)];
        for (int w = 1; w <= e.layerCount; ++w) {
            const int layerCode = e.layerCodes[static_cast<std::size_t>(w)];
            if (layerCode > nodata) {
                bool known = false;
                for (int k = 1; k <= landuseCount && !known; ++k)
                    known = landuseEntries[static_cast<std::size_t>(k)].GetCode() == layerCode;
                if (known) continue;
                WriteEntry("FATAL: \n", kRule, "\nError: not all layer codes from landuse ", e.code,
                           " from MultiLayer_Landuse-Table\nare present in the landuse-table in the control file: "
                           "Here, code ",
                           layerCode, " is missing.\n", kRule, "\n\n", "[end-entry]");
                throw 312;
            }
            // Only a code not above nodata gets here. It marks a layer without an entry, which the
            // first layer may not be.
            if (w == 1) {
                WriteEntry("FATAL: \n\n", kRule,
                           "\nError: the first Layer code of each MultiLayer-Landuse Entry \nmust be a valid entry "
                           "(not 9999 or larger):\nHere, line ",
                           m, " contains ", layerCode, " as first layer code.\n", kRule, "\n\n", "[end-entry]");
                throw 312;
            }
        }
    }
    for (int k = 1; k <= landuseCount; ++k) {
        const int code = landuseEntries[static_cast<std::size_t>(k)].GetCode();
        if (code == k) continue;
        for (int v = 1; v <= multiLayerLanduseCount; ++v) {
            MultiLayerLanduseEntry& e = multiLayerEntries[static_cast<std::size_t>(v)];
            for (int d = 1; d <= e.layerCount; ++d) {
                // The comparison uses the codes as read, because layerCodes already holds
                // positions in part. With table codes 2, 1 a layer code 2 becomes 1, and comparing
                // that 1 again would turn it back into 2.
                if (e.layerCodesAsRead[static_cast<std::size_t>(d)] != code) continue;
                e.layerCodes[static_cast<std::size_t>(d)] = k;
                WriteEntry("Code replacement in MultiLayer-Landuse ", v, ": changed Layer-Code #", d, " from ", code,
                           " to ", k, "[end-entry]");
            }
        }
    }
}

void defaultini::CreateLanduseLayerGrids() {
    const int layers = multiLayerEntries.size() > 1 ? multiLayerEntries[1].layerCount : 1;
    // Index 0 is the land-use grid itself and the layers start at 1; the elements stay null when
    // there is no land-use grid.
    landuseLayerGrids.assign(static_cast<std::size_t>(layers) + 1, nullptr);
    const int index = FindGrid("landuse", false);
    if (index <= 0) return;
    landuseLayerGrids[0] = (*gridTable)[index].grid;
    // Process 0 holds all rows, the others their own and one halo row on each side within the
    // grid: own rows 11..20 give 10..21.
    const int firstRow = processNumber == 0 ? 1 : std::max(1, firstOwnRow - 1);
    const int lastRow = processNumber == 0 ? nrows : std::min(nrows, lastOwnRow + 1);
    for (int j = 1; j <= layers; ++j) {
        const std::string name = "landuse" + std::to_string(j);
        const int layerIndex = RegisterNewGrid("FATAL: no free grid found in memory (at position ", ")\n", name, name,
                                               firstRow, lastRow, nodata);
        landuseLayerGrids[static_cast<std::size_t>(j)] = (*gridTable)[layerIndex].grid;
    }
    // FillLanduseLayerGrids loops up to this count, so it is set before the call.
    landuseLayerCount = layers;
    FillLanduseLayerGrids();
}

void defaultini::FillLanduseLayerGrids() {
    double** landuse = landuseLayerGrids[0];
    for (int j = 1; j <= landuseLayerCount; ++j) {
        double** layer = landuseLayerGrids[static_cast<std::size_t>(j)];
        // A layer that shares the land-use grid is the source of the loop and must not be
        // overwritten with nodata.
        if (layer == landuse) continue;
        for (int r = firstOwnRow; r <= lastOwnRow; ++r)
            for (int c = 1; c <= ncols; ++c) {
                // Set first, so that cells outside the run, positions outside the table and types
                // with fewer than j layers keep nodata.
                layer[r][c] = nodata;
                if (!IsProcessedCell(r, c)) continue;
                const int m = static_cast<int>(landuse[r][c]);
                if (m < 1 || m > multiLayerLanduseCount) continue;
                const MultiLayerLanduseEntry& e = multiLayerEntries[static_cast<std::size_t>(m)];
                if (j <= e.layerCount) layer[r][c] = e.layerCodes[static_cast<std::size_t>(j)];
            }
        // Only own rows were filled; the neighbours supply the halo rows.
        ExchangeGridHalo(*this, layer);
    }
}

}  // namespace fluvor
