// The coordinate grids the programs write (<zone grid>.intern.cx / .intern.cy)
// for a basin with empty rows above, inside and below it and empty columns
// beside it, with uniform cells and with cell sizes of their own, against
// values worked out by hand: the lowest row holding a basin cell and column 1
// keep the uniform y, the rows below the basin do not move it. fluvorvzo64 and
// fluvormpi64 on 1, 2 and 3 processes, the bands of 2 and 3 processes chained
// across an empty row and across rows they share.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "mpi/run_comparison.h"
#include "support/ascii_grid.h"
#include "support/small_basin.h"

namespace fluvor {
namespace {

using test::ScratchDir;

constexpr int kRows = 9, kCols = 7;
constexpr double N = -9999;  // outside the basin
using Table = std::vector<double>;  // row 1 (north) first

// 100 m cells, lower-left corner (1000, 2000): row r has the uniform
// y = 2000 + (9 - r) * 100, so the lowest basin row 7 lies at 2200.
const Table kZones = {
    N, N, N, N, N, N, N,  // empty row above
    N, 1, 1, N, N, 1, N,  //
    N, 1, 1, 1, N, N, N,  //
    1, 1, 1, 2, 2, 2, N,  //
    N, N, N, N, N, N, N,  // empty row inside
    N, 2, 2, 2, 2, N, N,  //
    1, 1, N, 2, 2, N, N,  // lowest basin row
    N, N, N, N, N, N, N,  // two empty rows below
    N, N, N, N, N, N, N,  //
};

struct Case {
    const char* what;
    std::string standardGrids;
    std::map<std::string, Table> files;
    Table x, y;
};

// A cell outside the basin counts with 100 m whatever a size grid holds there
// (999 and 9 below).
const Case kCases[] = {
    {"uniform cells (no size grids)",
     "0\n",
     {},
     {N,    N,    N,    N,    N,    N,    N,  //
      N,    1100, 1200, N,    N,    1500, N,  //
      N,    1100, 1200, 1300, N,    N,    N,  //
      1000, 1100, 1200, 1300, 1400, 1500, N,  //
      N,    N,    N,    N,    N,    N,    N,  //
      N,    1100, 1200, 1300, 1400, N,    N,  //
      1000, 1100, N,    1300, 1400, N,    N,  //
      N,    N,    N,    N,    N,    N,    N,  //
      N,    N,    N,    N,    N,    N,    N},
     {N,    N,    N,    N,    N,    N,    N,  //
      N,    2700, 2700, N,    N,    2700, N,  //
      N,    2600, 2600, 2600, N,    N,    N,  //
      2500, 2500, 2500, 2500, 2500, 2500, N,  //
      N,    N,    N,    N,    N,    N,    N,  //
      N,    2300, 2300, 2300, 2300, N,    N,  //
      2200, 2200, N,    2200, 2200, N,    N,  //
      N,    N,    N,    N,    N,    N,    N,  //
      N,    N,    N,    N,    N,    N,    N}},
    // x: 1000 plus the widths to the left, e.g. row 4 column 4:
    // 1000 + 150 + 100 + 200 = 1450, row 7 column 4: 1000 + 50 + 150 + 100
    // (column 3 outside) = 1300.
    // y from column 2 on: 2200 in row 7 plus the heights below, e.g. column 2
    // row 2: 2200 + 200 (row 7) + 150 (row 6) + 100 (row 5 outside) + 150
    // (row 4) + 50 (row 3) = 2850; column 6 row 2: 2200 + 100 (row 7) + 100
    // (row 6) + 100 (row 5) + 150 (row 4) + 100 (row 3) = 2750.
    {"CellSizeX and CellSizeY",
     "2\ncsx.asc CellSizeX 0\ncsy.asc CellSizeY 0\n",
     {{"csx.asc",
       {999, 999, 999, 999, 999, 999, 999,  //
        999, 50,  200, 999, 999, 150, 999,  //
        999, 100, 50,  200, 999, 999, 999,  //
        150, 100, 200, 100, 150, 50,  999,  //
        999, 999, 999, 999, 999, 999, 999,  //
        999, 200, 150, 50,  100, 999, 999,  //
        50,  150, 999, 200, 100, 999, 999,  //
        999, 999, 999, 999, 999, 999, 999,  //
        999, 999, 999, 999, 999, 999, 999}},
      {"csy.asc",
       {999, 999, 999, 999, 999, 999, 999,  //
        999, 100, 200, 999, 999, 50,  999,  //
        999, 50,  150, 100, 999, 999, 999,  //
        200, 150, 50,  100, 200, 150, 999,  //
        999, 999, 999, 999, 999, 999, 999,  //
        999, 150, 100, 200, 50,  999, 999,  //
        100, 200, 999, 50,  150, 999, 999,  //
        999, 999, 999, 999, 999, 999, 999,  //
        999, 999, 999, 999, 999, 999, 999}}},
     {N,    N,    N,    N,    N,    N,    N,  //
      N,    1100, 1150, N,    N,    1550, N,  //
      N,    1100, 1200, 1250, N,    N,    N,  //
      1000, 1150, 1250, 1450, 1550, 1700, N,  //
      N,    N,    N,    N,    N,    N,    N,  //
      N,    1100, 1300, 1450, 1500, N,    N,  //
      1000, 1050, N,    1300, 1500, N,    N,  //
      N,    N,    N,    N,    N,    N,    N,  //
      N,    N,    N,    N,    N,    N,    N},
     {N,    N,    N,    N,    N,    N,    N,  //
      N,    2850, 2700, N,    N,    2750, N,  //
      N,    2800, 2550, 2650, N,    N,    N,  //
      2500, 2650, 2500, 2550, 2500, 2500, N,  //
      N,    N,    N,    N,    N,    N,    N,  //
      N,    2400, 2300, 2250, 2350, N,    N,  //
      2200, 2200, N,    2200, 2200, N,    N,  //
      N,    N,    N,    N,    N,    N,    N,  //
      N,    N,    N,    N,    N,    N,    N}},
    // Both sizes 100 * sqrt(RelCellArea): 4 -> 200, 2.25 -> 150, 1 -> 100,
    // 0.25 -> 50. Row 7 column 5: 1000 + 150 + 100 + 100 (column 3 outside)
    // + 50 = 1400; column 3 row 2: 2200 + 100 (row 7 outside) + 200 + 100
    // (row 5 outside) + 100 + 200 = 2900.
    {"RelCellArea",
     "1\nrca.asc RelCellArea 0\n",
     {{"rca.asc",
       {9, 9,    9,    9,    9,    9,    9,  //
        9, 4,    0.25, 9,    9,    2.25, 9,  //
        9, 1,    4,    0.25, 9,    9,    9,  //
        1, 2.25, 1,    4,    0.25, 4,    9,  //
        9, 9,    9,    9,    9,    9,    9,  //
        9, 0.25, 4,    1,    2.25, 9,    9,  //
        2.25, 1, 9,    0.25, 4,    9,    9,  //
        9, 9,    9,    9,    9,    9,    9,  //
        9, 9,    9,    9,    9,    9,    9}}},
     {N,    N,    N,    N,    N,    N,    N,  //
      N,    1100, 1300, N,    N,    1550, N,  //
      N,    1100, 1200, 1400, N,    N,    N,  //
      1000, 1100, 1250, 1350, 1550, 1600, N,  //
      N,    N,    N,    N,    N,    N,    N,  //
      N,    1100, 1150, 1350, 1450, N,    N,  //
      1000, 1150, N,    1350, 1400, N,    N,  //
      N,    N,    N,    N,    N,    N,    N,  //
      N,    N,    N,    N,    N,    N,    N},
     {N,    N,    N,    N,    N,    N,    N,  //
      N,    2700, 2900, N,    N,    2800, N,  //
      N,    2600, 2700, 2650, N,    N,    N,  //
      2500, 2450, 2600, 2450, 2650, 2500, N,  //
      N,    N,    N,    N,    N,    N,    N,  //
      N,    2300, 2300, 2250, 2400, N,    N,  //
      2200, 2200, N,    2200, 2200, N,    N,  //
      N,    N,    N,    N,    N,    N,    N,  //
      N,    N,    N,    N,    N,    N,    N}},
};

// Cells per process and the rows each process then holds: the last process
// takes the first rows. Two processes meet across the empty row 5. Of three,
// process 2 holds columns 1-3 of row 4 and process 1 columns 4-6, so that
// neither sees the other's far cells of that row as neighbours: the widths
// along row 4 and the heights up through it must still be every cell's.
struct Split {
    std::vector<long> cells;
    std::vector<std::pair<int, int>> rows;  // first and last row of process p
};
const Split kSplits[] = {
    {{20}, {{2, 7}}},
    {{8, 12}, {{6, 7}, {2, 4}}},
    {{5, 6, 9}, {{6, 7}, {4, 6}, {2, 4}}},
};

void ExpectGrid(const std::filesystem::path& file, const Table& expected) {
    const test::AsciiGrid grid = test::ReadAsciiGrid(file.string());
    ASSERT_EQ(grid.values.size(), expected.size()) << file;
    for (int r = 1; r <= kRows; ++r)
        for (int c = 1; c <= kCols; ++c)
            EXPECT_EQ(grid.At(r, c), expected[static_cast<std::size_t>((r - 1) * kCols + c - 1)])
                << file << " row " << r << ", column " << c;
}

TEST(MpiCoordinateGrids, BasinWithEmptyRowsBelowAboveAndBeside) {
    std::vector<double> dem;
    for (int k = 0; k < kRows * kCols; ++k) dem.push_back(kZones[static_cast<std::size_t>(k)] == N ? N : 800 - k);
    for (const Case& c : kCases) {
        ScratchDir basin;
        test::SmallBasin model(2);
        model.control.Set("[output_interval]", "0\n0\n0\n60\nWriteAsciiGrids = 1\n");
        model.control.Set("[standard_grids]", c.standardGrids);
        model.Write(basin);
        test::WriteFile(basin.file("zones.asc"), test::AsciiGridText(kCols, kRows, kZones));
        test::WriteFile(basin.file("dem.asc"), test::AsciiGridText(kCols, kRows, dem));
        for (const auto& [name, values] : c.files)
            test::WriteFile(basin.file(name), test::AsciiGridText(kCols, kRows, values));
        for (const Split& split : kSplits) {
            SCOPED_TRACE(std::string(c.what) + ", " + std::to_string(split.cells.size()) + " processes");
            const auto check = [&](const std::filesystem::path& serialRun, const std::filesystem::path& mpiRun) {
                for (const std::filesystem::path& run : {serialRun, mpiRun}) {
                    ExpectGrid(run / "zones.intern.cx", c.x);
                    ExpectGrid(run / "zones.intern.cy", c.y);
                }
                // The bands are those the split is meant to give.
                const test::AsciiGrid owners = test::ReadAsciiGrid((mpiRun / "MPIRegions_0").string());
                for (std::size_t p = 0; p < split.rows.size(); ++p) {
                    int first = 0, last = 0;
                    for (int r = 1; r <= kRows; ++r)
                        for (int col = 1; col <= kCols; ++col)
                            if (owners.At(r, col) == static_cast<double>(p)) {
                                if (first == 0) first = r;
                                last = r;
                            }
                    EXPECT_EQ(std::make_pair(first, last), split.rows[p]) << "rows of process " << p;
                }
            };
            const test::RunComparison r = test::CompareWithOpenMpRun(
                basin.path(), "basin.ctl", "zones.asc", static_cast<int>(split.cells.size()), "", {}, "", check,
                split.cells);
            test::ExpectSameOutputs(r, 2);
        }
    }
}

}  // namespace
}  // namespace fluvor
