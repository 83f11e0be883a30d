/*
 * Checks the evapotranspiration formulas one by one, from vapour pressure, sunshine and cloudiness
 * to the simple daily methods and the layered Penman-Monteith calculation. Expected values come
 * from tables, from formulas written out in the tests or, for the day part, from
 * CombinationEquation, which works in other units. PenmanMonteithLayer takes an input and a state;
 * the state carries aerodynamic resistance and leftover radiation from an upper layer to the one
 * below, so layers have to be calculated from top to bottom.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "evapo/et_kernels.h"

namespace fluvor {
namespace {

TEST(EvapotranspirationKernels, SaturationPressureAndSlopeMatchTabledValues) {
    // Saturation vapour pressure and slope of its curve as tabled for
    // temperatures in degC (kPa and kPa/K, three decimals): the table's
    // rounding plus 0.1 %.
    struct Row {
        double T, es, slope;
    };
    for (const Row row : {Row{5, 0.872, 0.061}, Row{10, 1.228, 0.082}, Row{15, 1.705, 0.110}, Row{20, 2.338, 0.145},
                          Row{25, 3.168, 0.189}, Row{30, 4.243, 0.243}, Row{35, 5.623, 0.311}}) {
        // Dividing by 10 turns hPa into the kPa of the table. At 20 degrees the allowed difference
        // is 0.0005 + 0.002338, about 0.0028 kPa.
        EXPECT_NEAR(SaturationVapourPressureOf(row.T) / 10, row.es, 0.0005 + 0.001 * row.es) << row.T;
        EXPECT_NEAR(SaturationSlope(row.T) / 10, row.slope, 0.0005 + 0.001 * row.slope) << row.T;
    }
}

TEST(EvapotranspirationKernels, QuadraticRootsAndSunshineThreshold) {
    double r1 = 0, r2 = 0;
    // The arguments are p and q of x^2 + p x + q = 0, and the return value is the number of
    // distinct real roots: -3 and 2 give 1 and 2 in rising order, -2 and 1 the double root 1, and
    // 0 and 1 none.
    EXPECT_EQ(SolveQuadraticRoots(-3, 2, r1, r2), 2);
    EXPECT_DOUBLE_EQ(r1, 1);
    EXPECT_DOUBLE_EQ(r2, 2);
    EXPECT_EQ(SolveQuadraticRoots(-2, 1, r1, r2), 1);
    EXPECT_DOUBLE_EQ(r1, 1);
    EXPECT_EQ(SolveQuadraticRoots(0, 1, r1, r2), 0);

    double q0 = -1;
    const double cubic[4] = {0.072, -0.808, 1.749, -0.239};
    ASSERT_EQ(SunshineThreshold(cubic, q0), 0);
    // Turning points of the cubic: roots of 3 c3 x^2 + 2 c2 x + c1.
    const double A = 3 * cubic[3], B = 2 * cubic[2], C = cubic[1];
    // A is negative here, so the plus sign before the root leads to the smaller solution: (-3.498
    // + 3.149) / -1.434 = 0.2431.
    const double small = (-B + std::sqrt(B * B - 4 * A * C)) / (2 * A);
    EXPECT_NEAR(q0, small, 1e-12);
    EXPECT_NEAR(q0, 0.2431, 1e-4);
    // A straight line has no turning point, and the threshold is where it crosses zero: -0.2 + x =
    // 0 at 0.2. With +0.2 the crossing lies at -0.2, which is refused with 2; a constant never
    // crosses and gives 1.
    const double linear[4] = {-0.2, 1, 0, 0};
    ASSERT_EQ(SunshineThreshold(linear, q0), 0);
    EXPECT_DOUBLE_EQ(q0, 0.2);
    const double outside[4] = {0.2, 1, 0, 0};
    EXPECT_EQ(SunshineThreshold(outside, q0), 2);
    const double constant[4] = {0.5, 0, 0, 0};
    EXPECT_EQ(SunshineThreshold(constant, q0), 1);
}

TEST(EvapotranspirationKernels, CloudinessClearSkyAndSimpleMethods) {
    // At a ratio of 1 the three terms leave 0.0384. At 1.2 the sum would be negative, and the
    // result is held at 0.
    EXPECT_NEAR(CloudinessOf(1.0), 0.997 + 0.4473 - 1.4059, 1e-12);
    EXPECT_EQ(CloudinessOf(1.2), 0.0);
    EXPECT_EQ(CloudinessOf(0.0), 0.997);
    // A sun at or below the horizon adds nothing to the clear-sky sum.
    const double cosZ[4] = {0, 0.5, 0.01, -0.2};
    // The expected sum has a single term, 1367 * 0.5 * 0.7^(1 / 0.5), about 335. A cosine of 0.01
    // would add no more than 13.67 * 0.7^100, some 4e-15, far below the tolerance.
    EXPECT_NEAR(ClearSkyRadiation(3, 1.0, cosZ, 0.7, 1013), 1367 * 0.5 * std::pow(0.7, 2.0), 1e-9);

    const double T = 17.5, d = 0.6;
    const double es = 6.1078 * std::exp(17.269 * T / (T + 237.3));
    EXPECT_NEAR(HamonEvapotranspiration(1.1, d, T, 1440), 1.1 * 0.1651 * 2 * d * 216.7 * es / (T + 273.3), 1e-9 * 3);
    EXPECT_NEAR(WendlingEvapotranspiration(4000, 0.2, T, 0.8, 1440),
                (0.36 * 4000 * 0.9 + 93 * 0.8) * (22 + T) / ((123 + T) * 150), 1e-9 * 5);
    const double esHaude = 6.11 * std::exp(17.62 * 12 / (12 + 243.12));
    EXPECT_NEAR(HaudeEvapotranspiration(12, 0.3, 0.4, 1440), esHaude * 0.3 * 0.4, 1e-12);
    // Below zero another pair of constants applies, 22.46 and 272.46 in place of 17.62 and 243.12.
    EXPECT_NEAR(HaudeSaturation(-5), 6.11 * std::exp(22.46 * -5 / (-5 + 272.46)), 1e-12);
    // es fh D = 9 mm/day is capped at 7.
    EXPECT_DOUBLE_EQ(HaudeEvapotranspiration(12, 9 / (esHaude * 0.5), 0.5, 1440), 7.0);
    // Dryness is one minus the ratio of the two pressures, kept between 0 and 1: 4 of 10 gives
    // 0.6, a ratio of 2 gives 0 and a negative pressure gives 1.
    EXPECT_EQ(DrynessFromVapourPressure(20, 10), 0.0);
    EXPECT_EQ(DrynessFromVapourPressure(-1, 10), 1.0);
    EXPECT_DOUBLE_EQ(DrynessFromVapourPressure(4, 10), 0.6);
}

// Potential evapotranspiration of a canopy by the combination equation,
// lambda ET = (Delta (Rn - G) + rho_a c_p (es - ea) / ra) / (Delta + gamma
// (1 + rs / ra)), with G = 0, in kPa, MJ and kg: the model's resistances and
// absorbed net radiation fed in, the physical constants written out here
// (dry-air density by the gas law, c_p of dry air, latent heat falling with
// temperature).
double CombinationEquation(double T, double ea, double P, double RnWh, double ra, double rs, double seconds) {
    const double es = 0.6108 * std::exp(17.27 * T / (T + 237.3));
    const double delta = 4098 * es / ((T + 237.3) * (T + 237.3));
    const double lambda = 2.501 - 0.002361 * T;      // MJ/kg
    const double cp = 1.005e-3;                      // MJ/(kg K)
    const double gamma = cp * P / (0.622 * lambda);  // kPa/K
    const double rho = P / (0.287 * (T + 273.15));   // kg/m^3
    const double Rn = RnWh * 0.0036;                 // MJ/m^2
    // Radiation is already a sum over the step, while the aerodynamic term is a rate and has to be
    // multiplied by the seconds. MJ/m^2 divided by MJ/kg leaves kg/m^2, which is mm of water.
    return (delta * Rn + rho * cp * (es - ea) * seconds / ra) / (lambda * (delta + gamma * (1 + rs / ra)));
}

TEST(EvapotranspirationKernels, PenmanMonteithDayPartEqualsCombinationEquation) {
    PenmanLayerInput in;
    in.lai = 3;
    in.coverage = 0.9;
    in.canopyResistance = 70;
    in.roughness = 0.1;
    in.interceptionResistance = 20;
    in.soilResistance = 150;
    in.wind = 2.5;
    in.T = 21;
    in.share = 1;
    // The layer takes hPa, so 14 and 980 here are the 1.4 and 98.0 kPa handed to
    // CombinationEquation below.
    in.vapourPressure = 14;
    in.airPressure = 980;
    in.netRadiationInput = true;
    in.netRadiation = 3800;
    in.stepMinutes = 1440;
    in.day = true;
    PenmanLayerState state;
    const PenmanLayerResult out = PenmanMonteithLayer(in, state);

    // With these inputs ra is about 56.4 and rs about 93.6 s/m.
    const double ra = 4.72 * std::pow(std::log(20 / 0.1), 2) / (1 + 0.54 * 2.5);
    const double rs = 70 / (1 - std::pow(0.6, 3 * 0.9));
    // The canopy takes 0.9 * (1 - exp(-0.9)) = 0.534 of the 3800, about 2030; the remaining 1770
    // or so reach the soil.
    const double absorbed = 3800 * 0.9 * (1 - std::exp(-0.3 * 3));
    const double below = 3800 - absorbed;
    const double seconds = 86400;
    const double expectedTranspiration = CombinationEquation(21, 1.4, 98.0, absorbed, ra, rs, seconds);
    const double expectedInterception = CombinationEquation(21, 1.4, 98.0, absorbed, ra, 20, seconds);
    const double expectedSoil = CombinationEquation(21, 1.4, 98.0, below, ra, 150, seconds);
    // One part in a thousand is allowed, as the reference uses slightly different constants for
    // vapour pressure and latent heat.
    EXPECT_NEAR(out.transpiration, expectedTranspiration, 1e-3 * expectedTranspiration);
    EXPECT_NEAR(out.interceptionEvaporation, expectedInterception, 1e-3 * expectedInterception);
    EXPECT_NEAR(out.soilEvaporation, expectedSoil, 1e-3 * expectedSoil);
    EXPECT_NEAR(state.aerodynamicResistance, ra, 1e-9 * ra);
    // The leftover radiation is carried as mm of water, divided by the latent heat in Wh/kg: about
    // 1770 / 680.8 = 2.6.
    EXPECT_NEAR(state.dayRadiation, below / (694.67 - 0.6589 * 21), 1e-12);

    // A lower layer takes the radiation left over and a rougher air path.
    PenmanLayerInput lower = in;
    // With ownEnergy off the layer draws on the radiation in the carried state instead of its own
    // 3800. The leaf area of 3 above it adds 10 * 3 to the aerodynamic resistance.
    lower.ownEnergy = false;
    lower.laiAbove = 3;
    lower.soilBelow = true;
    PenmanLayerState carried = state;
    const PenmanLayerResult second = PenmanMonteithLayer(lower, carried);
    const double ra2 = ra + 10 * 3;
    const double absorbed2 = below * 0.9 * (1 - std::exp(-0.3 * 3));
    EXPECT_NEAR(second.transpiration, CombinationEquation(21, 1.4, 98.0, absorbed2, ra2, rs, seconds),
                1e-3 * second.transpiration);

    // Open water: no canopy, the whole net radiation evaporates.
    PenmanLayerInput water = in;
    water.openWater = true;
    // Zero coverage must not mean zero absorbed energy here: the full 3800 enters the equation
    // with a surface resistance of 0. The evaporation of the lake is returned as transpiration,
    // and the other two outputs are exactly 0.
    water.lai = water.coverage = water.canopyResistance = 0;
    water.roughness = 0.001;
    PenmanLayerState fresh;
    const PenmanLayerResult lake = PenmanMonteithLayer(water, fresh);
    const double raWater = 4.72 * std::pow(std::log(20 / 0.001), 2) / (1 + 0.54 * 2.5);
    EXPECT_EQ(lake.soilEvaporation, 0.0);
    EXPECT_EQ(lake.interceptionEvaporation, 0.0);
    EXPECT_NEAR(lake.transpiration, CombinationEquation(21, 1.4, 98.0, 3800, raWater, 0, seconds),
                1e-3 * lake.transpiration);
}

TEST(EvapotranspirationKernels, PenmanMonteithNightUsesStomatalTermAndLongwaveLoss) {
    // No net radiation is given for the night, so the layer has to derive the longwave loss from
    // sunshine, vapour pressure and temperature.
    PenmanLayerInput in;
    in.lai = 2;
    in.coverage = 1;
    in.canopyResistance = 80;
    in.roughness = 0.05;
    in.wind = 1;
    in.T = 10;
    in.share = 0.5;
    in.vapourPressure = 9;
    in.airPressure = 1013;
    in.sunshine = 0.4;
    in.a0 = 0.25;
    in.stepMinutes = 1440;
    in.day = false;
    PenmanLayerState state;
    const PenmanLayerResult out = PenmanMonteithLayer(in, state);
    const double tk = 283.15;
    // Amounts to 0.55 * 0.285 * 0.5 of the black-body radiation of a day, about 686 Wh/m^2.
    // Divided by the latent heat it is a loss of nearly 1 mm, hence the minus sign of Rn.
    const double longwave =
        (0.25 + 0.75 * 0.4) * (0.48 - 0.065 * std::sqrt(9.0)) * 0.5 * (5.67e-8 * 24) * tk * tk * tk * tk;
    const double lambda = 694.67 - 0.6589 * 10;
    const double Rn = -longwave / lambda;
    const double ra = 4.72 * std::pow(std::log(20 / 0.05), 2) / 1.54;
    // The night resistance comes from the leaf area alone, 1 / 0.0008 = 1250 s/m; the
    // canopyResistance of 80 plays no part.
    const double rs = 1 / (0.0004 * 2);
    const double absorbed = Rn * (1 - std::exp(-0.6));
    const double es = 6.1078 * std::exp(17.269 * 10 / 247.3);
    const double r = 25029 * std::exp(17.26 * 10 / 247.3) / (247.3 * 247.3) / (1.6158 * 1013 / (2500.8 - 23.72));
    // The share of 0.5 cuts the step to 43200 seconds. The result, about 0.99, outweighs the
    // negative radiation term, so a small transpiration remains.
    const double aero = 0.5 * 1440 * 60 * 0.216876 * (es - 9) / tk / ra;
    EXPECT_NEAR(out.transpiration, (r * absorbed + aero) / (r + 1 + rs / ra), 1e-12);
    // The part of the loss that the canopy does not take, about -0.55 mm, is not passed on to a
    // lower layer; the state holds exactly 0.
    EXPECT_EQ(state.nightRadiation, 0.0);
}

}  // namespace
}  // namespace fluvor
