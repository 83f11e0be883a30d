#include "gridio/row_distribution.h"

#include "gridio/row_exchange.h"

namespace fluvor {

void ScatterWholeGrid(modelobject& owner, double** grid) { MPIScatterGrid(owner, 0, grid); }

void ExchangeGridHalo(modelobject& owner, double** grid) { MPIExchangeHalo(owner, 0, grid); }

// ScatterWholeStack lives with the run moves in row_exchange.cpp.

}  // namespace fluvor
