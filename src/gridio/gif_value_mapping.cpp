/*
 * Rewrites grid cells in place, one by one, where the first matching test decides; a threshold
 * above 250 therefore extends the first law past that limit, and a NaN fails every test and
 * becomes no data.
 */
#include "gridio/gif_value_mapping.h"

#include <cmath>

namespace fluvor {

void MapGifValues(double** grid, int firstColumn, int lastColumn, int firstRow, int lastRow, double f1, double x1,
                  double f2, double x2, int threshold) {
    constexpr double kNoData = -9999.0;
    constexpr double kLastValueIndex = 250.0;
    for (int row = firstRow; row <= lastRow; ++row) {
        double* cells = grid[row];
        for (int column = firstColumn; column <= lastColumn; ++column) {
            const double v = cells[column];
            if (v <= kNoData) continue;
            // Tested before the laws, since exp(0) is 1 and would turn index 0 into f1.
            if (v == 0.0)
                cells[column] = 0.0;
            else if (v <= threshold)
                cells[column] = f1 * std::exp(x1 * v);
            else if (v <= kLastValueIndex)
                cells[column] = f2 * std::exp(x2 * v);
            else
                cells[column] = kNoData;
        }
    }
}

}  // namespace fluvor
