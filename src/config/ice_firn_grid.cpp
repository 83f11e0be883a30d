#include "config/defaultini.h"

namespace fluvor {

void defaultini::check_ice_firn_grid() {
    iceFirnGrid = nullptr;
    // The entries up to the first one whose successor has no file name.
    for (int index = 1; index < GridTable::kFull; ++index) {
        const GridEntry& entry = (*gridTable)[index];
        if (entry.gridName && *entry.gridName == "ice_firn") {
            iceFirnGrid = entry.grid;
            return;
        }
        if (!(*gridTable)[index + 1].fileName) break;
    }
    WriteEntry("INFO: ice-grid not found in memory (at position ", gridTable->FirstFreeEntry(), ")", "[end-entry]");
}

}  // namespace fluvor
