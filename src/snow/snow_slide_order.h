// The whole-domain grids that snow slides use: how much snow a cell can hold
// back from a slide (by its slope), and the order in which cells pass their
// snow on, from the highest cell down.
#pragma once

namespace fluvor {

// Cells rows 1..nrows, columns 1..ncols; a cell counts where zone holds a
// value other than nodata, every other cell gets nodata.
struct SlideDomain {
    double** zone = nullptr;
    int nrows = 0;
    int ncols = 0;
    double nodata = -9999;
};

// 0 where the slope reaches maxSlope (degrees), else
// max(0, (1 - slope / maxSlope) * maxFactor).
void ComputeMaxDeposition(const SlideDomain& domain, double** slope, double maxSlope, double maxFactor,
                          double** maxDeposition);

// The k-th counted cell in row-major order receives in orderRow and orderCol
// the row and column of the k-th cell from the top of the elevation ranking:
// highest first, cells of equal elevation in reverse row-major order.
void ComputeElevationOrder(const SlideDomain& domain, double** elevation, double** orderRow, double** orderCol);

}  // namespace fluvor
