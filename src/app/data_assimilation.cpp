#include "app/data_assimilation.h"

#include "app/optional_section.h"

namespace fluvor {

namespace {

const char* const kSection = "data_assimilation";

}  // namespace

// Channel routing alone has no states to overwrite: routing-only mode keeps
// the module off.
data_assimilation::data_assimilation(const ModuleContext& context, int& errorCode, int subStepCountIn,
                                     const ReservoirList* reservoirsIn, std::int64_t* lakeCellsPerMPIRankIn)
    : UnavailableProcessModel(errorCode, WithOptionalSection(context), kSection, 0, context.routingOnly,
                              "data assimilation"),
      subStepCount(subStepCountIn),
      reservoirs(reservoirsIn),
      lakeCellsPerMPIRank(lakeCellsPerMPIRankIn) {}

void data_assimilation::Assimilate(long, long, long, long, long) {}

void data_assimilation::Flush() {}

void data_assimilation::DeleteTracerGrids() {}

void data_assimilation::DeleteModule() { UnavailableProcessModel::DeleteModule(); }

}  // namespace fluvor
