// The river water the soil columns along a channel take back into the ground
// leaves the channel's inflow with its solutes.
#pragma once

#include <algorithm>

namespace fluvor {

// Concentration of an inflow of `water` (mm) at `concentration` after
// `withdrawn` mm of it left at `withdrawnConcentration` (the river's, at
// which the cells took it): the solute the cells took leaves with the water.
// The remaining water keeps the remaining solute: a withdrawal that takes
// the whole inflow exactly leaves none; one that would take more solute than
// a remaining inflow holds leaves it empty. One that takes more water than
// the inflow holds leaves a negative inflow, a debt the channel pays back
// from the water after it, and that debt owes the solute the cells took
// beyond the inflow's: its concentration is the remaining solute over the
// remaining water, whatever their signs. Nothing withdrawn leaves the
// concentration as it was.
inline double ConcentrationAfterWithdrawal(double water, double concentration, double withdrawn,
                                           double withdrawnConcentration) {
    if (!(withdrawn > 0)) return concentration;
    const double left = water - withdrawn;
    if (left == 0) return 0;
    if (left < 0) return (water * concentration - withdrawn * withdrawnConcentration) / left;
    return std::max(0.0, (water * concentration - withdrawn * withdrawnConcentration) / left);
}

}  // namespace fluvor
