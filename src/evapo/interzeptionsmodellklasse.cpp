#include "evapo/interzeptionsmodellklasse.h"

#include "framework/unavailable_model.h"

namespace fluvor {

interzeptionsmodellklasse::interzeptionsmodellklasse(int& errorCode, const ModuleContext& context,
                                                     StatisticsRegistryEntry*, int, const std::string& sectionName)
    : UnavailableProcessModel(errorCode, context, sectionName, 0, context.routingOnly, "interception model") {}

void interzeptionsmodellklasse::DeleteModule() { modelobject::DeleteModule(); }

void interzeptionsmodellklasse::CreateTracerGrids(int& errorCode, int tracerCountIn, TracerSpec* tracerSettingsIn,
                                                  StatisticsRegistryEntry* statisticsRegistry, int registryCount) {
    teilmodellklasse::CreateTracerGrids(errorCode, tracerCountIn, tracerSettingsIn, statisticsRegistry, registryCount);
}

void interzeptionsmodellklasse::DeleteTracerGrids() { teilmodellklasse::DeleteTracerGrids(); }

void interzeptionsmodellklasse::FlushStatistics() {}

void interzeptionsmodellklasse::ComputeInterception(long, long, long, long, long) {}

int interzeptionsmodellklasse::GetMethod() { return 0; }

}  // namespace fluvor
