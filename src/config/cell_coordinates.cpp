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
constexpr int kSizeRowsTag = 8;

// The cell sizes of whole rows, by row: the caller's rows, and a process's
// own rows taken whole from process 0.
struct SizeRows {
    std::vector<double*> x, y;
    std::vector<double> received;
};

// Process 0 holds the cell sizes of every row; another process only of its
// own cells and their neighbours. But a row that a process shares with the
// band above or below holds cells of both, and the sums along the row and up
// through it need the size of every cell: each other process takes its own
// rows whole from process 0. Collective.
SizeRows WholeOwnRows(const CoordinateInput& in, const std::vector<int>& firstRows, const std::vector<int>& lastRows) {
    const auto rowArray = static_cast<std::size_t>(in.nrows) + 1;
    const auto columns = static_cast<std::size_t>(in.ncols) + 1;
    SizeRows rows{{in.cellSizeX, in.cellSizeX + rowArray}, {in.cellSizeY, in.cellSizeY + rowArray}, {}};
    const int processes = static_cast<int>(firstRows.size());
    const int own = parallel::rank();
    const auto first = [&](int p) { return firstRows[static_cast<std::size_t>(p)]; };
    const auto last = [&](int p) { return lastRows[static_cast<std::size_t>(p)]; };
    const auto values = [&](int p) { return 2 * static_cast<std::size_t>(last(p) - first(p) + 1) * columns; };
    if (own == 0) {
        for (int p = 1; p < processes; ++p) {
            std::vector<double> packed;
            packed.reserve(values(p));
            for (int row = first(p); row <= last(p); ++row)
                for (double** grid : {in.cellSizeX, in.cellSizeY})
                    packed.insert(packed.end(), grid[row], grid[row] + columns);
            parallel::send(packed.data(), packed.size(), p, kSizeRowsTag);
        }
    } else {
        rows.received.resize(values(own));
        parallel::receive(rows.received.data(), rows.received.size(), 0, kSizeRowsTag);
        double* next = rows.received.data();
        for (int row = in.firstOwnRow; row <= in.lastOwnRow; ++row) {
            rows.x[static_cast<std::size_t>(row)] = next;
            rows.y[static_cast<std::size_t>(row)] = next + columns;
            next += 2 * columns;
        }
    }
    return rows;
}

}  // namespace

void ComputeCellCoordinates(const CoordinateInput& in, double** coordX, double** coordY) {
    const bool sizes = in.cellSizeX && in.cellSizeY && in.ncols >= 2;
    const auto step = [&in](double size) { return size > in.nodata ? size : in.cellsize; };
    const auto uniformY = [&in](int row) { return (in.nrows - row) * in.cellsize + in.yll; };

    // The bands of rows of all processes.
    const int processes = parallel::size();
    const int own = parallel::rank();
    std::vector<int> firstRows(static_cast<std::size_t>(processes), 0), lastRows(firstRows);
    firstRows[static_cast<std::size_t>(own)] = in.firstOwnRow;
    lastRows[static_cast<std::size_t>(own)] = in.lastOwnRow;
    if (sizes && processes > 1) {
        parallel::allReduceSum(firstRows.data(), firstRows.size());
        parallel::allReduceSum(lastRows.data(), lastRows.size());
    }
    const SizeRows sizeRows = sizes ? WholeOwnRows(in, firstRows, lastRows) : SizeRows{};
    double* const* const cellSizeX = sizeRows.x.data();
    double* const* const cellSizeY = sizeRows.y.data();

    // x runs along each row, so rows are independent: one pass per row, the
    // cells outside the zone grid marked once the row's sums are done. Where
    // the heights add up the cell sizes, y of the columns from 2 on is left to
    // that pass.
    const int lastPlainY = sizes ? 1 : in.ncols;
#pragma omp parallel for schedule(runtime)
    for (int row = in.firstOwnRow; row <= in.lastOwnRow; ++row) {
        double* const x = coordX[row];
        double* const y = coordY[row];
        const double* const zones = in.zones[row];
        const double rowY = uniformY(row);
        x[1] = (1 - 1) * in.cellsize + in.xll;
        if (sizes) {
            const double* const width = cellSizeX[row];
            for (int col = 2; col <= in.ncols; ++col) x[col] = x[col - 1] + step(width[col - 1]);
        } else {
            for (int col = 2; col <= in.ncols; ++col) x[col] = (col - 1) * in.cellsize + in.xll;
        }
        for (int col = 1; col <= in.ncols; ++col)
            if (zones[col] == in.nodata) x[col] = in.nodata;
        for (int col = 1; col <= lastPlainY; ++col) y[col] = zones[col] == in.nodata ? in.nodata : rowY;
    }
    if (!sizes) return;

    // Heights add up from the lowest row holding a basin cell, which keeps its
    // uniform value (rows below the basin do not move it), in the order one
    // process takes: the processes lie in bands of rows, so each starts from
    // the row below its band as the process below it computed it (bands may
    // share a row), from the bottom band upwards.
    const auto columns = static_cast<std::size_t>(in.ncols) + 1;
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
                                           : sum + step(cellSizeY[row + 1][col]);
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
                y += cellSizeY[row] ? step(cellSizeY[row][col]) : in.cellsize;
            start[static_cast<std::size_t>(col)] = y;
        }
        parallel::send(start.data(), columns, above, kCoordinateTag);
    }
}

}  // namespace fluvor
