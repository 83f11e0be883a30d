// One step of the interception model: canopy snow where the method holds it,
// then the store of every land-use layer, the glaciated share of the cell,
// statistics and output.
#include <cmath>
#include <utility>
#include <vector>

#include "evapo/arcveg_share.h"
#include "evapo/interception_kernels.h"
#include "evapo/interzeptionsmodellklasse.h"
#include "framework/process_model_support.h"
#include "framework/row_column_range.h"
#include "framework/tracer_grid_record.h"
#include "framework/tracer_settings.h"
#include "framework/zone_sum_blocks.h"
#include "tables/landuse_entry_lookup.h"
#include "tables/landuse_table_entry.h"

namespace fluvor {

namespace {

// The same value as the kernels' own freezing point, so 0 degC on the temperature grid lands
// exactly on their thaw threshold.
constexpr double kFreezingK = 273.16;

}  // namespace

// Without a region grid each cell inside the zones counts as this process's own. The zone test
// comes first, so callers may use the zone as an index once this returns true.
bool interzeptionsmodellklasse::OwnCell(int r, int c) const {
    if (zoneGrid == nullptr || zoneGrid[r][c] == nodata) return false;
    return mpiRegions == nullptr || static_cast<int>(mpiRegions[r][c]) == processNumber;
}

// Storage capacity of layer l in mm, growing with its leaf area: an IntercepCap of 0.3 at a leaf
// area index of 4 gives 1.2. A land use without a table entry is treated like one without
// IntercepCap.
double interzeptionsmodellklasse::Capacity(int l, int r, int c) const {
    const LanduseTableEntry* use = LanduseEntryAt(landuseTable, landuse[l][r][c]);
    // A land use without IntercepCap (-1) holds the section's water layer
    // thickness per unit of leaf area.
    const double cap = use != nullptr ? use->GetIntercepCap() : -1.0;
    const double lai = leafAreaIndex[l][r][c];
    return cap < 0.0 ? lai * maxWaterThickness : cap * lai;
}

// The stack frees the grids it is given, so it gets a copy; handing over airTemperature itself
// would leave that pointer dangling once the grid dropped out. Cells of other processes get 0,
// which does no harm as the mean is only asked for own cells.
void interzeptionsmodellklasse::PushTemperature() {
    double** copy = matrix(firstOwnRow, lastOwnRow, 1, ncols, nrows);
    for (int r = firstOwnRow; r <= lastOwnRow; ++r)
        for (int c = rowColumnRange[r].firstColumn; c <= rowColumnRange[r].lastColumn; ++c)
            copy[r][c] = (mpiRegions == nullptr || static_cast<int>(mpiRegions[r][c]) == processNumber)
                             ? airTemperature[r][c]
                             : 0.0;
    temperatureStack->Push(copy);
}

// Runs the tracers through layer 1 with the same input, coverage and capacity as the bucket. The
// throughfall's concentration goes to fluxGrid, while concentrationGrid is updated in place and
// carries the store's tracer into the next step.
void interzeptionsmodellklasse::TracerBucket(int r, int c, double x, double storeBefore) {
    const double V = coverage[1][r][c];
    const double C = Capacity(1, r, c);
    for (int t = 1; t <= tracerCount; ++t) {
        TracerGridRecord& g = tracerGrids[static_cast<std::size_t>(t)];
        const TracerSpec& spec = tracerSettings[t];
        g.fluxGrid[r][c] = InterceptionTracer(spec.evaporating != 0, g.decayFactor, spec.maxConc,
                                              tracerInflow[static_cast<std::size_t>(t)][r][c], x, V, C, storeBefore,
                                              g.concentrationGrid[r][c]);
    }
}

// Must follow the update of storage[0], which is the weight of a tracer that evaporates with the
// water.
void interzeptionsmodellklasse::AddTracerStatistics(int r, int c, int zone) {
    for (int t = 1; t <= tracerCount; ++t) {
        TracerGridRecord& g = tracerGrids[static_cast<std::size_t>(t)];
        // A concentration counts by the water it is in, a mass by the cell.
        if (tracerSettings[t].evaporating != 0)
            g.statistics->AddValue(r, c, zone, g.concentrationGrid[r][c], storage[0][r][c]);
        else
            g.statistics->AddValue(r, c, zone, g.concentrationGrid[r][c], 1.0);
    }
}

// Takes the cell's water input through the canopy snow, fills the canopy grids and returns the
// liquid part, which becomes the input of the layer stores. The solid part is left in the
// kUnloadSolid grid and does not pass through those stores.
double interzeptionsmodellklasse::CanopyCell(int r, int c, double P, double laiSum, double maxRoughness, int zone,
                                             double weight) {
    double** const* g = canopy;
    const double Ta = airTemperature[r][c];
    double liquid;
    // Written as negated comparisons so that a NaN sum or roughness also counts as no canopy.
    if (!(laiSum > minLai) || !(maxRoughness > minRoughness)) {
        // No canopy to hold snow: what it still held falls now, with the input.
        g[kUnloadSolid][r][c] = g[kLoad][r][c] > 0.0 ? g[kLoad][r][c] : 0.0;
        liquid = P;
        g[kUnloadLiquid][r][c] = P;
        g[kTemperature][r][c] = Ta;
        g[kHumidity][r][c] = humidity[r][c];
        g[kRadiation][r][c] = radiation[r][c];
        g[kWind][r][c] = wind[r][c];
        g[kLongwave][r][c] = 0.0;
        g[kAlbedo][r][c] = 0.2;
        g[kLoad][r][c] = 0.0;
        g[kAge][r][c] = 0.0;
        g[kSublimation][r][c] = 0.0;
        // The energy-balance grids are touched only when that switch is on, here as well as in the
        // statistics and the output. The air temperature is also kept as the old canopy
        // temperature, so a canopy that appears later starts from it.
        if (energyBalance) {
            g[kEnergyBalance][r][c] = 0.0;
            g[kCanopyTemperature][r][c] = Ta + 273.15;
            g[kCanopyTemperatureOld][r][c] = Ta + 273.15;
            g[kDummy][r][c] = 0.0;
        }
    } else {
        CanopyInput in;
        in.airTemperature = Ta + kFreezingK;
        const double mean = temperatureStack->CellMean(r, c);
        // An empty store (steps longer than a day) has no recent past: the
        // air of the step stands for it.
        in.meanTemperature = (mean == nodata ? Ta : mean) + kFreezingK;
        // The grid holds a fraction, the kernels work in percent: 0.8 becomes 80, and the result
        // is divided by 100 again below.
        in.humidity = humidity[r][c] * 100.0;
        in.radiation = radiation[r][c];
        in.wind = wind[r][c];
        in.cloudiness = cloudinessGrid[r][c];
        in.input = P;
        // The split takes degC, unlike the temperatures in the input struct, which are in K.
        SplitPrecipitation(Ta, T0R, transzone, P, in.snow, in.rain);
        in.seconds = timeInterval * 60.0;
        in.lai = laiSum * laiScaling;
        in.albedo = g[kAlbedo][r][c];
        in.load = g[kLoad][r][c];
        in.age = g[kAge][r][c];
        // The energy balance reflects with the albedo from before this step, not with the one
        // CanopySnowModel returns.
        const double previousAlbedo = g[kAlbedo][r][c];
        const CanopyOutput out = CanopySnowModel(in);
        double longwave = out.longwave;
        if (energyBalance) {
            // The balance is solved only where snow lies below. Elsewhere the canopy takes the
            // below-canopy air temperature, which also becomes the previous temperature of the
            // next step.
            if (snowTotal[r][c] > 0.0) {
                CanopyEnergyInput e;
                e.airTemperature = in.airTemperature;
                e.humidity = in.humidity;
                e.wind = in.wind;
                e.input = P;
                e.cloudiness = in.cloudiness;
                e.radiation = in.radiation;
                e.lai = in.lai;
                const double ts = surfaceTemperature[r][c];
                // Without a surface temperature the snow is taken as 0.5 K colder than the air
                // below the canopy.
                e.surfaceTemperature = ts > -9999.0 ? ts : out.temperature - 0.5;
                e.groundAlbedo = snowAlbedo[r][c];
                e.canopyAlbedo = previousAlbedo;
                const double old = g[kCanopyTemperatureOld][r][c];
                // 0 K cannot be a real canopy temperature, so it marks a cell without a previous
                // one; the start is then 0.5 K above the air below the canopy.
                e.previousTemperature = old != 0.0 ? old : out.temperature + 0.5;
                e.seconds = in.seconds;
                const CanopyTemperature t = SolveCanopyTemperature(e, out.temperature);
                g[kEnergyBalance][r][c] = t.residual;
                g[kCanopyTemperature][r][c] = t.temperature;
                g[kCanopyTemperatureOld][r][c] = t.temperature;
                g[kDummy][r][c] = t.difference;
                // Replaces the radiation from CanopySnowModel, which takes the canopy to be as
                // warm as the air, by the one from the solved canopy temperature.
                longwave = t.longwave;
            } else {
                g[kEnergyBalance][r][c] = 0.0;
                g[kCanopyTemperature][r][c] = out.temperature;
                g[kCanopyTemperatureOld][r][c] = out.temperature;
                g[kDummy][r][c] = 0.0;
            }
        }
        liquid = out.liquid;
        g[kUnloadLiquid][r][c] = out.liquid;
        g[kUnloadSolid][r][c] = out.solid;
        g[kTemperature][r][c] = out.temperature - kFreezingK;
        g[kHumidity][r][c] = out.humidity / 100.0;
        g[kRadiation][r][c] = out.radiation;
        g[kWind][r][c] = out.wind;
        g[kLongwave][r][c] = longwave;
        g[kAlbedo][r][c] = out.albedo;
        g[kLoad][r][c] = out.load;
        g[kAge][r][c] = out.age;
        g[kSublimation][r][c] = out.sublimation;
    }
    // Used as a count, kEnergyBalance cuts off itself and what follows it in Canopy. Grids that
    // exist without the energy balance must therefore stand before it.
    const int count = energyBalance ? kCanopyGrids : kEnergyBalance;
    // kLongwave has no statistics: it is skipped here and at the reset, and it is absent from both
    // order lists at the end of the step.
    for (int k = 0; k < count; ++k)
        if (k != kLongwave) canopyStat[k].writer->AddValue(r, c, zone, g[k][r][c], weight);
    return liquid;
}

// Runs one step: reset the zone sums, store the air temperature if due, compute the rows, then
// complete the statistics and write the grids. Index 0 of the layer arrays holds the cell's total,
// 1 to L the layers. With flowControl 0 nothing is changed, not even the remembered time.
void interzeptionsmodellklasse::ComputeInterception(long minute, long hour, long day, long month, long year) {
    if (flowControl == 0) return;
    SetStepTime(minute, hour, day, month, year);
    const int L = layers;
    for (int i = 0; i <= L; ++i) {
        evaporationStat[i].writer->ResetZones();
        storageStat[i].writer->ResetZones();
        throughfallStat[i].writer->ResetZones();
    }
    for (int t = 1; t <= tracerCount; ++t) tracerGrids[static_cast<std::size_t>(t)].statistics->ResetZones();
    const int canopyCount = energyBalance ? kCanopyGrids : kEnergyBalance;
    if (canopySnow) {
        // The minute is left out on purpose of the test: steps of 10 minutes push once per hour,
        // at the first call of that hour. Pushing ahead of the cell loop lets the mean include the
        // air of this step.
        if (hour != previousHour || day != previousDay || month != previousMonth || year != previousYear)
            PushTemperature();
        for (int k = 0; k < canopyCount; ++k)
            if (k != kLongwave) canopyStat[k].writer->ResetZones();
    }
    // Only the last digit chooses the demand: methods 1 and 11 evaporate against the potential
    // transpiration, 2 and 12 against the potential interception evaporation.
    const bool byTranspiration = method % 10 == 1;
    const bool arcVeg = arcVegSwitch > 0;

    // Cells are independent; only the statistics are shared, and they add in
    // fixed blocks of rows.
    std::vector<zonalstatistic*> statistics;
    // This list has to name each statistic the row function adds to; one that is newly added to
    // there belongs here too.
    for (int i = 0; i <= L; ++i)
        for (Statistic* stat : {&evaporationStat[i], &storageStat[i], &throughfallStat[i]})
            statistics.push_back(stat->writer.get());
    for (int t = 1; t <= tracerCount; ++t) statistics.push_back(tracerGrids[static_cast<std::size_t>(t)].statistics.get());
    if (canopySnow)
        for (int k = 0; k < canopyCount; ++k)
            if (k != kLongwave) statistics.push_back(canopyStat[k].writer.get());
    ZoneSumBlocks blocks(rowColumnRange, firstOwnRow, lastOwnRow, ncols, std::move(statistics));
    blocks.ForEachRow([&](int r) {
        for (int c = rowColumnRange[r].firstColumn; c <= rowColumnRange[r].lastColumn; ++c) {
            if (!OwnCell(r, c)) {
                // The stores are not marked with no-data here, only evaporation and throughfall.
                for (int i = 0; i <= L; ++i) {
                    evaporation[i][r][c] = nodata;
                    throughfall[i][r][c] = nodata;
                }
                continue;
            }
            // Safe as an index only after OwnCell has ruled out the no-data zone.
            const int zone = zoneIndex[static_cast<int>(zoneGrid[r][c])];
            double g = glacier ? glacier[r][c] : 0.0;
            // A negative glacier value, such as no-data, counts as free of ice. From here on g and
            // land add up to 1.
            g = g < 0.0 ? 0.0 : (g > 1.0 ? 1.0 : g);
            const double land = 1.0 - g;
            const double Pin = waterInput[r][c];
            if (g < 1.0) {
                // The canopy is judged for the cell as a whole, by the leaf area of all layers
                // together and the roughness of the roughest one.
                double laiSum = 0.0, maxRoughness = 0.0;
                for (int l = 1; l <= L; ++l) {
                    laiSum += leafAreaIndex[l][r][c];
                    if (roughness[l][r][c] > maxRoughness) maxRoughness = roughness[l][r][c];
                }
                double P = Pin;
                // Must run before the stores, since the liquid water it returns is their input.
                // Pin keeps the original input for the glacier's share further down.
                if (canopySnow) P = CanopyCell(r, c, Pin, laiSum, maxRoughness, zone, land);
                if (L == 1) {
                    // Has to come before InterceptionBucket, which overwrites storage[1] through
                    // its reference; the tracer needs the store from before the input.
                    if (tracerCount > 0) TracerBucket(r, c, P, storage[1][r][c]);
                    const BucketStep b =
                        InterceptionBucket(P, coverage[1][r][c], Capacity(1, r, c), 1.0, byTranspiration,
                                           potInterception[1][r][c], storage[1][r][c], potTranspiration[1][r][c]);
                    evaporation[1][r][c] = b.evaporation;
                    throughfall[1][r][c] = b.throughfall;
                    evaporation[0][r][c] = evaporation[1][r][c];
                    potTranspiration[0][r][c] = potTranspiration[1][r][c];
                    storage[0][r][c] = storage[1][r][c];
                    throughfall[0][r][c] = throughfall[1][r][c];
                    evaporationStat[1].writer->AddValue(r, c, zone, evaporation[1][r][c], land);
                    storageStat[1].writer->AddValue(r, c, zone, storage[1][r][c], land);
                    throughfallStat[1].writer->AddValue(r, c, zone, throughfall[1][r][c], land);
                    AddTracerStatistics(r, c, zone);
                } else {
                    // The totals are built up anew from the layers. The potential transpiration of
                    // index 0 is not cleared, because each layer takes its reduction off the value
                    // already there.
                    evaporation[0][r][c] = throughfall[0][r][c] = storage[0][r][c] = 0.0;
                    double passed = P;
                    for (int l = 1; l <= L; ++l) {
                        // Stacked layers pass water down: with P 5 and a throughfall of 3 from
                        // layer 1, layer 2 receives 3. With ArcVeg the layers stand side by side
                        // and each receives 5.
                        const double x = (l == 1 || arcVeg) ? P : passed;
                        if (!(landuse[l][r][c] > nodata)) {
                            // A layer without vegetation holds nothing back:
                            // its input (and anything it still stored) goes on,
                            // with ArcVeg on the share of the cell it covers.
                            evaporation[l][r][c] = 0.0;
                            throughfall[l][r][c] = x + storage[l][r][c];
                            storage[l][r][c] = 0.0;
                            if (!arcVeg) {
                                passed = throughfall[l][r][c];
                                throughfall[0][r][c] = passed;
                            } else {
                                throughfall[0][r][c] += ArcVegShare(arcVegFraction[l][r][c]) * throughfall[l][r][c];
                            }
                        } else {
                            // Example with w 0.5, a store of 2 and a demand of 0.4: the store
                            // could give 1 as a cell mean, 0.4 evaporates, and the store falls by
                            // 0.8 to 1.2.
                            const double w = arcVeg ? ArcVegShare(arcVegFraction[l][r][c]) : 1.0;
                            const BucketStep b = InterceptionBucket(x, coverage[l][r][c], Capacity(l, r, c), w,
                                                                    byTranspiration, potInterception[l][r][c],
                                                                    storage[l][r][c], potTranspiration[l][r][c]);
                            potTranspiration[0][r][c] -= b.transpirationReduction;
                            evaporation[l][r][c] = b.evaporation;
                            throughfall[l][r][c] = b.throughfall;
                            // Added without w even under ArcVeg, because the bucket already
                            // returns evaporation as a mean over the cell, unlike throughfall and
                            // store.
                            evaporation[0][r][c] += b.evaporation;
                            if (!arcVeg) {
                                // Assigned, not added: after the loop the total is what leaves the
                                // lowest layer, while the stores of all layers add up.
                                throughfall[0][r][c] = b.throughfall;
                                storage[0][r][c] += storage[l][r][c];
                                passed = b.throughfall;
                            } else {
                                // Each layer covers its fraction of the cell and
                                // takes the whole input there: its throughfall,
                                // like its store, counts for that fraction only.
                                throughfall[0][r][c] += w * b.throughfall;
                                storage[0][r][c] += w * storage[l][r][c];
                            }
                        }
                        evaporationStat[l].writer->AddValue(r, c, zone, evaporation[l][r][c], land);
                        storageStat[l].writer->AddValue(r, c, zone, storage[l][r][c], land);
                        throughfallStat[l].writer->AddValue(r, c, zone, throughfall[l][r][c], land);
                    }
                }
                // Taken before the glacier's share is mixed into the throughfall, so these values
                // describe the land part and carry its weight.
                evaporationStat[0].writer->AddValue(r, c, zone, evaporation[0][r][c], land);
                storageStat[0].writer->AddValue(r, c, zone, storage[0][r][c], land);
                throughfallStat[0].writer->AddValue(r, c, zone, throughfall[0][r][c], land);
            }
            // Example with Pin 10, g 0.3 and a land throughfall of 8: methods above 10 give 3 +
            // 5.6 = 8.6, the others keep 8.
            if (g > 0.0) {
                // From this share on the cell counts as all ice. The throughfall is cleared first,
                // since with g 1 the land part was skipped and the grid still holds the last
                // step's value; the mix below then yields g * Pin.
                if (g >= 0.99999) {
                    for (int i = 0; i <= L; ++i) {
                        evaporation[i][r][c] = 0.0;
                        storage[i][r][c] = 0.0;
                    }
                    throughfall[0][r][c] = 0.0;
                }
                // Ahead of the snow model (methods above 10) the throughfall is
                // the input of both parts of the cell, the glacier's too: the
                // cell's mean. Behind it the soil of the land beside the
                // glacier takes it per area of that land, the glacier's
                // share of the water input having left through the glacier.
                if (method > 10 || g >= 0.99999) throughfall[0][r][c] = g * Pin + land * throughfall[0][r][c];
                AddTracerStatistics(r, c, zone);
                // The ice part enters with value 0 and weight g, which together with the land's
                // weight makes up the whole cell: 8 on 0.7 of the cell averages to 5.6.
                for (int i = 0; i <= L; ++i) {
                    evaporationStat[i].writer->AddValue(r, c, zone, 0.0, g);
                    storageStat[i].writer->AddValue(r, c, zone, 0.0, g);
                    throughfallStat[i].writer->AddValue(r, c, zone, 0.0, g);
                }
            }
        }
    });

    if (canopySnow) {
        // Both lists hold the same grids but in different orders, one for the grid output and one
        // for the statistics. The test against canopyCount drops the energy-balance entries when
        // that switch is off.
        static const Canopy kOutputOrder[] = {kTemperature,
                                              kHumidity,
                                              kRadiation,
                                              kWind,
                                              kAge,
                                              kAlbedo,
                                              kLoad,
                                              kSublimation,
                                              kUnloadSolid,
                                              kUnloadLiquid,
                                              kEnergyBalance,
                                              kCanopyTemperature,
                                              kCanopyTemperatureOld,
                                              kDummy};
        static const Canopy kStatOrder[] = {kTemperature,
                                            kHumidity,
                                            kRadiation,
                                            kWind,
                                            kLoad,
                                            kAge,
                                            kAlbedo,
                                            kSublimation,
                                            kUnloadSolid,
                                            kUnloadLiquid,
                                            kEnergyBalance,
                                            kCanopyTemperature,
                                            kCanopyTemperatureOld,
                                            kDummy};
        for (const Canopy k : kOutputOrder)
            if (k < canopyCount) WriteIntervalOutput(canopyIndex[k], true, false);
        for (const Canopy k : kStatOrder)
            if (k < canopyCount) canopyStat[k].writer->CompleteStep(year, month, day, hour, minute, 1);
    }
    // Completing a step needs the sums of all rows, so this stays behind the row loop.
    for (int i = 0; i <= L; ++i) {
        evaporationStat[i].writer->CompleteStep(year, month, day, hour, minute, 1);
        storageStat[i].writer->CompleteStep(year, month, day, hour, minute, 1);
        throughfallStat[i].writer->CompleteStep(year, month, day, hour, minute, 1);
        WriteIntervalOutput(throughfallIndex[i], true, false);
        WriteIntervalOutput(evaporationIndex[i], true, false);
        WriteIntervalOutput(storageIndex[i], true, false);
    }
    for (int t = 1; t <= tracerCount; ++t) {
        TracerGridRecord& g = tracerGrids[static_cast<std::size_t>(t)];
        g.statistics->CompleteStep(year, month, day, hour, minute, 1);
        WriteIntervalOutput(g.concentrationIndex, true, false);
    }
    // Remembered for the next call, which compares hour, day, month and year to decide whether to
    // push the temperature again.
    previousMinute = minute;
    previousHour = hour;
    previousDay = day;
    previousMonth = month;
    previousYear = year;
}

}  // namespace fluvor
