/*
 * Computes a value at one point from the stations of a set, keeping no state between calls. The
 * weighted mean and the test whether a station weighs share one distance and one weight function,
 * so both agree on which stations count. The nearest-station searches use plain squared distances
 * instead, without the axis ratio. Values below -bound are skipped throughout, and a point that no
 * station serves gets the set's missing value.
 */
#include "meteo/station_kernels.h"

#include <cmath>

namespace fluvor {

namespace {

constexpr double kHalfPi = 1.570796326795;
// Start value of the nearest-station searches, compared with squared distances: it corresponds to
// a distance of 1e10.
constexpr double kFarAway = 1e20;

}  // namespace

// The weight is cut to thousandths, so 2.0004 also gives 2000 and is computed as the inverse
// square, while 1.5 gives 1500 and goes through pow.
int InverseDistanceMode(double weight) { return static_cast<int>(std::floor(1000.0 * weight)); }

namespace {

// The weight of a station at squared distance d2 (frame already applied): 0
// beyond the maximum distance. A station on the point counts at distance 1.
double StationWeight(const InverseDistanceSettings& settings, double d2) {
    // No root is taken here, so the limit is compared with the squared distance: a reach of 100
    // needs maxDistance 10000.
    if (settings.mode == 2000) {
        const double e = d2 == 0 ? 1.0 : d2;
        return e <= settings.maxDistance ? 1.0 / e : 0;
    }
    if (settings.mode == 1000) {
        const double e = d2 == 0 ? 1.0 : std::sqrt(d2);
        return e <= settings.maxDistance ? 1.0 / e : 0;
    }
    const double e = d2 <= 0 ? 1.0 : std::sqrt(d2);
    return e <= settings.maxDistance ? std::pow(e, -settings.weight) : 0;
}

double SquaredFrameDistance(const StationSet& s, const InverseDistanceSettings& settings, int i, double px,
                            double py) {
    // Scales the x axis alone: with ratio 0.5 a station 100 away along x counts as 50 away, and
    // one 100 away along y still as 100.
    const double dx = (s.x[i] - px) * settings.ratio;
    const double dy = s.y[i] - py;
    return dx * dx + dy * dy;
}

}  // namespace

double InverseDistance(const StationSet& s, const InverseDistanceSettings& settings, double px, double py) {
    double weightSum = 0;
    double valueSum = 0;
    for (int i = 1; i <= s.count; ++i) {
        const double v = s.value[i];
        // Written as a negated comparison so that NaN is skipped too; v < -bound would let it into
        // the sums.
        if (!(v >= -s.bound)) continue;
        const double w = StationWeight(settings, SquaredFrameDistance(s, settings, i, px, py));
        if (w > 0) {
            weightSum += w;
            valueSum += w * v;
        }
    }
    if (weightSum == 0) return s.missing;
    return valueSum / weightSum;
}

bool AnyStationWeighs(const StationSet& s, const InverseDistanceSettings& settings, double px, double py) {
    for (int i = 1; i <= s.count; ++i)
        if (s.value[i] >= -s.bound && StationWeight(settings, SquaredFrameDistance(s, settings, i, px, py)) > 0)
            return true;
    return false;
}

double NearestStation(const StationSet& s, double px, double py) {
    double best = kFarAway;
    double result = s.missing;
    for (int i = 1; i <= s.count; ++i) {
        if (!(s.value[i] >= -s.bound)) continue;
        const double dx = s.x[i] - px;
        const double dy = s.y[i] - py;
        const double d2 = dx * dx + dy * dy;
        if (d2 <= best) {
            best = d2;
            result = s.value[i];
        }
    }
    return result;
}

double NearestStationWithLapseRate(const StationSet& s, const LapseRates& r, double px, double py, double z) {
    double best = kFarAway;
    int nearest = 0;
    for (int i = 1; i <= s.count; ++i) {
        if (!(s.value[i] >= -s.bound)) continue;
        const double dx = s.x[i] - px;
        const double dy = s.y[i] - py;
        const double d2 = dx * dx + dy * dy;
        if (d2 < best) {
            best = d2;
            nearest = i;
        }
    }
    if (nearest == 0) return s.missing;
    const double t = s.altitude[nearest];
    const double v = s.value[nearest];
    if (r.precipitationType && v == 0) return 0;
    // The change is split where the path crosses the inversion height. With h 1000, station at 500
    // with value 10, point at 1500, lapse rate -0.01 and upper rate -0.005, the value falls by 5
    // up to h and by 2.5 above it, giving 2.5.
    const double h = r.inversionHeight;
    if (h <= -9998) return (z - t) * r.lapseRate + v;
    if (h >= t) {
        if (h >= z) return (z - t) * r.lapseRate + v;
        return (h - t) * r.lapseRate + v + (z - h) * r.upperLapseRate;
    }
    if (z > h) return (z - t) * r.upperLapseRate + v;
    return (h - t) * r.upperLapseRate + v + (z - h) * r.lapseRate;
}

void RotateAround(double x, double y, double originX, double originY, double angle, double& xr, double& yr) {
    const double dx = x - originX;
    const double dy = y - originY;
    const double r = std::sqrt(dx * dx + dy * dy);
    double phi = 0;
    // A point on the origin also lands here, but its radius is 0, so the angle has no effect and
    // it stays in place.
    if (dx == 0)
        phi = dy > 0 ? kHalfPi : -kHalfPi;
    else
        phi = std::atan2(dy, dx);
    xr = std::cos(phi - angle) * r + originX;
    yr = std::sin(phi - angle) * r + originY;
}

}  // namespace fluvor
