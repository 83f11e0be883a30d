// The arithmetic of the radiation and temperature correction, as plain
// functions of numbers so that the per-step driver stays a loop and the
// formulas can be checked on their own: the night share of a sub-step, the
// beam energy of the sun, the share of it a slope receives, the corrected
// temperature, and the shadow the terrain casts for one sun position.
#pragma once

namespace fluvor {

// Sun below this elevation (radians) gives no beam radiation.
constexpr double kMinimumSunElevation = 0.017;

// Night share (0..1) of the sub-step from start to end (hours, length delta)
// with sunrise and sunset hours of the day; morning receives the hours of the
// sub-step before sunrise. polarDay / polarNight: the sun does not set / does
// not rise on that day, whatever the hours say.
double SubStepNightShare(double start, double end, double delta, double sunrise, double sunset, bool polarDay,
                         bool polarNight, double& morning);

// Beam energy (Wh/m^2 on a plane normal to the sun) of a sub-step of delta
// hours of which dayWeight is daylight, for a sun at zenith angle z (radians)
// whose elevation is above the minimum; 0 otherwise.
double SubStepBeamEnergy(double delta, double dayWeight, double cosZenith, double elevation);

// Share of the beam a cell receives per unit of horizontal irradiance
// (before the multiplication with the beam energy): 0 in the shadow or when
// the sun is behind the slope, cos Z for an overcast cell, and cos i capped
// at 5 cos Z otherwise.
inline double CellBeamShare(double cosIncidence, double cosZenith, bool shadowed, bool overcast) {
    if (shadowed) return 0.0;
    double k = cosIncidence <= 0.0 ? 0.0 : cosIncidence;
    if (overcast) k = cosZenith;
    const double cap = 5.0 * cosZenith;
    return k > cap ? cap : k;
}

// Temperature corrected by the radiation factor: the logarithm of the factor
// scaled by the sunshine F above a factor of 0.2, a fixed cooling of
// ln(5) = 1.6094 per unit of scaling and sunshine otherwise (none in a step
// without sun, horizontalSum 0).
double CorrectedTemperature(double factor, double scaling, double sunshine, double temperature, double horizontalSum);

// Marks the cells in the terrain shadow of a sun at azimuth (radians from
// north, clockwise) and elevation (radians, above the minimum): 1 shadowed,
// 0 lit. elevation and zone are whole grids (rows 1..nrows, columns
// 1..ncols); cells no-data in zone are left as they are, and so are cells no
// ray reaches.
void CastTerrainShadow(double** elevationModel, double** zone, double nodata, int nrows, int ncols, double cellsize,
                       double azimuth, double sunElevation, double** shadow);

}  // namespace fluvor
