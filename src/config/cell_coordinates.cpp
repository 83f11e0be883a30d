#include "config/cell_coordinates.h"

#include <cstddef>
#include <vector>

#include "parallel/process.h"

namespace fluvor {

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

        // Per process and column the heights of its own rows, and the first
        // own row of every process, which tells whose rows lie below.
        const auto processes = static_cast<std::size_t>(parallel::size());
        const auto own = static_cast<std::size_t>(parallel::rank());
        const auto columns = static_cast<std::size_t>(in.ncols) + 1;
        std::vector<double> heights(processes * columns, 0.0);
        std::vector<int> firstRows(processes, 0);
        firstRows[own] = in.firstOwnRow;
        for (int row = in.lastOwnRow; row >= in.firstOwnRow; --row)
            for (int col = 2; col <= in.ncols; ++col)
                heights[own * columns + static_cast<std::size_t>(col)] += step(in.cellSizeY[row][col]);
        if (processes > 1) {
            parallel::allReduceSum(heights.data(), heights.size());
            parallel::allReduceSum(firstRows.data(), firstRows.size());
        }
        for (int col = 2; col <= in.ncols; ++col) {
            double below = 0;
            for (std::size_t p = 0; p < processes; ++p)
                if (firstRows[p] > in.lastOwnRow) below += heights[p * columns + static_cast<std::size_t>(col)];
            coordY[in.lastOwnRow][col] = in.yll + below;
            for (int row = in.lastOwnRow - 1; row >= in.firstOwnRow; --row)
                coordY[row][col] = coordY[row + 1][col] + step(in.cellSizeY[row + 1][col]);
        }
    }

    for (int row = in.firstOwnRow; row <= in.lastOwnRow; ++row)
        for (int col = 1; col <= in.ncols; ++col)
            if (in.zones[row][col] == in.nodata) coordX[row][col] = coordY[row][col] = in.nodata;
}

}  // namespace fluvor
