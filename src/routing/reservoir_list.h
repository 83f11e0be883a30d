// Every lake and reservoir of the routing network, in description order. The
// application owns the list; the reservoirs belong to the routing model.
#pragma once

#include <vector>

namespace fluvor {

class SP_class;

using ReservoirList = std::vector<SP_class*>;

}  // namespace fluvor
