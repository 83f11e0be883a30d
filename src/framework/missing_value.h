// The rule by which a cell value counts as missing: the grids' no-data value,
// anything below it (a file's own, lower no-data value read as it is) and a
// value that is no number. The zonal statistics skip such cells by the same
// rule; an amount is never taken from one.
#pragma once

namespace fluvor {

inline bool IsMissingValue(double value, double nodata) { return !(value > nodata); }

}  // namespace fluvor
