// The elevation regression of an input: up to three lines of the value over
// the elevation (below an inversion, inside it, above it) and a trend plane
// of what they leave, read per step from a regression file or fitted to the
// station values of the step; and the value of the input at any point.
#include <cmath>

#include "meteo/meteo_input_files.h"

namespace fluvor {

namespace {

// Sums of one height class.
struct HeightClass {
    int n = 0;
    double sz = 0, sv = 0, szz = 0, svz = 0;
    double zmin = 0, zmax = 0;
    void Add(double z, double v) {
        if (n == 0 || z < zmin) zmin = z;
        if (n == 0 || z > zmax) zmax = z;
        ++n;
        sz += z;
        sv += v;
        szz += z * z;
        svz += v * z;
    }
    // A class whose altitudes lie within the range becomes its mean point.
    void Cluster(double range) {
        if (n <= 1 || !(zmax - zmin < range)) return;
        const double z = sz / n;
        const double v = sv / n;
        n = 1;
        sz = z;
        sv = v;
        szz = z * z;
        svz = z * v;
        zmin = zmax = z;
    }
    void Merge(const HeightClass& other) {
        n += other.n;
        sz += other.sz;
        sv += other.sv;
        szz += other.szz;
        svz += other.svz;
        zmin = std::fmin(zmin, other.zmin);
        zmax = std::fmax(zmax, other.zmax);
    }
};

struct Line {
    double a = 0;
    double b = 0;
};

// Least-squares line of a class of more than one point; missing otherwise.
Line Fit(const HeightClass& c, double missing) {
    if (c.n <= 1) return {missing, missing};
    const double denominator = c.szz - c.sz * c.sz / c.n;
    if (denominator == 0) return {missing, missing};
    const double b = (c.svz - c.sz * c.sv / c.n) / denominator;
    return {(c.sv - c.sz * b) / c.n, b};
}

// The line through (z, v) that meets line at the elevation meet; a point at
// that elevation itself gives the constant line of its value.
Line Through(double z, double v, const Line& line, double meet) {
    if (z == meet) return {v, 0};
    const double b = (meet * line.b + line.a - v) / (meet - z);
    return {(line.b - b) * meet + line.a, b};
}

}  // namespace

double meteointerpol::Determinant3(const double* r1, const double* r2, const double* r3) {
    return r1[1] * (r2[2] * r3[3] - r2[3] * r3[2]) - r1[2] * (r2[1] * r3[3] - r2[3] * r3[1]) +
           r1[3] * (r2[1] * r3[2] - r2[2] * r3[1]);
}

double meteointerpol::EvaluateRegression(double x, double y, double z) const {
    const Regression& r = elevationRegression;
    const double bound = -validityBound;
    if (r.a[1] < bound) return Missing();
    if (r.c0 >= bound && x != nodata && y != nodata) {
        const double p = r.c0 + r.cx * x + r.cy * y;
        if (z > r.h2) return p - r.a[1] + r.a[3] + r.b[3] * z;
        if (z < r.h1) return p + r.b[1] * z;
        return p - r.a[1] + r.a[2] + r.b[2] * z;
    }
    if (z > r.h2) return r.a[3] + r.b[3] * z;
    if (z < r.h1) return r.a[1] + r.b[1] * z;
    return r.a[2] + r.b[2] * z;
}

void meteointerpol::TakeRegressionParameters(const double* p) {
    Regression& r = elevationRegression;
    r.a[1] = p[1];
    r.b[1] = p[2];
    r.h1 = p[3];
    r.a[2] = p[4];
    r.b[2] = p[5];
    r.h2 = p[6];
    r.a[3] = p[7];
    r.b[3] = p[8];
    r.c0 = p[9];
    r.cx = p[10];
    r.cy = p[11];
}

void meteointerpol::ComputeElevationRegression(int set) {
    const StationFile& s = *stationFiles[static_cast<std::size_t>(set)];
    const double missing = Missing();
    const double zi = lowerInversion;
    const double zu = upperInversion;
    Regression& r = elevationRegression;
    auto used = [&](int i) { return s.values[i] > -validityBound; };

    HeightClass lower, upper;
    double above = 1e9;
    double below = -1e8;
    for (int i = 1; i <= s.stationCount; ++i) {
        const double z = s.altitude[i];
        if (z > zi && z < above) above = z;
        if (z < zi && z > below) below = z;
        if (!used(i)) continue;
        (z <= zi ? lower : upper).Add(z, s.values[i]);
    }
    if (lower.n + upper.n == 0) {
        r = Regression{};
        r.h1 = r.h2 = r.c0 = r.cx = r.cy = missing;
        for (int k = 0; k <= 3; ++k) r.a[k] = r.b[k] = missing;
        return;
    }
    // Stations next to the inversion also count on its other side.
    for (int i = 1; i <= s.stationCount; ++i) {
        if (!used(i)) continue;
        const double z = s.altitude[i];
        if (z == below && (regressionOverlap > 0 || upper.n == 1)) upper.Add(z, s.values[i]);
        if (z == above && (regressionOverlap > 0 || lower.n == 1)) lower.Add(z, s.values[i]);
    }
    lower.Cluster(clusterRange);
    upper.Cluster(clusterRange);
    if (lower.n == 1 && upper.n == 1) {
        if (upper.sz - lower.sz < clusterRange) {
            upper = HeightClass{};
        } else {
            lower.Merge(upper);
            upper = lower;
        }
    }
    Line low = Fit(lower, missing);
    Line high = Fit(upper, missing);
    if (lower.n == 0) {
        if (upper.n == 1) high = {upper.sv, 0};
        low = high;
    } else if (lower.n == 1) {
        if (upper.n == 0)
            low = high = {lower.sv, 0};
        else if (upper.n > 1)
            low = Through(lower.sz, lower.sv, high, zi);
    } else {
        if (upper.n == 0)
            high = low;
        else if (upper.n == 1)
            high = Through(upper.sz, upper.sv, low, zi);
    }

    // Where the two lines meet.
    const double meet =
        high.a <= -validityBound || high.b - low.b == 0 ? zi : (high.a - low.a) / (low.b - high.b);
    r.a[0] = r.b[0] = missing;
    if (meet >= zi - regressionTolerance && meet <= zu + regressionTolerance) {
        r.h1 = 0;
        r.h2 = meet;
    } else {
        r.h1 = zi;
        r.h2 = zu;
    }
    const bool joined = !(meet >= zi - regressionTolerance && meet <= zu + regressionTolerance) && zi > 0;
    r.a[1] = low.a;
    r.b[1] = joined ? low.b : 0;
    r.a[2] = low.a;
    r.b[2] = low.b;
    r.a[3] = high.a;
    r.b[3] = high.b;
    if (joined) {
        // The middle segment joins the lower line at the lower inversion with
        // the upper line at the upper one.
        r.b[2] = zu == zi ? low.b : ((high.b * zu + high.a) - (low.a + low.b * zi)) / (zu - zi);
        r.a[2] = (low.b - r.b[2]) * zi + low.a;
    }
    if (upperRegressionLapseRate > -9998) {
        r.a[3] = r.h2 * r.b[3] + r.a[3] - upperRegressionLapseRate * r.h2;
        r.b[3] = upperRegressionLapseRate;
    }

    // Trend plane of the residuals, fitted with coordinates taken from their
    // mean: raw map coordinates make the normal equations lose the trend.
    int m = 0;
    double mx = 0, my = 0, mu = 0;
    auto residual = [&](int i) {
        const double z = s.altitude[i];
        const int k = z < r.h1 ? 1 : (z <= r.h2 ? 2 : 3);
        return s.values[i] - (r.a[k] + r.b[k] * z) + r.a[1];
    };
    for (int i = 1; i <= s.stationCount; ++i) {
        if (!used(i)) continue;
        ++m;
        mx += s.x[i];
        my += s.y[i];
        mu += residual(i);
    }
    r.c0 = r.cx = r.cy = missing;
    if (m <= 3) return;
    mx /= m;
    my /= m;
    mu /= m;
    double sxx = 0, sxy = 0, syy = 0, sxu = 0, syu = 0;
    for (int i = 1; i <= s.stationCount; ++i) {
        if (!used(i)) continue;
        const double dx = s.x[i] - mx;
        const double dy = s.y[i] - my;
        const double du = residual(i) - mu;
        sxx += dx * dx;
        sxy += dx * dy;
        syy += dy * dy;
        sxu += dx * du;
        syu += dy * du;
    }
    // Centred, the normal equations of the plane have zeros beside m; Cramer's
    // rule replaces the column of cx, then of cy, by the right side.
    const double first[4] = {0, static_cast<double>(m), 0, 0};
    const double row2[4] = {0, 0, sxx, sxy};
    const double row3[4] = {0, 0, sxy, syy};
    const double determinant = Determinant3(first, row2, row3);
    if (determinant == 0) return;
    const double row2x[4] = {0, 0, sxu, sxy};
    const double row3x[4] = {0, 0, syu, syy};
    r.cx = Determinant3(first, row2x, row3x) / determinant;
    const double row2y[4] = {0, 0, sxx, sxu};
    const double row3y[4] = {0, 0, sxy, syu};
    r.cy = Determinant3(first, row2y, row3y) / determinant;
    r.c0 = mu - mx * r.cx - my * r.cy;
}

void meteointerpol::GetRegressionParameters(int, double& h1, double& h2, double* a, double* b) const {
    const Regression& r = elevationRegression;
    const bool regressionMethod = interpolationMethod == 2 || interpolationMethod == 3 || interpolationMethod == 10 ||
                                  interpolationMethod == 11;
    const double missing = Missing();
    h1 = regressionMethod ? r.h1 : missing;
    h2 = regressionMethod ? r.h2 : missing;
    for (int k = 0; k <= 3; ++k) {
        a[k] = regressionMethod ? r.a[k] : missing;
        b[k] = regressionMethod ? r.b[k] : missing;
    }
}

void meteointerpol::SetRegressionParameters(int, const double* a, const double* b, double h2) {
    Regression& r = elevationRegression;
    // The trend plane holds the lower intercept with the trend (the cells
    // take it in place of a1 and subtract a1 above the lower segment): a new
    // intercept moves the plane with it, or the cells would keep the old one.
    if (r.c0 >= -validityBound && r.a[1] >= -validityBound && a[1] >= -validityBound) r.c0 += a[1] - r.a[1];
    for (int k = 0; k <= 3; ++k) {
        r.a[k] = a[k];
        r.b[k] = b[k];
    }
    r.h2 = h2;
}

}  // namespace fluvor
