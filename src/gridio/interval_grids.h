// The per-cell work of the interval output: interval sums, minima and maxima,
// vegetation-period sums and their means and resets. Each runs over the
// cells of a registered grid's rows and each row's valid columns and treats
// the counted cells (valid in the reference grid and, for a grid split over
// the processes, owned by this process) apart from the others, which hold
// nodata in every accumulated grid.
#pragma once

#include "framework/row_column_range.h"

namespace fluvor {

struct CountedCells {
    long firstRow = 1;
    long lastRow = 0;
    int ncols = 0;
    // Valid columns of each row (indexed by row); null: columns 1..ncols.
    const RowColumnRange* ranges = nullptr;
    // The zone grid: cells not holding nodata are valid; null: every cell is.
    double** reference = nullptr;
    // The owner process of each cell; null: this process owns every cell.
    double** owners = nullptr;
    double ownNumber = 0;
    double nodata = -9999;
};

// Counted cells of grid take level 1 of their stack.
void TakeStackLevel(const CountedCells& cells, double** grid, double*** stack);

// sum += grid at counted cells; nodata at the others.
void AddToSum(const CountedCells& cells, double** grid, double** sum);

// Lower values into minimum and higher ones into maximum (either may be
// null) at counted cells. first: both take the grid's values at counted cells
// and nodata at the others.
void UpdateExtremes(const CountedCells& cells, double** grid, double** minimum, double** maximum, bool first);

// sum += grid at counted cells inside the vegetation period (start >= 0 and
// stop <= 0) whose value is not nodata; nodata at the cells not counted.
void AddVegetationPeriod(const CountedCells& cells, double** grid, double** sum, double** start, double** stop);

// grid /= divisor at counted cells.
void DivideCounted(const CountedCells& cells, double** grid, double divisor);

// grid /= divisors at counted cells; a cell whose divisor is 0 has no mean
// and becomes nodata rather than infinite.
void DivideCountedByGrid(const CountedCells& cells, double** grid, double** divisors);

// value at counted cells; with othersToNodata nodata at the others.
void ResetCounted(const CountedCells& cells, double** grid, double value, bool othersToNodata);

}  // namespace fluvor
