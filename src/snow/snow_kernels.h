// The physics of one snow cover in one call of a step, as plain functions of
// numbers: the partition of precipitation into snow and rain, the melt of
// the index methods, the refreezing of the rain-on-snow methods and the
// albedo of a snow cover. Amounts are mm of water equivalent per step,
// temperatures degrees Celsius.
#pragma once

namespace fluvor {

// The share of the precipitation that falls as snow: 1 up to threshold -
// halfWidth, 0 above threshold + halfWidth, linear between; with halfWidth 0
// snow up to and at the threshold.
double SnowFallShare(double airTemperature, double threshold, double halfWidth);

// What the index methods need of a cell and its day.
struct IndexMeltInput {
    int method = 1;
    double airTemperature = 0;
    double meltThreshold = 0;
    // The day's degree-day factor (1, 8, 9, 10) and the wind-independent and
    // wind coefficients (2, 3, 4, 12, 13, 14), mm per K and day.
    double ddf = 0;
    double ddfBase = 0;
    double ddfWind = 0;
    double wind = 0;
    // The seasonal melt factor of the day and steps per day.
    double rmf = 0;
    double stepsPerDay = 24;
    // The precipitation input of the step and, for method 4, the vapour
    // pressure of the air (hPa); method 3 takes the saturation pressure.
    double precipitation = 0;
    double vapourPressure = 0;
    // Radiation correction factor of a dry rain-on-snow step, or none (< 0).
    double radiationCorrection = -1;
};

// Potential melt of a step above the melt threshold (not weighted).
double IndexMelt(const IndexMeltInput& in);

// The rain-on-snow methods' saturation vapour pressure, hPa.
double RainOnSnowSaturationPressure(double airTemperature);

// Refreezing of methods 3 and 4 at or below the threshold: weight times
// |refreezeCoefficient * rmf * (T - threshold)| per day, at most the liquid
// storage, moved from liquid to solid. Returns the amount moved.
double Refreeze(double weight, double refreezeCoefficient, double rmf, double airTemperature, double threshold,
                double stepsPerDay, double& solid, double& liquid);

// The albedo of a cell holding water mm of snow: the land-use albedo up to
// threshold mm, else the snow albedo decaying with the age (days) from
// albedoMax towards albedoMin, faster at or below 0 degrees.
double SnowCoverAlbedo(double water, double threshold, double landuseAlbedo, double albedoMin, double albedoMax,
                       double age, double airTemperature);

// Glaciers of the static methods. Potential melt of a step above the melt
// threshold (excess = T - threshold > 0): method 1 by degree days,
// ddf * excess / stepsPerDay; method 2 radiation-corrected,
// (radiation * a + mf / stepsPerDay) * excess.
double GlacierIndexMelt(int glacierMethod, double excess, double ddf, double radiation, double a, double mf,
                        double stepsPerDay);

// The melt potential of a step moves from the solid to the liquid storage of
// a snow pack, at most the solid; a negative potential refreezes at most the
// liquid, so that no storage turns negative. Liquid water above the holding
// capacity (cwh x solid) drains. Returns the water drained, 0 when the pack
// holds it all; melt receives what moved.
double MeltAndDrain(double potential, double cwh, double& solid, double& liquid, double& melt);

// One step of a single linear storage of glacier runoff with recession
// constant k hours over dtHours: the melt input (mean over the sub-basin)
// enters over the glacierized share of the sub-basin. Returns the outflow,
// mm per step over the glacierized part.
double GlacierStorageOutflow(double outflow, double input, double share, double dtHours, double k);
// The water a glacier runoff storage of outflow mm per step holds behind
// that outflow (mm over the glacierized part): outflow h / (1 - h) with the
// recession h of a step; none without recession.
double GlacierStorageContent(double outflow, double dtHours, double k);

}  // namespace fluvor
