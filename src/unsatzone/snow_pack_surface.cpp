#include "unsatzone/snow_pack_surface.h"

#include <algorithm>

namespace fluvor {

namespace {

constexpr double kMeltingPoint = 273.16;
// Latent heat of fusion and heat capacities of ice and water, J/(kg K), as
// the snow model's energy balance uses them.
constexpr double kFusion = 337500;
constexpr double kIceCapacity = 2100;
constexpr double kWaterCapacity = 4187;

}  // namespace

SnowPackSurface SnowPackSurfaceTemperature(const SnowPackSurfaceInput& in) {
    SnowPackSurface out;
    out.energyBalance = in.energyBalance;
    double E = in.energyBalance;
    if (E > 0) {
        // Ice and liquid water of a layer, mm.
        const auto ice = [&](int k) { return (1 - in.fu[k]) * in.dz[k] * 1000 * in.theta[k]; };
        const auto liquid = [&](int k) { return in.fu[k] * in.dz[k] * 1000 * in.theta[k]; };
        double Tref = in.T[0], D = in.dz[0];
        if (in.layers >= 2) {
            const double w0 = ice(0) * in.cIce + liquid(0) * in.cWater;
            const double w1 = ice(1) * in.cIce + liquid(1) * in.cWater;
            if (w0 + w1 > 0) Tref = (w0 * in.T[0] + w1 * in.T[1]) / (w0 + w1);
            D = in.dz[0] + in.dz[1];
        } else {
            // A single thin layer takes no more than melts it in the step.
            const double i = ice(0), l = liquid(0);
            const double X = (i * kFusion - (i * kIceCapacity + l * kWaterCapacity) * in.T[0]) / in.stepSeconds;
            if (X < E) E = out.energyBalance = X;
        }
        double Ts = D * E / (2 * in.lambdaTop) + Tref;
        Ts = std::max(Ts, 0.0);
        Ts = std::min(Ts, in.airTemperature + 13);
        out.temperature = Ts;
        out.nFactor = in.nFactorThawing;
    } else if (E == 0 && in.surfaceKelvin > 0 && in.surfaceKelvin < kMeltingPoint) {
        // A surface without snow (nodata) is no cold surface.
        out.temperature = std::max(in.surfaceKelvin - kMeltingPoint, in.airTemperature - 13);
        out.nFactor = in.nFactorFreezing;
    } else {
        out.temperature = in.T[0];
        out.nFactor = 1;
    }
    return out;
}

}  // namespace fluvor
