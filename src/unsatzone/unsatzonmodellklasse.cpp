#include "unsatzone/unsatzonmodellklasse.h"

#include "framework/unavailable_model.h"

namespace fluvor {

namespace {

constexpr int kPreSpinUpWithoutHeatTransfer = 1040;

}  // namespace

unsatzonmodellklasse::unsatzonmodellklasse(int& errorCode, const ModuleContext& context, StatisticsRegistryEntry*, int,
                                           const std::string& sectionName, const std::vector<RiverLink*>*,
                                           const LinkCellLists*, const LinkCellLists*, int subStepCount)
    : UnavailableProcessModel(errorCode, context, sectionName, subStepCount, context.routingOnly,
                              "unsaturated zone model") {
    // A count of 0 is kept: such a run makes no sub-step.
    teilmodellklasse::SetSubSteps(subStepCount);
}

void unsatzonmodellklasse::SetSubSteps(int n) { teilmodellklasse::SetSubSteps(n); }

void unsatzonmodellklasse::CreateTracerGrids(int& errorCode, int tracerCountIn, TracerSpec* tracerSettingsIn,
                                             StatisticsRegistryEntry* statisticsRegistry, int registryCount) {
    teilmodellklasse::CreateTracerGrids(errorCode, tracerCountIn, tracerSettingsIn, statisticsRegistry, registryCount);
}

void unsatzonmodellklasse::DeleteTracerGrids() { teilmodellklasse::DeleteTracerGrids(); }

std::optional<std::string> unsatzonmodellklasse::GetStorageContentFileName() { return std::nullopt; }

void unsatzonmodellklasse::FlushStatistics() {}

void unsatzonmodellklasse::ComputeStorageCapacityGrid() {}

double** unsatzonmodellklasse::GetQg() { return nullptr; }

double** unsatzonmodellklasse::GetQBb() { return nullptr; }

double* unsatzonmodellklasse::GetInterflowStorageConstants() { return nullptr; }

double* unsatzonmodellklasse::GetDirectRunoffStorageConstants() { return nullptr; }

RiverStorageRecord* unsatzonmodellklasse::GetRiverStorageRecords() { return nullptr; }

void unsatzonmodellklasse::BeginSoilStep(long, long, long, long, long, int) {}

void unsatzonmodellklasse::ComputeSoilSubStep(long, long, long, long, long, int) {}

void unsatzonmodellklasse::FinishSoilStep(long, long, long, long, long, int) {}

// A model that is off only releases its base part.
void unsatzonmodellklasse::Shutdown(bool) { modelobject::DeleteModule(); }

int unsatzonmodellklasse::GetReadGridFlag() { return readgrid; }

void unsatzonmodellklasse::ApplyExternalGroundwaterTable(int) {}

void unsatzonmodellklasse::SetSurfaceRoutingActive(bool) {}

// The pre-spin-up sets soil temperatures through the heat transfer of this
// model; without it the run would go on with soil temperatures nobody set.
void unsatzonmodellklasse::AccumulatePreSpinUp(long, long, long, long, long) {
    WriteEntry("FATAL: heat transfer model not active in unsatzon_model. This is required for pre-SpinUp!",
               "[end-entry]");
    throw kPreSpinUpWithoutHeatTransfer;
}

void unsatzonmodellklasse::FinishPreSpinUp() {}

void unsatzonmodellklasse::SetDumpMode(bool, bool, bool, long) {}

void unsatzonmodellklasse::SelectWaterInputGrid(bool) {}

bool unsatzonmodellklasse::IsHeatTransferActive() { return false; }

bool unsatzonmodellklasse::IsLayeredSnowActive() { return false; }

SoilTableEntry* unsatzonmodellklasse::GetLayeredSnowProperties() { return nullptr; }

double unsatzonmodellklasse::GetTOffsetFreshSnow() { return 0; }

int unsatzonmodellklasse::prepareMPIReinfiltration() { return 0; }

}  // namespace fluvor
