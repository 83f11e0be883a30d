#include "config/region_weights.h"

#include <omp.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <numeric>

namespace fluvor {

RegionRankingResult RankRegionGrid(double** regions, double** zones, int nrows, int ncols, double nodata,
                                   RegionRanking& ranking) {
    std::vector<int> table(kMaxRegionCode + 1, 0);
    std::vector<double> values(1, 0.0);  // region value first met, per region in order of discovery
    std::vector<int> codes(1, 0);
    int maxCode = 0;
    for (int row = 1; row <= nrows; ++row) {
        for (int col = 1; col <= ncols; ++col) {
            if (zones[row][col] == nodata) continue;
            const double value = regions[row][col];
            // The code is the value rounded down; tested before any
            // conversion so that no value can overflow it.
            if (!(value >= 1.0 && value < kMaxRegionCode + 1.0)) return RegionRankingResult::CodeOutOfRange;
            if (value == nodata) return RegionRankingResult::NodataRegion;
            const int code = static_cast<int>(value);
            if (table[static_cast<std::size_t>(code)] != 0) continue;
            if (static_cast<int>(values.size()) > kMaxRegions) return RegionRankingResult::TooManyRegions;
            values.push_back(value);
            codes.push_back(code);
            table[static_cast<std::size_t>(code)] = static_cast<int>(values.size()) - 1;
            maxCode = std::max(maxCode, code);
        }
    }
    const int count = static_cast<int>(values.size()) - 1;

    std::vector<int> order(static_cast<std::size_t>(count));
    std::iota(order.begin(), order.end(), 1);
    std::sort(order.begin(), order.end(), [&values](int a, int b) {
        return values[static_cast<std::size_t>(a)] < values[static_cast<std::size_t>(b)];
    });
    std::vector<int> index(static_cast<std::size_t>(maxCode) + 1, 0);
    for (int n = 1; n <= count; ++n)
        index[static_cast<std::size_t>(codes[static_cast<std::size_t>(order[static_cast<std::size_t>(n) - 1])])] = n;

    // Index sums in 64 bits: a large grid's sums pass the int range.
    std::vector<std::int64_t> rowSums(static_cast<std::size_t>(count) + 1, 0);
    std::vector<std::int64_t> columnSums(rowSums.size(), 0);
    std::vector<RegionRecord> list(rowSums.size());
    for (int row = 1; row <= nrows; ++row) {
        for (int col = 1; col <= ncols; ++col) {
            if (zones[row][col] == nodata || regions[row][col] == nodata) continue;
            const auto n = static_cast<std::size_t>(index[static_cast<std::size_t>(regions[row][col])]);
            rowSums[n] += row;
            columnSums[n] += col;
            list[n].cellCount += 1;
        }
    }
    for (std::size_t n = 1; n < list.size(); ++n) {
        RegionRecord& record = list[n];
        const auto cells = static_cast<std::int64_t>(record.cellCount);
        record.centreRow = static_cast<int>(rowSums[n] / cells);
        record.centreColumn = static_cast<int>(columnSums[n] / cells);
        record.meanRow = static_cast<double>(rowSums[n]) / record.cellCount;
        record.meanColumn = static_cast<double>(columnSums[n]) / record.cellCount;
    }

    ranking.list = std::move(list);
    ranking.index = std::move(index);
    ranking.count = count;
    ranking.maxCode = maxCode;
    return RegionRankingResult::Ranked;
}

void RegionSearch::Start(int regionCountIn, double ownIn, double h, int row, int column) {
    regionCount = regionCountIn;
    own = ownIn;
    region2 = region3 = 0;
    weight1 = weight2 = weight3 = h;
    nearest2Row = nearest3Row = row;
    nearest2Column = nearest3Column = column;
}

void RegionSearch::Finish(double h, int row, int column) {
    const double u = weight1 / (2 * h) + 0.5;
    if (regionCount == 2) {
        if (u > 1) {
            weight1 = 1;
            weight2 = 0;
        } else if (u < 0.5) {
            weight1 = weight2 = 0.5;
        } else {
            weight1 = u;
            weight2 = 1 - u;
        }
        return;
    }
    weight1 = std::clamp(u, 0.5, 1.0);
    if (region3 <= 0) {
        weight3 = 0;
        weight2 = region2 > 0 ? 1 - weight1 : 0;
        return;
    }
    const auto distance = [row, column](int r, int c) {
        return std::sqrt(static_cast<double>(row - r) * (row - r) + static_cast<double>(column - c) * (column - c));
    };
    const double c2 = distance(nearest2Row, nearest2Column);
    const double c3 = distance(nearest3Row, nearest3Column);
    double e = h - std::min(c2, c3);
    double f = 0;
    if (e <= 0) {
        f = 1;
        e = 1;
    } else {
        f = 1 / e;
    }
    // A sum h + distance that is not positive counts as 1.
    const double h2 = h + c2 > 0 ? h + c2 : 1;
    const double h3 = h + c3 > 0 ? h + c3 : 1;
    const double b = (0.9 - 0.5 * std::cos(std::min({e, h2, h3}) / h * 1.5707963)) / (2 * h);
    const double k = std::max(0.0, f - b);
    const double l = std::max(0.0, (h + c2 > 0 ? 1 / h2 : 1) - b);
    const double m = std::max(0.0, (h + c3 > 0 ? 1 / h3 : 1) - b);
    weight1 = k / (k + l + m);
    weight2 = l / (k + l + m);
    if (weight1 + weight2 > 1) weight2 = 1 - weight1;
    weight3 = 1 - weight1 - weight2;
}

int DiscHalfWidth(double h, int di, int limit) {
    const double s = std::sqrt(h * h - static_cast<double>(di) * di);
    return s >= limit ? limit : static_cast<int>(s);
}

namespace {

// A run of equal valid region values along a row.
struct Run {
    int first;
    int last;
    double value;
};

// The runs of every row, one flat list with the first run of each row.
class RowRuns {
public:
    RowRuns(double** regions, int nrows, int ncols, double nodata) : start(static_cast<std::size_t>(nrows) + 2, 0) {
        for (int row = 1; row <= nrows; ++row) {
            start[static_cast<std::size_t>(row)] = runs.size();
            const double* cells = regions[row];
            for (int col = 1; col <= ncols; ++col) {
                const double value = cells[col];
                if (!(value > nodata)) continue;
                if (runs.size() > start[static_cast<std::size_t>(row)] && runs.back().last == col - 1 &&
                    runs.back().value == value) {
                    runs.back().last = col;
                } else {
                    runs.push_back(Run{col, col, value});
                }
            }
        }
        start[static_cast<std::size_t>(nrows) + 1] = runs.size();
    }
    const Run* Begin(int row) const { return runs.data() + start[static_cast<std::size_t>(row)]; }
    const Run* End(int row) const { return runs.data() + start[static_cast<std::size_t>(row) + 1]; }

private:
    std::vector<Run> runs;
    std::vector<std::size_t> start;
};

// The cells a..b of row k (offset di from the searching cell's row i, whose
// column is j), all of region value v, as the cell-by-cell search would visit
// them. Along the run the distance falls towards column j and rises behind
// it, which gives the last of the nearest cells by bisection.
class RunVisit {
public:
    RunVisit(RegionSearch& search, int di, int j, int k) : search(search), di(di), j(j), k(k) {}

