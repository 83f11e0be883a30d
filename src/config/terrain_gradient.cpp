#include "config/terrain_gradient.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace fluvor {

namespace {

constexpr double kDegrees = 57.29577951307855;

// Calls visit(value) for every valid neighbour of grid[row][col].
template <typename Visit>
int ForValidNeighbours(double** grid, int row, int col, int firstRow, int lastRow, int ncols, double nodata,
                       Visit&& visit) {
    int count = 0;
    for (int r = std::max(row - 1, firstRow); r <= std::min(row + 1, lastRow); ++r) {
        for (int c = std::max(col - 1, 1); c <= std::min(col + 1, ncols); ++c) {
            if ((r == row && c == col) || grid[r][c] == nodata) continue;
            visit(grid[r][c]);
            ++count;
        }
    }
    return count;
}

}  // namespace

void SlopeAndAspectAt(double north, double south, double west, double east, double cellsize, double& slope,
                      double& aspect) {
    const double dx = (east - west) / (2 * cellsize);
    const double dy = (north - south) / (2 * cellsize);
    slope = dx == 0 && dy == 0 ? 0 : std::atan(std::sqrt(dx * dx + dy * dy)) * kDegrees;
    if (dx == 0)
        aspect = dy > 0 ? 180 : 0;
    else
        aspect = (dx / std::fabs(dx)) * 90 + 180 - std::atan(dy / dx) * kDegrees;
}

bool MeanOfNeighbours(double** grid, int row, int col, int firstRow, int lastRow, int ncols, double nodata,
                      double& mean) {
    double sum = 0;
    const int count =
        ForValidNeighbours(grid, row, col, firstRow, lastRow, ncols, nodata, [&sum](double v) { sum += v; });
    if (count == 0) return false;
    mean = sum / count;
    return true;
}

bool MeanDirectionOfNeighbours(double** grid, int row, int col, int firstRow, int lastRow, int ncols,
                               double nodata, double& mean) {
    // Summed relative to the first direction met, so that directions close
    // to each other average without rounding across north.
    bool first = true;
    double reference = 0, sine = 0, cosine = 0;
    const int count = ForValidNeighbours(grid, row, col, firstRow, lastRow, ncols, nodata, [&](double v) {
        if (first) reference = v;
        first = false;
        sine += std::sin((v - reference) / kDegrees);
        cosine += std::cos((v - reference) / kDegrees);
    });
    if (count == 0) return false;
    mean = std::fmod(reference + std::atan2(sine, cosine) * kDegrees, 360.0);
    if (mean < 0) mean += 360;
    return true;
}

void ComputeSlopeAspect(const SlopeAspectInput& in, double** slope, double** aspect) {
    double** const computed[] = {slope, aspect};
    const auto setNodata = [&](int row, int col) {
        for (double** grid : computed)
            if (grid) grid[row][col] = in.nodata;
    };
    double** e = in.elevation;
    const auto isGap = [&](int row, int col) {
        return e[row][col] != in.nodata &&
               ((aspect && aspect[row][col] == in.nodata) || (slope && slope[row][col] == in.nodata));
    };

    // Each row is computed on its own, so the rows (and the first touch of
    // the new grids) are shared among the threads; every row notes the cells
    // it leaves without a value for the filling below.
    // Gaps are filled only in rows whose neighbours are held.
    const int fromRow = in.firstRow == 1 ? 1 : in.firstRow + 1;
    const int toRow = in.lastRow == in.nrows ? in.nrows : in.lastRow - 1;
    std::vector<std::vector<int>> gaps(static_cast<std::size_t>(std::max(in.lastRow - in.firstRow + 1, 0)));
#pragma omp parallel for schedule(runtime)
    for (int row = in.firstRow; row <= in.lastRow; ++row) {
        if (row == 1 || row == in.nrows) {
            for (int col = 1; col <= in.ncols; ++col) setNodata(row, col);
        } else if (row == in.firstRow || row == in.lastRow) {
            continue;  // a row of the neighbouring process
        } else {
            setNodata(row, 1);
            setNodata(row, in.ncols);
            for (int col = 2; col <= in.ncols - 1; ++col) {
                const double north = e[row - 1][col], south = e[row + 1][col];
                const double west = e[row][col - 1], east = e[row][col + 1];
                if (north == in.nodata || south == in.nodata || west == in.nodata || east == in.nodata) {
                    setNodata(row, col);
                    continue;
                }
                double s = 0, a = 0;
                SlopeAndAspectAt(north, south, west, east, in.cellsize, s, a);
                if (slope) slope[row][col] = s;
                if (aspect) aspect[row][col] = a;
            }
        }
        if (row < fromRow || row > toRow) continue;
        std::vector<int>& rowGaps = gaps[static_cast<std::size_t>(row - in.firstRow)];
        for (int col = 1; col <= in.ncols; ++col)
            if (isGap(row, col)) rowGaps.push_back(col);
    }

    // Gaps, in row order. A filled cell never opens a gap, so the cells noted
    // above are all there are.
    for (int row = in.firstRow; row <= in.lastRow; ++row) {
        for (const int col : gaps[static_cast<std::size_t>(row - in.firstRow)]) {
            double mean = 0;
            if (aspect && aspect[row][col] == in.nodata &&
                MeanDirectionOfNeighbours(aspect, row, col, in.firstRow, in.lastRow, in.ncols, in.nodata, mean))
                aspect[row][col] = mean;
            if (slope && slope[row][col] == in.nodata &&
                MeanOfNeighbours(slope, row, col, in.firstRow, in.lastRow, in.ncols, in.nodata, mean))
                slope[row][col] = mean;
        }
    }
}

}  // namespace fluvor
