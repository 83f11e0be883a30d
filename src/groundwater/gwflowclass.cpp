#include "groundwater/gwflowclass.h"

#include "framework/unavailable_model.h"

namespace fluvor {

gwflowclass::gwflowclass(int& errorCode, const ModuleContext& context, StatisticsRegistryEntry*, int,
                         const std::string& sectionName, int subStepCount)
    : UnavailableProcessModel(errorCode, context, sectionName, subStepCount,
                              context.routingOnly || context.spinUpSwitch != 0, "groundwater flow model") {
    // A count of 0 is kept: such a run makes no sub-step.
    teilmodellklasse::SetSubSteps(subStepCount);
}

void gwflowclass::DeleteModule() { modelobject::DeleteModule(); }

void gwflowclass::SetSubSteps(int n) { teilmodellklasse::SetSubSteps(n); }

void gwflowclass::CreateTracerGrids(int& errorCode, int tracerCountIn, TracerSpec* tracerSettingsIn,
                                    StatisticsRegistryEntry* statisticsRegistry, int registryCount) {
    teilmodellklasse::CreateTracerGrids(errorCode, tracerCountIn, tracerSettingsIn, statisticsRegistry, registryCount);
}

void gwflowclass::DeleteTracerGrids() { teilmodellklasse::DeleteTracerGrids(); }

void gwflowclass::BeginGroundwaterStep(long, long, long, long, long, int) {}

void gwflowclass::ComputeGroundwaterSubStep(long, long, long, long, long, int) {}

void gwflowclass::FinishGroundwaterStep(long, long, long, long, long, int) {}

void gwflowclass::SetQg(double**) {}

void gwflowclass::SetRiverStorageRecords(RiverStorageRecord*) {}

void gwflowclass::FlushStatistics() {}

}  // namespace fluvor
