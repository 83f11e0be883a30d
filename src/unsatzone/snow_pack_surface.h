// The upper boundary of the heat conduction through a cell's snow layers
// when the snow model computes the energy balance of the snow surface: the
// surface temperature that carries that energy into the pack, and the
// n-factor it is applied with.
#pragma once

namespace fluvor {

// The uppermost one or two snow layers of a column and the snow model's
// values for the cell.
struct SnowPackSurfaceInput {
    double energyBalance = 0;   // E, W/m², positive into the pack
    double surfaceKelvin = 0;   // the snow model's surface temperature, K (or nodata)
    double airTemperature = 0;  // degC
    int layers = 1;             // snow layers in the column (at least 1)
    // Top layer [0] and the one below it [1]: thickness (m), water content,
    // unfrozen fraction and temperature (degC).
    double dz[2]{}, theta[2]{}, fu[2]{}, T[2]{};
    double lambdaTop = 1;   // conductivity of the top layer, W/(m K)
    double stepSeconds = 3600;
    double cIce = 2090, cWater = 4187;  // weights of ice and water in the mean of the two top layers
    double nFactorThawing = 1, nFactorFreezing = 1;
};

struct SnowPackSurface {
    double temperature = 0;    // degC
    double nFactor = 1;
    double energyBalance = 0;  // E, limited to what melts a single layer within the step
};

// E > 0: the temperature that conducts E from the surface into the pack,
// Tref + D·E/(2·lambda) (Tref and D of the top layer, or the heat-capacity
// weighted mean and sum of the two top layers), not below 0 and not above
// the air temperature + 13; with a single layer E is first limited to the
// energy that warms it to 0 degC and melts its ice within the step. E = 0
// under a surface below the melting point: that surface temperature, not
// below the air temperature − 13. Otherwise the top layer's own temperature
// (no exchange with the air).
SnowPackSurface SnowPackSurfaceTemperature(const SnowPackSurfaceInput& in);

}  // namespace fluvor
