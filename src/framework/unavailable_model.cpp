#include "framework/unavailable_model.h"

#include "framework/model_object.h"
#include "framework/teilmodellklasse.h"

namespace fluvor {

ModuleContext ContextForSection(int& errorCode, const ModuleContext& context, const std::string& sectionName,
                                int subSteps) {
    errorCode = 0;
    ModuleContext own = context;
    own.sectionName = sectionName;
    if (subSteps > 0) own.subSteps = subSteps;
    return own;
}

void RequireSwitchedOff(teilmodellklasse& model, bool forcedOff, const std::string& description,
                        const std::string& section) {
    if (forcedOff && model.flowControl != 0) {
        // The base leaves the section open for an active model.
        model.flowControl = 0;
        model.controlFile.Close();
    }
    if (model.flowControl != 0) ReportUnavailableModel(model, description, section);
}

void ReportUnavailableModel(const modelobject& model, const std::string& description, const std::string& section) {
    if (model.writer)
        *model.writer << "FATAL: the " << description << " (section [" << section
                      << "]) is not available in this build yet; switch it off (0) in that section to run "
                         "without it"
                      << "[end-entry]";
    throw kUnexpectedConstructionError;
}

}  // namespace fluvor
