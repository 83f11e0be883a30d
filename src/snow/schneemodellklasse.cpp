#include "snow/schneemodellklasse.h"

#include "framework/unavailable_model.h"

namespace fluvor {

schneemodellklasse::schneemodellklasse(int& errorCode, const ModuleContext& context, StatisticsRegistryEntry*, int,
                                       const std::string& sectionName)
    : UnavailableProcessModel(errorCode, context, sectionName, 0, context.routingOnly, "snow model") {}

void schneemodellklasse::DeleteModule() { modelobject::DeleteModule(); }

void schneemodellklasse::CreateTracerGrids(int& errorCode, int tracerCountIn, TracerSpec* tracerSettingsIn,
                                           StatisticsRegistryEntry* statisticsRegistry, int registryCount) {
    teilmodellklasse::CreateTracerGrids(errorCode, tracerCountIn, tracerSettingsIn, statisticsRegistry, registryCount);
}

void schneemodellklasse::DeleteTracerGrids() { teilmodellklasse::DeleteTracerGrids(); }

void schneemodellklasse::ComputeSnow(long, long, long, long, long) {}

void schneemodellklasse::FinishSnowStep(long, long, long, long, long) {}

void schneemodellklasse::FlushStatistics() {}

void schneemodellklasse::SetRadiationCorrectionGrid(double**) {}

double** schneemodellklasse::GetSnowStorageGrid() { return nullptr; }

void schneemodellklasse::SetQg(double**) {}

void schneemodellklasse::InitLakeModel(const std::string&) {}

void schneemodellklasse::ReadStorageContent(const std::optional<std::string>&, int) {}

int schneemodellklasse::GetMethod() { return 0; }

void schneemodellklasse::BindPrecipitationInput(bool) {}

void schneemodellklasse::SetHeatTransferActive(bool active) { heatTransferActive = active; }

bool schneemodellklasse::IsHeatTransferActive() { return heatTransferActive; }

void schneemodellklasse::BindLayeredSnowGrids(bool, SoilTableEntry*, double) {}

bool schneemodellklasse::IsLayeredSnowActive() { return layeredSnowActive; }

void schneemodellklasse::SetDumpMode(bool, bool, bool, long) {}

}  // namespace fluvor
