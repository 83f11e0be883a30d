// Physical values from GIF palette indices. The indices of meteorological GIF
// images grow with the logarithm of the measured quantity, so two exponential laws,
// one up to a threshold index and one above it, turn them back into values.
#pragma once

namespace fluvor {

// Maps the cells of grid in rows firstRow..lastRow and columns
// firstColumn..lastColumn in place. A cell v becomes: itself when v <= -9999 (no
// data); 0 when v is 0; f1*exp(x1*v) when v <= threshold; f2*exp(x2*v) when
// v <= 250; -9999 otherwise (indices 251 to 255 carry no measurement). The cells
// may hold resampled, that is interpolated, indices.
void MapGifValues(double** grid, int firstColumn, int lastColumn, int firstRow, int lastRow, double f1, double x1,
                  double f2, double x2, int threshold);

}  // namespace fluvor
