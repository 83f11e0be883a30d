// Shared by the grid file tests: grids made from nested lists, raw binary and
// text files written byte by byte, and the model geometry most tests use.
#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "framework/memory_handling.h"
#include "gridio/grid_buffer.h"
#include "gridio/grid_file_header.h"
#include "gridio/netcdf_grid_reader.h"
#include "support/test_support.h"
#include "unit/framework/diag_capture.h"

namespace fluvor::test {

using Rows = std::vector<std::vector<double>>;

// A grid holding rows (row 1 first); every row must have the same length.
inline std::unique_ptr<GridBuffer> MakeGrid(const Rows& rows) {
    const int ncols = rows.empty() ? 0 : static_cast<int>(rows.front().size());
    auto grid = std::make_unique<GridBuffer>(nullptr, static_cast<int>(rows.size()), ncols, 0.0);
    for (std::size_t r = 0; r < rows.size(); ++r)
        for (std::size_t c = 0; c < rows[r].size(); ++c) grid->Rows()[r + 1][c + 1] = rows[r][c];
    return grid;
}

// A stack with levels 0..lastLevel over rows 1..nrows, made with matrix3d as
// the program makes its stacks, freed at the end of its scope.
class Stack {
public:
    Stack(int nrows, int ncols, int lastLevel)
        : nrows(nrows), lastLevel(lastLevel), cells(memory.matrix3d(1, nrows, 0, ncols, lastLevel, nrows)) {}
    ~Stack() { memory.free_matrix3d(cells, 1, nrows); }
    double*** Cells() { return cells; }

private:
    memory_handling memory;
    int nrows;
    int lastLevel;
    double*** cells;
};

inline Rows GridRows(double** grid, int nrows, int ncols) {
    Rows rows(static_cast<std::size_t>(nrows), std::vector<double>(static_cast<std::size_t>(ncols)));
    for (int r = 1; r <= nrows; ++r)
        for (int c = 1; c <= ncols; ++c) rows[r - 1][c - 1] = grid[r][c];
    return rows;
}

// The bytes of values in float64 or float32, as binary grid files hold them.
inline std::string BinaryValues(const std::vector<double>& values, bool asDouble) {
    std::string bytes;
    for (const double v : values) {
        char raw[8];
        if (asDouble) {
            std::memcpy(raw, &v, 8);
            bytes.append(raw, 8);
        } else {
            const float f = static_cast<float>(v);
            std::memcpy(raw, &f, 4);
            bytes.append(raw, 4);
        }
    }
    return bytes;
}

// A binary grid file: header values 1..6 (7..12 zero unless given) and rows.
inline std::string BinaryGridFile(const std::vector<double>& header, const Rows& rows, bool asDouble) {
    std::vector<double> values = header;
    values.resize(12, 0.0);
    for (const auto& row : rows) values.insert(values.end(), row.begin(), row.end());
    return BinaryValues(values, asDouble);
}

// Reads value index i of a binary file.
inline double BinaryValueAt(const std::string& bytes, std::size_t i, bool asDouble) {
    if (asDouble) {
        double v;
        std::memcpy(&v, bytes.data() + 8 * i, 8);
        return v;
    }
    float f;
    std::memcpy(&f, bytes.data() + 4 * i, 4);
    return f;
}

// 4 columns, 3 rows of 10-unit cells with the lower-left corner at (1000, 2000).
inline GridGeometry SmallModel() { return GridGeometry{4, 3, 1000.0, 2000.0, 10.0, -9999.0}; }

inline const Rows& SmallRows() {
    static const Rows rows = {{1.5, 2, -3.25, 4}, {5, -9999, 7, 8.125}, {9, 10, 11, 1e-3}};
    return rows;
}

// Tests of file readers and writers: a scratch directory with a diagnostics
// writer whose console text the tests read, and a netCDF reader.
class GridFileTest : public ::testing::Test {
protected:
    std::string Path(const std::string& name) const { return diag.dir.file(name); }

    // Runs action, which must fail with code and show message.
    void ExpectFailure(const std::function<void()>& action, int code, const std::string& message) {
        EXPECT_EQ(ThrownCode(action), code);
        EXPECT_THAT(diag.Console(), ::testing::HasSubstr(message));
    }

    DiagCapture diag;
    NetcdfGridReader netcdf{&diag.writer};
};

}  // namespace fluvor::test
