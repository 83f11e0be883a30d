/*
 * Derives a module's context for one section and clears sectionRequired on that copy, leaving the
 * caller's context unchanged.
 */
#include "app/optional_section.h"

#include "framework/unavailable_model.h"

namespace fluvor {

ModuleContext OptionalSectionContext(int& errorCode, const ModuleContext& context, const std::string& section) {
    ModuleContext own = ContextForSection(errorCode, context, section);
    own.sectionRequired = false;
    return own;
}

}  // namespace fluvor
