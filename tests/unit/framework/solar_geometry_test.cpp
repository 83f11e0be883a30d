#include "framework/solar_geometry.h"

#include "framework/local_time.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "diag_capture.h"
#include "support/test_support.h"

namespace fluvor {
namespace {

constexpr double kPi = 3.14159265358979323846;

double Degrees(double radians) { return radians * 180.0 / kPi; }

// Smallest difference between two directions, degrees.
double AngleBetween(double a, double b) {
    const double d = std::fabs(std::fmod(a - b, 360.0));
    return d > 180.0 ? 360.0 - d : d;
}

SolarGeometry Place(double latitude, double longitude, double referenceMeridian) {
    SolarGeometry g;
    g.latitude = latitude;
    g.longitude = longitude;
    g.referenceMeridian = referenceMeridian;
    return g;
}

// Clock hour at which the sun stands highest: mean solar noon moved by the
// distance to the zone meridian and by the equation of time.
double SolarNoon(const SolarGeometry& g, long day, int month, double longitude) {
    return 12.0 + (g.referenceMeridian - longitude) / 15.0 - g.EquationOfTime(day, month);
}

// ---------------------------------------------------------------------------
// Against outside references.

struct SunRow {
    long day;
    int month;
    double hour, elevation, azimuth;
};
struct DayRow {
    long day;
    int month;
    double sunrise, sunset;
};

// The table written by tests/data/solar/make_reference.py with PyEphem.
void ReadReference(std::vector<SunRow>& sun, std::vector<DayRow>& days) {
    std::istringstream in(test::ReadFile(std::string(FLUVOR_TEST_DATA_DIR) + "/solar/sun_47n_reference.txt"));
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream fields(line);
        std::string kind;
        fields >> kind;
        if (kind == "sun") {
            SunRow r{};
            fields >> r.day >> r.month >> r.hour >> r.elevation >> r.azimuth;
            ASSERT_FALSE(fields.fail()) << line;
            sun.push_back(r);
        } else {
            ASSERT_EQ(kind, "day") << line;
            DayRow r{};
            fields >> r.day >> r.month >> r.sunrise >> r.sunset;
            ASSERT_FALSE(fields.fail()) << line;
            days.push_back(r);
        }
    }
}

// The cosine declination is up to about 1.2 degrees off the true one in
// October (the true equinoxes fall a few days from where the cosine puts them),
// and the monthly equation-of-time table is good to a minute or so: together
// about a degree of sun angle and a few minutes of sunrise.
TEST(SolarGeometry, AgreesWithEphemerisAt47NorthOverAYear) {
    std::vector<SunRow> sun;
    std::vector<DayRow> days;
    ReadReference(sun, days);
    ASSERT_FALSE(sun.empty());
    ASSERT_FALSE(days.empty());

    const double latitude = 47.0, longitude = 8.5;
    const SolarGeometry g = Place(latitude, longitude, 15.0);
    for (const SunRow& r : sun) {
        SCOPED_TRACE(std::to_string(r.day) + "." + std::to_string(r.month) + " " + std::to_string(r.hour) + " h");
        EXPECT_NEAR(g.SunElevation(r.day, r.month, latitude, longitude, r.hour), r.elevation, 1.2);
        double azimuth = 0, elevation = 0;
        g.SunPosition(r.day, r.month, azimuth, elevation, latitude, longitude, r.hour);
        EXPECT_NEAR(Degrees(elevation), r.elevation, 1.2);
        EXPECT_LT(AngleBetween(Degrees(azimuth), r.azimuth), 1.2);
    }
    for (const DayRow& r : days) {
        SCOPED_TRACE(std::to_string(r.day) + "." + std::to_string(r.month));
        double sunrise = 0, sunset = 0;
        g.SunriseSunset(r.day, r.month, sunrise, sunset, latitude, longitude);
        EXPECT_NEAR(sunrise, r.sunrise, 0.1);
        EXPECT_NEAR(sunset, r.sunset, 0.1);
    }
}

// FAO Irrigation and Drainage Paper 56, the worked example for 3 September at
// 20 degrees south: 11.7 hours of daylight.
TEST(SolarGeometry, DayLengthOfFaoWorkedExample) {
    const SolarGeometry g = Place(-20.0, 0.0, 0.0);
    double sunrise = 0, sunset = 0;
    g.SunriseSunset(3, 9, sunrise, sunset, -20.0, 0.0);
    EXPECT_NEAR(sunset - sunrise, 11.7, 0.15);
}

// ---------------------------------------------------------------------------
// Calendar and tables.

TEST(SolarGeometry, EquationOfTimeRunsLinearlyBetweenFirstsOfMonths) {
    const SolarGeometry g;
    struct Case {
        long day;
        int month;
        double minutes;
    };
    const Case cases[] = {
        {1, 1, -3.2},
        {1, 12, 11.3},
        {31, 12, 1.0 / 31.0 * 11.3 + 30.0 / 31.0 * (-3.2)},  // towards 1 January
        {15, 2, 14.0 / 28.0 * -13.6 + 14.0 / 28.0 * -12.6},  // February has 28 days
        {1, 11, 16.4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.day) + "." + std::to_string(c.month));
        EXPECT_NEAR(g.EquationOfTime(c.day, c.month), c.minutes / 60.0, 1e-12);
    }
}

