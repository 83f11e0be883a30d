#include "framework/unavailable_model.h"

#include "framework/model_object.h"

namespace fluvor {

namespace {

ModuleContext ContextForSection(int& errorCode, const ModuleContext& context, const std::string& sectionName,
                                int subSteps) {
    errorCode = 0;
    ModuleContext own = context;
    own.sectionName = sectionName;
    if (subSteps > 0) own.subSteps = subSteps;
    return own;
}

}  // namespace

// The base may fail before this object exists; the function try block still
// reports its code through errorCode.
UnavailableProcessModel::UnavailableProcessModel(int& errorCode, const ModuleContext& context,
                                                 const std::string& sectionName, int subSteps, bool forcedOff,
                                                 const std::string& description) try
    : teilmodellklasse(ContextForSection(errorCode, context, sectionName, subSteps)) {
    if (forcedOff && flowControl != 0) {
        // The base leaves the section open for an active model.
        flowControl = 0;
        controlFile.Close();
    }
    if (flowControl != 0) ReportUnavailableModel(*this, description, sectionName);
} catch (int code) {
    errorCode = code;
} catch (...) {
    errorCode = kUnexpectedConstructionError;
    throw kUnexpectedConstructionError;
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
