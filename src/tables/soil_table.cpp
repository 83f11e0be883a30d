// Reading [soil_table] and [GlobalSoilParameters], the check of the grid
// "soil_types" against the table and the soil grids of the TOPMODEL variant.
#include <cmath>
#include <string>

#include "config/defaultini.h"
#include "framework/zone_ranking.h"
#include "tables/soil_table_entry.h"
#include "tables/table_block.h"
#include "tables/table_section.h"

namespace fluvor {

namespace {

// Shared by the failures found here: a table cut off by the end of the file, unequal layer counts
// and unusable global parameters.
constexpr int kLayerError = 30;

}  // namespace

// The old table is dropped first and the new one is built locally, so after a failure soilTable is
// null and not a half-read table. The global parameters are applied before the table is handed
// over.
void defaultini::ReadSoilTable(int variant) {
    soilEntries.clear();
    soilTable = nullptr;
    FindSection("[soil_table]", true);
    const int count = ReadTableCount(controlFile, writer, "[soil_table]", kLayerError);
    std::vector<SoilTableEntry> table;
    // Entries are made as they are read: a count far beyond the lines that
    // follow ends at the first missing entry, not in one huge allocation.
    table.emplace_back(count);
    std::string line;
    for (int k = 1; k <= count; ++k) {
        SoilTableEntry& e = table.emplace_back(k);
        const ControlTextPlace place{controlFile.Path(), controlFile.LineNumber()};
        bool complete = controlFile.ReadRestOfLine(line);
        // An entry comes either as one line of plain fields or as a block in braces. One of these
        // three marks on the first line selects the block form, so a one-line entry must contain
        // none of them.
        const bool block = line.find("MultipleHorizons") != std::string::npos ||
                           line.find("method") != std::string::npos || line.find('{') != std::string::npos;
        std::string text = line + "\n";
        if (complete && block) complete = ReadUntilClosingBrace(controlFile, text);
        if (!complete) {
            WriteEntry("FATAL: soil table code ", k, ": some values could not be read\n", text,
                       "(the control file ends inside [soil_table])", "[end-entry]");
            throw kLayerError;
        }
        // The two readers report failure with different numbers: the block form throws 29, the
        // one-line form 30.
        if (block)
            e.ReadEntry(writer, text, "MultipleHorizons", place);
        else
            e.ReadLine(writer, line, variant, place);
        // Each type is compared with the one before it, which makes the layer count the same for
        // the whole table. The first type has nothing to be compared with.
        if (k < 2) continue;
        const SoilTableEntry& p = table[static_cast<std::size_t>(k - 1)];
        if (e.layerCount != p.layerCount) {
            WriteEntry("FATAL: the numbers of soil layers has to be equal for all soil types\n(here: soil type ", e.code,
                       ": ", e.layerCount, " layers, but soil type ", p.code, ": ", p.layerCount, " layers)\n\n",
                       "[end-entry]");
            throw kLayerError;
        }
    }
    // Entry 0 also carries the layer count of the run (the same for every type).
    table[0].layerCount = count > 0 ? table[1].layerCount : 0;
    // Comes after the types because the search moves the reading position in the control file, and
    // because the global value may depend on which types gave their own psi_FC.
    if (FindSection("[GlobalSoilParameters]", false)) {
        std::string first, second;
        controlFile.ReadRestOfLine(first);
        controlFile.ReadRestOfLine(second);
        double value = 0;
        int mode = 0;
        // Both keys are expected on the two lines after the section head, in this order. The
        // values are looked up after both keys are known to be there.
        const bool ok = first.find("psi_FC_global") != std::string::npos &&
                        second.find("usePsiFCglobalForUnassignedOnly") != std::string::npos &&
                        LeadingDouble(BlockValueText(first, std::string_view("psi_FC_global")), value) &&
                        LeadingInt(BlockValueText(second, std::string_view("usePsiFCglobalForUnassignedOnly")), mode);
        if (!ok) {
            WriteEntry("FATAL: [GlobalSoilParameters] must give psi_FC_global = value; on its first line and "
                       "usePsiFCglobalForUnassignedOnly = 0 or 1; on its second",
                       "[end-entry]");
            throw kLayerError;
        }
        // With mode 0 the global value replaces psi_FC in the types, with mode 1 just where a
        // block left it out; another number changes nothing.
        for (int k = 1; k <= count; ++k) table[static_cast<std::size_t>(k)].ApplyGlobalPsiFC(mode, value);
    }
    soilCount = count;
    soilEntries = std::move(table);
    soilTable = soilEntries.data();
}

void defaultini::check_SOIL_Codes(int index) {
    GridEntry& entry = (*gridTable)[index];
    const std::string fileName = entry.fileName.value_or("");
    const std::string gridName = entry.gridName.value_or("");
    WriteEntry("1.: checking soil type codes", "[end-entry]");
    // The braces make a list with one element, the count; parentheses would make soilCount zeros.
    // The codes follow at 1..soilCount, at the same positions as their entries.
    std::vector<int> codes{soilCount};
    for (int k = 1; k <= soilCount; ++k) codes.push_back(soilEntries[static_cast<std::size_t>(k)].code);
    CheckAndReplaceCodes(entry.grid, codes, false, [&](double v) {
        WriteEntry("FATAL: \n-----------------------------------------------------------------------\n", "soil type ", v,
                   " in grid ", fileName, " (", gridName, ")\n", "is not present in the control file \n",
                   "-----------------------------------------------------------------------\n\n", "[end-entry]");
        // Thrown out of the code check itself, so the first unknown soil type ends it.
        throw 32;
    }, "2.:replacing soil type codes " + fileName);
}

// Derives up to three grids from the soil grid and the soil table. The soil grid must hold table
// positions 1..soilCount by now, not the codes of the control file, since its values are used
// directly as indexes.
void defaultini::make_nFK_kWert_and_Na() {
    const int soilIndex = FindGrid("soil_types", false);
    if (soilIndex <= 0) return;
    double** soil = (*gridTable)[soilIndex].grid;
    const std::string soilFile = (*gridTable)[soilIndex].fileName.value_or("");
    const std::size_t dot = soilFile.rfind('.');
    // Cuts the last extension: "soil.grd" leads to "soil.intern.fk". A name without a dot is used
    // whole.
    const std::string stem = dot == std::string::npos ? soilFile : soilFile.substr(0, dot);
    double** zones = (*gridTable)[1].grid;
    // Without a root depth grid the pointer is null and the available soil moisture becomes nodata
    // throughout.
    double** rootDepth = landuseGrids.rootDepth.size() > 1 ? landuseGrids.rootDepth[1] : nullptr;
    struct Derived {
        const char* name;
        const char* suffix;
        const char* head;
        const char* tail;
    };
    const Derived derived[] = {
        {"available_soil_moisture", ".intern.fk", "FATAL: no free grid found in memory (at position ", ""},
        {"hydraulic_conductivity", ".intern.k", "FATAL: no free grid found in memeory (at position ", ")"},
        {"fillable_porosity", ".intern.na", "FATAL: no free grid found in memeory (at position ", ")"}};
    for (int g = 0; g < 3; ++g) {
        // A grid that is already loaded is kept as it is and not derived again.
        if (FindGrid(derived[g].name, false) > 0) continue;
        if (g == 0) fieldCapacityDerived = true;
        const int index =
            RegisterNewGrid(derived[g].head, derived[g].tail, stem + derived[g].suffix, derived[g].name, 1, nrows, nodata);
        double** grid = (*gridTable)[index].grid;
        for (int r = 1; r <= nrows; ++r) {
            const RowColumnRange& range = rowColumnRange[r];
            // A row whose firstColumn is below 1 is passed over, because the condition fails at
            // once.
            for (int c = range.firstColumn; c >= 1 && c <= range.lastColumn; ++c) {
                const bool outside = !ValidZoneCell(zones[r][c], nodata);
                const int k = static_cast<int>(soil[r][c]);
                // The index is checked before the table is touched; cells outside the zones or
                // without a valid soil type get nodata.
                if (outside || k < 1 || k > soilCount) {
                    grid[r][c] = nodata;
                    continue;
                }
                const SoilTableEntry& e = soilEntries[static_cast<std::size_t>(k)];
                // The field capacity depends on the root depth of the cell, so a cell without one
                // gets nodata. The other two grids depend on the soil type alone; mSB is a
                // percentage there, 35 becoming 0.35.
                if (g == 0)
                    grid[r][c] = rootDepth && rootDepth[r][c] > nodata ? e.UsableFieldCapacity(rootDepth[r][c]) : nodata;
                else
                    grid[r][c] = g == 1 ? e.ksat_topmodel : e.mSB * 0.01;
            }
        }
        WriteGridOnce(index);
    }
}

}  // namespace fluvor
