// A bounded first-in-first-out store of whole grids of the model geometry
// with the mean of one cell over the grids held. It owns the grids pushed
// onto it: a push onto a full store frees the oldest grid at once.
#pragma once

#include <deque>

#include "framework/model_object.h"

namespace fluvor {

class GridStack : public virtual modelobject {
public:
    // Grids have rows firstRow..lastRow (row array of rows + 1 entries) and
    // columns 1..columns, as memory_handling::matrix makes them.
    GridStack(int capacity, int firstRow, int lastRow, int rows, int columns);
    ~GridStack() override;

    // Takes ownership of grid; keeps at most capacity grids. Returns 1.
    int Push(double** grid);
    // Mean of the cell over the grids held; the no-data value while the store
    // is empty (a store of capacity 0 is always empty).
    double CellMean(int row, int column) const;

    int count = 0;
    std::deque<double**> grids;
    int firstRow = 0;
    int lastRow = 0;
    int rows = 0;
    int columns = 0;
    int capacity = 0;
    double emptyValue = -9999.0;
};

}  // namespace fluvor
