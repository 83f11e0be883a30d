// The energy balance of a snow cover (snow methods 5, 6, 7 and 11) as plain
// functions of numbers: the saturation vapour pressures, the surface energy
// balance, the wet-bulb temperature, the melt side of a step above the melt
// threshold and the surface-temperature iteration of a step at or below it.
// Temperatures of the air in degrees Celsius, of the snow in kelvin; water
// amounts in mm of water equivalent; energy fluxes in W/m².
#pragma once

namespace fluvor {

class schneemodellklasse;

inline constexpr double kSnowMeltingPoint = 273.16;
inline constexpr double kStefanBoltzmann = 5.67e-8;
inline constexpr double kLatentHeatSublimation = 2835500;
inline constexpr double kLatentHeatFusion = 337500;
inline constexpr double kHeatCapacityWater = 4180;
inline constexpr double kHeatCapacityIce = 2100;

// Saturation vapour pressure of the air (hPa) at airTemperature (°C): over
// ice at or below 0 °C, over water above.
double AirSaturationPressure(double airTemperature);

// Saturation vapour pressure over the ice of a snow surface at
// surfaceTemperature (K), hPa.
double IceSaturationPressure(double surfaceTemperature);

// What the balance of one call needs of its cell and step.
struct SnowEnergyForcing {
    double airTemperature = 0;  // °C
    double humidity = 0;        // fraction of saturation
    double wind = 0;            // m/s
    double radiation = 0;       // global radiation of the step, Wh/m²
    double albedo = 0;
    double cloudiness = 0;  // fraction
    // The precipitation input of the cell, and the snowfall and rainfall of
    // the whole step (mm).
    double precipitation = 0;
    double snowfall = 0;
    double rainfall = 0;
    double elevation = 0;  // m
    double stepMinutes = 60;
    double longwaveInCorrection = 1;
    double longwaveOutCorrection = 1;
    // Long-wave radiation under a canopy (W/m²), or none (< 0).
    double canopyLongwave = -1;
};

// The terms of the forcing that do not depend on the surface temperature.
struct SnowEnergyAir {
    double airKelvin = 0;
    double vapourPressure = 0;  // hPa
    double windFunction = 0;
    double shortwave = 0;     // net, W/m²
    double longwaveIn = 0;    // W/m²
    double precipitationHeat = 0;  // W/m²
    double longwaveOutCorrection = 1;
};

SnowEnergyAir PrepareSnowEnergyAir(const SnowEnergyForcing& f);

// The balance at surface temperature Ts (K) with the vapour pressure over the
// snow surface iceVapourPressure (hPa): the latent heat flux and the sum of
// all terms (without any scaling).
struct SnowEnergyTerms {
    double latent = 0;
    double balance = 0;
};
SnowEnergyTerms SnowSurfaceBalance(const SnowEnergyAir& air, double surfaceTemperature, double iceVapourPressure);

// Wet-bulb temperature (°C) of air at airTemperature (°C) with vapour
// pressure (hPa) at the elevation (m): the root of the psychrometric
// equation, to 0.025 K in at most 15 halvings.
double WetBulbTemperature(double airTemperature, double vapourPressure, double elevation);

// The state of the snow cover that one call changes.
struct SnowEnergyPack {
    double solid = 0;
    double liquid = 0;
    double total = 0;
    double snowTemperature = 0;     // K, the working value (never nodata here)
    double surfaceTemperature = 0;  // K, the prepared start value
};

struct SnowEnergyOptions {
    double weight = 1;
    double scaling = 1;  // EnBalScaling, melt side only
    // A "surfacetemperature" grid is bound: its value is the surface.
    bool surfaceGiven = false;
    // Heat transfer and layered snow are on and this is the first call: the
    // soil model's snow layers melt and refreeze, this call leaves the snow
    // temperature alone.
    bool layeredFirstCall = false;
    // Heat transfer and layered snow are both on.
    bool layeredHeat = false;
};

struct SnowEnergyResult {
    double melt = 0;          // potential melt of the call, mm (already weighted)
    double sublimated = 0;    // mm taken from (> 0) or added to (< 0) the solid storage
    bool sublimationChanged = false;  // the call booked a sublimation
    double refrozen = 0;      // mm moved from liquid to solid
    double energyBalance = 0;  // W/m²
    bool snowTemperatureWritten = true;
    int passes = 0;           // passes of the surface-temperature iteration
};

// Above the melt threshold with solid snow: the energy of the step warms the
// pack and melts what warms it beyond the melting point, or sublimates when
// the wet-bulb temperature is at or below 0 °C.
SnowEnergyResult SnowEnergyMeltSide(const SnowEnergyForcing& f, const SnowEnergyOptions& o, SnowEnergyPack& pack);

// At or below the melt threshold with solid snow: the surface temperature
// that closes the balance, the snow temperature drawn towards it, sublimation
// or condensation, and refreezing of liquid water by the energy deficit.
SnowEnergyResult SnowEnergyFreezingSide(const SnowEnergyForcing& f, const SnowEnergyOptions& o, SnowEnergyPack& pack);

// The energy-balance part of the kernel for one call at cell (row, col), on
// the storages and temperatures passed in (the cell's own or its glacierized
// part's), after the precipitation of the call was added to the storages.
// Returns the melt of the call (mm, weighted).
double ComputeEnergyBalanceCell(schneemodellklasse& model, int row, int col, double airTemperature, double weight,
                                double& solid, double& liquid, double& total, double& snowTemperature,
                                double& surfaceTemperature, double& sublimation, double& energyBalance, bool second);

// Writes the energy-balance values of a cell step back to the model's grids:
// the temperatures, the sublimation of the step in place of the
// evapotranspiration model's snow evaporation, and with heat transfer the
// balance.
void StoreEnergyBalanceValues(schneemodellklasse& model, int row, int col, double snowTemperature,
                              double surfaceTemperature, double sublimation, double energyBalance);

// Adds the cell's snow and surface temperatures, where known, to their zone
// statistics (the energy-balance methods).
void AddEnergyBalanceStatistics(schneemodellklasse& model, int row, int col, int zone);

}  // namespace fluvor
