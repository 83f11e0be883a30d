#include "gridio/row_distribution.h"

#include "framework/model_object.h"
#include "gridio/grid_io_report.h"

namespace fluvor {

namespace {

constexpr int kExchangeCode = 120;

}  // namespace

void RequireRowExchange(modelobject& owner) {
    if (owner.processCount <= 1) return;
    ReportFatal(owner.writer, kExchangeCode, "FATAL: the rows of grids and stacks cannot be exchanged between ",
                owner.processCount, " MPI processes in this build");
}

void ScatterWholeGrid(modelobject& owner, double** /*grid*/) { RequireRowExchange(owner); }

void ExchangeGridHalo(modelobject& owner, double** /*grid*/) { RequireRowExchange(owner); }

void ScatterWholeStack(modelobject& owner, double*** /*stack*/, int /*lastLevel*/) { RequireRowExchange(owner); }

}  // namespace fluvor
