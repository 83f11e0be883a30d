#include "evapo/radiation_correction_kernels.h"

#include <cmath>
#include <cstdlib>

namespace fluvor {

double SubStepNightShare(double s, double e, double delta, double sunrise, double sunset, bool polarDay,
                         bool polarNight, double& morning) {
    morning = 0.0;
    // Without a sunrise or sunset on the day the hour markers mean nothing:
    // read as hours they would make part of a sub-step that reaches over
    // midnight night on a day when the sun never sets.
    if (polarDay) return 0.0;
    if (polarNight) return 1.0;
    const double r = std::fmod(24.0 + sunrise, 24.0);
    const double u = std::fmod(24.0 + sunset, 24.0);
    const double v = (s <= r && r < e) ? r - s : 0.0;
    double t;
    if (u > r) {
        if (u > e && e > r)
            t = 0.0;
        else if (s < u && u < e)
            t = e - u;
        else
            t = delta;
    } else {
        if (u > e)
            t = 0.0;
        else if (u > s)
            t = e - u;
        else if (e >= r)
            t = 0.0;
        else
            t = delta;
    }
    morning = v;
    double w = (v + t) / delta;
    if (w > 1.0) w -= 1.0;
    return w;
}

double SubStepBeamEnergy(double delta, double dayWeight, double cosZenith, double elevation) {
    if (!(elevation > kMinimumSunElevation)) return 0.0;
    // Solar constant 1367 W/m^2 through an atmosphere of transmissivity 0.86
    // per air mass 0.9 / cos Z.
    return delta * dayWeight * 1367.0 * std::pow(0.86, 0.9 / cosZenith);
}

double CorrectedTemperature(double factor, double scaling, double sunshine, double temperature, double horizontalSum) {
    if (factor > 0.2) return std::log(factor) * scaling * sunshine + temperature;
    return temperature - scaling * 1.6094 * sunshine * (horizontalSum > 0.0 ? 1.0 : 0.0);
}

void CastTerrainShadow(double** E, double** zone, double nodata, int nrows, int ncols, double cs, double A, double h,
                       double** shadow) {
    constexpr double kEast = 1.570796326795;
    constexpr double kSouth = 3.14159265359;
    constexpr double kWest = 4.7123889803850005;
    int dr, dc, startRow, edgeColumn;
    if (A <= kEast) {
        dr = 1, dc = -1, startRow = 1, edgeColumn = ncols;
    } else if (A <= kSouth) {
        dr = -1, dc = -1, startRow = nrows, edgeColumn = ncols;
    } else if (A <= kWest) {
        dr = -1, dc = 1, startRow = nrows, edgeColumn = 1;
    } else {
        dr = 1, dc = 1, startRow = 1, edgeColumn = 1;
    }
    const double sinA = std::sin(A);
    const double cosA = std::cos(A);
    const double t = std::tan(h);
    const bool columnMajor = std::fabs(cosA) <= 0.707106781;
    const long n = columnMajor ? ncols : nrows;
    const long q = columnMajor ? static_cast<long>(std::fabs(ncols * cosA / sinA))
                               : static_cast<long>(std::fabs(nrows * sinA / cosA));
    const double dh = columnMajor ? std::fabs(cs / sinA) * t : std::fabs(cs / cosA) * t;

    auto ray = [&](int r, int c) {
        double M = E[r][c];
        long eps = -(n / 2);
        for (;;) {
            M -= dh;
            eps += q;
            int nr = r, nc = c;
            if (eps >= 0) {
                eps -= n;
                if (columnMajor)
                    nr += dr;
                else
                    nc += dc;
            }
            if (columnMajor)
                nc += dc;
            else
                nr += dr;
            if (nr < 1 || nr > nrows || nc < 1 || nc > ncols) return;
            r = nr;
            c = nc;
            if (zone[r][c] == nodata) continue;
            if (M > E[r][c]) {
                shadow[r][c] = 1.0;
            } else {
                shadow[r][c] = 0.0;
                M = E[r][c];
            }
        }
    };

    // Rays from the edge column first, from the row farthest from the start
    // row towards it; then the start row, from the column farthest from the
    // edge column, the corner last. Later rays overwrite earlier ones.
    if (startRow == 1)
        for (int r = nrows; r >= 2; --r) ray(r, edgeColumn);
    else
        for (int r = 1; r <= nrows - 1; ++r) ray(r, edgeColumn);
    if (edgeColumn == ncols)
        for (int c = 1; c <= ncols; ++c) ray(startRow, c);
    else
        for (int c = ncols; c >= 1; --c) ray(startRow, c);
}

}  // namespace fluvor
