// Cell coordinates that follow varying cell sizes, shared by the MPI worker and
// the test that checks it: a 7 x 5 grid with two cells outside the domain,
// every process computing its own band of rows. The sizes are multiples of
// powers of two, so every sum is exact and the coordinates must be the same
// to the last bit however the rows are split.
#pragma once

#include <cstdio>
#include <fstream>
#include <string>

#include "config/cell_coordinates.h"
#include "gridio/grid_buffer.h"
#include "parallel/process.h"

namespace fluvor::test {

inline std::string CoordinateFileName(int rank) { return "coords_" + std::to_string(rank) + ".txt"; }

// Writes the coordinates of this process's rows into directory (which ends
// with '/'); collective.
inline void RunCoordinateScenario(const std::string& directory) {
    constexpr int kRows = 7, kCols = 5;
    constexpr double kNodata = -9999;
    const int processes = parallel::size();
    const int rank = parallel::rank();
    // Contiguous bands of rows, the first processes one row more.
    const int base = kRows / processes, extra = kRows % processes;
    const int firstRow = 1 + rank * base + (rank < extra ? rank : extra);
    const int lastRow = firstRow + base - 1 + (rank < extra ? 1 : 0);

    GridBuffer zones(nullptr, kRows, kCols, 1), sizeX(nullptr, kRows, kCols, 0), sizeY(nullptr, kRows, kCols, 0);
    GridBuffer coordX(nullptr, kRows, kCols, 0), coordY(nullptr, kRows, kCols, 0);
    zones.Rows()[1][1] = zones.Rows()[5][3] = kNodata;
    for (int r = 1; r <= kRows; ++r)
        for (int c = 1; c <= kCols; ++c) {
            const bool valid = zones.Rows()[r][c] != kNodata;
            sizeX.Rows()[r][c] = valid ? 50 + 12.5 * ((r + c) % 4) : kNodata;
            sizeY.Rows()[r][c] = valid ? 100 + 25.25 * ((r * c) % 5) : kNodata;
        }
    CoordinateInput input;
    input.zones = zones.Rows();
    input.cellSizeX = sizeX.Rows();
    input.cellSizeY = sizeY.Rows();
    input.firstOwnRow = firstRow;
    input.lastOwnRow = lastRow;
    input.nrows = kRows;
    input.ncols = kCols;
    input.xll = 1000;
    input.yll = 2000;
    input.cellsize = 100;
    input.nodata = kNodata;
    ComputeCellCoordinates(input, coordX.Rows(), coordY.Rows());

    std::ofstream out(directory + CoordinateFileName(rank));
    char line[128];
    for (int r = firstRow; r <= lastRow; ++r)
        for (int c = 1; c <= kCols; ++c) {
            std::snprintf(line, sizeof line, "%d %d %.17g %.17g\n", r, c, coordX.Rows()[r][c], coordY.Rows()[r][c]);
            out << line;
        }
}

}  // namespace fluvor::test
