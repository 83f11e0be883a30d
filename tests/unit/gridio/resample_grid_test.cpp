#include "gridio/resample_grid.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "grid_test_support.h"

namespace fluvor {
namespace {

using test::GridRows;
using test::MakeGrid;
using test::Rows;

TEST(ResampleGridTest, EqualGeometryCopiesEveryCell) {
    const auto source = MakeGrid({{1, 2, 3}, {4, -9999, 6}, {7, 8, 9}});
    GridBuffer destination(nullptr, 3, 3, 0);
    ResampleGrid(source->Rows(), 1, 3, 1, 3, 500, 700, 25, 500, 700, 25, destination.Rows(), 1, 3, 1, 3, nullptr);
    EXPECT_EQ(GridRows(destination.Rows(), 3, 3), GridRows(source->Rows(), 3, 3));
}

// A linear field f(x, y) = 2x - 0.5y + 7 given at the centres of 10 m cells and
// sampled at the centres of 20 m cells inside it: bilinear interpolation of a
// linear field is exact.
TEST(ResampleGridTest, LinearFieldOnACoarserGridGivesTheFieldAtCellCentres) {
    const double xll = 1000, yll = 5000, s = 10;
    const int rows = 12, cols = 16;
    const auto field = [](double x, double y) { return 2 * x - 0.5 * y + 7; };
    GridBuffer source(nullptr, rows, cols, 0);
    for (int r = 1; r <= rows; ++r)
        for (int c = 1; c <= cols; ++c)
            source.Rows()[r][c] = field(xll + (c - 0.5) * s, yll + (rows - r + 0.5) * s);

    const double X = 1020, Y = 5020, d = 20;
    const int R = 4, C = 6;
    GridBuffer destination(nullptr, R, C, 0);
    ResampleGrid(source.Rows(), 1, cols, 1, rows, xll, yll, s, X, Y, d, destination.Rows(), 1, C, 1, R, nullptr);
    for (int r = 1; r <= R; ++r)
        for (int c = 1; c <= C; ++c)
            EXPECT_DOUBLE_EQ(destination.Rows()[r][c], field(X + (c - 0.5) * d, Y + (R - r + 0.5) * d))
                << r << "," << c;
}

TEST(ResampleGridTest, PointsBeyondTheSourceTakeTheBorderValues) {
    const auto source = MakeGrid({{1, 2}, {3, 4}});
    // Destination 4 x 4 cells of size 10 centred on the 2 x 2 source of 10:
    // the outer ring lies beyond the source centres.
    GridBuffer destination(nullptr, 4, 4, 0);
    ResampleGrid(source->Rows(), 1, 2, 1, 2, 0, 0, 10, -10, -10, 10, destination.Rows(), 1, 4, 1, 4, nullptr);
    const Rows expected = {{1, 1, 2, 2}, {1, 1, 2, 2}, {3, 3, 4, 4}, {3, 3, 4, 4}};
    EXPECT_EQ(GridRows(destination.Rows(), 4, 4), expected);
}

TEST(ResampleGridTest, MaskCellsTakeTheMaskValue) {
    const auto source = MakeGrid({{1, 2}, {3, 4}});
    const auto mask = MakeGrid({{0, -9999}, {-10000, 5}});
    GridBuffer destination(nullptr, 2, 2, 0);
    ResampleGrid(source->Rows(), 1, 2, 1, 2, 0, 0, 10, 0, 0, 10, destination.Rows(), 1, 2, 1, 2, mask->Rows());
    const Rows expected = {{1, -9999}, {-10000, 4}};
    EXPECT_EQ(GridRows(destination.Rows(), 2, 2), expected);
}

TEST(ResampleGridTest, MixedNeighboursUseOnlyValidOnes) {
    // Source 2 x 2 of cell size 10 at (0, 0); one destination cell of size 10
    // centred on the middle of the four source centres (10, 10).
    struct Case {
        Rows source;
        double expected;
    };
    const Case cases[] = {
        {{{-9999, 4}, {2, 6}}, (4 + 2 + 6) / 3.0},
        {{{-9999, -9999}, {2, 6}}, 4},
        {{{-12000, 8}, {-9999, -9999}}, 8},  // values below -9999 are missing too
        {{{-9999, -9999}, {-9999, -9999}}, -9999},
    };
    for (const Case& c : cases) {
        const auto source = MakeGrid(c.source);
        GridBuffer destination(nullptr, 1, 1, 123);
        ResampleGrid(source->Rows(), 1, 2, 1, 2, 0, 0, 10, 5, 5, 10, destination.Rows(), 1, 1, 1, 1, nullptr);
        EXPECT_DOUBLE_EQ(destination.Rows()[1][1], c.expected);
    }
}

TEST(ResampleGridTest, APointOnAMissingCentreStaysMissingAndOffItInterpolates) {
    const auto source = MakeGrid({{1, 2, 3}, {4, -9999, 6}, {7, 8, 9}});
    GridBuffer same(nullptr, 1, 1, 0);
    // Destination cell of size 10 centred on the missing source centre (15, 15).
    ResampleGrid(source->Rows(), 1, 3, 1, 3, 0, 0, 10, 10, 10, 10, same.Rows(), 1, 1, 1, 1, nullptr);
    EXPECT_EQ(same.Rows()[1][1], -9999);
    // Shifted by a quarter cell east: weights 0.75 on the missing cell, 0.25 on 6.
    GridBuffer shifted(nullptr, 1, 1, 0);
    ResampleGrid(source->Rows(), 1, 3, 1, 3, 0, 0, 10, 12.5, 10, 10, shifted.Rows(), 1, 1, 1, 1, nullptr);
    EXPECT_DOUBLE_EQ(shifted.Rows()[1][1], 6);
}

TEST(ResampleGridTest, EmptyRangesLeaveTheDestinationAlone) {
    const auto source = MakeGrid({{1}});
    GridBuffer destination(nullptr, 1, 1, 42);
    ResampleGrid(source->Rows(), 1, 1, 1, 1, 0, 0, 1, 0, 0, 1, destination.Rows(), 1, 0, 1, 1, nullptr);
    ResampleGrid(source->Rows(), 1, 1, 1, 1, 0, 0, 1, 0, 0, 1, destination.Rows(), 1, 1, 1, 0, nullptr);
    EXPECT_EQ(destination.Rows()[1][1], 42);
    ResampleGrid(source->Rows(), 1, 0, 1, 1, 0, 0, 1, 0, 0, 1, destination.Rows(), 1, 1, 1, 1, nullptr);
    EXPECT_EQ(destination.Rows()[1][1], -9999);
}

}  // namespace
}  // namespace fluvor
