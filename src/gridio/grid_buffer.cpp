/*
 * Allocates and fills a matrix on construction and frees it on destruction with the same bounds;
 * negative sizes are clamped to 0 beforehand.
 */
#include "gridio/grid_buffer.h"

#include <algorithm>

namespace fluvor {

GridBuffer::GridBuffer(DiagWriter* writer, int rows, int cols, double fill)
    : rowCount(std::max(rows, 0)), colCount(std::max(cols, 0)), grid(nullptr) {
    memory.writer = writer;
    grid = memory.matrix(1, rowCount, 1, colCount, rowCount);
    for (int r = 1; r <= rowCount; ++r) std::fill(grid[r], grid[r] + colCount + 1, fill);
}

GridBuffer::~GridBuffer() { memory.free_matrix(grid, 1, rowCount, 1, colCount); }

}  // namespace fluvor
