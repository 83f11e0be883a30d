/*
 * Checks how grid cell values become zone codes and how the zones of a grid are ranked, counted
 * and weighted. The tests build a small one-based grid, pass a view of it to the ranking call,
 * then compare the returned result, the zone records and the code-to-rank index with totals worked
 * out by hand. Rank 0 belongs to no zone: its record carries the total area, and a 0 in the index
 * marks a code that does not occur.
 */
#include "framework/zone_ranking.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace fluvor {
namespace {

// A grid held in rows 1..nrows, columns 1..ncols.
struct TestGrid {
    // Takes values row by row without padding; with 3 columns, row 2 column 1 reads values[3]. The
    // list must hold at least nrows * ncols entries.
    TestGrid(int ncolsIn, int nrowsIn, const std::vector<double>& values) : ncols(ncolsIn), nrows(nrowsIn) {
        // Row 0 and column 0 are padding, so a 3 by 2 grid takes 12 doubles. This has to come
        // before the row pointers are taken, as resizing storage later would leave them dangling.
        storage.assign(static_cast<std::size_t>((nrows + 1) * (ncols + 1)), 0);
        for (int r = 0; r <= nrows; ++r) rows.push_back(&storage[static_cast<std::size_t>(r * (ncols + 1))]);
        for (int r = 1; r <= nrows; ++r)
            for (int c = 1; c <= ncols; ++c)
                rows[static_cast<std::size_t>(r)][c] = values[static_cast<std::size_t>((r - 1) * ncols + c - 1)];
    }
    // The view borrows the row pointers, so the grid has to outlive it. Cells equal to -9999 count
    // as having no data.
    ZoneGridView View() { return ZoneGridView{rows.data(), nrows, ncols, -9999, 1000, nullptr, nullptr}; }
    int ncols, nrows;
    std::vector<double> storage;
    std::vector<double*> rows;
};

TEST(ZoneCode, TruncatesTowardZeroWithinTheCodeRange) {
    struct Case {
        double value;
        bool valid;
        int code;
    };
    // Just below zero the limit is -0.5, which still gives code 0, while -0.6 is rejected. At the
    // top, 32767.9 truncates to 32767 but 32768 is out.
    const Case cases[] = {
        {3.7, true, 3},   {12, true, 12},    {0, true, 0},         {-0.3, true, 0},        {-0.5, true, 0},
        {-0.6, false, 0}, {-1.5, false, 0},  {32767, true, 32767}, {32767.9, true, 32767}, {32768, false, 0},
        {40000, false, 0}, {std::nan(""), false, 0},
    };
    for (const Case& c : cases) {
        int code = -1;
        EXPECT_EQ(ZoneCodeOf(c.value, 0, code), c.valid) << c.value;
        if (c.valid) {
            EXPECT_EQ(code, c.code) << c.value;
        }
    }
    // The second argument is the lowest code accepted: 0.7 truncates to 0 and fails against 1,
    // while 1.2 gives 1.
    int code = 0;
    EXPECT_FALSE(ZoneCodeOf(0.7, 1, code));  // regions start at code 1
    EXPECT_TRUE(ZoneCodeOf(1.2, 1, code));
}

TEST(ZoneRanking, ZonesInAscendingCodeWithTheirCells) {
    // Five of the six cells are valid: codes 3 and 7 have two each, code 12 has one.
    TestGrid grid(3, 2, {7, 3, 7, 12, -9999, 3.7});
    ZoneRanking ranking;
    std::vector<RowColumnRange> columns;
    double failed = 0;
    ASSERT_EQ(RankZoneGrid(grid.View(), ranking, &columns, failed), ZoneRankingResult::Ranked);
    ASSERT_EQ(ranking.count, 3);
    EXPECT_EQ(ranking.maxCode, 12);
    // 3.7 joins zone 3, whose value is the one met first.
    const double codes[] = {3, 7, 12};
    // Without relative areas each cell weighs 1, so cell count, weight and area agree.
    const double cells[] = {2, 2, 1};
    for (int z = 1; z <= 3; ++z) {
        EXPECT_EQ(ranking.records[z].code, codes[z - 1]);
        EXPECT_EQ(ranking.records[z].valueSum, cells[z - 1]);
        EXPECT_EQ(ranking.records[z].weightSum, cells[z - 1]);
        EXPECT_EQ(ranking.records[z].areaSum, cells[z - 1]);
        EXPECT_DOUBLE_EQ(ranking.records[z].areaShare, cells[z - 1] / 5);
    }
    // Record 0 holds the total area, the divisor of the shares: zone 3 gets 2 / 5 = 0.4.
    EXPECT_DOUBLE_EQ(ranking.records[0].areaShare, 5.0);
    ASSERT_EQ(ranking.index.size(), 13u);
    for (int code = 0; code <= 12; ++code)
        EXPECT_EQ(ranking.index[code], code == 3 ? 1 : code == 7 ? 2 : code == 12 ? 3 : 0);
    // One range per row, with entry 0 an empty placeholder. Row 2 still spans 1 to 3, because a
    // gap inside the row does not split its range.
    ASSERT_EQ(columns.size(), 3u);
    EXPECT_EQ(columns[0].lastColumn, -1);
    EXPECT_EQ(columns[1].firstColumn, 1);
    EXPECT_EQ(columns[1].lastColumn, 3);
    EXPECT_EQ(columns[2].firstColumn, 1);
    EXPECT_EQ(columns[2].lastColumn, 3);
}

TEST(ZoneRanking, FirstValueOfAZoneSortsIt) {
    // Both values truncate to code 3, and the record keeps 3.7 rather than the code or the smaller
    // value.
    TestGrid grid(2, 1, {3.7, 3.2});
    ZoneRanking ranking;
    double failed = 0;
    ASSERT_EQ(RankZoneGrid(grid.View(), ranking, nullptr, failed), ZoneRankingResult::Ranked);
    EXPECT_EQ(ranking.count, 1);
    EXPECT_EQ(ranking.records[1].code, 3.7);
    EXPECT_EQ(ranking.records[1].valueSum, 2);
}

TEST(ZoneRanking, RelativeCellAreasWeighTheZones) {
    TestGrid grid(2, 2, {1, 1, 2, -9999});
    // Zone 1 weighs 0.5 + 1.5 = 2 and zone 2 weighs 2, so each has half of 4. The 9 lies over the
    // cell without data and adds nothing.
    TestGrid area(2, 2, {0.5, 1.5, 2, 9});
    ZoneGridView view = grid.View();
    view.relCellArea = area.rows.data();
    ZoneRanking ranking;
    double failed = 0;
    ASSERT_EQ(RankZoneGrid(view, ranking, nullptr, failed), ZoneRankingResult::Ranked);
    // valueSum still counts cells, whatever they weigh.
    EXPECT_EQ(ranking.records[1].valueSum, 2);
    EXPECT_EQ(ranking.records[1].weightSum, 2.0);
    EXPECT_EQ(ranking.records[2].weightSum, 2.0);
    EXPECT_DOUBLE_EQ(ranking.records[1].areaShare, 0.5);
    EXPECT_DOUBLE_EQ(ranking.records[0].areaShare, 4.0);
}

TEST(ZoneRanking, Failures) {
    struct Case {
        std::vector<double> values;
        ZoneRankingResult result;
        double failedValue;
    };
    // A bad code is reported with its raw value, and the count ends at 0 even when a valid cell
    // came first. A grid without data leaves the failed value at 0.
    const Case cases[] = {
        {{1, 32768}, ZoneRankingResult::CodeOutOfRange, 32768},
        {{-1.5, 2}, ZoneRankingResult::CodeOutOfRange, -1.5},
        {{-9999, -9999}, ZoneRankingResult::NoValidCell, 0},
    };
    for (const Case& c : cases) {
        TestGrid grid(2, 1, c.values);
        ZoneRanking ranking;
        double failed = 0;
        EXPECT_EQ(RankZoneGrid(grid.View(), ranking, nullptr, failed), c.result);
        EXPECT_EQ(failed, c.failedValue);
        EXPECT_EQ(ranking.count, 0);
    }
    // Zones whose cells all weigh 0 cover no area.
    TestGrid grid(2, 1, {1, 2});
    TestGrid area(2, 1, {0, 0});
    ZoneGridView view = grid.View();
    view.relCellArea = area.rows.data();
    ZoneRanking ranking;
    double failed = 0;
    EXPECT_EQ(RankZoneGrid(view, ranking, nullptr, failed), ZoneRankingResult::NoValidCell);
}

TEST(ZoneRanking, SixteenThousandZonesAtMost) {
    std::vector<double> values;
    // Distinct codes in descending order, so ranking has to reverse them: the first cell ends with
    // the last rank.
    for (int k = 0; k < kMaxZones; ++k) values.push_back(kMaxZoneCode - k);
    {
        TestGrid grid(kMaxZones, 1, values);
        ZoneRanking ranking;
        double failed = 0;
        ASSERT_EQ(RankZoneGrid(grid.View(), ranking, nullptr, failed), ZoneRankingResult::Ranked);
        EXPECT_EQ(ranking.count, kMaxZones);
        EXPECT_EQ(ranking.maxCode, kMaxZoneCode);
        EXPECT_EQ(ranking.index[kMaxZoneCode], kMaxZones);
        EXPECT_EQ(ranking.records[1].code, kMaxZoneCode - kMaxZones + 1);
    }
    // Code 0 is not yet in the list, so it adds one zone beyond the limit.
    values.push_back(0);
    TestGrid grid(kMaxZones + 1, 1, values);
    ZoneRanking ranking;
    double failed = 0;
    EXPECT_EQ(RankZoneGrid(grid.View(), ranking, nullptr, failed), ZoneRankingResult::TooManyZones);
}

}  // namespace
}  // namespace fluvor
