// Cell coordinates of one process over a grid wide enough that the threads
// share its columns in several blocks: every cell against the sums of the
// widths to its left and the heights below it, added up here. The sizes are
// multiples of a quarter, so every sum is exact.
#include "config/cell_coordinates.h"

#include <gtest/gtest.h>
#include <omp.h>

#include "gridio/grid_buffer.h"

namespace fluvor {
namespace {

constexpr double kNodata = -9999;

TEST(CellCoordinates, EveryColumnBlockAddsUpTheSizesBelowAndToTheLeft) {
    constexpr int rows = 9, cols = 203;
    GridBuffer zones(nullptr, rows, cols, 1), sizeX(nullptr, rows, cols, 0), sizeY(nullptr, rows, cols, 0);
    for (int r = 1; r <= rows; ++r)
        for (int c = 1; c <= cols; ++c) {
            if ((r * 7 + c) % 23 == 0) zones.Rows()[r][c] = kNodata;
            const bool valid = zones.Rows()[r][c] != kNodata;
            sizeX.Rows()[r][c] = valid ? 20 + 0.25 * ((r + c) % 7) : kNodata;
            sizeY.Rows()[r][c] = valid ? 30 + 0.5 * ((r * c) % 9) : kNodata;
        }
    CoordinateInput input;
    input.zones = zones.Rows();
    input.cellSizeX = sizeX.Rows();
    input.cellSizeY = sizeY.Rows();
    input.firstOwnRow = 1;
    input.lastOwnRow = rows;
    input.nrows = rows;
    input.ncols = cols;
    input.xll = 1000;
    input.yll = 2000;
    input.cellsize = 25;
    input.nodata = kNodata;
    const auto step = [](double size) { return size > kNodata ? size : 25.0; };

    const int saved = omp_get_max_threads();
    for (const int threads : {1, 3, 8}) {
        omp_set_num_threads(threads);
        GridBuffer x(nullptr, rows, cols, 0), y(nullptr, rows, cols, 0);
        ComputeCellCoordinates(input, x.Rows(), y.Rows());
        for (int r = 1; r <= rows; ++r)
            for (int c = 1; c <= cols; ++c) {
                if (zones.Rows()[r][c] == kNodata) {
                    EXPECT_EQ(x.Rows()[r][c], kNodata) << r << "," << c;
                    EXPECT_EQ(y.Rows()[r][c], kNodata) << r << "," << c;
                    continue;
                }
                double expectX = 1000, expectY = 2000;
                for (int left = 1; left < c; ++left) expectX += step(sizeX.Rows()[r][left]);
                // Column 1 keeps the uniform heights.
                for (int below = r + 1; below <= rows; ++below) expectY += c == 1 ? 25 : step(sizeY.Rows()[below][c]);
                ASSERT_EQ(x.Rows()[r][c], expectX) << threads << " threads, cell " << r << "," << c;
                ASSERT_EQ(y.Rows()[r][c], expectY) << threads << " threads, cell " << r << "," << c;
            }
    }
    omp_set_num_threads(saved);
}

}  // namespace
}  // namespace fluvor
