// The vegetation core inside the soil model: its grids and the ice wedges made
// at construction, the excess ice of a column, and the season run at the end
// of every step.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "framework/grid_table.h"
#include "framework/local_time.h"
#include "tables/landuse_table_entry.h"
#include "tables/multilayer_landuse_entry.h"
#include "tables/soil_table_entry.h"
#include "unsatzone/arcveg.h"
#include "unsatzone/unsatzonmodellklasse.h"

namespace fluvor {

namespace {

// Ties a seasonal vegetation calculation to the cells of the soil model. Construction looks up the
// standard vegetation grids, then reads or makes the working grids and, on a fresh start, puts ice
// wedges into the excess ice stack. Steps in season gather running figures per cell; the first
// step past the season turns them into new vegetation and nitrogen grids, from which the next
// season starts. The excess ice links the parts: it alters layer thickness and porosity, and
// enters the season result as a yes or no.
constexpr int kArcVegGridsMissing = 1400;
constexpr int kArcVegPgpCount = 1505;
constexpr int kBadLevels = 13;
constexpr int kWindowLevels = 8;
constexpr double kIceDensityRatio = 0.918;

}  // namespace

// Keeps the address of g in ownedGrids, so the object must not move while that list is in use.
// Levels run from 0 to levels inclusive, so 8 levels mean nine values per cell; cells that are not
// the process's own get nodata on all of them.
void unsatzonmodellklasse::MakeLevelStack(OwnedGrid& g, int levels, double ownValue, const std::string& fileName,
                                          const std::string& gridName, int writeCode) {
    g.firstRow = firstOwnRow;
    g.lastRow = lastOwnRow;
    ownedGrids.push_back(&g);
    g.stack = matrix3d(firstOwnRow, lastOwnRow, 1, ncols, levels, nrows);
    for (int r = firstOwnRow; r <= lastOwnRow; ++r)
        for (int c = 1; c <= ncols; ++c)
            for (int k = 0; k <= levels; ++k) g.stack[r][c][k] = OwnCell(r, c) ? ownValue : nodata;
    g.index = NextEntry();
    RegisterGrid(g.index, fileName, nullptr, g.stack, levels, gridName, writeCode, firstOwnRow, lastOwnRow);
}

void unsatzonmodellklasse::MakeArcVegGrids() {
    const int L = landuseLayers;
    // Entry 1 is the pattern for the grid counts, taken only when the code of entry 0 is at least
    // 1. A missing or empty table leaves first null, which stops an active ArcVeg below.
    const MultiLayerLanduseEntry* first =
        multiLayerLanduseTable != nullptr && multiLayerLanduseTable[0].code >= 1 ? &multiLayerLanduseTable[1] : nullptr;
    if (arcVegSwitch > 0 &&
        (first == nullptr || first->fractionCount != first->GetLayerCount() ||
         first->biomassCount != first->GetLayerCount() || first->retransCount != first->GetLayerCount())) {
        WriteEntry("FATAL: ERROR in initializing atcVeg: [ArcVegIntegration] is active but there are no or not all "
                   "fraction and/or biomass and/or retrans grids found as standard grids (ArcVeg_Fraction_1..n and "
                   "ArcVeg_Biomass_1...n according to the number of land use layers)",
                   "[end-entry]");
        throw kArcVegGridsMissing;
    }
    struct Family {
        const char* base;
        std::vector<double**>* target;
        const char* message;
    };
    const Family families[] = {
        {"ArcVeg_Fraction_", &avFraction,
         "FATAL: ERROR in initializing interception: [ArcVegIntegration] is active but there are no or not all "
         "fraction grids found as standard grids (ArcVeg_Fraction_1..n according to the number of land use layers)"},
        {"ArcVeg_Biomass_", &avBiomass,
         "FATAL: ERROR in initializing ArcVeg: [ArcVegIntegration] is active but there are no or not all biomass "
         "grids found as standard grids (ArcVeg_Biomass_1..n according to the number of land use layers)"},
        {"ArcVeg_Retrans_", &avRetrans,
         "FATAL: ERROR in initializing ArcVeg: [ArcVegIntegration] is active but there are no or not all Retrans "
         "grids found as standard grids (ArcVeg_Retrans_1..n according to the number of land use layers)"}};
    for (const Family& f : families) {
        // Slot 0 stays null so that the layer number 1..L is the index. The pointers refer to the
        // grids in the table, not to copies, so what RunArcVegCore stores at the season end
        // changes the standard grids themselves.
        f.target->assign(static_cast<std::size_t>(L) + 1, nullptr);
        for (int n = 1; n <= L; ++n) {
            const int i = FindGrid(f.base + std::to_string(n), false);
            if (i == 0) {
                WriteEntry(f.message, "[end-entry]");
                throw kArcVegGridsMissing;
            }
            (*f.target)[static_cast<std::size_t>(n)] = (*gridTable)[i].grid;
        }
        // Without land use layers the loop above looks for nothing and would pass, so this case is
        // refused separately.
        if (L < 1) {
            WriteEntry(f.message, "[end-entry]");
            throw kArcVegGridsMissing;
        }
    }
    const ArcVegSettings& a = arcVeg;
    const bool fromFiles = readgrid == 1 || readgrid == 3;
    if (fromFiles) {
        ReadStack(excessIceFactor, a.excessIceOut.fileName, "ExcessIceFactor", a.excessIceOut.writeCode);
        // Read by hand so that the level count can be tested before the stack is registered:
        // RunArcVegCore writes levels 0 to 8 of a cell and would run past the end of a shorter
        // stack.
        avInHelper.firstRow = firstOwnRow;
        avInHelper.lastRow = lastOwnRow;
        ownedGrids.push_back(&avInHelper);
        const int levels = ReadStackFile(a.inHelperOut.fileName, avInHelper.stack, false);
        if (levels != kWindowLevels) {
            WriteEntry("FATAL: wrong number of levels in stack ", a.inHelperOut.fileName, " (there are ", levels,
                       " levels, but expected are 8 levels", "[end-entry]");
            throw kBadLevels;
        }
        avInHelper.index = NextEntry();
        RegisterGrid(avInHelper.index, a.inHelperOut.fileName, nullptr, avInHelper.stack, kWindowLevels, "AVINHLP",
                     a.inHelperOut.writeCode, firstOwnRow, lastOwnRow);
        ReadGrid(avGdd, a.gddOut.fileName, "AVGDD", a.gddOut.writeCode);
        ReadGrid(avInMax7, a.inMax7Out.fileName, "AVINMAX7DAVG", a.inMax7Out.writeCode);
        ReadGrid(avTAvg, a.tAvgOut.fileName, "AVTDAVG", a.tAvgOut.writeCode);
        ReadGrid(avInAvg, a.inAvgOut.fileName, "AVINDAVG", a.inAvgOut.writeCode);
        ReadGrid(avSnowFree, a.snowFreeOut.fileName, "AVSNOWFREE", a.snowFreeOut.writeCode);
        ReadGrid(avSon, a.sonOut.fileName, "AVSON", a.sonOut.writeCode);
    } else {
        MakeLevelStack(excessIceFactor, layerCount, nodata, a.excessIceOut.fileName, "ExcessIceFactor",
                       a.excessIceOut.writeCode);
        MakeLevelStack(avInHelper, kWindowLevels, 0, a.inHelperOut.fileName, "AVINHLP", a.inHelperOut.writeCode);
        MakeGrid(avGdd, 0, nodata, a.gddOut.fileName, "AVGDD", a.gddOut.writeCode);
        MakeGrid(avInMax7, 0, nodata, a.inMax7Out.fileName, "AVINMAX7DAVG", a.inMax7Out.writeCode);
        MakeGrid(avTAvg, 0, nodata, a.tAvgOut.fileName, "AVTDAVG", a.tAvgOut.writeCode);
        MakeGrid(avInAvg, 0, nodata, a.inAvgOut.fileName, "AVINDAVG", a.inAvgOut.writeCode);
        MakeGrid(avSnowFree, 0, nodata, a.snowFreeOut.fileName, "AVSNOWFREE", a.snowFreeOut.writeCode);
        MakeGrid(avSon, 0, nodata, a.sonOut.fileName, "AVSON", a.sonOut.writeCode);
    }
    // The grids from here on are made anew on both paths: they hold season results, which
    // RunArcVegCore clears at the season start and fills at its end.
    MakeGrid(avPgp, 0, nodata, a.pgpOut.fileName, "AVPGP", a.pgpOut.writeCode);
    MakeLevelStack(avInScal, std::max(L, first ? first->fractionCount : 0), 0, a.inScalOut.fileName, "AVINSCAL",
                   a.inScalOut.writeCode);
    MakeGrid(avNMinTot, 0, nodata, a.nMinTotOut.fileName, "AVNMINTOT", a.nMinTotOut.writeCode);
    MakeLevelStack(avNMin, kMaxPlantGrowingPeriods, 0, a.nMinOut.fileName, "AVNMIN", a.nMinOut.writeCode);
    const int snow = FindGrid("snow_storage_total", false);
    snowStorageTotal = snow ? (*gridTable)[snow].grid : nullptr;
    // After a read the excess ice stack already holds the stored state, so wedges are placed on a
    // fresh start only.
    if (!fromFiles) PlaceInitialIceWedges();
    columnSettings.arcVegMethod = arcVegSwitch;
}

// Takes the wedge from the cell's own depths or, if one is nodata, from the first neighbour that
// has both. The head, water content and excess ice stacks must exist before the call. A borrowed
// wedge is not written to the depth grids, so it cannot spread on from cell to cell.
void unsatzonmodellklasse::PlaceInitialIceWedges() {
    double** upper = (*gridTable)[GetGridIndex("IceWedgeUpperDepth")].grid;
    double** lower = (*gridTable)[GetGridIndex("IceWedgeLowerDepth")].grid;
    const int N = layerCount;
    const auto valid = [&](int r, int c) {
        return r >= 1 && r <= nrows && c >= 1 && c <= ncols && subbasinGrid[r][c] != nodata &&
               upper[r][c] != nodata && lower[r][c] != nodata;
    };
    // Neighbours are read in the process's rows only: the wedge grids of
    // other rows are not held here.
    const auto inRows = [&](int r) { return r >= firstOwnRow && r <= lastOwnRow; };
    std::vector<double> thetaSat(static_cast<std::size_t>(N) + 1);
    for (int r = firstOwnRow; r <= lastOwnRow; ++r)
        for (int c = 1; c <= ncols; ++c) {
            // Clearing the depths of a lake cell keeps the cells visited after it from borrowing a
            // wedge there.
            if (lakeCodes && lakeCodes[r][c] >= 0) {
                upper[r][c] = lower[r][c] = nodata;
                continue;
            }
            if (!OwnCell(r, c)) continue;
            double top = 0, bottom = 0;
            if (upper[r][c] != nodata && lower[r][c] != nodata) {
                top = upper[r][c], bottom = lower[r][c];
            } else {
                bool found = false;
                // Row r-1 is tried first, then the same row, then row r+1. The lower depth is
                // halved: a neighbour with 0.4 and 3.0 lends 0.4 and 1.5.
                const int dr[] = {-1, -1, -1, 0, 0, 1, 1, 1}, dc[] = {-1, 0, 1, -1, 1, -1, 0, 1};
                for (int n = 0; n < 8 && !found; ++n) {
                    const int rr = r + dr[n], cc = c + dc[n];
                    if (!inRows(rr) || !valid(rr, cc)) continue;
                    top = upper[rr][cc], bottom = lower[rr][cc] / 2;
                    found = true;
                }
                if (!found) continue;
            }
            const SoilTableEntry& soil = SoilOf(r, c);
            PlaceIceWedge(N, soil.thickness.data(), soil.theta_sat.data(), top, bottom, geodeticHeads.stack[r][c],
                          theta.stack[r][c], excessIceFactor.stack[r][c]);
        }
}

// Overwrites the caller's plain soil values in place, so a second call on the same arrays would
// scale thetaRes and thetaSat twice. Layer l lies between heads l-1 and l; in a layer with ice
// these must differ, since the thickness is a divisor.
void unsatzonmodellklasse::ApplyExcessIce(int r, int c, double* dz, double* thetaRes, double* thetaSat,
                                          const double* hgeo) const {
    const SoilTableEntry& soil = SoilOf(r, c);
    const bool arcVegType = soil.isArcVeg || soil.isArcVegType != 0;
    const double* e = excessIceFactor.stack[r][c];
    for (int l = 1; l <= layerCount; ++l) {
        const bool ice = e[l] != nodata;
        // Plain layers keep the caller's values, and ice-free layers of an ArcVeg soil only take
        // their thickness from the heads.
        if (!arcVegType && !ice) continue;
        const double g = hgeo[l - 1] - hgeo[l];
        dz[l] = g;
        if (!ice) continue;
        dz[l] = std::max(soil.thickness[static_cast<std::size_t>(l)], g);
        // e is a water depth in mm; the density ratio turns it into ice thickness, and d is the
        // soil left beside it. With g = 0.5 and e = 91.8 the ice is 0.1 and d is 0.4, so thetaRes
        // 0.05 becomes 0.04 and thetaSat 0.4 becomes (0.16 + 0.0918) / 0.5 = 0.5036.
        const double d = g - (e[l] / kIceDensityRatio) / 1000;
        thetaRes[l] = d * thetaRes[l] / g;
        thetaSat[l] = (d * thetaSat[l] + e[l] / 1000) / g;
    }
}

// The flag arcVegSeason drives the call: the first step in season clears the sums and sets it,
// steps in season only add to the sums, and the first step after the season resets it and runs the
// calculation once. Later steps then return early until the next season begins.
void unsatzonmodellklasse::RunArcVegCore(long minute, long hour, long day, long month, long year) {
    if (flowControl == 0 || arcVegSwitch == 0 || !avGdd.grid) return;
    const ArcVegSettings& a = arcVeg;
    const int L = landuseLayers, N = layerCount;
    // The last step of a day stamped 00 h of the next is that day's, at 24 h:
    // its day of the year and the minutes of the day before it.
    const StepDate date = DateOfStepInterval(year, month, day, hour, minute, minToIntEnd);
    day = date.day, month = date.month, hour = date.hour;
    // Day of the year: with 31 and 28 in monthLength, 1 March gives 1 + 31 + 28 = 60.
    int J = static_cast<int>(day);
    for (int m = 1; m < month && m <= 12; ++m) J += monthLength[static_cast<std::size_t>(m)];
    const double step = static_cast<double>(GetTimeStep());
    const double P = static_cast<double>((hour + static_cast<long>(GetTimeShiftHours()) - 1) * 60 + minute);
    const bool endsDay = StepEndsDay(hour, minute, minToIntEnd, step);
    const bool inSeason = InArcVegSeason(J, a.startDay, a.endDay);

    if (!arcVegSeason) {
        if (!inSeason) return;
        arcVegSeason = true;
        for (int r = firstOwnRow; r <= lastOwnRow; ++r)
            for (int c = 1; c <= ncols; ++c) {
                if (!OwnCell(r, c)) continue;
                // avSon is not in this list: the soil's organic nitrogen carries over from one
                // season to the next.
                for (OwnedGrid* g : {&avGdd, &avInMax7, &avTAvg, &avInAvg, &avSnowFree, &avPgp, &avNMinTot})
                    g->grid[r][c] = 0;
                for (int k = 0; k <= kWindowLevels; ++k) avInHelper.stack[r][c][k] = 0;
                for (int k = 0; k <= kMaxPlantGrowingPeriods; ++k) avNMin.stack[r][c][k] = 0;
                for (int k = 0; k <= L; ++k) avInScal.stack[r][c][k] = 0;
            }
    }
    if (inSeason) {
        for (int r = firstOwnRow; r <= lastOwnRow; ++r)
            for (int c = 1; c <= ncols; ++c) {
                if (!OwnCell(r, c)) continue;
                ArcVegSeasonCell s;
                s.snowFree = avSnowFree.grid[r][c], s.meanTemperature = avTAvg.grid[r][c];
                s.meanInundation = avInAvg.grid[r][c], s.maxInundation = avInMax7.grid[r][c];
                // The window points into the stack and is changed in place; the other values are
                // copies and must be stored back after the call.
                s.gdd = avGdd.grid[r][c], s.window = avInHelper.stack[r][c];
                AccumulateArcVegStep(s, J, a.waitingPeriod, P, step, endsDay, airTemperature[r][c],
                                     siltingUpGrid ? siltingUpGrid[r][c] : 0,
                                     snowStorageTotal ? snowStorageTotal[r][c] : 0);
                avSnowFree.grid[r][c] = s.snowFree, avTAvg.grid[r][c] = s.meanTemperature;
                avInAvg.grid[r][c] = s.meanInundation, avInMax7.grid[r][c] = s.maxInundation;
                avGdd.grid[r][c] = s.gdd;
            }
        return;
    }

    arcVegSeason = false;
    WriteEntry("INFO: ArcVeg Core runs now", "[end-entry]");
    // The fixed seed makes numbers drawn from std::rand repeat from run to run. It is set once for
    // the whole loop, so which numbers a cell would get depends on the cells handled before it.
    std::srand(1);
    double** elevationModel = (*gridTable)[2].grid;
    const std::vector<double>& rates = a.AVNMinParam[static_cast<std::size_t>(a.AVActClim)];
    std::vector<const LanduseTableEntry*> uses(static_cast<std::size_t>(L) + 1, nullptr);
    ArcVegCell cell;
    for (auto* v : {&cell.fraction, &cell.biomass, &cell.retrans, &cell.inundationScaling})
        v->assign(static_cast<std::size_t>(L) + 1, 0.0);
    for (int r = firstOwnRow; r <= lastOwnRow; ++r)
        for (int c = 1; c <= ncols; ++c) {
            if (!OwnCell(r, c)) continue;
            const SoilTableEntry& soil = SoilOf(r, c);
            if (!soil.isArcVeg && soil.isArcVegType == 0) continue;
            bool usable = landuseTable != nullptr;
            for (int l = 1; l <= L && usable; ++l) {
                // Each layer needs a code from 1 to the code of table entry 0. One layer outside
                // that range drops the whole cell, whose grids then keep the values they had.
                const double code = landuse[static_cast<std::size_t>(l)][r][c];
                usable = code >= 1 && code <= landuseTable[0].GetCode();
                if (usable) uses[static_cast<std::size_t>(l)] = &landuseTable[static_cast<int>(code)];
            }
            if (!usable) continue;
            cell.gdd = avGdd.grid[r][c];
            cell.maxInundation = avInMax7.grid[r][c];
            cell.soilOrganicN = avSon.grid[r][c];
            cell.excessIce = false;
            // Only a factor above 0 counts here, whereas ApplyExcessIce compares with nodata alone
            // and so handles a 0 as ice.
            for (int k = 1; k <= N; ++k) cell.excessIce = cell.excessIce || excessIceFactor.stack[r][c][k] > 0;
            for (int l = 1; l <= L; ++l) {
                const auto i = static_cast<std::size_t>(l);
                cell.fraction[i] = avFraction[i][r][c];
                cell.biomass[i] = avBiomass[i][r][c];
                cell.retrans[i] = avRetrans[i][r][c];
            }
            // A nonzero result ends the run before this cell is stored; cells earlier in the loop
            // have already been written.
            const int excess = RunArcVegSeasonEnd(cell, uses, rates, a.AVNumPGPs, a.AVActClim, DrawUniform);
            if (excess) {
                WriteEntry("FATAL: ArcVeg actual PGP ", excess,
                           "count is larger than allowed in the control file (AVNumPGPs = ", a.AVNumPGPs, ")",
                           "[end-entry]");
                throw kArcVegPgpCount;
            }
            avPgp.grid[r][c] = cell.pgp;
            avNMinTot.grid[r][c] = cell.nMinTotal;
            avSon.grid[r][c] = cell.soilOrganicN;
            for (int k = 1; k <= kMaxPlantGrowingPeriods; ++k) avNMin.stack[r][c][k] = cell.nMin[k];
            for (int l = 1; l <= L; ++l) {
                const auto i = static_cast<std::size_t>(l);
                avInScal.stack[r][c][l] = cell.inundationScaling[i];
                avFraction[i][r][c] = cell.fraction[i];
                avBiomass[i][r][c] = cell.biomass[i];
                avRetrans[i][r][c] = cell.retrans[i];
            }
            // Head 0 is the upper edge of layer 1, so the elevation grid follows the surface when
            // the heads have moved.
            if (elevationModel) elevationModel[r][c] = geodeticHeads.stack[r][c][0];
        }
}

}  // namespace fluvor
