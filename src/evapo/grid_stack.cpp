/*
 * Push appends at the back and drops from the front, so CellMean weighs the newest grids equally.
 */
#include "evapo/grid_stack.h"

namespace fluvor {

GridStack::GridStack(int capacityIn, int firstRowIn, int lastRowIn, int rowsIn, int columnsIn)
    : firstRow(firstRowIn), lastRow(lastRowIn), rows(rowsIn), columns(columnsIn), capacity(capacityIn) {}

GridStack::~GridStack() {
    while (!grids.empty()) {
        free_matrix(grids.back(), firstRow, lastRow, 1, columns);
        grids.pop_back();
        count = static_cast<int>(grids.size());
    }
}

int GridStack::Push(double** grid) {
    grids.push_back(grid);
    // With capacity 0 the grid just pushed is itself the front and is freed here, so the caller
    // must not use its pointer afterwards.
    if (static_cast<int>(grids.size()) > capacity) {
        free_matrix(grids.front(), firstRow, lastRow, 1, columns);
        grids.pop_front();
    }
    count = static_cast<int>(grids.size());
    return 1;
}

double GridStack::CellMean(int row, int column) const {
    if (grids.empty()) return emptyValue;
    double sum = 0.0;
    for (double** g : grids) sum += g[row][column];
    return sum / static_cast<double>(grids.size());
}

}  // namespace fluvor
