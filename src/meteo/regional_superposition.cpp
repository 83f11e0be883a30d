#include "meteo/regional_superposition.h"

#include "framework/unavailable_model.h"

namespace fluvor {

RegionalSuperposition::RegionalSuperposition(int& errorCode, const ModuleContext& context,
                                             StatisticsRegistryEntry*, int, const std::string& sectionName, int,
                                             int, const int*) try
    : teilmodellklasse(ContextForSection(errorCode, context, sectionName)) {
    RequireSwitchedOff(*this, false, "regional superposition", sectionName);
} catch (int code) {
    errorCode = code;
} catch (...) {
    errorCode = kUnexpectedConstructionError;
    throw kUnexpectedConstructionError;
}

void RegionalSuperposition::WriteOutputs() {}

void RegionalSuperposition::FlushStatistics() {}

void RegionalSuperposition::SuperposeStep(long minute, long hour, long day, long month, long year) {
    stepMinute = minute;
    stepHour = hour;
    stepDay = day;
    stepMonth = month;
    stepYear = year;
}

void RegionalSuperposition::DeleteTracerGrids() {}

void RegionalSuperposition::DeleteModule() { modelobject::DeleteModule(); }

}  // namespace fluvor
