// The named-grid operations of modelobject on the shared GridTable.
#include "framework/model_object.h"

namespace fluvor {

namespace {

constexpr int kLastUsable = GridTable::kFull - 1;

// Index of name among entries 1..999, stopping before the first entry without
// a name; 0 when absent.
int ScanNames(const GridTable* table, const std::string& name) {
    if (!table) return 0;
    for (int i = 1; i <= kLastUsable; ++i) {
        const GridEntry& e = (*table)[i];
        if (!e.gridName) break;
        if (*e.gridName == name) return i;
    }
    return 0;
}

// "a, b or c": the names separated by ", " with " or " before the last.
std::string ListOfNames(std::initializer_list<const std::string*> names) {
    std::string list;
    std::size_t i = 0;
    for (const std::string* n : names) {
        if (i > 0) list += i + 1 == names.size() ? " or " : ", ";
        list += *n;
        ++i;
    }
    return list;
}

}  // namespace

int modelobject::FindGrid(const std::string& gridName, bool anyState) {
    if (!gridTable) return 0;
    const GridTable& table = *gridTable;
    // Entries behind an entry without a file name, or without data unless
    // anyState is set, are not seen. A stack is data: an entry that holds
    // only a stack (the per-cell sample days of the land use) must not hide
    // the grids registered after it.
    for (int i = 1;;) {
        if (table[i].gridName && *table[i].gridName == gridName) return i;
        const int next = i + 1;
        if (next == GridTable::kFull) return 0;
        if (!table[next].grid && !table[next].stack && !anyState) return 0;
        if (!table[next].fileName) return 0;
        i = next;
    }
}

int modelobject::FindNamedGrid(const std::string& gridName, bool last) const {
    int found = ScanNames(gridTable, gridName);
    for (int i = found + 1; last && found > 0 && i <= kLastUsable; ++i) {
        const GridEntry& e = (*gridTable)[i];
        if (!e.gridName) break;
        if (*e.gridName == gridName) found = i;
    }
    return found;
}

int modelobject::GetGridIndex(const std::string& gridName) {
    const int index = ScanNames(gridTable, gridName);
    if (index > 0) return index;
    WriteEntry("FATAL: \n---------------- !!! ERROR !!!  --------------------------\n", gridName,
               " not found in memory,\nThese data are needed within ", name,
               " \nif they are interpolated data, please specify an interpolator for\n", gridName,
               " in the control file or read it in as a standardfile,\n"
               "-----------------------------------------------------------\n",
               "[end-entry]");
    throw 33;
}

int modelobject::FirstPresentGrid(std::initializer_list<const std::string*> names) {
    for (const std::string* n : names) {
        if (const int index = ScanNames(gridTable, *n)) return index;
    }
    ReportMissingGrids(names);
}

void modelobject::ReportMissingGrids(std::initializer_list<const std::string*> names) {
    const std::string list = ListOfNames(names);
    WriteEntry("FATAL: \n---------------- !!! ERROR !!!  ------------------------------------\n", "Wether ", list,
               " \nwhere found in memory,\n", "One of these data sets has to be present within ", name, " \n",
               "If the data are to be interpolated, please specify an interpolatior for\n", list,
               " in the control file,\n", "or read it as a standard grid \n", std::string(71, '-'), "\n",
               "[end-entry]");
    throw 33;
}

int modelobject::GetOneOfThreeGrids(const std::string& a, const std::string& b, const std::string& c) {
    return FirstPresentGrid({&a, &b, &c});
}

int modelobject::GetOneOfFourGrids(const std::string& a, const std::string& b, const std::string& c,
                                   const std::string& d) {
    return FirstPresentGrid({&a, &b, &c, &d});
}

void modelobject::RegisterGrid(int index, const std::string& fileName, double** grid, double*** stack, long levels,
                               const std::string& gridName, int writeCode, long firstRow, long lastRow) {
    if (!gridTable || index < 1 || index > kLastUsable) {
        WriteEntry("FATAL: no free grid in memory,(max. ", GridTable::kFull, ")!", "[end-entry]");
        throw 12;
    }
    GridEntry& e = (*gridTable)[index];
    // A second registration of the entry replaces the extra grids of the first.
    e.ReleaseExtraGrids(*this);
    e.fileName = fileName;
    if (!e.baseFileName) {
        e.baseFileName = fileName;
        e.ownsBaseFileName = 1;
    }
    e.gridName = gridName;
    e.grid = grid;
    e.stack = stack;
    e.levels = levels;
    e.firstRow = firstRow;
    e.lastRow = lastRow;
    e.minMaxInitialised = 0;
    e.stepCount = 0;
    e.writeVegPeriod = (writeCode % 10000) / 1000;
    e.writeOnes = writeCode % 10;
    e.writeTens = (writeCode % 100) / 10;
    const int hundreds = (writeCode % 1000) / 100;
    e.writeMin = hundreds == 1 || hundreds == 3 ? 1 : 0;
    e.writeMax = hundreds == 2 || hundreds == 3 ? 1 : 0;
    e.AllocateExtraGrids(*this, ncols, nrows);
}

void modelobject::FreeGrid(int index) {
    if (!gridTable || index < 0 || index > GridTable::kFull) return;
    GridEntry& e = (*gridTable)[index];
    e.fileName.reset();
    e.gridName.reset();
    e.writeOnes = 0;
    e.levels = 0;
    e.grid = nullptr;
    e.stack = nullptr;
    e.stepCount = 0;
    e.ReleaseExtraGrids(*this);
    // Without its extra grids the entry must not ask for them any more.
    e.writeTens = e.writeMin = e.writeMax = e.writeVegPeriod = 0;
    if (e.ownsBaseFileName == 1) {
        e.baseFileName.reset();
        e.ownsBaseFileName = 0;
    }
}


void modelobject::BindMpiGrids() {
    if (!mpiRegions)
        if (const int i = FindGrid("MPIRegions", false)) mpiRegions = (*gridTable)[i].grid;
    if (!mpiStripTable)
        if (const int i = FindGrid("MPIHelper", false)) mpiStripTable = (*gridTable)[i].grid;
}

}  // namespace fluvor
