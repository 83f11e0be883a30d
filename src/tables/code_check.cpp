// The check of a code grid against a parameter table and the replacement of
// its codes by the positions of their entries, shared by the land-use, soil
// and irrigation grids.
#include <cmath>

#include "config/defaultini.h"
#include "framework/zone_ranking.h"
#include "gridio/row_distribution.h"

namespace fluvor {

void defaultini::CheckAndReplaceCodes(double** grid, const std::vector<int>& codes, bool positiveOnly,
                                      const std::function<void(double)>& reportUnknown,
                                      const std::string& replacingEntry) {
    // Process 0 holds the whole grid as read, checks it and replaces its codes
    // in one pass.
    if (processNumber == 0) {
        double** zones = (*gridTable)[1].grid;
        const int count = static_cast<int>(codes.size()) - 1;
        // The position that replaces a value as read: that of the last entry
        // of its code, unless the code is its own position; 0 for none.
        const auto position = [&](double v) {
            for (int k = count; k >= 1; --k) {
                const int code = codes[static_cast<std::size_t>(k)];
                if (code == v && code != k) return k;
            }
            return 0;
        };
        for (int r = 1; r <= nrows; ++r)
            for (int c = 1; c <= ncols; ++c) {
                const double v = grid[r][c];
                if (ValidZoneCell(zones[r][c], nodata) && !(positiveOnly && v <= 0)) {
                    const double code = std::trunc(v);
                    bool known = false;
                    for (int k = 1; k <= count && !known; ++k) known = codes[static_cast<std::size_t>(k)] == code;
                    if (!known) reportUnknown(v);
                }
                if (const int k = position(v); k > 0) grid[r][c] = k;
            }
        WriteEntry(replacingEntry, "[end-entry]");
        for (int k = 1; k <= count; ++k) {
            const int code = codes[static_cast<std::size_t>(k)];
            if (code != k) WriteEntry(code, " replaced by ", k, " ...", "[end-entry]");
        }
    }
    // The workers received their rows with the codes as read: they take the
    // positions too.
    ScatterWholeGrid(*this, grid);
    ExchangeGridHalo(*this, grid);
}

}  // namespace fluvor
