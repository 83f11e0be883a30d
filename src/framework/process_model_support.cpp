/*
 * Helpers that process models call while they are being constructed. They copy the context under a
 * model's own section name, look up grids in the owner's grid table and derive per-layer file
 * names. The grid pointers handed out point at the table's grids, not at copies.
 */
#include "framework/process_model_support.h"

#include "framework/model_object.h"

namespace fluvor {

ModuleContext ContextWithSection(int& errorCode, const ModuleContext& context, const std::string& sectionName) {
    errorCode = 0;
    ModuleContext own = context;
    own.sectionName = sectionName;
    return own;
}

double** BindGlacierAndResponseUnits(modelobject& owner, int spinUpSwitch) {
    double** glacier = nullptr;
    // FindGrid's 0 counts as not found, so "ice_firn" is tried only when "GlacierizedCells" yields
    // 0.
    if (const int i = owner.FindGrid("GlacierizedCells", false))
        glacier = (*owner.gridTable)[i].grid;
    else if (const int j = owner.FindGrid("ice_firn", false))
        glacier = (*owner.gridTable)[j].grid;
    // A non-null hruGrid leaves both response-unit pointers as they are.
    if (spinUpSwitch != 0 && owner.hruGrid == nullptr) {
        owner.hruGrid = (*owner.gridTable)[owner.GetGridIndex("HydrologicResponseUnits")].grid;
        owner.masterHruGrid = (*owner.gridTable)[owner.GetGridIndex("MasterHydrologicResponseUnits")].grid;
    }
    return glacier;
}

std::string LayerFileName(const std::string& name, int layer) {
    if (layer == 0) return name;
    const std::size_t dot = name.rfind('.');
    // Layer 2 of "flow.grd" becomes "flow_Layer_2.grd".
    const std::string tag = "_Layer_" + std::to_string(layer);
    if (dot == std::string::npos) return name + tag;
    return name.substr(0, dot) + tag + name.substr(dot);
}

}  // namespace fluvor
