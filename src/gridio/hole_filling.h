// Filling of no-data holes in a grid just read: cells inside the model domain
// (where the reference grid, the zone grid, holds a value) for which the file
// gave no value, and the clearing of values the file gives outside the domain.
#pragma once

#include <string>

namespace fluvor {

class DiagWriter;

struct HoleFillSettings {
    // 1: fill from a valid cell near the hole when nearestValue is set, else
    // with defaultValue; 2: fill with defaultValue.
    int fillMode = 1;
    double defaultValue = 0;
    bool nearestValue = true;
    bool verbose = false;
    // The plain log file the fills are recorded in (appended to).
    std::string logFileName = "modell_0.log";
};

// Fills the holes of grid (rows 1..nrows, columns 1..ncols, all present), read
// from the file name. Cells equal to fileNodata first become modelNodata. A
// hole is a cell holding modelNodata where reference does not; with nearest
// filling the rings k = 1..10 around it are searched, each row r - k + i over
// the columns c - i .. c + i, and the first cell that was valid after reading
// gives its value (so filled values never spread). When there was a hole,
// values outside the domain become modelNodata as well. A row that reference
// does not hold counts as inside the domain. Fails with "FATAL: In <name> is a
// too big hole at x/y = <col>/<row>!" (25) when ten rings hold no value, "FATAL:
// error opening log file <log>" (5), and with a FATAL (25) when there is no
// reference grid.
void FillNodataHoles(double** grid, int nrows, int ncols, double fileNodata, double modelNodata, double** reference,
                     const std::string& name, const HoleFillSettings& settings, DiagWriter* writer);

}  // namespace fluvor
