#include "config/cell_coordinates.h"

#include <algorithm>
#include <cstddef>
#include <numeric>
#include <vector>

#include "parallel/process.h"

namespace fluvor {

namespace {

// The y recurrence runs up the columns; threads take blocks of this many
// columns and walk them row by row. Narrow blocks give every thread a share
// of even a narrow grid.
constexpr int kColumnBlock = 64;
constexpr int kCoordinateTag = 7;

}  // namespace

void ComputeCellCoordinates(const CoordinateInput& in, double** coordX, double** coordY) {
    const bool sizes = in.cellSizeX && in.cellSizeY;
    const auto step = [&in](double size) { return size > in.nodata ? size : in.cellsize; };
    const auto uniformY = [&in](int row) { return (in.nrows - row) * in.cellsize + in.yll; };

    // x runs along each row, so rows are independent: one pass per row, the
    // cells outside the zone grid marked once the row's sums are done. Where
    // the heights add up the cell sizes, y of the columns from 2 on is left to
    // that pass.
    const int lastPlainY = sizes && in.ncols >= 2 ? 1 : in.ncols;
#pragma omp parallel for schedule(runtime)
    for (int row = in.firstOwnRow; row <= in.lastOwnRow; ++row) {
        double* const x = coordX[row];
        double* const y = coordY[row];
        const double* const zones = in.zones[row];
        const double rowY = uniformY(row);
        x[1] = (1 - 1) * in.cellsize + in.xll;
        if (sizes) {
            const double* const width = in.cellSizeX[row];
            for (int col = 2; col <= in.ncols; ++col) x[col] = x[col - 1] + step(width[col - 1]);
        } else {
            for (int col = 2; col <= in.ncols; ++col) x[col] = (col - 1) * in.cellsize + in.xll;
        }
        for (int col = 1; col <= in.ncols; ++col)
            if (zones[col] == in.nodata) x[col] = in.nodata;
        for (int col = 1; col <= lastPlainY; ++col) y[col] = zones[col] == in.nodata ? in.nodata : rowY;
    }
    if (!sizes || in.ncols < 2) return;

    // Heights add up from the lowest row holding a basin cell, which keeps its
    // uniform value (rows below the basin do not move it), in the order one
    // process takes: the processes lie in bands of rows, so each starts from
    // the row below its band as the process below it computed it (bands may
    // share a row), from the bottom band upwards.
    const int processes = parallel::size();
    const int own = parallel::rank();
    const auto columns = static_cast<std::size_t>(in.ncols) + 1;
    std::vector<int> lastRows(static_cast<std::size_t>(processes), 0);
    lastRows[static_cast<std::size_t>(own)] = in.lastOwnRow;
    if (processes > 1) parallel::allReduceSum(lastRows.data(), lastRows.size());
    std::vector<int> upwards(static_cast<std::size_t>(processes));
    std::iota(upwards.begin(), upwards.end(), 0);
    std::stable_sort(upwards.begin(), upwards.end(), [&](int a, int b) {
        return lastRows[static_cast<std::size_t>(a)] > lastRows[static_cast<std::size_t>(b)];
    });
    const auto place = static_cast<std::size_t>(std::find(upwards.begin(), upwards.end(), own) - upwards.begin());
    std::vector<double> start(columns, uniformY(in.lastOwnRow));
    if (place > 0) parallel::receive(start.data(), columns, upwards[place - 1], kCoordinateTag);

    // From column 2 on, y grows from the last own row upward; the running sums
    // go up the rows of a block of columns and end as the sums of the first
    // own row, from which the process above starts.
    std::vector<double> top(columns, in.yll);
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
                sum = row == in.lastOwnRow ? start[static_cast<std::size_t>(col)]
                                           : sum + step(in.cellSizeY[row + 1][col]);
                y[col] = zones[col] == in.nodata ? in.nodata : sum;
            }
        }
        for (int col = from; col <= to; ++col) top[static_cast<std::size_t>(col)] = running[col - from];
    }

    if (place + 1 < upwards.size()) {
        const int above = upwards[place + 1];
        const int upperLast = lastRows[static_cast<std::size_t>(above)];
        for (int col = 2; col <= in.ncols; ++col) {
            double y = top[static_cast<std::size_t>(col)];
            for (int row = in.firstOwnRow; row > upperLast; --row)
                y += in.cellSizeY[row] ? step(in.cellSizeY[row][col]) : in.cellsize;
            start[static_cast<std::size_t>(col)] = y;
        }
        parallel::send(start.data(), columns, above, kCoordinateTag);
    }
}

}  // namespace fluvor
