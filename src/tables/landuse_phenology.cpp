// The daily dynamic phenology per cell and land-use layer: forcing and
// chilling sums, the phenology start and the per-cell sample days, driven by
// the daily mean temperatures.
#include <algorithm>
#include <cmath>
#include <string>

#include "config/defaultini.h"
#include "framework/zone_ranking.h"
#include "tables/landuse_parameter_grids.h"
#include "tables/phenology_kernels.h"

namespace fluvor {

namespace {

namespace names = landuse_grid_names;
using phenology::ChillingUnit;
using phenology::DegreeDayUnit;
using phenology::ForcingUnit;
using phenology::Stressed;

// Level 0 of a cell counts cold days for DynamicPhenology_4; levels 1 to 7 hold the last seven
// daily means, newest in level 1.
constexpr int kMovingMeanLevels = 8;

}  // namespace

// Takes over a registered TemperatureMOVAVG7 grid, so its earlier days carry on, and otherwise
// allocates the mean together with its stack. The test is on the stack, not on the index: a
// registered grid without levels cannot hold the single days, so a new pair replaces it.
void defaultini::CreateDailyTemperatureGrids() {
    LanduseParameterGrids& g = landuseGrids;
    g.temperatureAVG = LanduseGrid(names::kTemperatureAVG);
    g.startDayOfLeaveFall = LanduseGrid(names::kStartDayOfLeaveFall);
    if (const int index = FindGrid(names::kTemperatureMOVAVG7, false); index > 0) {
        g.temperatureMOVAVG7 = (*gridTable)[index].grid;
        g.temperatureMOVAVG7Stack = (*gridTable)[index].stack;
        g.temperatureMOVAVG7Index = index;
    }
    if (!g.temperatureMOVAVG7Stack) {
        const int avgIndex = FindGrid(names::kTemperatureAVG, false);
        const GridEntry& avg = (*gridTable)[avgIndex];
        // The three write digits of TemperatureAVG are joined into one code, so 1, 2 and 3 give
        // 123, and the moving mean is registered with the same output setting.
        const int writeCode = avg.writeMax * 100 + avg.writeTens * 10 + avg.writeOnes;
        const int index = FreeEntryOrThrow("FATAL: no free grid found in memory (at position ", ")\n");
        g.temperatureMOVAVG7 = matrix(firstOwnRow, lastOwnRow, 1, ncols, nrows);
        g.temperatureMOVAVG7Stack = matrix3d(firstOwnRow, lastOwnRow, 1, ncols, kMovingMeanLevels, nrows);
        ownedStacks.push_back({g.temperatureMOVAVG7Stack, firstOwnRow, lastOwnRow});
        ownedMatrices.push_back({g.temperatureMOVAVG7, firstOwnRow, lastOwnRow});
        for (int r = firstOwnRow; r <= lastOwnRow; ++r)
            for (int c = 1; c <= ncols; ++c) {
                // Levels start at 0, not no-data, because DailyMovingMeanTemperature sums all
                // seven from the first day on.
                const double v = ValidZoneCell(zoneGrid[r][c], nodata) ? 0 : nodata;
                g.temperatureMOVAVG7[r][c] = v;
                for (int k = 0; k < kMovingMeanLevels; ++k) g.temperatureMOVAVG7Stack[r][c][k] = v;
            }
        RegisterGrid(index, names::kTemperatureMOVAVG7, g.temperatureMOVAVG7, g.temperatureMOVAVG7Stack,
                     kMovingMeanLevels, names::kTemperatureMOVAVG7, writeCode, firstOwnRow, lastOwnRow);
        ++standardGridCount;
        g.temperatureMOVAVG7Index = index;
    }
}

// Gives layer j a stack of sample days per cell. Level 0 holds the forcing threshold last reached,
// the levels from 1 on the day of each sample position, with -1 for a day the forcing sum has yet
// to find. A stack already registered under the name is used unchanged, which keeps its state.
void defaultini::CreateStartTimeStack(int j) {
    LanduseParameterGrids& g = landuseGrids;
    const std::string name = names::kMultipleStartTimes + std::to_string(j);
    const auto at = static_cast<std::size_t>(j);
    if (const int index = FindGrid(name, true); index > 0 && (*gridTable)[index].stack) {
        g.startTimes[at] = (*gridTable)[index].stack;
        if (j == 1) g.startTimesIndex = index;
        return;
    }
    const int n = g.maxSampleDays;
    const int index = FreeEntryOrThrow("FATAL: no free grid found in memory (at position ", ")\n");
    double*** q = matrix3d(1, nrows, 1, ncols, n + 1, nrows);
    ownedStacks.push_back({q, 1, nrows});
    const StepDate start = StartIntervalDate();
    // The start day of the run decides which sample days of DynamicPhenology_3 already lie in the
    // past.
    const int startJd = LanduseTableEntry::GetJulDay(start.day, start.month, start.year);
    for (int r = 1; r <= nrows; ++r)
        for (int c = 1; c <= ncols; ++c) {
            // Cells of other processes and outside the domain hold no-data in
            // every level, as the stack written at the end of the run shows
            // them for any number of processes.
            const bool processed = IsProcessedCell(r, c);
            q[r][c][0] = processed ? 0 : nodata;
            for (int i = 1; i <= n + 1; ++i) q[r][c][i] = nodata;
            const LanduseTableEntry* e = processed ? LayerEntry(j, r, c) : nullptr;
            if (!e) continue;
            const double altitude = elevationModel[r][c];
            // An entry with fewer sample days than the stack has room for leaves no-data in the
            // rest, which startPosition in PhenologyDay takes as the end of the list.
            const int en = std::min(e->GetSampleDayCount(), n);
            for (int i = 1; i <= en; ++i) {
                const bool method5 = e->GetMethod() == LanduseTableEntry::DynamicPhenology_3;
                // With a start on day 100, a sample day 150 with threshold 200 stays open as -1,
                // while one with threshold -1 is a fixed date and gets its altitude shift below.
                if (method5 && e->GetForcingThreshold(i) >= 0 && startJd < e->GetSampleDay(i)) {
                    q[r][c][i] = -1;
                    continue;
                }
                // The shift is 0 at altitude 400 and is cut towards zero to whole days: altitude
                // 650 with AltDep 0.025 gives 6.25, so day 110 becomes 116.
                q[r][c][i] = e->GetSampleDay(i) + std::trunc((altitude - 400) * e->GetAltDep(i));
                // Later positions overwrite earlier ones, so level 0 ends with the threshold of
                // the last sample day already passed.
                if (method5 && e->GetForcingThreshold(i) > 0) q[r][c][0] = e->GetForcingThreshold(i);
            }
        }
    RegisterGrid(index, name, nullptr, q, n + 1, name, 3, 1, nrows);
    ++standardGridCount;
    g.startTimes[at] = q;
    if (j == 1) g.startTimesIndex = index;
}

// Replaces the negative values of a cell, which mean "not given", by the start state. A chilling
// sum of 0 or more counts as carried over and ends the first season for the whole entry, not just
// this cell. A second call for the same cell would find the 0 set here and clear the flag too, so
// call it once per cell and layer.
void defaultini::InitialPhenologyState(LanduseTableEntry& e, int j, int r, int c) {
    LanduseParameterGrids& g = landuseGrids;
    const auto at = static_cast<std::size_t>(j);
    double& s = g.sumOfForcingUnits[at][r][c];
    double& p = g.phenoStart[at][r][c];
    double& chill = g.sumOfChillingUnits[at][r][c];
    double& f = g.fStar[at][r][c];
    if (s < 0) s = 0;
    if (p < 0) p = e.GetInitialPhenologyStart();
    if (chill < 0)
        chill = 0;
    else
        e.SetFirstSeasonFlag(0);
    if (f < 0) f = e.GetFStar();
}

// Adds the step's share of the day, so the sum is the daily mean only after 1440 minutes: 24 steps
// of 60 minutes at 12 degrees add 0.5 each and give 12. ResetDailyTemperature has to clear it
// before the next day.
void defaultini::AccumulateDailyTemperature(int stepMinutes) {
    LanduseParameterGrids& g = landuseGrids;
    // The grids are looked up at the first call and their pointers kept. Temperature is a must;
    // without MeanThetaInRootZone the pointer stays null and PhenologyDay tells StressFactor so.
    if (!g.inputsBound) {
        const int index = FindGrid("temperature", false);
        if (index <= 0) {
            WriteEntry("FATAL: could not find grid with label \"", "temperature", "\". \nThis grid must be present (either by interpolating ",
                       "or by reading or as standard grid) for using dynamic phenology", "[end-entry]");
            throw 33;
        }
        g.temperature = (*gridTable)[index].grid;
        const int theta = FindGrid("MeanThetaInRootZone", false);
        g.meanThetaInRootZone = theta > 0 ? (*gridTable)[theta].grid : nullptr;
        g.inputsBound = true;
    }
    for (int r = firstOwnRow; r <= lastOwnRow; ++r)
        for (int c = 1; c <= ncols; ++c)
            if (IsProcessedCell(r, c)) g.temperatureAVG[r][c] += stepMinutes * g.temperature[r][c] / 1440.0;
}

// Divides by the days seen so far, at most 7, since unfilled levels add 0: after three days of 6,
// 9 and 12 the mean is 27 / 3 = 9. It needs the finished daily mean, so it runs before
// ResetDailyTemperature.
void defaultini::DailyMovingMeanTemperature() {
    LanduseParameterGrids& g = landuseGrids;
    g.movingMeanDays = std::min(g.movingMeanDays + 1, 7);
    for (int r = firstOwnRow; r <= lastOwnRow; ++r)
        for (int c = 1; c <= ncols; ++c) {
            if (!IsProcessedCell(r, c)) continue;
            double* level = g.temperatureMOVAVG7Stack[r][c];
            double sum = 0;
            // Shifting starts at the oldest level so that no day is overwritten before it is
            // copied. It stops above level 0, which is the cold-day counter and no temperature.
            for (int k = 7; k > 1; --k) level[k] = level[k - 1];
            level[1] = g.temperatureAVG[r][c];
            for (int k = 1; k <= 7; ++k) sum += level[k];
            g.temperatureMOVAVG7[r][c] = sum / g.movingMeanDays;
        }
    WriteIntervalOutput(g.temperatureMOVAVG7Index, true, false);
}

// Call this after DailyMovingMeanTemperature and UpdateDynamicPhenology, which both read the daily
// mean.
void defaultini::ResetDailyTemperature() {
    for (int r = firstOwnRow; r <= lastOwnRow; ++r)
        for (int c = 1; c <= ncols; ++c)
            if (IsProcessedCell(r, c)) landuseGrids.temperatureAVG[r][c] = 0;
}

// Flags are cleared per entry before any cell is handled, so on the switching day all cells of an
// entry already run its own method. For DynamicPhenology_4 that is the day its chilling count
// begins.
void defaultini::UpdateDynamicPhenology(int t, int layers) {
    for (int k = 1; k <= landuseCount; ++k) {
        LanduseTableEntry& e = landuseEntries[static_cast<std::size_t>(k)];
        if ((e.GetMethod() == LanduseTableEntry::DynamicPhenology_2 && t == e.GetJDReset_TStart()) ||
            (e.GetMethod() == LanduseTableEntry::DynamicPhenology_4 && t == e.GetDP4_t0_dorm()))
            e.SetFirstSeasonFlag(0);
    }
    for (int r = firstOwnRow; r <= lastOwnRow; ++r)
        for (int c = 1; c <= ncols; ++c) {
            if (!IsProcessedCell(r, c)) continue;
            for (int j = 1; j <= layers; ++j) {
                const LanduseTableEntry* e = LayerEntry(j, r, c);
                // The comparison relies on the dynamic methods having the highest method numbers.
                if (e && e->GetMethod() >= LanduseTableEntry::DynamicPhenology_1) PhenologyDay(*e, t, j, r, c);
            }
        }
}

// Advances one cell and layer by one day. A negative p means that the start has not come yet,
// otherwise p is its day. In each method the yearly reset follows the start test, so a start found
// on the reset day is discarded.
void defaultini::PhenologyDay(const LanduseTableEntry& e, int t, int j, int r, int c) {
    LanduseParameterGrids& g = landuseGrids;
    const auto at = static_cast<std::size_t>(j);
    const double temperature = g.temperatureAVG[r][c];
    const double f = phenology::StressFactor(g.meanThetaInRootZone != nullptr,
                                             g.meanThetaInRootZone ? g.meanThetaInRootZone[r][c] : 0, e.GetHReduDry());
    const double weight = e.GetStressFactorDynPhen();
    double& s = g.sumOfForcingUnits[at][r][c];
    double& p = g.phenoStart[at][r][c];
    double& chill = g.sumOfChillingUnits[at][r][c];
    double& fstar = g.fStar[at][r][c];
    const int n = e.GetSampleDayCount();
    double* q = g.perCellStartTimes && g.startTimes[at] ? g.startTimes[at][r][c] : nullptr;
    const int lastLevel = g.maxSampleDays + 1;
    // The first i >= 1 (bounded by n) with q[i] >= t, q[i] <= 0 or no sample day after it.
    const auto startPosition = [&]() {
        // With four sample days 80, 110, -1, 366 and t = 150, positions 1 and 2 are past and the
        // open position 3 is returned. If nothing stops the search, the result is n.
        int i = 1;
        while (i < n && !(q[i] >= t || q[i] <= 0 || q[i + 1] <= nodata + 1)) ++i;
        return i;
    };
    const auto setQ = [&](int i, double v) {
        if (q && i >= 0 && i <= lastLevel) q[i] = v;
    };
    // During the first season the start is tested against the table's fixed F*, because the
    // chilling sum does not yet cover a whole dormancy.
    const int method = e.GetFirstSeasonFlag() ? LanduseTableEntry::DynamicPhenology_1 : e.GetMethod();
    switch (method) {
    case LanduseTableEntry::DynamicPhenology_1:
        if (p < 0 && t >= e.GetDP1_t1_dorm()) {
            s += Stressed(ForcingUnit(temperature, e.GetDP1_T_Bf()), f, weight);
            if (s > e.GetFStar()) {
                p = t;
                if (q && e.GetMethod() >= LanduseTableEntry::DynamicPhenology_3) {
                    const int pos = startPosition();
                    setQ(pos, t);
                    // The table value after the start is a number of days from it: a start on day
                    // 118 and a value of 25 give day 143.
                    setQ(pos + 1, t + e.GetSampleDay(pos + 1));
                }
            }
        }
        if (t == e.GetJDReset_TStart()) {
            s = 0;
            p = -1;
            if (g.startDayOfLeaveFall) g.startDayOfLeaveFall[r][c] = 0;
            for (int i = 1; q && i <= n; ++i)
                q[i] = e.GetMethod() == LanduseTableEntry::DynamicPhenology_3 &&
                               !(e.GetForcingThreshold(i) < 0 || e.GetSampleDay(i) <= t)
                           ? -1
                           : e.GetSampleDay(i);
        }
        break;
    case LanduseTableEntry::DynamicPhenology_2: {
        const int t0 = e.GetDP2_t0_dorm(), t1 = e.GetDP2_t1_dorm();
        if (p < 0 && t >= t1) {
            s += Stressed(ForcingUnit(temperature, e.GetDP2_T_Bf()), f, weight);
            if (s > fstar) p = t;
        }
        // The chilling season spans the turn of the year, hence the "or": with t0 = 270 and t1 =
        // 60 it covers day 270 to the year's end and days 1 to 59.
        if (t < t1 || t >= t0) chill += ChillingUnit(temperature, e.GetDP2_Offset_1(), e.GetDP2_T_Bc(), e.GetDP2_Offset_2());
        if (t == e.GetJDReset_TStart()) {
            s = 0;
            p = -1;
        }
        if (t == t0 - 1) chill = 0;
        // Computed after the last chilling day is added and one day before forcing begins. With a
        // = 100, b = -0.01 and a chilling sum of 50, the threshold is 100 * exp(-0.5), about 60.7.
        if (t == t1 - 1) fstar = e.GetDP2_Par_a() * std::exp(e.GetDP2_Par_b() * chill);
        break;
    }
    case LanduseTableEntry::DynamicPhenology_3: {
        if (!q) break;
        const int l = startPosition();
        // The table's sample day is the latest date for an open position: once it is reached, the
        // position is fixed even if the forcing sum is still too low.
        if (l <= n && e.GetSampleDay(l) <= t && e.GetForcingThreshold(l) > 0) {
            q[l] = e.GetSampleDay(l);
            q[0] = e.GetForcingThreshold(l);
        }
        s += Stressed(DegreeDayUnit(temperature, e.GetDP1_T_Bf(), false), f, weight);
        if (q[l] < 0) {
            if (l > n) {
                if (s >= -1) setQ(l, t), q[0] = -1;
            } else if (s >= e.GetForcingThreshold(l)) {
                q[l] = t;
                q[0] = e.GetForcingThreshold(l);
            }
        }
        // The new year clears the sum and opens the positions again, except those with a negative
        // threshold or a day below 2, which keep their table day.
        if (t == 1) {
            s = 0;
            q[0] = 0;
            for (int i = 1; i <= n; ++i)
                q[i] = e.GetForcingThreshold(i) < 0 || e.GetSampleDay(i) < 2 ? e.GetSampleDay(i) : -1;
        }
        break;
    }
    case LanduseTableEntry::DynamicPhenology_4: {
        const int t0 = e.GetDP4_t0_dorm(), t1 = e.GetDP4_t1_dorm(), k = e.GetDP4_SPSLF();
        if (p < 0 && t >= t1) {
            const int l = q ? startPosition() : 0;
            s += Stressed(DegreeDayUnit(temperature, e.GetDP4_T1(), true), f, weight);
            if (s > fstar) {
                p = t;
                setQ(l, t);
                setQ(l + 1, t + e.GetSampleDay(l + 1));
            }
        }
        // Counts days at or below DP4_T0, from t0 on and also as long as no start is found, so
        // late cold still adds to the sum.
        if ((t >= t0 || p < 0) && temperature <= e.GetDP4_T0()) chill += 1;
        if (t == e.GetJDReset_TStart()) {
            s = 0;
            p = -1;
            if (g.startDayOfLeaveFall) g.startDayOfLeaveFall[r][c] = 0;
            for (int i = 1; q && i <= n; ++i) q[i] = e.GetSampleDay(i);
        }
        if (t == t0 - 1) chill = 0;
        // Renewed daily until the start, and first compared on the following day. With a = 300, b
        // = -50 and 20 cold days it is 300 - 50 * ln(20), about 150.2; without cold days the
        // logarithm is avoided and a is used.
        if (t >= t1 - 1 && p < 0) fstar = chill > 0 ? e.GetDP4_Par_a() + e.GetDP4_Par_b() * std::log(chill) : e.GetDP4_Par_a();
        if (t >= e.GetDP4_t_xs1() && g.startDayOfLeaveFall[r][c] <= 0 && p > 0) {
            double& coldDays = g.temperatureMOVAVG7Stack[r][c][0];
            // Counts days in a row: one day whose 7-day mean is not below the limit sets the count
            // back to 0.
            coldDays = g.temperatureMOVAVG7[r][c] < e.GetDP4_T_xylstop() ? coldDays + 1 : 0;
            bool trigger = false;
            if (k >= 0 && k <= n) {
                trigger = coldDays >= 5 || t >= e.GetSampleDay(k);
                if (trigger && q) {
                    // Must come before q[k] is overwritten, as it keeps the old interval: days 290
                    // and 310 with a trigger on day 280 become 280 and 300.
                    setQ(k + 1, t + (q[k + 1] - q[k]));
                    q[k] = t;
                    for (int i = 1; i <= k - 1; ++i)
                        if (q[i] > t || q[i] < 0 || q[i] < q[i - 1]) q[i] = t - 1;
                }
            } else {
                // An index outside the sample days has no date to wait for, so leaf fall begins on
                // the first day that passes the outer test.
                trigger = true;
            }
            if (trigger) g.startDayOfLeaveFall[r][c] = t;
        }
        break;
    }
    default: break;
    }
}

}  // namespace fluvor
