#include "meteo/tsplines.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "framework/zone_ranking.h"

namespace fluvor {

namespace {

constexpr double kInvalid = -9999;
constexpr int kEqualAbscissae = 82;
constexpr int kMeshTooLarge = 70;
// Each node keeps a flag and a value for the window.
constexpr double kMostSplineNodes = 1e8;
// A point this fraction of the end interval beyond an end abscissa lies on it.
constexpr double kOnEnd = 1e-7;

}  // namespace

TSplines::TSplines(const std::vector<std::vector<double>>& meshXIn, const std::vector<std::vector<double>>& meshYIn,
                   int rows, int columns, double cellsize, double nodataIn, double** XIn, double** YIn,
                   double** zonesIn, int firstRowIn, int lastRowIn, int ncolsIn, DiagWriter* writerIn)
    : meshX(meshXIn), meshY(meshYIn), R(rows), K(columns), s(cellsize), nodata(nodataIn), X(XIn), Y(YIn),
      zones(zonesIn), firstRow(firstRowIn), lastRow(lastRowIn), ncols(ncolsIn) {
    writer = writerIn;
    name = "TSplines";
    const double x0 = meshX[R][1];
    const double y0 = meshY[R][1];
    xmin = xmax = x0;
    ymin = ymax = y0;
    for (int r = 1; r <= R; ++r) {
        xmin = std::min(xmin, meshX[r][1]);
        xmax = std::max(xmax, meshX[r][K]);
    }
    for (int c = 1; c <= K; ++c) {
        ymin = std::min(ymin, meshY[R][c]);
        ymax = std::max(ymax, meshY[1][c]);
    }
    const double splineRows = std::trunc((ymax - ymin) / s + 0.49999) + 1;
    const double splineColumns = std::trunc((xmax - xmin) / s + 0.49999) + 1;
    // The spline grid covers the mesh at the cell size; stations that far
    // apart (or coordinates that are no numbers) would need more nodes than
    // memory holds.
    if (!(splineRows >= 1 && splineColumns >= 1 && splineRows * splineColumns <= kMostSplineNodes)) {
        WriteEntry("FATAL: Error converting the station coordinates into a grid:\nthe station mesh from x ", xmin,
                   " to ", xmax, " and y ", ymin, " to ", ymax, " would need ", splineRows, " x ", splineColumns,
                   " spline nodes at the cell size ", s, "[end-entry]");
        throw kMeshTooLarge;
    }
    nr = static_cast<int>(splineRows);
    nc = static_cast<int>(splineColumns);

    // The window of spline nodes that cells of this process map to, one
    // node wider on every side.
    r0 = nr, r1 = 1, c0 = nc, c1 = 1;
    auto visit = [&](auto use) {
        for (int row = firstRow; row <= lastRow; ++row)
            for (int col = 1; col <= ncols; ++col) {
                // Every cell of the model area has coordinates, whatever
                // their value: west or south of a projection's origin they
                // are negative, and may lie below the no-data value.
                if (!ValidZoneCell(zones[row][col], nodata)) continue;
                int u = 0, c = 0;
                if (MapCell(X[row][col], Y[row][col], u, c)) use(u, c);
            }
    };
    visit([&](int u, int c) {
        r0 = std::min(r0, u);
        r1 = std::max(r1, u);
        c0 = std::min(c0, c);
        c1 = std::max(c1, c);
    });
    if (r0 > 1) --r0;
    if (r1 < nr) ++r1;
    if (c0 > 1) --c0;
    if (c1 < nc) ++c1;
    needed.assign(static_cast<std::size_t>(nr) + 1, std::vector<char>(static_cast<std::size_t>(nc) + 1, 0));
    window.assign(static_cast<std::size_t>(nr) + 1, std::vector<double>(static_cast<std::size_t>(nc) + 1, kInvalid));
    visit([&](int u, int c) {
        if (u >= r0 && u <= r1 && c >= c0 && c <= c1) needed[u][c] = 1;
    });
}

bool TSplines::MapCell(double x, double y, int& row, int& col) const {
    // Tested as doubles first: a cell far off the mesh (or a coordinate that
    // is no number) has a position no int holds.
    const double r = nr - std::trunc((y - ymin) / s + 0.4999);
    const double c = std::trunc((x - xmin) / s) + 1;
    if (!(c >= 1 && c <= nc && r >= 1 && r <= nr)) return false;
    row = static_cast<int>(r);
    col = static_cast<int>(c);
    return true;
}

void TSplines::NaturalSecondDerivatives(const double* x, const double* y, int first, int last, double* y2) {
    std::vector<double> u(static_cast<std::size_t>(last) + 1, 0.0);
    y2[first] = 0;
    for (int i = first + 1; i <= last - 1; ++i) {
        const double sigma = (x[i] - x[i - 1]) / (x[i + 1] - x[i - 1]);
        const double p = sigma * y2[i - 1] + 2;
        y2[i] = (sigma - 1) / p;
        u[i] = (6 * ((y[i + 1] - y[i]) / (x[i + 1] - x[i]) - (y[i] - y[i - 1]) / (x[i] - x[i - 1])) /
                    (x[i + 1] - x[i - 1]) -
                sigma * u[i - 1]) /
               p;
    }
    y2[last] = 0;
    for (int i = last - 1; i >= first; --i) y2[i] = y2[i] * y2[i + 1] + u[i];
}

void TSplines::RunsOfSecondDerivatives(const double* x, const double* y, int n, double* y2) const {
    int i = 1;
    while (i <= n) {
        if (!(y[i] > kInvalid + 0.01)) {
            y2[i++] = nodata;
            continue;
        }
        int last = i;
        while (last + 1 <= n && y[last + 1] > kInvalid + 0.01) ++last;
        if (last == i)
            y2[i] = 0;
        else
            NaturalSecondDerivatives(x, y, i, last, y2);
        i = last + 1;
    }
}

double TSplines::EvaluateSpline1D(const double* x, const double* y, const double* y2, double a, double threshold,
                                  double fallback, int n) const {
    if (n < 2) return fallback;
    // The ends count as inside. A point meant to lie on an end (the first or
    // last node column of a rotated lattice, the bottom or top spline row on
    // a column) is reproduced by the rotation only to the last bits of its
    // coordinates: within a tiny fraction of the end interval it is on the
    // end, wherever the grid lies.
    const double firstTolerance = kOnEnd * (x[2] - x[1]);
    const double lastTolerance = kOnEnd * (x[n] - x[n - 1]);
    if (a < x[1] && a >= x[1] - firstTolerance) a = x[1];
    if (a > x[n] && a <= x[n] + lastTolerance) a = x[n];
    if (!(a >= x[1]) || !(a <= x[n])) return fallback;
    int low = static_cast<int>(std::upper_bound(x + 1, x + n + 1, a) - x) - 1;
    // The last abscissa itself lies in the last interval.
    if (low >= n) low = n - 1;
    const int high = low + 1;
    if (!(y[low] > threshold + 0.01) || !(y[high] > threshold + 0.01) || !(y2[low] > threshold + 0.01) ||
        !(y2[high] > threshold + 0.01))
        return fallback;
    const double h = x[high] - x[low];
    if (h == 0) {
        std::printf("The two input coordinates %g (index %d) \nand %g (index %d) for the 1-D-Splineevaluation are the "
                    "same!\n",
                    x[low], low, x[high], high);
        WriteEntry("FATAL: The two input coordinates ", x[low], " (index ", low, ") \nand ", x[high], " (index ",
                   high, ") for the 1-D-Splineevaluation are the same!", "[end-entry]");
        throw kEqualAbscissae;
    }
    const double A = (x[high] - a) / h;
    const double B = (a - x[low]) / h;
    return A * y[low] + B * y[high] + ((A * A * A - A) * y2[low] + (B * B * B - B) * y2[high]) * h * h / 6.0;
}

void TSplines::InterpolateToGrid(const std::vector<std::vector<double>>& nodeValues, double** out) {
    // Column splines, evaluated at every spline row.
    std::vector<std::vector<double>> rowX(static_cast<std::size_t>(nr) + 1, std::vector<double>(K + 2, kInvalid));
    std::vector<std::vector<double>> rowV(static_cast<std::size_t>(nr) + 1, std::vector<double>(K + 2, kInvalid));
    std::vector<double> ys(R + 2), vs(R + 2), xs(R + 2), y2(R + 2);
    for (int c = 1; c <= K; ++c) {
        // Bottom to top: ascending y.
        for (int j = 1; j <= R; ++j) {
            ys[j] = meshY[R - j + 1][c];
            xs[j] = meshX[R - j + 1][c];
            vs[j] = nodeValues[R - j + 1][c];
        }
        RunsOfSecondDerivatives(ys.data(), vs.data(), R, y2.data());
        for (int k = 1; k <= nr; ++k) {
            const double yk = ymin + (nr - k) * s;
            int j = 1;
            while (j < R - 1 && ys[j + 1] < yk) ++j;
            rowX[k][c] = R < 2 ? xs[1] : xs[j] + (xs[j + 1] - xs[j]) * (yk - ys[j]) / (ys[j + 1] - ys[j]);
            rowV[k][c] = EvaluateSpline1D(ys.data(), vs.data(), y2.data(), yk, kInvalid, nodata, R);
        }
    }
    // Row splines at the nodes cells map to.
    std::vector<double> rowY2(K + 2);
    for (int k = r0; k <= r1; ++k) {
        RunsOfSecondDerivatives(rowX[k].data(), rowV[k].data(), K, rowY2.data());
        for (int c = c0; c <= c1; ++c)
            if (needed[k][c])
                window[k][c] = EvaluateSpline1D(rowX[k].data(), rowV[k].data(), rowY2.data(), xmin + (c - 1) * s,
                                                nodata, kInvalid, K);
    }
    for (int row = firstRow; row <= lastRow; ++row)
        for (int col = 1; col <= ncols; ++col) {
            out[row][col] = nodata;
            if (!ValidZoneCell(zones[row][col], nodata)) continue;
            int u = 0, c = 0;
            if (MapCell(X[row][col], Y[row][col], u, c) && u >= r0 && u <= r1 && c >= c0 && c <= c1 &&
                window[u][c] > kInvalid + 0.01)
                out[row][col] = window[u][c];
        }
}

}  // namespace fluvor