TEST(SolarGeometry, DeclinationFollowsTheModelCalendar) {
    const SolarGeometry g;
    struct Case {
        long day;
        int month;
        int dayOfYear;
    };
    // No leap day, ever: 1 March is always day 60 and 21 June day 172.
    const Case cases[] = {{1, 1, 1}, {1, 3, 60}, {21, 6, 172}, {31, 12, 365}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.day) + "." + std::to_string(c.month));
        EXPECT_NEAR(g.SolarDeclination(c.day, c.month), -23.4 * std::cos((c.dayOfYear + 10) / 58.09155423), 1e-12);
    }
    EXPECT_GT(g.SolarDeclination(21, 6), 23.39);
    EXPECT_LT(g.SolarDeclination(21, 12), -23.39);
}

// ---------------------------------------------------------------------------
// Sun position.

TEST(SolarGeometry, SunStandsHighestAtSolarNoonOfTheZoneClock) {
    // 8.5 E on the clock of 15 E: noon comes 0.4333 h late, moved by the equation of time.
    const double latitude = 47.0, longitude = 8.5;
    const SolarGeometry g = Place(latitude, longitude, 15.0);
    const long day = 10;
    const int month = 5;
    const double noon = SolarNoon(g, day, month, longitude);
    EXPECT_NEAR(noon, 12.0 + 0.43333333 - g.EquationOfTime(day, month), 1e-6);

    const double top = g.SunElevation(day, month, latitude, longitude, noon);
    EXPECT_NEAR(top, 90.0 - latitude + g.SolarDeclination(day, month), 1e-6);
    for (double offset : {0.25, 1.0, 4.0}) {
        EXPECT_NEAR(g.SunElevation(day, month, latitude, longitude, noon - offset),
                    g.SunElevation(day, month, latitude, longitude, noon + offset), 1e-9);
        EXPECT_LT(g.SunElevation(day, month, latitude, longitude, noon + offset), top);
    }
    double azimuth = 0, elevation = 0;
    g.SunPosition(day, month, azimuth, elevation, latitude, longitude, noon + 1e-6);
    EXPECT_NEAR(azimuth, kPi, 1e-4);
    EXPECT_NEAR(Degrees(elevation), top, 1e-6);
}

TEST(SolarGeometry, SunBelowHorizonAtWinterMidnight) {
    const SolarGeometry g = Place(47.0, 8.5, 15.0);
    EXPECT_LT(g.SunElevation(21, 12, 47.0, 8.5, 0.0), -60.0);
    double azimuth = 0, elevation = 0;
    g.SunPosition(21, 12, azimuth, elevation, 47.0, 8.5, 0.0);
    EXPECT_LT(elevation, -1.0);
}

