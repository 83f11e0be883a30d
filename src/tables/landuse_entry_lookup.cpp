/*
 * Turns land-use grid values into table entries by a range check and truncation, and reads the
 * run's layer count from the first multilayer type.
 */
#include "tables/landuse_entry_lookup.h"

#include "tables/landuse_table_entry.h"
#include "tables/multilayer_landuse_entry.h"

namespace fluvor {

int LanduseLayerCount(const MultiLayerLanduseEntry* table) {
    return table != nullptr && table[0].code >= 1 ? table[1].GetLayerCount() : 1;
}

const LanduseTableEntry* LanduseEntryAt(const LanduseTableEntry* table, double position) {
    // The negated comparison also refuses NaN; a position of 2.7 gives entry 2.
    if (table == nullptr || !(position >= 1.0) || position > table[0].GetCode()) return nullptr;
    return &table[static_cast<int>(position)];
}

const MultiLayerLanduseEntry* MultiLayerEntryAt(const MultiLayerLanduseEntry* table, double position) {
    if (table == nullptr || !(position >= 1.0) || position > table[0].code) return nullptr;
    return &table[static_cast<int>(position)];
}

}  // namespace fluvor
