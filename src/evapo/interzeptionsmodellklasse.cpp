#include "evapo/interzeptionsmodellklasse.h"

#include "framework/unavailable_model.h"

namespace fluvor {

interzeptionsmodellklasse::interzeptionsmodellklasse(int& errorCode, const ModuleContext& context,
                                                     StatisticsRegistryEntry*, int,
                                                     const std::string& sectionName) try
    : teilmodellklasse(ContextForSection(errorCode, context, sectionName)) {
    RequireSwitchedOff(*this, routingOnly, "interception model", sectionName);
} catch (int code) {
    errorCode = code;
} catch (...) {
    errorCode = kUnexpectedConstructionError;
    throw kUnexpectedConstructionError;
}

void interzeptionsmodellklasse::DeleteModule() { modelobject::DeleteModule(); }

void interzeptionsmodellklasse::CreateTracerGrids(int& errorCode, int, TracerSpec*, StatisticsRegistryEntry*, int) {
    errorCode = 0;
}

void interzeptionsmodellklasse::DeleteTracerGrids() {}

void interzeptionsmodellklasse::FlushStatistics() {}

void interzeptionsmodellklasse::ComputeInterception(long, long, long, long, long) {}

int interzeptionsmodellklasse::GetMethod() { return 0; }

}  // namespace fluvor
