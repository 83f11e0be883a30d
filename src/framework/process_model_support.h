// What several process models share in their construction: the context with
// the model's own section, the file names of per-layer outputs, the glacier and
// response-unit grids, and the code of a failure that carries none of its own.
#pragma once

#include <string>

#include "framework/module_context.h"

namespace fluvor {

class modelobject;

// The code a process-model constructor reports for a failure that carries no
// code of its own.
constexpr int kUnexpectedConstructionError = 103;

// The context with the section name set; also clears errorCode, as the first
// thing a model's construction does.
ModuleContext ContextWithSection(int& errorCode, const ModuleContext& context, const std::string& sectionName);

// File name of layer n: "_Layer_" and n inserted before the last '.' of the
// name of the cell total, or appended to a name without one; layer 0 keeps
// the name.
std::string LayerFileName(const std::string& name, int layer);

// The glacier share grid ("GlacierizedCells", else "ice_firn"; none without
// either), and in a spin-up the response-unit grids of the owner, which must
// exist then.
double** BindGlacierAndResponseUnits(modelobject& owner, int spinUpSwitch);

}  // namespace fluvor
