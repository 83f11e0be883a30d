// Bicubic splines over a lattice of stations (R rows, K columns, row 1 at the
// top, coordinates in the frame of the lattice): natural cubic splines along
// every lattice column, evaluated on a regular spline grid of the model's
// cell size, then splines along the spline rows, evaluated at the nodes that
// model cells map to. Built once; every step fills a grid from node values.
#pragma once

#include <vector>

#include "framework/memory_handling.h"

namespace fluvor {

class TSplines : public memory_handling {
public:
    // meshX, meshY: rows 1..R of columns 1..K ([r][c], index 0 unused). X, Y:
    // the cells' coordinates in the lattice frame; zones: cells holding
    // nodata lie outside the model area and are ignored, every other cell
    // has coordinates. Rows firstRow..lastRow, columns 1..ncols are this
    // process's cells.
    TSplines(const std::vector<std::vector<double>>& meshX, const std::vector<std::vector<double>>& meshY, int rows,
             int columns, double cellsize, double nodata, double** X, double** Y, double** zones, int firstRow,
             int lastRow, int ncols, DiagWriter* writer);

    // Fills out (this process's rows) from the node values ([r][c]): the
    // spline value where a cell maps to a node of the spline grid, nodata
    // elsewhere and where the splines have no value.
    void InterpolateToGrid(const std::vector<std::vector<double>>& nodeValues, double** out);

    // Natural cubic spline second derivatives of points first..last.
    static void NaturalSecondDerivatives(const double* x, const double* y, int first, int last, double* y2);
    // The spline value at a over the abscissae x[1..n] (ascending); fallback
    // when a lies outside them or a value or second derivative next to it is
    // not above threshold + 0.01. A point within a ten-millionth of the end
    // interval beyond the first or last abscissa lies on it. Two equal
    // abscissae around a end the run with code 82.
    double EvaluateSpline1D(const double* x, const double* y, const double* y2, double a, double threshold,
                            double fallback, int n) const;

    int SplineRows() const { return nr; }
    int SplineColumns() const { return nc; }

private:
    // The node a cell maps to; false when none.
    bool MapCell(double x, double y, int& row, int& col) const;
    // Second derivatives of every run of values above the invalid marker.
    void RunsOfSecondDerivatives(const double* x, const double* y, int n, double* y2) const;

    std::vector<std::vector<double>> meshX, meshY;
    int R = 0, K = 0;
    double s = 1, nodata = -9999;
    double xmin = 0, xmax = 0, ymin = 0, ymax = 0;
    int nr = 0, nc = 0;
    int r0 = 0, r1 = 0, c0 = 0, c1 = 0;
    std::vector<std::vector<char>> needed;
    std::vector<std::vector<double>> window;
    double** X = nullptr;
    double** Y = nullptr;
    double** zones = nullptr;
    int firstRow = 0, lastRow = 0, ncols = 0;
};

}  // namespace fluvor
