/*
 * Computes melt, refreezing, albedo and glacier runoff from plain numbers, keeping no state
 * between calls. Rates given per day are divided by the steps per day, so the results are amounts
 * per step. Refreeze and MeltAndDrain change the storages passed by reference and keep the water
 * balance: what leaves one storage enters the other or is returned as drained.
 */
#include "snow/snow_kernels.h"

#include <algorithm>
#include <cmath>

namespace fluvor {

double SnowFallShare(double airTemperature, double threshold, double halfWidth) {
    // With threshold 0.5 and halfWidth 1, a temperature of 0 gives (1.5 - 0) / 2 = 0.75. With
    // halfWidth 0 these two tests catch every real temperature before the division by zero.
    if (airTemperature <= threshold - halfWidth) return 1.0;
    if (airTemperature > threshold + halfWidth) return 0.0;
    return (threshold + halfWidth - airTemperature) / (2.0 * halfWidth);
}

double RainOnSnowSaturationPressure(double airTemperature) {
    return 6.1078 * std::exp(21.874 * airTemperature / (airTemperature + 265.5));
}

double IndexMelt(const IndexMeltInput& in) {
    const double T = in.airTemperature;
    const double excess = T - in.meltThreshold;
    const double nd = in.stepsPerDay;
    switch (in.method) {
        case 1:
        case 8:
        case 9:
        case 10:
            return in.ddf * excess / nd;
        case 2:
        case 12:
        case 13:
        case 14:
            return (in.ddfBase + in.ddfWind * in.wind) * excess / nd;
        case 3:
        case 4: {
            // A step with at most 2.4 mm a day of precipitation counts as dry.
            if (in.precipitation <= 2.4 / nd) {
                // The mean of 1 and the correction: 0.5 gives k = 0.75. A negative correction
                // means none and leaves k at 1.
                const double k = in.radiationCorrection >= 0 ? (1.0 + in.radiationCorrection) / 2.0 : 1.0;
                return k * in.rmf * excess / nd;
            }
            const double f = in.ddfBase + in.ddfWind * in.wind;
            const double e = in.method == 3 ? RainOnSnowSaturationPressure(T) : in.vapourPressure;
            // The rain formula works with T itself, not with the excess over the melt threshold.
            return (e - 6.11) * f / (0.662 * nd) + 0.6 * T / nd + f * T / nd + 0.006 * in.precipitation * T;
        }
        default:
            return 0.0;
    }
}

double Refreeze(double weight, double refreezeCoefficient, double rmf, double airTemperature, double threshold,
                double stepsPerDay, double& solid, double& liquid) {
    const double F = weight * std::fabs(refreezeCoefficient * rmf * (airTemperature - threshold) / stepsPerDay);
    const double moved = F <= liquid ? F : liquid;
    liquid -= moved;
    solid += moved;
    return moved;
}

double SnowCoverAlbedo(double water, double threshold, double landuseAlbedo, double albedoMin, double albedoMax,
                       double age, double airTemperature) {
    if (water <= threshold) return landuseAlbedo;
    const double k = airTemperature <= 0 ? 0.12 : 0.05;
    return albedoMin + (albedoMax - albedoMin) * std::exp(-k * age);
}

double GlacierIndexMelt(int glacierMethod, double excess, double ddf, double radiation, double a, double mf,
                        double stepsPerDay) {
    if (glacierMethod == 2) return (radiation * a + mf / stepsPerDay) * excess;
    return ddf * excess / stepsPerDay;
}

double MeltAndDrain(double potential, double cwh, double& solid, double& liquid, double& melt) {
    melt = std::max(std::min(solid, potential), -liquid);
    liquid += melt;
    solid -= melt;
    // The capacity follows the solid left after the melt: solid 10, liquid 1, potential 4 and cwh
    // 0.1 give liquid 5, solid 6 and capacity 0.6, so 4.4 drains.
    const double capacity = cwh * solid;
    if (!(liquid > capacity)) return 0;
    const double drained = liquid - capacity;
    liquid = capacity;
    return drained;
}

double GlacierStorageOutflow(double outflow, double input, double share, double dtHours, double k) {
    const double recession = std::exp(-dtHours / k);
    return (1.0 - recession) * input / share + outflow * recession;
}

double GlacierStorageContent(double outflow, double dtHours, double k) {
    // A k of 0 or less counts as no recession; for a very large k the recession rounds to 1, and
    // the test below then avoids dividing by zero.
    const double recession = k > 0 ? std::exp(-dtHours / k) : 0.0;
    return recession < 1 ? outflow * recession / (1.0 - recession) : 0.0;
}

}  // namespace fluvor
