/*
 * Small helpers for building the evapotranspiration models: table lookups, grid binding and output
 * names. The lookups rely on entry 0 of a land-use table holding the number of entries, with the
 * entries themselves starting at 1.
 */
#include "evapo/evapo_model_support.h"

#include "framework/model_object.h"
#include "tables/landuse_table_entry.h"
#include "tables/multilayer_landuse_entry.h"

namespace fluvor {

ModuleContext ContextWithSection(int& errorCode, const ModuleContext& context, const std::string& sectionName) {
    errorCode = 0;
    ModuleContext own = context;
    own.sectionName = sectionName;
    return own;
}

int LanduseLayerCount(const MultiLayerLanduseEntry* table) {
    return table != nullptr && table[0].code >= 1 ? table[1].GetLayerCount() : 1;
}

const LanduseTableEntry* LanduseEntryAt(const LanduseTableEntry* table, double position) {
    // Written as a negated comparison so that a NaN position is turned away too. A fractional
    // position is cut off below: 3.7 gives entry 3.
    if (table == nullptr || !(position >= 1.0) || position > table[0].GetCode()) return nullptr;
    return &table[static_cast<int>(position)];
}

const MultiLayerLanduseEntry* MultiLayerEntryAt(const MultiLayerLanduseEntry* table, double position) {
    if (table == nullptr || !(position >= 1.0) || position > table[0].code) return nullptr;
    return &table[static_cast<int>(position)];
}

double** BindGlacierAndResponseUnits(modelobject& owner, int spinUpSwitch) {
    double** glacier = nullptr;
    if (const int i = owner.FindGrid("GlacierizedCells", false))
        glacier = (*owner.gridTable)[i].grid;
    else if (const int j = owner.FindGrid("ice_firn", false))
        glacier = (*owner.gridTable)[j].grid;
    // Grids already bound to the owner are kept.
    if (spinUpSwitch != 0 && owner.hruGrid == nullptr) {
        owner.hruGrid = (*owner.gridTable)[owner.GetGridIndex("HydrologicResponseUnits")].grid;
        owner.masterHruGrid = (*owner.gridTable)[owner.GetGridIndex("MasterHydrologicResponseUnits")].grid;
    }
    return glacier;
}

std::string LayerFileName(const std::string& name, int layer) {
    if (layer == 0) return name;
    const std::size_t dot = name.rfind('.');
    const std::string tag = "_Layer_" + std::to_string(layer);
    // The last dot counts: "et.sum.grd" with layer 2 becomes "et.sum_Layer_2.grd".
    if (dot == std::string::npos) return name + tag;
    return name.substr(0, dot) + tag + name.substr(dot);
}

}  // namespace fluvor
