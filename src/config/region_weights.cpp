#include "config/region_weights.h"

#include <omp.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <limits>
#include <numeric>

#include "framework/zone_ranking.h"

namespace fluvor {

namespace {

// What one thread finds in its band of rows, in row order: the codes it meets
// first (up to one more than a grid may hold), with the value and position of
// their first cell and the sums over their cells, and its first cell whose
// value is not a region code. It stops at that cell, or at one code more: no
// cell after either can change the ranking's result.
struct RegionScan {
    struct Code {
        int code = 0;
        double value = 0;     // first met
        std::int64_t at = 0;  // row-major position of the first cell
        std::int64_t rowSum = 0, columnSum = 0, cells = 0;
    };
    std::vector<Code> codes;
    std::int64_t errorAt = std::numeric_limits<std::int64_t>::max();
    RegionRankingResult error = RegionRankingResult::Ranked;

    void Rows(double** regions, double** zones, int fromRow, int toRow, int ncols, double nodata) {
        std::size_t last = 0;  // the code of the previous cell, mostly the same
        for (int row = fromRow; row <= toRow; ++row) {
            for (int col = 1; col <= ncols; ++col) {
                if (zones[row][col] == nodata) continue;
                const double value = regions[row][col];
                // The code is the value rounded down; tested before any
                // conversion so that no value can overflow it.
                const std::int64_t at = static_cast<std::int64_t>(row) * (ncols + 1) + col;
                if (!(value >= 1.0 && value < kMaxRegionCode + 1.0))
                    return Fail(at, RegionRankingResult::CodeOutOfRange);
                if (value == nodata) return Fail(at, RegionRankingResult::NodataRegion);
                const int code = static_cast<int>(value);
                if (last >= codes.size() || codes[last].code != code) {
                    last = 0;
                    while (last < codes.size() && codes[last].code != code) ++last;
                    if (last == codes.size()) {
                        if (codes.size() > kMaxRegions) return;
                        codes.push_back(Code{code, value, at});
                    }
                }
                Code& found = codes[last];
                found.rowSum += row;
                found.columnSum += col;
                found.cells += 1;
            }
        }
    }

private:
    void Fail(std::int64_t at, RegionRankingResult result) {
        errorAt = at;
        error = result;
    }
};

}  // namespace

RegionRankingResult RankRegionGrid(double** regions, double** zones, int nrows, int ncols, double nodata,
                                   RegionRanking& ranking) {
    // Each thread scans a band of rows; the first cells of the codes over all
    // bands, in row-major order, are the order in which one pass meets them.
    std::vector<RegionScan> scans(static_cast<std::size_t>(omp_get_max_threads()));
#pragma omp parallel num_threads(static_cast<int>(scans.size()))
    {
        const int bands = omp_get_num_threads(), band = omp_get_thread_num();
        const int fromRow = 1 + static_cast<int>(static_cast<std::int64_t>(nrows) * band / bands);
        const int toRow = static_cast<int>(static_cast<std::int64_t>(nrows) * (band + 1) / bands);
        scans[static_cast<std::size_t>(band)].Rows(regions, zones, fromRow, toRow, ncols, nodata);
    }
    std::int64_t errorAt = std::numeric_limits<std::int64_t>::max();
    RegionRankingResult error = RegionRankingResult::Ranked;
    std::vector<RegionScan::Code> codes;
    for (const RegionScan& scan : scans) {
        if (scan.errorAt < errorAt) {
            errorAt = scan.errorAt;
            error = scan.error;
        }
        for (const RegionScan::Code& found : scan.codes) {
            auto same = std::find_if(codes.begin(), codes.end(),
                                     [&found](const RegionScan::Code& c) { return c.code == found.code; });
            if (same == codes.end()) {
                codes.push_back(found);
                continue;
            }
            if (found.at < same->at) {
                same->at = found.at;
                same->value = found.value;
            }
            same->rowSum += found.rowSum;
            same->columnSum += found.columnSum;
            same->cells += found.cells;
        }
    }
    std::sort(codes.begin(), codes.end(),
              [](const RegionScan::Code& a, const RegionScan::Code& b) { return a.at < b.at; });
    if (codes.size() > kMaxRegions && codes[kMaxRegions].at < errorAt) return RegionRankingResult::TooManyRegions;
    if (error != RegionRankingResult::Ranked) return error;

    const int count = static_cast<int>(codes.size());
    int maxCode = 0;
    for (const RegionScan::Code& c : codes) maxCode = std::max(maxCode, c.code);
    // Numbered in ascending value.
    std::sort(codes.begin(), codes.end(),
              [](const RegionScan::Code& a, const RegionScan::Code& b) { return a.value < b.value; });
    std::vector<int> index(static_cast<std::size_t>(maxCode) + 1, 0);
    std::vector<RegionRecord> list(static_cast<std::size_t>(count) + 1);
    for (int n = 1; n <= count; ++n) {
        const RegionScan::Code& c = codes[static_cast<std::size_t>(n) - 1];
        index[static_cast<std::size_t>(c.code)] = n;
        // Index sums in 64 bits: a large grid's sums pass the int range.
        RegionRecord& record = list[static_cast<std::size_t>(n)];
        record.cellCount = static_cast<double>(c.cells);
        record.centreRow = static_cast<int>(c.rowSum / c.cells);
        record.centreColumn = static_cast<int>(c.columnSum / c.cells);
        record.meanRow = static_cast<double>(c.rowSum) / record.cellCount;
        record.meanColumn = static_cast<double>(c.columnSum) / record.cellCount;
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
            if (!ValidZoneCell(g.zones[row][col], g.nodata)) g.regions[row][col] = g.nodata;

    const RowRuns runs(g.regions, g.nrows, g.ncols, g.nodata);
    // Row offsets beyond the grid are never needed.
    const int reach = h >= g.nrows ? g.nrows : static_cast<int>(h);
    std::vector<int> halfWidth(static_cast<std::size_t>(reach) + 1);
    for (int di = 0; di <= reach; ++di) halfWidth[static_cast<std::size_t>(di)] = DiscHalfWidth(h, di, g.ncols);

    const auto weighRow = [&](int i) {
        for (int j = g.columns[i].firstColumn; j <= g.columns[i].lastColumn; ++j) {
            if (!ValidZoneCell(g.zones[i][j], g.nodata)) {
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
