// The land-use table entries a cell's land-use grid points at, as the models
// that read the tables look them up.
#pragma once

namespace fluvor {

class LanduseTableEntry;
class MultiLayerLanduseEntry;

// Land-use layers of the run: those of the first multilayer land-use type,
// 1 without that table.
int LanduseLayerCount(const MultiLayerLanduseEntry* table);
// The entry at the table position a land-use grid holds after the code
// check; none for a position outside the table (entry 0 holds the count).
const LanduseTableEntry* LanduseEntryAt(const LanduseTableEntry* table, double position);
const MultiLayerLanduseEntry* MultiLayerEntryAt(const MultiLayerLanduseEntry* table, double position);

}  // namespace fluvor
