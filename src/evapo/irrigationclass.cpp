#include "evapo/irrigationclass.h"

#include "framework/unavailable_model.h"

namespace fluvor {

irrigationclass::irrigationclass(int& errorCode, const ModuleContext& context, StatisticsRegistryEntry*, int,
                                 const std::string& sectionName) try
    : teilmodellklasse(ContextForSection(errorCode, context, sectionName)) {
    // A spin-up with switch 1 leaves the irrigation inert whatever its switch:
    // nothing is missing from such a run.
    if (spinUpSwitch == 1) {
        controlFile.Close();
        return;
    }
    RequireSwitchedOff(*this, routingOnly, "irrigation model", sectionName);
} catch (int code) {
    errorCode = code;
} catch (...) {
    errorCode = kUnexpectedConstructionError;
    throw kUnexpectedConstructionError;
}

void irrigationclass::DeleteModule() { modelobject::DeleteModule(); }

void irrigationclass::CreateTracerGrids(int& errorCode, int, TracerSpec*, StatisticsRegistryEntry*, int) {
    errorCode = 0;
}

void irrigationclass::DeleteTracerGrids() {}

void irrigationclass::ComputeIrrigation(long, long, long, long, long) {}

void irrigationclass::SetQg(double**) {}

ZoneSum* irrigationclass::GetIrrigationRecords() { return nullptr; }

void irrigationclass::SetRiverStorageRecords(RiverStorageRecord*) {}

void irrigationclass::SetMaxIrrigationArrays(double**, double**) {}

void irrigationclass::SetRoutingTarget(RoutingTarget*) {}

void irrigationclass::SetAbfrel(AbfrelRecord*) {}

void irrigationclass::BindTracerStorageGrids() {}

void irrigationclass::FlushStatistics() {}

}  // namespace fluvor
