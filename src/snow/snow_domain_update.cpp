// The parts of the snow model's after-step update that need cells other than
// the one computed: the copy of every hydrologic response unit's master cell
// to the unit's other cells, and the snow slides over the whole domain.
#include <algorithm>
#include <vector>

#include "config/hru_record.h"
#include "framework/grid_table.h"
#include "gridio/row_exchange.h"
#include "snow/schneemodellklasse.h"
#include "snow/snow_slides.h"

namespace fluvor {

namespace {

// Gives cells their snow values from other cells in two ways. CheckUnitMasters has to run before
// CopyUnitMasters, because it looks up the master of each dependent cell and sets unitsSplit,
// which selects a direct copy in memory or an exchange between processes. In the exchange,
// CopyFirnFromUnitMasters carries the firn levels. ComputeSlides gathers the snow grids, moves the
// snow on process 0 through the pointers of SlideView and scatters the result. The unit copy needs
// a nonzero spinUpSwitch and the slides a zero one, so no step does both.
constexpr int kUnitWithoutMaster = 3;

}  // namespace

// Each process scans only its own cells, then both findings are combined over the processes, so
// that they all throw together or all go on.
void schneemodellklasse::CheckUnitMasters() {
    if (spinUpSwitch == 0 || !hruGrid || !masterHruGrid || !hruList) return;
    const long count = static_cast<long>(hruList->size());
    // A unit missing from the list ends the run here, naming it; a unit whose
    // master lies on another process makes every process share the masters'
    // values at each copy.
    double missingUnit = 0, split = 0;
    for (int r = firstOwnRow; r <= lastOwnRow; ++r)
        for (int c = rowColumnRange[r].firstColumn; c <= rowColumnRange[r].lastColumn; ++c) {
            // A value in masterHruGrid exempts a cell; only cells with nodata there depend on a
            // master.
            if (zoneGrid[r][c] == nodata || masterHruGrid[r][c] != nodata) continue;
            if (mpiRegions != nullptr && static_cast<int>(mpiRegions[r][c]) != processNumber) continue;
            const long unit = static_cast<long>(hruGrid[r][c]);
            // Entry 0 of the list is not a unit: with a list of size 5, units 1 to 4 are looked up
            // and unit 5 yields no record, as does a null entry.
            const HRURecord* record =
                unit >= 1 && unit < count ? (*hruList)[static_cast<std::size_t>(unit)] : nullptr;
            const long mr = record ? record->masterRow : 0;
            const long mc = record ? record->masterColumn : 0;
            if (!record || mr < 1 || mr > nrows || mc < 1 || mc > ncols) {
                if (missingUnit == 0) missingUnit = unit >= 1 ? static_cast<double>(unit) : -1.0;
                continue;
            }
            // The row range alone does not settle ownership, since mpiRegions can give cells of an
            // own row to another process. The range test comes first, so mpiRegions is read only
            // in own rows.
            if (mr < firstOwnRow || mr > lastOwnRow ||
                (mpiRegions != nullptr && static_cast<int>(mpiRegions[mr][mc]) != processNumber))
                split = 1;
        }
    // Processes may meet different units first; with 7 on one and 12 on another, 12 is reported.
    missingUnit = MPIMaxOverProcesses(*this, missingUnit);
    // The flag must agree everywhere, or some processes would enter the exchange in
    // CopyUnitMasters while others copy locally.
    unitsSplit = MPIMaxOverProcesses(*this, split) > 0;
    if (missingUnit == 0) return;
    WriteEntry("FATAL: the hydrologic response unit ", static_cast<long>(missingUnit), " of ", name,
               " has no master cell in the list of units", "[end-entry]");
    throw kUnitWithoutMaster;
}

void schneemodellklasse::CopyUnitMasters() {
    if (spinUpSwitch == 0 || !hruGrid || !masterHruGrid || !hruList) return;
    // A state grid added to the model must be listed here too, or the dependent cells keep their
    // old values of it.
    std::vector<double**> copied = {grids[kTotal].data,        grids[kSolid].data,   grids[kLiquid].data,
                                    grids[kSnowDays].data,     grids[kSnowAge].data, grids[kSnowFraction].data,
                                    grids[kRainFraction].data, albedo,               grids[kOutflow].data,
                                    grids[kMelt].data};
    if (IsEnergyBalanceMethod()) copied.insert(copied.end(), {grids[kSnowTemp].data, grids[kSurfTemp].data});
    if (IsSlideMethod())
        copied.insert(copied.end(), {grids[kInputMass].data, grids[kMobileMass].data, grids[kDeposition].data});
    if (glacierFraction) copied.insert(copied.end(), {grids[kMeltFromFirn].data, grids[kMeltFromIce].data});
    if (glacierMethod > 10) {
        copied.insert(copied.end(), {grids[kFirnTotal].data, grids[kMassBalance].data, grids[kOldMassBalance].data,
                                     grids[kGlacierSolid].data, grids[kGlacierLiquid].data, grids[kGlacierTotal].data,
                                     grids[kGlacierSnowMelt].data, grids[kGlacierEvaporation].data});
        if (IsEnergyBalanceMethod())
            copied.insert(copied.end(), {grids[kGlacierSurfTemp].data, grids[kGlacierSnowTemp].data});
    }
    if (unitsSplit) {
        // One exchange per grid, so the list must have the same order on every process.
        for (double** g : copied) MPICopyUnitMasters(*this, g, kUnitWithoutMaster);
        if (firnStack) CopyFirnFromUnitMasters();
        return;
    }
    const long count = static_cast<long>(hruList->size());
#pragma omp parallel for schedule(runtime)
    for (int r = firstOwnRow; r <= lastOwnRow; ++r)
        for (int c = rowColumnRange[r].firstColumn; c <= rowColumnRange[r].lastColumn; ++c) {
            // Rows run in parallel without locks. This holds as long as each listed master has a
            // value in masterHruGrid, because such cells are read here but not written.
            if (zoneGrid[r][c] == nodata || masterHruGrid[r][c] != nodata) continue;
            if (mpiRegions != nullptr && static_cast<int>(mpiRegions[r][c]) != processNumber) continue;
            // Checked at the start: every such unit has its master here.
            const long unit = static_cast<long>(hruGrid[r][c]);
            if (unit < 1 || unit >= count) continue;
            const HRURecord& record = *(*hruList)[static_cast<std::size_t>(unit)];
            const auto mr = static_cast<int>(record.masterRow);
            const auto mc = static_cast<int>(record.masterColumn);
            for (double** g : copied)
                if (g) g[r][c] = g[mr][mc];
            // Levels run from 0 to firnLevels inclusive, so each cell holds firnLevels + 1 values.
            if (firnStack)
                for (int l = 0; l <= firnLevels; ++l) firnStack[r][c][l] = firnStack[mr][mc][l];
        }
}

// The firn stack level by level through a grid of the own rows, so that the
// masters' levels reach the units' cells on other processes as a grid's
// values do.
void schneemodellklasse::CopyFirnFromUnitMasters() {
    // A process without rows gets an empty buffer but still joins the exchange of every level.
    const int ownRows = std::max(0, lastOwnRow - firstOwnRow + 1);
    const auto width = static_cast<std::size_t>(ncols + 1);
    std::vector<double> values(static_cast<std::size_t>(ownRows) * width);
    // Indexed by model row, with null for rows of other processes. With own rows 4 to 6, row 5
    // starts one width into the buffer.
    std::vector<double*> rows(static_cast<std::size_t>(nrows + 1), nullptr);
    for (int r = firstOwnRow; r <= lastOwnRow; ++r)
        rows[static_cast<std::size_t>(r)] = values.data() + static_cast<std::size_t>(r - firstOwnRow) * width;
    for (int l = 0; l <= firnLevels; ++l) {
        // All columns are loaded because all are written back below; a cell the exchange leaves
        // alone gets its own value again.
        for (int r = firstOwnRow; r <= lastOwnRow; ++r)
            for (int c = 1; c <= ncols; ++c) rows[static_cast<std::size_t>(r)][c] = firnStack[r][c][l];
        MPICopyUnitMasters(*this, rows.data(), kUnitWithoutMaster);
        for (int r = firstOwnRow; r <= lastOwnRow; ++r)
            for (int c = 1; c <= ncols; ++c) firnStack[r][c][l] = rows[static_cast<std::size_t>(r)][c];
    }
}

SlideGrids schneemodellklasse::SlideView() {
    SlideGrids s;
    s.nrows = nrows;
    s.ncols = ncols;
    s.nodata = nodata;
    s.zone = slideZone;
    s.orderRow = grids[kElevOrderRow].data;
    s.orderCol = grids[kElevOrderCol].data;
    s.slope = slideSlope;
    s.fraction = slideWeights;
    s.maxDeposition = grids[kMaxDeposition].data;
    s.total = grids[kTotal].data;
    s.liquid = grids[kLiquid].data;
    s.solid = grids[kSolid].data;
    // With other glacier methods these pointers keep the defaults of SlideGrids.
    if (glacierMethod > 10) {
        s.glacierFraction = glacierFraction;
        s.glacierTotal = grids[kGlacierTotal].data;
        s.glacierLiquid = grids[kGlacierLiquid].data;
        s.glacierSolid = grids[kGlacierSolid].data;
    }
    s.input = grids[kInputMass].data;
    s.mobile = grids[kMobileMass].data;
    s.deposition = grids[kDeposition].data;
    s.minSlope = minSlideSlope;
    s.massFraction = slideMassFrac;
    return s;
}

void schneemodellklasse::ComputeSlides() {
    if (spinUpSwitch != 0 || !IsSlideMethod()) return;
    for (const Grid g : {kTotal, kLiquid, kSolid, kGlacierTotal, kGlacierLiquid, kGlacierSolid})
        if (grids[g].index != 0) MPIGatherGrid(*this, grids[g].index);
    // Slides can cross the borders between processes, so one process works on the whole domain.
    if (processNumber == 0 && lastModelRow >= firstModelRow) {
        // The plan is kept between steps, so later changes to the grids it was built from have no
        // effect on it until slidePlan is emptied.
        if (slidePlan.empty()) slidePlan = PlanSlides(SlideView());
        SlideSnow(SlideView(), slidePlan);
    }
    // Runs on every process, outside the block above. The last three grids were not gathered, so
    // process 0's values of them replace what the others held.
    for (const Grid g : {kTotal, kLiquid, kSolid, kGlacierTotal, kGlacierLiquid, kGlacierSolid, kInputMass,
                         kMobileMass, kDeposition})
        if (grids[g].index != 0) MPIScatterGrid(*this, grids[g].index);
}

}  // namespace fluvor
