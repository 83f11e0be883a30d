// The grids the configuration makes and registers: their rows, free entries,
// output once after they are made, ownership and release.
#include <algorithm>

#include "config/defaultini.h"
#include "gridio/grid_file_header.h"

namespace fluvor {

// Manages the life of the grids the configuration makes, from choosing their rows to releasing
// them. Process 0 holds all rows, while another process holds its own plus one neighbour on each
// side within the grid: own rows 11 to 20 of 30 give 10 to 21. RegisterNewGrid allocates and
// registers a grid and notes its index in ownedGridEntries, the list from which ReleaseGrids later
// frees the matrices.
void defaultini::LoadingRows(int& firstRow, int& lastRow) const {
    if (processNumber == 0) {
        firstRow = 1;
        lastRow = nrows;
    } else {
        firstRow = std::max(1, firstOwnRow - 1);
        lastRow = std::min(nrows, lastOwnRow + 1);
    }
}

double defaultini::DefaultCellValue(double value) const { return value == kFileNodata ? nodata : value; }

// Grid table entry 1 serves as the mask, so it must already hold these rows. The new matrix is
// neither registered nor noted as owned here; that is left to the caller.
double** defaultini::ZoneMaskedGrid(int firstRow, int lastRow, double value) {
    value = DefaultCellValue(value);
    double** grid = matrix(firstRow, lastRow, 1, ncols, nrows);
    double** zone = (*gridTable)[1].grid;
    // The first touch of a new grid's pages costs more than the values: the
    // rows are shared among the threads.
#pragma omp parallel for schedule(runtime)
    for (int row = firstRow; row <= lastRow; ++row)
        for (int col = 1; col <= ncols; ++col) grid[row][col] = zone[row][col] != nodata ? value : nodata;
    return grid;
}

int defaultini::FreeEntryOrThrow(const char* head, const char* tail) {
    const int index = gridTable->FirstFreeEntry();
    // An index of kFull or above means that the table has no free entry.
    if (index < GridTable::kFull) return index;
    WriteEntry(head, GridTable::kFull, tail, "[end-entry]");
    throw 12;
}

int defaultini::RegisterNewGrid(const char* head, const char* tail, const std::string& fileName,
                                const std::string& gridName, int firstRow, int lastRow, double fill) {
    const int index = FreeEntryOrThrow(head, tail);
    double** grid = matrix(firstRow, lastRow, 1, ncols, nrows);
    // For a fill of 0 the cells stay as matrix returned them.
    if (fill != 0) {
#pragma omp parallel for schedule(runtime)
        for (int row = firstRow; row <= lastRow; ++row) std::fill(grid[row], grid[row] + ncols + 1, fill);
    }
    RegisterGrid(index, fileName, grid, nullptr, 0, gridName, 0, firstRow, lastRow);
    Own(index);
    // This count also sets how far the clearing loop in ReleaseGrids runs.
    ++standardGridCount;
    return index;
}

void defaultini::Own(int index) { ownedGridEntries.push_back(index); }

void defaultini::WriteGridOnce(int index) {
    GridEntry& entry = (*gridTable)[index];
    // The flag is 1 only during this output and ends as 0, whatever it held before.
    entry.writeOnes = 1;
    WriteIntervalOutput(index, true, false);
    entry.writeOnes = 0;
}

void defaultini::ReleaseGrids() {
    if (!gridTable) return;
    // The statistics write their pending rows as they go.
    statisticsWriters.clear();
    statisticsZones.clear();
    // The matrices are freed while the entry still knows its row bounds, and the pointers are
    // nulled before FreeGrid sees the entry.
    for (const int index : ownedGridEntries) {
        GridEntry& entry = (*gridTable)[index];
        free_matrix(entry.grid, entry.firstRow, entry.lastRow, 1, ncols);
        free_matrix(entry.savedGrid, entry.firstRow, entry.lastRow, 1, ncols);
        entry.grid = nullptr;
        entry.savedGrid = nullptr;
        FreeGrid(index);
    }
    ownedGridEntries.clear();
    // With a count of 10 this clears entries 1 to 12, stopping below kFull.
    for (int index = 1; index <= standardGridCount + 2 && index < GridTable::kFull; ++index) {
        GridEntry& entry = (*gridTable)[index];
        entry.statisticsWriter = nullptr;
        entry.statisticsZoneRecords = nullptr;
        entry.statisticsFileName.reset();
        entry.periodUnit.reset();
        entry.datedFileName.reset();
        FreeGrid(index);
    }
    standardGridCount = 0;
    variableGridCount = 0;
    variableReadCodes.clear();
    // Members such as regionGrid point into matrices of the table, so they must not outlive the
    // release.
    zoneGrid = elevationModel = relCellAreaGrid = relCellArea = nullptr;
    cellSizeX = cellSizeY = coordX = coordY = slopeGrid = aspectGrid = iceFirnGrid = regionGrid = nullptr;
    regionWeights = RegionWeightGrids{};
    regions = RegionRanking{};
}

}  // namespace fluvor
