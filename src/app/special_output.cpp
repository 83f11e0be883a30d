#include "app/special_output.h"

#include "app/optional_section.h"

namespace fluvor {

namespace {

const char* const kSection = "special_output";

}  // namespace

SpecialOutputClass::SpecialOutputClass(const ModuleContext& context, int& errorCode, int subStepCountIn)
    : UnavailableProcessModel(errorCode, WithOptionalSection(context), kSection, 0, false, "special output"),
      subStepCount(subStepCountIn) {}

void SpecialOutputClass::RecordStep(long, long, long, long, long, bool, int) {}

void SpecialOutputClass::FlushAll() {}

void SpecialOutputClass::DeleteModule() { UnavailableProcessModel::DeleteModule(); }

}  // namespace fluvor
