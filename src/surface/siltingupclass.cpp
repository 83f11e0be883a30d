#include "surface/siltingupclass.h"

#include "framework/unavailable_model.h"

namespace fluvor {

siltingupclass::siltingupclass(int& errorCode, const ModuleContext& context, StatisticsRegistryEntry*, int,
                               const std::string& sectionName)
    : UnavailableProcessModel(errorCode, context, sectionName, 0, context.routingOnly, "silting-up model") {}

void siltingupclass::DeleteModule() { modelobject::DeleteModule(); }

void siltingupclass::CreateTracerGrids(int& errorCode, int tracerCountIn, TracerSpec* tracerSettingsIn,
                                       StatisticsRegistryEntry* statisticsRegistry, int registryCount) {
    teilmodellklasse::CreateTracerGrids(errorCode, tracerCountIn, tracerSettingsIn, statisticsRegistry, registryCount);
}

void siltingupclass::DeleteTracerGrids() { teilmodellklasse::DeleteTracerGrids(); }

void siltingupclass::ComputeSiltingUp(long, long, long, long, long) {}

void siltingupclass::FlushStatistics() {}

void siltingupclass::SelectWaterInputGrid(bool) {}

}  // namespace fluvor
