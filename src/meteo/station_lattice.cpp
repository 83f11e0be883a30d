// The frame the station methods interpolate in: the anisotropy ellipse of
// the section or, for the mesh methods, the orientation of the station
// lattice found from the stations themselves; the mean spacing of the lattice
// and the four stations around every cell for the bilinear methods.
#include <algorithm>
#include <cmath>

#include "framework/grid_table.h"
#include "framework/row_column_range.h"
#include "meteo/meteo_input_files.h"
#include "meteo/tsplines.h"

namespace fluvor {

namespace {

constexpr double kPi = 3.14159265359;
constexpr double kHalfPi = 1.570796326795;
constexpr int kAnisotropyError = 54;
constexpr int kRegistryFull = 12;
// Bins of 10 degrees over half a circle: the line between two stations has the same direction seen
// from either end.
constexpr int kDirectionBins = 18;
constexpr int kUnequalMeshColumns = 70;

double SquaredDistance(double x1, double y1, double x2, double y2) {
    const double dx = x1 - x2;
    const double dy = y1 - y2;
    return dx * dx + dy * dy;
}

}  // namespace

// Finds the tilt of the station lattice for methods 5 to 8. Each station is joined to a close
// neighbour, the directions of these links are counted in bins, and the mean direction of the
// fullest bin becomes the anisotropy slope. It works on the unrotated x and y, since the rotated
// coordinates depend on its result.
void meteointerpol::DetectMeshOrientation() {
    if (interpolationMethod < 5 || interpolationMethod > 8) return;
    const StationFile& s = *stationFiles[0];
    const int n = s.stationCount;
    std::vector<int> neighbour(n + 1, 0);
    for (int i = 1; i <= n; ++i) {
        int accepted = 0;
        double acceptedDistance = 0;
        int candidate = 0;
        double candidateDistance = 0;
        for (int j = 1; j <= n; ++j) {
            if (j == i) continue;
            const double d = SquaredDistance(s.x[j], s.y[j], s.x[i], s.y[i]);
            // Once a station is accepted, just nearer ones are looked at. The candidate follows
            // each station that gets past this test, the accepted one those that do not already
            // point to i.
            if (accepted != 0 && d >= acceptedDistance) continue;
            candidate = j;
            candidateDistance = d;
            // A pair is counted once: a station whose neighbour is already i
            // is not taken again.
            if (neighbour[j] != i) {
                accepted = j;
                acceptedDistance = d;
            }
        }
        // The candidate replaces the accepted station when its squared distance is smaller by more
        // than about one percent: with 100 accepted and 90 as candidate, 100 exceeds 90.9 and the
        // candidate wins. Within that margin the spacings count as equal and the uncounted pair is
        // kept.
        if (accepted == 0)
            neighbour[i] = candidate;
        else if (acceptedDistance > 0 && acceptedDistance > 1.01 * candidateDistance)
            neighbour[i] = candidate;
        else
            neighbour[i] = accepted;
    }

    std::vector<double> direction(n + 1, 0.0);
    int counts[kDirectionBins] = {};
    for (int i = 1; i <= n; ++i) {
        if (neighbour[i] == 0) continue;
        double phi = std::atan2(s.y[neighbour[i]] - s.y[i], s.x[neighbour[i]] - s.x[i]);
        // Folds the direction into -90 to 90 degrees, so that a link and its reverse fall into the
        // same bin.
        if (phi > kHalfPi) phi -= kPi;
        if (phi < -kHalfPi) phi += kPi;
        direction[i] = phi * 180.0 / kPi;
        // Adding 365 instead of 360 shifts by half a bin and centres the bins on multiples of 10:
        // directions 3 and -3 give 8 and 2 and so bin 0, while 88 and -88 give 93 and 277, cells 9
        // and 27, and so both bin 9.
        const int bin = static_cast<int>(std::floor(std::fmod(direction[i] + 365.0, 360.0) / 10.0)) % kDirectionBins;
        ++counts[bin];
    }
    int winner = 0;
    // On equal counts the lower bin stays the winner.
    for (int k = 1; k < kDirectionBins; ++k)
        if (counts[k] > counts[winner]) winner = k;

    double sum = 0;
    int used = 0;
    for (int i = 1; i <= n; ++i) {
        if (neighbour[i] == 0) continue;
        // Has to be the same formula as in the counting loop, or directions of the winning bin
        // would be left out of the mean.
        const int bin = static_cast<int>(std::floor(std::fmod(direction[i] + 365.0, 360.0) / 10.0)) % kDirectionBins;
        if (bin != winner) continue;
        // Brings the directions of one bin side by side before averaging. In bin 0, -3 becomes 177
        // and is taken back to -3; without that step, 3 and 177 would average to 90 instead of 0.
        double g = std::fmod(direction[i] + 360.0, 180.0);
        if (winner == 0 && g > 5) g -= 180;
        if (g >= 10.0 * winner - 5 && g <= 10.0 * winner + 5) {
            sum += g;
            ++used;
        }
    }
    double mean = used > 0 ? sum / used : 0;
    // The axes of a lattice are perpendicular, so 88 degrees describes the same lattice as -2.
    if (mean > 45) mean -= 90;
    // The ratio 0.995 hardly changes distances but is below 1, the condition on which the other
    // methods rotate stations and cells. A tilt of at most 0.001 leaves both unrotated.
    if (used > 0 && std::fabs(mean) > 0.001) {
        anisotropySlope = mean;
        anisotropyRatio = 0.995;
    } else {
        anisotropySlope = 0;
        anisotropyRatio = 1;
    }
}

// Creates and registers the cell coordinates in the rotated frame and makes them the ones the
// interpolation reads. With ratio 1 nothing is made and the present coordinates stay in use.
void meteointerpol::MakeRotatedCoordinateGrids() {
    if (!(anisotropyRatio < 1) || !IsStationMethod()) return;
    // Looks for the first free table entry from index 1 on. The x and y grids take two adjacent
    // entries, so the one after it must be free as well; the bound is tested first so that the
    // table is not read past its end.
    int first = 1;
    while (first < GridTable::kFull && (*gridTable)[first].gridName.has_value()) ++first;
    if (first + 1 >= GridTable::kFull || (*gridTable)[first + 1].gridName.has_value()) {
        WriteEntry("FATAL: no more free grids in memeory, (max. ", GridTable::kFull, ")!", "[end-entry]");
        throw kRegistryFull;
    }
    const std::string xName = "CoordXRot_" + name;
    const std::string yName = "CoordYRot_" + name;
    rotatedX = matrix(firstOwnRow, lastOwnRow, 1, ncols, nrows);
    rotatedXIndex = first;
    RegisterGrid(first, xName, rotatedX, nullptr, 0, xName, 0, firstOwnRow, lastOwnRow);
    rotatedY = matrix(firstOwnRow, lastOwnRow, 1, ncols, nrows);
    rotatedYIndex = first + 1;
    RegisterGrid(first + 1, yName, rotatedY, nullptr, 0, yName, 0, firstOwnRow, lastOwnRow);
    for (int row = firstOwnRow; row <= lastOwnRow && coordX && coordY; ++row)
        for (int col = 1; col <= ncols; ++col) {
            // A cell outside the model area has no coordinates; one inside
            // has them whatever their value (the no-data value too).
            if (!zoneGrid || zoneGrid[row][col] == nodata) {
                rotatedX[row][col] = rotatedY[row][col] = nodata;
                continue;
            }
            // Origin and angle must be the same as for the stations in PrepareAnisotropy,
            // otherwise distances between cells and stations would mix two frames.
            RotateAround(coordX[row][col], coordY[row][col], xll, yll, anisotropySlope, rotatedX[row][col],
                         rotatedY[row][col]);
        }
    // ChooseLookUpStations and BuildStationMesh take the cell coordinates through these pointers
    // and so must run after this switch.
    interpX = rotatedX;
    interpY = rotatedY;
}

// Checks the ellipse and fills the station coordinates xr and yr, which are copies of x and y when
// there is no anisotropy. The mesh methods below read xr and yr, so this has to run before them.
void meteointerpol::PrepareAnisotropy() {
    // The negated range tests here and below refuse NaN as well as values out of range.
    if (!(anisotropySlope >= -kHalfPi && anisotropySlope <= kHalfPi)) {
        WriteEntry("FATAL: anisotropy slope has to range from -90 to +90 degree \n", "[end-entry]");
        throw kAnisotropyError;
    }
    if (!(anisotropyRatio > 0 && anisotropyRatio <= 1)) {
        WriteEntry("FATAL: ratio of anisotropy has to range from +1 to >0 liegen", "[end-entry]");
        throw kAnisotropyError;
    }
    for (auto& station : stationFiles) {
        for (int i = 1; i <= station->stationCount; ++i) {
            if (anisotropyRatio < 1) {
                RotateAround(station->x[i], station->y[i], xll, yll, anisotropySlope, station->xr[i],
                             station->yr[i]);
                station->radius[i] = std::sqrt(SquaredDistance(station->x[i], station->y[i], xll, yll));
            } else {
                station->xr[i] = station->x[i];
                station->yr[i] = station->y[i];
            }
        }
    }
}

// Creates the mesh and sets its two spacings, which the later neighbour searches use as step
// lengths. For each station the nearest one to the right and the nearest one above are taken, and
// the distances are averaged per direction.
void meteointerpol::ComputeMeanStationDistances() {
    WriteEntry("calculating average horizontal and vertical distance to the next station...", "[end-entry]");
    mesh = std::make_unique<Mesh>();
    const StationFile& s = *stationFiles[0];
    double horizontalSum = 0;
    double verticalSum = 0;
    int horizontalCount = 0;
    int verticalCount = 0;
    for (int i = 1; i <= s.stationCount; ++i) {
        double horizontal = -1;
        double vertical = -1;
        for (int j = 1; j <= s.stationCount; ++j) {
            if (j == i) continue;
            const double dx = s.xr[j] - s.xr[i];
            const double dy = s.yr[j] - s.yr[i];
            const double d = std::sqrt(dx * dx + dy * dy);
            // The larger coordinate difference decides the direction: a station 3000 to the right
            // and 100 up is a horizontal neighbour. Looking just right and up keeps a link from
            // being measured from both ends, and a station at the same place fits neither branch.
            if (std::fabs(dy) > std::fabs(dx) && dy > 0) {
                if (vertical < 0 || d < vertical) vertical = d;
            } else if (std::fabs(dy) <= std::fabs(dx) && dx > 0) {
                if (horizontal < 0 || d < horizontal) horizontal = d;
            }
        }
        // A station at the right edge has no neighbour there and must not enter the mean. Stations
        // at x 0, 1000 and 2100 in one row give 1000 and 1100, hence a spacing of 1050.
        if (horizontal >= 0) {
            horizontalSum += horizontal;
            ++horizontalCount;
        }
        if (vertical >= 0) {
            verticalSum += vertical;
            ++verticalCount;
        }
    }
    // No pair in a direction, as in a single row or column, gives -9999. With a positive tolerance
    // the search rectangles built from it have their lower bound above the upper one, so those
    // searches find nothing.
    mesh->horizontal = horizontalCount > 0 ? horizontalSum / horizontalCount : -9999;
    mesh->vertical = verticalCount > 0 ? verticalSum / verticalCount : -9999;
    WriteEntry("avg. horizontal distance: ", mesh->horizontal, " m", "[end-entry]");
    WriteEntry("avg. vertical   distance: ", mesh->vertical, " m", "[end-entry]");
}

// The four bounds are offsets from (x, y) and are themselves excluded. The station with the lowest
// number inside is returned, or 0, which is free to mean none because stations count from 1.
int meteointerpol::FindStationInRectangle(double x, double y, double dx1, double dx2, double dy1, double dy2) const {
    const StationFile& s = *stationFiles[0];
    for (int i = 1; i <= s.stationCount; ++i)
        if (x + dx1 < s.xr[i] && s.xr[i] < x + dx2 && y + dy1 < s.yr[i] && s.yr[i] < y + dy2) return i;
    return 0;
}

// Stores for each cell the four stations around it. The nearest station fixes one corner by the
// side of the cell it lies on, and the others are reached from there in steps of one mean spacing.
void meteointerpol::ChooseLookUpStations() {
    // The two station files of method 6 hold the same stations: one table
    // serves both.
    WriteEntry("choosing look-up-stations...");
    Mesh& m = *mesh;
    m.firstRow = firstOwnRow;
    m.lastRow = lastOwnRow;
    m.columns = ncols;
    // One entry per own row and column 0 to ncols, all corners 0 for none. The lower limit of 0
    // matters for a process without rows: a negative count would turn into a huge unsigned size.
    m.corners.assign(static_cast<std::size_t>(std::max(0, lastOwnRow - firstOwnRow + 1)) *
                         static_cast<std::size_t>(ncols + 1),
                     std::array<int, 4>{0, 0, 0, 0});
    const StationFile& s = *stationFiles[0];
    const double h = m.horizontal;
    const double v = m.vertical;
    const double f = m.tolerance;
    // These four steps pass a missing station on as 0, so a gap carries through a chain of them.
    // With h 1000 and tolerance 0.2, left accepts a station between 800 and 1200 to the left, and
    // up to a fifth of the vertical spacing higher or lower.
    auto left = [&](int k) {
        return k == 0 ? 0 : FindStationInRectangle(s.xr[k], s.yr[k], -h * (1 + f), -h * (1 - f), -v * f, v * f);
    };
    auto right = [&](int k) {
        return k == 0 ? 0 : FindStationInRectangle(s.xr[k], s.yr[k], h * (1 - f), h * (1 + f), -v * f, v * f);
    };
    auto above = [&](int k) {
        return k == 0 ? 0 : FindStationInRectangle(s.xr[k], s.yr[k], -h * f, h * f, v * (1 - f), v * (1 + f));
    };
    auto below = [&](int k) {
        return k == 0 ? 0 : FindStationInRectangle(s.xr[k], s.yr[k], -h * f, h * f, -v * (1 + f), -v * (1 - f));
    };
    for (int row = firstOwnRow; row <= lastOwnRow; ++row) {
        const int firstCol = rowColumnRange ? rowColumnRange[row].firstColumn : 1;
        const int lastCol = rowColumnRange ? rowColumnRange[row].lastColumn : ncols;
        for (int col = firstCol; col <= lastCol; ++col) {
            // Cells outside the model area or of another process keep their four zeros.
            if (!zoneGrid || zoneGrid[row][col] == nodata) continue;
            if (mpiRegions && mpiRegions[row][col] != processNumber) continue;
            const double cx = interpX[row][col];
            const double cy = interpY[row][col];
            int nearest = 0;
            double best = 1e30;
            for (int i = 1; i <= s.stationCount; ++i) {
                const double d = std::sqrt(SquaredDistance(s.xr[i], s.yr[i], cx, cy));
                if (d < best) {
                    best = d;
                    nearest = i;
                }
            }
            std::array<int, 4>& c = m.corners[static_cast<std::size_t>(row - m.firstRow) *
                                                   static_cast<std::size_t>(ncols + 1) +
                                               static_cast<std::size_t>(col)];
            if (nearest == 0) continue;
            const double dx = s.xr[nearest] - cx;
            const double dy = s.yr[nearest] - cy;
            // c[0] upper right, c[1] upper left, c[2] lower left, c[3] lower right.
            if (dx > 0 && dy > 0) {
                c[0] = nearest;
                c[1] = left(c[0]);
                c[2] = below(c[1]);
                c[3] = below(c[0]);
            } else if (dx <= 0 && dy > 0) {
                c[1] = nearest;
                c[2] = below(c[1]);
                c[3] = right(c[2]);
                c[0] = right(c[1]);
            } else if (dx <= 0) {
                c[2] = nearest;
                c[1] = above(c[2]);
                c[0] = right(c[1]);
                c[3] = right(c[2]);
            } else {
                c[3] = nearest;
                c[2] = left(c[3]);
                c[1] = above(c[2]);
                c[0] = above(c[3]);
            }
        }
        WriteEntry(".");
    }
    WriteEntry("[end-entry]");
}

// Sorts the stations into a table of rows and columns and builds the splines on it. Columns are
// gathered from left to right, each by walking down and then up from its leftmost station, so row
// 1 ends up at the top. It needs the spacings of ComputeMeanStationDistances.
void meteointerpol::BuildStationMesh() {
    const StationFile& s = *stationFiles[0];
    const double h = mesh->horizontal;
    const double v = mesh->vertical;
    const double f = mesh->tolerance;
    std::vector<char> assigned(s.stationCount + 1, 0);
    std::vector<std::vector<int>> columns;
    while (std::find(assigned.begin() + 1, assigned.end(), 0) != assigned.end()) {
        int start = 0;
        double smallest = 1e40;
        for (int i = 1; i <= s.stationCount; ++i)
            if (!assigned[i] && s.xr[i] < smallest) {
                smallest = s.xr[i];
                start = i;
            }
        // No start is found when the remaining x values are NaN or beyond 1e40; without this exit
        // the outer loop would not end.
        if (start == 0) break;
        std::vector<int> column{start};
        assigned[start] = 1;
        // Walks down one spacing at a time. Stopping at a station that already has a column keeps
        // the walk from running in a circle and a station from being entered twice.
        for (int k = start, j = 0;
             (j = FindStationInRectangle(s.xr[k], s.yr[k], -h * f, h * f, -v * (1 + f), -v * (1 - f))) != 0 &&
             !assigned[j];
             k = j) {
            column.push_back(j);
            assigned[j] = 1;
        }
        // The walk up starts again at the first station and inserts at the front, which keeps the
        // column ordered from top to bottom.
        for (int k = start, j = 0;
             (j = FindStationInRectangle(s.xr[k], s.yr[k], -h * f, h * f, v * (1 - f), v * (1 + f))) != 0 &&
             !assigned[j];
             k = j) {
            column.insert(column.begin(), j);
            assigned[j] = 1;
        }
        columns.push_back(std::move(column));
    }
    // The first column sets the number of rows and the others must match it: 12 stations in 3
    // columns need 4 in each.
    const std::size_t rows = columns.empty() ? 0 : columns[0].size();
    for (const auto& column : columns) {
        if (column.size() == rows) continue;
        WriteEntry("FATAL: Error converting the station coordinates into a grid:\nThe actual version of Fluvor accepts "
                   "only station meshs\nwith an equal number of more or less equally spaced stations\nin each column, "
                   "whereas the total number of both, rows \nand columns, are each virtually unlimited\n",
                   "[end-entry]");
        throw kUnequalMeshColumns;
    }
    const int R = static_cast<int>(rows);
    const int K = static_cast<int>(columns.size());
    // Row 0 and column 0 stay unused, so table indices count from 1 like the station numbers.
    meshStations.assign(R + 1, std::vector<int>(K + 1, 0));
    std::vector<std::vector<double>> x(R + 1, std::vector<double>(K + 1, 0.0)), y = x;
    for (int c = 1; c <= K; ++c)
        for (int r = 1; r <= R; ++r) {
            const int station = columns[c - 1][r - 1];
            meshStations[r][c] = station;
            x[r][c] = s.xr[station];
            y[r][c] = s.yr[station];
        }
    if (interpolationMethod == 8) gradientGrid = matrix(firstOwnRow, lastOwnRow, 1, ncols, nrows);
    // Without stations, zones or cell coordinates no splines are built, and EvaluateSplines then
    // leaves its output grid untouched.
    if (R < 1 || K < 1 || !zoneGrid || !interpX) return;
    splines = std::make_unique<TSplines>(x, y, R, K, cellsize, nodata, interpX, interpY, zoneGrid, firstOwnRow,
                                         lastOwnRow, ncols, writer);
}

// Puts the current values of one station file into the mesh order and interpolates them. The
// station numbers in the mesh come from the first file, so the file chosen by set must hold the
// same stations in the same order.
void meteointerpol::EvaluateSplines(int set, double** out) {
    if (!splines) return;
    const StationFile& s = *stationFiles[static_cast<std::size_t>(set)];
    std::vector<std::vector<double>> values(meshStations.size());
    for (std::size_t r = 1; r < meshStations.size(); ++r) {
        values[r].assign(meshStations[r].size(), 0.0);
        // A missing value is the spline's invalid marker.
        for (std::size_t c = 1; c < meshStations[r].size(); ++c) {
            const double v = s.values[meshStations[r][c]];
            values[r][c] = IsValid(v) ? v : -9999;
        }
    }
    splines->InterpolateToGrid(values, out);
}

// Interpolates between the four corners stored for the cell and falls back to inverse distance
// weighting where they form no usable rectangle. The point (x, y) must be in the same rotated
// frame as the stations' xr and yr.
double meteointerpol::InterpolateBilinear(int set, int row, int col, double x, double y) const {
    const StationFile& s = *stationFiles[static_cast<std::size_t>(set)];
    // A copy, because corners without a valid value are struck out below for this call alone; the
    // table has to serve later steps when the station may report again.
    std::array<int, 4> c = mesh->At(row, col);
    for (int& corner : c)
        if (corner != 0 && !IsValid(s.values[corner])) corner = 0;
    if (c[0] != 0 && c[0] == c[1] && c[0] == c[2] && c[0] == c[3]) return s.values[c[0]];
    if (c[0] == 0 || c[1] == 0 || c[2] == 0 || c[3] == 0) return InverseDistanceAt(set, x, y);
    // The width is measured along the upper edge and the height along the left one. As lower minus
    // upper, dy is negative, which makes t run from 0 at the top to 1 at the bottom.
    const double dx = s.xr[c[0]] - s.xr[c[1]];
    const double dy = s.yr[c[2]] - s.yr[c[1]];
    if (dx == 0 || dy == 0) return InverseDistanceAt(set, x, y);
    const double u = (x - s.xr[c[1]]) / dx;
    const double t = (y - s.yr[c[1]]) / dy;
    // With u and t both 0.25 and the values 10 upper left, 20 upper right, 30 lower left and 40
    // lower right, the terms are 5.625, 3.75, 5.625 and 2.5, together 17.5.
    return (1 - u) * (1 - t) * s.values[c[1]] + u * (1 - t) * s.values[c[0]] + (1 - u) * t * s.values[c[2]] +
           u * t * s.values[c[3]];
}

}  // namespace fluvor
