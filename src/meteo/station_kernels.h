// The value of one point from the values of a set of stations: inverse
// distance weighting (plain and elliptic), the nearest station, the nearest
// station moved to the point's elevation by lapse rates, and the rotation of a
// point into the frame of an anisotropy ellipse or a station lattice. Plain
// functions of numbers: the per-cell loops call them for every cell, so they
// allocate nothing and only read the station arrays.
#pragma once

namespace fluvor {

// Stations 1..count (index 0 unused). A value v is valid when v >= -bound.
struct StationSet {
    int count = 0;
    const double* value = nullptr;
    const double* x = nullptr;
    const double* y = nullptr;
    const double* altitude = nullptr;
    // The value a point without a valid station gets: -bound - 1.
    double missing = 0;
    double bound = 0;
};

struct InverseDistanceSettings {
    // floor(1000 * weight): 2000 weights by the inverse squared distance, 1000
    // by the inverse distance, anything else by distance^-weight.
    int mode = 2000;
    double weight = 2.0;
    // Stations farther away take no part; a squared distance in mode 2000.
    double maxDistance = 0;
    // Along-axis distances are multiplied by it (1: isotropic).
    double ratio = 1.0;
};

int InverseDistanceMode(double weight);

// Weighted mean of the valid stations within the maximum distance at (px, py);
// a station on the point counts at distance 1. missing when no station weighs.
double InverseDistance(const StationSet& stations, const InverseDistanceSettings& settings, double px, double py);
// Whether a valid station weighs at (px, py): exactly where InverseDistance
// gives a value. Stops at the first one.
bool AnyStationWeighs(const StationSet& stations, const InverseDistanceSettings& settings, double px, double py);

// Value of the nearest valid station; of equally near ones the last wins.
double NearestStation(const StationSet& stations, double px, double py);

// Lapse rates of the nearest station's value to the point's elevation.
struct LapseRates {
    double lapseRate = 0;
    // -9999 (any value up to -9998): no inversion.
    double inversionHeight = -9999;
    double upperLapseRate = -9999;
    // A station value of exactly 0 stays 0 (precipitation does not appear by a
    // lapse rate).
    bool precipitationType = false;
};

// The nearest valid station (the first of equally near ones) moved from its
// altitude to elevation z.
double NearestStationWithLapseRate(const StationSet& stations, const LapseRates& rates, double px, double py,
                                   double z);

// (x, y) turned by -angle (radians) around (originX, originY).
void RotateAround(double x, double y, double originX, double originY, double angle, double& xr, double& yr);

}  // namespace fluvor
