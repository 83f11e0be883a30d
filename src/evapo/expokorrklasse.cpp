#include "evapo/expokorrklasse.h"

#include "framework/unavailable_model.h"

namespace fluvor {

expokorrklasse::expokorrklasse(int& errorCode, const ModuleContext& context, StatisticsRegistryEntry*, int,
                               const std::string& sectionName) try
    : teilmodellklasse(ContextForSection(errorCode, context, sectionName)) {
    RequireSwitchedOff(*this, routingOnly, "radiation and temperature correction", sectionName);
} catch (int code) {
    errorCode = code;
} catch (...) {
    errorCode = kUnexpectedConstructionError;
    throw kUnexpectedConstructionError;
}

void expokorrklasse::CorrectRadiation(long, long, long, long, long) {}

double** expokorrklasse::GetCorrectionGrid() { return nullptr; }

void expokorrklasse::DeleteModule() { modelobject::DeleteModule(); }

}  // namespace fluvor