TEST(SolarGeometry, AfternoonAzimuthIsMirroredToTheWest) {
    const SolarGeometry g = Place(47.0, 8.5, 15.0);
    for (double hour : {13.0, 15.0, 18.0, 21.0}) {
        SCOPED_TRACE(hour);
        double azimuth = 0, elevation = 0;
        const double morningSide = g.SunPosition(6, 7, azimuth, elevation, 47.0, 8.5, hour);
        EXPECT_GT(azimuth, kPi);
        EXPECT_LT(azimuth, 2.0 * kPi);
        EXPECT_NEAR(morningSide, 6.28318530718 - azimuth, 1e-12);
    }
    double azimuth = 0, elevation = 0;
    const double morning = g.SunPosition(6, 7, azimuth, elevation, 47.0, 8.5, 9.0);
    EXPECT_EQ(morning, azimuth);
    EXPECT_GT(azimuth, 0.0);
    EXPECT_LT(azimuth, kPi);
}

// Where the sun passes through the zenith, rounding can carry the cosine of
// the zenith angle just above 1; the angles must still come out, not NaN.
TEST(SolarGeometry, SunOverheadGivesNinetyDegreesNotNan) {
    const SolarGeometry g = Place(0.0, 15.0, 15.0);
    const struct {
        long day;
        int month;
    } dates[] = {{22, 1}, {30, 1}, {11, 2}, {21, 3}, {21, 6}};
    for (const auto& d : dates) {
        SCOPED_TRACE(std::to_string(d.day) + "." + std::to_string(d.month));
        const double latitude = g.SolarDeclination(d.day, d.month);
        const double noon = SolarNoon(g, d.day, d.month, 15.0);
        const double elevationDegrees = g.SunElevation(d.day, d.month, latitude, 15.0, noon);
        EXPECT_NEAR(elevationDegrees, 90.0, 1e-4);
        double azimuth = 0, elevation = 0;
        g.SunPosition(d.day, d.month, azimuth, elevation, latitude, 15.0, noon);
        EXPECT_NEAR(elevation, kPi / 2.0, 1e-6);
        EXPECT_FALSE(std::isnan(azimuth));
    }
}

TEST(SolarGeometry, IncidenceOnASlope) {
    const SolarGeometry g;
    const double zenith = 0.6, azimuth = 2.5;
    // A flat surface sees the sun at its zenith angle whatever its aspect.
    EXPECT_NEAR(g.CosIncidenceAngle(1.0, 0.0, azimuth, zenith), std::cos(zenith), 1e-12);
    // A slope facing the sun, tilted by the zenith angle, looks straight at it.
    EXPECT_NEAR(g.CosIncidenceAngle(azimuth, zenith, azimuth, zenith), 1.0, 1e-12);
    // Facing away it gets the light at twice the angle.
    EXPECT_NEAR(g.CosIncidenceAngle(azimuth + kPi, zenith, azimuth, zenith), std::cos(2.0 * zenith), 1e-12);
}

// ---------------------------------------------------------------------------
// Sunrise and sunset.

TEST(SolarGeometry, SunriseAndSunsetAtEquatorAndPoles) {
    const double latitude80 = 80.0, longitude = 8.5;
    const SolarGeometry g = Place(0.0, longitude, 15.0);
    double sunrise = 0, sunset = 0;

    // Equator: twelve hours of day, moved to the zone clock.
    for (int month : {1, 4, 9}) {
        g.SunriseSunset(15, month, sunrise, sunset, 0.0, longitude);
        const double shift = (15.0 - longitude) / 15.0 - g.EquationOfTime(15, month);
        EXPECT_DOUBLE_EQ(sunrise, 6.0 + shift);
        EXPECT_DOUBLE_EQ(sunset, 18.0 + shift);
    }

    // Midnight sun: the sun never sets.
    g.SunriseSunset(21, 6, sunrise, sunset, latitude80, longitude);
    EXPECT_EQ(sunrise, 24.0);
    EXPECT_EQ(sunset, 0.0);
    g.SunriseSunset(21, 12, sunrise, sunset, -latitude80, longitude);
    EXPECT_EQ(sunrise, 24.0);
    EXPECT_EQ(sunset, 0.0);

    // Polar night: no daylight at all, sunrise and sunset meet at solar noon.
    for (double latitude : {latitude80, -latitude80}) {
        const int month = latitude > 0 ? 12 : 6;
        g.SunriseSunset(21, month, sunrise, sunset, latitude, longitude);
        EXPECT_NEAR(sunrise, SolarNoon(g, 21, month, longitude), 1e-12);
        EXPECT_EQ(sunset, sunrise);
    }
}

