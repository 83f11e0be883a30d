// The heat transfer of the soil model: its grids and the soil-table heat
// defaults made at construction, the initial temperature profiles, and the
// heat of one column during a sub-step (steps coupled with the water inner
// steps, thaw depth and frozen thickness below the groundwater table).
#include <omp.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "framework/grid_table.h"
#include "tables/landuse_table_entry.h"
#include "tables/soil_table_entry.h"
#include "unsatzone/heat_transfer.h"
#include "unsatzone/unsatzonmodellklasse.h"

namespace fluvor {

namespace {

HeatConstants ConstantsOf(const unsatzonmodellklasse::HeatTransferSettings& h) {
    HeatConstants k;
    k.method = h.method;
    k.lambdaWater = h.dTModLamWat;
    k.lambdaIce = h.dTModLamIce;
    k.latentHeat = h.dTModLatHeat;
    k.rhoWater = h.dTModRhoWater;
    return k;
}

// Per-thread scratch of the heat arrays, sized once per column length; every
// array is addressable from the uppermost snow layer's index -S.
struct HeatScratch {
    std::vector<double> values;
    std::size_t length = 0;
    HeatColumnArrays arrays{};
    // The per-layer properties of the column by column index: dry
    // conductivity, the saturated-case factors and the water content bounds.
    double *lambdaS = nullptr, *Ps = nullptr, *Pw = nullptr, *thetaRes = nullptr, *thetaSat = nullptr;
    void Size(int N, int S = 0) {
        const std::size_t need = static_cast<std::size_t>(N) + static_cast<std::size_t>(S) + 4;
        if (length == need) return;
        length = need;
        values.assign(17 * need, 0.0);
        double** targets[] = {&arrays.dfu, &arrays.lambda, &arrays.C, &arrays.qh, &arrays.dT, &arrays.tNew,
                              &arrays.a,   &arrays.b,      &arrays.c, &arrays.d,  &arrays.x,  &lambdaS,
                              &Ps,         &Pw,            &thetaRes, &thetaSat};
        std::size_t k = 0;
        for (double** t : targets) *t = values.data() + (k++) * need + 1 + static_cast<std::size_t>(S);
    }
};
thread_local HeatScratch scratchOfThread;

}  // namespace

void unsatzonmodellklasse::MakeHeatTransferGrids() {
    const int L = layerCount;
    airTemperature = (*gridTable)[GetGridIndex("temperature")].grid;
    const int lower = FindGrid("T_Lower_Boundary_Condition", false);
    heat.lowerBoundaryIndex = lower ? lower : -99;
    tLowerGrid = lower ? (*gridTable)[lower].grid : nullptr;
    const int flux = FindGrid("HeatFlux_Lower_Boundary_Condition", false);
    heat.heatFluxBoundary = flux ? 1 : 0;
    heatFluxLower = flux ? (*gridTable)[flux].grid : nullptr;

    if (!tLowerGrid) {
        MakeGrid(tLowerBoundary, 0, nodata, "T_Lower_Boundary_Condition", "T_Lower_Boundary_Condition", 0);
        for (int r = firstOwnRow; r <= lastOwnRow; ++r)
            for (int c = 1; c <= ncols; ++c)
                if (OwnCell(r, c))
                    tLowerBoundary.grid[r][c] = LowerBoundaryTemperature(
                        heat.dTModLowBoundBase, heat.dTModLapseRate, geodeticHeads.stack[r][c][0]);
        tLowerGrid = tLowerBoundary.grid;
        heat.lowerBoundaryIndex = tLowerBoundary.index;
        char fileName[64];
        std::snprintf(fileName, sizeof fileName, "%s_%.03d", "T_Lower_Boundary_Condition", processNumber);
        WriteGridFile(fileName, tLowerGrid, WriteAsciiGrids, WriteDoubleGrids, WriteNetcdfGrids);
    }
    if (readgrid == 1 || readgrid == 3) {
        ReadStack(soilTemperature, heat.temperatureStack.fileName, "Soil_Temperature_Stack",
                  heat.temperatureStack.writeCode);
    } else {
        MakeStack(soilTemperature, nullptr, heat.temperatureStack.fileName, "Soil_Temperature_Stack",
                  heat.temperatureStack.writeCode);
        for (int r = firstOwnRow; r <= lastOwnRow; ++r)
            for (int c = 1; c <= ncols; ++c)
                for (int k = 0; k <= L; ++k) soilTemperature.stack[r][c][k] = 0;
        heat.temperaturesToInitialise = true;
    }
    MakeStack(soilSE, nullptr, heat.seStack.fileName, "Soil_SE_Stack", heat.seStack.writeCode);
    for (int r = firstOwnRow; r <= lastOwnRow; ++r)
        for (int c = 1; c <= ncols; ++c)
            for (int k = 0; k <= L; ++k) soilSE.stack[r][c][k] = 0;

    if (FindGrid("gw_k_x_1", false) && FindGrid("gw_k_y_1", false)) {
        MakeHaloGrid(frozenSoilInGroundwater, 0, nodata, "frozenSoilInGroundwater", "frozenSoilInGroundwater", 0);
        for (int r = firstOwnRow; r <= lastOwnRow; ++r)
            for (int c = 1; c <= ncols; ++c)
                if (OwnCell(r, c))
                    frozenSoilInGroundwater.grid[r][c] = geodeticHeads.stack[r][c][0] - geodeticHeads.stack[r][c][L];
        const int frozen = FindGrid("gw_1_colmation_frozen", false);
        const int unfrozen = FindGrid("gw_1_colmation_unfrozen", false);
        const int colmation = FindGrid("gw_kolmation_1", false);
        if (frozen && unfrozen && colmation) {
            gwColmationFrozen = (*gridTable)[frozen].grid;
            gwColmationUnfrozen = (*gridTable)[unfrozen].grid;
            gwColmation = (*gridTable)[colmation].grid;
        }
    }
    MakeHaloGrid(thawDepthTMod, 0, nodata, heat.thawDepthGrid.fileName, "ThawDepthTMod", heat.thawDepthGrid.writeCode);

    // Soil-table heat defaults and the freezing tables of every layer.
    const int entries = soilTable ? soilTable[0].code : 0;
    conductivityFactors.assign(static_cast<std::size_t>(entries) + 1, {});
    for (int e = 1; e <= entries; ++e) {
        SoilTableEntry& soil = soilTable[e];
        // A one-line entry has no heat values at all: all defaults.
        for (std::vector<double>* v : {&soil.DryDensity, &soil.DryHeatCapacity, &soil.DryThermalConduct})
            if (v->size() < static_cast<std::size_t>(soil.layerCount) + 1)
                v->resize(static_cast<std::size_t>(soil.layerCount) + 1, -1);
        for (int k = 1; k <= soil.layerCount; ++k) {
            const auto i = static_cast<std::size_t>(k);
            if (soil.DryDensity[i] < 0) soil.DryDensity[i] = heat.dTModRhoDrySoil;
            if (soil.DryHeatCapacity[i] < 0) soil.DryHeatCapacity[i] = heat.dTModCDrySoil;
            if (soil.DryThermalConduct[i] < 0) soil.DryThermalConduct[i] = heat.dTModLamDrySoil;
        }
        if (soil.KMinFrozenSoil < 0) soil.SetKMinFrozenSoil(heat.dTModKmin);
        for (int k = 1; k <= soil.layerCount; ++k) soil.BuildFreezingTables(k, heat.dTModFactor);
        conductivityFactors[static_cast<std::size_t>(e)] = MakeSaturatedConductivityFactors(soil, heat.dTModLamWat);
    }
}

void unsatzonmodellklasse::InitialiseSoilTemperatureProfiles() {
    const int L = layerCount;
#pragma omp parallel for schedule(runtime)
    for (int r = firstOwnRow; r <= lastOwnRow; ++r)
        for (int c = 1; c <= ncols; ++c) {
            double* T = soilTemperature.stack[r][c];
            if (!OwnCell(r, c)) {
                for (int k = 1; k <= L; ++k) T[k] = nodata;
                continue;
            }
            InitialTemperatureProfile(L, geodeticHeads.stack[r][c], airTemperature[r][c], tLowerGrid[r][c], T);
        }
}

unsatzonmodellklasse::ColumnHeatStep unsatzonmodellklasse::BeginColumnHeat(int r, int c, const double* dz,
                                                                              const double* theta, double* T,
                                                                              double* fu, double S, int first) {
    const int N = layerCount;
    for (int k = 0; k <= N; ++k) {
        T[k] = soilTemperature.stack[r][c][k];
        fu[k] = 1;
    }
    // The snow layers bring their own temperatures.
    if (first < 0) LoadSnowTemperatures(r, c, first, T, fu);
    ColumnHeatStep h;
    h.tAir = airTemperature[r][c];
    // n-factor of the land use of layer 1 for the day, else its freezing or
    // thawing value, else the section's.
    double nf = -99999;
    const double lu = landuse.size() > 1 && landuse[1] ? landuse[1][r][c] : nodata;
    if (landuseTable != nullptr && lu >= 1 && lu <= landuseTable[0].GetCode()) {
        const LanduseTableEntry& u = landuseTable[static_cast<int>(lu)];
        if (!u.nFactor.empty() && static_cast<int>(u.nFactor.size()) > u.sampleDayCount) {
            const StepDate date = StepIntervalDate();
            nf = u.GetNFactorForDate(nullptr, date.day, date.month, date.year);
        }
        if (nf < -9999) nf = h.tAir < 0 ? u.GetNfFreezing() : u.GetNfThawing();
    }
    if (nf < -9999) nf = h.tAir < 0 ? heat.dTModNFactorFreezing : heat.dTModNFactorThawing;
    h.nFactor = nf;
    // A snow surface is never warmer than melting ice. Without the snow
    // model's energy balance the pack meets the air only up to 0 degC: above
    // it the snow model's degree-day melt, handed to the pack, is its melt,
    // and the air's warmth must not melt the pack a second time.
    if (first < 0 && !(snowEnergyBalance && snowSurfaceKelvin) && h.tAir > 0) h.tAir = 0;

    // One explicit trial over the whole step gives the change of the top
    // layer.
    HeatScratch& s = scratchOfThread;
    HeatColumnInput in = ColumnHeatInput(r, c, first, dz, theta, nullptr, nullptr, nullptr, nullptr, h);
    HeatColumnArrays& w = s.arrays;
    w.T = T;
    w.fu = fu;
    const HeatConstants constants = ConstantsOf(heat);
    ComputeHeatProperties(N, in, w, constants);
    const double step = static_cast<double>(GetTimeStep()) * 60;
    if (first < 0) SetSnowPackSurface(r, c, first, dz, theta, T, fu, w.lambda[first + 1], step, h);
    const double tTop = h.snowSurface ? h.nFactor * h.tSurface : h.tAir;
    ComputeHeatFluxes(first, N, w.qh, w.lambda, dz, T, tLowerGrid[r][c], h.tAir, h.nFactor, tTop);
    ComputeTemperatureChanges(first, N, w.dT, w.qh, w.C, dz, static_cast<int>(step));
    h.heatSteps = HeatSubStepCount(w.dT[first + 1], h.tAir, T[first + 1], step, heat.dTModShortestStep,
                                   heat.dTModLongestStep);
    return h;
}

void unsatzonmodellklasse::CoupleColumnHeat(ColumnHeatStep& h, int& count, double S) const {
    int H = h.heatSteps;
    const int limit = method > 2 ? 2 * count : 2;
    CoupleHeatAndWaterSteps(H, count, limit);
    h.heatSteps = H;
    h.stepsPerWaterStep = H / count;
    h.stepSeconds = S / H;
}

HeatColumnInput unsatzonmodellklasse::ColumnHeatInput(int r, int c, int first, const double* dz, const double* theta,
                                                      const double* thetaRes, const double* thetaSat, const double* w,
                                                      const double* q, const ColumnHeatStep& h) {
    const int N = layerCount;
    const int S = first < 0 ? snowLevels : 0;
    const SoilTableEntry& soil = SoilOf(r, c);
    HeatScratch& s = scratchOfThread;
    s.Size(N, snowLevels);
    const SaturatedConductivityFactors& f = conductivityFactors[static_cast<std::size_t>(soilTypes[r][c])];
    HeatColumnInput in;
    in.soil = &soil;
    in.dz = dz, in.theta = theta;
    in.thetaRes = thetaRes ? thetaRes : soil.theta_res.data();
    in.thetaSat = thetaSat ? thetaSat : soil.theta_sat.data();
    in.lambdaS = soil.DryThermalConduct.data(), in.Ps = f.Ps.data(), in.Pw = f.Pw.data();
    if (S > 0) {
        // Snow layers above the soil: the per-layer properties by column
        // index, table layer k of the snow at index k - S.
        const SoilTableEntry& snow = layeredSnowProperties[1];
        for (int k = 0; k <= N; ++k) {
            const auto i = static_cast<std::size_t>(k);
            s.lambdaS[k] = soil.DryThermalConduct[i], s.Ps[k] = f.Ps[i], s.Pw[k] = f.Pw[i];
            s.thetaRes[k] = in.thetaRes[k], s.thetaSat[k] = in.thetaSat[k];
        }
        for (int k = first + 1; k <= 0; ++k) {
            const auto i = static_cast<std::size_t>(k + S);
            s.lambdaS[k] = snow.DryThermalConduct[i], s.Ps[k] = snowConductivityFactors.Ps[i];
            s.Pw[k] = snowConductivityFactors.Pw[i];
            s.thetaRes[k] = snow.theta_res[i], s.thetaSat[k] = snow.theta_sat[i];
        }
        in.lambdaS = s.lambdaS, in.Ps = s.Ps, in.Pw = s.Pw, in.thetaRes = s.thetaRes, in.thetaSat = s.thetaSat;
        in.snow = &snow;
        in.S = S;
        in.first = first;
    }
    in.w = w, in.q = q;
    // Without a snow surface the soil meets the air through the n-factor in
    // both schemes: the explicit one applies it to the air temperature when
    // it is given no surface temperature.
    in.tAir = h.tAir;
    in.tSurface = heat.method < 11 ? kHeatNodata : h.tAir;
    // The snow surface of the energy balance takes the n-factor in both
    // schemes too: the explicit one uses a given surface as it is.
    if (h.snowSurface) in.tSurface = heat.method < 11 ? h.nFactor * h.tSurface : h.tSurface;
    in.nFactor = h.nFactor;
    in.tLower = tLowerGrid[r][c];
    in.heatFluxBoundary = heatFluxLower != nullptr;
    in.lowerHeatFlux = heatFluxLower ? heatFluxLower[r][c] : 0;
    // Macropore water enters at 0 degC under a snow cover, else at the air's.
    in.tWater = snowStorageSolid && snowStorageSolid[r][c] > 0 ? 0 : h.tAir;
    in.cWater = heat.dTModCWater, in.cIce0 = heat.dTModCIce0, in.cIce20 = heat.dTModCIce20;
    return in;
}

void unsatzonmodellklasse::RunColumnHeat(int r, int c, const double* dz, const double* theta,
                                         const double* thetaRes, const double* thetaSat, const double* w,
                                         const double* q, double* T, double* fu, const ColumnHeatStep& h,
                                         int first) {
    const int N = layerCount;
    const HeatColumnInput in = ColumnHeatInput(r, c, first, dz, theta, thetaRes, thetaSat, w, q, h);
    HeatColumnArrays arrays = scratchOfThread.arrays;
    arrays.T = T;
    arrays.fu = fu;
    const HeatConstants constants = ConstantsOf(heat);
    for (int n = 0; n < h.stepsPerWaterStep; ++n) RunHeatSubStep(N, in, arrays, h.stepSeconds, constants);
    // The water of the next inner step meets the ice of the new temperatures.
    in.soil->GetUnfrozenFractions(0, fu, nullptr, T, theta, thetaRes, thetaSat);
    if (in.snow)
        in.snow->GetUnfrozenFractions(-in.S, fu, nullptr, T, theta, in.snow->theta_res.data(),
                                      in.snow->theta_sat.data());
}

void unsatzonmodellklasse::EndColumnHeat(int r, int c, const double* hgeo, const double* T, const double* fu,
                                         const ColumnHeatStep& h) {
    const int N = layerCount;
    const SoilTableEntry& soil = SoilOf(r, c);
    HeatScratch& s = scratchOfThread;
    s.Size(N, snowLevels);
    double* Tf = s.arrays.x;  // free after the heat steps
    for (int l = 1; l <= N; ++l)
        Tf[l] = FreezingTemperature(soil.unfrozenFraction[static_cast<std::size_t>(l)], soil.freezingSteps,
                                    heat.dTModSEForStat);
    Tf[0] = Tf[1];
    const double tLower = tLowerGrid[r][c];
    thawDepthTMod.grid[r][c] = ThawDepth(N, T, Tf, hgeo, tLower);
    if (groundwaterModelOn && frozenSoilInGroundwater.grid) {
        const double H = hgeo[0] + groundwaterDistance.grid[r][c];
        frozenSoilInGroundwater.grid[r][c] = FrozenThicknessBelow(N, T, Tf, hgeo, tLower, h.nFactor * h.tAir, H);
        if (gwColmation) gwColmation[r][c] = T[N] <= Tf[N] ? gwColmationFrozen[r][c] : gwColmationUnfrozen[r][c];
    }
    for (int k = 1; k <= N; ++k) {
        soilTemperature.stack[r][c][k] = T[k];
        soilSE.stack[r][c][k] = fu[k];
    }
}

void unsatzonmodellklasse::BeginHeatSubStep() {
    if (!heat.temperaturesToInitialise) return;
    InitialiseSoilTemperatureProfiles();
    heat.temperaturesToInitialise = false;
}

void unsatzonmodellklasse::WriteHeatOutput() {
    if (heat.method > 0) {
        for (OwnedGrid* g : {&soilTemperature, &soilSE})
            if (g->index) WriteRegisteredStack(g->index);
        if (thawDepthTMod.index) WriteIntervalOutput(thawDepthTMod.index, true, false);
    }
    for (OwnedGrid* g : {&excessIceFactor, &avInHelper, &avInScal, &avNMin})
        if (g->index) WriteRegisteredStack(g->index);
    for (OwnedGrid* g : {&avGdd, &avInMax7, &avTAvg, &avInAvg, &avSnowFree, &avPgp, &avNMinTot, &avSon})
        if (g->index) WriteIntervalOutput(g->index, true, false);
}

}  // namespace fluvor
