// The energy balance of the snow model (method 5) on and beside dynamic
// glaciers (Glacier-Method 13) in daily steps, run by the program on a tiny
// basin: each day is a night call at the night temperature and a day call at
// the day temperature, weighted by the night share of the day worked out
// from the sun's course, and the snow and surface temperatures, the
// sublimation, the glacier's volume and a new glacier on the deep snow of one
// cell come out as the formulas below give them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <regex>
#include <string>

#include "mpi/glacier_energy_basin.h"
#include "support/ascii_grid.h"
#include "support/test_support.h"

namespace fluvor {
namespace {

using test::GlacierEnergyBasin;
using test::ScratchDir;

constexpr double kMeltingPoint = 273.16;
constexpr double kDaySeconds = 86400;

// Share of the night in a day stamped 00:00 whose interval ends at 24:00, in
// January at 47 N, 8.5 E with clock time of the 15 E meridian: the hours
// before sunrise and after sunset. Declination -23.4 cos((n + 10) / 58.09)
// degrees, half-day from tan(lat) tan(decl), the clock shifted by the
// meridian and the equation of time (-3.2 min on 1 January, -13.6 min on
// 1 February, linear between).
double NightShare(int day) {
    const double pi = 3.141592653;
    const double declination = -23.4 * std::cos((day + 10) / 58.09155423) * pi / 180;
    const double latitude = 47 * pi / 180;
    const double C = std::tan(latitude) * std::tan(declination);
    const double equationOfTime = ((31.0 - day + 1) / 31 * -3.2 + (day - 1) / 31.0 * -13.6) / 60;
    const double shift = (15 - 8.5) / 15 - equationOfTime;
    const double sunrise = 12 / pi * std::acos(C) + shift;
    const double sunset = 24 - 12 / pi * std::acos(C) + shift;
    return (sunrise + 24 - sunset) / 24;
}

// Vapour pressure over ice (hPa) at T (°C), Magnus form.
double OverIce(double T) { return 6.1071 * std::exp(22.4429 * T / (T + 272.44)); }

// The surface energy balance (W/m²) of a call at air temperature T (°C) and
// surface temperature Ts (K) on a day with snowfall (mm): net short-wave of
// the day's radiation, long-wave from the sky with the cloud factor of a day
// with precipitation (0.24), emission, sensible and latent heat, the heat of
// the snowfall and 1 W/m² from below.
double Balance(double T, double Ts, double albedo, double snowfall) {
    const double sigma = 5.67e-8, Ta = T + kMeltingPoint, cl = GlacierEnergyBasin::kCloudiness;
    const double e = OverIce(T) * GlacierEnergyBasin::kHumidity;
    const double fu = 0.18 + 0.098 * GlacierEnergyBasin::kWind;
    const double longwaveIn = (0.61 + 0.05 * std::sqrt(e)) * sigma * std::pow(Ta, 4) * (1 + 0.24 * cl * cl);
    return (1 - albedo) * GlacierEnergyBasin::kRadiation * 60 / 1440 + longwaveIn - sigma * std::pow(Ts, 4) +
           18.85 * fu * (Ta - Ts) + 32.82 * fu * (e - OverIce(Ts - kMeltingPoint)) +
           T * 2100 * snowfall / kDaySeconds + 1.0;
}

// The surface temperature that closes the balance (it falls as Ts rises),
// kept within 13 K below the air and the melting point.
double ClosingSurface(double T, double albedo, double snowfall) {
    double low = T + kMeltingPoint - 60, high = kMeltingPoint + 20;
    for (int i = 0; i < 100; ++i) {
        const double mid = (low + high) / 2;
        (Balance(T, mid, albedo, snowfall) > 0 ? low : high) = mid;
    }
    return std::clamp(low, T + kMeltingPoint - 13, kMeltingPoint);
}

// A dry snow cover below the melting threshold: the pack's temperature
// follows the surface by conduction over the call's share of the day (never
// beyond it, never above melting), and the latent heat flux sublimates (or
// condenses on) the solid snow.
struct SnowPack {
    double solid = 0;
    double temperature = 0;  // K; 0 before the first call
    double surface = 0;      // K, of the last call
    double sublimation = 0;  // of the current day, mm, positive = loss
    double allSublimation = 0;

