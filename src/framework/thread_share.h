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
#include <vector>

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

// The rows first..last cut into runs of consecutive rows, one run per thread
// of the loop (ThreadsForRows), each holding about the same number of valid
// cells. A loop runs them with ForEachSharedRow, or, with reductions, as it
// does: schedule(static, 1) over the runs and one thread per run.
// Every loop over the same rows on the same team gives a thread the same rows,
// so it finds in its own cache what it wrote in the loop before, and two
// threads meet only at the edges of their runs. Handing out rows one by one
// instead (a dynamic schedule) has neighbouring rows written by different
// cores at once: a stencil reads rows another core is writing, and the cache
// lines a row shares with the next bounce between the cores (a stencil over a
// grid of the bench basin's size ran slower on two threads than on one, and
// on four two to seven times slower than in runs). Equal runs of rows instead
// of cells leave an irregular basin's edge runs half empty.
class RowShares {
public:
    RowShares(const RowColumnRange* ranges, long first, long last, int ncols, long layers = 1)
        : RowShares(ranges, first, last, ncols, CellsInRows(ranges, first, last, ncols), layers) {}

    // The rows cut into `parts` runs of about equal cells, whatever the team.
    static RowShares Parts(const RowColumnRange* ranges, long first, long last, int ncols, int parts) {
        RowShares share;
        share.Cut(ranges, first, last, ncols, CellsInRows(ranges, first, last, ncols), std::max(parts, 1));
        return share;
    }

    int Count() const { return static_cast<int>(starts.size()) - 1; }
    int First(int k) const { return static_cast<int>(starts[static_cast<std::size_t>(k)]); }
    int Last(int k) const { return static_cast<int>(starts[static_cast<std::size_t>(k) + 1] - 1); }

private:
    RowShares() = default;
    RowShares(const RowColumnRange* ranges, long first, long last, int ncols, long cells, long layers) {
        Cut(ranges, first, last, ncols, cells, last >= first ? ThreadsForCells(cells * std::max(layers, 1L)) : 1);
    }

    // Run k ends before the first row whose cells take the sum past
    // (k + 1) / parts of all.
    void Cut(const RowColumnRange* ranges, long first, long last, int ncols, long cells, int parts) {
        starts.assign(1, first);
        starts.reserve(static_cast<std::size_t>(parts) + 1);
        long seen = 0;
        long r = first;
        for (int k = 1; k < parts; ++k) {
            const long target = cells * k / parts;
            for (; r <= last; ++r) {
                const long row = CellsInRows(ranges, r, r, ncols);
                if (seen + row > target) break;
                seen += row;
            }
            starts.push_back(r);
        }
        starts.push_back(std::max(first, last + 1));
    }

    std::vector<long> starts;
};

// Runs row(r) for every row of the share, each run on a thread of its own.
template <typename Row>
void ForEachSharedRow(const RowShares& share, Row&& row) {
#pragma omp parallel for schedule(static, 1) num_threads(share.Count())
    for (int part = 0; part < share.Count(); ++part)
        for (int r = share.First(part); r <= share.Last(part); ++r) row(r);
}

}  // namespace fluvor
