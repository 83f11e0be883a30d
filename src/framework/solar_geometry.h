// Position of the sun, sunrise and sunset, the light falling on a slope and the
// day and night shares of a time step, for the process models that weigh
// radiation, evapotranspiration and snow melt by daylight.
//
// The formulas are deliberately simple approximations (a cosine for the
// declination, a monthly table for the equation of time) on the model's own
// calendar, in which February always has 28 days. They are accurate to about a
// degree of sun angle and a few minutes of sunrise, which is all the models
// need, and they give the same answer in every year of a run.
//
// The process-model base owns these members and operations; the class holds
// them on its own so that they can be used and tested without a model. A
// month outside 1 to 12, or a day outside its month (29 February allowed), is
// refused with a FATAL entry and code 1055: the month indexes the tables. The
// data members are public because the models read the day and night results
// directly after each step.
#pragma once

#include <cmath>

namespace fluvor {

class DiagWriter;

class SolarGeometry {
public:
    // Declination of the sun, degrees.
    double SolarDeclination(long day, int month) const;

    // Equation of time, hours: true solar time minus mean solar time.
    double EquationOfTime(long day, int month) const;

    // Elevation of the sun above the horizon, degrees (negative below it), for a
    // local clock hour at a place.
    double SunElevation(long day, int month, double latitude, double longitude, double hour) const;

    // Azimuth (radians, clockwise from north, 0 to 2 pi) and elevation (radians)
    // of the sun. Returns the azimuth as seen in the morning, before afternoon
    // positions are mirrored to the west.
    double SunPosition(long day, int month, double& azimuth, double& elevation, double latitude,
                       double longitude, double hour) const;

    // Cosine of the angle between the sun and the normal of a slope; all angles
    // in radians. Called for every cell, so it stays inline.
    double CosIncidenceAngle(double aspect, double slope, double sunAzimuth, double sunZenith) const;

    // Local clock hours of sunrise and sunset. A day on which the sun does not
    // set gives sunrise 24 and sunset 0; a day on which it does not rise gives
    // sunrise and sunset both at solar noon, a day of no length.
    void SunriseSunset(long day, int month, double& sunrise, double& sunset, double latitude,
                       double longitude) const;

    // Fills dayWeight ... sunset for the step that ends at stepHour (plus
    // timeShiftHours) of stepDay.stepMonth at the model's place.
    void ComputeDayNightShares();

    // The place, degrees; east and north positive.
    double latitude = 0.0;
    double longitude = 0.0;
    double referenceMeridian = 0.0;  // meridian of the time zone of the clock hours

    // Receives the FATAL entry of a refused date; may be null.
    DiagWriter* writer = nullptr;

    double pi = 3.141592653;
    double degreesPerRadian = 57.29577952383886;

    double timeInterval = 0.0;    // length of the model's step, minutes
    double timeShiftHours = 0.0;  // from the hour of the meteorological data to the step end
    long stepHour = 0;
    long stepDay = 0;
    long stepMonth = 0;

    // Days per month, index 1 to 12.
    int monthLength[13] = {0, 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

    // Equation of time in minutes on the first day of each month (index 1 to 12)
    // and on 1 January of the next year (index 13); index 0 (1 December) is kept
    // for completeness and not read.
    double equationOfTimeTable[14] = {11.3, -3.2, -13.6, -12.6, -4.2, 2.8, 2.5,
                                      -3.5, -6.3, -0.3,  10.0, 16.4, 11.3, -3.2};

    // Results of ComputeDayNightShares.
    double dayWeight = 0.0;
    double nightShare = 0.0;
    double hoursBeforeSunrise = 0.0;
    double hoursAfterSunset = 0.0;
    int mostlyNight = 0;
    double sunrise = 0.0;  // hours, 0 to 24
    double sunset = 0.0;   // hours, 0 to 24

private:
    enum class Daylight { Normal, NoSunset, NoSunrise };

    // Throws 1055 for a date outside the tables.
    void CheckDate(long day, int month) const;
    int DayOfYear(long day, int month) const;
    Daylight SunriseSunsetOfDay(long day, int month, double& rise, double& set, double lat,
                                double lon) const;
};

inline double SolarGeometry::CosIncidenceAngle(double aspect, double slope, double sunAzimuth,
                                               double sunZenith) const {
    return std::cos(slope) * std::cos(sunZenith) +
           std::sin(slope) * std::sin(sunZenith) * std::cos(sunAzimuth - aspect);
}

}  // namespace fluvor
