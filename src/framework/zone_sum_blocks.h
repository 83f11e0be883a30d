// A model's cell loop that adds statistics cell by cell, run on all threads.
// The rows are cut into blocks of about equal cells; while a thread runs a
// block, every AddValue of the listed statistics goes to that block's own zone
// records, and at the end the block records are added to each statistic's.
// The sums are exact, so the result does not depend on the blocks or the
// thread count. The blocks do not depend on the thread count either; each
// thread runs a run of consecutive blocks, so that, as in the other cell loops
// (RowShares), a thread keeps to about the same rows from loop to loop.
#pragma once

#include <omp.h>

#include <vector>

#include "framework/row_column_range.h"
#include "framework/thread_share.h"
#include "framework/zonal_statistic.h"

namespace fluvor {

class ZoneSumBlocks {
public:
    // rows first..last, each over its valid columns (every column 1..ncols
    // without ranges); statistics: every statistic the loop adds to (inactive
    // and null ones are passed over). A statistic the loop adds to but that is
    // not listed would be raced on.
    ZoneSumBlocks(const RowColumnRange* ranges, int firstRow, int lastRow, int ncols,
                  std::vector<zonalstatistic*> statistics);

    long Count() const { return blocks; }
    int FirstRow(long block) const { return share.First(static_cast<int>(block)); }
    int LastRow(long block) const { return share.Last(static_cast<int>(block)); }

    // Runs body(row) for every row, block by block on the loop's threads, then
    // adds the block sums to the statistics. The body must touch no state
    // shared between cells other than the listed statistics and must not throw.
    template <typename RowBody>
    void ForEachRow(RowBody&& body) {
        ForEachBlockRow([&body](long, int row) { body(row); });
    }
    // The same, with body(block, row): a loop that keeps sums of its own
    // beside the statistics keeps them per block 0..Count()-1 and adds them
    // up after the loop.
    template <typename BlockRowBody>
    void ForEachBlockRow(BlockRowBody&& body) {
#pragma omp parallel for schedule(static) num_threads(threads)
        for (long block = 0; block < blocks; ++block) {
            zonalstatistic::activeBlock = block;
            for (int row = FirstRow(block); row <= LastRow(block); ++row) body(block, row);
            zonalstatistic::activeBlock = -1;
        }
        Combine();
    }

private:
    void Combine();

    std::vector<zonalstatistic*> statistics;
    RowShares share;
    long blocks = 1;
    int threads = 1;
};

}  // namespace fluvor
