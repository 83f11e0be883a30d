/*
 * Arithmetic behind the lakes and reservoirs, with no state kept between calls: each result
 * follows from the arguments alone. The table functions chain: LakeTableLevels gives descending
 * levels, LakeTableVolumes the volume below each of them, and DropFlatSegments thins both columns
 * so that LakeTableLookup never divides by a segment of zero width. The lookup reads the table
 * either way, level to volume or volume to level, by swapping the columns. The calendar, window,
 * channel and withdrawal functions serve the release rules, which call them per step or sub-step.
 */
#include "routing/reservoir_kernels.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace fluvor {

std::vector<double> LakeTableLevels(double zmax, double zmin) {
    const double D = zmax - zmin;
    std::vector<double> levels;
    // The 400 and 500 steps cover 4 m and 10 m. The count below them is rounded up so that the
    // steps reach the bottom: D = 14.12 gives 3 levels, 14, 14.05 and 14.10 m below zmax, then
    // zmin.
    if (D >= 14) {
        for (int i = 0; i < 400; ++i) levels.push_back(zmax - i * 0.01);
        for (int i = 0; i < 500; ++i) levels.push_back(zmax - 4 - i * 0.02);
        const int n = static_cast<int>(std::ceil((D - 14) / 0.05));
        for (int i = 0; i < n; ++i) levels.push_back(zmax - 14 - i * 0.05);
    } else if (D >= 4) {
        for (int i = 0; i < 400; ++i) levels.push_back(zmax - i * 0.01);
        const int n = static_cast<int>(std::trunc((D - 4) / 0.02));
        for (int i = 0; i < n; ++i) levels.push_back(zmax - 4 - i * 0.02);
    } else {
        // At least one step is kept, so a lake shallower than 1 cm still gets two entries, zmax
        // and zmin.
        const int n = std::max(1, static_cast<int>(std::trunc(D / 0.01)));
        for (int i = 0; i < n; ++i) levels.push_back(zmax - i * 0.01);
    }
    levels.push_back(zmin);
    return levels;
}

std::vector<double> LakeTableVolumes(const std::vector<double>& levels, std::vector<double> elevations,
                                     double cellArea) {
    std::sort(elevations.begin(), elevations.end());
    std::vector<double> prefix(elevations.size() + 1, 0.0);
    for (std::size_t i = 0; i < elevations.size(); ++i) prefix[i + 1] = prefix[i] + elevations[i];
    std::vector<double> volumes(levels.size(), 0.0);
    for (std::size_t l = 0; l < levels.size(); ++l) {
        const double h = levels[l];
        // Cells strictly below h.
        const auto k = static_cast<std::size_t>(std::lower_bound(elevations.begin(), elevations.end(), h) -
                                                elevations.begin());
        // Bottoms 1, 2 and 4 with h = 3 and cells of 100 m2: k = 2 and prefix[2] = 3, so 100 * (2
        // * 3 - 3) = 300 m3.
        volumes[l] = k == 0 ? 0.0 : cellArea * (static_cast<double>(k) * h - prefix[k]);
    }
    return volumes;
}

void DropFlatSegments(std::vector<double>& levels, std::vector<double>& volumes) {
    // From the lowest entry up, keep an entry only above the last one kept
    // in level and in volume alike.
    std::vector<double> keptLevels, keptVolumes;
    // The bottom entry is always kept: levels 3, 2, 1 with volumes 5, 0, 0 lose the middle one.
    for (std::size_t i = levels.size(); i-- > 0;) {
        if (!keptLevels.empty() && !(levels[i] > keptLevels.back() && volumes[i] > keptVolumes.back())) continue;
        keptLevels.push_back(levels[i]);
        keptVolumes.push_back(volumes[i]);
    }
    levels.assign(keptLevels.rbegin(), keptLevels.rend());
    volumes.assign(keptVolumes.rbegin(), keptVolumes.rend());
}

