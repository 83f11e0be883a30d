// Process models whose computation is not part of this build yet. Such a model
// still runs the real base constructor on its own section (so a control file is
// checked as the real model will check it), stays a no-op when it is switched
// off, and refuses to run when it is switched on: a run that silently lacks a
// model the control file asks for would report results that were never
// computed.
#pragma once

#include <string>

#include "framework/module_context.h"
#include "framework/teilmodellklasse.h"

namespace fluvor {

class modelobject;

// The code a process-model constructor reports for a failure that carries no
// code of its own, and for a model that is switched on but not available.
constexpr int kUnexpectedConstructionError = 103;

class UnavailableProcessModel : public teilmodellklasse {
public:
    // Reads the switch of the section; forcedOff (the run's mode keeps the
    // model off whatever its section says) switches it off. A model still on
    // is refused with "FATAL: the <description> (section [<section>]) is not
    // available in this build yet; ..." and 103. errorCode is 0 on success;
    // on failure it holds the code, which is also thrown. subSteps, when
    // positive, is the model's sub-step count.
    UnavailableProcessModel(int& errorCode, const ModuleContext& context, const std::string& sectionName, int subSteps,
                            bool forcedOff, const std::string& description);
};

// Writes "FATAL: the <description> (section [<section>]) is not available in
// this build yet; ..." and throws kUnexpectedConstructionError.
[[noreturn]] void ReportUnavailableModel(const modelobject& model, const std::string& description,
                                         const std::string& section);

}  // namespace fluvor
