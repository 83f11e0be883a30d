// The surface water the soil model takes back from the surface routing: what
// the routing left on the land goes into the column again in the next
// sub-step, and what does not infiltrate leaves as direct runoff once more.
// The direct-runoff and infiltration-excess statistics count only the water
// beyond that.
#include <algorithm>

#include "unsatzone/unsatzonmodellklasse.h"

namespace fluvor {

void unsatzonmodellklasse::KeepCarriedSurfaceWater() {
    // Only the silting-up model hands the routing's water over at the start
    // of a step; without it the soil takes the storage itself every sub-step.
    if (!surfaceRoutingActive || routedSurfaceWater == nullptr || siltingUpIsSurfaceStorage) {
        carriedSurfaceWater.clear();
        return;
    }
    const std::size_t columns = static_cast<std::size_t>(ncols) + 1;
    carriedSurfaceWater.assign(static_cast<std::size_t>(lastOwnRow - firstOwnRow + 1) * columns, 0.0);
    for (int r = firstOwnRow; r <= lastOwnRow; ++r)
        for (int c = 1; c <= ncols; ++c)
            carriedSurfaceWater[static_cast<std::size_t>(r - firstOwnRow) * columns + static_cast<std::size_t>(c)] =
                std::max(routedSurfaceWater[r][c], 0.0);
}

double unsatzonmodellklasse::SurfaceWaterTakenBack(int r, int c) const {
    if (!surfaceRoutingActive || routedSurfaceWater == nullptr) return 0.0;
    double taken = takeRoutedSurfaceWater ? std::max(routedSurfaceWater[r][c], 0.0) : 0.0;
    if (!carriedSurfaceWater.empty())
        taken += carriedSurfaceWater[static_cast<std::size_t>(r - firstOwnRow) * (static_cast<std::size_t>(ncols) + 1) +
                                     static_cast<std::size_t>(c)] /
                 std::max(1, subSteps);
    return taken;
}

double unsatzonmodellklasse::NewDirectRunoff(int r, int c) const {
    const double runoff = directflow.grid ? directflow.grid[r][c] : 0.0;
    // The water taken back runs off first; the rest of the runoff is new.
    return surfaceRoutingActive ? std::max(runoff - SurfaceWaterTakenBack(r, c), 0.0) : runoff;
}

double unsatzonmodellklasse::NewInfiltrationExcess(int r, int c) const {
    const double excess = infiltrationExcess.grid ? infiltrationExcess.grid[r][c] : 0.0;
    // Likewise the excess: the water standing on the land that failed to soak
    // in was counted in the step it first ran off, not again every step.
    return surfaceRoutingActive ? std::max(excess - SurfaceWaterTakenBack(r, c), 0.0) : excess;
}

}  // namespace fluvor
