#include "meteo/regional_superposition.h"

#include "framework/unavailable_model.h"

namespace fluvor {

RegionalSuperposition::RegionalSuperposition(int& errorCode, const ModuleContext& context, StatisticsRegistryEntry*,
                                             int, const std::string& sectionName, int, int, const int*)
    : UnavailableProcessModel(errorCode, context, sectionName, 0, false, "regional superposition") {}

void RegionalSuperposition::WriteOutputs() {}

void RegionalSuperposition::FlushStatistics() {}

void RegionalSuperposition::SuperposeStep(long, long, long, long, long) {}

void RegionalSuperposition::DeleteTracerGrids() {}

void RegionalSuperposition::DeleteModule() { modelobject::DeleteModule(); }

}  // namespace fluvor
