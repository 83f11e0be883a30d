/*
 * Sets the starting values of table entries and manages the extra grids that hang from them.
 * AllocateExtraGrids overwrites the grid pointers without freeing them, so ReleaseExtraGrids has
 * to run first, as RegisterGrid does. The table's destructor releases whatever entries still hold.
 */
#include "framework/grid_table.h"

#include "framework/memory_handling.h"

namespace fluvor {

void GridEntry::AllocateExtraGrids(memory_handling& memory, long ncols, long nrows) {
    // Freeing needs the bounds of the allocation, and the public firstRow and lastRow can change
    // before then, so private copies are kept.
    extraFirstRow = firstRow;
    extraLastRow = lastRow;
    extraLastColumn = ncols;
    const std::string name = fileName.value_or("");
    const auto allocate = [&](bool wanted, double**& grid, std::string& gridFileName) {
        if (!wanted) return;
        grid = memory.matrix(firstRow, lastRow, 1, ncols, nrows);
        gridFileName = name;
    };
    allocate(writeTens != 0, intervalGrid, intervalFileName);
    allocate(writeMin != 0, minGrid, minFileName);
    allocate(writeMax != 0, maxGrid, maxFileName);
    allocate(writeVegPeriod != 0, vegPeriodGrid, vegPeriodFileName);
}

void GridEntry::ReleaseExtraGrids(memory_handling& memory) {
    const auto release = [&](double**& grid, std::string& gridFileName) {
        memory.free_matrix(grid, extraFirstRow, extraLastRow, 1, extraLastColumn);
        // With the pointer cleared, a repeated release passes null on instead of a freed grid.
        grid = nullptr;
        gridFileName.clear();
    };
    release(intervalGrid, intervalFileName);
    release(minGrid, minFileName);
    release(maxGrid, maxFileName);
    release(vegPeriodGrid, vegPeriodFileName);
}

GridTable::GridTable() : entries(kEntries) {
    for (int i = 1; i < kEntries; ++i) {
        GridEntry& e = entries[static_cast<std::size_t>(i)];
        e.levels = 1;
        e.stepCount = 1.0;
        e.periodCount = -1;
        e.periodsCounted = -1;
        e.persistent = true;
        e.readCode = 1;
    }
}

int GridTable::FirstFreeEntry() const {
    // FreeGrid clears fileName, so a freed entry 5 is handed out again before any free entry
    // behind it.
    for (int i = 1; i < kFull; ++i)
        if (!entries[static_cast<std::size_t>(i)].fileName) return i;
    return kFull;
}

GridTable::~GridTable() {
    memory_handling memory;
    for (GridEntry& e : entries) e.ReleaseExtraGrids(memory);
}

}  // namespace fluvor
