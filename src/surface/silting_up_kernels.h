// The silting-up of a tilled soil surface for one cell and step, as plain
// functions of numbers: the rain energy that crusts the surface, the time
// since the last soil tillage, the disposition of the soil to silt up and the
// infiltration capacity the crusted surface keeps, and the split of the water
// that reaches the ground into what enters the soil and what runs off.
#pragma once

namespace fluvor {

// Rain below or at this intensity (mm/h) counts as no rain: the rain pause
// goes on and the rain carries no energy.
inline constexpr double kDryIntensity = 0.05;
// From this intensity (mm/h) on, the drop sizes no longer grow: the energy
// per unit of rain stays at its largest value.
inline constexpr double kIntensityOfLargestDrops = 76.2;

// Grain-size value K of a soil from its fractions (as the soil table holds
// them): the geometric mean grain diameter in a logarithmic scale.
double GrainSizeValue(double sand, double silt, double clay, double stones1, double stones2, double stones3,
                      double stones4);

// Kinetic energy of the rain per unit of rain at intensity P (mm/h):
// 11.89 + 8.73 log10 P between the dry limit and 76.2 mm/h, 28.33 from
// there on, 0 for dry steps.
double RainEnergyPerUnit(double P);

// Days since the last soil tillage on Julian day jd, for the ascending
// tillage days dates[1..count] of a land use (count 0: none, giving 0). On a
// tillage day 0.3; before the year's first date the last date of the
// previous year counts, 365 days earlier.
double DaysSinceTillage(int jd, int count, const int* dates);

// The built-in formula set: the infiltration capacity of the crusted soil
// (I_inf, mm/h) and the disposition C_v of the soil to silt up.
struct SiltingUpParameters {
    double A = 65, B = 12.2, C = 0.52, D = -0.64, E = 0.013, F = -1.03, G = 0.7, H = -0.19;
};
double CrustedInfiltration(const SiltingUpParameters& p, double K, double sand);
// 0 for an untilled soil (T_t not above 0).
double SiltingUpDisposition(const SiltingUpParameters& p, double K, double sand, double daysSinceTillage);

// Accumulated kinetic energy of the rain on the bare soil after a step of dt
// minutes: the step's P W (1 - cover) dt / 60, plus the previous energy while
// the rain pause is shorter than the minimum pause of the sub-basin; 0 on an
// untilled soil.
double KineticEnergy(double daysSinceTillage, double P, double W, double cover, double dt, double previous,
                     double minimumPause, double rainPause);

// Infiltration capacity of a step of dt minutes (mm): from X (fresh) down to
// Y (crusted) as the energy E_k acts with disposition Z.
double StepInfiltrationCapacity(double X, double Y, double Z, double Ek, double dt);

// The water of the step: available = input + surface store; what the crusted
// surface cannot take in runs off (only on a tilled land use).
struct SiltingUpWater {
    double available;
    double runoff;
    double infiltrating;
};
SiltingUpWater SplitSiltingUpWater(double input, double surfaceStore, double capacity, bool tilled);

}  // namespace fluvor
