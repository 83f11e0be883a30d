// The potential evapotranspiration of one step: the sun of the step once,
// then every cell of the process's rows in parallel, then statistics and
// output.
#include <cmath>

#include <utility>
#include <vector>

#include "evapo/arcveg_share.h"
#include "evapo/et_kernels.h"
#include "evapo/verdunstungsmodellklasse.h"
#include "framework/local_time.h"
#include "framework/process_model_support.h"
#include "framework/row_column_range.h"
#include "framework/thread_share.h"
#include "framework/zone_sum_blocks.h"
#include "gridio/row_exchange.h"
#include "tables/landuse_entry_lookup.h"
#include "tables/landuse_table_entry.h"
#include "tables/multilayer_landuse_entry.h"

namespace fluvor {

namespace {

constexpr int kUnitOutsideTable = 3;
constexpr double kTwoPi = 2.0 * 3.14159265359;
// Largest global radiation (Wh/m^2 per hour of daylight) taken as real.
constexpr double kRadiationCap = 1260.0;

}  // namespace

// Without a zone grid no cell belongs to the domain. With a region grid only the cells marked with
// this process's number count, otherwise every cell that has a zone.
bool verdunstungsmodellklasse::DomainCell(int r, int c) const {
    if (zoneGrid == nullptr || zoneGrid[r][c] == nodata) return false;
    return mpiRegions == nullptr || static_cast<int>(mpiRegions[r][c]) == processNumber;
}

// In spin-up, a cell without a value in the master grid is not computed; it takes its results from
// its unit's master through CopyMasters.
bool verdunstungsmodellklasse::CopiesMaster(int r, int c) const {
    return spinUpSwitch != 0 && masterHruGrid != nullptr && masterHruGrid[r][c] == nodata;
}

// The zone number itself is the index, so the cell must have passed DomainCell first: a no-data
// value is no valid index.
int verdunstungsmodellklasse::ZoneOf(int r, int c) const {
    return zoneIndex[static_cast<int>(zoneGrid[r][c])];
}

// The test is greater than, not unequal: codes below the no-data value count as no land use too.
bool verdunstungsmodellklasse::HasLanduse(int l, int r, int c) const {
    return landuse[l][r][c] > nodata;
}

// Runs after the cell loop that computed the masters. The potential grids are copied in both
// modes; the flag chooses between the snow and glacier grids and the radiation and cloudiness of
// the potential step. Grids that do not exist are passed over.
void verdunstungsmodellklasse::CopyMasters(bool snowGrids) {
    if (spinUpSwitch == 0 || masterHruGrid == nullptr) return;
    // A unit's master may be computed by another process: the copy shares it.
    const auto copy = [&](double** grid) {
        if (grid) MPICopyUnitMasters(*this, grid, kUnitOutsideTable);
    };
    for (int l = 0; l <= layers; ++l) {
        copy(potTranspiration[l]);
        copy(potInterception[l]);
    }
    copy(potEvaporation);
    if (snowGrids) {
        copy(glacierSnowEvaporation);
        copy(snowStorage);
        copy(glacierSolidSnow);
        copy(snowEvaporation);
    } else {
        copy(correctedRadiation);
        copy(cloudiness);
    }
}

// Computes everything that is the same for all cells, so that PotentialCell only reads it. It must
// therefore finish before the parallel loop starts. day and month are overwritten here with local
// values; the caller's own copies stay as they were and date the statistics.
void verdunstungsmodellklasse::PrepareStep(long minute, long hour, long day, long month, long year) {
    SetStepTime(minute, hour, day, month, year, "pot. evaptranspir.");
    // The sun and the seasons of the step are those of its local date and hour.
    const LocalTime local = StepLocalTime(*this);
    day = local.day;
    month = local.month;
    seasonDay = day;
    seasonMonth = month;
    // With 28 days in February, 10 March becomes 10 + 31 + 28 = 69.
    dayOfYear = static_cast<int>(day);
    for (int m = 1; m < month; ++m) dayOfYear += monthLength[m];
    for (int n = 0; n <= layers; ++n) {
        potTranspirationStat[n].writer->ResetZones();
        potInterceptionStat[n].writer->ResetZones();
    }
    potEvaporationStat.writer->ResetZones();
    radiationStatistic.writer->ResetZones();
    cloudinessStatistic.writer->ResetZones();

    ComputeDaylightShare();
    // An hourly step that is dark for more than 57 minutes counts as night and loses its remaining
    // daylight.
    stepIsNight = nightShare > 0.95;
    if (stepIsNight) dayWeight = 0.0;
    daylightIntervals = 0;
    // Hamon and Haude need no radiation, so their cells take the short night branch of
    // PotentialCell. dayWeight is left as it is, because Hamon still multiplies by it. Otherwise
    // the sun's course is needed only if radiation or sunshine is not given.
    if (method == 2 || method == 4) {
        stepIsNight = true;
    } else if (!stepIsNight && !(radiation != nullptr && sunshine != nullptr)) {
        // x is the daylight of the step in hours. A daily step with a day share of 0.52 has 12.48
        // hours and gets 13 sub-intervals of 0.96 hours. Subtracting 0.001 keeps a rounding excess
        // over a whole hour from adding another one.
        const double x = timeInterval / 60.0 * dayWeight;
        int n = static_cast<int>(std::ceil(x - 0.001));
        // More than a day of daylight: the 24 sub-intervals grow longer.
        if (n > 24) n = 24;
        daylightIntervals = n;
        daylightIntervalHours = n > 0 ? x / n : 0.0;
        for (int i = 1; i <= n; ++i) {
            double azimuth = 0.0, elevation = 0.0;
            // The local hour marks the end of the step, and the sun is taken at the middle of each
            // sub-interval: a fully light hour ending at 12 is computed for 11.5.
            const double at = local.hour - timeInterval / 60.0 + hoursBeforeSunrise + (i - 0.5) * daylightIntervalHours;
            SunPosition(day, static_cast<int>(month), azimuth, elevation, latitude, longitude, at);
            cosZenith[i] = std::cos(3.141592653 / 2.0 - elevation);
        }
    }
    // The argument reaches a full turn around 20 December, so with a positive amplitude the air is
    // clearest then and least clear half a year later.
    transmissivity =
        transmissivityMean + transmissivityAmplitude * std::cos(kTwoPi * (30.5 * (month - 1) + 10 + day) / 365.0);

    // For steps under 720 minutes, sunshineSum changes its meaning. During the day it is a sum
    // that PotentialCell adds to; the first night step turns it into the mean of the day, which
    // the night steps then read as their sunshine. The flag sunshineDay makes the division happen
    // once: a sum of 6 over 12 steps becomes 0.5 and stays so until morning.
    if (timeInterval < 720) {
        const bool dayStep = dayWeight > 0.05;
        if (!dayStep && sunshineDay) {
            const int steps = sunshineDaySteps;
            const RowShares share(rowColumnRange, firstOwnRow, lastOwnRow, ncols);
            ForEachSharedRow(share, [&](int r) {
                for (int c = rowColumnRange[r].firstColumn; c <= rowColumnRange[r].lastColumn; ++c)
                    if (DomainCell(r, c)) sunshineSum[r][c] = steps < 1 ? 0.5 : sunshineSum[r][c] / steps;
            });
            sunshineDay = false;
        } else if (dayStep && !sunshineDay) {
            const RowShares share(rowColumnRange, firstOwnRow, lastOwnRow, ncols);
            ForEachSharedRow(share, [&](int r) {
                for (int c = rowColumnRange[r].firstColumn; c <= rowColumnRange[r].lastColumn; ++c)
                    if (DomainCell(r, c)) sunshineSum[r][c] = 0.0;
            });
            // The count starts at 1 because this step adds its own sunshine in the cell loop that
            // follows.
            sunshineDaySteps = 1;
            sunshineDay = true;
        } else if (dayStep) {
            ++sunshineDaySteps;
        }
    }
    // Long steps need a daily temperature amplitude. Up to day 15 it lies between the values of
    // the previous and the current month, later between the current and the next. January reads
    // entry 0 and December entry 13, so the table must hold both.
    if (method == 1 && timeInterval > 720) {
        const int m = static_cast<int>(month);
        const int next = m + 1;
        amplitudeOfDay = day <= 15
                             ? Interpolate(-15.5, monthlyAmplitude[m - 1], 15, monthlyAmplitude[m], day)
                             : Interpolate(16, monthlyAmplitude[m], monthLength[m] + 15, monthlyAmplitude[next], day);
        seasonalShift = std::cos(kTwoPi * dayOfYear / 365.0) * annualVariability;
    }
}

// First settles radiation, sunshine and cloudiness of the cell, then runs the chosen method. It
// changes input grids in place (radiation when a correction grid exists, the temperatures in long
// steps), so it must run once per cell and step; a second run would correct them again. It writes
// only to its own cell, which lets rows run in parallel.
void verdunstungsmodellklasse::PotentialCell(int r, int c) {
    const double* a = radiationCoefficients;
    const double* cs = sunshineCoefficients;
    const double z = elevation[r][c];
    const double T = temperature ? temperature[r][c] : 0.0;
    double s, q, R = 0.0;
    const double d = dayWeight;
    const double step = timeInterval;

    // Radiation, sunshine and cloudiness of the cell.
    double G, netShortwave = 0.0, cloud;
    if (stepIsNight) {
        s = sunshineSum[r][c];
        q = 0.0;
        G = 0.0;
        cloud = 0.5;
    } else {
        // The middle sub-interval tells whether the sun is high enough for a clear-sky value: 13
        // intervals give number 7, one gives number 1. The count is tested before the cosine is
        // read, since without intervals the array holds nothing for this step.
        const int mid = daylightIntervals / 2 + 1;
        if (!(radiation != nullptr && sunshine != nullptr) && daylightIntervals >= 1 && cosZenith[mid] > 0.017) {
            const double p = airPressure ? airPressure[r][c] : AirPressureAt(z, T);
            R = ClearSkyRadiation(daylightIntervals, daylightIntervalHours, cosZenith, transmissivity, p);
            if (sunshine != nullptr) {
                s = sunshine[r][c];
                q = a[0] + a[1] * s + a[2] * s * s + a[3] * s * s * s;
            } else if (R > 0.0) {
                // Measured radiation of 300 against a clear-sky value of 600 gives 0.5. Sunshine
                // then follows from the cubic, but only above the threshold; at or below it is 0.
                // Both are limited to 0..1, as the cubic can leave that range.
                q = radiation[r][c] / R;
                q = q < 0.0 ? 0.0 : (q > 1.0 ? 1.0 : q);
                if (q > sunshineThreshold) {
                    s = cs[0] + cs[1] * q + cs[2] * q * q + cs[3] * q * q * q;
                    s = s < 0.0 ? 0.0 : (s > 1.0 ? 1.0 : s);
                } else {
                    s = 0.0;
                }
            } else {
                s = 0.0;
                q = 0.0;
            }
        } else {
            // No clear-sky value exists here, either because both inputs are given or because the
            // sun is too low. Without a sunshine grid, sunshine and ratio are then 0.
            R = 0.0;
            if (sunshine != nullptr) {
                s = sunshine[r][c];
                q = a[0] + a[1] * s + a[2] * s * s + a[3] * s * s * s;
            } else {
                s = 0.0;
                q = 0.0;
            }
        }
        if (radiation != nullptr) {
            if (correctionGrid != nullptr) {
                // Only the direct part, (1 - a[0]) * s, is corrected for the terrain. A factor of
                // 1.2 with a[0] = 0.25 and s = 0.8 raises the radiation by 0.2 * 0.75 * 0.8, that
                // is 12 percent. The result replaces the input value.
                G = radiation[r][c] * (1.0 + (correctionGrid[r][c] - 1.0) * (1.0 - a[0]) * s);
                radiation[r][c] = G;
            } else {
                G = radiation[r][c];
            }
        } else if (correctionGrid != nullptr) {
            const double c0 = correctionGrid[r][c];
            // The constant term a[0] stands for radiation that arrives without sunshine and stays
            // uncorrected; the terms that grow with sunshine take the factor.
            G = R * (a[0] + c0 * (a[1] * s + a[2] * s * s + a[3] * s * s * s));
        } else {
            G = q * R;
        }
        sunshineSum[r][c] += s;
        // The limit follows the daylight in the step: an hour that is light for half its length
        // allows 630 Wh/m^2.
        const double cap = kRadiationCap * (step / 60.0) * d;
        if (G > cap) G = cap;
        double alpha = albedo ? albedo[r][c] : 0.0;
        if (lakeCodes && pondingStorage && lakeCodes[r][c] > 0 && pondingStorage[r][c] > 0) alpha = openWaterAlbedo;
        netShortwave = (1.0 - alpha) * G;
        cloud = CloudinessOf(q);
    }
    correctedRadiation[r][c] = G;
    cloudiness[r][c] = cloud;
    potEvaporation[r][c] = 0.0;
    realEvaporation[r][c] = 0.0;
    snowEvaporation[r][c] = 0.0;

    if (method == 1) {
        double Tday = temperature[r][c];
        double Tnight = nightTemperature[r][c];
        // A step longer than 720 minutes has one temperature, which is spread into a warmer day
        // and a colder night. The spread grows with the radiation ratio and shrinks with
        // elevation, to about 37 percent at z = amplitudeHeightScale. Both grids keep the new
        // values.
        if (step > 720) {
            const double A = q * amplitudeOfDay * std::exp(-z / amplitudeHeightScale);
            temperature[r][c] += (dayFraction + seasonalShift) * A;
            nightTemperature[r][c] -= (nightFraction - seasonalShift) * A;
            Tday = temperature[r][c];
            Tnight = nightTemperature[r][c];
        }
        potTranspiration[0][r][c] = 0.0;
        potInterception[0][r][c] = 0.0;
        realTranspiration[0][r][c] = 0.0;
        // The state belongs to one cell and passes from layer to layer, so the loop below has to
        // go from layer 1 downwards.
        PenmanLayerState state;
        double laiAbove = 0.0;
        double extinction = 0.3, laiScale = 10.0;
        if (layers > 1 && arcVegSwitch <= 0)
            if (const MultiLayerLanduseEntry* type =
                    MultiLayerEntryAt(multiLayerLanduseTable, multiLayerLanduse[r][c])) {
                extinction = type->kExtinct;
                laiScale = type->laiScale;
            }
        const bool openWaterCell =
            lakeCodes && pondingStorage && arcVegSwitch <= 0 && lakeCodes[r][c] > 0 && pondingStorage[r][c] > 0;
        for (int l = 1; l <= layers; ++l) {
            // A layer without land use still gets 0, not no-data, so the cell's totals and the
            // layer grids stay usable as numbers.
            if (!HasLanduse(l, r, c)) {
                potTranspiration[l][r][c] = 0.0;
                potInterception[l][r][c] = 0.0;
                continue;
            }
            if (l >= 2) laiAbove += leafAreaIndex[l - 1][r][c];
            const bool arcVeg = arcVegSwitch > 0;
            // The layer is also the lowest if the next one has no leaf area. The tests before it
            // keep l + 1 within the layers.
            const bool lowest = layers == 1 || l == layers || leafAreaIndex[l + 1][r][c] == nodata;
            PenmanLayerInput in;
            // Ponded lake water replaces the lowest layer only; layers above it keep their plants.
            // With leaf area, coverage and canopy resistance at 0, the kernel finds a surface
            // resistance of 0.
            in.openWater = openWaterCell && lowest;
            in.lai = in.openWater ? 0.0 : leafAreaIndex[l][r][c];
            in.coverage = in.openWater ? 0.0 : coverage[l][r][c];
            in.canopyResistance = in.openWater ? 0.0 : canopyResistance[l][r][c];
            in.roughness = in.openWater ? openWaterRoughness : roughness[l][r][c];
            in.interceptionResistance = interceptionResistance[l][r][c];
            in.soilResistance = soilResistance[r][c];
            in.wind = windSpeed[r][c];
            in.laiAbove = laiAbove;
            in.extinction = extinction;
            in.laiScale = laiScale;
            in.netRadiation = netRadiationInput ? radiation[r][c] : 0.0;
            in.netRadiationInput = netRadiationInput;
            in.netShortwave = netShortwave;
            in.sunshine = s;
            in.a0 = a[0];
            in.stepMinutes = step;
            // Layers side by side each receive the full radiation and reach the soil. Stacked
            // layers take what the layer above left, and only the lowest has soil below it.
            in.ownEnergy = l == 1 || arcVeg;
            in.soilBelow = lowest || arcVeg;
            PenmanLayerResult parts[2];
            const double shares[2] = {nightShare, d};
            const double temps[2] = {Tnight, Tday};
            // Part 0 is the night and part 1 the day. A part under 1 percent of the step is
            // skipped and its results stay 0.
            for (int part = 0; part < 2; ++part) {
                if (shares[part] < 0.01) continue;
                in.day = part == 1;
                in.T = temps[part];
                in.share = shares[part];
                const double es = SaturationVapourPressureOf(in.T);
                in.vapourPressure = vapourPressure ? vapourPressure[r][c] : es * humidity[r][c];
                in.airPressure = airPressure ? airPressure[r][c] : AirPressureAt(z, in.T);
                parts[part] = PenmanMonteithLayer(in, state);
            }
            const double w = arcVeg ? ArcVegShare(arcVegFraction[l][r][c]) : 1.0;
            double transpiration = (parts[0].transpiration + parts[1].transpiration) * w;
            double interception = (parts[0].interceptionEvaporation + parts[1].interceptionEvaporation) * w;
            potEvaporation[r][c] += (parts[0].soilEvaporation + parts[1].soilEvaporation) * w;
            // The long-wave loss at night can make the sum negative; such amounts count as 0
            // before they enter the cell's totals.
            if (transpiration < 0.0) transpiration = 0.0;
            if (interception < 0.0) interception = 0.0;
            potTranspiration[l][r][c] = transpiration;
            potInterception[l][r][c] = interception;
            realTranspiration[l][r][c] = 0.0;
            potTranspiration[0][r][c] += transpiration;
            potInterception[0][r][c] += interception;
        }
        // The total of potential transpiration includes the soil's evaporation, so it is added
        // once, after all layers have contributed to it.
        potTranspiration[0][r][c] += potEvaporation[r][c];
        return;
    }

    double E = 0.0;
    if (method == 2) {
        const int m = static_cast<int>(seasonMonth);
        const double day = static_cast<double>(seasonDay);
        const double factor = day <= 15
                                  ? Interpolate(-15, hamonFactors[m - 1], 15, hamonFactors[m], day)
                                  : Interpolate(16, hamonFactors[m], monthLength[m] + 16, hamonFactors[m + 1], day);
        E = HamonEvapotranspiration(factor, d, T, step);
        const LanduseTableEntry* use = LanduseEntryAt(landuseTable, landuse[1][r][c]);
        const double landuseFactor = use != nullptr ? use->GetETPHamonFactor() : 1.0;
        // A land-use factor other than 1 takes precedence. The open-water correction applies only
        // without such a factor, and only to lake cells with more than 5 units of ponded water.
        if (landuseFactor != 1.0)
            E *= landuseFactor;
        else if (lakeSwitch != 0 && lakeCodes && pondingStorage && pondingStorage[r][c] > 5 &&
                 lakeCodes[r][c] != nodata)
            E *= hamonCorrectionOpenWater;
        potEvaporation[r][c] = (1.0 - coverage[1][r][c]) * E;
    } else if (method == 3) {
        E = WendlingEvapotranspiration(correctedRadiation[r][c], albedo[r][c], T, coastFactor, step);
        potEvaporation[r][c] = (1.0 - coverage[1][r][c]) * E;
    } else if (method == 4) {
        double dryness;
        // Relative humidity is used if there is one; otherwise dryness comes from vapour pressure
        // and needs that grid.
        if (humidity != nullptr) {
            dryness = 1.0 - humidity[r][c];
        } else {
            dryness = DrynessFromVapourPressure(vapourPressure[r][c], HaudeSaturation(T));
        }
        E = HaudeEvapotranspiration(T, haudeFactors[seasonMonth], dryness, step);
        potEvaporation[r][c] = (1.0 - coverage[1][r][c]) * E;
    }
    if (E < 0.0) E = 0.0;
    // These methods know a single layer, so the cell total and layer 1 receive the same amount,
    // and interception may evaporate as much as transpiration.
    potTranspiration[0][r][c] = E;
    potInterception[0][r][c] = E;
    realTranspiration[0][r][c] = 0.0;
    realTranspiration[1][r][c] = 0.0;
    potTranspiration[1][r][c] = E;
    potInterception[1][r][c] = E;
}

// Does nothing when the model is switched off. The order is fixed: step values first, then the
// cells in parallel, then master copies, statistics and output.
void verdunstungsmodellklasse::ComputeEvapotranspiration(long minute, long hour, long day, long month, long year) {
    if (flowControl == 0) return;
    PrepareStep(minute, hour, day, month, year);
    const RowShares share(rowColumnRange, firstOwnRow, lastOwnRow, ncols, layers + 1);
    ForEachSharedRow(share, [&](int r) {
        for (int c = rowColumnRange[r].firstColumn; c <= rowColumnRange[r].lastColumn; ++c) {
            // Cells that copy a master are set to no-data for now, like cells outside the domain;
            // CopyMasters runs after the loop.
            if (!DomainCell(r, c) || CopiesMaster(r, c)) {
                for (int l = 0; l <= layers; ++l) {
                    potTranspiration[l][r][c] = nodata;
                    potInterception[l][r][c] = nodata;
                }
                potEvaporation[r][c] = nodata;
                continue;
            }
            PotentialCell(r, c);
        }
    });
    FinishPotentialStatistics(minute, hour, day, month, year);
}

void verdunstungsmodellklasse::FinishPotentialStatistics(long minute, long hour, long day, long month, long year) {
    // The copies come before the sums, so that cells copying a master enter the zone statistics
    // with their master's values.
    CopyMasters(false);
    std::vector<zonalstatistic*> statistics = {potEvaporationStat.writer.get(), radiationStatistic.writer.get(),
                                               cloudinessStatistic.writer.get()};
    for (int l = 0; l <= layers; ++l) {
        statistics.push_back(potTranspirationStat[l].writer.get());
        statistics.push_back(potInterceptionStat[l].writer.get());
    }
    // The list names each statistic that receives values in the loop below. One added to the loop
    // has to be added to the list as well.
    ZoneSumBlocks blocks(rowColumnRange, firstOwnRow, lastOwnRow, ncols, std::move(statistics));
    blocks.ForEachRow([&](int r) {
        for (int c = rowColumnRange[r].firstColumn; c <= rowColumnRange[r].lastColumn; ++c) {
            if (!DomainCell(r, c)) continue;
            const int zone = ZoneOf(r, c);
            potTranspirationStat[0].writer->AddValue(r, c, zone, potTranspiration[0][r][c], 1.0);
            potInterceptionStat[0].writer->AddValue(r, c, zone, potInterception[0][r][c], 1.0);
            if (method == 1) {
                for (int l = 1; l <= layers; ++l) {
                    const bool has = HasLanduse(l, r, c);
                    // A cell without this layer adds 0 instead of being left out, so it still
                    // counts in its zone. The other three methods add nothing for single layers,
                    // only for the total.
                    potTranspirationStat[l].writer->AddValue(r, c, zone, has ? potTranspiration[l][r][c] : 0.0, 1.0);
                    potInterceptionStat[l].writer->AddValue(r, c, zone, has ? potInterception[l][r][c] : 0.0, 1.0);
                }
            }
            potEvaporationStat.writer->AddValue(r, c, zone, potEvaporation[r][c], 1.0);
            radiationStatistic.writer->AddValue(r, c, zone, correctedRadiation[r][c], 1.0);
            cloudinessStatistic.writer->AddValue(r, c, zone, cloudiness[r][c], 1.0);
        }
    });
    // Every statistic is completed, including the layers that got no values this step. The grids
    // are written under the table entries kept by RegisterOutputs.
    for (int n = 0; n <= layers; ++n) {
        potTranspirationStat[n].writer->CompleteStep(year, month, day, hour, minute, 1);
        WriteIntervalOutput(potTranspirationIndex[n], true, false);
        potInterceptionStat[n].writer->CompleteStep(year, month, day, hour, minute, 1);
        WriteIntervalOutput(potInterceptionIndex[n], true, false);
    }
    potEvaporationStat.writer->CompleteStep(year, month, day, hour, minute, 1);
    WriteIntervalOutput(singleIndex[0], true, false);
    radiationStatistic.writer->CompleteStep(year, month, day, hour, minute, 1);
    cloudinessStatistic.writer->CompleteStep(year, month, day, hour, minute, 1);
}

}  // namespace fluvor
