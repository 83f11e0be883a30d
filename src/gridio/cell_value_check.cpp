/*
 * Builds the place and reason of a non-finite cell into one message and ends through ReportFatal;
 * the double overload only turns its number into text and hands it to the string overload.
 */
#include "gridio/cell_value_check.h"

#include <sstream>

#include "gridio/grid_io_report.h"

namespace fluvor {

namespace {
constexpr int kReadCode = 22;
}

void ReportNonFiniteCell(DiagWriter* writer, const char* failure, const std::string& name, int row, int col,
                         int level, const std::string& value) {
    std::ostringstream where;
    where << " in row " << row << ", col " << col;
    // Level 0 counts as a real level and is named.
    if (level >= 0) where << ", level " << level;
    ReportFatal(writer, kReadCode, failure, name, where.str(), ": ", value, " is no finite number");
}

void ReportNonFiniteCell(DiagWriter* writer, const char* failure, const std::string& name, int row, int col,
                         int level, double value) {
    std::ostringstream text;
    text << value;
    ReportNonFiniteCell(writer, failure, name, row, col, level, text.str());
}

}  // namespace fluvor
