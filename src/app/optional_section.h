// The modules of the application whose control-file section may be missing:
// without it they are simply off.
#pragma once

#include <string>

#include "framework/module_context.h"

namespace fluvor {

// Clears errorCode and returns the context for the base constructor of a
// module whose section is optional.
ModuleContext OptionalSectionContext(int& errorCode, const ModuleContext& context, const std::string& section);

}  // namespace fluvor