    void Apply(double v, int a, int b) {
        if (search.region2 == 0) search.region2 = v;
        if (v == search.region2) {
            KeepNearest(a, b, search.weight1, search.weight2, search.nearest2Column, search.nearest2Row, true);
            return;
        }
        if (search.regionCount < 3) return;
        if (search.region3 == 0) search.region3 = v;
        if (v == search.region3) {
            KeepNearest(a, b, search.weight3, search.weight3, search.nearest3Column, search.nearest3Row, false);
            return;
        }
        // A further region: cell by cell, until it takes the place of the
        // third or of the second region; the rest of the run then follows
        // that region's rule. It needs a cell nearer than the one it would
        // replace.
        const double threshold = search.weight3 > search.weight2 ? search.weight3 : search.weight2;
        if (!(Distance(std::clamp(j, a, b)) < threshold)) return;
        for (int l = a; l <= b; ++l) {
            search.Visit(v, Distance(l), k, l);
            if (v == search.region3) {
                KeepNearest(l + 1, b, search.weight3, search.weight3, search.nearest3Column, search.nearest3Row, false);
                return;
            }
            if (v == search.region2) {
                KeepNearest(l + 1, b, search.weight1, search.weight2, search.nearest2Column, search.nearest2Row, true);
                return;
            }
        }
    }

private:
    int Distance(int l) const { return TruncatedDistance(di, j - l); }

