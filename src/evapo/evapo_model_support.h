// What the models of this folder share in their construction: the context
// with the model's own section, the file names of per-layer outputs, and the
// zone statistics file of a field (ModelStatistic).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "framework/model_statistic.h"
#include "framework/module_context.h"

namespace fluvor {

class modelobject;
class LanduseTableEntry;
class MultiLayerLanduseEntry;
struct StatisticsRegistryEntry;

// Land-use layers of the run: those of the first multilayer land-use type,
// 1 without that table.
int LanduseLayerCount(const MultiLayerLanduseEntry* table);
// The entry at the table position a land-use grid holds after the code
// check; none for a position outside the table (entry 0 holds the count).
const LanduseTableEntry* LanduseEntryAt(const LanduseTableEntry* table, double position);
const MultiLayerLanduseEntry* MultiLayerEntryAt(const MultiLayerLanduseEntry* table, double position);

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