TEST(SolarGeometry, DaysShortenSmoothlyIntoPolarNight) {
    // Just south of the polar circle in December the day is short and centred on
    // noon; beyond it the day has no length at all, not twenty-four hours.
    const SolarGeometry g = Place(0.0, 15.0, 15.0);
    double sunrise = 0, sunset = 0;
    g.SunriseSunset(21, 12, sunrise, sunset, 66.0, 15.0);
    EXPECT_GT(sunset - sunrise, 0.0);
    EXPECT_LT(sunset - sunrise, 2.0);
    g.SunriseSunset(21, 12, sunrise, sunset, 67.5, 15.0);
    EXPECT_EQ(sunset - sunrise, 0.0);
}

// ---------------------------------------------------------------------------
// Day and night shares of a step.

struct ShareCase {
    const char* name;
    double latitude;
    long day;
    long month;
    long hour;
    double interval;  // minutes
    double shift;     // hours from the data hour to the step end
    double nightShare;
    double dayWeight;
    int mostlyNight;
    double hoursBeforeSunrise;  // < 0: not checked
    double hoursAfterSunset;    // < 0: not checked
};

void PrintTo(const ShareCase& c, std::ostream* os) { *os << c.name; }

class DayNightShares : public ::testing::TestWithParam<ShareCase> {};

TEST_P(DayNightShares, OfTheStep) {
    const ShareCase& c = GetParam();
    // A longitude that cancels the equation of time puts the equator's sunrise
    // at 6:00 and its sunset at 18:00 of the clock.
    SolarGeometry g = Place(c.latitude, 0.0, 0.0);
    g.longitude = g.referenceMeridian - 15.0 * g.EquationOfTime(c.day, static_cast<int>(c.month));
    g.timeInterval = c.interval;
    g.timeShiftHours = c.shift;
    g.stepDay = c.day;
    g.stepMonth = c.month;
    g.stepHour = c.hour;
    // Stale results of an earlier step must not leak into this one.
    g.hoursBeforeSunrise = g.hoursAfterSunset = g.nightShare = g.dayWeight = 99.0;
    g.mostlyNight = 7;

    g.ComputeDayNightShares();

    EXPECT_NEAR(g.nightShare, c.nightShare, 1e-9);
    EXPECT_NEAR(g.dayWeight, c.dayWeight, 1e-9);
    EXPECT_EQ(g.mostlyNight, c.mostlyNight);
    if (c.hoursBeforeSunrise >= 0) {
        EXPECT_NEAR(g.hoursBeforeSunrise, c.hoursBeforeSunrise, 1e-9);
    }
    if (c.hoursAfterSunset >= 0) {
        EXPECT_NEAR(g.hoursAfterSunset, c.hoursAfterSunset, 1e-9);
    }
    EXPECT_GE(g.sunrise, 0.0);
    EXPECT_LT(g.sunrise, 24.0);
    EXPECT_GE(g.sunset, 0.0);
    EXPECT_LT(g.sunset, 24.0);
}