    // The cells a..b each replace the kept distance when not farther than it
    // (compared with limit): the last of the nearest cells remains.
    // bothWeights: the second region's rule, which sets weight1 and weight2.
    void KeepNearest(int a, int b, double& limit, double& weight, int& column, int& row, bool bothWeights) {
        if (a > b) return;
        const int nearest = std::clamp(j, a, b);
        const int m = Distance(nearest);
        if (m > limit) return;
        int lo = nearest, hi = b;  // the distance does not fall from nearest to b
        while (lo < hi) {
            const int mid = lo + (hi - lo + 1) / 2;
            if (Distance(mid) <= m)
                lo = mid;
            else
                hi = mid - 1;
        }
        limit = m;
        if (bothWeights) weight = m;
        row = k;
        column = lo;
    }

    RegionSearch& search;
    int di;
    int j;
    int k;
};

}  // namespace

void ComputeRegionWeights(const RegionGeometry& g, int regionCount, double h, const RegionWeightGrids& grids,
                          const std::function<void(int row)>& progress) {
    double** grid[] = {grids.weights1, grids.regions2, grids.weights2, grids.regions3, grids.weights3};
#pragma omp parallel for schedule(runtime)
    for (int row = 1; row <= g.nrows; ++row)
        for (int col = 1; col <= g.ncols; ++col)
            if (!(g.zones[row][col] > g.nodata)) g.regions[row][col] = g.nodata;

    const RowRuns runs(g.regions, g.nrows, g.ncols, g.nodata);
    // Row offsets beyond the grid are never needed.
    const int reach = h >= g.nrows ? g.nrows : static_cast<int>(h);
    std::vector<int> halfWidth(static_cast<std::size_t>(reach) + 1);
    for (int di = 0; di <= reach; ++di) halfWidth[static_cast<std::size_t>(di)] = DiscHalfWidth(h, di, g.ncols);

    const auto weighRow = [&](int i) {
        for (int j = g.columns[i].firstColumn; j <= g.columns[i].lastColumn; ++j) {
            if (!(g.zones[i][j] > g.nodata)) {
                for (double** out : grid)
                    if (out) out[i][j] = g.nodata;
                continue;
            }
            if (regionCount < 2) {
                grids.weights1[i][j] = 1;
                continue;
            }
            RegionSearch search;
            const double own = g.regions[i][j];
            search.Start(regionCount, own, h, i, j);
            for (int k = std::max(1, i - reach); k <= std::min(g.nrows, i + reach); ++k) {
                const int di = i - k;
                const int s = halfWidth[static_cast<std::size_t>(std::abs(di))];
                const int l0 = std::max(1, j - s);
                const int l1 = std::min(g.ncols, j + s);
                const Run* run = std::lower_bound(runs.Begin(k), runs.End(k), l0,
                                                  [](const Run& r, int col) { return r.last < col; });
                RunVisit visit(search, di, j, k);
                for (; run != runs.End(k) && run->first <= l1; ++run)
                    if (run->value != own) visit.Apply(run->value, std::max(run->first, l0), std::min(run->last, l1));
            }
            search.Finish(h, i, j);
            grids.weights1[i][j] = search.weight1;
            grids.regions2[i][j] = search.region2;
            grids.weights2[i][j] = search.weight2;
            if (regionCount >= 3) {
                grids.regions3[i][j] = search.region3;
                grids.weights3[i][j] = search.weight3;
            }
        }
    };

    // Rows are independent and shared among the threads in one team. The
    // progress comes row by row in order: the first thread reports the rows
    // done so far between its own rows, and the rest once all are done, so
    // that no thread waits for the report.
    std::vector<std::atomic<bool>> done(static_cast<std::size_t>(g.nrows) + 1);
    int reported = 0;
    const auto report = [&] {
        while (reported < g.nrows && done[static_cast<std::size_t>(reported) + 1].load(std::memory_order_acquire)) {
            ++reported;
            if (progress) progress(reported);
        }
    };
#pragma omp parallel for schedule(runtime)
    for (int i = 1; i <= g.nrows; ++i) {
        weighRow(i);
        done[static_cast<std::size_t>(i)].store(true, std::memory_order_release);
        if (omp_get_thread_num() == 0) report();
    }
    report();
}

}  // namespace fluvor
