/*
 * Checks the weights that cells get from their own and neighbouring regions, and the ranking of
 * region codes, against plain reference versions written here. Basin holds the zone and region
 * grids and derives the valid columns of each row; Weights holds the five output grids.
 * CellByCellWeights and RankInOnePass are the references: slow and serial, they fix the results
 * that the library's faster or threaded functions must match exactly. Grids are indexed from 1,
 * and the weighting also writes to the region grid, setting cells outside the zones to no-data.
 */
#include "config/region_weights.h"

#include <gtest/gtest.h>
#include <omp.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numeric>
#include <random>
#include <vector>

#include "framework/row_column_range.h"

namespace fluvor {
namespace {

// Lies below every valid region code, which is why a test for "greater than no-data" can pick out
// the cells with a region.
constexpr double kNodata = -9999;

// A grid of rows and columns 0..n held in one block.
struct Grid {
    // Row 0 and column 0 exist but stay unused, so indexes run from 1 as in the tested functions.
    // The row pointers lead into values, which therefore must not be resized. With ncols 4, row 2
    // starts at element 10 and get()[2][3] is values[13].
    Grid(int nrows, int ncols, double fill)
        : values(static_cast<std::size_t>((nrows + 1) * (ncols + 1)), fill), rows(static_cast<std::size_t>(nrows) + 1) {
        for (int r = 0; r <= nrows; ++r)
            rows[static_cast<std::size_t>(r)] = &values[static_cast<std::size_t>(r * (ncols + 1))];
    }
    double** get() { return rows.data(); }
    std::vector<double> values;
    std::vector<double*> rows;
};

// Both grids start filled with 1: all cells are valid and belong to region 1 until a test changes
// them.
struct Basin {
    Basin(int nrows, int ncols) : nrows(nrows), ncols(ncols), zones(nrows, ncols, 1), regions(nrows, ncols, 1) {}
    // The valid columns of every row, from the zone grid.
    RegionGeometry Geometry() {
        // Clears the ranges of an earlier call. The returned geometry points into this vector and
        // the grids, so it must not outlive the basin, and the ranges must be computed again after
        // the zones change.
        columns.assign(static_cast<std::size_t>(nrows) + 1, RowColumnRange{});
        for (int r = 1; r <= nrows; ++r)
            for (int c = 1; c <= ncols; ++c) {
                if (zones.get()[r][c] == kNodata) continue;
                RowColumnRange& range = columns[static_cast<std::size_t>(r)];
                // A negative lastColumn means that no valid cell was met yet in this row. Later
                // cells only move the end: valid columns 2 and 5 give the range 2 to 5, with the
                // gap at 3 and 4 inside it.
                if (range.lastColumn < 0) range.firstColumn = c;
                range.lastColumn = c;
            }
        return RegionGeometry{regions.get(), zones.get(), nrows, ncols, kNodata, columns.data()};
    }
    int nrows, ncols;
    Grid zones, regions;
    std::vector<RowColumnRange> columns;
};

struct Weights {
    Weights(int nrows, int ncols) : w1(nrows, ncols, 0), r2(nrows, ncols, 0), w2(nrows, ncols, 0), r3(nrows, ncols, 0),
                                    w3(nrows, ncols, 0) {}
    // All five are of the same pointer type, so a wrong order here would still compile.
    RegionWeightGrids Grids() { return {w1.get(), r2.get(), w2.get(), r3.get(), w3.get()}; }
    Grid w1, r2, w2, r3, w3;
};

// The search as the rules state it: every cell of the disc, row by row.
void CellByCellWeights(const RegionGeometry& g, int regionCount, double h, const RegionWeightGrids& out) {
    // Must be finished for the whole grid before the search starts, as a disc also reaches into
    // rows below the current one. The negated comparison catches NaN zones as well.
    for (int i = 1; i <= g.nrows; ++i)
        for (int j = 1; j <= g.ncols; ++j)
            if (!(g.zones[i][j] > g.nodata)) g.regions[i][j] = g.nodata;
    for (int i = 1; i <= g.nrows; ++i) {
        // Cells left or right of the range keep the 0 that Weights filled in; only gaps inside the
        // range are set to no-data below.
        for (int j = g.columns[i].firstColumn; j <= g.columns[i].lastColumn; ++j) {
            if (!(g.zones[i][j] > g.nodata)) {
                for (double** grid : {out.weights1, out.regions2, out.weights2, out.regions3, out.weights3})
                    grid[i][j] = g.nodata;
                continue;
            }
            // With a single region there is nothing to search for, and the grids of the second and
            // third region are left alone.
            if (regionCount < 2) {
                out.weights1[i][j] = 1;
                continue;
            }
            RegionSearch search;
            const double own = g.regions[i][j];
            search.Start(regionCount, own, h, i, j);
            // Cut to whole cells: a distance below 1 gives 0, the disc is then the cell itself and
            // no other region is visited.
            const int reach = static_cast<int>(h);
            for (int k = std::max(1, i - reach); k <= std::min(g.nrows, i + reach); ++k) {
                // Half the width of the disc in row k. For h = 2.5 and two rows away it is
                // sqrt(6.25 - 4) = 1.5, cut to 1. The root never gets a negative number, since the
                // row offset is at most h.
                const int s = static_cast<int>(std::sqrt(h * h - (i - k) * (i - k)));
                for (int l = std::max(1, j - s); l <= std::min(g.ncols, j + s); ++l) {
                    const double v = g.regions[k][l];
                    if (v == own || !(v > g.nodata)) continue;
                    // The distance is cut to whole cells too: one row and one column away counts
                    // as 1, two and two (2.83) as 2. The faster search has to cut in the same way
                    // to match.
                    search.Visit(v, static_cast<int>(std::sqrt((i - k) * (i - k) + (j - l) * (j - l))), k, l);
                }
            }
            // The weights and regions may be taken only after this call, which closes the search
            // once the whole disc was visited.
            search.Finish(h, i, j);
            out.weights1[i][j] = search.weight1;
            out.regions2[i][j] = search.region2;
            out.weights2[i][j] = search.weight2;
            out.regions3[i][j] = search.region3;
            out.weights3[i][j] = search.weight3;
        }
    }
}

// Regions as the cells nearest to a few random seeds (or, with seeds 0, a
// random code per cell), some cells outside the zone grid.
Basin RandomBasin(std::mt19937& random, int nrows, int ncols, int regionCount, int seeds) {
    Basin basin(nrows, ncols);
    std::uniform_int_distribution<int> row(1, nrows), col(1, ncols), code(1, regionCount);
    std::vector<std::array<int, 3>> centres;
    // Values in braces are evaluated from left to right, so row, column and code are drawn in a
    // fixed order.
    for (int s = 0; s < seeds; ++s) centres.push_back({row(random), col(random), code(random)});
    for (int r = 1; r <= nrows; ++r)
        for (int c = 1; c <= ncols; ++c) {
            // Drawn even when seeds will replace it: any seed is nearer than 1e9, so this code
            // survives only with no seeds.
            int best = code(random);
            double nearest = 1e9;
            for (const auto& [sr, sc, sv] : centres) {
                const double d = std::hypot(r - sr, c - sc);
                // The strict comparison leaves a cell at equal distance to the seed drawn first.
                if (d < nearest) nearest = d, best = sv;
            }
            basin.regions.get()[r][c] = best;
            // About one cell in eleven. Its region code stays in place, so the weighting has to
            // ignore it by itself.
            if (random() % 11 == 0) basin.zones.get()[r][c] = kNodata;
        }
    return basin;
}

TEST(RegionWeights, RunSearchGivesTheWeightsOfTheCellByCellSearch) {
    std::mt19937 random(11);
    // From discs without a neighbour (0.01, 0.9) over whole and broken distances to 40, which
    // covers the entire grid: at most 17 rows by 21 columns, whose corners lie about 26 apart.
    const double distances[] = {0.01, 0.9, 1, 1.5, 2, 2.5, 3, 4.7, 6, 9.99, 40};
    int compared = 0;
    for (int regionCount : {2, 3, 4, 6}) {
        for (int seeds : {0, 3, 8}) {
            for (double h : distances) {
                const int nrows = 9 + static_cast<int>(random() % 9), ncols = 9 + static_cast<int>(random() % 13);
                Basin fast = RandomBasin(random, nrows, ncols, regionCount, seeds);
                Basin slow = fast;
                Weights fastWeights(nrows, ncols), slowWeights(nrows, ncols);
                ComputeRegionWeights(fast.Geometry(), regionCount, h, fastWeights.Grids(), {});
                CellByCellWeights(slow.Geometry(), regionCount, h, slowWeights.Grids());
                // A failed ASSERT leaves only this lambda, not the test, so the other grids and
                // distances are still compared. Equality is exact: both searches must do the same
                // arithmetic.
                const auto same = [&](Grid& a, Grid& b, const char* what) {
                    for (int r = 1; r <= nrows; ++r)
                        for (int c = 1; c <= ncols; ++c)
                            ASSERT_EQ(a.get()[r][c], b.get()[r][c]) << what << " at " << r << "," << c << " regions "
                                                                    << regionCount << " seeds " << seeds << " h " << h;
                };
                same(fastWeights.w1, slowWeights.w1, "weight1");
                same(fastWeights.r2, slowWeights.r2, "region2");
                same(fastWeights.w2, slowWeights.w2, "weight2");
                // With two regions there is no third one, and its grids are not compared.
                if (regionCount >= 3) {
                    same(fastWeights.r3, slowWeights.r3, "region3");
                    same(fastWeights.w3, slowWeights.w3, "weight3");
                }
                ++compared;
            }
        }
    }
    // 4 region counts, 3 seed counts and 11 distances make 132 comparisons; this fails if a loop
    // is cut short.
    EXPECT_EQ(compared, 4 * 3 * 11);
}

TEST(RegionWeights, WeightsOfEveryCellSumToOne) {
    std::mt19937 random(5);
    for (int regionCount : {2, 3, 5}) {
        Basin basin = RandomBasin(random, 25, 30, regionCount, 6);
        Weights weights(25, 30);
        ComputeRegionWeights(basin.Geometry(), regionCount, 4.5, weights.Grids(), {});
        for (int r = 1; r <= 25; ++r)
            for (int c = 1; c <= 30; ++c) {
                // Cells outside the zones hold no-data instead of weights and would spoil the sum.
                if (basin.zones.get()[r][c] == kNodata) continue;
                double sum = weights.w1.get()[r][c] + weights.w2.get()[r][c];
                if (regionCount >= 3) sum += weights.w3.get()[r][c];
                EXPECT_NEAR(sum, 1.0, 1e-12) << regionCount << " regions at " << r << "," << c;
                // The own region keeps at least half, even right at a border; the tolerance only
                // allows for rounding.
                EXPECT_GE(weights.w1.get()[r][c], 0.5 - 1e-12);
            }
    }
}

// The threads weigh the rows in any order; the progress still names every row
// once, in order.
TEST(RegionWeights, ProgressComesRowByRowInOrderWhateverTheThreads) {
    std::mt19937 random(3);
    Basin basin = RandomBasin(random, 97, 40, 3, 5);
    // The thread count outlasts the test, so it is put back at the end. Only EXPECT is used in
    // between, so that a failure can't skip the restoring.
    const int saved = omp_get_max_threads();
    for (const int threads : {1, 3, 8}) {
        omp_set_num_threads(threads);
        Weights weights(97, 40);
        std::vector<int> rows;
        // The callback appends without a lock, so its calls must not overlap, whichever thread
        // makes them.
        ComputeRegionWeights(basin.Geometry(), 3, 6, weights.Grids(), [&rows](int row) { rows.push_back(row); });
        std::vector<int> expected(97);
        std::iota(expected.begin(), expected.end(), 1);
        EXPECT_EQ(rows, expected) << threads << " threads";
    }
    omp_set_num_threads(saved);
}

TEST(RegionWeights, CellsOutsideTheZoneGridAreNodataEverywhere) {
    Basin basin(3, 4);
    // One cell of region 2 amid region 1, with a gap in the zones directly to its left.
    basin.regions.get()[2][3] = 2;
    basin.zones.get()[2][2] = kNodata;
    Weights weights(3, 4);
    ComputeRegionWeights(basin.Geometry(), 2, 2, weights.Grids(), {});
    // The region grid is input and output: its 1 at the gap must have been overwritten.
    EXPECT_EQ(basin.regions.get()[2][2], kNodata);
    EXPECT_EQ(weights.w1.get()[2][2], kNodata);
    EXPECT_EQ(weights.r2.get()[2][2], kNodata);
    EXPECT_EQ(weights.w2.get()[2][2], kNodata);
    // Next to the single cell of region 2.
    EXPECT_EQ(weights.r2.get()[2][4], 2);
    // The neighbour is 1 away and the search distance is 2. The own region gets 0.75, which leaves
    // 0.25 for region 2.
    EXPECT_DOUBLE_EQ(weights.w1.get()[2][4], 1.0 / 4 + 0.5);
}

TEST(RegionRanking, CodesOrderCentresAndFailures) {
    struct Case {
        const char* what;
        std::vector<double> regions;  // 2 rows of 3
        RegionRankingResult result;
    };
    // Codes are the values cut to whole numbers, so 3.7 belongs to region 3. The accepted range
    // runs from 1 to below 32768, and both ends are tried from either side.
    const Case cases[] = {
        {"codes in ascending value", {7, 3, 7, 12, 3.7, 7}, RegionRankingResult::Ranked},
        {"value 0", {1, 0, 1, 1, 1, 1}, RegionRankingResult::CodeOutOfRange},
        {"value below 1", {1, 0.9, 1, 1, 1, 1}, RegionRankingResult::CodeOutOfRange},
        {"no-data on a valid zone cell", {1, kNodata, 1, 1, 1, 1}, RegionRankingResult::CodeOutOfRange},
        {"code 32768", {1, 32768, 1, 1, 1, 1}, RegionRankingResult::CodeOutOfRange},
        {"not a number", {1, std::nan(""), 1, 1, 1, 1}, RegionRankingResult::CodeOutOfRange},
        {"code 32767", {1, 32767, 1, 1, 1, 1}, RegionRankingResult::Ranked},
    };
    for (const Case& c : cases) {
        Basin basin(2, 3);
        // Turns the list into grid positions counted from 1: k = 4 becomes row 2, column 2.
        for (int k = 0; k < 6; ++k) basin.regions.get()[k / 3 + 1][k % 3 + 1] = c.regions[static_cast<std::size_t>(k)];
        RegionRanking ranking;
        EXPECT_EQ(RankRegionGrid(basin.regions.get(), basin.zones.get(), 2, 3, kNodata, ranking), c.result) << c.what;
    }
    // A no-data value that is a valid code: the cells holding it have no
    // region, and a region of them would have no cell to centre on.
    for (const double nodata : {1.0, 3.0}) {
        Basin basin(2, 3);
        for (int k = 0; k < 6; ++k) {
            basin.regions.get()[k / 3 + 1][k % 3 + 1] = k < 3 ? 3 : 1;
            // A zone value of 5 differs from both no-data values tried. The default of 1 would put
            // all cells outside the zones when no-data is 1.
            basin.zones.get()[k / 3 + 1][k % 3 + 1] = 5;
        }
        RegionRanking ranking;
        EXPECT_EQ(RankRegionGrid(basin.regions.get(), basin.zones.get(), 2, 3, nodata, ranking),
                  RegionRankingResult::NodataRegion)
            << nodata;
        EXPECT_EQ(ranking.count, 0);
    }

    // 7, 3, 7 / 12, 3.7, 7: regions 3 (cells (1,2), (2,2)), 7 and 12.
    Basin basin(2, 3);
    const double values[] = {7, 3, 7, 12, 3.7, 7};
    for (int k = 0; k < 6; ++k) basin.regions.get()[k / 3 + 1][k % 3 + 1] = values[k];
    RegionRanking ranking;
    ASSERT_EQ(RankRegionGrid(basin.regions.get(), basin.zones.get(), 2, 3, kNodata, ranking),
              RegionRankingResult::Ranked);
    EXPECT_EQ(ranking.count, 3);
    EXPECT_EQ(ranking.maxCode, 12);
    // The index leads from a code to its place in the list, counted from 1; 0 marks a code that
    // doesn't occur, such as 5.
    EXPECT_EQ(ranking.index[3], 1);
    EXPECT_EQ(ranking.index[7], 2);
    EXPECT_EQ(ranking.index[12], 3);
    EXPECT_EQ(ranking.index[5], 0);
    EXPECT_EQ(ranking.list[1].cellCount, 2);
    EXPECT_EQ(ranking.list[1].centreRow, 1);  // (1 + 2) / 2 truncated
    EXPECT_DOUBLE_EQ(ranking.list[1].meanRow, 1.5);
    EXPECT_EQ(ranking.list[2].centreColumn, 2);  // columns 1, 3, 3
    // Region 7 has cells in columns 1, 3 and 3: the mean is 7 / 3, and the centre is that cut to
    // 2.
    EXPECT_DOUBLE_EQ(ranking.list[2].meanColumn, 7.0 / 3);
}

// The ranking as one pass in row order makes it: the first cell that is no
// region code, or the 31st code met, ends it; the codes are numbered in
// ascending value of their first cell.
RegionRankingResult RankInOnePass(double** regions, double** zones, int nrows, int ncols, double nodata,
                                  RegionRanking& ranking) {
    std::vector<std::pair<double, int>> met;  // first value, code
    for (int r = 1; r <= nrows; ++r)
        for (int c = 1; c <= ncols; ++c) {
            if (zones[r][c] == nodata) continue;
            const double v = regions[r][c];
            // Written as a negated range so that NaN fails it. It comes before the no-data test:
            // -9999 on a valid zone cell is out of range, and NodataRegion remains for a no-data
            // value that could be a code.
            if (!(v >= 1 && v < kMaxRegionCode + 1.0)) return RegionRankingResult::CodeOutOfRange;
            if (v == nodata) return RegionRankingResult::NodataRegion;
            const int code = static_cast<int>(v);
            // Looked up before the limit is tested, so with 30 codes met a known one still passes
            // and only a new one ends the ranking.
            if (std::any_of(met.begin(), met.end(), [code](const auto& m) { return m.second == code; })) continue;
            if (met.size() == kMaxRegions) return RegionRankingResult::TooManyRegions;
            met.emplace_back(v, code);
        }
    // Different codes differ in their whole part, so sorting by the first value also sorts by
    // code.
    std::sort(met.begin(), met.end());
    ranking = RegionRanking{};
    ranking.count = static_cast<int>(met.size());
    for (const auto& m : met) ranking.maxCode = std::max(ranking.maxCode, m.second);
    // One more than the greatest code, so that the code itself can be the index. The list has a
    // spare entry 0 for the same reason.
    ranking.index.assign(static_cast<std::size_t>(ranking.maxCode) + 1, 0);
    ranking.list.assign(met.size() + 1, RegionRecord{});
    for (std::size_t n = 1; n <= met.size(); ++n) {
        ranking.index[static_cast<std::size_t>(met[n - 1].second)] = static_cast<int>(n);
        // Each code was met on at least one cell, so cells can't be 0 in the divisions below.
        std::int64_t rows = 0, columns = 0, cells = 0;
        for (int r = 1; r <= nrows; ++r)
            for (int c = 1; c <= ncols; ++c)
                if (zones[r][c] != nodata && static_cast<int>(regions[r][c]) == met[n - 1].second) {
                    rows += r;
                    columns += c;
                    ++cells;
                }
        RegionRecord& record = ranking.list[n];
        record.cellCount = static_cast<double>(cells);
        record.centreRow = static_cast<int>(rows / cells);
        record.centreColumn = static_cast<int>(columns / cells);
        record.meanRow = static_cast<double>(rows) / static_cast<double>(cells);
        record.meanColumn = static_cast<double>(columns) / static_cast<double>(cells);
    }
    return RegionRankingResult::Ranked;
}

// The threads scan bands of rows: whatever their number, the result is that
// of one pass, also where a bad cell and the 31st code compete (either first,
// in the same band or in different ones) and where a code first met late
// lies in many bands.
TEST(RegionRanking, BandsOfRowsRankAsOnePass) {
    struct Case {
        const char* what;
        int codes;            // distinct codes drawn from
        int badRow, badCol;   // a cell of value 0 (none: 0)
        double nodata;
        RegionRankingResult result;
    };
    using R = RegionRankingResult;
    const Case cases[] = {
        {"one region", 1, 0, 0, kNodata, R::Ranked},
        {"thirty regions", 30, 0, 0, kNodata, R::Ranked},
        {"thirty-one regions", 31, 0, 0, kNodata, R::TooManyRegions},
        {"many regions, a bad cell first", 60, 1, 3, kNodata, R::CodeOutOfRange},
        {"many regions, a bad cell late", 60, 70, 20, kNodata, R::TooManyRegions},
        {"few regions, a bad cell late", 12, 77, 40, kNodata, R::CodeOutOfRange},
        {"the no-data value is a code", 12, 0, 0, 5, R::NodataRegion},
    };
    const int saved = omp_get_max_threads();
    for (const Case& c : cases) {
        // Seeded anew for each case, so a case's grid doesn't depend on those run before it.
        std::mt19937 random(17);
        Basin basin(80, 41);
        for (int r = 1; r <= 80; ++r)
            for (int col = 1; col <= 41; ++col) {
                // Blobs of codes, a few zone gaps, and codes met first far down.
                const int blob = (r / 7 * 5 + col / 9 + static_cast<int>(random() % 3)) % c.codes;
                // Blob 1 gives 102.5 on even rows and 102.75 on odd ones, both code 102. Steps of
                // 2.5 keep the codes of different blobs apart, while the first value of a code
                // depends on the row where it is met.
                basin.regions.get()[r][col] = 100 + blob * 2.5 + (r % 2) * 0.25;
                if (random() % 13 == 0) basin.zones.get()[r][col] = c.nodata;
            }
        if (c.badRow > 0) {
            basin.regions.get()[c.badRow][c.badCol] = 0;
            // The random gaps may have hit this cell; outside the zones its bad value would go
            // unnoticed.
            basin.zones.get()[c.badRow][c.badCol] = 1;
        }
        // The other values are 100 or more, so this is the only cell whose region equals the
        // no-data value of 5.
        if (c.nodata == 5) basin.regions.get()[60][7] = 5, basin.zones.get()[60][7] = 1;
        RegionRanking expected;
        const RegionRankingResult want =
            RankInOnePass(basin.regions.get(), basin.zones.get(), 80, 41, c.nodata, expected);
        // Makes sure the grid really leads to the outcome the case is named for, before the
        // threads are compared with it.
        EXPECT_EQ(want, c.result) << c.what;
        for (const int threads : {1, 3, 8}) {
            omp_set_num_threads(threads);
            RegionRanking got;
            ASSERT_EQ(RankRegionGrid(basin.regions.get(), basin.zones.get(), 80, 41, c.nodata, got), want)
                << c.what << ", " << threads << " threads";
            // After a failure only the result is compared, not what the ranking then holds.
            if (want != RegionRankingResult::Ranked) continue;
            EXPECT_EQ(got.count, expected.count) << c.what;
            EXPECT_EQ(got.maxCode, expected.maxCode) << c.what;
            EXPECT_EQ(got.index, expected.index) << c.what;
            for (int n = 1; n <= expected.count; ++n) {
                const RegionRecord& a = got.list[static_cast<std::size_t>(n)];
                const RegionRecord& b = expected.list[static_cast<std::size_t>(n)];
                EXPECT_EQ(a.cellCount, b.cellCount) << c.what << ", region " << n;
                EXPECT_EQ(a.centreRow, b.centreRow) << c.what << ", region " << n;
                EXPECT_EQ(a.centreColumn, b.centreColumn) << c.what << ", region " << n;
                // Compared exactly: the means must not depend on how the rows were split among the
                // threads.
                EXPECT_EQ(a.meanRow, b.meanRow) << c.what << ", region " << n;
                EXPECT_EQ(a.meanColumn, b.meanColumn) << c.what << ", region " << n;
            }
        }
    }
    omp_set_num_threads(saved);
}

TEST(RegionRanking, ThirtyRegionsAndNoMore) {
    for (int count : {30, 31}) {
        Basin basin(1, count);
        // Each cell has a code of its own, falling from 99, so the count of columns is the count
        // of regions.
        for (int c = 1; c <= count; ++c) basin.regions.get()[1][c] = 100 - c;
        RegionRanking ranking;
        EXPECT_EQ(RankRegionGrid(basin.regions.get(), basin.zones.get(), 1, count, kNodata, ranking),
                  count <= kMaxRegions ? RegionRankingResult::Ranked : RegionRankingResult::TooManyRegions);
    }
}

}  // namespace
}  // namespace fluvor
