#include "snow/snow_slide_order.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

namespace fluvor {

void ComputeMaxDeposition(const SlideDomain& domain, double** slope, double maxSlope, double maxFactor,
                          double** maxDeposition) {
    for (int r = 1; r <= domain.nrows; ++r)
        for (int c = 1; c <= domain.ncols; ++c) {
            if (domain.zone[r][c] == domain.nodata) {
                maxDeposition[r][c] = domain.nodata;
                continue;
            }
            const double s = slope[r][c];
            maxDeposition[r][c] = s >= maxSlope ? 0.0 : std::max(0.0, (1.0 - s / maxSlope) * maxFactor);
        }
}

namespace {

// An order-preserving integer image of a double: rising doubles give rising
// keys (negative values reversed below the positive ones); -0 and 0 are one
// elevation.
std::uint64_t SortKey(double value) {
    value += 0.0;
    std::uint64_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    return (bits & 0x8000000000000000ULL) ? ~bits : bits | 0x8000000000000000ULL;
}

// Positions 0..n-1 in the stable order of rising keys: a least-significant
// digit radix sort, 11 bits a pass (few enough buckets for the scatter to
// stay in the caches), passing over the digits that all keys share (the high
// digits of a basin's elevations mostly are).
std::vector<std::uint32_t> StableRising(std::vector<std::uint64_t> keys) {
    const std::size_t n = keys.size();
    // The keys travel with their positions, so that every pass reads both in
    // sequence.
    std::vector<std::uint32_t> order(n), nextOrder(n);
    std::vector<std::uint64_t> nextKeys(n);
    for (std::size_t i = 0; i < n; ++i) order[i] = static_cast<std::uint32_t>(i);
    constexpr int kBits = 11;
    constexpr std::uint64_t kMask = (1u << kBits) - 1;
    std::vector<std::size_t> count(kMask + 2);
    for (int shift = 0; shift < 64; shift += kBits) {
        std::fill(count.begin(), count.end(), 0);
        for (const std::uint64_t k : keys) ++count[((k >> shift) & kMask) + 1];
        if (n == 0 || count[((keys[0] >> shift) & kMask) + 1] == n) continue;
        for (std::size_t d = 1; d < count.size(); ++d) count[d] += count[d - 1];
        for (std::size_t j = 0; j < n; ++j) {
            const std::size_t to = count[(keys[j] >> shift) & kMask]++;
            nextKeys[to] = keys[j];
            nextOrder[to] = order[j];
        }
        keys.swap(nextKeys);
        order.swap(nextOrder);
    }
    return order;
}

}  // namespace

void ComputeElevationOrder(const SlideDomain& domain, double** elevation, double** orderRow, double** orderCol) {
    std::size_t counted = 0;
    for (int r = 1; r <= domain.nrows; ++r)
        for (int c = 1; c <= domain.ncols; ++c) counted += domain.zone[r][c] != domain.nodata;
    std::vector<std::uint64_t> keys;
    std::vector<std::int32_t> rows, cols;
    keys.reserve(counted);
    rows.reserve(counted);
    cols.reserve(counted);
    for (int r = 1; r <= domain.nrows; ++r)
        for (int c = 1; c <= domain.ncols; ++c)
            if (domain.zone[r][c] != domain.nodata) {
                keys.push_back(SortKey(elevation[r][c]));
                rows.push_back(r);
                cols.push_back(c);
            }
    // Rising elevation, equal elevations in row-major order; read from the
    // end, the ranking runs from the top with equals in reverse order.
    const std::vector<std::uint32_t> rising = StableRising(std::move(keys));
    auto top = rising.rbegin();
    for (int r = 1; r <= domain.nrows; ++r)
        for (int c = 1; c <= domain.ncols; ++c) {
            if (domain.zone[r][c] == domain.nodata) {
                orderRow[r][c] = domain.nodata;
                orderCol[r][c] = domain.nodata;
                continue;
            }
            orderRow[r][c] = rows[*top];
            orderCol[r][c] = cols[*top];
            ++top;
        }
}

}  // namespace fluvor
