#include "app/data_assimilation.h"

namespace fluvor {

namespace {

constexpr int kNotAvailable = 103;

ModuleContext OptionalSection(ModuleContext context) {
    context.sectionName = "data_assimilation";
    context.sectionRequired = false;
    return context;
}

}  // namespace

data_assimilation::data_assimilation(const ModuleContext& context, int& errorCode, int subStepCountIn,
                                     const std::vector<SP_class*>* reservoirsIn,
                                     std::int64_t* lakeCellsPerMPIRankIn)
    : teilmodellklasse(OptionalSection(context)),
      subStepCount(subStepCountIn),
      reservoirs(reservoirsIn),
      lakeCellsPerMPIRank(lakeCellsPerMPIRankIn) {
    errorCode = 0;
    // Channel routing alone has no states to overwrite.
    if (routingOnly) flowControl = 0;
    if (flowControl == 0) return;
    WriteEntry("FATAL: the data assimilation (section [data_assimilation]) is not available in this build yet",
               "[end-entry]");
    errorCode = kNotAvailable;
}

void data_assimilation::Assimilate(long, long, long, long, long) {}

void data_assimilation::Flush() {}

void data_assimilation::DeleteTracerGrids() {}

void data_assimilation::DeleteModule() { teilmodellklasse::DeleteModule(); }

}  // namespace fluvor
