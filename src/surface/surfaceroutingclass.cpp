#include "surface/surfaceroutingclass.h"

#include "framework/unavailable_model.h"

namespace fluvor {

surfaceroutingclass::surfaceroutingclass(int& errorCode, const ModuleContext& context, StatisticsRegistryEntry*, int,
                                         const std::string& sectionName, int subStepCount)
    : UnavailableProcessModel(errorCode, context, sectionName, subStepCount,
                              context.routingOnly || context.spinUpSwitch != 0, "surface routing model") {
    // A count of 0 is kept: such a run makes no sub-step.
    teilmodellklasse::SetSubSteps(subStepCount);
}

void surfaceroutingclass::SetSubSteps(int n) { teilmodellklasse::SetSubSteps(n); }

void surfaceroutingclass::CreateTracerGrids(int& errorCode, int tracerCountIn, TracerSpec* tracerSettingsIn,
                                            StatisticsRegistryEntry* statisticsRegistry, int registryCount) {
    teilmodellklasse::CreateTracerGrids(errorCode, tracerCountIn, tracerSettingsIn, statisticsRegistry, registryCount);
}

void surfaceroutingclass::DeleteTracerGrids() { teilmodellklasse::DeleteTracerGrids(); }

void surfaceroutingclass::BeginRoutingStep(long, long, long, long, long, int) {}

void surfaceroutingclass::RouteSubStep(long, long, long, long, long, int) {}

void surfaceroutingclass::FinishRoutingStep(long, long, long, long, long, int) {}

// A model that is off only releases its base part.
void surfaceroutingclass::Shutdown(bool) { modelobject::DeleteModule(); }

void surfaceroutingclass::FlushStatistics() {}

double** surfaceroutingclass::GetQg() { return nullptr; }

void surfaceroutingclass::SetBaseflowInput(double**) {}

void surfaceroutingclass::SetDirectRunoffStorageConstants(double*) {}

void surfaceroutingclass::SetInterflowStorageConstants(double*) {}

void surfaceroutingclass::ReadStorageContent(const std::optional<std::string>&, int) {}

void surfaceroutingclass::SetDumpMode(bool dumpModeIn, bool closeAfterDumpIn, bool repairAfterDumpIn,
                                      long maxDumpFilesIn) {
    dumpMode = dumpModeIn;
    closeAfterDump = closeAfterDumpIn;
    repairAfterDump = repairAfterDumpIn;
    maxDumpFiles = maxDumpFilesIn;
}

}  // namespace fluvor
