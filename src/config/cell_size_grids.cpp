// The cell sizes in x and y and the cell area relative to cellsize² of every
// cell: taken from the standard grids "CellSizeX", "CellSizeY" and
// "RelCellArea" where supplied, and derived from what is supplied otherwise.
#include <cmath>

#include "config/defaultini.h"
#include "config/derived_grid_name.h"

namespace fluvor {

namespace {

constexpr const char* kNoFreeEntry = "FATAL: no free grid found in memory (at position ";
// Absolute difference in relative area, so a fraction of cellsize² and not of the cell's own area:
// with a cellsize of 100, 0.00001 stands for 0.1 square units in a cell of any size.
constexpr double kAreaTolerance = 0.00001;

}  // namespace

// Works in three stages: find or register the three grids, fill them for the loaded rows, then
// write out those that were not supplied. The three "given" flags steer both the derivation and
// the writing, so they must be settled before the first cell is touched.
void defaultini::MakeCellSizeGrids() {
    int firstRow = 0, lastRow = 0;
    LoadingRows(firstRow, lastRow);
    const std::string zoneFile = (*gridTable)[1].fileName.value_or("");
    // Sets index and given for one size grid and returns its cells. An index above 0 means the
    // grid was supplied; otherwise a new one is registered under a name derived from the zone
    // grid's file.
    const auto take = [&](const char* gridName, const char* suffix, int& index, bool& given) {
        index = FindGrid(gridName, false);
        given = index > 0;
        if (!given)
            index = RegisterNewGrid(kNoFreeEntry, ")", DerivedGridName(zoneFile, suffix), gridName, firstRow, lastRow,
                                    0.0);
        return (*gridTable)[index].grid;
    };
    cellSizeX = take("CellSizeX", "csx", cellSizeXIndex, cellSizeXGiven);
    cellSizeY = take("CellSizeY", "csy", cellSizeYIndex, cellSizeYGiven);
    // Here a non-null pointer, not an index, tells that the areas were supplied. The flag must be
    // taken before the pointer is set to the newly registered grid below, or derived areas would
    // pass for supplied ones.
    relCellAreaGiven = relCellAreaGrid != nullptr;
    if (relCellAreaGiven) {
        relCellAreaIndex = FindGrid("RelCellArea", false);
    } else {
        relCellAreaIndex = RegisterNewGrid(kNoFreeEntry, ")", DerivedGridName(zoneFile, "rca"), "RelCellArea",
                                           firstRow, lastRow, 0.0);
        relCellAreaGrid = (*gridTable)[relCellAreaIndex].grid;
    }
    relCellArea = relCellAreaGrid;
    // Must come before any cell is derived, and after the index is set, which the message needs
    // for the file name.
    if (relCellAreaGiven) RefuseNegativeRelativeAreas(firstRow, lastRow);

    WriteEntry("Checking cell sizes for variable Cells...", "[end-entry]");
    if (!cellSizeXGiven && !cellSizeYGiven) {
        // Square cells of the relative area, nominal where none is given:
        // nothing to check, one pass over rows shared among the threads.
        const double nominalArea = cellsize * cellsize;
        const bool areaGiven = relCellAreaGiven;
#pragma omp parallel for schedule(runtime)
        for (int row = firstRow; row <= lastRow; ++row) {
            const double* const zones = zoneGrid[row];
            double* const x = cellSizeX[row];
            double* const y = cellSizeY[row];
            double* const area = relCellAreaGrid[row];
            for (int col = 1; col <= ncols; ++col) {
                if (zones[col] == nodata) {
                    // Outside the zone grid, supplied areas are overwritten with no-data as well.
                    x[col] = y[col] = area[col] = nodata;
                    continue;
                }
                if (!areaGiven) area[col] = 1.0;
                // With a cellsize of 100, an area of 0.25 gives sqrt(10000 * 0.25) = 50 for both
                // sides.
                x[col] = y[col] = std::sqrt(nominalArea * area[col]);
            }
        }
    } else {
        // Stays serial: DeriveCellSizes can throw, and an exception must not leave an OpenMP
        // parallel region.
        for (int row = firstRow; row <= lastRow; ++row)
            for (int col = 1; col <= ncols; ++col) DeriveCellSizes(row, col);
    }

    if (!relCellAreaGiven) WriteGridOnce(relCellAreaIndex);
    if (!cellSizeXGiven) WriteGridOnce(cellSizeXIndex);
    if (!cellSizeYGiven) WriteGridOnce(cellSizeYIndex);
}

void defaultini::RefuseNegativeRelativeAreas(int firstRow, int lastRow) {
    // The cell sizes are square roots of the relative area: a negative one, or
    // a cell that lost its area to no-data (a NODATA_value that equals one of
    // the grid's areas), would make them NaN.
    for (int row = firstRow; row <= lastRow; ++row)
        for (int col = 1; col <= ncols; ++col) {
            const double area = relCellAreaGrid[row][col];
            // The comparison area >= 0 is false for NaN, so NaN is refused along with negative
            // values; isfinite adds infinity.
            if (zoneGrid[row][col] == nodata || (area >= 0 && std::isfinite(area))) continue;
            WriteEntry("FATAL: relative cell area ", area, " at row ", row, ", column ", col, ",\nread from file ",
                       (*gridTable)[relCellAreaIndex].fileName.value_or(""), ", is no area of a cell of the zone grid",
                       area == nodata ? " (no-data: the grid's NODATA_value may equal one of its areas)"
                                      : ": it must not be negative",
                       "[end-entry]");
            throw 66;
        }
}

// Completes one cell so that x * y = area * cellsize². The references point into the grids, so an
// assignment changes the grid itself; supplied values of a zone cell are read but not altered.
void defaultini::DeriveCellSizes(int row, int col) {
    double& x = cellSizeX[row][col];
    double& y = cellSizeY[row][col];
    double& area = relCellAreaGrid[row][col];
    if (zoneGrid[row][col] == nodata) {
        x = y = area = nodata;
        return;
    }
    const double nominalArea = cellsize * cellsize;
    const auto fileOf = [this](int index) { return (*gridTable)[index].fileName.value_or(""); };
    if (cellSizeXGiven) {
        if (x == 0) {
            WriteEntry("FATAL: cell size in x direction is zero at row ", row, ", column ", col,
                       ",\nread from file ", fileOf(cellSizeXIndex), "\n", "[end-entry]");
            throw 66;
        }
        if (cellSizeYGiven) {
            // With a cellsize of 100, x = 50 and y = 100 give 5000 / 10000 = 0.5. A supplied area
            // of 0.50002 would end the run, being 0.00002 away.
            const double a = x * y / nominalArea;
            if (!relCellAreaGiven) {
                area = a;
            } else if (std::fabs(area - a) > kAreaTolerance) {
                WriteEntry("FATAL: Cell size Y (", y, ", from ", fileOf(cellSizeYIndex), ") times\ncell size X (", x,
                           ", from ", fileOf(cellSizeXIndex), ") \ndivided by the mean cell area is ", a,
                           " and differs from \nthe relative grid cell size ", area, " (from ",
                           fileOf(relCellAreaIndex), ") by more than 0.001%%\n", "[end-entry]");
                throw 66;
            }
        } else if (relCellAreaGiven) {
            // Solves the area equation for y, hence the zero check on x above: area 0.5 and x = 50
            // at cellsize 100 give y = 100.
            y = cellsize * area * cellsize / x;
        } else {
            // One cell size alone: the other is the nominal one.
            y = cellsize;
            area = x * y / nominalArea;
        }
    } else if (cellSizeYGiven) {
        if (y == 0) {
            WriteEntry("FATAL: cell size in y direction is zero at row ", row, ", column ", col,
                       ",\nread from file ", fileOf(cellSizeYIndex), "[end-entry]");
            throw 66;
        }
        if (relCellAreaGiven) {
            // The mirror case: area 1 and y = 200 at cellsize 100 give x = 50.
            x = cellsize * area * cellsize / y;
        } else {
            x = cellsize;
            area = x * y / nominalArea;
        }
    } else {
        x = y = std::sqrt(nominalArea * area);
    }
}

}  // namespace fluvor
