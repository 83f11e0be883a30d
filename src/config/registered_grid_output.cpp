// Output of the grids the configuration registers: once after a grid is made,
// and per step by the write code.
#include "config/defaultini.h"

namespace fluvor {

void defaultini::WriteGridOnce(int index) {
    GridEntry& entry = (*gridTable)[index];
    entry.writeOnes = 1;
    WriteGridOutput(index);
    entry.writeOnes = 0;
}

// STAND-IN for the interval output of the grid layer. This is the one place
// where the configuration hands a registered grid to the interval output
// (modelobject::WriteIntervalOutput(index, distributed set, accumulateOnly
// clear)); until that operation is part of this build, only what the
// configuration itself relies on is written here: ones digit 1 (the grid
// under its output name) and 8 (once, under the output name followed by
// ".filled"). Dated names, interval sums and means, minima and maxima are not
// written yet.
void defaultini::WriteGridOutput(int index) {
    GridEntry& entry = (*gridTable)[index];
    if (!entry.grid || (entry.writeOnes != 1 && entry.writeOnes != 8)) return;
    std::string name = entry.baseFileName.value_or(entry.fileName.value_or(""));
    if (entry.writeOnes == 8) {
        name += ".filled";
        entry.writeOnes = 0;
    }
    WriteGridFile(name, entry.grid, WriteAsciiGrids, WriteDoubleGrids, WriteNetcdfGrids);
}

}  // namespace fluvor
