// Mapping of a grid with its own geo-reference (a binary or ASCII grid of
// another geometry, a netCDF field, a decoded GIF raster) onto the model grid by
// bilinear interpolation between the centres of the source cells.
#pragma once

namespace fluvor {

// Fills destination rows R0..R1, columns C0..C1 (lower-left corner X, Y, cell
// size d; row R1 is the southern one) from source rows r0..r1, columns c0..c1
// (lower-left corner xllcorner, yllcorner, cell size s). Each destination cell
// is sampled at its centre; the four source cells whose centres surround that
// point are interpolated bilinearly, indices beyond the source clamped to its
// border. Values at or below -9999 are missing: with some of the four missing
// the bilinear weights of the others are renormalised (a point on the centre of
// a missing cell stays missing), with all four missing the cell is -9999. Where
// mask (over the destination rows and columns; may be null, as may its rows)
// is at or below -9999 the cell takes the mask's value. Nothing happens when
// R1 < R0 or C1 < C0; a source without cells gives -9999 everywhere.
void ResampleGrid(double** source, int c0, int c1, int r0, int r1, double xllcorner, double yllcorner, double s,
                  double X, double Y, double d, double** destination, int C0, int C1, int R0, int R1,
                  double** mask);

}  // namespace fluvor
