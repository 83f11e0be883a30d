#include "evapo/irrigationclass.h"

#include "framework/unavailable_model.h"

namespace fluvor {

// A spin-up with switch 1 leaves the irrigation inert whatever its switch, so
// nothing is missing from such a run.
irrigationclass::irrigationclass(int& errorCode, const ModuleContext& context, StatisticsRegistryEntry*, int,
                                 const std::string& sectionName)
    : UnavailableProcessModel(errorCode, context, sectionName, 0, context.routingOnly || context.spinUpSwitch == 1,
                              "irrigation model") {}

void irrigationclass::DeleteModule() {
    modelobject::DeleteModule();
}

void irrigationclass::CreateTracerGrids(int& errorCode, int tracerCountIn, TracerSpec* tracerSettingsIn,
                                        StatisticsRegistryEntry* statisticsRegistry, int registryCount) {
    teilmodellklasse::CreateTracerGrids(errorCode, tracerCountIn, tracerSettingsIn, statisticsRegistry, registryCount);
}

void irrigationclass::DeleteTracerGrids() { teilmodellklasse::DeleteTracerGrids(); }

void irrigationclass::ComputeIrrigation(long, long, long, long, long) {}

void irrigationclass::SetQg(double**) {}

ZoneSum* irrigationclass::GetIrrigationRecords() {
    return nullptr;
}

void irrigationclass::SetRiverStorageRecords(RiverStorageRecord*) {}

void irrigationclass::SetMaxIrrigationArrays(double**, double**) {}

void irrigationclass::SetRoutingTarget(RoutingTarget*) {}

void irrigationclass::SetAbfrel(AbfrelRecord*) {}

void irrigationclass::BindTracerStorageGrids() {}

void irrigationclass::FlushStatistics() {}

}  // namespace fluvor
