// Grids the groundwater model reads across the process boundary: it fills
// the row above and below the process's rows from the neighbouring
// processes, so those rows must exist here too.
#include <algorithm>

#include "unsatzone/unsatzonmodellklasse.h"

namespace fluvor {

void unsatzonmodellklasse::MakeHaloGrid(OwnedGrid& g, double ownValue, double otherValue,
                                        const std::string& fileName, const std::string& gridName, int writeCode) {
    g.firstRow = std::max(1, firstOwnRow - 1);
    g.lastRow = std::min(nrows, lastOwnRow + 1);
    ownedGrids.push_back(&g);
    g.grid = matrix(g.firstRow, g.lastRow, 1, ncols, nrows);
    for (int r = g.firstRow; r <= g.lastRow; ++r)
        for (int c = 1; c <= ncols; ++c)
            g.grid[r][c] = r >= firstOwnRow && r <= lastOwnRow && OwnCell(r, c) ? ownValue : otherValue;
    Register(g, fileName, gridName, writeCode);
}

void unsatzonmodellklasse::ExtendToHaloRows(OwnedGrid& g) {
    if (!g.grid) return;
    const int from = std::min(g.firstRow, std::max(1, firstOwnRow - 1));
    const int to = std::max(g.lastRow, std::min(nrows, lastOwnRow + 1));
    if (from == g.firstRow && to == g.lastRow) return;
    double** wide = matrix(from, to, 1, ncols, nrows);
    for (int r = from; r <= to; ++r)
        for (int c = 0; c <= ncols; ++c) wide[r][c] = r >= g.firstRow && r <= g.lastRow ? g.grid[r][c] : nodata;
    free_matrix(g.grid, g.firstRow, g.lastRow, 1, ncols);
    g.grid = wide;
    g.firstRow = from;
    g.lastRow = to;
    (*gridTable)[g.index].grid = wide;
}

// The groundwater model exchanges the table depth and the ponding water of
// the rows next to the process's own at every sub-step.
void unsatzonmodellklasse::MakeGroundwaterHaloRows() {
    ExtendToHaloRows(groundwaterDistance);
    ExtendToHaloRows(pondingStorage);
}

}  // namespace fluvor
