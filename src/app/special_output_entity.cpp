/*
 * Turns the text of one entity into a list of grid cells and copies their values into a row buffer
 * at every recorded step. The constructor does all checking and conversion once: coordinates
 * become 1-based rows and columns, the grid name becomes a table index, and a flag per point notes
 * whether this process supplies it. Sample then relies on these lists, which share one point
 * index, and returns the column behind its last point so that the next entity can continue there.
 * Mismatched counts and unusable coordinates end the constructor with a FATAL entry and a thrown
 * code.
 */
#include "app/special_output_entity.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string_view>

#include "app/special_output.h"
#include "app/special_output_file.h"
#include "framework/control_file.h"
#include "framework/diag_writer.h"
#include "framework/grid_table.h"
#include "framework/key_value_block.h"
#include "framework/string_helpers.h"

namespace fluvor {

namespace {

constexpr double kNoValue = -9999;

// Grids that the soil, surface-routing and groundwater models refill at every
// sub-step: their value of a step is the sum over its sub-steps.
constexpr std::array<std::string_view, 22> kSubStepFluxes = {
    "baseflow",           "irrigation_amounts",   "macropore_infiltration", "groundwater_recharge",
    "Capillar_Uprise",    "Percolation",          "DirectRunoffSiltingUp",  "directflow",
    "interflow",          "infiltration_excess",  "total_infiltration",     "drainage_flow",
    "river_infiltration", "river_exfiltration",   "q_down",                 "SurfaceRoutingFluxes",
    "SurfaceRoutingHead", "SurfaceRoutingQIn",    "SurfaceRoutingQOut",     "gw_flow_x_",
    "gw_flow_y_",         "gw_leakage_"};

// Matches a part of the name, so "gw_flow_x_1" counts through "gw_flow_x_". Case matters:
// "Interflow" would not match "interflow".
bool IsSubStepFlux(const std::string& gridName) {
    for (const std::string_view flux : kSubStepFluxes)
        if (gridName.find(flux) != std::string::npos) return true;
    return false;
}

}  // namespace

SpecialOutputEntity::SpecialOutputEntity(SpecialOutputFile& fileIn, DiagWriter* writerIn, const std::string& text,
                                         GridTable* gridTableIn, int ncolsIn, double xllIn, double yllIn,
                                         double cellsizeIn, int nrowsIn, int subStepCountIn,
                                         const ControlTextPlace& place)
    : writer(writerIn),
      xll(xllIn),
      yll(yllIn),
      cellsize(cellsizeIn),
      ncols(ncolsIn),
      nrows(nrowsIn),
      gridTable(gridTableIn),
      file(&fileIn),
      subStepCount(subStepCountIn) {
    // The name is read before the coordinates because the error entries of ReadCoordinates print
    // it.
    ReadKeyString(text, "ID", gridName);
    ReadKeyString(text, "Symbol", symbol);
    xCoords = ReadCoordinates(text, "Xcoords", "x", place);
    yCoords = ReadCoordinates(text, "Ycoords", "y", place);
    ReadKeyIntList(text, "Level", levels, {writer, 1007, place});

    if (yCoords.size() != xCoords.size()) {
        *writer << "FATAL: Error in section [special_output]: count of X coordinates dos not match the number of Y "
                   "coordinates for entity "
                << gridName << "[end-entry]";
        throw 1006;
    }
    if (!levels.empty() && levels.size() != xCoords.size()) {
        *writer << "FATAL: Error in section [special_output]: number of levels dos not match the number of X and Y "
                   "coordinates for entity "
                << gridName << ". EIther each point has a level or none has." << "[end-entry]";
        throw 1007;
    }
    const int count = static_cast<int>(xCoords.size());
    for (int k = 0; k < count; ++k) {
        // Column 0 can stand for "outside" because columns count from 1. Outside throws, so no 0
        // enters the list.
        const int column = ColumnOf(xCoords[static_cast<std::size_t>(k)]);
        if (column == 0) Outside("x", xCoords[static_cast<std::size_t>(k)], k);
        columns.push_back(column);
    }
    for (int k = 0; k < count; ++k) {
        const int row = RowOf(yCoords[static_cast<std::size_t>(k)]);
        if (row == 0) Outside("y", yCoords[static_cast<std::size_t>(k)], k);
        rowIndices.push_back(row);
    }
    pointCount = count;
    gridIndex = FindGridIndex(gridName);
    // With a single sub-step nothing has to be summed, and even a flux grid is read at the call
    // that ends the step.
    subStepEntity = subStepCount > 1 && IsSubStepFlux(gridName);

    // Which points this process samples does not change during the run: the
    // owner of a cell, the registry entry and its levels are fixed by now.
    const SpecialOutputClass& owner = file->owner;
    // All flags start at 0, so a grid name that is not in the table raises no error here: the
    // constructor just returns with no point marked.
    sampled.assign(static_cast<std::size_t>(count), 0);
    if (gridIndex == 0) return;
    const GridEntry& entry = (*gridTable)[gridIndex];
    // Levels count only for a grid with a stack; for a flat grid they are ignored. ValueAt makes
    // the same choice, and the two must agree, since the level range is checked here alone.
    const bool byLevel = entry.stack != nullptr && !levels.empty();
    for (int k = 0; k < count; ++k) {
        const auto i = static_cast<std::size_t>(k);
        const int row = rowIndices[i];
        if (row < owner.firstOwnRow || row > owner.lastOwnRow) continue;
        // Without a decomposition process 0 holds every cell.
        const int cellOwner = owner.mpiRegions ? static_cast<int>(owner.mpiRegions[row][columns[i]]) : 0;
        if (cellOwner != owner.processNumber) continue;
        // A level outside 1..entry.levels does not end the run; the point merely stays unmarked.
        if (byLevel && (levels[i] < 1 || levels[i] > entry.levels)) continue;
        sampled[i] = 1;
    }
}

std::vector<double> SpecialOutputEntity::ReadCoordinates(const std::string& text, const char* key, const char* axis,
                                                         const ControlTextPlace& place) const {
    std::vector<double> coordinates;
    for (const KeyListItem& item : ReadKeyListItems(text, key)) {
        double value = 0;
        // Read only up to its first letter, 1150abc would be a point 1150.
        if (!WholeDouble(item.text, value)) {
            const auto before = text.begin() + static_cast<std::ptrdiff_t>(item.offset);
            const long line = place.line + static_cast<long>(std::count(text.begin(), before, '\n'));
            *writer << "FATAL: Error in section [special_output] of " << ControlFilePlace(place.file, line) << ": the "
                    << axis << "-coordinate \"" << item.text << "\" of point "
                    << static_cast<int>(coordinates.size()) << " for entity " << gridName
                    << " is no finite number" << "[end-entry]";
            throw 1008;
        }
        coordinates.push_back(value);
    }
    return coordinates;
}

// A cell includes its right edge but not its left. With xll 1000 and cellsize 100, x = 1150 gives
// ceil(1.5) = 2 and x = 1100 gives 1, while x = 1000 gives 0 and is outside. The range is tested
// on the double because casting one too large for int is undefined.
int SpecialOutputEntity::ColumnOf(double x) const {
    const double column = std::ceil((x - xll) / cellsize);
    return column >= 1 && column <= ncols ? static_cast<int>(column) : 0;
}

// Rows count downwards from the largest y, and a cell includes its lower edge. With yll 0,
// cellsize 100 and 10 rows, y = 0 gives row 10 and y = 250 gives 10 - 2 = 8; y = 1000 gives 0 and
// is outside.
int SpecialOutputEntity::RowOf(double y) const {
    const double below = std::floor((y - yll) / cellsize);
    const double row = nrows - below;
    return row >= 1 && row <= nrows ? static_cast<int>(row) : 0;
}

void SpecialOutputEntity::Outside(const char* axis, double coordinate, int k) const {
    *writer << "FATAL: Error in section [special_output]: " << axis << "-coordinate " << coordinate
            << ", defined as point " << k << " for entity " << gridName << ", is located outside the actual grid."
            << "[end-entry]";
    throw 1008;
}

// Returns 0 for "not found", which is why the search starts at 1. The first entry without a name
// ends it, so entries behind a gap are not seen, and of two equal names the lower index wins.
int SpecialOutputEntity::FindGridIndex(const std::string& name) const {
    if (!gridTable) return 0;
    for (int i = 1; i < GridTable::kFull; ++i) {
        const GridEntry& entry = (*gridTable)[i];
        if (!entry.gridName) return 0;
        if (*entry.gridName == name) return i;
    }
    return 0;
}

// Needs a gridIndex other than 0 and, for a stack with levels, a level already checked by the
// constructor. A row without storage yields kNoValue.
double SpecialOutputEntity::ValueAt(int k) const {
    const auto i = static_cast<std::size_t>(k);
    const GridEntry& entry = (*gridTable)[gridIndex];
    const int row = rowIndices[i];
    const int column = columns[i];
    if (entry.stack && !levels.empty()) return entry.stack[row] ? entry.stack[row][column][levels[i]] : kNoValue;
    return entry.grid && entry.grid[row] ? entry.grid[row][column] : kNoValue;
}

int SpecialOutputEntity::Sample(SpecialOutputRow* rows, std::uint64_t r, int c, bool subStepCall, int subStep) {
    // Even a skipped entity must advance the column, or the values of those after it would shift
    // to the left.
    if (subStepCall && !subStepEntity) return c + pointCount;
    double* values = rows[r].values;
    for (int k = 0; k < pointCount; ++k) {
        double& target = values[c + k];
        if (!SamplesPoint(k)) {
            target = kNoValue;
            continue;
        }
        // The first sub-step overwrites what the buffer held and later ones add to it: 2, 3 and 1
        // leave 2, 5 and 6. All sub-steps of a step must therefore pass the same r and c. The call
        // at the end of the step leaves this sum untouched and reads the grid only for the other
        // entities.
        if (subStepCall) {
            const double v = ValueAt(k);
            target = subStep == 1 ? v : target + v;
        } else if (!subStepEntity) {
            target = ValueAt(k);
        }
    }
    return c + pointCount;
}

}  // namespace fluvor
