#include "app/special_output.h"

namespace fluvor {

namespace {

constexpr int kNotAvailable = 103;

ModuleContext OptionalSection(ModuleContext context) {
    context.sectionName = "special_output";
    context.sectionRequired = false;
    return context;
}

}  // namespace

SpecialOutputClass::SpecialOutputClass(const ModuleContext& context, int& errorCode, int subStepCountIn)
    : teilmodellklasse(OptionalSection(context)), subStepCount(subStepCountIn) {
    errorCode = 0;
    if (flowControl == 0) return;
    WriteEntry("FATAL: the special output (section [special_output]) is not available in this build yet",
               "[end-entry]");
    errorCode = kNotAvailable;
}

void SpecialOutputClass::RecordStep(long, long, long, long, long, bool, int) {}

void SpecialOutputClass::FlushAll() {}

void SpecialOutputClass::DeleteModule() { teilmodellklasse::DeleteModule(); }

}  // namespace fluvor
