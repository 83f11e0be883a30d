// Variable grids: grids the models change during the run, whose start values
// come from a file or a constant, written each step like model output.
#include <algorithm>

#include "config/defaultini.h"

namespace fluvor {

namespace {

// File names and identifiers are read into work texts of this length.
constexpr std::size_t kMaxWorkText = 2399;
constexpr std::size_t kMaxIdentifier = 100;

}  // namespace

// Entry 0 of the read codes is a filler, so grid d finds its code at index d. A count of 0 or less
// returns before a table entry is looked for. The local closer's destructor runs on every way out,
// also when ReadVariableGrid throws.
int defaultini::ReadVariableGrids() {
    OpenControlFile();
    const ControlFileCloser closer{controlFile};

    FindSection("[variable_grids]", true);
    int count = 0;
    ReadValue(controlFile, "%d", &count, " number of variable grids ", scratch2);
    variableGridCount = 0;
    variableReadCodes.assign(1, 0);
    if (count <= 0) return 0;

    firstVariableGrid = FreeEntryOrThrow("FATAL: no free grid found in memory (an Position ", ")\n");
    for (int d = 1; d <= count; ++d) ReadVariableGrid(d);
    return variableGridCount;
}

// One grid takes a line with file name, identifier, fill code and default value, then a write code
// and a read code. Calls must come with number rising by one from 1, because the read code is
// appended and variableGridCount is set to number.
void defaultini::ReadVariableGrid(int number) {
    std::string fileName;
    std::string gridName;
    int fillCode = 0;
    double defaultValue = 0;
    if (controlFile.Scan("%s%s%d%lf", {&fileName, &gridName, &fillCode, &defaultValue}) != 4)
        ControlFileError("\nfile for vargrid " + std::to_string(number) +
                             " or the identifier or the fillcode or the defaultvalue (which is new in version 7.7) in ",
                         name);
    if (fileName.size() > kMaxWorkText || gridName.size() > kMaxIdentifier) {
        WriteEntry("FATAL: error in control file, [variable_grids]: the file name or the identifier of variable "
                   "grid ",
                   number, " is too long (at most ", static_cast<long>(kMaxWorkText), " and ",
                   static_cast<long>(kMaxIdentifier), " characters)", "[end-entry]");
        throw 17;
    }
    controlFile.ReadRestOfLine(scratch2);
    int writeCode = 0;
    int readCode = 0;
    ReadValue(controlFile, "%d", &writeCode, "Writegrid for a variable grid ", scratch2);
    ReadValue(controlFile, "%d", &readCode, "Readgrid for a variable grid ", scratch2);
    variableReadCodes.push_back(readCode);

    // The variable grids take consecutive entries from the first free one.
    const int index = firstVariableGrid + number - 1;
    // With a first entry of 40, grid 3 goes to entry 42. Only the first entry was looked up as
    // free, so the later ones are checked here. The range test comes first so that the table is
    // not indexed at kFull or beyond.
    if (index >= GridTable::kFull || (*gridTable)[index].fileName) {
        WriteEntry("FATAL: no free grid found in memory (an Position ", std::min(index, GridTable::kFull), ")\n",
                   "[end-entry]");
        throw 12;
    }
    int firstRow = 0, lastRow = 0;
    LoadingRows(firstRow, lastRow);
    // The entry is registered without data; its grid pointer is set below, once the start values
    // are read (read code 1) or filled from the default value.
    RegisterGrid(index, fileName, nullptr, nullptr, 0, gridName, writeCode, firstRow, lastRow);
    ++standardGridCount;
    variableGridCount = number;
    double** grid = nullptr;
    if (readCode == 1)
        ReadGridFile(fileName, grid, fillCode, true, true, 0.0, true, true, false, true);
    else
        grid = ZoneMaskedGrid(firstRow, lastRow, defaultValue);
    (*gridTable)[index].grid = grid;
    Own(index);
}

void defaultini::WriteVariableGrids(long /*minute*/, long hour, long day, long month, long year) {
    stepHour = hour;
    stepDay = day;
    stepMonth = month;
    stepYear = year;
    for (int d = 0; d < variableGridCount; ++d) WriteIntervalOutput(firstVariableGrid + d, true, false);
}

}  // namespace fluvor
