// Regions of the regional superposition and the weights that blend them near
// their borders.
//
// Ranking: every cell valid in the zone grid must hold a region code from 1 to
// 32767 (the region value rounded down); at most 30 regions. The regions are
// numbered in ascending order of their value, and each gets its centre (mean
// row and column of its cells).
//
// Weights: per cell, the up to two other regions found within the transition
// distance h (in cells) and their weights. The cells of the disc of radius h
// around the cell are visited in row order; every cell of another region
// updates the cell's second and third region and their distances by fixed
// rules (RegionSearch::Visit). Since those rules depend on the order of the
// visits, the fast search visits the same cells in the same order but treats a
// run of equal region values along a row at once where the rules allow it, and
// skips the runs of the cell's own region: the weights are identical to those
// of the cell-by-cell search, at a cost that grows with h instead of h².
#pragma once

#include <cmath>
#include <cstddef>
#include <functional>
#include <vector>

#include "framework/row_column_range.h"

namespace fluvor {

inline constexpr int kMaxRegionCode = 32767;
inline constexpr int kMaxRegions = 30;

struct RegionRecord {
    // Mean row and column index of the region's cells, truncated.
    int centreRow = 0;
    int centreColumn = 0;
    double meanRow = 0;
    double meanColumn = 0;
    double cellCount = 0;
};

// The record is shipped between processes as it lies in memory.
static_assert(sizeof(RegionRecord) == 32);
static_assert(offsetof(RegionRecord, meanRow) == 8 && offsetof(RegionRecord, cellCount) == 24);

struct RegionRanking {
    // Records 1..count in ascending value; record 0 stays empty.
    std::vector<RegionRecord> list;
    // Region code 0..maxCode -> region number 1..count, 0 for absent codes.
    std::vector<int> index;
    int count = 0;
    int maxCode = 0;
};

enum class RegionRankingResult { Ranked, CodeOutOfRange, TooManyRegions, NodataRegion };

// Ranks the region codes of the cells of rows 1..nrows, columns 1..ncols whose
// zone value is not nodata. Leaves ranking untouched unless Ranked. A cell of
// a zone whose region value is nodata has no region: CodeOutOfRange, or
// NodataRegion where nodata itself would be a valid code (such a region would
// have no cell).
RegionRankingResult RankRegionGrid(double** regions, double** zones, int nrows, int ncols, double nodata,
                                   RegionRanking& ranking);

// The grids the weights are written into, rows 1..nrows; the second and
// third region grids and their weights are null when there are fewer regions.
struct RegionWeightGrids {
    double** weights1 = nullptr;
    double** regions2 = nullptr;
    double** weights2 = nullptr;
    double** regions3 = nullptr;
    double** weights3 = nullptr;
};

struct RegionGeometry {
    double** regions = nullptr;  // region value per cell, no-data where the zone grid is
    double** zones = nullptr;
    int nrows = 0;
    int ncols = 0;
    double nodata = 0;
    // Valid columns of rows 0..nrows.
    const RowColumnRange* columns = nullptr;
};

// The state of the search around one cell: the second and third region
// (values, 0 while none), the distances kept as their weights, and the
// nearest cells found of each.
struct RegionSearch {
    int regionCount = 0;
    double own = 0;
    double region2 = 0;
    double region3 = 0;
    double weight1 = 0;
    double weight2 = 0;
    double weight3 = 0;
    int nearest2Row = 0, nearest2Column = 0;
    int nearest3Row = 0, nearest3Column = 0;

    // Starts the search around cell (row, column) of region value own with
    // transition distance h.
    void Start(int regionCount, double own, double h, int row, int column);
    // One cell (row, column) of region value v != own at truncated distance
    // dist, visited in row order.
    void Visit(double v, int dist, int row, int column) {
        if (region2 == 0) region2 = v;
        if (v == region2) {
            if (dist <= weight1) {
                weight1 = weight2 = dist;
                nearest2Row = row;
                nearest2Column = column;
            }
            return;
        }
        if (regionCount < 3) return;
        if (region3 == 0) region3 = v;
        if (v == region3) {
            if (dist <= weight3) {
                weight3 = dist;
                nearest3Row = row;
                nearest3Column = column;
            }
        } else if (weight3 > weight2) {
            if (dist < weight3) {
                region3 = v;
                weight3 = dist;
                nearest3Row = row;
                nearest3Column = column;
            }
        } else if (dist < weight2) {
            region2 = v;
            weight2 = dist;
            nearest2Row = row;
            nearest2Column = column;
        }
    }
    // Turns the distances into the weights of the cell (row, column).
    void Finish(double h, int row, int column);
};

// Half the width of row offset di of the disc of radius h (in cells):
// trunc(sqrt(h² - di²)), at most limit.
int DiscHalfWidth(double h, int di, int limit);
// The truncated distance of a cell offset (di, dj).
inline int TruncatedDistance(int di, int dj) {
    return static_cast<int>(std::sqrt(static_cast<double>(di) * di + static_cast<double>(dj) * dj));
}

// The weights of every valid cell of every row (rows 1..nrows, the valid
// columns of each) into grids. progress is called after each row in row
// order (may be empty). Cells where the zone grid holds nodata get nodata in
// every grid.
void ComputeRegionWeights(const RegionGeometry& geometry, int regionCount, double h, const RegionWeightGrids& grids,
                          const std::function<void(int row)>& progress);

}  // namespace fluvor
