// Reading [landuse_table] into the configuration's land-use table.
#include <string>

#include "config/defaultini.h"
#include "tables/landuse_table_entry.h"
#include "tables/table_section.h"

namespace fluvor {

namespace {

constexpr int kEntryError = 29;

// The method name of a first line of the block form, or "".
std::string BlockMethodOfLine(const std::string& line) {
    if (line.find("method") == std::string::npos || line.find('{') == std::string::npos) return "";
    for (const char* name : kLanduseMethodNames)
        if (line.find(name) != std::string::npos) return name;
    return "";
}

// Table-wide balance days: the first entry's value of at least 1, or the default.
void SetTableBalanceDays(std::vector<LanduseTableEntry>& table) {
    int reset = 0, write = 0;
    for (std::size_t k = 1; k < table.size(); ++k) {
        if (reset < 1 && table[k].GetJDVegetationResetForBalance() >= 1)
            reset = table[k].GetJDVegetationResetForBalance();
        if (write < 1 && table[k].GetJDVegetationWriteForBalance() >= 1)
            write = table[k].GetJDVegetationWriteForBalance();
    }
    table[0].SetJDVegetationResetForBalance(reset >= 1 ? reset : 1);
    table[0].SetJDVegetationWriteForBalance(write >= 1 ? write : 365);
}

}  // namespace

void defaultini::ReadLanduseTable(int variant) {
    landuseEntries.clear();
    landuseTable = nullptr;
    FindSection("[landuse_table]", true);
    const int n = ReadTableCount(controlFile, writer, "[landuse_table]", kEntryError);
    std::vector<LanduseTableEntry> table;
    // Entries are made as they are read: a count far beyond the lines that
    // follow ends at the first missing entry, not in one huge allocation.
    table.emplace_back(n);
    std::string line;
    for (int k = 1; k <= n; ++k) {
        LanduseTableEntry& entry = table.emplace_back(k);
        const ControlTextPlace place{controlFile.Path(), controlFile.LineNumber()};
        bool complete = controlFile.ReadRestOfLine(line);
        const std::string method = complete ? BlockMethodOfLine(line) : "";
        std::string text = line + "\n";
        if (complete && !method.empty()) complete = ReadUntilClosingBrace(controlFile, text);
        if (!complete) {
            WriteEntry("FATAL: landuse table code ", k, ": some values could not be read\n", text,
                       "(the control file ends inside [landuse_table])", "[end-entry]");
            throw kEntryError;
        }
        if (method.empty())
            entry.ReadLine(writer, line, variant);
        else
            entry.ReadEntry(writer, text, method, place);
        // The code check maps grid codes to the first entry of a code: a second
        // one would silently never be used.
        for (int j = 1; j < k; ++j)
            if (table[static_cast<std::size_t>(j)].GetCode() == entry.GetCode()) {
                WriteEntry("FATAL: landuse table code ", entry.GetCode(), " is given twice (entries ", j, " and ", k,
                           ")", "[end-entry]");
                throw kEntryError;
            }
    }
    SetTableBalanceDays(table);
    landuseCount = n;
    landuseEntries = std::move(table);
    landuseTable = landuseEntries.data();
}

}  // namespace fluvor
