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

}  // namespace fluvor
