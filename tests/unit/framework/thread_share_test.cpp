#include "framework/thread_share.h"

#include <gtest/gtest.h>
#include <omp.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace fluvor {
namespace {

// Sets the team size for one test and restores it after.
class TeamOf {
public:
    explicit TeamOf(int threads) : before(omp_get_max_threads()) { omp_set_num_threads(threads); }
    ~TeamOf() { omp_set_num_threads(before); }

private:
    int before;
};

TEST(ThreadShare, SmallLoopsRunOnOneThreadAndLargeGridsKeepTheTeam) {
    const TeamOf team(4);
    struct Case {
        long cells;
        int threads;
    };
    const Case cases[] = {
        {0, 1},          // nothing to do
        {-5, 1},         // an empty row range
        {8000, 1},       // a small basin
        {1000000, 4},    // a million cells: every thread
        {1L << 40, 4},   // never more than the team
    };
    for (const Case& c : cases) EXPECT_EQ(ThreadsForCells(c.cells), c.threads) << c.cells << " cells";
    // Between the two, more cells never take fewer threads.
    for (long cells = 8000, last = 1; cells <= 1000000; cells += 8000) {
        const int threads = ThreadsForCells(cells);
        EXPECT_GE(threads, last) << cells;
        last = threads;
    }
}

TEST(ThreadShare, ATeamOfOneStaysOne) {
    const TeamOf team(1);
    EXPECT_EQ(ThreadsForCells(1000000), 1);
}

TEST(ThreadShare, RowsCountTheirValidCellsAndLayers) {
    const TeamOf team(4);
    // 1000 rows of a grid 2000 wide: two million cells when every column is
    // valid, but only 10 valid columns a row (and an empty row 0) are a small basin.
    std::vector<RowColumnRange> narrow(1001, RowColumnRange{995, 1004});
    narrow[0] = RowColumnRange{};
    EXPECT_EQ(ThreadsForRows(nullptr, 1, 1000, 2000), 4);
    EXPECT_EQ(ThreadsForRows(narrow.data(), 0, 1000, 2000), 1);
    // Ten thousand cells of a hundred layers each are a million cell-layers.
    EXPECT_EQ(ThreadsForRows(narrow.data(), 0, 1000, 2000, 100), 4);
    EXPECT_EQ(ThreadsForRows(narrow.data(), 5, 4, 2000), 1);
}

// The runs of a loop: consecutive, every row once, in order, and about equal
// cells each (off by less than a row's cells) on a basin of rows whose widths
// vary as an irregular basin's do, where runs of equal rows would not be.
TEST(ThreadShare, RowRunsCoverEveryRowOnceWithAboutEqualCells) {
    const TeamOf team(8);
    constexpr int rows = 352;
    std::vector<RowColumnRange> ranges(rows + 1);
    long total = 0;
    for (int r = 1; r <= rows; ++r) {
        // Narrow at both ends, 440 wide in the middle, one empty row.
        const int width = r == 100 ? 0 : 40 + (400 * std::min(r, rows + 1 - r)) / (rows / 2);
        ranges[r] = width > 0 ? RowColumnRange{5, 4 + width} : RowColumnRange{};
        total += width;
    }
    struct Case {
        RowShares share;
        int parts;
    };
    const Case cases[] = {
        {RowShares(ranges.data(), 1, rows, 500), 8},                 // the team: 8 threads are worth it
        {RowShares::Parts(ranges.data(), 1, rows, 500, 24), 24},     // blocks of a statistic
        {RowShares::Parts(ranges.data(), 1, rows, 500, 3), 3},       // a team that does not divide 24
        {RowShares(ranges.data(), 1, 40, 500), 1},                   // a small grid: one thread
    };
    for (const Case& c : cases) {
        ASSERT_EQ(c.share.Count(), c.parts);
        const long last = c.parts == 1 && c.share.Last(0) < rows ? c.share.Last(0) : rows;
        const long cells = CellsInRows(ranges.data(), 1, last, 500);
        EXPECT_EQ(c.share.First(0), 1);
        EXPECT_EQ(c.share.Last(c.parts - 1), last);
        for (int k = 0; k < c.parts; ++k) {
            if (k > 0) EXPECT_EQ(c.share.First(k), c.share.Last(k - 1) + 1) << "run " << k;
            const long own = CellsInRows(ranges.data(), c.share.First(k), c.share.Last(k), 500);
            EXPECT_LT(std::abs(own - cells / c.parts), 441) << "run " << k << " of " << c.parts;
        }
    }
    // Runs of 8 and of 24 end at the same rows: a team of 8 running 24 blocks
    // three by three runs the rows of its own loops.
    const RowShares eight(ranges.data(), 1, rows, 500), blocks = RowShares::Parts(ranges.data(), 1, rows, 500, 24);
    for (int k = 0; k < 8; ++k) EXPECT_EQ(eight.Last(k), blocks.Last(3 * k + 2));
    // Equal runs of rows would give the middle runs twice the edge runs' cells.
    EXPECT_GT(CellsInRows(ranges.data(), 177, 220, 500), 2 * CellsInRows(ranges.data(), 1, 44, 500));
    EXPECT_GT(total, 8 * kMinCellsPerThread);
    // No rows: one empty run.
    const RowShares none(ranges.data(), 5, 4, 500);
    ASSERT_EQ(none.Count(), 1);
    EXPECT_GT(none.First(0), none.Last(0));
}

}  // namespace
}  // namespace fluvor
