/*
 * Checks how no-data cells inside the model domain are filled from nearby values or a default, and
 * what is reported on the way. A cell is a hole when it holds no-data where the reference grid has
 * a value. Many tests build square grids with Make, run Fill and read back the hole; Make has to
 * come first because it creates both grids. Tests that need other shapes, or a file no-data value
 * that differs from the model's, call FillNodataHoles directly.
 */
#include "gridio/hole_filling.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "grid_test_support.h"

namespace fluvor {
namespace {

using ::testing::HasSubstr;
using test::DiagCapture;
using test::GridRows;
using test::MakeGrid;
using test::ReadFile;
using test::Rows;
using test::ThrownCode;

// The expected messages spell this value out, so they have to change with it.
constexpr double kNodata = -9999;

// A size x size grid of no-data with the given cells set, and a reference
// grid whose domain is just the listed hole cells.
struct HoleCase : ::testing::Test {
    DiagCapture diag;
    HoleFillSettings settings;
    std::unique_ptr<GridBuffer> grid;
    std::unique_ptr<GridBuffer> reference;
    int size = 0;

    // The log lies in the scratch directory of this test's own fixture, so whole-file comparisons
    // see no lines from other tests.
    void SetUp() override { settings.logFileName = diag.dir.file("modell_0.log"); }

    void Make(int n, const std::vector<std::tuple<int, int, double>>& values,
              const std::vector<std::pair<int, int>>& holes) {
        size = n;
        grid = std::make_unique<GridBuffer>(nullptr, n, n, kNodata);
        // Outside the listed holes the reference stays no-data, so the cells given in values lie
        // outside the domain. They must still serve as sources for the fill. Rows and columns
        // count from 1.
        reference = std::make_unique<GridBuffer>(nullptr, n, n, kNodata);
        for (const auto& [r, c, v] : values) grid->Rows()[r][c] = v;
        for (const auto& [r, c] : holes) reference->Rows()[r][c] = 1;
    }

