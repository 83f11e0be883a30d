// The grids "slope_angle" and "slope_aspect" of the run, computed from the
// elevation model unless the control file supplies both.
#include "config/defaultini.h"
#include "config/derived_grid_name.h"
#include "config/terrain_gradient.h"
#include "gridio/row_distribution.h"

namespace fluvor {

void defaultini::make_Slope_and_Aspect() {
    elevationIndex = FindGrid("[elevation_model]", false);
    if (elevationIndex == 0) return;
    slopeIndex = FindGrid("slope_angle", false);
    aspectIndex = FindGrid("slope_aspect", false);
    const bool computeSlope = slopeIndex == 0;
    const bool computeAspect = aspectIndex == 0;
    int firstRow = 0, lastRow = 0;
    LoadingRows(firstRow, lastRow);
    const std::string demFile = (*gridTable)[elevationIndex].fileName.value_or("");
    if (computeSlope)
        slopeIndex = RegisterNewGrid("FATAL: no free grid found in memeory (at position ", ")\n",
                                     DerivedGridName(demFile, "sl"), "slope_angle", firstRow, lastRow, 0.0);
    if (computeAspect)
        aspectIndex = RegisterNewGrid("FATAL: no free grid left (at position ", ")\n", DerivedGridName(demFile, "ex"),
                                      "slope_aspect", firstRow, lastRow, 0.0);
    slopeGrid = (*gridTable)[slopeIndex].grid;
    aspectGrid = (*gridTable)[aspectIndex].grid;
    if (!computeSlope && !computeAspect) return;

    WriteEntry("calculating the lokal topography (aspect, slope ...).. ", "[end-entry]");
    const SlopeAspectInput input{(*gridTable)[elevationIndex].grid, firstRow, lastRow, nrows, ncols, cellsize, nodata};
    // Gaps are filled in row order from cells filled before them, so the
    // values of a cell must not depend on where the rows are split: process 0,
    // which holds the whole elevation model, computes the grids and hands
    // them out.
    if (processNumber == 0)
        ComputeSlopeAspect(input, computeSlope ? slopeGrid : nullptr, computeAspect ? aspectGrid : nullptr);
    for (const auto& [compute, index] : {std::pair{computeSlope, slopeIndex}, std::pair{computeAspect, aspectIndex}}) {
        if (!compute) continue;
        ScatterWholeGrid(*this, (*gridTable)[index].grid);
        ExchangeGridHalo(*this, (*gridTable)[index].grid);
        WriteGridOnce(index);
    }
}

void defaultini::MeanOfValidNeighbours(int row, int column, double** grid) {
    double mean = 0;
    if (MeanOfNeighbours(grid, row, column, 1, nrows, ncols, nodata, mean)) grid[row][column] = mean;
}

}  // namespace fluvor
