#include "gridio/resample_grid.h"

#include <algorithm>
#include <cmath>

#include "gridio/grid_file_header.h"

namespace fluvor {

namespace {

bool IsValid(double v) { return v > kFileNodata; }

// Index first + floor(position) limited to [first, last]; positions far off
// (or not a number) never reach an int conversion.
int ClampedIndex(double position, int first, int last) {
    const double index = first + std::floor(position);
    if (!(index > first)) return first;
    if (index >= last) return last;
    return static_cast<int>(index);
}

double Fraction(double position, int index, int first) { return std::clamp(position - (index - first), 0.0, 1.0); }

}  // namespace

void ResampleGrid(double** source, int c0, int c1, int r0, int r1, double xllcorner, double yllcorner, double s,
                  double X, double Y, double d, double** destination, int C0, int C1, int R0, int R1,
                  double** mask) {
    if (R1 < R0 || C1 < C0) return;
    const bool noSource = c1 < c0 || r1 < r0;
    // Sample points in the source's index space: column position u = 0 and row
    // position v = 0 are the centres of column c0 and row r1. Working in cell
    // units keeps equal geometries exact (u and v come out whole).
    const double step = d / s;
    const double u0 = (X - xllcorner) / s - 0.5;
    const double v0 = (Y - yllcorner) / s - 0.5;
    for (int row = R0; row <= R1; ++row) {
        double* out = destination[row];
        if (!out) continue;
        const double* maskRow = mask ? mask[row] : nullptr;
        const double v = v0 + (R1 - row + 0.5) * step;
        // Row indices grow southwards, positions northwards.
        const double vFloor = std::floor(v);
        const int rL = noSource ? r1 : r1 - ClampedIndex(vFloor, 0, r1 - r0);
        const int rU = noSource ? r1 : r1 - ClampedIndex(vFloor + 1, 0, r1 - r0);
        const double fy = Fraction(v, r1 - rL, 0);
        const double* lower = noSource ? nullptr : source[rL];
        const double* upper = noSource ? nullptr : source[rU];
        for (int col = C0; col <= C1; ++col) {
            if (maskRow && maskRow[col] <= kFileNodata) {
                out[col] = maskRow[col];
                continue;
            }
            if (noSource) {
                out[col] = kFileNodata;
                continue;
            }
            const double u = u0 + (col - C0 + 0.5) * step;
            const double uFloor = std::floor(u);
            const int cA = ClampedIndex(uFloor, c0, c1);
            const int cB = ClampedIndex(uFloor + 1, c0, c1);
            const double fx = Fraction(u, cA, c0);
            const double qLL = lower[cA], qLR = lower[cB], qUL = upper[cA], qUR = upper[cB];
            const double wLL = (1 - fx) * (1 - fy), wLR = fx * (1 - fy), wUL = (1 - fx) * fy, wUR = fx * fy;
            if (IsValid(qLL) && IsValid(qLR) && IsValid(qUL) && IsValid(qUR)) {
                out[col] = wLL * qLL + wLR * qLR + wUL * qUL + wUR * qUR;
                continue;
            }
            double weight = 0, sum = 0;
            const auto take = [&weight, &sum](double q, double w) {
                if (!IsValid(q)) return;
                weight += w;
                sum += w * q;
            };
            take(qLL, wLL);
            take(qLR, wLR);
            take(qUL, wUL);
            take(qUR, wUR);
            out[col] = weight > 0 ? sum / weight : kFileNodata;
        }
    }
}

}  // namespace fluvor
