#include "config/mpi_decomposition.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace fluvor {

std::vector<double> PerformanceWeights(const std::vector<double>& times) {
    std::vector<double> weights(times.size());
    for (std::size_t i = 0; i < times.size(); ++i) {
        // A time that is not a finite positive number with a finite inverse
        // (an overflowing 1e400, a denormal 1e-320) is no measurement: it
        // counts as unreadable content, whose raw weight is 1.
        const double raw = times[i] > 0 ? 1.0 / times[i] : 1.0;
        weights[i] = std::isfinite(times[i]) && std::isfinite(raw) ? raw : 1.0;
    }
    double sum = std::accumulate(weights.begin(), weights.end(), 0.0);
    if (!std::isfinite(sum)) {
        // Raw weights near the largest double overflow their sum: shares
        // relative to the largest keep the same ratios.
        const double largest = *std::max_element(weights.begin(), weights.end());
        for (double& w : weights) w /= largest;
        sum = std::accumulate(weights.begin(), weights.end(), 0.0);
    }
    for (double& w : weights) w /= sum;
    return weights;
}

CellQuotas ComputeQuotas(std::int64_t regularCells, const std::vector<std::int64_t>& linkSizes,
                         const std::vector<double>& weights) {
    const std::int64_t riverCells = std::accumulate(linkSizes.begin(), linkSizes.end(), std::int64_t{0});
    const std::int64_t total = regularCells + riverCells;
    const auto processes = weights.size();
    CellQuotas result;
    result.cells.assign(processes, 0);
    result.linkOwner.assign(linkSizes.size(), 0);
    std::int64_t regularSum = 0, linkSum = 0;
    std::size_t next = 0;
    for (std::size_t i = 0; i < processes; ++i) {
        std::int64_t q = i + 1 < processes
                             ? static_cast<std::int64_t>(std::floor(static_cast<double>(total) * weights[i] + 0.4999))
                             : total - regularSum - linkSum;
        while (next < linkSizes.size()) {
            q -= linkSizes[next];
            linkSum += linkSizes[next];
            result.linkOwner[next] = static_cast<int>(i);
            if (q < 1) q = 1;
            ++next;
            if (next == linkSizes.size() || q <= linkSizes[next]) break;
        }
        result.cells[i] = q;
        regularSum += q;
    }
    return result;
}

namespace {

// Where the hand-out stands: the process taking cells and what is left of its
// quota.
struct HandOut {
    int current = 0;
    std::int64_t left = 0;
};

// The hand-out after count more cells that use quota. A process moves on when
// what is left of its quota reaches exactly 0; process 0, or one whose quota
// was not positive, takes every cell that follows.
HandOut Advance(HandOut h, std::int64_t count, const std::vector<std::int64_t>& quotas) {
    while (count > 0) {
        if (h.current == 0 || h.left <= 0 || count < h.left) {
            h.left -= count;
            return h;
        }
        count -= h.left;
        --h.current;
        h.left = quotas[static_cast<std::size_t>(h.current)];
    }
    return h;
}

}  // namespace

