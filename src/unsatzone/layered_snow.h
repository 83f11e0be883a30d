// Layered snow on the soil: the settings of [LayeredSnowModel] and the
// per-cell retention pass that, after a soil sub-step, splits each snow
// layer's water into solid and liquid, drains what the layer cannot hold,
// removes melted-out layers and merges compacted ones.
//
// Snow levels run 1..S from the topmost possible layer down to the one on
// the soil; in the column arrays level k sits at column index k - S, so the
// kernel takes pointers that may be indexed from -S + 1 to 0.
#pragma once

#include <string>

namespace fluvor {

class SoilTableEntry;

// Absent snow layers carry this in thickness, temperature, density and theta.
inline constexpr double kNoSnowLayer = -9999.0;

struct LayeredSnowSettings {
    int method = 0;            // read and kept; no operation branches on it
    double maxDensity[2]{};    // read and kept
    double dDrainageDensitiySnow = 0;
    double dWaterHoldingCapacity = 0.1;
    double dSEeffectiveness = 0;
    double dSEeffectivenessSoil = 1.0;
    struct Output {
        std::string fileName;
        int writeCode = 0;
    };
    // SWES, SWEL, temperSnow, thetaSnow, hhydSnow, hgeoSnow, quSnow,
    // thickSnow, densSnow, upperIndexSnow.
    Output outputs[10];
};

// Temperature (°C, below 0) at which the freezing curve leaves the liquid
// fraction r of the water unfrozen: the exact inverse of
// r = [1 + (alpha·factor·|T|)^n]^(-m), i.e. |T| = (r^(-1/m) - 1)^(1/n)/(alpha·factor).
double SnowTemperatureFromLiquidFraction(double r, double alpha, double n, double m, double factor);

// What the retention pass needs of the model: the snow property entry, the
// holding capacity and the heat capacities used when layers merge.
struct SnowRetentionParameters {
    const SoilTableEntry* snow = nullptr;  // layers 1..S
    double waterHoldingCapacity = 0.1;
    double factor = 1.22;      // dTModFactor
    double cIce = 2090;        // dTModCIce0
    double cWater = 4187;      // dTModCWater
    // On: water that ran in or out of a layer since its last split, and the
    // water a layer drains, are split by the layer's heat (temperature and
    // unfrozen fraction follow); off: by the unfrozen fraction given, and a
    // drained layer takes the analytic curve's temperature of its held share.
    bool keepHeat = false;
    double latentHeat = 334000;  // J/kg
};

// One cell. solid/liquid/density are per level (1..S); theta, thetaSat,
// thickness, unfrozen fraction and temperature are per column index
// (-S+1..0). Returns the water released from the snow layers (mm).
double ComputeSnowLayerRetention(const SnowRetentionParameters& p, int S, double* solid, double* liquid,
                                 double* density, double* theta, const double* thetaSat, double* thickness,
                                 double* unfrozen, double* temperature);

}  // namespace fluvor
