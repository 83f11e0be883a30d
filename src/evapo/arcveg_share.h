// The part of a cell that a land-use layer covers when the layers stand side
// by side (ArcVeg on).
#pragma once

namespace fluvor {

// The fraction grid holds no-data, or a negative value, where no table gave
// the layer a share (a layer without vegetation, say): such a layer covers no
// part of the cell, so none of its water, demand or store counts for the
// cell, and the no-data value never multiplies a water amount.
inline double ArcVegShare(double fraction) {
    return fraction > 0.0 ? fraction : 0.0;
}

}  // namespace fluvor
