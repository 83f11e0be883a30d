// A grid of the program's shape (row pointers 1..rows, each row indexed
// 1..cols, allocated by memory_handling::matrix) that frees itself: the work
// grids of the readers (a foreign grid before resampling, a decoded GIF raster,
// the copy made while holes are filled) go on every way out of a read, a thrown
// exit code included. An allocation that fails is reported like every other.
#pragma once

#include "framework/memory_handling.h"

namespace fluvor {

class GridBuffer {
public:
    // Every cell starts as fill.
    GridBuffer(DiagWriter* writer, int rows, int cols, double fill);
    ~GridBuffer();

    GridBuffer(const GridBuffer&) = delete;
    GridBuffer& operator=(const GridBuffer&) = delete;

    double** Rows() { return grid; }

private:
    memory_handling memory;
    int rowCount;
    int colCount;
    double** grid;
};

}  // namespace fluvor
