#include "framework/thread_share.h"

#include <gtest/gtest.h>
#include <omp.h>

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

}  // namespace
}  // namespace fluvor
