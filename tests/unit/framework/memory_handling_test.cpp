/*
 * Checks the allocation helpers: the split of a matrix into blocks of rows, the two- and
 * three-dimensional arrays with their row pointers, plain zeroed memory and a rounded-up base-2
 * logarithm. The layout test takes the block sizes from MatrixBlockRows and walks the allocated
 * matrix with them, so the split and the allocation have to agree. Failures are caught as thrown
 * codes, and their messages are read from the captured console.
 */
#include "framework/memory_handling.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <numeric>
#include <ostream>

#include "unit/framework/diag_capture.h"

// Lets the huge-allocation case see a null pointer under AddressSanitizer, as
// it does without it, instead of the sanitizer ending the process.
extern "C" const char* __asan_default_options() { return "allocator_may_return_null=1"; }

namespace fluvor {
namespace {

using test::DiagCapture;
using test::ThrownCode;

struct PartitionCase {
    long firstRow, lastRow, lastCol;
    std::vector<long> blocks;
};

TEST(MatrixBlockRows, PartitionsRowsIntoPowerOfTwoBlocks) {
    // Rows start at column 0, so the first case has 1001 doubles or 8008 bytes a row. 523 rows
    // take 4188184 bytes, just under 2^22 = 4194304, and one more would pass it; 261 and 130 rows
    // fit 2^21 and 2^20 bytes in the same way, and the last block takes the 86 rows left.
    const PartitionCase cases[] = {
        {1, 1000, 1000, {523, 261, 130, 86}},
        {1, 10, 10, {5, 2, 2, 1}},
        {7, 7, 50, {1}},
        // The widest row accepted still fits one block.
        {1, 1, 268434996, {1}},
        {5, 4, 10, {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(MatrixBlockRows(c.firstRow, c.lastRow, c.lastCol), c.blocks)
            << c.firstRow << ".." << c.lastRow << " x " << c.lastCol;
    }
}

struct GridCase {
    long firstRow, lastRow, lastCol, rowArraySize;
    long rowEntries;  // entries of the row-pointer array the case may inspect
};

std::ostream& operator<<(std::ostream& out, const GridCase& c) {
    return out << "rows " << c.firstRow << ".." << c.lastRow << " cols 0.." << c.lastCol << " array "
               << c.rowArraySize;
}

class MatrixLayout : public ::testing::TestWithParam<GridCase> {};

TEST_P(MatrixLayout, RowsAreContiguousInsideEachBlockAndZeroed) {
    const auto& c = GetParam();
    memory_handling memory;
    double** m = memory.matrix(c.firstRow, c.lastRow, 1, c.lastCol, c.rowArraySize);
    ASSERT_NE(m, nullptr);
    for (long r = 0; r < c.rowEntries; ++r) {
        if (r < c.firstRow || r > c.lastRow) {
            EXPECT_EQ(m[r], nullptr) << "row " << r;
        }
    }
    // Column 0 is part of a row although the matrix is asked for from column 1, so the distance
    // between rows is lastCol + 1.
    const long width = c.lastCol + 1;
    long row = c.firstRow;
    for (const long count : MatrixBlockRows(c.firstRow, c.lastRow, c.lastCol)) {
        // Only rows of the same block have a fixed distance; from one block to the next nothing is
        // assumed about the addresses.
        for (long i = 1; i < count; ++i) ASSERT_EQ(m[row + i], m[row] + i * width) << "row " << row + i;
        row += count;
    }
    ASSERT_EQ(row, c.lastRow + 1);
    double sum = 0;
    // Each row is summed before its last column is set to 1. If a later row shared that element
    // with an earlier one, the 1 would turn up in the sum, so a sum of 0 shows zeroed rows that do
    // not overlap.
    for (long r = c.firstRow; r <= c.lastRow; ++r) {
        sum = std::accumulate(m[r], m[r] + width, sum);
        m[r][c.lastCol] = 1;  // every row is writable up to its last column
    }
    EXPECT_EQ(sum, 0.0);
    memory.free_matrix(m, c.firstRow, c.lastRow, 1, c.lastCol);
}

INSTANTIATE_TEST_SUITE_P(Shapes, MatrixLayout,
                         ::testing::Values(GridCase{1, 1000, 1000, 1000, 1001}, GridCase{1, 10, 10, 10, 11},
                                           GridCase{4, 4, 3, 4, 5},
                                           // Rows above lastRow stay null up to rowArraySize.
                                           GridCase{3, 7, 5, 12, 13},
                                           // rowArraySize 0 sizes the array by lastRow.
                                           GridCase{2, 6, 3, 0, 7}));

TEST(Matrix, RejectsRowsOfTwoGigabytes) {
    DiagCapture diag;
    memory_handling memory;
    memory.writer = &diag.writer;
    // One column more than the widest row accepted in the partition test.
    EXPECT_EQ(ThrownCode([&] { memory.matrix(1, 1, 1, 268434997, 1); }), 1);
    EXPECT_EQ(diag.Console(), "too long matrix rows\n");
}

TEST(Matrix, NullArraysAreIgnoredWhenFreed) {
    memory_handling memory;
    memory.free_matrix(nullptr, 1, 10, 1, 10);
    memory.free_matrix3d(nullptr, 1, 10);
}

TEST(Matrix3d, ColumnsPointIntoOneBlockPerRow) {
    memory_handling memory;
    // firstCol 2: column 1 stays null, entry 0 still holds the block.
    double*** m = memory.matrix3d(1, 3, 2, 4, 2, 0);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m[0], nullptr);
    for (long r = 1; r <= 3; ++r) {
        ASSERT_NE(m[r][0], nullptr);
        EXPECT_EQ(m[r][1], nullptr);
        for (long c = 2; c <= 4; ++c) {
            // Layers 0 to 2 make 3 doubles a column, counted from column 0: column 2 starts at
            // element 6 and column 4 at element 12, even though columns 0 and 1 are not asked for.
            EXPECT_EQ(m[r][c], m[r][0] + c * 3);
            for (long k = 0; k <= 2; ++k) EXPECT_EQ(m[r][c][k], 0.0);
            m[r][c][2] = 1;
        }
    }
    memory.free_matrix3d(m, 1, 3);
}

TEST(Matrix3d, RowArrayReachesRowArraySize) {
    memory_handling memory;
    double*** m = memory.matrix3d(2, 3, 0, 1, 0, 6);
    for (long r : {0, 1, 4, 5, 6}) EXPECT_EQ(m[r], nullptr) << r;
    ASSERT_NE(m[2], nullptr);
    EXPECT_EQ(m[3][1], m[3][0] + 1);
    memory.free_matrix3d(m, 2, 3);
}

TEST(AllocMemory, ZeroedBytesOrTheModulesFatalError) {
    DiagCapture diag;
    memory_handling memory;
    memory.writer = &diag.writer;
    memory.name = "snow_model";

    auto* bytes = static_cast<unsigned char*>(memory.alloc_memory(64, 3));
    ASSERT_NE(bytes, nullptr);
    EXPECT_EQ(std::accumulate(bytes, bytes + 64, 0), 0);
    std::free(bytes);

    // No allocation of this size can succeed. The second argument only marks the place of the call
    // and comes back in the message as (7).
    EXPECT_EQ(ThrownCode([&] { memory.alloc_memory(SIZE_MAX / 2, 7); }), 81);
    EXPECT_EQ(diag.Console(), "memory allocation error in snow_model (7)\n");
}

TEST(Log2Count, SmallestPowerOfTwoNotBelowX) {
    memory_handling memory;
    // Values up to 1 give 0, negative ones included. 1024 is 2^10 and gives 10, while 1025 no
    // longer fits and gives 11.
    const std::pair<double, double> cases[] = {{-3, 0}, {0.5, 0}, {1, 0}, {2, 1}, {3, 2}, {1024, 10}, {1025, 11}};
    for (const auto& [x, p] : cases) EXPECT_EQ(memory.log2_count(x), p) << x;
}

}  // namespace
}  // namespace fluvor