INSTANTIATE_TEST_SUITE_P(
    SolarGeometry, DayNightShares,
    ::testing::Values(
        ShareCase{"EquatorDailyStep", 0.0, 15, 4, 24, 1440, 0, 0.5, 0.5, 0, 6.0, 6.0},
        ShareCase{"EquatorHourBeforeDawn", 0.0, 15, 4, 2, 60, 0, 1.0, 0.0, 1, 0.0, 1.0},
        ShareCase{"EquatorHourAtNoon", 0.0, 15, 4, 12, 60, 0, 0.0, 1.0, 0, 0.0, 0.0},
        ShareCase{"EquatorHourOverSunrise", 0.0, 15, 4, 6, 60, 0.5, 0.5, 0.5, 0, 0.5, 0.0},
        ShareCase{"EquatorHourOverSunset", 0.0, 15, 4, 18, 60, 0.25, 0.25, 0.75, 0, 0.0, 0.25},
        ShareCase{"EquatorTwoDaySteps", 0.0, 15, 4, 24, 2880, 0, 0.5, 0.5, 0, -1, -1},
        ShareCase{"PolarNightDailyStep", 80.0, 21, 12, 24, 1440, 0, 1.0, 0.0, 1, 0.0, 24.0},
        ShareCase{"PolarNightHourAtNoon", 80.0, 21, 12, 12, 60, 0, 1.0, 0.0, 1, 0.0, 1.0},
        ShareCase{"PolarNightHourAtMidnight", -80.0, 21, 6, 1, 60, 0, 1.0, 0.0, 1, 0.0, 1.0},
        ShareCase{"PolarNightTwoDaySteps", 80.0, 21, 12, 24, 2880, 0, 1.0, 0.0, 1, -1, -1},
        ShareCase{"PolarDayDailyStep", 80.0, 21, 6, 24, 1440, 0, 0.0, 1.0, 0, 0.0, 0.0},
        ShareCase{"PolarDayHourAtMidnight", 80.0, 21, 6, 1, 60, 0, 0.0, 1.0, 0, 0.0, 0.0},
        ShareCase{"PolarDayHourOverMidnight", -80.0, 21, 12, 0, 60, 0.5, 0.0, 1.0, 0, 0.0, 0.0}),
    [](const ::testing::TestParamInfo<ShareCase>& info) { return std::string(info.param.name); });

// At the equator on 1 October, 80 E on the clock of 82.5 E: the equation of
// time of the first of October is 10 minutes, which the 2.5 degrees (10
// minutes) to the zone meridian cancel, and tan(0) tan(delta) = 0 puts the
// sun's rise and set 6 hours either side of solar noon: 6:00 and 18:00 of
// the clock exactly. A step that ends at sunset, or begins at sunrise, had
// the sun up through all of it; the steps on the other sides are night.
TEST(SolarGeometry, StepEndingAtSunsetOrBeginningAtSunriseIsDay) {
    SolarGeometry g = Place(0.0, 80.0, 82.5);
    // The sun's elevation by hand: at the equator sin(elevation) =
    // cos(delta) cos(hour angle), with delta = -23.4 cos((274 + 10) / (365 /
    // 2 pi)) degrees, 274 being 1 October's day of the year, and the hour
    // angle 15 degrees per hour from noon.
    const double delta = -23.4 * std::cos((274.0 + 10.0) / (365.0 / (2 * kPi))) * kPi / 180.0;
    const auto byHand = [&](double hour) {
        return Degrees(std::asin(std::cos(delta) * std::cos((hour - 12.0) * 15.0 * kPi / 180.0)));
    };
    EXPECT_NEAR(g.SunElevation(1, 10, 0.0, 80.0, 17.0), byHand(17.0), 1e-6);
    EXPECT_GT(byHand(17.0), 14.0);
    EXPECT_NEAR(g.SunElevation(1, 10, 0.0, 80.0, 18.0), 0.0, 1e-6);
    EXPECT_NEAR(g.SunElevation(1, 10, 0.0, 80.0, 6.0), 0.0, 1e-6);
    struct Case {
        const char* step;
        double end, minutes;
        double nightShare;
        int mostlyNight;
    };
    const Case cases[] = {
        {"17-18 h", 18.0, 60, 0.0, 0},      {"17:45-18 h", 18.0, 15, 0.0, 0}, {"18-19 h", 19.0, 60, 1.0, 1},
        {"17:30-18:30 h", 18.5, 60, 0.5, 0}, {"6-7 h", 7.0, 60, 0.0, 0},       {"6-6:15 h", 6.25, 15, 0.0, 0},
        {"5-6 h", 6.0, 60, 1.0, 1},          {"5:30-6:30 h", 6.5, 60, 0.5, 0},
    };
    for (const Case& c : cases) {
        g.timeInterval = c.minutes;
        g.stepDay = 1;
        g.stepMonth = 10;
        g.stepHour = 0;
        g.timeShiftHours = c.end;
        g.ComputeDayNightShares();
        EXPECT_DOUBLE_EQ(g.sunrise, 6.0);
        EXPECT_DOUBLE_EQ(g.sunset, 18.0);
        EXPECT_NEAR(g.nightShare, c.nightShare, 1e-12) << c.step;
        EXPECT_NEAR(g.dayWeight, 1.0 - c.nightShare, 1e-12) << c.step;
        EXPECT_EQ(g.mostlyNight, c.mostlyNight) << c.step;
    }
}