void AssignCells(double** zone, double** riverLinks, int nrows, int ncols, double nodata,
                 const std::vector<std::int64_t>& quotas, double** regions, std::vector<int>& firstRow,
                 std::vector<int>& lastRow, std::vector<std::int64_t>& cellCounts) {
    const int processes = static_cast<int>(quotas.size());
    firstRow.assign(quotas.size(), -1);
    lastRow.assign(quotas.size(), -1);
    cellCounts.assign(quotas.size(), 0);
    if (processes == 0) return;
    const auto rowCount = static_cast<std::size_t>(std::max(nrows, 0)) + 1;

    // The cells of a row that use quota; from them where the hand-out stands
    // at the start of every row, so that the rows can be handed out apart.
    std::vector<std::int64_t> quotaCells(rowCount, 0);
#pragma omp parallel for schedule(runtime)
    for (int r = 1; r <= nrows; ++r) {
        std::int64_t n = 0;
        for (int c = 1; c <= ncols; ++c)
            if (ValidZoneCell(zone[r][c], nodata) && !(riverLinks && riverLinks[r][c] > 0)) ++n;
        quotaCells[static_cast<std::size_t>(r)] = n;
    }
    std::vector<HandOut> rowStart(rowCount);
    HandOut h{processes - 1, quotas.back()};
    for (int r = 1; r <= nrows; ++r) {
        rowStart[static_cast<std::size_t>(r)] = h;
        h = Advance(h, quotaCells[static_cast<std::size_t>(r)], quotas);
    }

    // Every cell of a row gets its process or none; the processes of a row
    // run down without a gap from that of its first valid cell to that of its
    // last.
    std::vector<int> highest(rowCount, -1), lowest(rowCount, -1);
#pragma omp parallel
    {
        std::vector<std::int64_t> ownCounts(quotas.size(), 0);
#pragma omp for schedule(runtime)
        for (int r = 1; r <= nrows; ++r) {
            const auto i = static_cast<std::size_t>(r);
            HandOut at = rowStart[i];
            double* const out = regions[r];
            out[0] = kNoOwnerProcess;
            for (int c = 1; c <= ncols; ++c) {
                if (!ValidZoneCell(zone[r][c], nodata)) {
                    out[c] = kNoOwnerProcess;
                    continue;
                }
                out[c] = at.current;
                ++ownCounts[static_cast<std::size_t>(at.current)];
                if (highest[i] < 0) highest[i] = at.current;
                lowest[i] = at.current;
                if (riverLinks && riverLinks[r][c] > 0) continue;
                if (--at.left == 0 && at.current > 0) at.left = quotas[static_cast<std::size_t>(--at.current)];
            }
        }
#pragma omp critical(fluvor_assign_cells)
        for (std::size_t p = 0; p < ownCounts.size(); ++p) cellCounts[p] += ownCounts[p];
    }
    for (int r = 1; r <= nrows; ++r) {
        const auto i = static_cast<std::size_t>(r);
        for (int p = lowest[i]; p <= highest[i] && highest[i] >= 0; ++p) {
            const auto q = static_cast<std::size_t>(p);
            if (firstRow[q] < 0) firstRow[q] = r;
            lastRow[q] = r;
        }
    }
}

void MarkHalo(double** regions, double** halo, int fromRow, int toRow, int nrows, int ncols, int own) {
    // A valid cell of another process becomes a halo cell when one of its
    // eight neighbours is an own cell of the rows fromRow..toRow. Each cell is
    // decided on its own, so the rows are shared among the threads.
    const int first = std::max(1, fromRow - 1);
    const int last = std::min(nrows, toRow + 1);
#pragma omp parallel for schedule(runtime)
    for (int r = first; r <= last; ++r) {
        const int upper = std::max(fromRow, r - 1);
        const int lower = std::min(toRow, r + 1);
        for (int c = 1; c <= ncols; ++c) {
            const double v = regions[r][c];
            if (v == own || v == kNoOwnerProcess) continue;
            const int left = std::max(1, c - 1);
            const int right = std::min(ncols, c + 1);
            bool nextToOwn = false;
            for (int nr = upper; nr <= lower && !nextToOwn; ++nr)
                for (int nc = left; nc <= right && !nextToOwn; ++nc) nextToOwn = regions[nr][nc] == own;
            if (nextToOwn) halo[r][c] = v;
        }
    }
}

std::vector<MPIHaloStrip> ReceiveStrips(double** regions, double** halo, int fromRow, int toRow, int ncols,
                                        std::vector<int>& wanted) {
    std::vector<MPIHaloStrip> strips;
    for (int r = fromRow; r <= toRow; ++r) {
        double previousHalo = -1, previousRegion = -1;
        for (int c = 1; c <= ncols; ++c) {
            const double h = halo[r][c];
            // Only a process number names a peer.
            if (!(h >= 0) || h >= static_cast<double>(wanted.size())) {
                previousHalo = previousRegion = -1;
                continue;
            }
            const int peer = static_cast<int>(h);
            if (h == previousHalo && regions[r][c] == previousRegion) {
                ++strips.back().cellCount;
            } else if (strips.empty() || strips.back().peer != peer || strips.back().row != r) {
                strips.push_back({r, c, 1, peer});
                ++wanted[static_cast<std::size_t>(peer)];
            } else {
                strips.back().cellCount = c - strips.back().firstColumn + 1;
            }
            previousHalo = h;
            previousRegion = regions[r][c];
        }
    }
    return strips;
}

}  // namespace fluvor
