// Terrain slope and aspect from an elevation model, by central differences
// over the four direct neighbours of a cell (the Zevenbergen-Thorne form):
// dx = (east - west) / 2 cellsize, dy = (north - south) / 2 cellsize; the slope
// is atan(sqrt(dx² + dy²)) in degrees, the aspect the downslope direction in
// degrees clockwise from north (ground rising to the east faces 270, rising to
// the north 180; flat ground has slope 0 and aspect 0).
#pragma once

namespace fluvor {

struct SlopeAspectInput {
    double** elevation = nullptr;
    // The rows held of every grid; rows outside 1..nrows are not held.
    int firstRow = 0;
    int lastRow = 0;
    int nrows = 0;
    int ncols = 0;
    double cellsize = 0;
    double nodata = 0;
};

// Slope and aspect of a cell whose four neighbours are valid.
void SlopeAndAspectAt(double north, double south, double west, double east, double cellsize, double& slope,
                      double& aspect);

// The mean of the valid neighbours (up to eight, within rows firstRow..lastRow
// and columns 1..ncols) of grid[row][col]; false when none is valid.
bool MeanOfNeighbours(double** grid, int row, int col, int firstRow, int lastRow, int ncols, double nodata,
                      double& mean);
// The same for directions in degrees: the direction of the sum of their unit
// vectors, in [0, 360), so that 350 and 10 give 0.
bool MeanDirectionOfNeighbours(double** grid, int row, int col, int firstRow, int lastRow, int ncols,
                               double nodata, double& mean);

// Fills slope and aspect (either may be null: not computed) over the held
// rows. The border of the grid and every cell with a no-data neighbour get no
// value from the differences; every such cell whose elevation is valid then
// takes the mean of its valid neighbours, in row order (a filled cell counts
// for the cells after it). The first and last held row are not computed when
// they are not the grid's border rows: they belong to a neighbouring process.
void ComputeSlopeAspect(const SlopeAspectInput& input, double** slope, double** aspect);

}  // namespace fluvor
