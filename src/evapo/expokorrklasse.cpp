/*
 * Computes how much direct sunlight sloping and shaded cells receive compared with a horizontal
 * surface, and on request a temperature corrected by it. CorrectRadiation splits the time step
 * into sub-steps; each ComputeSubStep adds beam energy to the factor grid and to horizontalSum,
 * and FinishFactor divides the one by the other. The sums are shared state, so they must be
 * cleared before the first sub-step and divided only after the last. In a parallel run process 0
 * casts the terrain shadows for the whole area and scatters them, while each process computes the
 * factors of its own cells.
 */
#include "evapo/expokorrklasse.h"

#include <cmath>

#include "evapo/radiation_correction_kernels.h"
#include "framework/grid_table.h"
#include "framework/local_time.h"
#include "framework/process_model_support.h"
#include "framework/row_column_range.h"
#include "framework/thread_share.h"
#include "gridio/row_distribution.h"
#include "gridio/row_exchange.h"
#include "parallel/process.h"

namespace fluvor {

namespace {

constexpr int kNoFreeGrid = 12;
// Steps longer than this have separate day and night temperatures.
constexpr double kHalfDayMinutes = 720.0;

}  // namespace

// The function try block also covers the base class. Because this is a constructor, the exception
// goes on to the caller at the end of a handler even without a throw; errorCode is set in
// addition.
expokorrklasse::expokorrklasse(int& errorCode, const ModuleContext& context, StatisticsRegistryEntry*, int,
                               const std::string& sectionName) try
    : teilmodellklasse(ContextWithSection(errorCode, context, sectionName)) {
    BindMpiGrids();
    SwitchOffInRoutingOnlyMode();
    if (flowControl != 0) {
        WriteEntry("file ", "expokorr", ", compiled at ", __DATE__, ", ", __TIME__, "[end-entry]");
        ReadSettings();
        shadowFirstRow = firstOwnRow;
        shadowLastRow = lastOwnRow;
        // Process 0 needs the shadow grid over all rows, as it casts the shadows for everyone in
        // methods 1 and 2. The same bounds are used again when the grid is freed.
        if (processNumber == 0 && (method == 1 || method == 2)) {
            shadowFirstRow = 1;
            shadowLastRow = nrows;
        }
        controlFile.Close();
        elevationModel = (*gridTable)[GetGridIndex("[elevation_model]")].grid;
        slopeAspect = (*gridTable)[GetGridIndex("slope_aspect")].grid;
        slopeAngle = (*gridTable)[GetGridIndex("slope_angle")].grid;
        if (spinUpSwitch != 0) {
            hruGrid = (*gridTable)[GetGridIndex("HydrologicResponseUnits")].grid;
            masterHruGrid = (*gridTable)[GetGridIndex("MasterHydrologicResponseUnits")].grid;
        }
        if (const int i = FindGrid("sunshine_duration", false)) sunshine = (*gridTable)[i].grid;
        elevationForShadow = elevationModel;
        zonesForShadow = zoneGrid;
        if ((method == 1 || method == 2) && spinUpSwitch == 0) GatherTerrain();
    }
    // Looked up even when the correction is switched off, because the night temperature below
    // depends on it.
    if (const int i = FindGrid("temperature", false))
        temperature = (*gridTable)[i].grid;
    else if (const int j = FindGrid("temperature_14", false))
        temperature = (*gridTable)[j].grid;
    try {
        RegisterOwnGrids();
    } catch (...) {
        // No destructor runs for an object whose construction fails, so the grids allocated so far
        // have to be released here.
        ReleaseOwnGrids();
        throw;
    }
} catch (int code) {
    errorCode = code;
} catch (...) {
    errorCode = kUnexpectedConstructionError;
    throw kUnexpectedConstructionError;
}

void expokorrklasse::ReadSettings() {
    // The values are read one after another, so the order of these calls is the order of the
    // entries in the control file.
    ReadValue(controlFile, "%d", &method, "methode of correction for ", scratch2);
    ReadValue(controlFile, "%s", &temperatureFile, "name of the TKORR-Grid for", scratch2);
    ReadValue(controlFile, "%d", &temperatureWriteCode, "Writegrid EXKORR for ", scratch2);
    ReadValue(controlFile, "%lf", &temperatureScaling, "scaling factor for Tkorr for ", scratch2);
    ReadValue(controlFile, "%s", &factorFile, "name of the EXKORR-Grids for", scratch2);
    ReadValue(controlFile, "%d", &factorWriteCode, "Writegrid EXKORR for ", scratch2);
    ReadValue(controlFile, "%s", &shadowFile, "name of the SHAPE-Grid for", scratch2);
    ReadValue(controlFile, "%d", &shadowWriteCode, "Writegrid SHAPE for ", scratch2);
    ReadValue(controlFile, "%d", &recomputeInterval, "number if timesteps for ", scratch2);
    ReadValue(controlFile, "%d", &splittings, "number of splittings for ", scratch2);
    if (method < 1 || method > 4) {
        // Kept as before (method 2), but no longer silently: a typing error in
        // the method switches shadow and temperature correction on.
        WriteEntry("WARNING: invalid method ", method, " of the radiation correction in [", name,
                   "] (valid: 1, 2, 3, 4); method 2 (shadow and temperature correction) is used", "[end-entry]");
        method = 2;
    }
    if (splittings < 1) {
        WriteEntry("WARNING: number of splittings ", splittings, " of the radiation correction in [", name,
                   "] is below 1; one sub-step per time step is used", "[end-entry]");
        splittings = 1;
    }
}

double** expokorrklasse::NewGrid(int firstRow, int lastRow, double** zones) {
    if (zones == nullptr) zones = zoneGrid;
    double** grid = matrix(firstRow, lastRow, 1, ncols, nrows);
    // Cells outside the zones get no-data and the others 0. With neither a given zone grid nor
    // zoneGrid, the whole grid is no-data.
    for (int r = firstRow; r <= lastRow; ++r)
        for (int c = 1; c <= ncols; ++c) grid[r][c] = (zones == nullptr || zones[r][c] == nodata) ? nodata : 0.0;
    return grid;
}

void expokorrklasse::RegisterOwnGrids() {
    auto freeEntry = [this] {
        const int k = gridTable->FirstFreeEntry();
        if (k >= GridTable::kFull) {
            WriteEntry("FATAL: no free grid left", GridTable::kFull, "[end-entry]");
            throw kNoFreeGrid;
        }
        return k;
    };
    if (flowControl != 0) {
        const int k = freeEntry();
        factor = NewGrid(firstOwnRow, lastOwnRow);
        factorIndex = k;
        RegisterGrid(k, factorFile, factor, nullptr, 0, "radiation_correction", factorWriteCode, firstOwnRow,
                     lastOwnRow);
        shadow = NewGrid(shadowFirstRow, shadowLastRow, zonesForShadow);
        shadowIndex = k + 1;
        RegisterGrid(k + 1, shadowFile, shadow, nullptr, 0, "Shadow", shadowWriteCode, shadowFirstRow, shadowLastRow);
        beamSum = NewGrid(firstOwnRow, lastOwnRow);
        beamSumIndex = k + 2;
        RegisterGrid(k + 2, "Ieff_max", beamSum, nullptr, 0, "Ieff_max", 0, firstOwnRow, lastOwnRow);
        // Starting at the interval makes the first call compute at once. With an interval of 3 the
        // calls 1, 4, 7 compute, and those between keep the earlier results.
        stepCounter = recomputeInterval;
        if ((method == 2 || method == 4) && temperature != nullptr) {
            const int t = freeEntry();
            correctedTemperature = NewGrid(firstOwnRow, lastOwnRow);
            correctedTemperatureIndex = t;
            RegisterGrid(t, temperatureFile, correctedTemperature, nullptr, 0, "corr_temperature", temperatureWriteCode,
                         firstOwnRow, lastOwnRow);
        }
        temperatureFile.clear();
        factorFile.clear();
        shadowFile.clear();
    }
    if (timeInterval <= kHalfDayMinutes) {
        // For short steps the night temperature is merely another name for the temperature grid.
        // ownsNightTemperature stays false, so that ReleaseOwnGrids does not free a grid of
        // another model.
        nightTemperature = temperature;
    } else if (temperature != nullptr) {
        const int t = freeEntry();
        nightTemperature = NewGrid(firstOwnRow, lastOwnRow);
        ownsNightTemperature = true;
        nightTemperatureIndex = t;
        RegisterGrid(t, "$$temperature_night$$", nightTemperature, nullptr, 0, "temperature_night", 0, firstOwnRow,
                     lastOwnRow);
    }
}

// Process 0 casts the shadows over every row. It read the elevation model and
// the zone grid whole at start; the cells the workers compute are gathered once
// into its copy, so that it casts over the heights they hold. A grid it does
// not hold whole is gathered into a copy of its own (no-data where no process
// computes a cell). The workers take part in the same collective either way.
void expokorrklasse::GatherTerrain() {
    auto gather = [this](int index, double**& whole, std::unique_ptr<GatheredGrid>& copy) {
        const GridEntry& e = (*gridTable)[index];
        // Workers always go this way, and process 0 does when it holds every row. Otherwise
        // process 0 gathers into its own copy, and the shadow pointer is moved to that copy.
        if (processNumber != 0 || (e.grid != nullptr && e.firstRow <= 1 && e.lastRow >= nrows)) {
            MPIGatherGrid(*this, index);
            return;
        }
        copy = std::make_unique<GatheredGrid>(*this, MPIGatherGridCopy(*this, index));
        if (copy->get() != nullptr) whole = copy->get();
    };
    // All processes must gather the two grids in the same order, since collective calls are
    // matched by their sequence.
    gather(GetGridIndex("[elevation_model]"), elevationForShadow, gatheredElevation);
    gather(1, zonesForShadow, gatheredZones);
}

// Tells whether this process computes the cell: it lies in a zone, belongs to the process's region
// and, in a spin-up, has a master response unit. The cell loops use it to leave other cells
// untouched.
bool expokorrklasse::Computed(int r, int c) const {
    if (zoneGrid == nullptr || zoneGrid[r][c] == nodata) return false;
    if (mpiRegions != nullptr && static_cast<int>(mpiRegions[r][c]) != processNumber) return false;
    if (spinUpSwitch != 0 && masterHruGrid != nullptr && masterHruGrid[r][c] == nodata) return false;
    return true;
}

double** expokorrklasse::GetCorrectionGrid() {
    // Only a flowControl of exactly 1 hands out the factors; other values yield no grid, even
    // where one was allocated.
    return flowControl == 1 ? factor : nullptr;
}

void expokorrklasse::CorrectRadiation(long minute, long hour, long day, long month, long year) {
    // Comes before the checks on flowControl and the interval, so the copy is renewed in each
    // call, also when the correction is off or not due.
    if (ownsNightTemperature) {
        const RowShares share(rowColumnRange, firstOwnRow, lastOwnRow, ncols);
        ForEachSharedRow(share, [&](int r) {
            for (int c = rowColumnRange[r].firstColumn; c <= rowColumnRange[r].lastColumn; ++c)
                if (Computed(r, c)) nightTemperature[r][c] = temperature[r][c];
        });
    }
    if (flowControl == 0) return;
    // Until the interval has passed, the factors and the corrected temperature of the last
    // computation remain in the grids.
    if (stepCounter < recomputeInterval) {
        ++stepCounter;
        return;
    }
    stepCounter = 1;
    SetStepTime(minute, hour, day, month, year);
    // The sun of the step is that of its local date and hour.
    const LocalTime local = StepLocalTime(*this);
    day = local.day;
    month = local.month;
    horizontalSum = 0.0;
    double rise = 0.0, set = 0.0;
    SunriseSunset(day, static_cast<int>(month), rise, set, latitude, longitude);
    // The sun position helpers mark a day without sunset by sunrise 24 and
    // sunset 0, and a day without sunrise by sunrise = sunset.
    const bool polarDay = rise >= 24.0 && set <= 0.0;
    const bool polarNight = !polarDay && rise == set;

    const RowShares share(rowColumnRange, firstOwnRow, lastOwnRow, ncols);
    ForEachSharedRow(share, [&](int r) {
        for (int c = rowColumnRange[r].firstColumn; c <= rowColumnRange[r].lastColumn; ++c) {
            // Starts as the uncorrected temperature; FinishFactor replaces it once the factor is
            // known.
            if (correctedTemperature != nullptr)
                correctedTemperature[r][c] = Computed(r, c) ? temperature[r][c] : nodata;
            if (Computed(r, c)) {
                // The sub-steps add to factor, which holds energy until FinishFactor turns it into
                // a ratio.
                factor[r][c] = 0.0;
                beamSum[r][c] = 0.0;
            }
        }
    });

    const double stepEnd = local.hour;
    const double delta = timeInterval / 60.0;
    const double subDelta = delta / splittings;
    for (int k = 0; k < splittings; ++k) {
        // The hour marks the end of the step, so the centres are counted from its start. For a
        // step of 60 minutes ending at 12 with two splittings they are 11.25 and 11.75.
        const double centre = stepEnd - delta + subDelta / 2.0 + k * delta / splittings;
        if (!(stepEnd + 0.01 > centre)) break;
        ComputeSubStep(day, month, centre, subDelta, rise, set, polarDay, polarNight, k + 1 < splittings);
    }
    FinishFactor();
}

void expokorrklasse::ComputeSubStep(long day, long month, double centre, double delta, double rise, double set,
                                    bool polarDay, bool polarNight, bool anotherFollows) {
    const double start = centre - delta / 2.0;
    const double end = centre + delta / 2.0;
    double morning = 0.0;
    const double w = SubStepNightShare(start, end, delta, rise, set, polarDay, polarNight, morning);
    // A sub-step with more than 95 percent night is treated as dark: the beam stays 0, nothing is
    // added to the sums and the shadows are cleared.
    const bool night = w > 0.95;
    double azimuth = 0.0, cosZ = 1.0, beam = 0.0;
    if (!night) {
        // The sun is placed at the middle of the sunlit part. For a sub-step from 17.5 to 18.5
        // with sunset at 18, w is 0.5 and, with morning at 0, the time is 18 - 0.25 = 17.75.
        double elevation = 0.0;
        SunPosition(day, static_cast<int>(month), azimuth, elevation, latitude, longitude,
                    centre - w * delta / 2.0 + morning);
        cosZ = std::cos(pi / 2.0 - elevation);
        beam = SubStepBeamEnergy(delta, 1.0 - w, cosZ, elevation);
        // Energy on a horizontal surface, the reference by which FinishFactor divides.
        horizontalSum += beam * cosZ;
        // Methods 3 and 4 and the spin-up go without terrain shadows. Each process has to take the
        // same branch, because all of them enter the scatter call, not only process 0.
        if (beam > 0.0 && (method == 1 || method == 2) && spinUpSwitch == 0) {
            ResetShadow();
            if (processNumber == 0)
                CastTerrainShadow(elevationForShadow, zonesForShadow, nodata, nrows, ncols, cellsize, azimuth,
                                  elevation, shadow);
            ScatterWholeGrid(*this, shadow);
        } else {
            // Clearing keeps the shadows of an earlier sub-step from acting on this one.
            ResetShadow();
        }
    } else {
        ResetShadow();
    }
    parallel::barrier();
    if (beam > 0.0) {
        const double zenith = std::acos(cosZ);
        const double rad = pi / 180.0;
        const RowShares share(rowColumnRange, firstOwnRow, lastOwnRow, ncols);
        ForEachSharedRow(share, [&](int r) {
            for (int c = rowColumnRange[r].firstColumn; c <= rowColumnRange[r].lastColumn; ++c) {
                if (!Computed(r, c)) continue;
                // A cell without slope or aspect (the border of the terrain
                // gradient) counts as flat rather than as a slope of -9999 degrees.
                const bool flat = slopeAngle[r][c] == nodata || slopeAspect[r][c] == nodata;
                // A flat cell uses the cosine of the zenith angle, the same as the horizontal
                // reference.
                const double cosI =
                    flat ? cosZ : CosIncidenceAngle(slopeAspect[r][c] * rad, slopeAngle[r][c] * rad, azimuth, zenith);
                const bool overcast = sunshine != nullptr && sunshine[r][c] < 0.1;
                // Weighted with the beam energy, so sub-steps with a strong sun count more in the
                // final ratio than those near sunrise or sunset.
                factor[r][c] += CellBeamShare(cosI, cosZ, shadow[r][c] >= 0.5, overcast) * beam;
            }
        });
    }
    WriteIntervalOutput(shadowIndex, true, anotherFollows);
}

void expokorrklasse::ResetShadow() {
    // Runs over the rows of the shadow grid, which on process 0 can be the whole area, and leaves
    // cells outside the zones at no-data.
    for (int r = shadowFirstRow; r <= shadowLastRow; ++r)
        for (int c = 1; c <= ncols; ++c)
            if (zonesForShadow[r][c] != nodata) shadow[r][c] = 0.0;
}

void expokorrklasse::FinishFactor() {
    const double S = horizontalSum;
    const bool correctTemperature = (method == 2 || method == 4) && correctedTemperature != nullptr;
    const RowShares share(rowColumnRange, firstOwnRow, lastOwnRow, ncols);
    ForEachSharedRow(share, [&](int r) {
        for (int c = rowColumnRange[r].firstColumn; c <= rowColumnRange[r].lastColumn; ++c) {
            if (!Computed(r, c)) continue;
            // The energy sum has to be saved before the next line replaces it by the ratio.
            beamSum[r][c] = factor[r][c];
            // A cell sum of 240 against a horizontal sum of 200 gives 1.2. Without any beam in the
            // step the factor is 0, which also avoids a division by zero.
            factor[r][c] = S > 0.0 ? factor[r][c] / S : 0.0;
            if (correctTemperature) {
                // Without a sunshine grid half of the possible sunshine is assumed.
                const double F = sunshine != nullptr ? sunshine[r][c] : 0.5;
                correctedTemperature[r][c] =
                    CorrectedTemperature(factor[r][c], temperatureScaling, F, temperature[r][c], S);
            }
        }
    });
    WriteIntervalOutput(factorIndex, true, false);
    // Index 0 means that no corrected temperature was registered.
    if (correctedTemperatureIndex != 0) WriteIntervalOutput(correctedTemperatureIndex, true, false);
}

void expokorrklasse::DeleteModule() {
    // The own grids go first, while the base class still has its grid table for FreeGrid.
    ReleaseOwnGrids();
    modelobject::DeleteModule();
}

// Used both after a failed construction and by DeleteModule. Pointers and indices are reset, so a
// repeated call finds nothing left to free.
void expokorrklasse::ReleaseOwnGrids() {
    auto release = [this](double**& grid, int& index, int firstRow, int lastRow) {
        if (grid == nullptr) return;
        FreeGrid(index);
        free_matrix(grid, firstRow, lastRow, 1, ncols);
        grid = nullptr;
        index = 0;
    };
    if (ownsNightTemperature) release(nightTemperature, nightTemperatureIndex, firstOwnRow, lastOwnRow);
    // Also drops the pointer when it only refers to the temperature grid, which is not freed here.
    nightTemperature = nullptr;
    ownsNightTemperature = false;
    release(correctedTemperature, correctedTemperatureIndex, firstOwnRow, lastOwnRow);
    release(shadow, shadowIndex, shadowFirstRow, shadowLastRow);
    release(factor, factorIndex, firstOwnRow, lastOwnRow);
    release(beamSum, beamSumIndex, firstOwnRow, lastOwnRow);
    gatheredElevation.reset();
    gatheredZones.reset();
}

}  // namespace fluvor
