/*
 * Checks two grid computations, the ranking of cells by elevation and the deposition limit by
 * slope. Both take 1-based grids as row pointers, with a zone grid whose nodata cells are left out
 * and come back as nodata. The expected values come from a sort in the test, from the formula or
 * from small cases worked by hand.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "snow/snow_slide_order.h"

namespace fluvor {
namespace {

// A grid g[row][col], rows and columns 0..n.
struct Grid {
    // The row pointers lead into cells, so a copied Grid would still point at the original's
    // storage.
    Grid(int nrows, int ncols, double value) : cells((nrows + 1) * (ncols + 1), value), rows(nrows + 1) {
        for (int r = 0; r <= nrows; ++r) rows[r] = cells.data() + r * (ncols + 1);
    }
    double** data() { return rows.data(); }
    std::vector<double> cells;
    std::vector<double*> rows;
};

// The elevation order against a plain ranking made here: every counted cell
// compared by (elevation, row-major position), taken from the top.
TEST(SnowSlideOrder, RankingFromTheTopWithTiesInReverseRowMajorOrder) {
    const int nrows = 7, ncols = 9;
    Grid zone(nrows, ncols, 1), height(nrows, ncols, 0), row(nrows, ncols, 0), col(nrows, ncols, 0);
    for (int r = 1; r <= nrows; ++r)
        for (int c = 1; c <= ncols; ++c) height.data()[r][c] = ((r * 37 + c * 11) % 9) * 50.0 - 120.0;
    zone.data()[3][4] = -9999;
    // 0.0 and -0.0 compare equal, so (2,3) ranks ahead of (2,2) as the later cell; 1e-300 must
    // still rank above both.
    height.data()[2][2] = 0.0;
    height.data()[2][3] = -0.0;
    height.data()[5][5] = 1e-300;
    ComputeElevationOrder({zone.data(), nrows, ncols, -9999}, height.data(), row.data(), col.data());
    struct Cell {
        double z;
        int k, r, c;
    };
    std::vector<Cell> cells;
    for (int r = 1; r <= nrows; ++r)
        for (int c = 1; c <= ncols; ++c)
            if (zone.data()[r][c] != -9999) cells.push_back({height.data()[r][c], static_cast<int>(cells.size()), r, c});
    std::vector<Cell> ranked = cells;
    std::sort(ranked.begin(), ranked.end(), [](const Cell& a, const Cell& b) { return a.z > b.z || (a.z == b.z && a.k > b.k); });
    // The k-th counted cell in row-major order holds the position of the k-th cell from the top,
    // not its own rank.
    for (std::size_t k = 0; k < cells.size(); ++k) {
        EXPECT_EQ(row.data()[cells[k].r][cells[k].c], ranked[k].r) << k;
        EXPECT_EQ(col.data()[cells[k].r][cells[k].c], ranked[k].c) << k;
    }
    EXPECT_EQ(row.data()[3][4], -9999);
    // All equal: the first cell gets the last, the last the first.
    Grid flat(2, 3, 5.0);
    // The nodata cell (3,4) lies outside this 2 by 3 corner, so all six cells count.
    ComputeElevationOrder({zone.data(), 2, 3, -9999}, flat.data(), row.data(), col.data());
    EXPECT_EQ(row.data()[1][1], 2);
    EXPECT_EQ(col.data()[1][1], 3);
    EXPECT_EQ(row.data()[2][3], 1);
    EXPECT_EQ(col.data()[2][3], 1);
}

TEST(SnowSlideOrder, DepositionLimitFallsWithTheSlope) {
    Grid zone(1, 5, 1), slope(1, 5, 0), out(1, 5, 0);
    const double slopes[] = {0, 0, 22, 44, 55, 80};
    for (int c = 1; c <= 5; ++c) slope.data()[1][c] = slopes[c];
    zone.data()[1][5] = -9999;
    // The limit falls linearly from 2 at slope 0 to 0 at slope 55: slope 22 gives (1 - 0.4) * 2 =
    // 1.2.
    ComputeMaxDeposition({zone.data(), 1, 5, -9999}, slope.data(), 55, 2, out.data());
    EXPECT_EQ(out.data()[1][1], 2.0);
    EXPECT_DOUBLE_EQ(out.data()[1][2], (1 - 22.0 / 55) * 2);
    EXPECT_DOUBLE_EQ(out.data()[1][3], (1 - 44.0 / 55) * 2);
    EXPECT_EQ(out.data()[1][4], 0.0);
    EXPECT_EQ(out.data()[1][5], -9999);
}

}  // namespace
}  // namespace fluvor
