#include "meteo/station_kernels.h"

#include <algorithm>
#include <cmath>
#include <compare>

namespace fluvor {

namespace {

constexpr double kHalfPi = 1.570796326795;
constexpr double kFarAway = 1e20;

}  // namespace

int InverseDistanceMode(double weight) { return static_cast<int>(std::floor(1000.0 * weight)); }

namespace {

// Whether station a comes before station b: by x, then y, then altitude, then
// value, in IEEE total order, which is a strict order for any numbers a file
// holds (a NaN, -0 beside 0). Stations alike in all four are alike for every
// use.
bool StationBefore(const StationSet& s, int a, int b) {
    for (const double* field : {s.x, s.y, s.altitude, s.value}) {
        const std::strong_ordering c = std::strong_order(field[a], field[b]);
        if (c != 0) return c < 0;
    }
    return false;
}

}  // namespace

void OrderStations(const StationSet& s, std::vector<int>& order) {
    order.resize(static_cast<std::size_t>(s.count));
    for (int i = 1; i <= s.count; ++i) order[static_cast<std::size_t>(i - 1)] = i;
    const auto before = [&s](int a, int b) { return StationBefore(s, a, b); };
    // The order changes only with the values of stations alike in place and
    // altitude: most steps find it sorted.
    if (!std::is_sorted(order.begin(), order.end(), before)) std::sort(order.begin(), order.end(), before);
}

namespace {

// The weight of a station at squared distance d2 (frame already applied): 0
// beyond the maximum distance. A station on the point counts at distance 1.
double StationWeight(const InverseDistanceSettings& settings, double d2) {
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
    const double dx = (s.x[i] - px) * settings.ratio;
    const double dy = s.y[i] - py;
    return dx * dx + dy * dy;
}

}  // namespace

double InverseDistance(const StationSet& stations, const InverseDistanceSettings& settings, double px, double py) {
    // A copy the loop knows nothing writes to (std::pow might, for all the
    // compiler knows): its pointers stay in registers.
    const StationSet s = stations;
    double weightSum = 0;
    double valueSum = 0;
    for (int k = 0; k < s.count; ++k) {
        const int i = s.order[k];
        const double v = s.value[i];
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

int NearestValidStation(const StationSet& s, double px, double py) {
    double best = kFarAway;
    int nearest = 0;
    // Visited in file order, the tie asked only when it comes: the loop runs
    // for every cell and station. The pointers are held, so that the loop
    // need not read them again.
    const double* const value = s.value;
    const double* const x = s.x;
    const double* const y = s.y;
    for (int i = 1; i <= s.count; ++i) {
        if (!(value[i] >= -s.bound)) continue;
        const double dx = x[i] - px;
        const double dy = y[i] - py;
        const double d2 = dx * dx + dy * dy;
        if (d2 <= best && (d2 < best || nearest == 0 || StationBefore(s, i, nearest))) {
            best = d2;
            nearest = i;
        }
    }
    return nearest;
}

double NearestStation(const StationSet& s, double px, double py) {
    const int nearest = NearestValidStation(s, px, py);
    return nearest == 0 ? s.missing : s.value[nearest];
}

double NearestStationWithLapseRate(const StationSet& s, const LapseRates& r, double px, double py, double z) {
    const int nearest = NearestValidStation(s, px, py);
    if (nearest == 0) return s.missing;
    const double t = s.altitude[nearest];
    const double v = s.value[nearest];
    if (r.precipitationType && v == 0) return 0;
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
    if (dx == 0)
        phi = dy > 0 ? kHalfPi : -kHalfPi;
    else
        phi = std::atan2(dy, dx);
    xr = std::cos(phi - angle) * r + originX;
    yr = std::sin(phi - angle) * r + originY;
}

}  // namespace fluvor
