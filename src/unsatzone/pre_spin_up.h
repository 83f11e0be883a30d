// The temperature pre-spin-up of the soil: freezing and thawing degree days
// summed over the air-temperature record, a mean annual ground temperature
// derived from them with the n-factors of the land use and the conductivities
// of frozen and thawed soil (the TTOP relation), and the starting temperature
// profile of a soil column built around it. Plain functions of numbers; the
// model calls them per cell.
#pragma once

namespace fluvor {

class SoilTableEntry;

// Minutes in a year of 365.25 days: the length of the record in years.
inline constexpr double kMinutesPerYearOfRecord = 525960;
// Geothermal heat flux (W/m2) when no grid gives one.
inline constexpr double kDefaultGeothermalFlux = 0.06;

// The degree-day sums of one cell.
struct DegreeDays {
    double freezing = 0;  // sum of |daily mean| over days with a mean below 0
    double thawing = 0;   // sum of the daily mean over days with a mean of 0 or more
    double daily = 0;     // air temperature summed over the steps of the current day
    double annual = 0;    // air temperature summed over all steps
};
// Adds the air temperature of one step; when the step closes the day the day
// of daySteps steps is booked.
void AccumulateDegreeDays(DegreeDays& d, double airTemperature, bool closesDay, int daySteps);

// Number of layers from the top whose thickness first sums to 1 m (all N when
// the column is shallower); thickness by layer 1..N.
int LayersToOneMetre(const double* thickness, int N);
// Conductivity of a layer at water content theta with its pores' water all
// liquid (lambdaFluid = that of water) or all ice.
double PreSpinUpConductivity(double theta, double thetaSat, double lambdaDry, double lambdaFluid);
// Mean annual ground temperature at the top of permafrost from the degree days
// of `years` years (TTOP).
double MeanGroundTemperature(double freezingDegreeDays, double thawingDegreeDays, double lambdaThawed,
                             double lambdaFrozen, double nThawing, double nFreezing, double years);

// Inputs of the profile of one cell; arrays by level 0..N (level 0 the
// surface of hgeo) or layer 1..N.
struct PreSpinUpColumn {
    int N = 0;
    const double* thickness = nullptr;  // soil table layer thickness
    const double* theta = nullptr;
    const double* thetaSat = nullptr;
    const double* lambdaDry = nullptr;
    const double* hgeo = nullptr;
    double lambdaWater = 0.5562, lambdaIce = 2.33;
    double nFreezing = 1, nThawing = 1;
    double geothermalFlux = kDefaultGeothermalFlux;
};
// Fills T (levels 0..N) from the degree days and the mean air temperature
// meanAir; returns G, the mean ground temperature.
double PreSpinUpProfile(const PreSpinUpColumn& c, double freezingDegreeDays, double thawingDegreeDays,
                        double meanAir, double years, double* T);

}  // namespace fluvor