double LakeTableLookup(const std::vector<double>& keys, const std::vector<double>& results, double x) {
    const std::size_t m = keys.size();
    // Nothing lies below the lake's bottom: no volume below its lowest entry
    // (a round-off below 0), no level below its deepest cell.
    if (!(x > keys[m - 1])) return results[m - 1];
    // The smallest i with x >= keys[i + 1], searched up to m - 2; keys descend,
    // so the test is false up to some i and true beyond.
    std::size_t lo = 0, hi = m - 2;
    while (lo < hi) {
        const std::size_t mid = (lo + hi) / 2;
        if (x >= keys[mid + 1])
            hi = mid;
        else
            lo = mid + 1;
    }
    const std::size_t i = lo;
    // Keys 10 and 8 with results 100 and 40 give 70 at x = 9, and 130 at x = 11, where the second
    // weight turns negative.
    return (results[i] * (x - keys[i + 1]) + results[i + 1] * (keys[i] - x)) / (keys[i] - keys[i + 1]);
}

int DayOfYear(int month, int day) {
    int d = day;
    for (int m = 1; m < month && m <= 12; ++m) d += m == 2 ? 28 : (m == 4 || m == 6 || m == 9 || m == 11 ? 30 : 31);
    return d;
}

namespace {

// Days since 1970-01-01 of a proleptic Gregorian date.
std::int64_t DaysFromCivil(std::int64_t y, unsigned m, unsigned d) {
    // Counting years from March puts the leap day last, so the month lengths need no leap test.
    y -= m <= 2;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

}  // namespace

int WeekdayOf(int year, int month, int day, int hour, int minute) {
    // Normalise the month first, then count whole days of hours and minutes.
    std::int64_t y = year;
    std::int64_t m = month - 1;
    // Both divisions round down: month 0 becomes December of the year before.
    y += m >= 0 ? m / 12 : -((11 - m) / 12);
    m -= (m >= 0 ? m / 12 : -((11 - m) / 12)) * 12;
    std::int64_t days = DaysFromCivil(y, static_cast<unsigned>(m + 1), 1) + (day - 1);
    const std::int64_t minutes = static_cast<std::int64_t>(hour) * 60 + minute;
    days += minutes >= 0 ? minutes / 1440 : -((1439 - minutes) / 1440);
    // 1970-01-01 was a Thursday (4).
    const std::int64_t w = ((days % 7) + 7 + 3) % 7;
    return static_cast<int>(w) + 1;
}

bool ReleaseWindowOpen(std::int64_t weekDays, int startHour, int stopHour, int weekday, int hour) {
    if (weekDays == -1) return true;
    char digits[32];
    std::snprintf(digits, sizeof digits, "%lld", static_cast<long long>(weekDays));
    if (std::strchr(digits, '0' + weekday) == nullptr) return false;
    if (startHour <= stopHour) return startHour <= hour && hour <= stopHour;
    // From 22 to 5 the window holds 22, 23 and 0 to 5.
    return hour <= stopHour || hour >= startHour;
}

double ConnectionFlow(double w, double wt, double zb, double b, double L, double k) {
    double h = 0, s = 0, sign = 1;
    if (w > zb && wt <= zb) {
        h = w - zb;
        s = h / L;
    } else if (w > zb && wt > zb) {
        s = (w - wt) / L;
        if (s > 0) {
            h = w - zb;
        } else {
            // Backflow takes its depth from the target's side, where the water comes from.
            h = wt - zb;
            sign = -1;
        }
    } else if (w <= zb && wt > zb) {
        s = (zb - wt) / L;
        h = wt - zb;
        sign = -1;
    }
    if (!(h > 0) || s == 0) return 0;
    const double a = b * h;
    const double r = a / (2 * h + b);
    return sign * k * a * std::pow(r, 2.0 / 3.0) * std::sqrt(std::fabs(s));
}

double LimitRuleTake(double take, double v, double referenceVolume, bool connection) {
    if (connection) {
        // A take of 10 that leaves v at -4 becomes 6.
        if (v < 0) take += v;
    } else if (v < 0.9 * referenceVolume) {
        take -= 0.9 * referenceVolume - v;
    }
    return std::max(0.0, take);
}

}  // namespace fluvor