    void Call(double airTemperature, double weight, double snowfall, double Ts) {
        solid += weight * snowfall;
        surface = Ts;
        const double Tsnow = temperature == 0 ? std::min(airTemperature + kMeltingPoint, kMeltingPoint) : temperature;
        double T1 = Tsnow + 2 * 0.3 * 1000 * kDaySeconds * weight / (2100 * solid * solid) * 0.3 * (Ts - Tsnow);
        T1 = Tsnow < Ts ? std::min(T1, Ts) : std::max(T1, Ts);
        temperature = std::min(T1, kMeltingPoint);
        const double windFunction = 0.18 + 0.098 * GlacierEnergyBasin::kWind;
        const double latent = 32.82 * windFunction *
                              (OverIce(airTemperature) * GlacierEnergyBasin::kHumidity - OverIce(Ts - kMeltingPoint));
        const double Sb = std::max(weight * kDaySeconds * latent / 2835500, -solid);
        solid += Sb;
        sublimation -= Sb;
        allSublimation -= Sb;
    }
    // A day: the night call weighted with the night share d, the day call
    // with 1 - d, both snowfall (-8 and -3 °C lie below T0R - transzone).
    // givenSurface: the surface temperature grid's value (K), or 0 where the
    // balance sets the surface under the day's albedo.
    void Day(int day, double snowfall, double givenSurface, double albedo) {
        const double d = NightShare(day);
        sublimation = 0;
        for (const auto& [T, w] : {std::pair{GlacierEnergyBasin::kNightTemperature, d},
                                   std::pair{GlacierEnergyBasin::kDayTemperature, 1 - d}})
            Call(T, w, snowfall, givenSurface > 0 ? givenSurface : ClosingSurface(T, albedo, snowfall));
    }
};

double SurfaceKelvin(int r, int c) {
    const double v = GlacierEnergyBasin::SurfaceInput(r, c);
    return std::min(v < 100 ? v + kMeltingPoint : v, kMeltingPoint);
}

// The two days of a cell; without a given surface temperature, the albedo
// of the bare ground on the first and of fresh snow (0.9) on the second.
SnowPack TwoDays(int r, int c, bool surfaceGiven = true) {
    SnowPack p;
    for (const int day : {1, 2})
        p.Day(day, GlacierEnergyBasin::Precipitation(r, c), surfaceGiven ? SurfaceKelvin(r, c) : 0.0,
              day == 1 ? GlacierEnergyBasin::kBareAlbedo : 0.9);
    return p;
}

struct GlacierLog {
    double oldVolume, newVolume, oldArea, newArea;
};

GlacierLog ReadGlacierLog(const std::string& diag, int index) {
    const std::regex line("Glacier:\t" + std::to_string(index) +
                          ";Old Volume:\t([^;]+);New Volume:\t([^;]+);Old Area:\t([^;]+);New Area:\t([^;]+);");
    std::smatch m;
    if (!std::regex_search(diag, m, line)) return {-1, -1, -1, -1};
    return {std::stod(m[1]), std::stod(m[2]), std::stod(m[3]), std::stod(m[4])};
}

// The basin through fluvorvzo64 on the given number of threads.
void RunBasin(const ScratchDir& dir, int threads, bool surfaceGiven = true) {
    GlacierEnergyBasin(surfaceGiven).Write(dir);
    const test::RunResult run = test::RunCommand("OMP_NUM_THREADS=" + std::to_string(threads) + " " +
                                                     test::ShellQuote(test::ProgramPath("fluvorvzo64")) +
                                                     " basin.ctl </dev/null",
                                                 dir.path());
    ASSERT_EQ(run.exitCode, 0) << run.output;
}

TEST(GlacierEnergyBalanceRun, DailyStepsOnAndBesideGlaciersWithAGivenSurfaceTemperature) {
    ScratchDir dir("glacier-energy");
    ASSERT_NO_FATAL_FAILURE(RunBasin(dir, 2));
    const auto grid = [&](const char* name) { return test::ReadDoubleGrid(dir.file(std::string("output/") + name)); };
    const test::AsciiGrid snowTemperature = grid("snowtemp.asc"), surfaceTemperature = grid("surftemp.asc");
    const test::AsciiGrid glacierSnowTemperature = grid("snowtg.asc"), glacierSurface = grid("surfg.asc");
    const test::AsciiGrid glacierSublimation = grid("evapg.asc");
    // A winter day at 47 N is mostly night: the weights differ clearly.
    EXPECT_GT(NightShare(1), 0.6);

    bool conducted = false;
    for (int r = 1; r <= GlacierEnergyBasin::kRows; ++r)
        for (int c = 1; c <= GlacierEnergyBasin::kColumns; ++c) {
            SCOPED_TRACE("row " + std::to_string(r) + " col " + std::to_string(c));
            // The cell's own snow, beside the glacier or on its unglacierized
            // part; a glacier cell's glacierized part takes the same snowfall
            // on a cover of its own.
            const SnowPack own = TwoDays(r, c);
            EXPECT_NEAR(snowTemperature.At(r, c), own.temperature, 1e-9);
            EXPECT_NEAR(surfaceTemperature.At(r, c), SurfaceKelvin(r, c), 1e-12);
            if (std::fabs(own.temperature - SurfaceKelvin(r, c)) > 0.5) conducted = true;
            if (GlacierEnergyBasin::Glacier(r)) {
                EXPECT_NEAR(glacierSnowTemperature.At(r, c), own.temperature, 1e-9);
                EXPECT_NEAR(glacierSurface.At(r, c), SurfaceKelvin(r, c), 1e-12);
                EXPECT_NEAR(glacierSublimation.At(r, c), own.sublimation, 1e-9);
            }
        }
    // Deep packs lag behind their surface.
    EXPECT_TRUE(conducted);
}

// Without a surface temperature grid, the surface of each call closes the
// energy balance: the glacier's surface of the last call does so to the
// iteration's 0.25 W/m², and its snow follows the surfaces of the four calls
// (0.25 W/m² on a balance that falls by some 15 W/m² per kelvin leaves the
// iteration's surfaces within 0.02 K of the roots).
TEST(GlacierEnergyBalanceRun, GlacierSurfaceClosesTheEnergyBalance) {
    ScratchDir dir("glacier-energy");
    ASSERT_NO_FATAL_FAILURE(RunBasin(dir, 2, false));
    const auto grid = [&](const char* name) { return test::ReadDoubleGrid(dir.file(std::string("output/") + name)); };
    const test::AsciiGrid snowTemperature = grid("snowtemp.asc"), surfaceTemperature = grid("surftemp.asc");
    const test::AsciiGrid glacierSnowTemperature = grid("snowtg.asc"), glacierSurface = grid("surfg.asc");
    const test::AsciiGrid glacierSublimation = grid("evapg.asc");
    for (int r = 1; r <= GlacierEnergyBasin::kRows; ++r)
        for (int c = 1; c <= GlacierEnergyBasin::kColumns; ++c) {
            const double P = GlacierEnergyBasin::Precipitation(r, c);
            // The few millimetres of the driest cells keep an older albedo.
            if (P < 50) continue;
            SCOPED_TRACE("row " + std::to_string(r) + " col " + std::to_string(c));
            const SnowPack p = TwoDays(r, c, false);
            const double T = GlacierEnergyBasin::kDayTemperature;
            EXPECT_LE(std::fabs(Balance(T, surfaceTemperature.At(r, c), 0.9, P)), 0.25);
            EXPECT_NEAR(surfaceTemperature.At(r, c), p.surface, 0.02);
            EXPECT_NEAR(snowTemperature.At(r, c), p.temperature, 0.02);
            if (!GlacierEnergyBasin::Glacier(r)) continue;
            EXPECT_LE(std::fabs(Balance(T, glacierSurface.At(r, c), 0.9, P)), 0.25);
            EXPECT_NEAR(glacierSnowTemperature.At(r, c), p.temperature, 0.02);
            EXPECT_NEAR(glacierSublimation.At(r, c), p.sublimation, 0.002);
        }
}

// The annual update at the end of the second day: the deep snow of one cell
// far from the glacier starts a glacier of a quarter of the cell, and the
// balance gives each glacier the volume of the volume-area law (c = 28.5,
// gamma = 1.36): the old one gains the water equivalent of its year / 0.85,
// the new one, below the smallest glacier, takes 0.0543 km^2.
TEST(GlacierEnergyBalanceRun, DeepSnowStartsAGlacierAndTheOldOneGrowsByItsBalance) {
    ScratchDir dir("glacier-energy");
    ASSERT_NO_FATAL_FAILURE(RunBasin(dir, 1));
    const double c = 28.5, gamma = 1.36, cellArea = 0.01;  // km^2
    const double X = GlacierEnergyBasin::kMaxSnowPack, g = GlacierEnergyBasin::kRelSizeNewGlacier;
    const int nr = GlacierEnergyBasin::kNewGlacierRow, nc = GlacierEnergyBasin::kNewGlacierColumn;

    // The snow of the new glacier's cell: X stays on the cell, the rest
    // moves onto the glacierized quarter, d (1 - g) / g more per area, and
    // becomes its first firn layer. Growing to its smallest size the glacier
    // then covers the whole cell, and the X beside it on the other three
    // quarters joins that layer.
    const double S = TwoDays(nr, nc).solid;
    const double glacierSnow = S + (S - X) * (1 - g) / g;
    EXPECT_NEAR(g * glacierSnow + (1 - g) * X, S, 1e-9);
    const test::AsciiGrid solid = test::ReadDoubleGrid(dir.file("output/ssolid.asc"));
    const test::AsciiGrid liquid = test::ReadDoubleGrid(dir.file("output/sliquid.asc"));
    EXPECT_EQ(solid.At(nr, nc) + liquid.At(nr, nc), 0.0);
    test::BinaryGrid firn;
    ASSERT_TRUE(test::ParseBinaryGrid(test::ReadFile(dir.file("output/firn.stk")), firn));
    const std::size_t at = static_cast<std::size_t>((nr - 1) * GlacierEnergyBasin::kColumns + nc - 1) * firn.levels;
    EXPECT_NEAR(firn.cells[at + 1], glacierSnow + (1 - g) * X, 1e-9);
    EXPECT_EQ(firn.cells[at + 2], 0.0);

    // The new glacier (code 2, the next after the old one) covers 5.43
    // cells around its first; the old one stays in the north.
    const test::AsciiGrid fraction = test::ReadDoubleGrid(dir.file("output/fraction.asc"));
    const test::AsciiGrid codes = test::ReadDoubleGrid(dir.file("output/codes.asc"));
    double newCells = 0;
    for (int r = 1; r <= GlacierEnergyBasin::kRows; ++r)
        for (int k = 1; k <= GlacierEnergyBasin::kColumns; ++k)
            if (codes.At(r, k) == 2) {
                EXPECT_GE(r, 5);
                newCells += fraction.At(r, k);
            } else if (r >= 5) {
                EXPECT_LT(codes.At(r, k), 0) << r << " " << k;
            }
    EXPECT_EQ(codes.At(nr, nc), 2.0);
    EXPECT_EQ(fraction.At(nr, nc), 1.0);
    EXPECT_NEAR(newCells, 0.0543 / cellArea, 1e-5);

    // Volumes and areas as the balance logs them (six digits).
    const std::string diag = test::ReadFile(dir.file("Fluvor_Diag.xml"));
    const GlacierLog fresh = ReadGlacierLog(diag, 1);
    EXPECT_NEAR(fresh.oldArea, g * cellArea, 1e-9);
    EXPECT_NEAR(fresh.oldVolume, c * std::pow(g * cellArea, gamma), 1e-5 * fresh.oldVolume);
    EXPECT_NEAR(fresh.newArea, 0.0543, 1e-9);
    EXPECT_NEAR(fresh.newVolume, c * std::pow(0.0543, gamma), 1e-5 * fresh.newVolume);
    // The old glacier: six cells of fraction 1, whose balance is the
    // snowfall of the glacierized part less its sublimation.
    const GlacierLog old = ReadGlacierLog(diag, 0);
    double volume = c * std::pow(6 * cellArea, gamma);
    EXPECT_NEAR(old.oldVolume, volume, 1e-5 * volume);
    for (int r = 1; r <= 2; ++r)
        for (int k = 1; k <= GlacierEnergyBasin::kColumns; ++k) {
            const double balance = 2 * GlacierEnergyBasin::Precipitation(r, k) - TwoDays(r, k).allSublimation;
            volume += balance / 0.85 / 1000 * cellArea;
        }
    EXPECT_NEAR(old.newVolume, volume, 1e-5 * volume);
    EXPECT_NEAR(old.newArea, std::pow(volume / c, 1 / gamma), 1e-5 * old.newArea);
    EXPECT_GT(old.newArea, 6 * cellArea);
}

}  // namespace
}  // namespace fluvor
