// The coordinates of the lower-left corner of every cell of a process's own
// rows. Uniform cells: xll + (column - 1) cellsize and yll + (nrows - row)
// cellsize. With cell sizes, x grows along each row from xll by the widths of
// the cells to the left, and y (from column 2 on) upward by the heights of
// the cells below from the last own row of the lowest process (the lowest row
// holding a basin cell), which keeps its uniform value; a cell without a size
// counts with cellsize. Since the cells below a process's rows belong to other
// processes, every process adds up the heights of its own rows and hands the
// sums to the others: the coordinates do not depend on how the rows are
// split. Collective: every process calls it with its own rows.
#pragma once

namespace fluvor {

struct CoordinateInput {
    double** zones = nullptr;
    // Null: uniform cells. Process 0 must hold every row of both whole; the
    // other processes take their own rows from it.
    double** cellSizeX = nullptr;
    double** cellSizeY = nullptr;
    int firstOwnRow = 0;
    int lastOwnRow = 0;
    int nrows = 0;
    int ncols = 0;
    double xll = 0;
    double yll = 0;
    double cellsize = 0;
    double nodata = 0;
};

// Fills the own rows of coordX and coordY; cells outside the zone grid get
// nodata in both.
void ComputeCellCoordinates(const CoordinateInput& input, double** coordX, double** coordY);

}  // namespace fluvor
