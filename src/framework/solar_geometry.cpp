#include "framework/solar_geometry.h"

#include <algorithm>
#include <cmath>

#include "framework/diag_writer.h"

namespace fluvor {

namespace {

constexpr int kDateOutsideTables = 1055;

// Rounding can carry the cosine of a zenith angle a hair beyond 1 when the sun
// stands overhead (or beyond -1 under the foot); acos would then give NaN.
double ClampCosine(double x) { return std::clamp(x, -1.0, 1.0); }

}  // namespace

void SolarGeometry::CheckDate(long day, int month) const {
    // The calendar of these formulas has no leap day, but a leap year's 29
    // February still lies between the tabled values.
    const bool knownMonth = month >= 1 && month <= 12;
    if (knownMonth && day >= 1 && day <= monthLength[month] + (month == 2 ? 1 : 0)) return;
    if (writer)
        *writer << "FATAL: the position of the sun cannot be computed for day " << day << " of month " << month
                << ": no such date in the calendar" << "[end-entry]";
    throw kDateOutsideTables;
}

int SolarGeometry::DayOfYear(long day, int month) const {
    CheckDate(day, month);
    long n = day;
    for (int m = 1; m < month; ++m) n += monthLength[m];
    return static_cast<int>(n);
}

double SolarGeometry::SolarDeclination(long day, int month) const {
    // 58.09155423 = 365 / (2 pi): one cosine period a year, lowest on 21 December.
    return -23.4 * std::cos((DayOfYear(day, month) + 10) / 58.09155423);
}

double SolarGeometry::EquationOfTime(long day, int month) const {
    CheckDate(day, month);
    // Linear between the tabled values of the first of this month and of the next.
    const double length = monthLength[month];
    const double d = static_cast<double>(day);
    return (length - d + 1.0) / length * equationOfTimeTable[month] / 60.0 +
           (d - 1.0) / length * equationOfTimeTable[month + 1] / 60.0;
}

double SolarGeometry::SunElevation(long day, int month, double lat, double lon, double hour) const {
    const double delta = SolarDeclination(day, month) / degreesPerRadian;
    const double phi = lat / degreesPerRadian;
    const double solarTime = hour - (referenceMeridian - lon) / 15.0 + EquationOfTime(day, month);
    const double hourAngle = (12.0 - solarTime) * 15.0 / degreesPerRadian;
    const double x = std::cos(phi) * std::cos(delta) * std::cos(hourAngle) +
                     std::sin(phi) * std::sin(delta);
    const double zenith = std::acos(ClampCosine(x)) * degreesPerRadian;
    return 90.0 - zenith;
}

double SolarGeometry::SunPosition(long day, int month, double& azimuth, double& elevation,
                                  double lat, double lon, double hour) const {
    const double toRadians = pi / 180.0;
    const double phi = std::fmod(lat, 360.0) * toRadians;
    const double lambda = std::fmod(lon, 360.0);
    const double solarTime =
        std::fmod(hour - (referenceMeridian - lambda) / 15.0 + EquationOfTime(day, month) + 24.0, 24.0);
    const double delta = SolarDeclination(day, month) * toRadians;
    const double cosHourAngle = std::cos((12.0 - solarTime) / 12.0 * pi);

    const double x = ClampCosine(std::cos(phi) * std::cos(delta) * cosHourAngle +
                                 std::sin(phi) * std::sin(delta));
    elevation = pi / 2.0 - std::acos(x);

    // With the sun in the zenith (x = 1) the quotient is undefined; the test
    // below then falls back to due south.
    const double c = (std::sin(delta) * std::cos(phi) - std::sin(phi) * std::cos(delta) * cosHourAngle) /
                     std::sqrt(1.0 - x * x);
    const double a = (c > -1.0 && c < 1.0) ? std::acos(c) : 3.14159265359;
    azimuth = solarTime > 12.0 ? 6.28318530718 - a : a;
    return a;
}

SolarGeometry::Daylight SolarGeometry::SunriseSunsetOfDay(long day, int month, double& rise,
                                                          double& set, double lat, double lon) const {
    const double toRadians = pi / 180.0;
    const double phi = std::fmod(lat, 360.0) * toRadians;
    const double lambda = std::fmod(lon, 360.0);
    const double delta = SolarDeclination(day, month) * toRadians;
    // Cosine of the hour angle of sunrise, negated: tan(phi) tan(delta).
    const double c = std::sin(phi) / std::cos(phi) * std::sin(delta) / std::cos(delta);

    if (c > 1.0) {
        // Polar day: the sun stays up; marked by sunrise 24 and sunset 0.
        rise = 24.0;
        set = 0.0;
        return Daylight::NoSunset;
    }
    const double clockShift = (referenceMeridian - lambda) / 15.0 - EquationOfTime(day, month);
    if (c <= -1.0) {
        // Polar night: the sun stays down. Sunrise and sunset meet at solar noon,
        // which is where they converge as the days shorten towards it.
        rise = 12.0 + clockShift;
        set = rise;
        return Daylight::NoSunrise;
    }
    if (c == 0.0) {
        rise = 6.0;
        set = 18.0;
    } else {
        rise = 12.0 / pi * std::acos(c);
        set = 24.0 - rise;
    }
    rise += clockShift;
    set += clockShift;
    return Daylight::Normal;
}

void SolarGeometry::SunriseSunset(long day, int month, double& rise, double& set, double lat,
                                  double lon) const {
    SunriseSunsetOfDay(day, month, rise, set, lat, lon);
}

void SolarGeometry::ComputeDayNightShares() {
    const Daylight daylight = SunriseSunsetOfDay(stepDay, static_cast<int>(stepMonth), sunrise,
                                                 sunset, latitude, longitude);

    const double stepEnd = stepHour + timeShiftHours;
    const double stepLength = timeInterval > 1440.0 ? 24.0 : timeInterval / 60.0;
    const double stepStart = stepEnd - stepLength;

    const double r = std::fmod(sunrise + 24.0, 24.0);
    const double t = std::fmod(sunset + 24.0, 24.0);
    sunrise = r;
    sunset = t;

    double u = 0.0;
    double v = 0.0;
    if (daylight == Daylight::NoSunset) {
        // The whole step is day, also where it reaches over midnight, where the
        // sunrise marker at hour 0 would otherwise count the hours before it as night.
    } else if (daylight == Daylight::NoSunrise) {
        v = stepLength;
    } else {
        if (stepStart <= r && r < stepEnd) u = r - stepStart;
        // A step that ends at sunset, or begins at sunrise, had the sun up
        // through its whole length: it is day.
        if (r < t) {
            if (stepEnd <= t && r < stepEnd)
                v = 0.0;
            else if (stepStart < t && t < stepEnd)
                v = stepEnd - t;
            else
                v = timeInterval / 60.0;
        } else {
            if (stepEnd < t)
                v = 0.0;
            else if (stepStart < t)
                v = stepEnd - t;
            else if (r <= stepEnd)
                v = 0.0;
            else
                v = timeInterval / 60.0;
        }
    }
    hoursBeforeSunrise = u;
    hoursAfterSunset = v;

    nightShare = (u + v) / stepLength;
    if (nightShare > 1.0) nightShare -= 1.0;
    if (nightShare > 0.95) {
        dayWeight = 0.0;
        nightShare = 1.0;
        mostlyNight = 1;
    } else {
        dayWeight = 1.0 - nightShare;
        mostlyNight = (1.0 - nightShare < 0.05) ? 1 : 0;
    }
}

}  // namespace fluvor
