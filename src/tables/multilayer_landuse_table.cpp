// Reading [multilayer_landuse] into the configuration's multilayer table.
#include <string>

#include "config/defaultini.h"
#include "tables/multilayer_landuse_entry.h"
#include "tables/table_section.h"

namespace fluvor {

namespace {

// Thrown when counts do not match, within one type or between two neighbouring types.
constexpr int kCountError = 111;
constexpr const char* kHead = "FATAL: \nError in [multilayer_landuse]: ";

}  // namespace

// Reads into a local table and hands it to the members at the very end. When an entry throws, the
// members stay as reset here: no entries, a null pointer and the count -1. The same state tells a
// run without the section from one with an empty table, whose count is 0.
void defaultini::ReadMultiLayerLanduseTable(int /*variant*/) {
    multiLayerEntries.clear();
    multiLayerLanduseTable = nullptr;
    multiLayerLanduseCount = -1;
    if (!FindSection("[multilayer_landuse]", false)) return;
    const int count = ReadTableCount(controlFile, writer, "[multilayer_landuse]", 110);
    // Entry 0 is a head that carries the count as its code, so the types lie at 1..count.
    std::vector<MultiLayerLanduseEntry> table;
    // Entries are made as they are read: a count far beyond the lines that
    // follow ends at the first missing entry, not in one huge allocation.
    table.emplace_back(count);
    std::string line;
    for (int i = 1; i <= count; ++i) {
        // The reference holds for this pass of the loop; the next emplace_back may move the
        // entries. The reference to the previous entry is therefore also taken after this call.
        MultiLayerLanduseEntry& e = table.emplace_back(i);
        const ControlTextPlace place{controlFile.Path(), controlFile.LineNumber()};
        // The search for Landuse_Layers below looks at this first line alone, so the key must
        // stand there even when the block runs on over further lines.
        const bool read = controlFile.ReadRestOfLine(line);
        std::string text = line + "\n";
        // Every line of the section belongs to an entry: a line without the
        // layers would leave a type without layer codes.
        if (!read || line.find("Landuse_Layers") == std::string::npos) {
            WriteEntry("FATAL: multiple landuse table: parameter Landuse_Layers not found ",
                       read ? text : std::string("(the control file ends inside [multilayer_landuse])"),
                       "[end-entry]");
            throw 112;
        }
        if (!ReadUntilClosingBrace(controlFile, text)) {
            WriteEntry("FATAL: multilayer_landuse_table code ", i, ": some parameters could not be read\n", text,
                       "(the control file ends inside [multilayer_landuse])", "[end-entry]");
            throw 110;
        }
        e.ReadEntry(writer, text, 1, place);
        const int L = e.layerCount;
        // A list that is given needs one value per layer: 3 layers with 2 fractions end in 111.
        // Presence is judged by the vector, not by the count, so a key with an empty list is
        // refused as well.
        const auto arcVegCheck = [&](bool present, int n, const char* key, const char* verb, const char* what) {
            if (!present || n == L) return;
            WriteEntry(kHead, "The numbers of landuse layers and ", key, " has to be identical if ", key, " ", verb,
                       " used. \n(here: multilayer-landuse type ", e.code, " (entry number ", i,
                       "), number of layers is ", L, " , but number of ", what, " for ArcVeg is ", n, ")",
                       "[end-entry]");
            throw kCountError;
        };
        arcVegCheck(!e.arcVegInitialFractions.empty(), e.fractionCount, "ArcVeg_Initial_Fractions", "are",
                    "fractions");
        arcVegCheck(!e.arcVegInitialBiomass.empty(), e.biomassCount, "ArcVeg_Initial_Biomass", "is", "biomasses");
        arcVegCheck(!e.arcVegInitialRetrans.empty(), e.retransCount, "ArcVeg_Initial_Retrans", "is", "Retrans");
        // The first type has no predecessor, and the head entry at index 0 holds no type to
        // compare with.
        if (i < 2) continue;
        const MultiLayerLanduseEntry& p = table[static_cast<std::size_t>(i - 1)];
        if (L != p.layerCount) {
            WriteEntry(kHead,
                       "The numbers of landuse layers has to be equal for all multilayer-landuse types\n(here: "
                       "multilayer-landuse type ",
                       e.code, " (entry number ", i, "): ", L, " layers, but multilayer-landuse type ", p.code, ": ",
                       p.layerCount, " layers)\n\n", "[end-entry]");
            throw kCountError;
        }
        // Comparing neighbours is enough to make the counts equal throughout the table. As a given
        // list already matches the layers, this catches a list that one type has and the next
        // lacks: with 3 layers, 3 against 0.
        const auto compare = [&](int n, int previous, const char* what, const char* key, const char* unit,
                                 const char* previousUnit) {
            if (n == previous) return;
            WriteEntry(kHead, "The numbers of ", what, " has to be equal for all multilayer-landuse types if ", key,
                       " are used.\n(here: multilayer-landuse type ", e.code, " (entry number ", i, "): ", n, " ",
                       unit, ", but multilayer-landuse type ", p.code, ": ", previous, " ", previousUnit, ")\n\n",
                       "[end-entry]");
            throw kCountError;
        };
        compare(e.fractionCount, p.fractionCount, "ArcVeg_Initial_Fractions", "ArcVeg_Initial_Fractions",
                "fractions", "fractions");
        compare(e.biomassCount, p.biomassCount, "ArcVeg_Biomass", "ArcVeg_Initial_Biomass", "fractions", "biomases");
        compare(e.retransCount, p.retransCount, "ArcVeg_Retrans", "ArcVeg_Initial_Retrans", "fractions", "biomases");
    }
    multiLayerLanduseCount = count;
    multiLayerEntries = std::move(table);
    // Taken from the member after the move, so that pointer and owner refer to the same storage.
    // It goes stale as soon as multiLayerEntries is changed.
    multiLayerLanduseTable = multiLayerEntries.data();
}

}  // namespace fluvor
