#include "config/cell_coordinates.h"

#include <algorithm>
#include <cstddef>
#include <numeric>
#include <vector>

#include "parallel/process.h"

namespace fluvor {

namespace {
constexpr int kCoordinateTag = 7;
}  // namespace

void ComputeCellCoordinates(const CoordinateInput& in, double** coordX, double** coordY) {
    for (int row = in.firstOwnRow; row <= in.lastOwnRow; ++row) {
        for (int col = 1; col <= in.ncols; ++col) {
            coordX[row][col] = (col - 1) * in.cellsize + in.xll;
            coordY[row][col] = (in.nrows - row) * in.cellsize + in.yll;
        }
    }

    if (in.cellSizeX && in.cellSizeY) {
        const auto step = [&in](double size) { return size > in.nodata ? size : in.cellsize; };
        for (int row = in.firstOwnRow; row <= in.lastOwnRow; ++row)
            for (int col = 2; col <= in.ncols; ++col)
                coordX[row][col] = coordX[row][col - 1] + step(in.cellSizeX[row][col - 1]);

        // Heights add up from the bottom row in the order one process takes:
        // the processes lie in bands of rows, so each starts from the row
        // below its band as the process below it computed it (bands may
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
        std::vector<double> start(columns, in.yll);
        if (place > 0) parallel::receive(start.data(), columns, upwards[place - 1], kCoordinateTag);
        for (int col = 2; col <= in.ncols; ++col) {
            coordY[in.lastOwnRow][col] = start[static_cast<std::size_t>(col)];
            for (int row = in.lastOwnRow - 1; row >= in.firstOwnRow; --row)
                coordY[row][col] = coordY[row + 1][col] + step(in.cellSizeY[row + 1][col]);
        }
        if (place + 1 < upwards.size()) {
            const int above = upwards[place + 1];
            const int upperLast = lastRows[static_cast<std::size_t>(above)];
            for (int col = 2; col <= in.ncols; ++col) {
                double y = coordY[in.firstOwnRow][col];
                for (int row = in.firstOwnRow; row > upperLast; --row)
                    y += in.cellSizeY[row] ? step(in.cellSizeY[row][col]) : in.cellsize;
                start[static_cast<std::size_t>(col)] = y;
            }
            parallel::send(start.data(), columns, above, kCoordinateTag);
        }
    }

    for (int row = in.firstOwnRow; row <= in.lastOwnRow; ++row)
        for (int col = 1; col <= in.ncols; ++col)
            if (in.zones[row][col] == in.nodata) coordX[row][col] = coordY[row][col] = in.nodata;
}

}  // namespace fluvor
