// The values of the time-series files that drive the routing (inflows,
// abstractions): a record of -9998 or below is missing, the -9999 that such
// files write where no value was measured.
#pragma once

namespace fluvor {

inline bool IsMissingTableValue(double value) { return value <= -9998; }

}  // namespace fluvor
