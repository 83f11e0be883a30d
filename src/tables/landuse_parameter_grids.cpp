// The land-use parameter grids of the day.
#include "config/defaultini.h"

namespace fluvor {

// The table readers accept only empty land-use tables so far, so there are no
// land-use parameter grids to evaluate yet.
void defaultini::UpdateLanduseParameterGrids(long, long, long, long, long, int) {}

}  // namespace fluvor
