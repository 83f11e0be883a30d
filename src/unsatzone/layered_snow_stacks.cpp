// The snow-layer stacks of the soil model: made at a cold start or read from
// the state files of an earlier run, registered by name for the snow model
// and for output, and written with their write codes after every step.
#include <algorithm>
#include <string>

#include "framework/grid_table.h"
#include "tables/soil_table_entry.h"
#include "unsatzone/unsatzonmodellklasse.h"

namespace fluvor {

namespace {

constexpr int kBadLevels = 13;

}  // namespace

int unsatzonmodellklasse::CreateSnowLayerStacks() {
    const auto optional = [this](const char* gridName) -> double** {
        const int i = FindGrid(gridName, false);
        return i ? (*gridTable)[i].grid : nullptr;
    };
    snowRainFraction = optional("rain_fraction");
    snowLiquidStorage = optional("snowstorage_liquid");
    snowTotalStorage = optional("snow_storage_total");
    snowMeltGrid = optional("melt_from_snowcover");
    snowOutflow = optional("snowcover_outflow");
    snowEnergyBalance = optional("EnergyBalance");
    snowSurfaceKelvin = optional("surftemp");
    if (!snowStorageSolid) snowStorageSolid = optional("snowstorage_solid");

    SoilTableEntry* table = layeredSnowProperties;
    int S = 0;
    for (int e = 1; e <= table[0].code; ++e) S = std::max(S, table[e].layerCount);
    table[0].layerCount = S;
    snowLevels = S;
    const SoilTableEntry& snow = table[1];
    const LayeredSnowSettings::Output* out = layeredSnow.outputs;
    // Output order of the section: SWES, SWEL, temperSnow, thetaSnow, hhydSnow,
    // hgeoSnow, quSnow, thickSnow, densSnow, upperIndexSnow.
    struct StackOf {
        OwnedGrid* grid;
        int output;
        const char* name;
    };
    const StackOf stacks[] = {{&snowTheta, 3, "theta_Snow"},
                              {&snowGeodetic, 5, "geodetic_height_Snow"},
                              {&snowHeads, 4, "hydraulic_heads_Snow"},
                              {&snowSolid, 0, "SnowWaterEquivalentSolid"},
                              {&snowLiquid, 1, "SnowWaterEquivalentLiquid"},
                              {&snowThickness, 7, "SnowLayerThickness"},
                              {&snowDensity, 8, "SnowDensity"}};
    const auto registerStack = [&](OwnedGrid& g, int output, const char* gridName) {
        g.index = NextEntry();
        RegisterGrid(g.index, out[output].fileName, nullptr, g.stack, S, gridName, out[output].writeCode,
                     firstOwnRow, lastOwnRow);
    };
    const bool heatOn = HeatOn();
    if (readgrid == 1 || readgrid == 3) {
        const auto readStack = [&](OwnedGrid& g, int output, const char* gridName, bool theta) {
            g.firstRow = firstOwnRow;
            g.lastRow = lastOwnRow;
            ownedGrids.push_back(&g);
            const int levels = ReadStackFile(out[output].fileName, g.stack, false);
            // A single process reads every row of the file.
            if (processNumber == 0 && processCount <= 1) {
                g.firstRow = 1;
                g.lastRow = nrows;
            }
            if (levels != S) {
                WriteEntry(theta ? "FATAL: wrong number of snow levels in stack " : "FATAL: wrong number of levels in stack ",
                           out[output].fileName, " (there are ", levels, " level, it must be ", S, "[end-entry]");
                throw kBadLevels;
            }
            registerStack(g, output, gridName);
        };
        for (const StackOf& s : stacks) readStack(*s.grid, s.output, s.name, s.grid == &snowTheta);
        ReadGrid(snowUpperIndex, out[9].fileName, "upperIndexSnow", out[9].writeCode);
        // An index outside 1..S + 1 would address levels the stacks do not have.
        CheckLayerIndexGrid(snowUpperIndex.grid, "upperIndexSnow", S + 1, false);
        if (heatOn) readStack(snowTemperature, 2, "Temperature_Stack_Snow", false);
    } else {
        const auto makeStack = [&](OwnedGrid& g, int output, const char* gridName, double value) {
            MakeLevelStack(g, S, value, out[output].fileName, gridName, out[output].writeCode);
        };
        for (const StackOf& s : stacks) {
            const bool water = s.grid == &snowSolid || s.grid == &snowLiquid;
            makeStack(*s.grid, s.output, s.name, water ? 0.0 : nodata);
        }
        for (int r = firstOwnRow; r <= lastOwnRow; ++r)
            for (int c = 1; c <= ncols; ++c) {
                if (!OwnCell(r, c)) continue;
                double* th = snowTheta.stack[r][c];
                double* hg = snowGeodetic.stack[r][c];
                double* hh = snowHeads.stack[r][c];
                for (int k = 1; k <= S; ++k) th[k] = snow.theta_res[static_cast<std::size_t>(k)];
                hg[S] = geodeticHeads.stack[r][c][0];
                for (int l = S - 1; l >= 0; --l) hg[l] = hg[l + 1] + snow.thickness[static_cast<std::size_t>(l)];
                for (int l = S; l >= 1; --l)
                    hh[l] = 0.5 * (hg[l - 1] + hg[l]) - snow.GetSuctionFromTheta(l, th[l], -1, -1);
                hh[0] = hh[1] + 0.5 * snow.thickness[1];
            }
        MakeGrid(snowUpperIndex, S, nodata, out[9].fileName, "upperIndexSnow", out[9].writeCode);
        if (heatOn) makeStack(snowTemperature, 2, "Temperature_Stack_Snow", nodata);
    }
    MakeLevelStack(snowFlux, S, 0.0, out[6].fileName, "q_down_Snow", out[6].writeCode);
    // How ice impedes the water in snow and in soil layers, and how much of
    // a snow layer's water may leave it sideways.
    columnSettings.seSnow = layeredSnow.dSEeffectiveness;
    columnSettings.seSoil = layeredSnow.dSEeffectivenessSoil;
    columnSettings.snowDrainageDensity = layeredSnow.dDrainageDensitiySnow;
    // The snow layers' saturated-case conductivity factors, made once here
    // rather than on first use inside the parallel cell loop.
    if (heatOn) snowConductivityFactors = MakeSaturatedConductivityFactors(snow, heat.dTModLamWat);
    MakeWorkGrid(snowReleaseOfStep, 0.0, 0.0);
    MakeWorkGrid(snowEmittedInput, 0.0, 0.0);
    return snowFlux.index;
}

void unsatzonmodellklasse::WriteSnowLayerOutput() {
    for (OwnedGrid* g : {&snowTheta, &snowGeodetic, &snowHeads, &snowSolid, &snowLiquid, &snowThickness, &snowDensity,
                         &snowTemperature, &snowFlux})
        if (g->index) WriteRegisteredStack(g->index);
    if (snowUpperIndex.index) WriteIntervalOutput(snowUpperIndex.index, true, false);
}

}  // namespace fluvor
