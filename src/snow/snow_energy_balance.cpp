#include "snow/snow_energy_balance.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "snow/schneemodellklasse.h"

namespace fluvor {

namespace {

constexpr int kMaxSurfacePasses = 151;
constexpr double kBalanceTolerance = 0.25;
constexpr double kSensibleCoefficient = 18.85;
constexpr double kLatentCoefficient = 32.82;
// The ice saturation pressure at the melting point: a melting surface.
constexpr double kMeltingSurfacePressure = 6.1071;

double CloudCoefficient(double precipitation, double cloudiness) {
    if (precipitation != 0) return 0.24;
    if (cloudiness <= 0.2) return 0.08;
    return cloudiness < 0.6 ? 0.17 : 0.2;
}

}  // namespace

double AirSaturationPressure(double T) {
    // Magnus forms over ice (Sonntag's constants) and over water.
    if (T <= 0) return 6.1071 * std::exp(22.4429 * T / (T + 272.44));
    return 6.1078 * std::exp(17.08085 * T / (T + 234.175));
}

double IceSaturationPressure(double surfaceTemperature) {
    const double t = surfaceTemperature - kSnowMeltingPoint;
    return 6.1071 * std::exp(22.4429 * t / (t + 272.44));
}

SnowEnergyAir PrepareSnowEnergyAir(const SnowEnergyForcing& f) {
    SnowEnergyAir a;
    const double T = f.airTemperature;
    a.airKelvin = T + kSnowMeltingPoint;
    a.vapourPressure = AirSaturationPressure(T) * f.humidity;
    a.windFunction = 0.18 + 0.098 * f.wind;
    a.shortwave = (1 - f.albedo) * f.radiation * 60 / f.stepMinutes;
    if (f.canopyLongwave >= 0 && f.longwaveInCorrection * f.canopyLongwave > 0) {
        a.longwaveIn = f.longwaveInCorrection * f.canopyLongwave;
    } else {
        const double Ta2 = a.airKelvin * a.airKelvin;
        a.longwaveIn = (0.61 + 0.05 * std::sqrt(a.vapourPressure)) * f.longwaveInCorrection * kStefanBoltzmann * Ta2 *
                       Ta2 * (1 + CloudCoefficient(f.precipitation, f.cloudiness) * f.cloudiness * f.cloudiness);
    }
    a.precipitationHeat = T * (kHeatCapacityWater * f.rainfall + kHeatCapacityIce * f.snowfall) / (60 * f.stepMinutes);
    a.longwaveOutCorrection = f.longwaveOutCorrection;
    return a;
}

SnowEnergyTerms SnowSurfaceBalance(const SnowEnergyAir& a, double Ts, double ei) {
    SnowEnergyTerms t;
    const double Ts2 = Ts * Ts;
    const double sensible = kSensibleCoefficient * a.windFunction * (a.airKelvin - Ts);
    t.latent = kLatentCoefficient * a.windFunction * (a.vapourPressure - ei);
    t.balance = a.shortwave + a.longwaveIn - a.longwaveOutCorrection * kStefanBoltzmann * Ts2 * Ts2 + sensible +
                t.latent + a.precipitationHeat + 1.0;
    return t;
}

double WetBulbTemperature(double T, double e, double z) {
    const double p = 1013.25 * std::pow(1 - 0.0065 * z / 288.15, 5.255);
    const double x = 0.622 * e / (p - e);
    const double y = std::log(x * p / ((x + 0.622) * 6.112));
    const double dewPoint = 272.62 * y / (22.46 - y);
    // The wet-bulb temperature lies between the dew point and the air
    // temperature: halving that interval 15 times finds it to 0.025 K over
    // any span the air can have. Dry air (no dew point) starts 100 K below.
    double low = std::isfinite(dewPoint) ? std::min(dewPoint, T) : T - 100;
    double high = T;
    for (int pass = 0; pass < 15 && high - low > 0.05; ++pass) {
        const double Tw = (low + high) / 2;
        // A psychrometric vapour pressure above the air's: Tw lies too high.
        const double psychrometric =
            6.1115 * std::exp(22.46 * Tw / (Tw + 272.62)) - 0.00066 * p * (1 + 0.00115 * Tw) * (T - Tw);
        if (e < psychrometric)
            high = Tw;
        else
            low = Tw;
    }
    return (low + high) / 2;
}

SnowEnergyResult SnowEnergyMeltSide(const SnowEnergyForcing& f, const SnowEnergyOptions& o, SnowEnergyPack& pack) {
    SnowEnergyResult r;
    const double dts = 60 * f.stepMinutes;
    const double w = o.weight;
    const SnowEnergyAir air = PrepareSnowEnergyAir(f);
    // A melting surface, unless the surface temperature is given.
    const double Ts = o.surfaceGiven ? pack.surfaceTemperature : kSnowMeltingPoint;
    const SnowEnergyTerms terms = SnowSurfaceBalance(air, Ts, kMeltingSurfacePressure);
    double Q = terms.balance * o.scaling;
    double Sb = dts * terms.latent * w / kLatentHeatSublimation;
    double Tsnow = pack.snowTemperature;
    if (!o.layeredFirstCall && Q > 0)
        Tsnow += w * dts * Q / (kHeatCapacityWater * pack.liquid + kHeatCapacityIce * pack.solid);
    const double Tw = WetBulbTemperature(f.airTemperature, air.vapourPressure, f.elevation);
    double M = 0;
    if (Tw <= 0) {
        // In dry air the energy that would melt sublimates the snow instead;
        // a deficit has nothing to sublimate.
        if (Q > 0) Sb -= w * dts * Q / kLatentHeatSublimation;
        Q = 0;
    } else {
        // The warming above the melting point is the call's energy already
        // weighted by its share of the step.
        M = std::max(0.0, (Tsnow - kSnowMeltingPoint) * kHeatCapacityIce * pack.solid / kLatentHeatFusion);
    }
    if (o.layeredFirstCall) {
        M = 0;
        r.snowTemperatureWritten = false;
    } else {
        Tsnow = kSnowMeltingPoint;
    }
    if (Sb < 0) {
        const double before = pack.solid;
        pack.solid = std::max(0.0, pack.solid + Sb);
        r.sublimated = before - pack.solid;
        r.sublimationChanged = true;
        pack.total = pack.solid + pack.liquid;
    }
    pack.surfaceTemperature = Ts;
    if (r.snowTemperatureWritten) pack.snowTemperature = Tsnow;
    r.energyBalance = Q;
    r.melt = M;
    return r;
}

SnowEnergyResult SnowEnergyFreezingSide(const SnowEnergyForcing& f, const SnowEnergyOptions& o, SnowEnergyPack& pack) {
    SnowEnergyResult r;
    const double dts = 60 * f.stepMinutes;
    const double w = o.weight;
    const SnowEnergyAir air = PrepareSnowEnergyAir(f);
    const double Ta = air.airKelvin;
    double Ts = pack.surfaceTemperature;
    if (pack.liquid > 0 || Ta > kSnowMeltingPoint + 2)
        Ts = kSnowMeltingPoint;
    else if (!o.surfaceGiven)
        Ts = Ta - 2;
    // The surface temperature that closes the balance: steps of 10 K until
    // the sign changes, then secant steps, halved while the sign holds.
    double step = -10, previous = 0;
    bool halving = false;
    SnowEnergyTerms terms;
    for (int pass = 1;; ++pass) {
        terms = SnowSurfaceBalance(air, Ts, IceSaturationPressure(Ts));
        const double Q = terms.balance;
        r.passes = pass;
        // Wet snow stays at the melting point (the soil model's snow layers
        // carry their own temperatures).
        if (std::fabs(Q) <= kBalanceTolerance || pass == kMaxSurfacePasses || o.surfaceGiven ||
            (pack.liquid > 0 && !o.layeredHeat))
            break;
        if ((Q < 0 && 0 < previous) || (pass > 1 && Q >= 0 && 0 >= previous)) {
            const double rho = Q / (Q - previous);
            step *= std::fabs(rho) < 1 ? -std::fabs(rho) : -0.5;
            halving = true;
        } else if (pass == 1 && Q >= 0) {
            step = -step;
        } else if (halving) {
            step /= 2;
        }
        Ts += step;
        previous = Q;
    }
    const double Q = terms.balance;
    double latent = terms.latent;
    if (!o.surfaceGiven) {
        if (Ta - Ts > 13) {
            Ts = Ta - 13;
            latent = SnowSurfaceBalance(air, Ts, IceSaturationPressure(Ts)).latent;
        }
        if (Ts > kSnowMeltingPoint) {
            Ts = kSnowMeltingPoint;
            latent = kLatentCoefficient * air.windFunction * (air.vapourPressure - kMeltingSurfacePressure);
        }
    }
    // The pack's temperature follows the surface by conduction, never beyond it.
    const double Tsnow = pack.snowTemperature;
    double T1 = Tsnow + (2 * 0.3 * 1000 * dts * w / (kHeatCapacityIce * pack.total * pack.total)) * 0.3 * (Ts - Tsnow);
    T1 = Tsnow < Ts ? std::min(T1, Ts) : std::max(T1, Ts);
    T1 = std::min(T1, kSnowMeltingPoint);
    // Sublimation (< 0) or condensation (> 0) on the solid storage.
    double Sb = w * dts * latent / kLatentHeatSublimation;
    if (pack.solid + Sb < 0) Sb = -pack.solid;
    pack.solid += Sb;
    r.sublimated = -Sb;
    r.sublimationChanged = true;
    if (o.layeredFirstCall) {
        r.snowTemperatureWritten = false;
    } else {
        // The energy deficit refreezes liquid water.
        const double F = -w * dts * Q / kLatentHeatFusion;
        if (F > 0 && pack.liquid > 0) {
            if (pack.liquid < F) {
                const double moved = pack.liquid;
                T1 += moved * kLatentHeatFusion / (kHeatCapacityIce * (moved + pack.solid));
                T1 = std::max(std::min(kSnowMeltingPoint, T1), Ts - 3);
                pack.solid += moved;
                pack.liquid = 0;
                r.refrozen = moved;
            } else {
                pack.liquid -= F;
                pack.solid += F;
                r.refrozen = F;
            }
        }
        pack.snowTemperature = T1;
    }
    pack.total = pack.solid + pack.liquid;
    pack.surfaceTemperature = Ts;
    r.energyBalance = 0;
    return r;
}

double ComputeEnergyBalanceCell(schneemodellklasse& m, int r, int c, double T, double w, double& solid, double& liquid,
                                double& total, double& snowTemperature, double& surfaceTemperature,
                                double& sublimation, double& energyBalance, bool second) {
    const double nodata = m.nodata;
    const double Ta = T + kSnowMeltingPoint;
    if (surfaceTemperature == 0 || surfaceTemperature == nodata) surfaceTemperature = Ta - 3;
    double Ts = surfaceTemperature;
    // Where the surface temperature grid holds no value (a gap in a field
    // observed from above), the balance finds the surface as without the
    // grid: the no-data value read as a temperature would strip the cell of
    // its snow at a surface thousands of kelvin below zero.
    const bool surfaceGiven = m.surfaceTemperatureInput != nullptr && m.surfaceTemperatureInput[r][c] > nodata + 1;
    if (surfaceGiven) {
        const double v = m.surfaceTemperatureInput[r][c];
        Ts = v < 100 ? v + kSnowMeltingPoint : v;
    }
    Ts = std::min(Ts, kSnowMeltingPoint);
    if (solid <= 0) {
        snowTemperature = nodata;
        surfaceTemperature = nodata;
        return 0;
    }
    SnowEnergyForcing f;
    f.airTemperature = T;
    f.humidity = m.humidity[r][c];
    f.wind = m.windSpeed[r][c];
    f.radiation = m.radiation[r][c];
    f.albedo = m.albedo[r][c];
    f.cloudiness = m.cloudiness[r][c];
    f.precipitation = m.precipitationInput[r][c];
    f.snowfall = m.grids[schneemodellklasse::kSnowFraction].data[r][c];
    f.rainfall = m.grids[schneemodellklasse::kRainFraction].data[r][c];
    f.elevation = m.elevation[r][c];
    f.stepMinutes = m.timeStep;
    f.longwaveInCorrection = m.LWINcorr;
    f.longwaveOutCorrection = m.LWOUTcorr;
    f.canopyLongwave = m.canopyLongwave ? m.canopyLongwave[r][c] : -1.0;
    SnowEnergyOptions o;
    o.weight = w;
    o.scaling = m.EnBalScaling;
    o.surfaceGiven = surfaceGiven;
    o.layeredHeat = m.heatTransferActive && m.layeredSnowActive;
    o.layeredFirstCall = o.layeredHeat && !second;
    SnowEnergyPack pack{solid, liquid, total, snowTemperature == 0 || snowTemperature == nodata
                                                  ? std::min(Ta, kSnowMeltingPoint)
                                                  : snowTemperature,
                        Ts};
    const SnowEnergyResult res = T > m.T0 ? SnowEnergyMeltSide(f, o, pack) : SnowEnergyFreezingSide(f, o, pack);
    solid = pack.solid;
    liquid = pack.liquid;
    total = pack.total;
    surfaceTemperature = pack.surfaceTemperature;
    if (res.snowTemperatureWritten) snowTemperature = pack.snowTemperature;
    if (res.sublimationChanged) sublimation = res.sublimated;
    energyBalance = res.energyBalance;
    // Both amounts already carry the call's weight: the layers change by
    // exactly what the storages did.
    if (m.layeredSnowActive) {
        if (res.sublimated != 0) m.AddLayeredSnowMass(r, c, 1, -res.sublimated, m.airTemperature[r][c], second);
        if (res.refrozen != 0) m.AddLayeredSnowMass(r, c, 1, res.refrozen, m.airTemperature[r][c], second);
    }
    if (total <= 0) {
        snowTemperature = nodata;
        surfaceTemperature = nodata;
    }
    return res.melt;
}

void StoreEnergyBalanceValues(schneemodellklasse& m, int r, int c, double snowTemperature, double surfaceTemperature,
                              double sublimation, double energyBalance) {
    m.grids[schneemodellklasse::kSnowTemp].data[r][c] = snowTemperature;
    m.grids[schneemodellklasse::kSurfTemp].data[r][c] = surfaceTemperature;
    m.snowEvaporation[r][c] = sublimation;
    if (m.heatTransferActive) m.grids[schneemodellklasse::kEnergyBalance].data[r][c] = energyBalance;
}

void AddEnergyBalanceStatistics(schneemodellklasse& m, int r, int c, int zone) {
    const std::pair<schneemodellklasse::Statistic, schneemodellklasse::Grid> pairs[] = {
        {schneemodellklasse::kSnowTempStat, schneemodellklasse::kSnowTemp},
        {schneemodellklasse::kSurfTempStat, schneemodellklasse::kSurfTemp}};
    for (const auto& [statistic, grid] : pairs) {
        zonalstatistic* s = m.statistics[statistic].writer.get();
        double** g = m.grids[grid].data;
        // A cell without snow has no temperature of its snow.
        if (s != nullptr && g != nullptr && g[r][c] > m.nodata + 1) s->AddValue(r, c, zone, g[r][c], 1.0);
    }
}

}  // namespace fluvor
