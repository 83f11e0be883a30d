#include "app/data_assimilation.h"

#include "app/optional_section.h"
#include "framework/unavailable_model.h"

namespace fluvor {

namespace {

const char* const kSection = "data_assimilation";

}  // namespace

data_assimilation::data_assimilation(const ModuleContext& context, int& errorCode, int subStepCountIn,
                                     const ReservoirList* reservoirsIn,
                                     std::int64_t* lakeCellsPerMPIRankIn) try
    : teilmodellklasse(OptionalSectionContext(errorCode, context, kSection)),
      subStepCount(subStepCountIn),
      reservoirs(reservoirsIn),
      lakeCellsPerMPIRank(lakeCellsPerMPIRankIn) {
    // Channel routing alone has no states to overwrite.
    RequireSwitchedOff(*this, routingOnly, "data assimilation", kSection);
} catch (int code) {
    errorCode = code;
}

void data_assimilation::Assimilate(long, long, long, long, long) {}

void data_assimilation::Flush() {}

void data_assimilation::DeleteTracerGrids() {}

void data_assimilation::DeleteModule() { teilmodellklasse::DeleteModule(); }

}  // namespace fluvor
