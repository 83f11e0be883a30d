/*
 * Checks slope and aspect computed from elevation grids, in degrees, on surfaces whose answer is
 * known beforehand and against reference grids made with GDAL. Terrain holds one elevation grid
 * with its two result grids and passes them to ComputeSlopeAspect for a range of rows. Further
 * cases call the helpers that average neighbouring cells, which supply values at borders and
 * beside no-data cells. Directions are compared by AngleBetween, because 0 and 360 are the same
 * one.
 */
#include "config/terrain_gradient.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "gridio/grid_buffer.h"
#include "support/ascii_grid.h"

namespace fluvor {
namespace {

constexpr double kNodata = -9999;
// 180 divided by pi, from radians to degrees.
constexpr double kDegrees = 57.29577951307855;

// The smaller difference of two directions in degrees.
double AngleBetween(double a, double b) {
    // For 350 and 10 the plain difference is 340, and the way across north, 360 - 340 = 20, is the
    // smaller. Without fmod a difference of 360 or more would come out wrong.
    const double d = std::fmod(std::fabs(a - b), 360.0);
    return std::min(d, 360 - d);
}

// Rows and columns count from 1, and both result grids start at 0. A test that has to tell
// untouched cells apart must set its own marker first.
struct Terrain {
    Terrain(int nrows, int ncols, double cellsize, const std::function<double(int, int)>& height)
        : nrows(nrows), ncols(ncols), cellsize(cellsize), elevation(nullptr, nrows, ncols, 0),
          slope(nullptr, nrows, ncols, 0), aspect(nullptr, nrows, ncols, 0) {
        for (int r = 1; r <= nrows; ++r)
            for (int c = 1; c <= ncols; ++c) elevation.Rows()[r][c] = height(r, c);
    }
    // The row range may be a part of the grid, as for one process of a parallel run; nrows still
    // gives the full height.
    void Compute(int firstRow, int lastRow) {
        ComputeSlopeAspect({elevation.Rows(), firstRow, lastRow, nrows, ncols, cellsize, kNodata}, slope.Rows(),
                           aspect.Rows());
    }
    void Compute() { Compute(1, nrows); }
    int nrows, ncols;
    double cellsize;
    GridBuffer elevation, slope, aspect;
};

TEST(SlopeAspect, PlanesEverywhereIncludingTheFilledBorder) {
    // Row 1 is the northern row: a height growing with the row falls to the north.
    struct Case {
        const char* what;
        std::function<double(int, int)> height;
        double slope, aspect;
    };
    const double rise = std::atan(0.5) * kDegrees;  // 50 m per 100 m cell
    // Aspect is the direction in which the ground falls, clockwise from north: a plane rising east
    // falls west, 270. Rising by 0.5 both east and north gives a gradient of sqrt(0.25 + 0.25) =
    // sqrt(0.5) and a fall to the south-west, 225.
    const Case cases[] = {
        {"rising east", [](int, int c) { return 100 + 50.0 * c; }, rise, 270},
        {"rising north", [](int r, int) { return 1000 - 50.0 * r; }, rise, 180},
        {"rising west", [](int, int c) { return 1000 - 50.0 * c; }, rise, 90},
        {"rising south", [](int r, int) { return 100 + 50.0 * r; }, rise, 0},
        {"rising north-east", [](int r, int c) { return 1000 + 50.0 * c - 50.0 * r; },
         std::atan(std::sqrt(0.5)) * kDegrees, 225},
        {"flat", [](int, int) { return 400.0; }, 0, 0},
    };
    for (const Case& c : cases) {
        Terrain t(5, 6, 100, c.height);
        t.Compute();
        // The loop includes the outer cells, which lack neighbours on one side or two; on a plane
        // their filled values must equal the inner ones.
        for (int r = 1; r <= 5; ++r)
            for (int col = 1; col <= 6; ++col) {
                EXPECT_NEAR(t.slope.Rows()[r][col], c.slope, 1e-9) << c.what << " at " << r << "," << col;
                EXPECT_NEAR(AngleBetween(t.aspect.Rows()[r][col], c.aspect), 0, 1e-9)
                    << c.what << " at " << r << "," << col << ": " << t.aspect.Rows()[r][col];
            }
    }
}

TEST(SlopeAspect, CellWithANodataNeighbourTakesTheMeanOfItsNeighbours) {
    // Rising east by 50 m per cell, apart from one no-data cell east of (3, 3).
    Terrain t(5, 6, 100, [](int r, int c) { return r == 3 && c == 4 ? kNodata : 100 + 50.0 * c; });
    t.Compute();
    // The neighbours that have a value all lie on the same plane, so their mean is again 26.57
    // degrees and 270. Cell (2, 4) is the one directly north of the gap.
    EXPECT_NEAR(t.slope.Rows()[3][3], std::atan(0.5) * kDegrees, 1e-9);
    EXPECT_NEAR(t.aspect.Rows()[3][3], 270, 1e-9);
    EXPECT_NEAR(t.slope.Rows()[2][4], std::atan(0.5) * kDegrees, 1e-9);
}

TEST(SlopeAspect, MeanDirectionOfNeighboursGoesAcrossNorth) {
    struct Case {
        std::vector<double> neighbours;  // the eight around (2, 2), no-data where absent
        double mean;
    };
    const double n = kNodata;
    // An arithmetic mean of 350 and 10 would be 180, the opposite of the right answer 0. For 270,
    // 90 and 180 west and east cancel and south remains.
    const Case cases[] = {
        {{350, 10, n, n, n, n, n, n}, 0},
        {{10, 20, n, n, n, n, n, n}, 15},
        {{340, 350, 10, 20, n, n, n, n}, 0},
        {{270, 90, 180, n, n, n, n, n}, 180},
        {{359, 359, 359, 359, 359, 359, 359, 359}, 359},
    };
    for (const Case& c : cases) {
        GridBuffer grid(nullptr, 3, 3, kNodata);
        int k = 0;
        // Deals the eight values out row by row and passes over the centre, which stays no-data.
        for (int r = 1; r <= 3; ++r)
            for (int col = 1; col <= 3; ++col)
                if (r != 2 || col != 2) grid.Rows()[r][col] = c.neighbours[static_cast<std::size_t>(k++)];
        // Starts outside the valid range, so a result that was never written fails the check for
        // at least 0.
        double mean = -1;
        ASSERT_TRUE(MeanDirectionOfNeighbours(grid.Rows(), 2, 2, 1, 3, 3, kNodata, mean));
        EXPECT_NEAR(AngleBetween(mean, c.mean), 0, 1e-9) << mean;
        EXPECT_GE(mean, 0);
        EXPECT_LT(mean, 360);
    }
    GridBuffer none(nullptr, 3, 3, kNodata);
    double mean = -1;
    // With no valid neighbour both helpers report false.
    EXPECT_FALSE(MeanDirectionOfNeighbours(none.Rows(), 2, 2, 1, 3, 3, kNodata, mean));
    EXPECT_FALSE(MeanOfNeighbours(none.Rows(), 2, 2, 1, 3, 3, kNodata, mean));
}

TEST(SlopeAspect, HaloRowsOfAnotherProcessAreLeftToTheExchange) {
    Terrain t(8, 5, 100, [](int r, int c) { return 100.0 * r + 10.0 * c; });
    // Neither a slope nor an aspect can be -1, so cells that still hold it were not written.
    for (int r = 1; r <= 8; ++r)
        for (int c = 1; c <= 5; ++c) t.slope.Rows()[r][c] = t.aspect.Rows()[r][c] = -1;
    // Rows 3 and 6 end the range but are not the edge of the 8-row grid. They stay untouched,
    // unlike rows 1 and nrows of a full range, which are filled from their neighbours; rows 4 and
    // 5 are computed.
    t.Compute(3, 6);
    for (int c = 1; c <= 5; ++c) {
        EXPECT_EQ(t.slope.Rows()[3][c], -1);
        EXPECT_EQ(t.aspect.Rows()[6][c], -1);
        EXPECT_GT(t.slope.Rows()[4][c], 0);
        EXPECT_GT(t.slope.Rows()[5][c], 0);
    }
    EXPECT_EQ(t.slope.Rows()[2][3], -1);
}

TEST(SlopeAspect, AgreesWithGdalZevenbergenThorne) {
    const std::string dir = std::string(FLUVOR_TEST_DATA_DIR) + "/terrain_gradient/";
    const test::AsciiGrid dem = test::ReadAsciiGrid(dir + "dem.asc");
    const test::AsciiGrid slopeReference = test::ReadAsciiGrid(dir + "slope_zt.asc");
    const test::AsciiGrid aspectReference = test::ReadAsciiGrid(dir + "exposition_zt.asc");
    // GDAL reads the heights as float32 and writes float32 results.
    Terrain t(dem.nrows, dem.ncols, dem.cellsize,
              [&dem](int r, int c) { return static_cast<double>(static_cast<float>(dem.At(r, c))); });
    t.Compute();
    int compared = 0;
    // Leaves out the outermost rows and columns, where a cell has no full set of neighbours to
    // compute from.
    for (int r = 2; r < dem.nrows; ++r)
        for (int c = 2; c < dem.ncols; ++c) {
            // The reference holds float32 values.
            EXPECT_NEAR(t.slope.Rows()[r][c], slopeReference.At(r, c), 1e-4) << r << "," << c;
            EXPECT_NEAR(AngleBetween(t.aspect.Rows()[r][c], aspectReference.At(r, c)), 0, 1e-4) << r << "," << c;
            ++compared;
        }
    // Shows that no inner cell was passed over; a grid of 5 by 6 would give 3 * 4 = 12.
    EXPECT_EQ(compared, (dem.nrows - 2) * (dem.ncols - 2));
}

}  // namespace
}  // namespace fluvor
