// The snow model's dump check: a cell whose snow-layer stacks hold a gap (a
// layer with snow above an empty one) or liquid water without snow is written
// with its inputs to a binary file, to find what made the stacks inconsistent.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "snow/schneemodellklasse.h"
#include "tables/soil_table_entry.h"

namespace fluvor {

// Looks for the first layer of cell r, c with snow above an empty layer (ks) and the first with
// liquid water but no snow (kl), and returns at once when neither turns up or the dump mode is
// off. Otherwise the stacks and the cell's inputs are collected into one list of doubles, outside
// the critical section, so that threads queue only for the file and the log. The counter
// snowDumpCount and the flag snowDumpWarned are shared and are changed here only inside that
// section. The result is true only for an inconsistent cell under closeAfterDump.
bool schneemodellklasse::CheckLayeredSnowDump(int r, int c) {
    if (!dumpMode || !layeredSnowActive || layeredSolid == nullptr) return false;
    const int n = layeredSnowProperties[0].layerCount;
    if (n < 2) return false;
    const double* S = layeredSolid[r][c];
    const double* L = layeredLiquid[r][c];
    // Level 0 holds the column total, so 0 can stand for nothing found. With n = 3 and 2, 0 and 3
    // mm in solid levels 1 to 3, ks becomes 1, because layer 2 is empty.
    int ks = 0, kl = 0;
    for (int k = 1; k <= n - 1 && ks == 0; ++k)
        if (S[k] > 0 && S[k + 1] <= 0) ks = k;
    for (int k = 1; k <= n - 1 && kl == 0; ++k)
        if (L[k] > 0 && S[k] <= 0) kl = k;
    if (ks == 0 && kl == 0) return false;

    std::vector<double> values;
    // A stack that is not bound still fills its places with nodata, so the values after it keep
    // their position in the file. With n = 3 each stack takes 4 values, the total first.
    const auto column = [&](double*** stack) {
        for (int k = 0; k <= n; ++k) values.push_back(stack ? stack[r][c][k] : nodata);
    };
    const auto cell = [&](double** grid) { values.push_back(grid ? grid[r][c] : nodata); };
    column(layeredSolid);
    column(layeredLiquid);
    column(layeredThickness);
    column(layeredDensity);
    cell(layeredUpperIndex);
    for (double** g : {snowEvaporation, grids[kSolid].data, grids[kLiquid].data, grids[kTotal].data, airTemperature,
                       albedo})
        cell(g);
    for (std::size_t l = 1; l < landuse.size(); ++l) cell(landuse[l]);
    cell(elevation);
    cell(precipitationInput);
    // From here on a block is left out whole when its option is off, so the length of the record
    // depends on the run's settings and a reader of the file has to know them.
    if (glacierFraction) cell(glacierFraction);
    // The glacier part of the cell, the energy balance of the snow and, of a
    // dynamic glacier, the firn column.
    const bool energyBalance = IsEnergyBalanceMethod();
    if (grids[kGlacierSolid].data) {
        for (double** g : {grids[kGlacierSolid].data, grids[kGlacierLiquid].data, grids[kGlacierEvaporation].data})
            cell(g);
        if (energyBalance)
            for (const Grid g : {kGlacierSnowTemp, kGlacierSurfTemp, kGlacierEnergyBalance}) cell(grids[g].data);
    }
    if (energyBalance) {
        for (const Grid g : {kSnowTemp, kSurfTemp, kEnergyBalance}) cell(grids[g].data);
        for (double** g : {humidity, cloudiness, radiation}) cell(g);
    }
    if (glacierFraction && glacierMethod > 10 && firnStack)
        for (int l = 0; l <= firnLevels; ++l) values.push_back(firnStack[r][c][l]);
    if (lakeSwitch != 0) {
        cell(lakeCodes);
        cell(ponding);
    }
    if (method != 1 && method != 8 && method != 9 && method != 10) cell(windSpeed);
    if (radiationCorrection) cell(radiationCorrection);
    // Fixed 32-bit integers give the date the same size on platforms whose long differs.
    const std::int32_t date[5] = {static_cast<std::int32_t>(stepMinute), static_cast<std::int32_t>(stepHour),
                                  static_cast<std::int32_t>(stepDay), static_cast<std::int32_t>(stepMonth),
                                  static_cast<std::int32_t>(stepYear)};

    bool stop = false;
    std::string warning;
#pragma omp critical(snow_dump)
    {
        if (snowDumpCount < maxDumpFiles || maxDumpFiles == 0) {
            char name[160];
            std::string kinds;
            // A cell with both findings names both, for example swes(1)_swel(2)_.
            if (ks) kinds += "swes(" + std::to_string(ks) + ")_";
            if (kl) kinds += "swel(" + std::to_string(kl) + ")_";
            std::snprintf(name, sizeof name, "MPI_%d_%sdump_row_%d_col_%d_%ld%02ld%02ld%02ld.dmp", processNumber,
                          kinds.c_str(), r, c, stepYear, stepMonth, stepDay, stepHour);
            std::FILE* f = std::fopen(name, "wb");
            if (f) {
                std::fwrite(values.data(), sizeof(double), values.size(), f);
                std::fwrite(date, sizeof date[0], 5, f);
                std::fclose(f);
            } else if (!snowDumpWarned) {
                // One warning is enough to say the dumps are lost; the run
                // goes on, as it would have without the dump mode.
                snowDumpWarned = true;
                warning = std::string("WARNING: the snow model cannot create dump files (first: ") + name +
                          "); no snow dump file is written where they cannot be created\n";
            }
        }
        // Counts inconsistent cells, not files: it also rises when the file could not be opened or
        // the limit is passed. The equality with maxDumpFiles below therefore holds for one cell
        // only, and the closing message is not repeated.
        ++snowDumpCount;
        if (!warning.empty()) WriteEntry(warning, "[end-entry]");
        if (closeAfterDump) {
            stop = true;
        } else if (snowDumpCount < maxDumpFiles && repairAfterDump) {
            WriteEntry("DEBUG: \n ---- Snow model: command line option -repairAfterDump active! --------\n",
                       "nothing to here", "[end-entry]");
        } else if (maxDumpFiles > 0 && snowDumpCount == maxDumpFiles) {
            WriteEntry("DEBUG: \n ---- Snow model: command line option -dumpmode:<maxDumpFiles> with maxDumpFiles=",
                       maxDumpFiles, " active! --------\n", "\n ", maxDumpFiles,
                       " has now be written. Continuing from now on without writing dump files for this instance "
                       "and MPI-rank...",
                       "[end-entry]");
        }
    }
    return stop;
}

}  // namespace fluvor
