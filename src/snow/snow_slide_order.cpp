#include "snow/snow_slide_order.h"

#include <algorithm>
#include <cstdint>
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

// A cell of the ranking: its elevation and its row-major position among the
// counted cells.
struct RankedCell {
    double elevation;
    std::int32_t row;
    std::int32_t col;
};

}  // namespace

void ComputeElevationOrder(const SlideDomain& domain, double** elevation, double** orderRow, double** orderCol) {
    std::vector<RankedCell> cells;
    for (int r = 1; r <= domain.nrows; ++r)
        for (int c = 1; c <= domain.ncols; ++c)
            if (domain.zone[r][c] != domain.nodata) cells.push_back({elevation[r][c], r, c});
    // Rising elevation, equal elevations in row-major order; read from the
    // end, the ranking runs from the top with equals in reverse order.
    std::stable_sort(cells.begin(), cells.end(),
                     [](const RankedCell& a, const RankedCell& b) { return a.elevation < b.elevation; });
    auto top = cells.rbegin();
    for (int r = 1; r <= domain.nrows; ++r)
        for (int c = 1; c <= domain.ncols; ++c) {
            if (domain.zone[r][c] == domain.nodata) {
                orderRow[r][c] = domain.nodata;
                orderCol[r][c] = domain.nodata;
                continue;
            }
            orderRow[r][c] = top->row;
            orderCol[r][c] = top->col;
            ++top;
        }
}

}  // namespace fluvor
