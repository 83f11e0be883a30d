// The spin-up settings ([SpinUp]) with the hydrologic response units, and the
// sub-step count of the soil, surface and groundwater models
// ([soil_surface_groundwater_substeps]).
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "config/defaultini.h"
#include "config/hru_record.h"
#include "gridio/row_distribution.h"
#include "gridio/row_exchange.h"
#include "parallel/process.h"

namespace fluvor {

namespace {

// The highest class still prints in four digits, so with "%04.0lf" the classes 0 to 9999 give
// fields of equal width in a unit key.
constexpr int kMaxClass = 9999;
constexpr int kClassTooLarge = 1031;
constexpr int kNoUnitGrid = 1030;
constexpr int kControlFileError = 17;
constexpr const char* kUnitGridName = "HydrologicResponseUnits";
constexpr const char* kMasterGridName = "MasterHydrologicResponseUnits";
constexpr const char* kUnitFileName = "All_HydrologicResponseUnits";
constexpr const char* kMasterFileName = "Master_HydrologicResponseUnits";

// The first cell of a unit in row order, as one number.
using CellKey = std::int64_t;

// Every process sends its (key, first cell) pairs to all others through
// broadcasts from each process in turn; the result holds each key with the
// first cell over all processes.
std::map<std::string, CellKey> FirstCellsOverProcesses(const std::map<std::string, CellKey>& own) {
    // Starting from the own pairs lets a single process return at once. In the loop below a
    // process meets its own pairs again, and taking the minimum leaves them as they are.
    std::map<std::string, CellKey> all = own;
    if (parallel::size() < 2) return all;
    std::string text;
    std::vector<std::int64_t> cells;
    // The keys are joined into one text with a line feed after each, which works because they are
    // built from formatted numbers and apostrophes and so hold no line feed. cells has the same
    // order, so the n-th line belongs to the n-th cell number.
    for (const auto& [key, cell] : own) {
        text += key;
        text += '\n';
        cells.push_back(cell);
    }
    // Every process has to enter this function and run through the same roots in the same order,
    // also one without units, or the broadcasts would not match.
    for (int root = 0; root < parallel::size(); ++root) {
        // The sizes go first so that receivers can allocate buffers of the right length. After the
        // broadcast they are equal everywhere, so all processes skip an empty text or list
        // together.
        std::int64_t sizes[2] = {static_cast<std::int64_t>(text.size()), static_cast<std::int64_t>(cells.size())};
        parallel::broadcast(sizes, 2, root);
        std::string rootText = parallel::rank() == root ? text : std::string(static_cast<std::size_t>(sizes[0]), ' ');
        std::vector<std::int64_t> rootCells =
            parallel::rank() == root ? cells : std::vector<std::int64_t>(static_cast<std::size_t>(sizes[1]));
        if (sizes[0] > 0) parallel::broadcast(rootText.data(), rootText.size(), root);
        if (sizes[1] > 0) parallel::broadcast(rootCells.data(), rootCells.size(), root);
        std::size_t start = 0;
        for (const std::int64_t cell : rootCells) {
            const std::size_t end = rootText.find('\n', start);
            const std::string key = rootText.substr(start, end - start);
            start = end + 1;
            auto [it, inserted] = all.emplace(key, cell);
            if (!inserted) it->second = std::min(it->second, cell);
        }
    }
    return all;
}

}  // namespace

// One HRU definition line: the grid, the width of its classes and whether the
// square root of the absolute value is classed.
struct HRUDefinition {
    std::string gridName;
    double classWidth = 0;
    bool squareRoot = false;
    double** grid = nullptr;
};

// The list owns its records through raw pointers, so they must be deleted before the pointers are
// dropped. An address of a record kept elsewhere is invalid afterwards.
void ClearHRUList(HRUList& list) {
    for (HRURecord* record : list) delete record;
    list.clear();
}

void defaultini::OpenControlFileForSettings() {
    if (!controlFile.Open(controlFilePath)) {
        WriteEntry("FATAL: Error opening ", controlFilePath, "[end-entry]");
        throw 28;
    }
}

// The results are set at the very end: a missing section, a switch of 0 or a thrown error leaves
// all three numbers at 0. The section is read strictly in sequence: switch, pre-spin-up,
// repetitions, number of grids, then one line for each grid.
void defaultini::SetupSpinUp(int& switchOut, int& preSpinUpOut, int& repeatOut, HRUList& list) {
    WriteEntry("DEBUG: Creating HRUs", "[end-entry]");
    ClearHRUList(list);
    // Index 0 stays an empty placeholder, so that a unit's identifier is also its index in the
    // list; loops over units start at 1.
    list.push_back(new HRURecord{});
    switchOut = 0;
    preSpinUpOut = 0;
    repeatOut = 0;

    OpenControlFileForSettings();
    // The file is held in memory: closing cannot fail.
    ControlFileCloser closer{controlFile};
    int switchValue = 0;
    if (!FindSection("[SpinUp]", false)) return;
    ReadValue(controlFile, "%d", &switchValue, "SpinUp-switch not found", scratch2);
    if (switchValue == 0) return;
    int preSpinUp = 0;
    int repetitions = 0;
    int numGrids = 0;
    ReadValue(controlFile, "%d", &preSpinUp, "doTemperaturePreSpinUp not found", scratch2);
    ReadValue(controlFile, "%d", &repetitions, "repeatCnt not found", scratch2);
    ReadValue(controlFile, "%d", &numGrids, "numGrids not found", scratch2);

    std::vector<HRUDefinition> definitions;
    for (int k = 0; k < numGrids; ++k) {
        HRUDefinition d;
        std::string transformation;
        if (controlFile.Scan("%s%lf%s", {&d.gridName, &d.classWidth, &transformation}) != 3)
            ControlFileError(" error reading HRU defintions ", "[SpinUp]");
        controlFile.ReadRestOfLine(scratch2);
        // A width of 0 or less has no classes: refused before any division.
        if (!(d.classWidth > 0)) {
            WriteEntry("FATAL: error in control file, the class width of the HRU grid ", d.gridName, " is ",
                       d.classWidth, "; it must be greater than 0 ([SpinUp])", "[end-entry]");
            throw kControlFileError;
        }
        d.squareRoot = transformation.find("sqrt") != std::string::npos;
        const int index = GetOneOfThreeGrids(d.gridName, "[" + d.gridName + "]", d.gridName);
        d.grid = (*gridTable)[index].grid;
        definitions.push_back(std::move(d));
    }
    controlFile.Close();

    if (numGrids > 0)
        BuildUnitsFromDefinitions(definitions, list);
    else
        RenumberGivenUnits(list);
    switchOut = switchValue;
    preSpinUpOut = preSpinUp;
    repeatOut = repetitions;
}

// The cell must lie in the loaded rows, as the grids are indexed directly. Without a region grid,
// each cell inside a zone counts as the process's own.
bool defaultini::OwnsUnitCell(int row, int col) const {
    if (zoneGrid == nullptr || zoneGrid[row][col] == nodata) return false;
    return mpiRegions == nullptr || mpiRegions[row][col] == processNumber;
}

// Works in two passes, since the identifiers depend on the first cells over all processes: the
// first builds each cell's key from its classes, NumberUnits turns the keys into list entries, and
// the second writes the identifiers into the unit grid.
void defaultini::BuildUnitsFromDefinitions(const std::vector<HRUDefinition>& definitions, HRUList& list) {
    if (const int index = FindGrid("MPIRegions", true)) mpiRegions = (*gridTable)[index].grid;
    int firstRow = 0;
    int lastRow = 0;
    LoadingRows(firstRow, lastRow);
    const int unitIndex = RegisterNewGrid("FATAL: when trying to create HRU grid: no free grid found in memory (max position ",
                                          ")", kUnitFileName, kUnitGridName, firstRow, lastRow, nodata);
    // The master grid takes the next free entry, not the one after the unit
    // grid blindly: that one may be in use.
    const int masterIndex = RegisterNewGrid("FATAL: when trying to create HRU grid: no free grid found in memory (max position ",
                                            ")", kMasterFileName, kMasterGridName, firstRow, lastRow, nodata);
    double** units = (*gridTable)[unitIndex].grid;
    double** masters = (*gridTable)[masterIndex].grid;

    // Keys of this process's cells, each with its first cell in row order.
    std::map<std::string, CellKey> firstCells;
    // Holds one key for each cell of the loaded rows; column 0 stays unused so that col can index
    // directly. A key left empty marks a cell without a unit.
    std::vector<std::string> cellKeys(static_cast<std::size_t>(lastRow - firstRow + 1) *
                                      static_cast<std::size_t>(ncols + 1));
    char field[64];
    for (int row = firstRow; row <= lastRow; ++row) {
        for (int col = 1; col <= ncols; ++col) {
            if (!OwnsUnitCell(row, col)) continue;
            std::string key;
            bool counted = false;
            for (const HRUDefinition& d : definitions) {
                const double raw = d.grid[row][col];
                // Missing data ends the key here: the cell keeps the classes of the grids before,
                // and later grids no longer count. If the first grid already has no data, the cell
                // gets no unit.
                if (raw == nodata) break;
                counted = true;
                const double value = d.squareRoot ? std::sqrt(std::fabs(raw)) : raw;
                // With width 100 a value of 725 falls in class 7 and adds "0007'" to the key. With
                // the root and width 5, a raw value of -400 becomes 20 and class 4; both grids
                // together give "0007'0004'".
                const double unitClass = std::floor(value / d.classWidth);
                if (unitClass > kMaxClass) {
                    WriteEntry("FATAL: Creating HRUs resulted in a re-classify result of ", unitClass, " for grid ",
                               d.gridName, " at row=", row, " and col=", col,
                               ". Only 10'000 Classes are allowed for each grid. Choose a larger class width or use "
                               "lg2 spacing to reduce the amount of HRUs.",
                               "[end-entry]");
                    throw kClassTooLarge;
                }
                std::snprintf(field, sizeof field, "%04.0lf", unitClass);
                key += field;
                key += '\'';
            }
            if (!counted) continue;
            // emplace keeps an existing entry, so with rows and columns ascending the first cell
            // stays. A column is always below ncols + 1, which makes the number reversible: with
            // 10 columns, row 3 and column 4 give 3 * 11 + 4 = 37, and 37 / 11 = 3, 37 % 11 = 4.
            firstCells.emplace(key, static_cast<CellKey>(row) * (ncols + 1) + col);
            cellKeys[static_cast<std::size_t>(row - firstRow) * static_cast<std::size_t>(ncols + 1) +
                     static_cast<std::size_t>(col)] = std::move(key);
        }
    }
    NumberUnits(firstCells, list);
    std::map<std::string, long> identifiers;
    for (std::size_t k = 1; k < list.size(); ++k) identifiers[list[k]->key] = list[k]->identifier;
    for (int row = firstRow; row <= lastRow; ++row)
        for (int col = 1; col <= ncols; ++col) {
            const std::string& key = cellKeys[static_cast<std::size_t>(row - firstRow) *
                                                  static_cast<std::size_t>(ncols + 1) +
                                              static_cast<std::size_t>(col)];
            if (!key.empty()) units[row][col] = static_cast<double>(identifiers[key]);
        }
    MarkMasters(list, masters, firstRow, lastRow);
    hruGrid = units;
    masterHruGrid = masters;
    WriteUnitGrid(kUnitFileName, units);
    WriteUnitGrid(kMasterFileName, masters);
}

// Renumbers the units of a supplied grid in place to 1, 2, 3 and so on. If 12 occurs first in row
// order and 7 after it, 12 becomes 1 and 7 becomes 2.
void defaultini::RenumberGivenUnits(HRUList& list) {
    if (const int index = FindGrid("MPIRegions", true)) mpiRegions = (*gridTable)[index].grid;
    const int givenIndex = FindGrid(kUnitGridName, true);
    if (givenIndex == 0) {
        WriteEntry("FATAL: standard grid with identifier ", kUnitGridName,
                   " not found (Hydrologic Respond Units, HRU; used for SpinUp mode)", "[end-entry]");
        throw kNoUnitGrid;
    }
    GridEntry& given = (*gridTable)[givenIndex];
    double** units = given.grid;
    const int firstRow = static_cast<int>(std::max<long>(1, given.firstRow));
    const int lastRow = static_cast<int>(std::min<long>(nrows, given.lastRow));
    const int masterIndex =
        RegisterNewGrid("FATAL: when trying to create HRUMaster grid: no free grid found in memory (max position ", ")",
                        kMasterGridName, kMasterGridName, firstRow, lastRow, nodata);
    double** masters = (*gridTable)[masterIndex].grid;

    std::map<std::string, CellKey> firstCells;
    char field[64];
    for (int row = firstRow; row <= lastRow; ++row)
        for (int col = 1; col <= ncols; ++col) {
            if (!OwnsUnitCell(row, col) || units[row][col] == nodata) continue;
            // A point without digits means precision 0, so values are rounded to whole numbers: 3
            // and 3.2 fall in the same unit.
            std::snprintf(field, sizeof field, "%0.lf", units[row][col]);
            firstCells.emplace(field, static_cast<CellKey>(row) * (ncols + 1) + col);
        }
    NumberUnits(firstCells, list);
    std::map<std::string, long> identifiers;
    for (std::size_t k = 1; k < list.size(); ++k) identifiers[list[k]->key] = list[k]->identifier;
    for (int row = firstRow; row <= lastRow; ++row)
        for (int col = 1; col <= ncols; ++col) {
            // A value outside the zones would read as a unit: it goes.
            if (zoneGrid == nullptr || zoneGrid[row][col] == nodata) units[row][col] = nodata;
            if (!OwnsUnitCell(row, col) || units[row][col] == nodata) continue;
            // The format must match the first pass: a differing key would not be found, and
            // operator[] would insert it with identifier 0.
            std::snprintf(field, sizeof field, "%0.lf", units[row][col]);
            units[row][col] = static_cast<double>(identifiers[field]);
        }
    MarkMasters(list, masters, firstRow, lastRow);
    hruGrid = units;
    masterHruGrid = masters;
    // The renumbered units go to an output name of their own: the given
    // grid's file stays as the user wrote it.
    WriteUnitGrid(kUnitFileName, units);
    WriteUnitGrid(kMasterGridName, masters);
}

// Exchanges data, so all processes must call it together. The list must hold just its placeholder
// on entry, or the identifiers would not start at 1.
void defaultini::NumberUnits(const std::map<std::string, std::int64_t>& ownFirstCells, HRUList& list) {
    // Identifiers count over the whole grid in row order of the units' first
    // cells, the same on every process whatever the decomposition.
    const std::map<std::string, CellKey> all = FirstCellsOverProcesses(ownFirstCells);
    std::vector<std::pair<CellKey, const std::string*>> order;
    order.reserve(all.size());
    for (const auto& [key, cell] : all) order.emplace_back(cell, &key);
    std::sort(order.begin(), order.end());
    for (const auto& [cell, key] : order) {
        auto* record = new HRURecord{};
        record->identifier = static_cast<long>(list.size());
        record->key = *key;
        record->masterRow = static_cast<long>(cell / (ncols + 1));
        record->masterColumn = static_cast<long>(cell % (ncols + 1));
        list.push_back(record);
    }
}

void defaultini::MarkMasters(const HRUList& list, double** masters, int firstRow, int lastRow) {
    for (std::size_t k = 1; k < list.size(); ++k) {
        const HRURecord& r = *list[k];
        // The list covers the units of the whole grid, so a master may lie in rows this process
        // has not loaded. The row test has to come first because OwnsUnitCell indexes the grids.
        if (r.masterRow >= firstRow && r.masterRow <= lastRow && OwnsUnitCell(static_cast<int>(r.masterRow),
                                                                               static_cast<int>(r.masterColumn)))
            masters[r.masterRow][r.masterColumn] = static_cast<double>(r.identifier);
    }
}

// With several processes each first writes its own part, process 7 with "_007" added to the name,
// before the call for the plain name. A single process makes just that last call.
void defaultini::WriteUnitGrid(const std::string& fileName, double** grid) {
    if (parallel::size() > 1) {
        char suffix[16];
        std::snprintf(suffix, sizeof suffix, "_%03d", processNumber);
        WriteGridFile(fileName + suffix, grid, WriteAsciiGrids, WriteDoubleGrids, WriteNetcdfGrids);
    }
    WriteGatheredGrid(fileName, grid);
}

void defaultini::WriteGatheredGrid(const std::string& fileName, double** grid) { WriteWholeGrid(*this, fileName, grid); }

int defaultini::ReadGroundwaterSubsteps() {
    OpenControlFileForSettings();
    // The count stays 1 when the section is missing.
    subStepCount = 1;
    if (FindSection("[soil_surface_groundwater_substeps]", false))
        ReadValue(controlFile, "%d", &subStepCount,
                  "sub step counter from [soil_surface_groundwater_substeps] not found", scratch2);
    controlFile.Close();
    return subStepCount;
}

}  // namespace fluvor
