#include "evapo/verdunstungsmodellklasse.h"

#include "framework/unavailable_model.h"

namespace fluvor {

verdunstungsmodellklasse::verdunstungsmodellklasse(int& errorCode, const ModuleContext& context,
                                                   StatisticsRegistryEntry*, int, const std::string& sectionName)
    : UnavailableProcessModel(errorCode, context, sectionName, 0, context.routingOnly, "evapotranspiration model") {}

void verdunstungsmodellklasse::DeleteModule() { modelobject::DeleteModule(); }

void verdunstungsmodellklasse::SetSubSteps(int n) { teilmodellklasse::SetSubSteps(n); }

void verdunstungsmodellklasse::CreateTracerGrids(int& errorCode, int tracerCountIn, TracerSpec* tracerSettingsIn,
                                                 StatisticsRegistryEntry* statisticsRegistry, int registryCount) {
    teilmodellklasse::CreateTracerGrids(errorCode, tracerCountIn, tracerSettingsIn, statisticsRegistry, registryCount);
}

void verdunstungsmodellklasse::DeleteTracerGrids() { teilmodellklasse::DeleteTracerGrids(); }

void verdunstungsmodellklasse::FlushStatistics() {}

void verdunstungsmodellklasse::SetSnowStorageInput(double**) {}

int verdunstungsmodellklasse::SetRadiationCorrectionGrid(double**) { return flowControl; }

void verdunstungsmodellklasse::ComputeEvapotranspiration(long, long, long, long, long) {}

void verdunstungsmodellklasse::ComputeSnowEvaporation(long, long, long, long, long) {}

void verdunstungsmodellklasse::BeginRealEvapotranspiration(long, long, long, long, long, int) {}

void verdunstungsmodellklasse::ProcessSubStep(long, long, long, long, long, int) {}

void verdunstungsmodellklasse::FinishRealEvapotranspiration(long, long, long, long, long, int) {}

void verdunstungsmodellklasse::InitLakeModel(const std::string&) {}

void verdunstungsmodellklasse::SetSnowModelMethod(int) {}

}  // namespace fluvor
