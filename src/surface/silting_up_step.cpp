// One step of the silting-up model: every own cell on the threads, then, on
// the calling thread, the cells of response units from their master cells,
// the statistics and the output.
#include <omp.h>

#include <algorithm>
#include <vector>

#include "framework/first_row_error.h"
#include "framework/process_model_support.h"
#include "framework/row_column_range.h"
#include "framework/thread_share.h"
#include "framework/tracer_grid_record.h"
#include "framework/tracer_settings.h"
#include "framework/zone_sum_blocks.h"
#include "gridio/row_exchange.h"
#include "surface/siltingupclass.h"
#include "tables/landuse_entry_lookup.h"
#include "tables/landuse_table_entry.h"
#include "tables/soil_table_entry.h"

namespace fluvor {

namespace {

constexpr int kExpressionError = 403;
constexpr int kUnitWithoutMaster = 3;

// What the calling thread needs to report a cell's fault.
struct CellFault {
    int row = 0;
    int column = 0;
    // The failing expression, or -1 for a fault of the land-use table.
    int expression = -1;
    int code = 0;
    // Kept for the replay: the second pass runs after the energy grid has been overwritten, so the
    // previous energy can no longer be read from there.
    SiltingUpExpressionInputs inputs;
    double newEnergy = 0;
};

}  // namespace

bool siltingupclass::OwnCell(int r, int c) const {
    if (zoneGrid == nullptr || zoneGrid[r][c] == nodata) return false;
    return mpiRegions == nullptr || static_cast<int>(mpiRegions[r][c]) == processNumber;
}

// Runs after the split of the water, with store as it was before the step and input before the
// infiltrating part replaced it in the grid. The order is decay, inflow, runoff, so new inflow is
// not decayed in its first step and the runoff already carries it.
void siltingupclass::CellTracers(int r, int c, double input, double store, double available, double runoff) {
    for (int t = 1; t <= tracerCount; ++t) {
        TracerGridRecord& g = tracerGrids[static_cast<std::size_t>(t)];
        const TracerSpec& spec = tracerSettings[t];
        // The store holds the solute of the water standing on the land (an
        // amount; the concentration for a tracer that evaporates). Without
        // the surface routing no water stands there: what the store held went
        // into the soil with its water in the last step.
        double& s = g.concentrationGrid[r][c];
        if (!surfaceRouting) s = 0.0;
        if (spec.radioactive == 1) s *= g.decayFactor;
        const double inflow = tracerInflow[static_cast<std::size_t>(t)][r][c];
        if (input > 0.0) {
            // An evaporating tracer is held as a concentration and has to be mixed by water
            // amounts; the others are held as an amount, to which the inflow adds input times
            // concentration.
            if (spec.evaporating != 0)
                s = teilmodellklasse::MixConcentration(s, inflow, store, input);
            else
                s += input * inflow;
        }
        // Without runoff the flux grid keeps its older value; the zone sums weight it with a
        // runoff of 0.
        if (runoff > 0.0) {
            if (spec.evaporating != 0) {
                g.fluxGrid[r][c] = s;
            } else {
                // The runoff leaves at the concentration of all the water on
                // the land; what stays is the solute of the water that enters
                // the soil, which the soil model takes from here.
                const double mass = available > runoff ? s * (runoff / available) : s;
                // With s = 10, available 8 and runoff 2 the mass is 2.5: s drops to 7.5 and the
                // flux is 1.25, which is 10 / 8. When all the water runs off, mass equals s and
                // nothing remains.
                s -= mass;
                g.fluxGrid[r][c] = mass / runoff;
            }
        }
    }
}

// Returns -1, or the index of the expression that failed, with failedInputs and failedEnergy set
// for ParserMessage. Grids are updated in place, so a failing cell leaves some of them already
// changed; the caller then ends the step with an exception. Each thread must pass its own slots.
int siltingupclass::ComputeCell(int r, int c, int jd, double* slots, SiltingUpExpressionInputs& failedInputs,
                                double& failedEnergy) {
    const double dt = timeInterval;
    const double input = waterInput[r][c];
    const double store = surfaceRouting ? surfaceStore[r][c] : 0.0;

    const LanduseTableEntry* use = LanduseEntryAt(landuseTable, landuse[1][r][c]);
    int tillageCount = 0;
    const int* tillageDates = nullptr;
    if (use != nullptr) use->GetSoilTillageDates(tillageCount, tillageDates);
    const bool tilled = use != nullptr && tillageCount >= 1;
    double vegetationCover = 0.0;
    // The highest layer with a land use gives the cover and lower ones are ignored; tillage and
    // residue come from layer 1.
    for (int l = layers; l >= 1; --l)
        if (landuse[static_cast<std::size_t>(l)][r][c] > nodata) {
            vegetationCover = coverage[static_cast<std::size_t>(l)][r][c];
            break;
        }
    // Called without a writer on the threads; ComputeSiltingUp repeats the call with one to report
    // a fault.
    const double residualCover = use != nullptr ? use->GetSR_ResidCovrgForJulDay(nullptr, jd, 1, r, c, elevation[r][c]) : 0.0;
    // Covers can sum past 1: 0.7 and 0.5 would make the bare share, and with it the energy,
    // negative.
    const double cover = std::min(1.0, vegetationCover + residualCover);

    const int soil = static_cast<int>(soilTypes[r][c]);
    // Entry 0 carries the highest valid soil number in its code; the soils themselves start at 1.
    const bool soilKnown = soilTable != nullptr && soil >= 1 && soil <= soilTable[0].code;
    static const SoilTableEntry kNoSoil;
    const SoilTableEntry& e = soilKnown ? soilTable[soil] : kNoSoil;
    const auto& f = e.GrainSizeDist;
    const double K = GrainSizeValue(f[0], f[1], f[2], f[3], f[4], f[5], f[6]);
    const double sand = f[0];

    const double Tt = tilled ? DaysSinceTillage(jd, tillageCount, tillageDates) : 0.0;
    // From mm per step to mm/h: 2 mm in 10 minutes is 12 mm/h.
    const double P = input / (dt / 60.0);
    double& pause = grids[kRainPause][r][c];
    // The pause counts in days of 1440 minutes and must be current before KineticEnergy compares
    // it below.
    pause = P > kDryIntensity ? 0.0 : pause + dt / 1440.0;

    double X, Y, Z, W;
    SiltingUpExpressionInputs in;
    if (method == 3) {
        for (int k = 0; k < 10; ++k) in.parameters[k] = e.SU_PAR[static_cast<std::size_t>(k) + 1];
        in.K = K;
        in.sand = sand;
        in.clay = f[2];
        in.silt = f[1];
        in.daysSinceTillage = Tt;
        in.intensity = P;
        in.kineticEnergy = grids[kKineticEnergy][r][c];
        in.interval = dt;
        expressions->SetInputs(in, slots);
        if (const int failed = expressions->FirstPass(slots); failed >= 0) {
            failedInputs = in;
            failedEnergy = 0.0;
            return failed;
        }
        // Read between the passes: a Z, Y, X or W assigned only in the second pass is still 0
        // here.
        Z = expressions->Disposition(slots);
        Y = expressions->CrustedInfiltration(slots);
        X = expressions->FreshInfiltration(slots);
        W = expressions->EnergyPerUnit(slots);
    } else {
        X = parameters.A;
        Y = CrustedInfiltration(parameters, K, sand);
        W = RainEnergyPerUnit(P);
        Z = SiltingUpDisposition(parameters, K, sand, Tt);
    }
    grids[kDisposition][r][c] = Z;
    const int subbasin = zoneIndex[static_cast<int>(zoneGrid[r][c])];
    // In a rainy step pause is 0, so with a positive minimum the step adds to the old energy. The
    // old energy is dropped in the dry step in which the pause reaches the minimum; with the
    // built-in formulas W is 0 there, so Ek becomes 0 and the next rain starts from nothing.
    const double Ek = KineticEnergy(Tt, P, W, cover, dt, grids[kKineticEnergy][r][c],
                                    minimumRainPause[static_cast<std::size_t>(subbasin)], pause);
    grids[kKineticEnergy][r][c] = Ek;
    double V;
    if (method == 3) {
        if (const int failed = expressions->SecondPass(Ek, slots); failed >= 0) {
            failedInputs = in;
            failedEnergy = Ek;
            return failed;
        }
        V = expressions->Capacity(slots);
    } else {
        V = StepInfiltrationCapacity(X, Y, Z, Ek, dt);
    }
    const SiltingUpWater water = SplitSiltingUpWater(input, store, V, tilled);
    // The store takes all the available water, the runoff included. Without surface routing the
    // next step reads it as 0, so it does not pile up.
    surfaceStore[r][c] = water.available;
    grids[kRunoff][r][c] = water.runoff;
    // From here on the grid holds the water that enters the soil, so the tracers below need the
    // local copy of the input.
    waterInput[r][c] = water.infiltrating;
    grids[kTillage][r][c] = Tt;
    if (tracerCount > 0) CellTracers(r, c, input, store, water.available, water.runoff);
    return -1;
}

void siltingupclass::ComputeSiltingUp(long minute, long hour, long day, long month, long year) {
    if (flowControl == 0) return;
    SetStepTime(minute, hour, day, month, year);
    // Looked up in the first step that runs and kept from then on.
    if (!surfaceRoutingDecided) {
        // The surface routing registers its stacks without a 2-D grid: a
        // scan that stopped at entries without data would never reach its
        // weights, and the water it leaves on the land would be lost.
        surfaceRouting = FindGrid("SurfaceRoutingWeights", true) != 0;
        surfaceRoutingDecided = true;
    }
    dispositionStat.writer->ResetZones();
    runoffStat.writer->ResetZones();
    for (int t = 1; t <= tracerCount; ++t) tracerGrids[static_cast<std::size_t>(t)].statistics->ResetZones();

    const StepDate date = StepIntervalDate();
    const int jd = LanduseTableEntry::GetJulDay(date.day, date.month, date.year);
    const int slotCount = method == 3 ? expressions->SlotCount() : 0;
    const RowShares share(rowColumnRange, firstOwnRow, lastOwnRow, ncols);
    const int threads = share.Count();
    // One stretch of slotCount doubles per thread: with 30 slots, thread 2 starts at 60. The
    // buffer only grows, and stays as it is when method is not 3.
    if (scratch.size() < static_cast<std::size_t>(threads) * static_cast<std::size_t>(slotCount))
        scratch.resize(static_cast<std::size_t>(threads) * static_cast<std::size_t>(slotCount));
    const bool mastersOnly = spinUpSwitch != 0 && masterHruGrid != nullptr;

    FirstRowError<CellFault> fault;
    ForEachSharedRow(share, [&](int r) {
        if (!fault.Pending(r)) return;
        double* slots = scratch.data() + static_cast<std::size_t>(omp_get_thread_num()) * slotCount;
        CellFault found;
        for (int c = rowColumnRange[r].firstColumn; c <= rowColumnRange[r].lastColumn; ++c) {
            if (!OwnCell(r, c)) continue;
            if (mastersOnly && masterHruGrid[r][c] == nodata) continue;
            int failed = -1;
            // An exception must not leave an OpenMP parallel region, so its code is carried out in
            // found. The throw skips the assignment, failed stays -1, and that marks the fault as
            // one of the land-use table.
            try {
                failed = ComputeCell(r, c, jd, slots, found.inputs, found.newEnergy);
            } catch (int code) {
                found.code = code;
            }
            if (failed >= 0 || found.code != 0) {
                found.row = r;
                found.column = c;
                found.expression = failed;
                fault.Record(r, found);
                break;
            }
        }
    });
    if (fault.Failed()) {
        const CellFault& f = fault.First();
        if (f.expression >= 0) {
            WriteEntry("FATAL: \n-----------------error------------\nin instance ", name, "\nexpression ",
                       expressions->Texts()[static_cast<std::size_t>(f.expression)],
                       " could not be parsed correctly. ", "Parser message: ",
                       expressions->ParserMessage(f.inputs, f.newEnergy, f.expression), "[end-entry]");
            throw kExpressionError;
        }
        // A fault of the land-use table: its own message, from this thread.
        const LanduseTableEntry* use = LanduseEntryAt(landuseTable, landuse[1][f.row][f.column]);
        // Repeated for the same cell, now with the writer; should the call return, the stored code
        // is thrown.
        if (use != nullptr) use->GetSR_ResidCovrgForJulDay(writer, jd, 1, f.row, f.column, elevation[f.row][f.column]);
        throw f.code;
    }

    // Has to come before the sums, which run over every own cell and not just the masters.
    if (mastersOnly) {
        for (double** g : {surfaceStore, grids[kTillage], grids[kRainPause], grids[kDisposition],
                           grids[kKineticEnergy], waterInput, grids[kRunoff]})
            MPICopyUnitMasters(*this, g, kUnitWithoutMaster);
    }
    ZoneSumBlocks blocks(rowColumnRange, firstOwnRow, lastOwnRow, ncols,
                         {dispositionStat.writer.get(), runoffStat.writer.get()});
    blocks.ForEachRow([&](int r) {
        for (int c = rowColumnRange[r].firstColumn; c <= rowColumnRange[r].lastColumn; ++c) {
            if (!OwnCell(r, c)) continue;
            const int zone = zoneIndex[static_cast<int>(zoneGrid[r][c])];
            dispositionStat.writer->AddValue(r, c, zone, grids[kDisposition][r][c], 1.0);
            runoffStat.writer->AddValue(r, c, zone, grids[kRunoff][r][c], 1.0);
        }
    });
    // The tracers' zone sums are plain sums: they add in cell order.
    for (int r = firstOwnRow; r <= lastOwnRow && tracerCount > 0; ++r)
        for (int c = rowColumnRange[r].firstColumn; c <= rowColumnRange[r].lastColumn; ++c) {
            if (!OwnCell(r, c)) continue;
            const int zone = zoneIndex[static_cast<int>(zoneGrid[r][c])];
            const double runoff = grids[kRunoff][r][c];
            const double area = relCellArea != nullptr ? relCellArea[r][c] : 1.0;
            for (int t = 1; t <= tracerCount; ++t) {
                TracerGridRecord& g = tracerGrids[static_cast<std::size_t>(t)];
                ZoneSum& z = g.zoneSums[static_cast<std::size_t>(zone)];
                // Concentration 2, runoff 3 and area 0.5 add 3, 3 and 1.5; the value sum over the
                // area sum is the mean concentration weighted by runoff volume, here 2.
                z.valueSum += g.fluxGrid[r][c] * area * runoff;
                z.weightSum += runoff;
                z.areaSum += runoff * area;
            }
        }
    dispositionStat.writer->CompleteStep(year, month, day, hour, minute, 1);
    runoffStat.writer->CompleteStep(year, month, day, hour, minute, 1);
    for (int g = 0; g < kGrids; ++g) WriteIntervalOutput(gridIndex[g], true, false);
    for (int t = 1; t <= tracerCount; ++t) {
        TracerGridRecord& g = tracerGrids[static_cast<std::size_t>(t)];
        g.statistics->CompleteStep(year, month, day, hour, minute, 1);
        WriteIntervalOutput(g.fluxIndex, true, false);
    }
}

}  // namespace fluvor
