#include "evapo/expokorrklasse.h"

#include "framework/unavailable_model.h"

namespace fluvor {

expokorrklasse::expokorrklasse(int& errorCode, const ModuleContext& context, StatisticsRegistryEntry*, int,
                               const std::string& sectionName)
    : UnavailableProcessModel(errorCode, context, sectionName, 0, context.routingOnly,
                              "radiation and temperature correction") {}

void expokorrklasse::CorrectRadiation(long, long, long, long, long) {}

double** expokorrklasse::GetCorrectionGrid() { return nullptr; }

void expokorrklasse::DeleteModule() { modelobject::DeleteModule(); }

}  // namespace fluvor
