// The modules of the application whose control-file section may be missing:
// without it they are simply off.
#pragma once

#include "framework/module_context.h"

namespace fluvor {

inline ModuleContext WithOptionalSection(ModuleContext context) {
    context.sectionRequired = false;
    return context;
}

}  // namespace fluvor