// A date outside the month tables is refused by every operation that reads
// them, whatever the caller hands over; the leap day still lies between them.
TEST(SolarGeometry, RefusesDatesOutsideItsTables) {
    struct Case {
        long day;
        int month;
    };
    for (const Case c : {Case{1, 13}, Case{1, 0}, Case{1, -9999}, Case{0, 5}, Case{32, 1}, Case{30, 2}, Case{31, 4}}) {
        test::DiagCapture diag;
        SolarGeometry g = Place(47, 8.5, 15);
        g.writer = &diag.writer;
        g.stepDay = c.day;
        g.stepMonth = c.month;
        g.stepHour = 12;
        g.timeInterval = 60;
        double a = 0, e = 0, rise = 0, set = 0;
        const std::vector<std::function<void()>> calls = {
            [&] { g.EquationOfTime(c.day, c.month); },
            [&] { g.SolarDeclination(c.day, c.month); },
            [&] { g.SunElevation(c.day, c.month, 47, 8.5, 12); },
            [&] { g.SunPosition(c.day, c.month, a, e, 47, 8.5, 12); },
            [&] { g.SunriseSunset(c.day, c.month, rise, set, 47, 8.5); },
            [&] { g.ComputeDayNightShares(); },
        };
        for (const auto& call : calls) EXPECT_EQ(test::ThrownCode(call), 1055) << c.day << "." << c.month;
        EXPECT_NE(diag.Console().find("cannot be computed for day " + std::to_string(c.day) + " of month " +
                                      std::to_string(c.month)),
                  std::string::npos)
            << diag.Console();
    }
    const SolarGeometry g = Place(47, 8.5, 15);
    // 29 February sits between 28 February and 1 March, one day on.
    EXPECT_DOUBLE_EQ(g.SolarDeclination(29, 2), g.SolarDeclination(1, 3));
    EXPECT_GT(g.EquationOfTime(29, 2), g.EquationOfTime(28, 2));
    EXPECT_LT(g.EquationOfTime(29, 2), g.EquationOfTime(1, 3) + 1e-12);
}

