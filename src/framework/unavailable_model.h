// Construction support for the process models whose computation is not part of
// this build yet. Such a model still runs its real base constructor on its own
// section (so a control file is checked as the real model will check it), stays
// a no-op when it is switched off, and refuses to run when it is switched on: a
// run that silently lacks a model the control file asks for would report
// results that were never computed.
#pragma once

#include <string>

#include "framework/module_context.h"

namespace fluvor {

class modelobject;
class teilmodellklasse;

// The code a process-model constructor reports for a failure that carries no
// code of its own, and for a model that is switched on but not available.
constexpr int kUnexpectedConstructionError = 103;

// Starts a constructor that reports through errorCode: clears the code and
// returns the context with the model's section name (and, when subSteps is
// positive, its sub-step count) for the base constructor.
ModuleContext ContextForSection(int& errorCode, const ModuleContext& context, const std::string& sectionName,
                                int subSteps = 0);

// Switches the model off when forcedOff is set (the run's mode keeps the model
// off whatever its section says), then refuses a model that is still on.
void RequireSwitchedOff(teilmodellklasse& model, bool forcedOff, const std::string& description,
                        const std::string& section);

// Writes "FATAL: the <description> (section [<section>]) is not available in
// this build yet; ..." and throws kUnexpectedConstructionError.
[[noreturn]] void ReportUnavailableModel(const modelobject& model, const std::string& description,
                                         const std::string& section);

}  // namespace fluvor
