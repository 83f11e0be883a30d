// The river water the soil columns along a channel take back into the ground
// leaves the channel's inflow with its solutes.
#pragma once

#include <algorithm>

namespace fluvor {

// Concentration of an inflow of `water` (mm) at `concentration` after
// `withdrawn` mm of it left at `withdrawnConcentration` (the river's, at
// which the cells took it): the solute the cells took leaves with the water.
// A withdrawal that takes the whole inflow leaves no solute; one that would
// take more solute than the inflow holds leaves it empty. Nothing withdrawn
// leaves the concentration as it was.
inline double ConcentrationAfterWithdrawal(double water, double concentration, double withdrawn,
                                           double withdrawnConcentration) {
    if (!(withdrawn > 0)) return concentration;
    const double left = water - withdrawn;
    if (!(left > 0)) return 0;
    return std::max(0.0, (water * concentration - withdrawn * withdrawnConcentration) / left);
}

}  // namespace fluvor
