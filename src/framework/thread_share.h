// How many OpenMP threads a loop over grid cells is given. Every parallel
// region wakes its threads and ends in a barrier; on a machine whose cores are
// all busy a woken thread may wait a whole time slice for one. A thread
// therefore joins a loop only when it has enough cells of its own to outweigh
// that: small basins run their loops on one thread, large grids keep every
// thread. The number of threads never changes a result: the loops give each
// cell to one thread, and the statistics sum exactly.
#pragma once

#include <omp.h>

#include <algorithm>

#include "framework/row_column_range.h"

namespace fluvor {

// Cells (or cell-layers, for loops over the layers of each cell) a thread
// needs before it is worth its start; measured on the demo basin and on a
// basin of a million cells, at 1 to 8 threads on a loaded machine. The demo
// (about 5 000 cells) stays on one thread; a basin of 10^5 cells gets 8
// threads: at twice this share it got 6, and at 8 threads every loop but the
// soil model's left two cores idle for about a quarter of a step.
inline constexpr long kMinCellsPerThread = 8192;

// Threads for a loop over `cells` independent cells: one per
// kMinCellsPerThread, at least one, at most the team's size.
inline int ThreadsForCells(long cells) {
    const long wanted = cells / kMinCellsPerThread;
    if (wanted <= 1) return 1;
    return static_cast<int>(std::min<long>(wanted, omp_get_max_threads()));
}

// The valid cells of rows first..last; without ranges every column 1..ncols
// counts.
inline long CellsInRows(const RowColumnRange* ranges, long first, long last, int ncols) {
    if (ranges == nullptr) return std::max(0L, last - first + 1) * std::max(ncols, 0);
    long cells = 0;
    for (long r = first; r <= last; ++r) cells += std::max(0, ranges[r].lastColumn - ranges[r].firstColumn + 1);
    return cells;
}

// Threads for a loop over the valid columns of rows first..last, each cell
// carrying `layers` units of work. Without ranges every column 1..ncols counts.
inline int ThreadsForRows(const RowColumnRange* ranges, long first, long last, int ncols, long layers = 1) {
    return ThreadsForCells(CellsInRows(ranges, first, last, ncols) * std::max(layers, 1L));
}

}  // namespace fluvor
