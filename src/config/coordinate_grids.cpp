// The grids "CoordX" and "CoordY" of the lower-left corners of the cells, and
// the maximum of a grid over all processes.
#include "config/cell_coordinates.h"
#include "config/defaultini.h"
#include "config/derived_grid_name.h"
#include "parallel/process.h"

namespace fluvor {

namespace {

constexpr const char* kNoFreeEntry = "FATAL: no free grid found in memory (at position ";

}  // namespace

void defaultini::MakeCoordinateGrids() {
    // Table entry 1 is the zone grid; both new file names derive from its name, or from an empty
    // string when it has none.
    const std::string zoneFile = (*gridTable)[1].fileName.value_or("");
    coordXIndex =
        RegisterNewGrid(kNoFreeEntry, ")", DerivedGridName(zoneFile, "cx"), "CoordX", firstOwnRow, lastOwnRow, 0.0);
    coordYIndex =
        RegisterNewGrid(kNoFreeEntry, ")", DerivedGridName(zoneFile, "cy"), "CoordY", firstOwnRow, lastOwnRow, 0.0);
    coordX = (*gridTable)[coordXIndex].grid;
    coordY = (*gridTable)[coordYIndex].grid;

    // With relCellArea set the cell-size grids exist and the coordinates
    // follow them.
    const bool sizes = relCellArea && cellSizeX && cellSizeY;
    CoordinateInput input;
    input.zones = zoneGrid;
    // Both size pointers are passed or neither: if one grid is missing, the other is withheld too.
    input.cellSizeX = sizes ? cellSizeX : nullptr;
    input.cellSizeY = sizes ? cellSizeY : nullptr;
    input.firstOwnRow = firstOwnRow;
    input.lastOwnRow = lastOwnRow;
    input.nrows = nrows;
    input.ncols = ncols;
    input.xll = xll;
    input.yll = yll;
    input.cellsize = cellsize;
    input.nodata = nodata;
    ComputeCellCoordinates(input, coordX, coordY);

    WriteGridOnce(coordXIndex);
    WriteGridOnce(coordYIndex);
}

// Scans this process's own cells, then combines the results across processes. Starting from nodata
// relies on it lying below valid values: with -9999, cells of -9999 and 350 give 350, and a
// process without data contributes -9999.
double defaultini::GetGlobalGridMaximum(int index) {
    double maximum = nodata;
    double** grid = (*gridTable)[index].grid;
    for (int row = firstOwnRow; row <= lastOwnRow && grid; ++row) {
        const RowColumnRange& range = rowColumnRange[row];
        for (int col = range.firstColumn; col <= range.lastColumn; ++col)
            if (grid[row][col] > maximum) maximum = grid[row][col];
    }
    // A process whose grid is null skips the loop but still gets here, because the reduction is
    // collective and needs every process to take part.
    parallel::allReduceMax(&maximum, 1);
    return maximum;
}

// Meaningful only after MaxElevationStep has stored the maximum.
double defaultini::GetMaxElevation() { return maxElevation; }

}  // namespace fluvor
