#include "app/special_output.h"

#include "app/optional_section.h"
#include "framework/unavailable_model.h"

namespace fluvor {

namespace {

const char* const kSection = "special_output";

}  // namespace

SpecialOutputClass::SpecialOutputClass(const ModuleContext& context, int& errorCode, int subStepCountIn) try
    : teilmodellklasse(OptionalSectionContext(errorCode, context, kSection)), subStepCount(subStepCountIn) {
    RequireSwitchedOff(*this, false, "special output", kSection);
} catch (int code) {
    errorCode = code;
}

void SpecialOutputClass::RecordStep(long, long, long, long, long, bool, int) {}

void SpecialOutputClass::FlushAll() {}

void SpecialOutputClass::DeleteModule() { teilmodellklasse::DeleteModule(); }

}  // namespace fluvor
