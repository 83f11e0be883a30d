/*
 * Applies one small operation per function to the cells of a grid, through a shared walk that
 * tells the operation whether a cell counts. The operations run on several threads at once, so
 * each may write only to the cell it is called for. Sums and extremes build up in their grids from
 * call to call; a division turns a sum into a mean in place, so the grid has to be reset before
 * the next interval is added.
 */
#include "gridio/interval_grids.h"

#include "framework/thread_share.h"
#include "framework/zone_ranking.h"

namespace fluvor {

namespace {

// Calls cell(r, c, counted) for every cell of the rows and each row's valid
// columns; rows are independent, so they are shared among the threads.
template <typename Cell>
void ForEachCell(const CountedCells& cells, Cell&& cell) {
    const long rows = cells.lastRow - cells.firstRow + 1;
    // With the default bounds 1 and 0 this gives 0 rows, and nothing is visited.
    if (rows <= 0) return;
    const RowShares share(cells.ranges, cells.firstRow, cells.lastRow, cells.ncols);
    ForEachSharedRow(share, [&](long r) {
        int first = 1;
        int last = cells.ncols;
        if (cells.ranges) {
            first = cells.ranges[r].firstColumn;
            last = cells.ranges[r].lastColumn;
        }
        if (first < 1) first = 1;
        if (last > cells.ncols) last = cells.ncols;
        const double* reference = cells.reference ? cells.reference[r] : nullptr;
        const double* owners = cells.owners ? cells.owners[r] : nullptr;
        // A row the reference or owner grid does not hold here has no counted cell.
        const bool rowCounts = (!cells.reference || reference) && (!cells.owners || owners);
        for (int c = first; c <= last; ++c) {
            // Once rowCounts holds, a null reference or owners means there is no such grid at all,
            // so that test is dropped. Uncounted cells are still visited, as some operations write
            // nodata there.
            const bool counted = rowCounts && (!reference || ValidZoneCell(reference[c], cells.nodata)) &&
                                 (!owners || owners[c] == cells.ownNumber);
            cell(r, c, counted);
        }
    });
}

}  // namespace

void TakeStackLevel(const CountedCells& cells, double** grid, double*** stack) {
    ForEachCell(cells, [&](long r, int c, bool counted) {
        if (counted) grid[r][c] = stack[r][c][1];
    });
}

void AddToSum(const CountedCells& cells, double** grid, double** sum) {
    const double nodata = cells.nodata;
    ForEachCell(cells, [&](long r, int c, bool counted) { sum[r][c] = counted ? grid[r][c] + sum[r][c] : nodata; });
}

void UpdateExtremes(const CountedCells& cells, double** grid, double** minimum, double** maximum, bool first) {
    const double nodata = cells.nodata;
    // The first call sets the start values, so no preset is needed: grid values 5, 3, 8 in turn
    // leave minimum 3 and maximum 8.
    if (first) {
        ForEachCell(cells, [&](long r, int c, bool counted) {
            const double value = counted ? grid[r][c] : nodata;
            if (minimum) minimum[r][c] = value;
            if (maximum) maximum[r][c] = value;
        });
        return;
    }
    ForEachCell(cells, [&](long r, int c, bool counted) {
        if (!counted) return;
        const double value = grid[r][c];
        if (minimum && value < minimum[r][c]) minimum[r][c] = value;
        if (maximum && value > maximum[r][c]) maximum[r][c] = value;
    });
}

void AddVegetationPeriod(const CountedCells& cells, double** grid, double** sum, double** start, double** stop) {
    const double nodata = cells.nodata;
    ForEachCell(cells, [&](long r, int c, bool counted) {
        if (!counted) {
            sum[r][c] = nodata;
            return;
        }
        const double value = grid[r][c];
        // With start 120 and stop 0 the value is added; once stop is 270 the sum stays as it is.
        if (start[r][c] >= 0 && stop[r][c] <= 0 && value != nodata) sum[r][c] += value;
    });
}

void DivideCounted(const CountedCells& cells, double** grid, double divisor) {
    ForEachCell(cells, [&](long r, int c, bool counted) {
        if (counted) grid[r][c] /= divisor;
    });
}

void DivideCountedByGrid(const CountedCells& cells, double** grid, double** divisors) {
    const double nodata = cells.nodata;
    ForEachCell(cells, [&](long r, int c, bool counted) {
        if (!counted) return;
        const double divisor = divisors[r][c];
        grid[r][c] = divisor != 0 ? grid[r][c] / divisor : nodata;
    });
}

void ResetCounted(const CountedCells& cells, double** grid, double value, bool othersToNodata) {
    const double nodata = cells.nodata;
    ForEachCell(cells, [&](long r, int c, bool counted) {
        // Without othersToNodata the other cells keep what they hold, which suits a grid where
        // AddToSum has already put nodata there.
        if (counted)
            grid[r][c] = value;
        else if (othersToNodata)
            grid[r][c] = nodata;
    });
}

}  // namespace fluvor
