// The temperature pre-spin-up of the soil model: degree days of every own cell
// over the whole forcing, then the starting temperature profiles.
#include <omp.h>

#include <cmath>

#include "framework/grid_table.h"
#include "framework/local_time.h"
#include "gridio/row_distribution.h"
#include "tables/landuse_table_entry.h"
#include "tables/soil_table_entry.h"
#include "unsatzone/pre_spin_up.h"
#include "unsatzone/unsatzonmodellklasse.h"

namespace fluvor {

namespace {

constexpr int kPreSpinUpWithoutHeatTransfer = 1040;

}  // namespace

// Adds one forcing step to the sums of each own cell. The null grid pointer marks the first call,
// which sets the grids up. FinishPreSpinUp has to come after the last step, because it turns the
// sums into means and profiles and then releases the grids.
void unsatzonmodellklasse::AccumulatePreSpinUp(long minute, long hour, long, long, long) {
    if (!HeatOn() || airTemperature == nullptr) {
        WriteEntry("FATAL: heat transfer model not active in unsatzon_model. This is required for pre-SpinUp!",
                   "[end-entry]");
        throw kPreSpinUpWithoutHeatTransfer;
    }
    if (freezingDegreeDaysGrid == nullptr) {
        // A grid of that name from elsewhere is used as it is; the three
        // others are made all the same, so the sums are complete.
        const int existing = FindGrid("FreezingDegreeDays", false);
        if (existing) {
            // From here on the sums are reached through the pointer, as freezingDegreeDays gets no
            // grid made in this case.
            freezingDegreeDaysGrid = (*gridTable)[existing].grid;
        } else {
            MakeGrid(freezingDegreeDays, 0, nodata, "FreezingDegreeDays", "FreezingDegreeDays", 0);
            freezingDegreeDaysGrid = freezingDegreeDays.grid;
        }
        MakeGrid(thawingDegreeDays, 0, nodata, "thawingDegreeDays", "thawingDegreeDays", 0);
        MakeGrid(dailyTemperature, 0, nodata, "DailyTemperature", "DailyTemperature", 0);
        MakeGrid(annualTemperature, 0, nodata, "AnnualTemperature", "AnnualTemperature", 0);
        for (int r = firstOwnRow; r <= lastOwnRow; ++r)
            for (int c = 1; c <= ncols; ++c)
                if (OwnCell(r, c)) freezingDegreeDaysGrid[r][c] = 0;
    }
    ++preSpinUpSteps;
    // Counted before the day is closed, so the closing step belongs to its own day: with hourly
    // steps the divisor is 24.
    ++preSpinUpDaySteps;
    const bool closes = StepEndsDay(hour, minute, minToIntEnd, GetTimeStep());
    const int daySteps = preSpinUpDaySteps;
#pragma omp parallel for schedule(runtime)
    // Each pass touches only its own cell, so the threads need no lock; closes and daySteps are
    // fixed before the loop and the same for every cell.
    for (int r = firstOwnRow; r <= lastOwnRow; ++r)
        for (int c = 1; c <= ncols; ++c) {
            if (!OwnCell(r, c)) continue;
            // The initialisers follow the field order of DegreeDays; reordering that struct would
            // silently mix up the sums.
            DegreeDays d{freezingDegreeDaysGrid[r][c], thawingDegreeDays.grid[r][c], dailyTemperature.grid[r][c],
                         annualTemperature.grid[r][c]};
            AccumulateDegreeDays(d, airTemperature[r][c], closes, daySteps);
            freezingDegreeDaysGrid[r][c] = d.freezing;
            thawingDegreeDays.grid[r][c] = d.thawing;
            dailyTemperature.grid[r][c] = d.daily;
            annualTemperature.grid[r][c] = d.annual;
        }
    // Reset only after the loop, once every cell has booked the day.
    if (closes) preSpinUpDaySteps = 0;
}

void unsatzonmodellklasse::FinishPreSpinUp() {
    // Without a single accumulated step there are no grids to read, and the mean below would
    // divide by zero.
    if (!HeatOn() || freezingDegreeDaysGrid == nullptr || preSpinUpSteps == 0) return;
    const int N = layerCount;
    // Steps times minutes per step over the minutes of a year: 8766 steps of 60 minutes give
    // exactly 1.
    const double years = static_cast<double>(preSpinUpSteps) * static_cast<double>(GetTimeStep()) / kMinutesPerYearOfRecord;
    const int steps = preSpinUpSteps;
#pragma omp parallel for schedule(runtime)
    for (int r = firstOwnRow; r <= lastOwnRow; ++r) {
        for (int c = 1; c <= ncols; ++c) {
            if (!OwnCell(r, c)) continue;
            // The sum becomes the mean in place, so this may run only once per record; the grid
            // written below holds the mean.
            annualTemperature.grid[r][c] /= steps;
            const SoilTableEntry& soil = SoilOf(r, c);
            PreSpinUpColumn col;
            col.N = N;
            col.thickness = soil.thickness.data();
            col.theta = theta.stack[r][c];
            col.thetaSat = soil.theta_sat.data();
            col.lambdaDry = soil.DryThermalConduct.data();
            col.hgeo = geodeticHeads.stack[r][c];
            col.lambdaWater = heat.dTModLamWat;
            col.lambdaIce = heat.dTModLamIce;
            // Values below -9999 mean that the land use gave no factor. Each of the two then falls
            // back on its own to the heat settings, so a table may supply just one.
            double nF = -99999, nT = -99999;
            const double lu = landuse.size() > 1 && landuse[1] ? landuse[1][r][c] : nodata;
            // Entry 0 of the table carries the highest usable code, which keeps the index within 1
            // to that code.
            if (landuseTable != nullptr && lu >= 1 && lu <= landuseTable[0].GetCode()) {
                nF = landuseTable[static_cast<int>(lu)].GetNfFreezing();
                nT = landuseTable[static_cast<int>(lu)].GetNfThawing();
            }
            col.nFreezing = nF < -9999 ? heat.dTModNFactorFreezing : nF;
            col.nThawing = nT < -9999 ? heat.dTModNFactorThawing : nT;
            // Without this grid the column keeps the default flux of its struct, 0.06 W/m2.
            if (heatFluxLower) col.geothermalFlux = heatFluxLower[r][c];
            PreSpinUpProfile(col, freezingDegreeDaysGrid[r][c], thawingDegreeDays.grid[r][c],
                             annualTemperature.grid[r][c], years, soilTemperature.stack[r][c]);
        }
    }
    // Every process computed its own cells: one file each, with all of them.
    WriteWholeGrid(*this, "FreezingDegreeDays", freezingDegreeDaysGrid);
    WriteWholeGrid(*this, "thawingDegreeDays", thawingDegreeDays.grid);
    WriteWholeGrid(*this, "AnnualTemperature", annualTemperature.grid);
    WriteWholeStack(*this, "Soil_Temperature_Stack", soilTemperature.stack, N);
    for (OwnedGrid* g : {&freezingDegreeDays, &thawingDegreeDays, &dailyTemperature, &annualTemperature})
        ReleaseGrid(*g, true);
    // With the pointer null, a repeated call returns at the top instead of reading released grids.
    freezingDegreeDaysGrid = nullptr;
    // The profiles just made stand: the first step must not replace them.
    heat.temperaturesToInitialise = false;
}

}  // namespace fluvor
