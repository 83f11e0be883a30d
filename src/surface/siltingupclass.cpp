#include "surface/siltingupclass.h"

#include "framework/unavailable_model.h"

namespace fluvor {

siltingupclass::siltingupclass(int& errorCode, const ModuleContext& context, StatisticsRegistryEntry*, int,
                               const std::string& sectionName) try
    : teilmodellklasse(ContextForSection(errorCode, context, sectionName)) {
    RequireSwitchedOff(*this, routingOnly, "silting-up model", sectionName);
} catch (int code) {
    errorCode = code;
} catch (...) {
    errorCode = kUnexpectedConstructionError;
    throw kUnexpectedConstructionError;
}

void siltingupclass::DeleteModule() { modelobject::DeleteModule(); }

void siltingupclass::CreateTracerGrids(int& errorCode, int, TracerSpec*, StatisticsRegistryEntry*, int) {
    errorCode = 0;
}

void siltingupclass::DeleteTracerGrids() {}

void siltingupclass::ComputeSiltingUp(long, long, long, long, long) {}

void siltingupclass::FlushStatistics() {}

void siltingupclass::SelectWaterInputGrid(bool) {}

}  // namespace fluvor
