// The area shares of the sub-basins that the routing model builds and the
// irrigation model reads (arrays of nSub + 1 doubles, owned by the routing
// model).
#pragma once

namespace fluvor {

struct AbfrelRecord {
    // Entry 0: total area of all sub-basins, km2; entry i: the share of
    // sub-basin i (of everything its routing element drains, for a sub-basin
    // with a description).
    double* areaFactors = nullptr;
    // 1.0, or the area divisor of the sub-basin's routing description.
    double* areaDivisors = nullptr;
};

}  // namespace fluvor
