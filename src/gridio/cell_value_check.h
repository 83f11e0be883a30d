// Cells of grids and stacks are numbers the models compute with. NaN and
// infinity (a decimal beyond the range of double among them) would spread
// through every derived grid, state and statistic, so the readers refuse them
// where they are read, naming the file, the cell and the value.
#pragma once

#include <cmath>
#include <cstddef>
#include <string>

namespace fluvor {

class DiagWriter;

// Index of the first of count values that is not a finite number, or count.
inline std::size_t FirstNonFinite(const double* values, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i)
        if (!std::isfinite(values[i])) return i;
    return count;
}

// "<failure><name> in row <row>, col <col>[, level <level>]: <value> is no
// finite number", code 22 (the code of a grid that cannot be read). value is
// the text as the file holds it; level < 0 leaves it out.
[[noreturn]] void ReportNonFiniteCell(DiagWriter* writer, const char* failure, const std::string& name, int row,
                                      int col, int level, const std::string& value);

// The same for a value read from a binary file.
[[noreturn]] void ReportNonFiniteCell(DiagWriter* writer, const char* failure, const std::string& name, int row,
                                      int col, int level, double value);

}  // namespace fluvor