    void Fill(const std::string& name = "g.asc") {
        FillNodataHoles(grid->Rows(), size, size, kNodata, kNodata, reference->Rows(), name, settings,
                        &diag.writer);
    }
    double At(int r, int c) { return grid->Rows()[r][c]; }
};

TEST_F(HoleCase, TheFirstCellOfTheTriangularRingsWins) {
    struct Case {
        std::vector<std::tuple<int, int, double>> values;
        double expected;
    };
    // The cases fit rings in which ring n runs from n rows above the hole to n rows below,
    // starting with the hole's own column and growing by one column on each side per row. Ring 1
    // around (5,5) is (4,5), then (5,4) to (5,6), then (6,3) to (6,7). Cell (1,1) is 4 rows up and
    // 4 columns left, so it needs n - 4 = 4, which is ring 8.
    const Case cases[] = {
        {{{4, 5, 1}, {5, 4, 2}}, 1},         // row 4 comes first
        {{{5, 4, 2}, {5, 6, 3}}, 2},         // then left to right
        {{{4, 4, 1}, {6, 3, 2}}, 2},         // (4,4) lies outside ring 1, (6,3) inside
        {{{4, 4, 1}}, 1},                    // ... and (4,4) in ring 2
        {{{6, 7, 4}, {6, 8, 5}}, 4},         // row 6 spans columns 3..7 in ring 1
        {{{1, 1, 6}}, 6},                    // reached in ring 8, where row 1 spans columns 1..9
        {{{9, 9, 7}, {9, 1, 8}}, 8},         // ring 4: row 9 from column 1
    };
    for (const Case& c : cases) {
        Make(9, c.values, {{5, 5}});
        Fill();
        EXPECT_EQ(At(5, 5), c.expected);
    }
}

TEST_F(HoleCase, FilledValuesDoNotSpreadToTheNextHole) {
    // (5,5) takes 7 from (4,5); (5,6) would meet the filled (5,5) in its ring
    // before (5,7).
    Make(9, {{4, 5, 7}, {5, 7, 9}}, {{5, 5}, {5, 6}});
    Fill();
    EXPECT_EQ(At(5, 5), 7);
    // Row 4 of the first ring around (5,6) holds only (4,6), so the 7 at (4,5) is out of its
    // reach.
    EXPECT_EQ(At(5, 6), 9);
}

TEST_F(HoleCase, ReportsEveryFillAndTheCountInTheDiagnosticsAndTheLog) {
    Make(9, {{4, 5, 7}, {5, 7, 9}}, {{5, 5}, {5, 6}});
    settings.verbose = true;
    Fill("in/g.asc");
    // Both texts are compared whole. The console shows plain values, while the log has six
    // decimals and closes with an empty line.
    EXPECT_EQ(diag.Console(),
              "... in/g.asc checking nodata values and replace\n"
              "y: 5 x: 5in in/g.asc: -9999 replaced by 7\n"
              "y: 5 x: 6in in/g.asc: -9999 replaced by 9\n"
              "In in/g.asc: 2 nodata values replaced!\n");
    EXPECT_EQ(ReadFile(settings.logFileName),
              "y: 5 x: 5  in in/g.asc -9999.000000 replaced by 7.000000!\n"
              "y: 5 x: 6  in in/g.asc -9999.000000 replaced by 9.000000!\n"
              "in in/g.asc: 2 nodata values replaced!\n\n");
}

TEST_F(HoleCase, TenRingsAreSearchedAndAnEleventhNever) {
    // On the hole's own row, ring n reaches n columns to each side: column 22 is 10 away and just
    // found, column 23 is 11 away and not.
    Make(25, {{12, 22, 3}}, {{12, 12}});
    Fill();
    EXPECT_EQ(At(12, 12), 3);

    Make(25, {{12, 23, 3}}, {{12, 12}});
    EXPECT_EQ(ThrownCode([&] { Fill("big.asc"); }), 25);
    EXPECT_THAT(diag.Console(), HasSubstr("In big.asc is a too big hole at x/y = 12/12!\n"));
    // Unlike the console, the log breaks the line before the exclamation mark.
    EXPECT_THAT(ReadFile(settings.logFileName), HasSubstr("In big.asc is a too big hole at x/y = 12/12\n!\n"));
}

TEST_F(HoleCase, AHoleAtTheCornerSearchesOnlyInsideTheGrid) {
    // The first ring would also cover row 0 and column -1. Its part inside the grid reaches (2,3),
    // where the 5 is.
    Make(4, {{2, 3, 5}}, {{1, 1}});
    Fill();
    EXPECT_EQ(At(1, 1), 5);
}

TEST_F(HoleCase, DefaultValueFillsWithoutNearestSearch) {
    // The 5 right above the hole is in the first ring, so a search would return it. Getting 0.5
    // shows that mode 2, or nearestValue switched off in mode 1, is enough to skip the search.
    for (const auto& [mode, nearest] : {std::pair{2, true}, std::pair{1, false}}) {
        Make(5, {{2, 3, 5}}, {{3, 3}});
        settings.fillMode = mode;
        settings.nearestValue = nearest;
        settings.defaultValue = 0.5;
        Fill();
        EXPECT_EQ(At(3, 3), 0.5);
    }
}

TEST_F(HoleCase, ValuesOutsideTheDomainAreClearedOnlyWhenThereWasAHole) {
    const auto reference = MakeGrid({{1, 1, kNodata}, {1, 1, 1}});
    const auto full = MakeGrid({{1, 2, 3}, {4, 5, 6}});
    FillNodataHoles(full->Rows(), 2, 3, kNodata, kNodata, reference->Rows(), "g", settings, &diag.writer);
    // The 3 at (1,3) lies outside the domain but stays, because no cell inside it was a hole.
    EXPECT_EQ(GridRows(full->Rows(), 2, 3), (Rows{{1, 2, 3}, {4, 5, 6}}));

    const auto holed = MakeGrid({{1, 2, 3}, {4, kNodata, 6}});
    FillNodataHoles(holed->Rows(), 2, 3, kNodata, kNodata, reference->Rows(), "g", settings, &diag.writer);
    // The hole at (2,2) takes the 2 straight above it, and now (1,3) is cleared as well.
    EXPECT_EQ(GridRows(holed->Rows(), 2, 3), (Rows{{1, 2, kNodata}, {4, 2, 6}}));
}

TEST_F(HoleCase, TheFilesOwnNodataBecomesTheModelsAndCountsAsAHole) {
    const auto reference = MakeGrid({{1, 1, 1}});
    const auto grid = MakeGrid({{-99999, 2, -99999}});
    settings.fillMode = 2;
    settings.defaultValue = 0;
    // The file's no-data value is passed before the model's. The whole row is in the domain, so
    // both marked cells end as the default 0 and neither marker remains.
    FillNodataHoles(grid->Rows(), 1, 3, -99999, kNodata, reference->Rows(), "g", settings, &diag.writer);
    EXPECT_EQ(GridRows(grid->Rows(), 1, 3), (Rows{{0, 2, 0}}));
}

TEST_F(HoleCase, FailsClearlyWithoutAReferenceGridOrALogFile) {
    const auto grid = MakeGrid({{kNodata}});
    EXPECT_EQ(ThrownCode([&] {
                  FillNodataHoles(grid->Rows(), 1, 1, kNodata, kNodata, nullptr, "g.asc", settings, &diag.writer);
              }),
              25);
    EXPECT_THAT(diag.Console(), HasSubstr("cannot fill the no-data holes of g.asc"));

    const auto reference = MakeGrid({{1}});
    // A directory cannot be opened for writing as a file, which makes opening the log fail.
    settings.logFileName = diag.dir.path().string();  // a directory
    EXPECT_EQ(ThrownCode([&] {
                  FillNodataHoles(grid->Rows(), 1, 1, kNodata, kNodata, reference->Rows(), "g", settings,
                                  &diag.writer);
              }),
              5);
    EXPECT_THAT(diag.Console(), HasSubstr("error opening log file " + settings.logFileName + "\n"));
}

}  // namespace
}  // namespace fluvor
