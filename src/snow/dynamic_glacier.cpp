// The dynamic glaciers of the snow model in its step: their grids (firn
// stack, mass balances, the snow of the glacierized part of a cell, the
// fraction and codes before the annual update), the glacier list on process
// 0, the cell step of Glacier-Methods 11 to 13 with the firn drained from the
// youngest layer down, and their statistics and output.
#include <algorithm>
#include <cmath>

#include "framework/grid_table.h"
#include "framework/zone_sum.h"
#include "snow/schneemodellklasse.h"
#include "snow/snow_energy_balance.h"
#include "snow/snow_kernels.h"

namespace fluvor {

namespace {

// Start value of the surface and snow temperatures on the glacier, in kelvin.
constexpr double kMeltingPoint = 273.16;

// The index melt of a glacier surface; 12 and 13 correct by radiation.
double DynamicIndexMelt(int glacierMethod, double excess, double ddf, double radiation, double a, double mf,
                        double stepsPerDay) {
    return GlacierIndexMelt(glacierMethod == 11 ? 1 : 2, excess, ddf, radiation, a, mf, stepsPerDay);
}

}  // namespace

// Opens the statistics of firn and mass balance through one table of rows. The third row reports
// the same balance as the second, but for the glacierized part alone; the difference is made by
// the weights in AddDynamicGlacierValues.
void schneemodellklasse::OpenDynamicGlacierStatistics(StatisticsRegistryEntry* registry, int capacity) {
    struct Row {
        Statistic statistic;
        const Output* out;
        const char* caption;
        int precision;
    };
    const Row rows[] = {
        {kFirnStat, &firnStackOut, "WE_in_firn_[mm_per_subbasin]", 4},
        {kMassBalanceStat, &massBalanceStat1, "glacier_mass_balance_[mm_per_subbasin]", 5},
        {kGlacierPartMassBalanceStat, &massBalanceStat2, "glacier_mass_balance_[mm_GlacierPartOfSubbasin]", 5},
    };
    for (const Row& row : rows)
        statistics[row.statistic].OpenOver(*this, subbasinRecords, subbasinCount, timeInterval,
                                           row.out->statFileName, row.out->statCode, row.caption, name,
                                           row.precision, registry, capacity);
}

// Creates the glacier grids, either from stored files or with start values, as glacierReadSwitch
// says. The firn stack comes first because a stored one sets firnLevels, and BuildGlaciers comes
// last because it hands on the pointers of the grids made here.
void schneemodellklasse::MakeDynamicGlacierGrids() {
    const bool read = glacierReadSwitch == 1;
    OwnGrid& firn = grids[kFirnTotal];
    if (read) {
        double*** stack = nullptr;
        // The stored stack says how many years of firn it holds.
        firnLevels = ReadStackFile(firnStackOut.fileName, stack, processNumber == 0);
        firnStack = stack;
        if (firnLevels < 1) {
            WriteEntry("FATAL: \n------------- Fatal Error: -------------\n", "the firn stack ",
                       firnStackOut.fileName, " holds no firn level, but dynamic glacier modelling needs at least one",
                       "[end-entry]");
            throw 80;
        }
    } else {
        // Without stored grids the configured number of levels is used, and the stack is filled
        // cell by cell below.
        firnStack = matrix3d(firstModelRow, lastModelRow, 1, ncols, firnLevels, nrows);
    }
    // The firn total is a grid of its own that repeats level 0 of the stack. Both have to be kept
    // equal, here and in DynamicGlacierCellStep.
    firn.data = matrix(firstModelRow, lastModelRow, 1, ncols, nrows);
    firn.owned = true;
    firn.firstRow = firstModelRow;
    firn.lastRow = lastModelRow;
    for (int r = firstModelRow; r <= lastModelRow; ++r)
        for (int c = 1; c <= ncols; ++c) {
            double* column = firnStack[r][c];
            if (!read) {
                const double code = subbasinGrid[r][c];
                // The range is tested before the code is used as an index, and 0 stands for a cell
                // of no modelled subbasin.
                const int i = code >= 1 && code <= maxSubbasinCode ? subbasinIndex[static_cast<int>(code)] : 0;
                const bool glacier = code != nodata && i != 0 && glacierFraction[r][c] > 0;
                const auto k = static_cast<std::size_t>(i);
                // Older layers lie deeper and reach further down: the same
                // thickness per year from firn_base upwards.
                const double layer = glacier ? std::max(0.0, (elevation[r][c] - glacierParameters[kFirnBase][k]) *
                                                                 glacierParameters[kDeltaFirn][k])
                                             : nodata;
                // A glacier cell 200 above the firn base with a gradient of 0.5 gets 100 in each
                // layer, so 5 levels sum up to 500. A glacier cell below the base gets 0, while a
                // cell without glacier holds nodata in all levels.
                double sum = glacier ? 0.0 : nodata;
                for (int l = 1; l <= firnLevels; ++l) {
                    column[l] = layer;
                    if (glacier) sum += layer;
                }
                column[0] = sum;
            }
            // For a stored stack the total is taken from its level 0 as read, without summing the
            // layers again.
            firn.data[r][c] = column[0];
        }
    firn.index = NextFreeEntry();
    // Also the sign that a stack is registered: WriteDynamicGlacierOutput writes it only while
    // this is not 0.
    firnStackIndex = firn.index;
    RegisterGrid(firn.index, firnStackOut.fileName, firn.data, firnStack, firnLevels, "firn_WE_stack",
                 firnStackOut.writeCode, firstModelRow, lastModelRow);

    BindOrMake(kMassBalance, "GlacierMassBalance", massBalanceOut.fileName, massBalanceOut.writeCode, read, false,
               0.0, 0.0);
    BindOrMake(kOldMassBalance, "OldGlacierMassBalance", oldMassBalanceOut.fileName, oldMassBalanceOut.writeCode,
               read, false, 0.0, 0.0);
    BindOrMake(kGlacierSolid, "SolidSnowStorage_onGlacier", solidOnGlacierOut.fileName, solidOnGlacierOut.writeCode,
               read, false, 0.0, 0.0);
    BindOrMake(kGlacierLiquid, "LiquidSnowStorage_onGlacier", liquidOnGlacierOut.fileName,
               liquidOnGlacierOut.writeCode, read, false, 0.0, 0.0);
    BindOrMake(kGlacierTotal, "TotalSnowStorage_onGlacier", totalOnGlacierOut.fileName, totalOnGlacierOut.writeCode,
               read, false, 0.0, 0.0);
    // DynamicGlacierCellStep reads these temperatures under the same condition, so the two have to
    // be changed together.
    if (IsEnergyBalanceMethod()) {
        BindOrMake(kGlacierSurfTemp, "surftemp_onGlacier", surfTempOnGlacierOut.fileName,
                   surfTempOnGlacierOut.writeCode, read, true, kMeltingPoint, nodata);
        BindOrMake(kGlacierSnowTemp, "snowtemp_onGlacier", snowTempOnGlacierOut.fileName,
                   snowTempOnGlacierOut.writeCode, read, true, kMeltingPoint, nodata);
        BindOrMake(kGlacierEnergyBalance, "EnergyBalance_onGlacier", "EnergyBalance_onGlacier", 0, false, false, 0.0,
                   0.0);
    }
    // These two hold the state before the annual update. They are passed false instead of the read
    // switch and are filled from the current fraction and codes below.
    BindOrMake(kFractionOld, "GlacierizedCellsOld", "GlacierizedCellsOld", 0, false, false, 0.0, 0.0);
    BindOrMake(kCodesOld, "GlacierCodesOld", "GlacierCodesOld", 0, false, false, 0.0, 0.0);
    for (int r = grids[kFractionOld].firstRow; r <= grids[kFractionOld].lastRow; ++r)
        for (int c = 1; c <= ncols; ++c) {
            grids[kFractionOld].data[r][c] = glacierFraction[r][c];
            grids[kCodesOld].data[r][c] = glacierCodes[r][c];
        }
    Make(kGlacierSnowMelt, "SnowMelt_onGlacier", meltOnGlacierOut.fileName, meltOnGlacierOut.writeCode, firstOwnRow,
         lastOwnRow, 0.0);
    // An evaporation grid that is already registered is shared instead of made again. It is marked
    // as not owned, so WriteDynamicGlacierOutput leaves it out.
    if (const int i = FindGrid("SnowEvaporation_onGlacier", false)) {
        grids[kGlacierEvaporation] = OwnGrid{(*gridTable)[i].grid, i, false,
                                             static_cast<int>((*gridTable)[i].firstRow),
                                             static_cast<int>((*gridTable)[i].lastRow)};
    } else {
        Make(kGlacierEvaporation, "SnowEvaporation_onGlacier", evaporationOnGlacierOut.fileName,
             evaporationOnGlacierOut.writeCode, firstOwnRow, lastOwnRow, 0.0);
    }
    // Needs the old fraction and codes filled and the final firnLevels.
    BuildGlaciers();
}

// Collects the grids and settings for the glacier list, which exists on process 0 only; on other
// processes glacierList stays empty. The grids are passed as bare pointers, so they must be
// allocated before this call.
void schneemodellklasse::BuildGlaciers() {
    if (processNumber != 0) return;
    GlacierGrids g;
    g.nrows = nrows;
    g.ncols = ncols;
    g.rows = rowColumnRange;
    g.nodata = nodata;
    g.cellSize = cellsize;
    g.fraction = glacierFraction;
    g.codes = glacierCodes;
    g.codesOld = grids[kCodesOld].data;
    g.fractionOld = grids[kFractionOld].data;
    g.massBalance = grids[kMassBalance].data;
    g.oldMassBalance = grids[kOldMassBalance].data;
    g.firn = grids[kFirnTotal].data;
    g.firnCells = firnStack;
    g.firnCellLevels = firnLevels;
    g.elevation = elevation;
    g.subbasin = subbasinGrid;
    GlacierListSettings s;
    s.numElevBands = numElevBands;
    s.extraWeightFactorBand0 = extraWeightFactorBand0;
    s.vaScaling = VAscaling;
    s.vaExponent = VAexponent;
    s.relSizeNewGlacier = relSizeNewGlacier;
    s.firnLevels = firnLevels;
    glacierList = std::make_unique<GlacierList>(g, s, writer);
    glacierList->BuildGlacierList();
}

// Drops the list before the firn stack, because the list was given a pointer to that stack.
// Clearing the pointer and the index makes a second call harmless and keeps the output from using
// the freed stack.
void schneemodellklasse::ReleaseDynamicGlaciers() {
    glacierList.reset();
    if (firnStack) free_matrix3d(firnStack, firstModelRow, lastModelRow);
    firnStack = nullptr;
    firnStackIndex = 0;
}

// Glacier-Methods 11 to 13 on a cell with glacier fraction g > 0: the snow of
// the cell beside the glacier and the snow on the glacierized part each take
// the precipitation and melt; where the glacier part is free of snow, firn
// (youngest layer first) and then ice melt.
void schneemodellklasse::DynamicGlacierCellStep(int r, int c, double g, int subbasin) {
    (void)g;
    double& solid = grids[kSolid].data[r][c];
    double& liquid = grids[kLiquid].data[r][c];
    double& outflow = grids[kOutflow].data[r][c];
    double& solidG = grids[kGlacierSolid].data[r][c];
    double& liquidG = grids[kGlacierLiquid].data[r][c];
    double& meltG = grids[kGlacierSnowMelt].data[r][c];
    // Both totals are those before this step. With methods 11 and 12 snow that falls on bare
    // ground now is therefore not melted before the next step.
    const double previousTotal = grids[kTotal].data[r][c];
    const double previousTotalG = grids[kGlacierTotal].data[r][c];
    const double Tg = airTemperature[r][c];
    const auto i = static_cast<std::size_t>(subbasin);
    const auto parameter = [&](GlacierParameter p) { return glacierParameters[p][i]; };
    const double excess = Tg - T0;
    // Without a radiation grid the correction gets 0.
    const double R = glacierRadiation ? glacierRadiation[r][c] : 0.0;

    // The melt M of the cell's own snow, then that of the glacier part.
    double M = 0, MG = 0;
    if (glacierMethod != 13) {
        const double P = precipitationInput[r][c];
        const double fs = SnowFallShare(Tg, T0R, transzone);
        // Both parts of the cell take the full depth of precipitation, not a share by area, since
        // their storages are depths over their own part. With P = 10 and a snow share of 0.3 each
        // gets 3 solid and 7 liquid.
        grids[kSnowFraction].data[r][c] = fs * P;
        grids[kRainFraction].data[r][c] = (1 - fs) * P;
        solid += fs * P;
        liquid += (1 - fs) * P;
        solidG += fs * P;
        liquidG += (1 - fs) * P;
        // Only the cell's own snow feeds the layered snow, not that on the glacier.
        if (layeredSnowActive && fs * P > 0) AddLayeredSnowMass(r, c, 1.0, fs * P, Tg, false);
        // Computed once for both parts. They differ only in whether there was snow to melt.
        const double potential = excess > 0 ? DynamicIndexMelt(glacierMethod, excess, parameter(kDDFsnow), R,
                                                               daySnowRadiation[i], parameter(kMF), stepsPerDay)
                                            : 0.0;
        if (excess > 0 && previousTotal > 0) M = potential;
        if (excess > 0 && previousTotalG > 0) MG = potential;
    } else {
        const bool energyBalance = IsEnergyBalanceMethod();
        double sub = 0, eb = 0;
        // Without an energy balance method these grids are not used, and nodata merely fills the
        // arguments.
        double snowTemp = energyBalance ? grids[kSnowTemp].data[r][c] : nodata;
        double surfTemp = energyBalance ? grids[kSurfTemp].data[r][c] : nodata;
        double snowTempG = energyBalance ? grids[kGlacierSnowTemp].data[r][c] : nodata;
        double surfTempG = energyBalance ? grids[kGlacierSurfTemp].data[r][c] : nodata;
        double subG = 0, ebG = 0;
        // The same step runs twice, on the storages of each part. The last argument marks the
        // glacier part.
        M = ComputeStepSnow(r, c, 0.0, solid, liquid, snowTemp, surfTemp, sub, eb, false);
        MG = ComputeStepSnow(r, c, 0.0, solidG, liquidG, snowTempG, surfTempG, subG, ebG, true);
        if (energyBalance) {
            StoreEnergyBalanceValues(*this, r, c, snowTemp, surfTemp, sub, eb);
            // The temperatures were changed in local copies and must be written back to carry over
            // to the next step.
            grids[kGlacierSnowTemp].data[r][c] = snowTempG;
            grids[kGlacierSurfTemp].data[r][c] = surfTempG;
            grids[kGlacierEvaporation].data[r][c] = subG;
            if (heatTransferActive) grids[kGlacierEnergyBalance].data[r][c] = ebG;
        }
    }
    // Both parts of the cell melt and drain alike.
    double m = 0, mG = 0;
    // The grids are written only if water leaves the snow, otherwise they keep what they held
    // before.
    if (const double drained = MeltAndDrain(M, CWH, solid, liquid, m); drained > 0) {
        outflow = drained;
        if (m > 0) grids[kMelt].data[r][c] = m;
    }
    BookLayeredSnowMelt(r, c, m, Tg);
    // meltG takes the water that leaves the snow, while mG is the melt itself, of which a part may
    // stay in the pack as liquid.
    if (const double drained = MeltAndDrain(MG, CWH, solidG, liquidG, mG); drained > 0) meltG = drained;
    // Stored only now, because previousTotalG above needed the old value. The next step reads this
    // one.
    grids[kGlacierTotal].data[r][c] = solidG + liquidG;

    // Firn and ice melt once the glacier part is free of snow.
    double* levels = firnStack[r][c];
    double& firnTotal = grids[kFirnTotal].data[r][c];
    // Tested after the snow melt, so firn or ice can begin to melt in the same step in which the
    // last snow goes.
    if (excess > 0 && solidG <= 0) {
        // The melt already spent on snow is taken off. A firn potential of 12 after 5 of snow melt
        // leaves 7 for the firn.
        const double firnPotential = DynamicIndexMelt(glacierMethod, excess, parameter(kDDFfirn), R,
                                                      daySnowRadiation[i], parameter(kMF), stepsPerDay) -
                                     mG;
        if (firnTotal > 0) {
            // Never negative, otherwise more snow melt than firn potential would add firn.
            double f = std::max(0.0, firnPotential);
            // Level 1 is drained first. A remainder of 7 on layers of 3 and 10 empties the first
            // and leaves 6 in the second.
            for (int l = 1; l <= firnLevels && f > 0; ++l) {
                double& layer = levels[l];
                // A level that is not above 0 is set to exactly 0, so it cannot disturb the sum
                // below.
                if (!(layer > 0)) {
                    layer = 0;
                    continue;
                }
                const double taken = std::min(layer, f);
                layer -= taken;
                f -= taken;
                grids[kMeltFromFirn].data[r][c] += taken;
            }
            // Firn melt beyond the last layer melts the ice below.
            if (f > 0) grids[kMeltFromIce].data[r][c] += f;
        } else {
            // A debris value at nodata, or within 1 above it, counts as missing and leaves the ice
            // melt unchanged.
            const double d = debris && debris[r][c] > nodata + 1 ? debris[r][c] : 1.0;
            // Debris scales the ice melt before the snow melt is taken off: a potential of 20 with
            // factors 0.5 and 1 less 4 of snow melt gives 6.
            const double ice = DynamicIndexMelt(glacierMethod, excess, parameter(kDDFice), R, dayIceRadiation[i],
                                                parameter(kMF), stepsPerDay) *
                                   d * debrisScaling -
                               mG;
            if (ice > 0) grids[kMeltFromIce].data[r][c] = ice;
        }
    }
    // Sums the levels afresh instead of subtracting the melt, so level 0 and the firn total match
    // the layers after each step, even when no firn melted.
    double sum = 0;
    for (int l = 1; l <= firnLevels; ++l) {
        // A glacier cell whose levels were never filled has no firn.
        if (levels[l] == nodata) levels[l] = 0;
        sum += levels[l];
    }
    levels[0] = sum;
    firnTotal = sum;
}

// The glacier statistics of a cell of sub-basin i (index) after its mass
// balance took the step: the melt of the firn-covered and the bare glacier,
// the firn and the mass balance.
void schneemodellklasse::AddDynamicGlacierValues(int r, int c, int i, double g) {
    // A statistic without a writer is skipped, so callers need not know which ones are in use.
    auto addTo = [&](Statistic s, double value, double weight) {
        if (statistics[s].writer) statistics[s].writer->AddValue(r, c, i, value, weight);
    };
    // A cell without glacier counts as 0 with full weight, so the values refer to the whole
    // subbasin. The statistic of the glacier part gets nothing here, because such a cell has no
    // part in it.
    if (!(g > 0)) {
        for (const Statistic s : {kFirnMeltStat, kIceMeltStat, kSnowOnIceStat, kFirnStat, kMassBalanceStat})
            addTo(s, 0.0, 1.0);
        return;
    }
    // A reference into the grid: the balance runs on from step to step, so this must be called
    // exactly once per cell and step.
    double& balance = grids[kMassBalance].data[r][c];
    const double snowMelt = grids[kGlacierSnowMelt].data[r][c];
    // Precipitation less all melt. 10 of precipitation with 4 of snow melt and 3 of firn melt adds
    // 3. Water held in the snow still counts as mass, because snowMelt is only what drained.
    balance += grids[kSnowFraction].data[r][c] + grids[kRainFraction].data[r][c] - snowMelt -
               grids[kMeltFromFirn].data[r][c] - grids[kMeltFromIce].data[r][c];
    if (IsSlideMethod())
        balance += grids[kMobileMass].data[r][c] + grids[kDeposition].data[r][c] - grids[kInputMass].data[r][c];
    // The pointer is tested because the grid may not have been made.
    if (grids[kGlacierEvaporation].data) balance -= grids[kGlacierEvaporation].data[r][c];
    const double firn = grids[kFirnTotal].data[r][c];
    // The firn after this step decides where the snow melt is booked: to the firn if some is left,
    // otherwise to snow on ice.
    const double F = firn > 0 ? 1.0 : 0.0;
    const std::pair<Statistic, double> values[] = {
        {kFirnMeltStat, F * snowMelt + grids[kMeltFromFirn].data[r][c]},
        {kIceMeltStat, grids[kMeltFromIce].data[r][c]},
        {kSnowOnIceStat, (1 - F) * snowMelt},
        {kFirnStat, firn},
        {kMassBalanceStat, balance}};
    // The value gets the weight g and the rest of the cell a 0 with weight 1 - g, so each cell
    // weighs 1 in total. A balance of -400 on a quarter of the cell counts as -100 over all of it.
    for (const auto& [s, value] : values) {
        addTo(s, value, g);
        addTo(s, 0.0, 1 - g);
    }
    // Only the weight g is booked, with no zeros for the rest, so the value refers to the glacier
    // area alone.
    addTo(kGlacierPartMassBalanceStat, balance, g);
}

// The melt a glacier cell hands to the glacier runoff of its sub-basin,
// weighted by its glacierized area.
void schneemodellklasse::AddDynamicGlacierMelt(int r, int c, double weight, ExactSum* sums) {
    // Splits the melt as AddDynamicGlacierValues does, so runoff and statistics agree. The snow
    // melt goes to exactly one of the firn and snow sums, hence the three sums together hold the
    // whole melt of the cell once.
    const double snowMelt = grids[kGlacierSnowMelt].data[r][c];
    const double F = grids[kFirnTotal].data[r][c] > 0 ? 1.0 : 0.0;
    sums[kIceSum].Add(grids[kMeltFromIce].data[r][c] * weight);
    sums[kFirnSum].Add((F * snowMelt + grids[kMeltFromFirn].data[r][c]) * weight);
    sums[kSnowSum].Add((1 - F) * snowMelt * weight);
}

// The firn stack is written by its own index, the other grids only if they are owned and
// registered. This keeps a shared evaporation grid from being written here as well.
void schneemodellklasse::WriteDynamicGlacierOutput() {
    if (firnStackIndex != 0) WriteRegisteredStack(firnStackIndex);
    for (const Grid g : {kMassBalance, kOldMassBalance, kGlacierSolid, kGlacierLiquid, kGlacierTotal,
                         kGlacierSnowMelt, kGlacierSurfTemp, kGlacierSnowTemp, kGlacierEvaporation})
        if (grids[g].owned && grids[g].index != 0) WriteIntervalOutput(grids[g].index, true, false);
}

}  // namespace fluvor