// The local end of a step: the data time plus the shift, carried over
// midnight into the day before or after, over month and year ends and the
// leap day; a step of a day or more is the local day that holds its middle.
TEST(LocalTime, StepEndCarriedIntoTheNeighbouringDay) {
    struct Case {
        long year, month, day;
        double dataHours, shift, stepMinutes;
        long localYear, localMonth, localDay;
        double localHour;
    };
    const Case cases[] = {
        {2025, 6, 10, 13, 0, 60, 2025, 6, 10, 13},     // no shift
        {2025, 6, 10, 24, 0, 60, 2025, 6, 10, 24},     // midnight ends the day
        {2025, 6, 10, 13, 12, 60, 2025, 6, 11, 1},     // UTC to the date line
        {2025, 6, 10, 12, 12, 60, 2025, 6, 10, 24},
        {2025, 6, 10, 5, -7, 60, 2025, 6, 9, 22},      // UTC to 105 W
        {2025, 6, 10, 7, -7, 60, 2025, 6, 9, 24},      // ends at midnight: the day before
        {2025, 6, 10, 0.25, 5.5, 15, 2025, 6, 10, 5.75},
        {2025, 12, 31, 18, 12, 60, 2026, 1, 1, 6},     // into the next year
        {2026, 1, 1, 3, -7, 60, 2025, 12, 31, 20},     // back into the last one
        {2024, 2, 28, 20, 12, 60, 2024, 2, 29, 8},     // a leap year's 29 February
        {2025, 2, 28, 20, 12, 60, 2025, 3, 1, 8},      // none in 2025
        {2024, 3, 1, 2, -3, 60, 2024, 2, 29, 23},
        {2025, 4, 30, 23, 1.5, 60, 2025, 5, 1, 0.5},   // a 30-day month
        {2025, 6, 10, 24, 0, 1440, 2025, 6, 10, 24},   // daily steps
        {2025, 6, 10, 24, 12, 1440, 2025, 6, 10, 24},  // the middle at midnight: the day before
        {2025, 6, 10, 24, 13, 1440, 2025, 6, 11, 24},
        {2025, 12, 31, 24, -13, 1440, 2025, 12, 30, 24},
        {2025, 12, 31, 24, 14, 1440, 2026, 1, 1, 24},
    };
    for (const Case& c : cases) {
        const LocalTime t = LocalStepEnd(c.year, c.month, c.day, c.dataHours, c.shift, c.stepMinutes);
        EXPECT_EQ(t.year * 10000 + t.month * 100 + t.day, c.localYear * 10000 + c.localMonth * 100 + c.localDay)
            << c.day << "." << c.month << "." << c.year << " " << c.dataHours << " h + " << c.shift;
        EXPECT_DOUBLE_EQ(t.hour, c.localHour) << c.day << "." << c.month << "." << c.year << " " << c.dataHours
                                               << " h + " << c.shift;
    }
}

// The step that ends a day is the one whose interval holds the midnight,
// for any step length and wherever the data's stamps fall in the hour.
TEST(LocalTime, StepThatEndsTheDay) {
    struct Case {
        long hour, minute;
        double minToIntEnd, stepMinutes;
        bool endsDay;
    };
    const Case cases[] = {
        {23, 0, 60, 60, true},      {22, 0, 60, 60, false},     {0, 0, 60, 60, false},     // hourly, stamp at the start
        {24, 0, 0, 60, true},       {0, 0, 0, 60, true},        {23, 0, 0, 60, false},     // stamp at the end
        {23, 30, 60, 60, true},     {22, 30, 60, 60, false},    {0, 30, 60, 60, false},    // stamps at :30
        {0, 45, 0, 60, true},       {23, 45, 0, 60, false},     {23, 45, 60, 60, true},    // stamps at :45
        {23, 30, 30, 30, true},     {23, 0, 30, 30, false},     {0, 0, 30, 30, false},     // half hours
        {23, 45, 30, 30, true},     {0, 15, 30, 30, false},     {23, 15, 30, 30, false},
        {23, 45, 15, 15, true},     {23, 30, 15, 15, false},    {0, 0, 0, 15, true},       // quarter hours
        {0, 0, 15, 15, false},      {23, 30, 30, 15, true},     {23, 0, 15, 15, false},
        {0, 0, 1440, 1440, true},   {0, 0, 0, 1440, true},      {12, 30, 0, 1440, true},   // days
        {12, 0, 1440, 1440, true},  {23, 45, 1440, 1440, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(StepEndsDay(c.hour, c.minute, c.minToIntEnd, c.stepMinutes), c.endsDay)
            << c.hour << ":" << c.minute << " + " << c.minToIntEnd << " min, step " << c.stepMinutes;
    // The day that ends: the data's own, or the one before for a step that
    // ends at the 00:00 of its date.
    EXPECT_EQ(DayEndedByStep(23, 30, 60, 60), 0);
    EXPECT_EQ(DayEndedByStep(0, 0, 0, 60), -1);
    EXPECT_EQ(DayEndedByStep(0, 0, 0, 1440), -1);
    EXPECT_EQ(DayEndedByStep(0, 0, 1440, 1440), 0);
    EXPECT_EQ(DayEndedByStep(22, 30, 60, 60), kNoDayEnds);
}

}  // namespace
}  // namespace fluvor
