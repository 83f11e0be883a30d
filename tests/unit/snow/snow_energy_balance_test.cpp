#include <gtest/gtest.h>

#include <cmath>

#include "snow/snow_energy_balance.h"

namespace fluvor {
namespace {

constexpr double kSigma = 5.67e-8;
constexpr double kMelt = 273.16;

// Magnus forms with Sonntag's constants, over ice and over water (hPa).
double OverIce(double T) { return 6.1071 * std::exp(22.4429 * T / (T + 272.44)); }
double OverWater(double T) { return 6.1078 * std::exp(17.08085 * T / (T + 234.175)); }

// The surface energy balance written out term by term: net short-wave,
// Brutsaert-type incoming long-wave with a cloud factor, Stefan-Boltzmann
// emission, bulk transfer of sensible and latent heat, the heat of the
// precipitation and 1 W/m² from the ground. Ts in K; ei the vapour pressure
// at the surface; returns {balance, latent}.
struct Reference {
    double T = -5, h = 0.8, u = 2, R = 0, albedo = 0.8, cl = 0.5, P = 0, S = 0, Rn = 0, dt = 60;
    double Lc = -1;
    double e() const { return (T <= 0 ? OverIce(T) : OverWater(T)) * h; }
    double Latent(double ei) const { return 32.82 * (0.18 + 0.098 * u) * (e() - ei); }
    double Balance(double Ts, double ei) const {
        const double Ta = T + kMelt;
        const double kc = P != 0 ? 0.24 : (cl <= 0.2 ? 0.08 : (cl < 0.6 ? 0.17 : 0.2));
        const double Lin = Lc > 0 ? Lc : (0.61 + 0.05 * std::sqrt(e())) * kSigma * std::pow(Ta, 4) * (1 + kc * cl * cl);
        const double QH = 18.85 * (0.18 + 0.098 * u) * (Ta - Ts);
        const double QP = (Ta - kMelt) * (4180 * Rn + 2100 * S) / (60 * dt);
        return (1 - albedo) * R * 60 / dt + Lin - kSigma * std::pow(Ts, 4) + QH + Latent(ei) + QP + 1.0;
    }
    SnowEnergyForcing Forcing() const {
        SnowEnergyForcing f;
        f.airTemperature = T;
        f.humidity = h;
        f.wind = u;
        f.radiation = R;
        f.albedo = albedo;
        f.cloudiness = cl;
        f.precipitation = P;
        f.snowfall = S;
        f.rainfall = Rn;
        f.elevation = 800;
        f.stepMinutes = dt;
        f.canopyLongwave = Lc;
        return f;
    }
};

TEST(SnowEnergyBalance, SaturationPressuresMatchTheTables) {
    // WMO / Sonntag tables: over water at 10 and 20 °C, over ice at -10 and
    // -20 °C (hPa).
    struct Case {
        double value, table;
    };
    for (const Case& c : {Case{AirSaturationPressure(10), 12.28}, Case{AirSaturationPressure(20), 23.37},
                          Case{AirSaturationPressure(-10), 2.60}, Case{AirSaturationPressure(-20), 1.03},
                          Case{IceSaturationPressure(kMelt - 10), 2.60}, Case{IceSaturationPressure(kMelt - 20), 1.03},
                          Case{IceSaturationPressure(kMelt), 6.11}})
        EXPECT_NEAR(c.value, c.table, 0.05) << c.table;
}

TEST(SnowEnergyBalance, WetBulbSolvesThePsychrometricEquation) {
    struct Case {
        double T, h, z;
    };
    for (const Case& c : {Case{0.5, 0.6, 0}, Case{3, 0.2, 0}, Case{1, 0.6, 3000}, Case{0.2, 0.99, 1500},
                          Case{2, 0.9, 500}, Case{10, 0.6, 300}, Case{5, 0.05, 2000}}) {
        const double e = OverWater(c.T) * c.h;
        const double p = 1013.25 * std::pow(1 - 0.0065 * c.z / 288.15, 5.255);
        // Psychrometric equation with the ice form at the wet bulb; its root
        // by bisection to far below the kernel's tolerance.
        auto residual = [&](double Tw) {
            return 6.1115 * std::exp(22.46 * Tw / (Tw + 272.62)) - 0.00066 * p * (1 + 0.00115 * Tw) * (c.T - Tw) - e;
        };
        double lo = -60, hi = c.T + 5;
        for (int i = 0; i < 100; ++i) (residual((lo + hi) / 2) > 0 ? hi : lo) = (lo + hi) / 2;
        EXPECT_NEAR(WetBulbTemperature(c.T, e, c.z), lo, 0.05) << c.T << " " << c.h << " " << c.z;
    }
}

TEST(SnowEnergyBalance, SurfaceBalanceTermByTerm) {
    struct Case {
        double cl, P, Lc;
    };
    // The cloud factor of dry steps by cloudiness, of wet steps, and the
    // canopy's long-wave radiation in place of the sky's.
    for (const Case& c : {Case{0.1, 0, -1}, Case{0.2, 0, -1}, Case{0.4, 0, -1}, Case{0.6, 0, -1}, Case{0.9, 0, -1},
                          Case{0.4, 0.3, -1}, Case{0.4, 0, 250}}) {
        Reference ref;
        ref.T = -3;
        ref.R = 120;
        ref.cl = c.cl;
        ref.P = c.P;
        ref.S = c.P * 0.8;
        ref.Rn = c.P * 0.2;
        ref.Lc = c.Lc;
        const SnowEnergyAir air = PrepareSnowEnergyAir(ref.Forcing());
        const double Ts = 265.3, ei = OverIce(Ts - kMelt);
        const SnowEnergyTerms t = SnowSurfaceBalance(air, Ts, ei);
        EXPECT_NEAR(t.balance, ref.Balance(Ts, ei), 1e-9 * std::fabs(ref.Balance(Ts, ei))) << c.cl << " " << c.P;
        EXPECT_NEAR(t.latent, ref.Latent(ei), 1e-12) << c.cl;
    }
}

// The freezing side with dry snow: the surface temperature closes the
// balance to 0.25 W/m², the pack follows it by conduction, the latent heat
// sublimates or condenses on the solid storage.
TEST(SnowEnergyBalance, FreezingStepFindsTheSurfaceTemperature) {
    struct Case {
        double T, h, u, R, cl, w, dt;
    };
    for (const Case& c : {Case{-5, 0.8, 2, 0, 0.9, 1, 60}, Case{-12, 0.6, 4, 80, 0.3, 1, 60},
                          Case{-1, 0.95, 1, 250, 0.1, 1, 60}, Case{-20, 0.5, 6, 10, 0.7, 1, 180},
                          Case{-8, 0.7, 3, 1500, 0.5, 0.4, 1440}}) {
        Reference ref;
        ref.T = c.T;
        ref.h = c.h;
        ref.u = c.u;
        ref.R = c.R;
        ref.cl = c.cl;
        ref.dt = c.dt;
        SnowEnergyOptions o;
        o.weight = c.w;
        SnowEnergyPack pack{40, 0, 40, 268.0, 0};
        const SnowEnergyResult r = SnowEnergyFreezingSide(ref.Forcing(), o, pack);
        const double Ts = pack.surfaceTemperature;
        ASSERT_LT(r.passes, 151) << c.T;
        // These cases lie inside the limits of the surface temperature.
        ASSERT_LT(Ts, kMelt) << c.T;
        ASSERT_LT(c.T + kMelt - Ts, 13) << c.T;
        EXPECT_LE(std::fabs(ref.Balance(Ts, OverIce(Ts - kMelt))), 0.25) << c.T << " Ts " << Ts;
        const double dts = 60 * c.dt;
        const double Sb = c.w * dts * ref.Latent(OverIce(Ts - kMelt)) / 2835500;
        EXPECT_NEAR(pack.solid, 40 + Sb, 1e-12) << c.T;
        EXPECT_NEAR(r.sublimated, -Sb, 1e-12);
        EXPECT_EQ(pack.liquid, 0.0);
        double T1 = 268 + (2 * 0.3 * 1000 * dts * c.w / (2100 * 40.0 * 40.0)) * 0.3 * (Ts - 268);
        T1 = std::min(268 < Ts ? std::min(T1, Ts) : std::max(T1, Ts), kMelt);
        EXPECT_NEAR(pack.snowTemperature, T1, 1e-9) << c.T;
        EXPECT_EQ(r.melt, 0.0);
        EXPECT_EQ(r.energyBalance, 0.0);
    }
}

TEST(SnowEnergyBalance, FreezingSurfaceLimits) {
    // A clear, calm night under a sky made colder by its correction factor:
    // the balance would close far below the air, the surface stays 13 K
    // under it, and the latent heat is taken there.
    Reference ref;
    ref.T = -10;
    ref.h = 0.5;
    ref.u = 0;
    ref.cl = 0;
    SnowEnergyForcing f = ref.Forcing();
    f.longwaveInCorrection = 0.7;
    SnowEnergyPack pack{30, 0, 30, 265, 0};
    const SnowEnergyResult r = SnowEnergyFreezingSide(f, SnowEnergyOptions{}, pack);
    const double Ts = ref.T + kMelt - 13;
    EXPECT_DOUBLE_EQ(pack.surfaceTemperature, Ts);
    EXPECT_NEAR(r.sublimated, -3600 * ref.Latent(OverIce(Ts - kMelt)) / 2835500, 1e-12);
}

TEST(SnowEnergyBalance, GivenSurfaceTemperatureIsKept) {
    // A surface temperature from outside is used as it is: one pass, no
    // limits, the balance there drives only sublimation and the pack.
    Reference ref;
    ref.T = -10;
    ref.h = 0.5;
    ref.u = 0;
    ref.cl = 0;
    SnowEnergyOptions o;
    o.surfaceGiven = true;
    for (const double Ts : {kMelt - 30, kMelt - 4}) {
        SnowEnergyPack pack{30, 0, 30, 265, Ts};
        const SnowEnergyResult r = SnowEnergyFreezingSide(ref.Forcing(), o, pack);
        EXPECT_EQ(r.passes, 1);
        EXPECT_EQ(pack.surfaceTemperature, Ts);
        EXPECT_NEAR(r.sublimated, -3600 * ref.Latent(OverIce(Ts - kMelt)) / 2835500, 1e-12);
    }
}

// Wet snow below the threshold stays at the melting point at the surface,
// and the energy deficit of the step refreezes liquid water: part of it, or
// all of it with the latent heat warming the pack.
TEST(SnowEnergyBalance, FreezingStepRefreezesLiquidWater) {
    Reference ref;
    ref.T = -6;
    ref.h = 0.7;
    ref.u = 3;
    ref.cl = 0.1;
    const double dts = 3600;
    const double Q = ref.Balance(kMelt, OverIce(0));
    ASSERT_LT(Q, 0);
    const double F = -dts * Q / 337500;
    const double Sb = dts * ref.Latent(OverIce(0)) / 2835500;
    struct Case {
        double liquid;
    };
    for (const Case& c : {Case{5 * F}, Case{0.5 * F}}) {
        SnowEnergyPack pack{20, c.liquid, 20 + c.liquid, 270, 0};
        const SnowEnergyResult r = SnowEnergyFreezingSide(ref.Forcing(), SnowEnergyOptions{}, pack);
        EXPECT_EQ(r.passes, 1);
        EXPECT_EQ(pack.surfaceTemperature, kMelt);
        const double moved = std::min(F, c.liquid);
        EXPECT_NEAR(r.refrozen, moved, 1e-12);
        EXPECT_NEAR(pack.liquid, c.liquid - moved, 1e-12);
        EXPECT_NEAR(pack.solid, 20 + Sb + moved, 1e-12);
        EXPECT_NEAR(pack.total, 20 + c.liquid + Sb, 1e-12);
        double T1 = 270 + (2 * 0.3 * 1000 * dts / (2100 * std::pow(20 + c.liquid, 2))) * 0.3 * (kMelt - 270);
        T1 = std::min(T1, kMelt);
        if (c.liquid < F) T1 = std::max(std::min(kMelt, T1 + moved * 337500 / (2100 * (moved + 20 + Sb))), kMelt - 3);
        EXPECT_NEAR(pack.snowTemperature, T1, 1e-9) << c.liquid;
    }
}

// Above the threshold the balance at a melting surface warms the pack; what
// lies above the melting point melts; in dry air (wet bulb at or below 0 °C)
// the energy sublimates instead, weighted once by the share of the step.
TEST(SnowEnergyBalance, MeltStepMeltsOrSublimates) {
    struct Case {
        double T, h, w, dt;
        bool wet;
    };
    for (const Case& c : {Case{4, 0.9, 1, 60, true}, Case{6, 0.8, 0.35, 1440, true}, Case{1.5, 0.3, 1, 60, false},
                          Case{1.5, 0.3, 0.4, 1440, false}}) {
        Reference ref;
        ref.T = c.T;
        ref.h = c.h;
        ref.u = 2.5;
        ref.R = 500 * c.dt / 60;
        ref.albedo = 0.5;
        ref.dt = c.dt;
        SnowEnergyOptions o;
        o.weight = c.w;
        o.scaling = 1.5;
        const double solid = 50, liquid = 2;
        SnowEnergyPack pack{solid, liquid, solid + liquid, kMelt, 0};
        const SnowEnergyResult r = SnowEnergyMeltSide(ref.Forcing(), o, pack);
        const double dts = 60 * c.dt;
        const double Q = 1.5 * ref.Balance(kMelt, 6.1071);
        const double QL = ref.Latent(6.1071);
        ASSERT_GT(Q, 0);
        double Sb = dts * QL * c.w / 2835500;
        if (c.wet) {
            const double warming = c.w * dts * Q / (4180 * liquid + 2100 * solid);
            EXPECT_NEAR(r.melt, warming * 2100 * solid / 337500, 1e-9 * r.melt) << c.T;
            EXPECT_NEAR(r.energyBalance, Q, 1e-9 * Q);
        } else {
            Sb -= c.w * dts * Q / 2835500;
            EXPECT_EQ(r.melt, 0.0);
            EXPECT_EQ(r.energyBalance, 0.0);
        }
        // Condensation (Sb > 0) leaves the storage alone.
        if (!c.wet) {
            ASSERT_LT(Sb, 0);
        }
        const double loss = Sb < 0 ? -Sb : 0.0;
        EXPECT_NEAR(r.sublimated, loss, 1e-12) << c.T;
        EXPECT_NEAR(pack.solid, solid - loss, 1e-12);
        EXPECT_EQ(pack.snowTemperature, kMelt);
        EXPECT_EQ(pack.surfaceTemperature, kMelt);
    }
}

}  // namespace
}  // namespace fluvor
