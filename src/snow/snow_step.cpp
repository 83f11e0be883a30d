// The snow model's step: the values of the day, the cell step of every own
// cell in a parallel loop over rows (kernel, melt, holding capacity, tracers,
// snow days and age, albedo), and at the end of the step the statistics and
// the interval output of its grids.
#include <algorithm>
#include <cmath>

#include "framework/first_row_error.h"
#include "framework/process_model_support.h"
#include "framework/thread_share.h"
#include "framework/tracer_settings.h"
#include "framework/zone_sum_blocks.h"
#include "gridio/row_exchange.h"
#include "parallel/process.h"
#include "snow/schneemodellklasse.h"
#include "snow/snow_energy_balance.h"
#include "snow/snow_kernels.h"
#include "tables/landuse_table_entry.h"

namespace fluvor {

namespace {

// Snow (mm of water) above which the albedo a step sets for the next is the
// snow's.
constexpr double kNextStepSnowCover = 5.0;

// For these methods ComputeCellSnow enlarges the snowfall by the cell's deposition index; with the
// others the snowfall share of the precipitation stays as it falls.
bool DepositionMethod(int method) {
    return method == 7 || method == 9 || method == 10 || method == 11 || method == 13 || method == 14;
}

// The monthly table at day D of month m: between the middles of the months,
// index 0 and 13 reaching into the neighbouring years.
double DayValue(modelobject& model, const std::array<double, 14>& t, long day, long month) {
    // The month must lie in 1..12, so that m - 1 and m + 1 stay within the 14 entries. Up to day
    // 15 the nodes are -15 and 15, afterwards 16 and the month's length plus 16, so days 15 and 16
    // both sit on a node holding t[m]. In a month of 31 days with t[m] = 2 and t[m + 1] = 3, day
    // 31 lies 15/31 of the way from 16 to 47, which on a straight line gives about 2.48.
    const auto m = static_cast<std::size_t>(month);
    if (day <= 15) return model.Interpolate(-15, t[m - 1], 15, t[m], static_cast<double>(day));
    return model.Interpolate(16, t[m], model.monthLength[m] + 16, t[m + 1], static_cast<double>(day));
}

}  // namespace

// Handles the share w of a step at temperature T: splits the precipitation, adds w times both
// parts to the storages and returns a potential melt, already weighted by w. For the index methods
// the melt is not taken from the storages here; ComputeCellStep does that afterwards with
// MeltAndDrain. With second set, the split is not made again but read from the snowfall and rain
// grids, so an earlier pass over the cell in the same step must have filled them.
double schneemodellklasse::ComputeCellSnow(int r, int c, double T, double w, double extraSnowfall,
                                           double& snowFraction, double& solid, double& liquid, double& total,
                                           double& snowTemperature, double& surfaceTemperature, double& sublimation,
                                           double& energyBalance, bool second) {
    sublimation = 0;
    energyBalance = 0;
    double** snowGrid = grids[kSnowFraction].data;
    double** rainGrid = grids[kRainFraction].data;
    const double P = precipitationInput[r][c];
    // Precipitation on a lake with water on it is rain.
    if (lakeSwitch != 0 && lakeCodes[r][c] > 0 && ponding[r][c] > 0)
        snowFraction = 0;
    else
        snowFraction = SnowFallShare(T, T0R, transzone);
    double S = 0, Rn = 0;
    if (!second) {
        S = snowFraction * P;
        Rn = (1 - snowFraction) * P;
        rainGrid[r][c] = Rn;
        if (DepositionMethod(method)) {
            const double extra = S * depositionIndex[r][c];
            precipitationInput[r][c] = P + extra;
            S += extra;
        }
        // Added after the deposition index has been applied, so this snow is not enlarged by it,
        // and it stays out of the precipitation grid. It does count in the snowfall grid and,
        // through w, in the solid storage.
        S += extraSnowfall;
        snowGrid[r][c] = S;
    } else {
        S = snowGrid[r][c];
        Rn = rainGrid[r][c];
    }
    // S and Rn are amounts for the whole step, hence the weight: a night part with w = 0.4 and a
    // day part with w = 0.6 together put in one full step's amount.
    solid += w * S;
    liquid += w * Rn;
    total = solid + liquid;
    if (layeredSnowActive && S > 0) AddLayeredSnowMass(r, c, w, S, airTemperature[r][c], second);
    // Method 0 still gathers snow and rain in the storages but has no melt, so this return must
    // come after the amounts have been added.
    if (method == 0) return 0;
    if (IsEnergyBalanceMethod())
        return ComputeEnergyBalanceCell(*this, r, c, T, w, solid, liquid, total, snowTemperature, surfaceTemperature,
                                        sublimation, energyBalance, second);
    // At or below the melt threshold there is no potential melt. Methods 3 and 4 refreeze here,
    // which changes the storages directly through the references; the other index methods leave
    // the liquid water as it is.
    if (T <= T0) {
        if (method == 3 || method == 4) Refreeze(w, CRFR, dayRmf, T, T0, stepsPerDay, solid, liquid);
        return 0;
    }
    // Tested after the new snow was added, so snow that fell in this step can melt in it too.
    // Without solid snow there is nothing to melt, and the methods above 4 mark both temperatures
    // as having no value.
    if (solid <= 0) {
        if (method > 4) {
            snowTemperature = nodata;
            surfaceTemperature = nodata;
        }
        return 0;
    }
    IndexMeltInput in;
    in.method = method;
    in.airTemperature = T;
    in.meltThreshold = T0;
    in.ddf = dayDdf;
    in.ddfBase = dayDdfBase;
    in.ddfWind = dayDdfWind;
    // Wind, vapour pressure and radiation correction are optional grids. Where one is null the
    // kernel gets 0 for the first two but -1 for the radiation correction, so an absent correction
    // differs from one of 0.
    in.wind = windSpeed ? windSpeed[r][c] : 0.0;
    in.rmf = dayRmf;
    in.stepsPerDay = stepsPerDay;
    in.precipitation = precipitationInput[r][c];
    in.vapourPressure = vaporPressure ? vaporPressure[r][c] : 0.0;
    in.radiationCorrection = radiationCorrection ? radiationCorrection[r][c] : -1.0;
    // The kernel is given the day's factors and the steps per day, not the share w, so the part's
    // share is applied to its result here.
    return IndexMelt(in) * w;
}

// Returns the potential melt of a whole step. Steps of up to 720 minutes take one pass at the air
// temperature; longer ones take a night pass with weight d and a day pass with weight 1 - d. Both
// work on the same solid and liquid references, so the day pass starts from the storages the night
// pass left, while the night's potential melt is merely summed and not yet drained.
double schneemodellklasse::ComputeStepSnow(int r, int c, double extraSnowfall, double& solid, double& liquid,
                                           double& snowTemperature, double& surfaceTemperature, double& sublimation,
                                           double& energyBalance, bool second) {
    double fs = 0, unusedTotal = 0;
    const double Tg = airTemperature[r][c];
    if (timeStep <= 720)
        return ComputeCellSnow(r, c, Tg, 1.0, extraSnowfall, fs, solid, liquid, unusedTotal, snowTemperature,
                               surfaceTemperature, sublimation, energyBalance, second);
    const double d = nightShare;
    // ComputeCellSnow sets its sublimation argument to 0 on entry. The night's amount therefore
    // needs a variable of its own, or the day pass would wipe it out before the two are added.
    double nightSublimation = 0;
    double M = ComputeCellSnow(r, c, nightTemperature[r][c], d, extraSnowfall, fs, solid, liquid, unusedTotal,
                               snowTemperature, surfaceTemperature, nightSublimation, energyBalance, second);
    double& snowfall = grids[kSnowFraction].data[r][c];
    double& rain = grids[kRainFraction].data[r][c];
    // Copies, because snowfall and rain refer to the grid cells that the day pass overwrites with
    // its own split.
    const double nightSnowfall = snowfall, nightRain = rain;
    M += ComputeCellSnow(r, c, Tg, 1.0 - d, extraSnowfall, fs, solid, liquid, unusedTotal, snowTemperature,
                         surfaceTemperature, sublimation, energyBalance, second);
    sublimation += nightSublimation;
    // Each part splits the precipitation at its own temperature and puts its
    // share of it into the storages; the step's snowfall and rain are what
    // both parts put there. The soil takes this rain besides the melt of
    // the snow layers, and the statistics count it.
    if (!second) {
        // With d = 0.4, a night snowfall of 10 and a day snowfall of 2 this stores 4 + 1.2 = 5.2.
        // A later pass with second set reads that mean in both parts, and 0.4 * 5.2 + 0.6 * 5.2 is
        // again 5.2, so it puts in the same mass. For that reason the mean is not formed again
        // when second is set.
        snowfall = d * nightSnowfall + (1.0 - d) * snowfall;
        rain = d * nightRain + (1.0 - d) * rain;
    }
    return M;
}

double schneemodellklasse::CellLanduseAlbedo(int r, int c) const {
    // The grid holds a position in the land use table, and entry 0 of the table gives the highest
    // valid one. The negated comparison also sends NaN to the bare albedo, before the value is
    // cast to an index. The date used is intervalDate, which ComputeSnow must have set for the
    // step.
    const double position = landuse[1][r][c];
    if (landuseTable == nullptr || !(position >= 1.0) || position > landuseTable[0].GetCode())
        return bareAlbedo[r][c];
    return landuseTable[static_cast<int>(position)].GetAlbedoForDate(writer, intervalDate.day, intervalDate.month,
                                                                     intervalDate.year, 1, r, c, elevation[r][c]);
}

// Selects the cells of the parallel loop: inside the domain, owned by this process and, during
// spin-up with a master grid, a master cell. FinishSnowStep does not apply the last test: it calls
// CopyUnitMasters first and then counts the other own cells as well.
bool schneemodellklasse::ComputedCell(int r, int c) const {
    if (zoneGrid[r][c] == nodata) return false;
    if (mpiRegions != nullptr && static_cast<int>(mpiRegions[r][c]) != processNumber) return false;
    return spinUpSwitch == 0 || masterHruGrid == nullptr || masterHruGrid[r][c] != nodata;
}

// Runs one cell through the step. The order matters: the albedo and the tracer inflow use the
// storages as the last step left them, then ComputeStepSnow adds the precipitation and finds the
// potential melt, MeltAndDrain turns it into outflow, and the tracers leave with that outflow.
// Cells with a glacier fraction above 0 branch off to the glacier routines, but end in
// FinishCellStep too.
void schneemodellklasse::ComputeCellStep(int r, int c) {
    double& solid = grids[kSolid].data[r][c];
    double& liquid = grids[kLiquid].data[r][c];
    double& age = grids[kSnowAge].data[r][c];
    double& outflow = grids[kOutflow].data[r][c];
    double& melt = grids[kMelt].data[r][c];
    const double Tg = airTemperature[r][c];
    const double P = precipitationInput[r][c];
    // Both are assigned further down only if water drains, so without this reset a dry step would
    // repeat the last step's values.
    outflow = 0;
    melt = 0;
    if (layeredSnowActive && layeredLiquid != nullptr) {
        // Level 0 of the liquid stack carries this step's melt to the layers.
        layeredLiquid[r][c][0] = 0;
        // The energy balance books its own sublimation into the layers as it
        // happens; the grid then holds that, not evaporation still to take.
        if (snowEvaporation != nullptr && snowEvaporation[r][c] > 0 && !IsEnergyBalanceMethod())
            AddLayeredSnowMass(r, c, 1, -snowEvaporation[r][c], Tg, false);
    }
    // The cover limit here is 2.5 mm, lower than the 5 mm FinishCellStep uses for the next step.
    // The age is still that of the end of the last step.
    albedo[r][c] = SnowCoverAlbedo(solid + liquid, 2.5, CellLanduseAlbedo(r, c), ALBsnow_min, ALBsnow_max, age, Tg);

    if (glacierFraction) {
        grids[kMeltFromFirn].data[r][c] = 0;
        grids[kMeltFromIce].data[r][c] = 0;
        const double v = glacierFraction[r][c];
        if (glacierMethod > 10) {
            // Keeps the fraction the cell has at the start of the step, before the dynamic glacier
            // routine runs.
            grids[kFractionOld].data[r][c] = v;
            grids[kGlacierSnowMelt].data[r][c] = 0;
        }
        if (v > 0) {
            const double code = subbasinGrid[r][c];
            // A code outside 1..maxSubbasinCode gets index 0, which FinishSnowStep treats as no
            // sub-basin; the range test also keeps the array access within bounds.
            const int i = code >= 1 && code <= maxSubbasinCode ? subbasinIndex[static_cast<int>(code)] : 0;
            if (glacierMethod > 10)
                DynamicGlacierCellStep(r, c, std::min(v, 1.0), i);
            else
                GlacierCellStep(r, c, v, i);
            FinishCellStep(r, c);
            return;
        }
    }
    for (int t = 1; t <= tracerCount; ++t) {
        const TracerGridRecord& g = tracerGrids[static_cast<std::size_t>(t)];
        const TracerSpec& spec = tracerSettings[t];
        double& store = g.concentrationGrid[r][c];
        // Decay comes before the inflow, so what arrives in this step is not decayed until the
        // next.
        if (spec.radioactive != 0) store *= g.decayFactor;
        if (P > 0) {
            const double cin = tracerInflow[static_cast<std::size_t>(t)][r][c];
            // An evaporating tracer's store is a concentration and is mixed with the snow water
            // present before the precipitation is added. For the others it is a mass: a store of
            // 20 with P = 5 at concentration 2 becomes 30. This must stay ahead of
            // ComputeStepSnow, which changes solid and liquid.
            store = spec.evaporating != 0 ? MixConcentration(store, cin, solid + liquid, P) : store + P * cin;
        }
    }
    const double extraSnowfall = canopyUnload ? canopyUnload[r][c] : 0.0;
    double sub = 0, eb = 0;
    const bool energyBalance = IsEnergyBalanceMethod();
    // The energy balance continues from the temperatures of the last step and writes the new ones
    // back below. For the index methods these are placeholders that are not stored.
    double snowTemp = energyBalance ? grids[kSnowTemp].data[r][c] : nodata;
    double surfTemp = energyBalance ? grids[kSurfTemp].data[r][c] : nodata;
    const double M = ComputeStepSnow(r, c, extraSnowfall, solid, liquid, snowTemp, surfTemp, sub, eb, false);
    if (energyBalance) StoreEnergyBalanceValues(*this, r, c, snowTemp, surfTemp, sub, eb);
    // A negative potential here is the wet rain-on-snow branch just above
    // the threshold.
    double m = 0;
    // M is a potential; m receives the melt that took place, and solid and liquid are updated by
    // reference. The return value is the water beyond what the snow holds, with CWH as its holding
    // capacity.
    const double drained = MeltAndDrain(M, CWH, solid, liquid, m);
    // Booked whether or not anything drains, unlike the melt grid, which stays 0 while the snow
    // holds the meltwater.
    BookLayeredSnowMelt(r, c, m, Tg);
    if (drained > 0) {
        outflow = drained;
        if (m > 0) melt = m;
    }
    // A cell without glacier keeps no snow on a glacierized part.
    if (grids[kGlacierTotal].data)
        grids[kGlacierTotal].data[r][c] = grids[kGlacierSolid].data[r][c] = grids[kGlacierLiquid].data[r][c] = 0;
    for (int t = 1; t <= tracerCount; ++t) {
        const TracerGridRecord& g = tracerGrids[static_cast<std::size_t>(t)];
        const TracerSpec& spec = tracerSettings[t];
        double& store = g.concentrationGrid[r][c];
        // After draining, the three terms add up to the water the cell held before it, so store /
        // W is the concentration of the full water amount.
        const double W = outflow + liquid + solid;
        if (spec.evaporating != 0) {
            g.fluxGrid[r][c] = store;
        } else {
            // The outflow carries its share of the mass, capped by the tracer's highest
            // concentration. With outflow 4, W = 40 and a store of 80 the share is 8: a cap of 5
            // allows 20, so 8 leave, 72 stay and the flux concentration is 2. A cap of 1.5 lets 6
            // leave and 74 stay. Where W is 0 the division is avoided.
            const double released = W > 0 ? std::min(outflow * spec.maxConc, outflow * store / W)
                                           : std::min(outflow * spec.maxConc, 0.0);
            store -= released;
            g.fluxGrid[r][c] = outflow > 0 ? released / outflow : 0.0;
        }
    }
    FinishCellStep(r, c);
}

// Snow days, snow age, the albedo of the next step, the total and the thaw
// depth: the same for cells with and without glacier.
void schneemodellklasse::FinishCellStep(int r, int c) {
    // Read back from the grids because the glacier and the plain branch both end here, so each
    // must have stored its results before the call.
    const double solid = grids[kSolid].data[r][c];
    const double liquid = grids[kLiquid].data[r][c];
    double& age = grids[kSnowAge].data[r][c];
    const double Tg = airTemperature[r][c];
    const double P = precipitationInput[r][c];
    const double water = solid + liquid;
    // A share of a day, so that the steps add up to days: with 24 steps per day, each step with
    // more than 5 mm counts 1/24.
    grids[kSnowDays].data[r][c] = water > 5 ? 1.0 / stepsPerDay : 0.0;
    // Fresh snow of more than 1 mm on a snow cover renews its surface.
    if (Tg <= T0R + transzone && P > 1 && water > 5)
        age = 0;
    else
        age += 1.0 / stepsPerDay;
    // Must follow the update of the age, as fresh snow is to brighten the next step with age 0.
    // CellLanduseAlbedo supplies the value of the ground beneath.
    albedo[r][c] = SnowCoverAlbedo(water, kNextStepSnowCover, CellLanduseAlbedo(r, c), ALBsnow_min, ALBsnow_max,
                                   age, Tg);
    grids[kTotal].data[r][c] = water;
    if (permafrostOn) PermafrostCellStep(r, c);
}

// Keeps a copy of the albedo of the own rows, from which RestoreSnowAlbedo takes its values; it
// therefore has to run before that method. Both do nothing without a held grid.
void schneemodellklasse::HoldSnowAlbedo() {
    if (flowControl == 0 || !heldAlbedo) return;
    for (int r = firstOwnRow; r <= lastOwnRow; ++r)
        for (int c = 1; c <= ncols; ++c) heldAlbedo[r][c] = albedo[r][c];
}

void schneemodellklasse::RestoreSnowAlbedo() {
    if (flowControl == 0 || !heldAlbedo) return;
    const double* const* solid = grids[kSolid].data;
    const double* const* liquid = grids[kLiquid].data;
    for (int r = firstOwnRow; r <= lastOwnRow; ++r)
        for (int c = 1; c <= ncols; ++c) {
            if (zoneGrid[r][c] == nodata) continue;
            if (mpiRegions != nullptr && static_cast<int>(mpiRegions[r][c]) != processNumber) continue;
            // The snow is judged as it is now, not as it was when the copy was made. A cell with 5
            // mm or less keeps its present albedo, in line with the limit FinishCellStep uses.
            if (solid[r][c] + liquid[r][c] > kNextStepSnowCover) albedo[r][c] = heldAlbedo[r][c];
        }
}

// Sets up the values that are the same for the whole step, then runs ComputeCellStep over the own
// cells in parallel. The daily factors, the interval date and the daylight share must be complete
// before the loop, since the cell methods read them from the members on several threads at once.
// The statistics are reset here and filled in FinishSnowStep.
void schneemodellklasse::ComputeSnow(long minute, long hour, long day, long month, long year) {
    SetStepTime(minute, hour, day, month, year);
    if (flowControl == 0) return;
    // The factors of the day the step's interval lies in, whatever its stamp.
    intervalDate = StepIntervalDate();
    const StepDate& date = intervalDate;
    dayDdf = DayValue(*this, DDF, date.day, date.month);
    dayDdfBase = DayValue(*this, DDFbase, date.day, date.month);
    dayDdfWind = DayValue(*this, DDFwind, date.day, date.month);
    dayRmf = SeasonalMeltFactor(date.day, date.month);
    if (glacierMethod > 0)
        for (int i = 1; i <= subbasinCount; ++i) {
            daySnowRadiation[static_cast<std::size_t>(i)] = SeasonalSnowRadiationFactor(i, date.day, date.month);
            dayIceRadiation[static_cast<std::size_t>(i)] = SeasonalIceRadiationFactor(i, date.day, date.month);
        }
    ComputeDaylightShare();
    SetStartedLayersTemperature();
    for (ModelStatistic& s : statistics)
        if (s.writer) s.writer->ResetZones();
    for (int t = 1; t <= tracerCount; ++t)
        if (const auto& s = tracerGrids[static_cast<std::size_t>(t)].statistics) s->ResetZones();
    if (processCount > 1) parallel::barrier();
    // A dump that closes the run stops the rows after it; the message and
    // the code leave the loop on the calling thread.
    FirstRowError<int> dumpStop;
    // Every thread of the team, each on its own run of rows (as the loops of
    // the other models: RowShares).
    const RowShares share = RowShares::Parts(rowColumnRange, firstOwnRow, lastOwnRow, ncols, omp_get_max_threads());
#pragma omp parallel for schedule(static, 1)
    for (int part = 0; part < share.Count(); ++part)
        for (int r = share.First(part); r <= share.Last(part); ++r) {
            if (!dumpStop.Pending(r)) continue;
            for (int c = rowColumnRange[r].firstColumn; c <= rowColumnRange[r].lastColumn; ++c) {
                if (!ComputedCell(r, c)) continue;
                ComputeCellStep(r, c);
                // Checked after the cell has finished its step, so the cell that triggers the stop
                // has been fully computed.
                if (dumpMode && layeredSnowActive && CheckLayeredSnowDump(r, c)) {
                    dumpStop.Record(r, 199);
                    break;
                }
            }
        }
    if (dumpStop.Failed()) {
        WriteEntry("FATAL: \n\n -------- Snowm odel: command line option -closeAfterDump active! "
                   "---------------------------------------------\n\n",
                   " a dumpfile has been written and Fluvor aborts now.\n",
                   "-------------------------------------------------------------\n\n", "[end-entry]");
        // Thrown outside the parallel region, because an exception must not leave an OpenMP loop.
        throw dumpStop.First();
    }
}

// Closes the step after ComputeSnow. The masters are copied and the slides moved first, so that
// the statistics and grids show the storages after sliding. The zone sums must be complete before
// CompleteStep, and the glacier update on the evaluation day follows both the statistics and the
// routing of the melt.
void schneemodellklasse::FinishSnowStep(long minute, long hour, long day, long month, long year) {
    SetStepTime(minute, hour, day, month, year);
    if (flowControl == 0) return;
    CopyUnitMasters();
    ComputeSlides();
    SyncLayeredSnowStacks();
    std::vector<zonalstatistic*> added;
    // Statistics that are not in use enter the list as null pointers, just as the tracers' may
    // below.
    for (ModelStatistic& s : statistics) added.push_back(s.writer.get());
    for (int t = 1; t <= tracerCount; ++t) added.push_back(tracerGrids[static_cast<std::size_t>(t)].statistics.get());
    ZoneSumBlocks blocks(rowColumnRange, firstOwnRow, lastOwnRow, ncols, std::move(added));
    blocks.ForEachRow([&](int r) {
        for (int c = rowColumnRange[r].firstColumn; c <= rowColumnRange[r].lastColumn; ++c) {
            if (zoneGrid[r][c] == nodata) continue;
            if (mpiRegions != nullptr && static_cast<int>(mpiRegions[r][c]) != processNumber) continue;
            const int zone = zoneIndex[static_cast<int>(zoneGrid[r][c])];
            auto addTo = [&](Statistic s, int index, double value, double weight) {
                if (statistics[s].writer) statistics[s].writer->AddValue(r, c, index, value, weight);
            };
            auto add = [&](Statistic s, double value) { addTo(s, zone, value, 1.0); };
            const double water = grids[kSolid].data[r][c] + grids[kLiquid].data[r][c];
            add(kTotalStat, water);
            add(kOutflowStat, grids[kOutflow].data[r][c]);
            add(kMeltStat, grids[kMelt].data[r][c]);
            add(kSnowDaysStat, grids[kSnowDays].data[r][c]);
            add(kSnowAgeStat, grids[kSnowAge].data[r][c]);
            add(kSnowStat, grids[kSnowFraction].data[r][c]);
            add(kRainStat, grids[kRainFraction].data[r][c]);
            add(kAlbedoStat, albedo[r][c]);
            AddEnergyBalanceStatistics(*this, r, c, zone);
            if (IsSlideMethod()) {
                add(kInputMassStat, grids[kInputMass].data[r][c]);
                add(kMobileMassStat, grids[kMobileMass].data[r][c]);
                add(kDepositionStat, grids[kDeposition].data[r][c]);
            }
            if (glacierFraction) {
                const double g = std::clamp(glacierFraction[r][c], 0.0, 1.0);
                // The snow counts on the glacier-free share and a 0 on the rest, so the weights
                // add up to 1 and the mean refers to the whole cell. With 50 mm and g = 0.2 the
                // cell contributes 40 mm.
                addTo(kWithoutGlacierStat, zone, water, 1 - g);
                addTo(kWithoutGlacierStat, zone, 0.0, g);
                const double code = subbasinGrid[r][c];
                const int i = code >= 1 && code <= maxSubbasinCode ? subbasinIndex[static_cast<int>(code)] : 0;
                if (glacierMethod > 10 && i != 0) {
                    AddDynamicGlacierValues(r, c, i, g);
                } else if (i != 0 && g > 0) {
                    // These sums are kept per sub-basin i, not per zone. The zeros with weight 1 -
                    // g, or 1 for a cell without glacier, spread the melt over the full area: 10
                    // mm of ice melt at g = 0.25 counts as 2.5 mm. Leaving them out would give a
                    // mean over the glacier area alone.
                    addTo(kFirnMeltStat, i, grids[kMeltFromFirn].data[r][c], g);
                    addTo(kIceMeltStat, i, grids[kMeltFromIce].data[r][c], g);
                    addTo(kSnowOnIceStat, i, StaticGlacierSnowMelt(r, c), g);
                    for (const Statistic s : {kFirnMeltStat, kIceMeltStat, kSnowOnIceStat}) addTo(s, i, 0.0, 1 - g);
                } else if (i != 0) {
                    for (const Statistic s : {kFirnMeltStat, kIceMeltStat, kSnowOnIceStat}) addTo(s, i, 0.0, 1.0);
                }
            }
            if (permafrostOn) add(kThawDepthStat, thawDepth[r][c]);
            for (int t = 1; t <= tracerCount; ++t)
                if (const auto& s = tracerGrids[static_cast<std::size_t>(t)].statistics)
                    s->AddValue(r, c, zone, tracerGrids[static_cast<std::size_t>(t)].concentrationGrid[r][c], 1.0);
        }
    });
    // Comes after the cell loop but before CompleteStep, which closes the step for the glacier
    // statistics as well.
    AddGlacierStatistics();
    for (const Statistic s : {kTotalStat, kOutflowStat, kMeltStat, kSnowDaysStat, kSnowAgeStat, kSnowStat, kRainStat,
                              kAlbedoStat, kSnowTempStat, kSurfTempStat, kInputMassStat, kMobileMassStat,
                              kDepositionStat, kWithoutGlacierStat, kFirnMeltStat, kIceMeltStat, kSnowOnIceStat,
                              kFirnStat, kMassBalanceStat, kGlacierPartMassBalanceStat, kThawDepthStat})
        if (statistics[s].writer) statistics[s].writer->CompleteStep(year, month, day, hour, minute, 1);
    RouteGlacierMelt();
    if (glacierMethod > 10) {
        UpdateGlaciersOnEvaluationDay(minute, hour, day, month);
        WarnOfMissedEvaluation(day, month, year);
    }
    // Grids that this model does not own, or that have no index in the grid table, are passed
    // over.
    for (const Grid g : {kTotal, kSolid, kLiquid, kSnowDays, kSnowAge, kSnowFraction, kRainFraction, kOutflow, kMelt,
                         kInputMass, kMobileMass, kDeposition, kSnowTemp, kSurfTemp, kMeltFromFirn, kMeltFromIce})
        if (grids[g].owned && grids[g].index != 0) WriteIntervalOutput(grids[g].index, true, false);
    if (glacierMethod > 10) WriteDynamicGlacierOutput();
    for (int t = 1; t <= tracerCount; ++t) {
        const TracerGridRecord& g = tracerGrids[static_cast<std::size_t>(t)];
        if (g.statistics) g.statistics->CompleteStep(year, month, day, hour, minute, 1);
        if (g.concentrationIndex != 0) WriteIntervalOutput(g.concentrationIndex, true, false);
    }
}

}  // namespace fluvor
