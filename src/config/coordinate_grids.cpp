// The coordinates of the lower-left corner of every cell ("CoordX", "CoordY"),
// which follow the cell sizes where cells are not all of the nominal size.
#include <vector>

#include "config/defaultini.h"
#include "config/derived_grid_name.h"
#include "parallel/process.h"

namespace fluvor {

namespace {

constexpr const char* kNoFreeEntry = "FATAL: no free grid found in memory (at position ";

}  // namespace

void defaultini::MakeCoordinateGrids() {
    const std::string zoneFile = (*gridTable)[1].fileName.value_or("");
    coordXIndex =
        RegisterNewGrid(kNoFreeEntry, ")", DerivedGridName(zoneFile, "cx"), "CoordX", firstOwnRow, lastOwnRow, 0.0);
    coordYIndex =
        RegisterNewGrid(kNoFreeEntry, ")", DerivedGridName(zoneFile, "cy"), "CoordY", firstOwnRow, lastOwnRow, 0.0);
    coordX = (*gridTable)[coordXIndex].grid;
    coordY = (*gridTable)[coordYIndex].grid;

    for (int row = firstOwnRow; row <= lastOwnRow; ++row) {
        for (int col = 1; col <= ncols; ++col) {
            coordX[row][col] = (col - 1) * cellsize + xll;
            coordY[row][col] = (nrows - row) * cellsize + yll;
        }
    }

    if (relCellArea && cellSizeX && cellSizeY) {
        // A cell without a cell size counts with the nominal one.
        const auto step = [this](double size) { return size > nodata ? size : cellsize; };
        for (int row = firstOwnRow; row <= lastOwnRow; ++row)
            for (int col = 2; col <= ncols; ++col)
                coordX[row][col] = coordX[row][col - 1] + step(cellSizeX[row][col - 1]);

        // y grows from the grid's last row upward, so the rows of the
        // processes below this one's rows count as well: each process sums the
        // steps of its own rows per column, and every process adds those of the
        // processes whose rows lie below its own.
        const std::size_t processes = static_cast<std::size_t>(processCount > 0 ? processCount : 1);
        const std::size_t columns = static_cast<std::size_t>(ncols) + 1;
        std::vector<double> sums(processes * columns, 0.0);
        std::vector<int> firstRows(processes, 0);
        const std::size_t own = static_cast<std::size_t>(processNumber);
        firstRows[own] = firstOwnRow;
        for (int row = lastOwnRow; row >= firstOwnRow; --row)
            for (int col = 2; col <= ncols; ++col)
                sums[own * columns + static_cast<std::size_t>(col)] += step(cellSizeY[row][col]);
        if (processes > 1) {
            parallel::allReduceSum(sums.data(), sums.size());
            parallel::allReduceSum(firstRows.data(), firstRows.size());
        }
        for (int col = 2; col <= ncols; ++col) {
            double below = 0;
            for (std::size_t p = 0; p < processes; ++p)
                if (firstRows[p] > lastOwnRow) below += sums[p * columns + static_cast<std::size_t>(col)];
            coordY[lastOwnRow][col] = yll + below;
            for (int row = lastOwnRow - 1; row >= firstOwnRow; --row)
                coordY[row][col] = coordY[row + 1][col] + step(cellSizeY[row + 1][col]);
        }
    }

    for (int row = firstOwnRow; row <= lastOwnRow; ++row)
        for (int col = 1; col <= ncols; ++col)
            if (zoneGrid[row][col] == nodata) coordX[row][col] = coordY[row][col] = nodata;

    WriteGridOnce(coordXIndex);
    WriteGridOnce(coordYIndex);
}

double defaultini::GetGlobalGridMaximum(int index) {
    double maximum = nodata;
    double** grid = (*gridTable)[index].grid;
    for (int row = firstOwnRow; row <= lastOwnRow && grid; ++row) {
        const RowColumnRange& range = rowColumnRange[row];
        for (int col = range.firstColumn; col <= range.lastColumn; ++col)
            if (grid[row][col] > maximum) maximum = grid[row][col];
    }
    parallel::allReduceMax(&maximum, 1);
    return maximum;
}

double defaultini::GetMaxElevation() { return maxElevation; }

}  // namespace fluvor
