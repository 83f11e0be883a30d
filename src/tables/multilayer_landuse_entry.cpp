/*
 * Turns the text block of one multilayer land-use type into the members of an entry. ReadEntry
 * drives the work: it insists on the layer list, reads the code and name, then the lists, and
 * fills in defaults for keys that are absent. The lists share one comma parser and one storage
 * form, with the count in front of the values. A value that cannot be read ends in a single
 * message and the thrown number 110, whichever step found it.
 */
#include "tables/multilayer_landuse_entry.h"

#include <new>

#include "tables/table_block.h"

namespace fluvor {

namespace {

// The numbers of the comma-separated fields of the key's value text (each its
// first word, which must be a number); an empty field is skipped, a quoted one
// stays whole.
template <typename T>
std::vector<T> CommaList(const std::string& text, const std::string& key) {
    const std::string_view value = BlockValueText(text, key);
    std::vector<T> values;
    std::size_t pos = 0;
    while (pos < value.size()) {
        std::size_t end = pos;
        bool quoted = false;
        // A comma or semicolon inside quotes does not end the field, so the quote state has to be
        // followed character by character.
        while (end < value.size() && (quoted || (value[end] != ',' && value[end] != ';'))) {
            if (value[end] == '"') quoted = !quoted;
            ++end;
        }
        const std::string_view field = value.substr(pos, end - pos);
        if constexpr (std::is_same_v<T, int>) {
            int v = 0;
            if (FirstWordInt(field, v, key)) values.push_back(v);
        } else {
            double v = 0;
            if (FirstWordDouble(field, v, key)) values.push_back(v);
        }
        // Steps over the separator. After the last field pos lies beyond the end of the text,
        // which ends the loop.
        pos = end + 1;
    }
    return values;
}

}  // namespace

void MultiLayerLanduseEntry::ReadIntList(const std::string& text, const std::string& key, std::vector<int>& target,
                                         int& count) {
    const std::vector<int> values = CommaList<int>(text, key);
    // The text "3, 7, 9" gives count 3 and target 3, 3, 7, 9, so layer i is found at index i.
    count = static_cast<int>(values.size());
    target.assign(1, count);
    target.insert(target.end(), values.begin(), values.end());
}

void MultiLayerLanduseEntry::ReadDoubleList(const std::string& text, const std::string& key,
                                            std::vector<double>& target, int& count) {
    const std::vector<double> values = CommaList<double>(text, key);
    // A key with an empty list gives count 0 and a target holding just that 0. The vector is then
    // not empty, which is how the table check tells such a key from an absent one.
    count = static_cast<int>(values.size());
    target.assign(1, count);
    target.insert(target.end(), values.begin(), values.end());
}

void MultiLayerLanduseEntry::ReadEntry(DiagWriter* writer, const std::string& text, int /*mode*/,
                                       const ControlTextPlace& place) {
    if (!HasBlockKey(text, "Landuse_Layers")) {
        if (writer)
            *writer << "FATAL: multiple landuse table: parameter Landuse_Layers not found " << text << "[end-entry]";
        throw 112;
    }
    // What could not be read, when a value said so.
    std::string reason;
    try {
        ReadEntryHead(text, code, name, kMaxNameLength);
        codeAsRead = code;
        // Runs before the optional keys are looked up, because a key that is not found there
        // silently gets its default.
        RefuseKeysInOtherCase(text, {"ArcVeg_Initial_Biomass", "ArcVeg_Initial_Fractions", "ArcVeg_Initial_Retrans",
                                     "LAI_scale", "Landuse_Layers", "k_extinct"});
        ReadIntList(text, "Landuse_Layers", layerCodes, layerCount);
        // A type without layers could not be mapped to any land-use class.
        if (layerCount < 1) throw BlockValueError("Landuse_Layers without codes");
        layerCodesAsRead = layerCodes;
        if (HasBlockKey(text, "ArcVeg_Initial_Fractions"))
            ReadDoubleList(text, "ArcVeg_Initial_Fractions", arcVegInitialFractions, fractionCount);
        if (HasBlockKey(text, "ArcVeg_Initial_Biomass"))
            ReadDoubleList(text, "ArcVeg_Initial_Biomass", arcVegInitialBiomass, biomassCount);
        if (HasBlockKey(text, "ArcVeg_Initial_Retrans"))
            ReadDoubleList(text, "ArcVeg_Initial_Retrans", arcVegInitialRetrans, retransCount);
        // Both keys are optional; a type without them gets 0.3 here and 10 for the scale.
        kExtinct = HasBlockKey(text, "k_extinct") ? BlockDouble(text, "k_extinct") : 0.3;
        laiScale = HasBlockKey(text, "LAI_scale") ? BlockDouble(text, "LAI_scale") : 10;
        return;
    } catch (const BlockValueError& e) {
        reason = "\n" + BlockErrorReason(e, text, place);
    } catch (const std::bad_alloc&) {
    }
    // Running out of memory also arrives here, with an empty reason, and ends in the same message
    // and number.
    if (writer)
        *writer << "FATAL: multilayer_landuse_table code " << code << ": some parameters could not be read\n"
                << text << reason << "[end-entry]";
    throw 110;
}

}  // namespace fluvor
