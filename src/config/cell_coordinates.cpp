#include "config/cell_coordinates.h"

#include <algorithm>
#include <cstddef>
#include <vector>

#include "parallel/process.h"

namespace fluvor {

namespace {

// The y recurrence runs up the columns; threads take blocks of this many
// columns and walk them row by row.
constexpr int kColumnBlock = 512;

}  // namespace

void ComputeCellCoordinates(const CoordinateInput& in, double** coordX, double** coordY) {
    const bool sizes = in.cellSizeX && in.cellSizeY;
    const auto step = [&in](double size) { return size > in.nodata ? size : in.cellsize; };

    // x runs along each row, so rows are independent: one pass per row, the
    // cells outside the zone grid marked once the row's sums are done.
#pragma omp parallel for schedule(runtime)
    for (int row = in.firstOwnRow; row <= in.lastOwnRow; ++row) {
        double* const x = coordX[row];
        double* const y = coordY[row];
        const double* const zones = in.zones[row];
        const double rowY = (in.nrows - row) * in.cellsize + in.yll;
        x[1] = (1 - 1) * in.cellsize + in.xll;
        if (sizes) {
            const double* const width = in.cellSizeX[row];
            for (int col = 2; col <= in.ncols; ++col) x[col] = x[col - 1] + step(width[col - 1]);
        } else {
            for (int col = 2; col <= in.ncols; ++col) x[col] = (col - 1) * in.cellsize + in.xll;
        }
        for (int col = 1; col <= in.ncols; ++col) {
            if (zones[col] == in.nodata) {
                x[col] = in.nodata;
                y[col] = in.nodata;
            } else {
                y[col] = rowY;
            }
        }
    }
    if (!sizes || in.ncols < 2) return;

    // Per process and column the heights of its own rows, and the first own
    // row of every process, which tells whose rows lie below. A single
    // process has no rows below its own.
    const auto processes = static_cast<std::size_t>(parallel::size());
    const auto columns = static_cast<std::size_t>(in.ncols) + 1;
    std::vector<double> below(columns, 0.0);
    if (processes > 1) {
        const auto own = static_cast<std::size_t>(parallel::rank());
        std::vector<double> heights(processes * columns, 0.0);
        std::vector<int> firstRows(processes, 0);
        firstRows[own] = in.firstOwnRow;
        for (int row = in.lastOwnRow; row >= in.firstOwnRow; --row)
            for (int col = 2; col <= in.ncols; ++col)
                heights[own * columns + static_cast<std::size_t>(col)] += step(in.cellSizeY[row][col]);
        parallel::allReduceSum(heights.data(), heights.size());
        parallel::allReduceSum(firstRows.data(), firstRows.size());
        for (int col = 2; col <= in.ncols; ++col)
            for (std::size_t p = 0; p < processes; ++p)
                if (firstRows[p] > in.lastOwnRow)
                    below[static_cast<std::size_t>(col)] += heights[p * columns + static_cast<std::size_t>(col)];
    }

    // From column 2 on, y grows from the last own row upward by the heights of
    // the cells below; the running sums go up the rows of a block of columns.
    const int blocks = (in.ncols - 1 + kColumnBlock - 1) / kColumnBlock;
#pragma omp parallel for schedule(runtime)
    for (int b = 0; b < blocks; ++b) {
        const int from = 2 + b * kColumnBlock;
        const int to = std::min(in.ncols, from + kColumnBlock - 1);
        double running[kColumnBlock];
        for (int row = in.lastOwnRow; row >= in.firstOwnRow; --row) {
            const double* const zones = in.zones[row];
            double* const y = coordY[row];
            for (int col = from; col <= to; ++col) {
                double& sum = running[col - from];
                sum = row == in.lastOwnRow ? in.yll + below[static_cast<std::size_t>(col)]
                                           : sum + step(in.cellSizeY[row + 1][col]);
                y[col] = zones[col] == in.nodata ? in.nodata : sum;
            }
        }
    }
}

}  // namespace fluvor
