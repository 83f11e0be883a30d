// Dump mode of the soil model's columns: the copy at the start of each inner
// step and the check, dump and repair after it (see soil_dump.h).
#include <algorithm>

#include "unsatzone/column_inner_step.h"
#include "unsatzone/soil_dump.h"
#include "unsatzone/unsatzonmodellklasse.h"

namespace fluvor {
namespace {

// One copy per thread: a thread computes one cell at a time, and no copy
// outlives the cell's inner step.
thread_local SoilDumpSnapshot tSnapshot;
// Filled only for the readable file; the binary file is written from tSnapshot alone, thus with
// the column values from before the step.
thread_local SoilDumpSnapshot tCurrent;

void FillColumn(SoilDumpSnapshot& d, const InnerStepArrays& a, const double* T, const double* fu, int N) {
    // The order must match the list at SoilDumpSnapshot::column; WriteSoilDumpText relies on theta
    // standing at position 13.
    const double* arrays[14] = {a.inf,       a.exf, a.suctionOld, a.thetaOld, a.thetaMean, a.h,        a.z,
                                a.q,         a.qi,  a.thetaSat,   a.dz,       a.thetaFc,   a.thetaRes, a.theta};
    for (int i = 0; i < 14; ++i) std::copy(arrays[i], arrays[i] + N + 1, d.column[i].begin());
    if (d.heatOn && T && fu) {
        // The heat kernel keeps conductivity, latent term, capacity and heat
        // fluxes to itself: those arrays stay 0 in the dump.
        std::copy(fu, fu + N + 1, d.heat[0].begin());
        // CheckSoilDump reads this array back from the snapshot as the old temperatures.
        std::copy(T, T + N + 1, d.heat[1].begin());
        std::copy(T, T + N + 1, d.heat[6].begin());
    }
}

}  // namespace

// Has to run before the inner step changes the arrays, and on the thread that later calls
// CheckSoilDump, which finds the copy only through that thread's tSnapshot. The land-use values
// stay 0 here and are filled in when a file is written.
void unsatzonmodellklasse::TakeSoilDumpSnapshot(int r, int c, const InnerStepArrays& a, const double* T,
                                                const double* fu, const SoilDumpCell& cell) {
    SoilDumpSnapshot& d = tSnapshot;
    const int N = layerCount;
    // The switches come before Resize, which sizes the heat arrays by them, and Resize comes
    // before FillColumn, which copies without checking lengths.
    d.heatOn = cell.heatOn;
    d.snowOn = false;  // layered snow is refused at construction
    d.Resize(N, 0, landuseLayers);
    d.rootLayers = cell.rootLayers;
    d.meanSuction = cell.meanSuction;
    d.surfaceInflow = cell.surfaceInflow;
    d.baseflow = cell.baseflow ? *cell.baseflow : 0;
    for (std::size_t k = 0; k < d.realTranspiration.size() && k < realTranspiration.size(); ++k)
        d.realTranspiration[k] = realTranspiration[k] ? realTranspiration[k][r][c] : 0;
    FillColumn(d, a, T, fu, N);
    d.heatStep = cell.heatStep;
    d.heatH = 0;
    d.heatStepsPerInnerStep = cell.heatSteps;
    d.airTemperature = cell.airTemperature;
    d.surfaceTemperature = cell.surfaceTemperature;
    d.soilType = soilTypes ? static_cast<int32_t>(soilTypes[r][c]) : 0;
    d.hour = static_cast<int32_t>(stepHour), d.day = static_cast<int32_t>(stepDay);
    d.month = static_cast<int32_t>(stepMonth), d.year = static_cast<int32_t>(stepYear);
    d.innerSteps = cell.innerSteps;
    d.innerStepLength = cell.innerStepLength;
    d.first = cell.first;
}

// Returns true only when a check failed and closeAfterDump is set; the column then keeps its
// failing values. Otherwise the result is false, whether the column passed, was repaired or was
// left as it is.
bool unsatzonmodellklasse::CheckSoilDump(int r, int c, int innerStep, InnerStepArrays& a, double* T,
                                         const double* fu, SoilDumpCell& cell) {
    const int N = layerCount;
    SoilDumpChecks checks;
    checks.dgw = cell.baseflow && BaseflowOutOfRange(*cell.baseflow);
    checks.theta = FindThetaOutOfRange(a.theta, a.thetaSat, 0, N, checks.thetaLayer);
    // Empty when the snapshot was taken without heat, so cell.heatOn must be the same in both
    // calls.
    const double* Told = tSnapshot.heat[1].data();
    if (cell.heatOn && T)
        checks.heat = FindHeatOutOfRange(T, Told, 0, N, cell.first, cell.surfaceTemperature, checks.heatLayer);
    if (!checks.Any()) return false;

    // Claimed even when no file follows, since countAfter also decides below which repair note is
    // given.
    const SoilDumpDecision decision = ClaimSoilDump(soilDumpCount, maxDumpFiles);
    if (decision.write) {
        SoilDumpSnapshot& d = tSnapshot;
        // The snapshot has no entry for index 0, so landuse[1] goes to d.landuse[0]; a null grid
        // gives 0.
        for (std::size_t k = 0; k < d.landuse.size() && k + 1 < landuse.size(); ++k)
            d.landuse[k] = landuse[k + 1] ? landuse[k + 1][r][c] : 0;
        const auto name = [&](const char* ending) {
            return SoilDumpFileName(processNumber, checks, r, c, innerStep, d.year, d.month, d.day, d.hour, ending);
        };
        bool opened = WriteSoilDumpBinary(name(".dmp"), d);
        std::string failed = opened ? "" : name(".dmp");
        if (opened && cell.heatOn) {
            tCurrent.heatOn = true;
            tCurrent.Resize(N, 0, landuseLayers);
            FillColumn(tCurrent, a, T, fu, N);
            tCurrent.surfaceTemperature = cell.surfaceTemperature;
            if (!WriteSoilDumpText(name(".dmp_asc"), tCurrent, d, 0, N)) failed = name(".dmp_asc");
        }
        // The critical section has the same name as the one for the repair note below, so that one
        // thread at a time writes an entry from here.
        if (!failed.empty()) {
#pragma omp critical(soil_dump_diagnostics)
            WriteEntry("WARNING: soil dump file ", failed, " could not be written", "[end-entry]");
        }
    }
    if (closeAfterDump) return true;
    // Repairs go on after the file limit is reached; only the files and the notes stop.
    if (repairAfterDump) {
        if (checks.dgw) *cell.baseflow = RepairBaseflow(*cell.baseflow);
        if (checks.theta) RepairTheta(a.theta, a.thetaSat, N);
        if (checks.heat) RepairHeat(T, Told, N, cell.surfaceTemperature);
        const RepairNote note = RepairNoteFor(decision.countAfter, maxDumpFiles);
        if (note != RepairNote::kNone) {
#pragma omp critical(soil_dump_diagnostics)
            WriteEntry(RepairNoteText(note), "[end-entry]");
        }
    }
    return false;
}

}  // namespace fluvor
