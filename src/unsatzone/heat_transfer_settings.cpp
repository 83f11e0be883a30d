// Reading [heat_transfer], the reduced conductivity of [permafrost] and
// [ArcVegIntegration]: the thermal side of the soil model.
#include <cmath>
#include <cstdlib>
#include <sstream>
#include <string>

#include "framework/out_of_range.h"
#include "gridio/prefix_directory.h"
#include "tables/landuse_table_entry.h"
#include "tables/soil_table_entry.h"
#include "unsatzone/arcveg.h"
#include "unsatzone/unsatzonmodellklasse.h"

namespace fluvor {

namespace {

constexpr int kControlFileError = 17;
constexpr int kArcVegWithoutHeat = 1501;
constexpr int kArcVegCounts = 1502;
constexpr int kArcVegNMinParam = 1503;
constexpr int kArcVegClimateZone = 1504;
constexpr int kArcVegPgpCount = 1505;
constexpr int kArcVegLanduseType = 1506;
constexpr int kArcVegLayerCount = 1507;
constexpr int kArcVegDryDensity = 1508;
// J/kg: water's heat of fusion, 333.7 kJ/kg at 0 degC, lies well inside;
// a value given in kJ/kg, or a decimal comma read as the number before it,
// lies outside.
constexpr int kLatentHeatLeast = 100000;
constexpr int kLatentHeatMost = 1000000;

}  // namespace

void unsatzonmodellklasse::ReadHeatTransferSection() {
    std::string& rest = scratch2;
    auto value = [&](const char* format, ScanTarget target, const char* text) {
        ReadValue(controlFile, format, target, text, rest);
    };
    value("%d", &heatTransferSwitch, "");
    // A negative switch is off like 0: nothing more is read and nothing of
    // the heat transfer is made or written.
    if (heatTransferSwitch <= 0) return;
    HeatTransferSettings& h = heat;
    value("%d", &h.method, " method of heat transfer modelling ");
    int unused = 0;
    value("%d", &unused, "");
    value("%d", &unused, "");
    // Each constant with the range in which the column's formulas stay
    // finite numbers of the quantity it names: the conductivities and heat
    // capacities enter powers (a negative base has none) and the divisions of
    // the heat balance (0 has no quotient), and a value far beyond any
    // material's (1e308) overflows the products of the heat fluxes. The
    // bounds lie far outside what water, ice and soils have (a conductivity
    // of at most 1000 W/(m K), diamond's is about 2000; a heat capacity of at
    // most 100000 J/(kg K) and a density of at most 100000 kg/m3, each some
    // ten times the largest of any substance), so that only values that are
    // no such quantity are refused. The temperature of the lower boundary is
    // that of a ground, its lapse rate per metre of elevation; the degree of
    // saturation of the statistics is a share; the n-factors scale the air
    // temperature to the surface's.
    struct Row {
        double* target;
        const char* text;
        double least = -HUGE_VAL, most = HUGE_VAL;
        bool aboveLeast = false;
        const char* range = nullptr;
    };
    constexpr double kConductivityMost = 1000, kCapacityMost = 100000, kDensityMost = 100000;
    const char* const conductivity = "it must lie above 0 and not above 1000 W/(m K)";
    const char* const capacity = "it must lie above 0 and not above 100000 J/(kg K)";
    const char* const density = "it must lie above 0 and not above 100000 kg/m3";
    const Row rows[] = {
        {&h.dTModLowBoundBase, " dTModLowBoundBase ", -100, 100, false, "it must lie between -100 and 100 degC"},
        {&h.dTModLapseRate, " dTModLapseRate ", -1, 1, false, "it must lie between -1 and 1 K/m"},
        {&h.dTModCDrySoil, " dTModCDrySoil ", 0, kCapacityMost, true, capacity},
        {&h.dTModRhoDrySoil, " dTModRhoDrySoil ", 0, kDensityMost, true, density},
        {&h.dTModLamDrySoil, " dTModLamDrySoil ", 0, kConductivityMost, true, conductivity},
        {&h.dTModKmin, " dTModKmin ", 0, 1, false, "it must lie between 0 and 1 m/s"},
        {&h.dTModLamWat, " dTModLamWat ", 0, kConductivityMost, true, conductivity},
        {&h.dTModLamIce, " dTModLamIce ", 0, kConductivityMost, true, conductivity},
        {&h.dTModCWater, " dTModCWater ", 0, kCapacityMost, true, capacity},
        {&h.dTModCIce20, " dTModCIce20 ", 0, kCapacityMost, true, capacity},
        {&h.dTModCIce0, " dTModCIce0 ", 0, kCapacityMost, true, capacity},
        {&h.dTModLatHeat, " dTModLatHeat "},
        {&h.dTModRhoWater, " dTModRhoWater ", 0, kDensityMost, true, density},
        {&h.dTModFactor, " dTModFactor ", 0, 1000, true, "it must lie above 0 and not above 1000"},
        {&h.dTModSEForStat, " dTModSEForStat ", 0, 1, false, "it must lie between 0 and 1"},
        {&h.dTModShortestStep, " dTModShortestStep "},
        {&h.dTModLongestStep, " dTModLongestStep "},
        {&h.dTModNFactorFreezing, " dTModNFactorFreezing ", 0, 10, false, "it must lie between 0 and 10"},
        {&h.dTModNFactorThawing, " dTModNFactorThawing ", 0, 10, false, "it must lie between 0 and 10"}};
    for (const Row& row : rows) {
        value("%lf", row.target, row.text);
        const double v = *row.target;
        if (row.range == nullptr || ((row.aboveLeast ? v > row.least : v >= row.least) && v <= row.most)) continue;
        std::string key = std::string("[heat_transfer]") + row.text;
        key.pop_back();
        RefuseOutOfRange(writer, controlFile, key, v, row.range);
    }
    const auto refuse = [&](const Row& row, const auto&... why) {
        WriteEntry("FATAL: in modul ", name, ":\n[heat_transfer]", row.text, "(", *row.target, ") ", why...,
                   "[end-entry]");
        throw kControlFileError;
    };
    // The number of heat sub-steps grows until a step is no longer than the
    // longest and (when the soil changes fast) than the shortest: limits of
    // 0 or less would let it grow without end.
    for (const Row& row : {rows[15], rows[16]})
        if (!(*row.target > 0)) refuse(row, "must be greater than 0");
    // The heat of fusion is what keeps water frozen in the soil and the snow
    // layers: with a small one a trace of warmth melts a whole layer, and
    // no heat balance of the column means anything.
    if (!(h.dTModLatHeat >= kLatentHeatLeast && h.dTModLatHeat <= kLatentHeatMost))
        refuse(rows[11], "is no latent heat of fusion of water: it must lie between ", kLatentHeatLeast, " and ",
               kLatentHeatMost, " J/kg");
    value("%s", &h.temperaturePointFile, "Name of the temperature-file for the control point location in ");
    PrefixDirectory(DefaultOutputDirectory, h.temperaturePointFile);
    ReadTwoValues(controlFile, "%s%d", &h.temperStatistics.fileName, &h.temperStatistics.writeCode,
                  "name of the temperstatfiles in ", rest);
    value("%s", &h.temperatureStack.fileName, "name of the temper-stacks in ");
    value("%d", &h.temperatureStack.writeCode, "Writecode temper in ");
    value("%s", &h.thawDepthGrid.fileName, "name of the thawdepth-grid (heat-tr.mod.) in ");
    value("%d", &h.thawDepthGrid.writeCode, "Writecode thawdepth (heat-tr.mod.) in ");
    value("%s", &h.seStack.fileName, "name of the SE-stack (heat-tr.mod.) in ");
    value("%d", &h.seStack.writeCode, "Writecode SE-stack (heat-tr.mod.) in ");
}

void unsatzonmodellklasse::ReadArcVegSection() {
    std::string& rest = scratch2;
    auto value = [&](const char* format, ScanTarget target, const char* text) {
        ReadValue(controlFile, format, target, text, rest);
    };
    value("%d", &arcVegSwitch, "");
    if (heatTransferSwitch <= 0) {
        WriteEntry("FATAL: ArcVeg integration is only available if heat_transfer is switched on. ", "[end-entry]");
        throw kArcVegWithoutHeat;
    }
    ArcVegSettings& a = arcVeg;
    value("%d", &a.startDay, "ArcVeg start Julian Day in ");
    value("%d", &a.endDay, "ArcVeg end Julian Day in ");
    value("%d", &a.waitingPeriod, "ArcVeg waiting period for inundation avg. after start day in ");
    ReadTwoValues(controlFile, "%d%d", &a.AVNumClimZon, &a.AVNumPGPs,
                  "ArcVeg count of climate zones and count of plant growing periods (PGPs) in ", rest);
    if (a.AVNumClimZon < 1 || a.AVNumPGPs < 1) {
        WriteEntry("FATAL: ArcVeg climate zone count (AVNumClimZon) and PGP count (AVNumPGPs) must be both provided "
                   "and be >= 0",
                   "[end-entry]");
        throw kArcVegCounts;
    }
    a.AVNMinParam.assign(static_cast<std::size_t>(a.AVNumClimZon) + 1,
                         std::vector<double>(static_cast<std::size_t>(a.AVNumPGPs) + 1, 0.0));
    for (int z = 1; z <= a.AVNumClimZon; ++z) {
        std::string line;
        if (!controlFile.ReadRestOfLine(line)) line.clear();
        if (line.size() > 2400) line.resize(2400);
        const char* p = line.c_str();
        for (int k = 1; k <= a.AVNumPGPs; ++k) {
            char* end = nullptr;
            const double v = std::strtod(p, &end);
            // "nan" and "inf" convert, but no parameter is computed with them.
            if (end == p || !std::isfinite(v)) {
                WriteEntry("FATAL: ArcVeg AVNMinParam for climate zone ", z, " and PGP ", k,
                           " could not be read in correctly ", "[end-entry]");
                WriteEntry("This is the last line read in: ", line, "[end-entry]");
                throw kArcVegNMinParam;
            }
            a.AVNMinParam[static_cast<std::size_t>(z)][static_cast<std::size_t>(k)] = v;
            p = end;
        }
    }
    value("%d", &a.AVActClim, "ArcVeg actual climate zone (AVActClim) in ");
    if (a.AVActClim < 1 || a.AVActClim > a.AVNumClimZon) {
        WriteEntry("FATAL: ArvVeg actual climate zone \"", a.AVActClim,
                   "\" not in range of NMin params dimensions (", a.AVNumClimZon, " climate zones and ", a.AVNumPGPs,
                   " Plant Growing Periods PGPs)", "[end-entry]");
        throw kArcVegClimateZone;
    }
    value("%d", &a.AVLUSEType, "ArcVeg land use type for changing soil thickness (AVLUSEType) in ");
    const int landuseCount = landuseTable ? landuseTable[0].code : 0;
    if (a.AVLUSEType < 1 || a.AVLUSEType > landuseCount) {
        WriteEntry("FATAL: ArvVeg land use type to be used for thickness change (AVLUSEType) \"", a.AVLUSEType,
                   "\" not in range of Landuse table entries (", 1, " to ", landuseCount, ")", "[end-entry]");
        throw kArcVegLanduseType;
    }
    value("%d", &a.AVLayerCnt, "ArcVeg Layer count of soil layers to be changed in thickness  (AVLayerCnt) in ");
    const int soilLayers = soilTable && soilTable[0].code >= 1 ? soilTable[1].layerCount : 0;
    if (a.AVLayerCnt < 1 || a.AVLayerCnt > soilLayers) {
        WriteEntry("FATAL: ArcVeg Layer count of soil layers to be changed in thickness  (AVLayerCnt) \"",
                   a.AVLayerCnt, "\" not in range of soil table layers (", 1, " to ", soilLayers, ")", "[end-entry]");
        throw kArcVegLayerCount;
    }
    value("%lg", &a.AVSoilDryDensity,
          "ArcVeg dry density of soil layers to be changed in thickness  (AVSoilDryDensity) in ");
    if (!(a.AVSoilDryDensity > 1 && a.AVSoilDryDensity <= 1000)) {
        WriteEntry("FATAL: ArcVeg dry density of soil layers to be changed in thickness  (AVSoilDryDensity) \"",
                   a.AVSoilDryDensity, "\" not in a feasible range (", 1.0, " to ", 1000.0, ")", "[end-entry]");
        throw kArcVegDryDensity;
    }
    struct Pair {
        NamedOutput* out;
        const char* nameText;
        const char* codeText;
    };
    const Pair pairs[] = {
        {&a.excessIceOut, "name of the ExcessIceFactor-stack in ", "Writecode ExcessIceFactor-stack in "},
        {&a.gddOut, "name of the ArcVeg-growing-degree-days grid in ", "Writecode ArcVeg-growing-degree-days grid in "},
        {&a.inMax7Out, "name of the ArcVeg-Inundation-Max-7-Day-Avg in ",
         "Writecode ArcVeg-Inundation-Max-7-Day-Avg in "},
        {&a.inHelperOut, "name of the ArcVeg-Inundation-7-Day-Avg-Helper-stack in ",
         "Writecode ArcVeg-Inundation-7-Day-Avg-Helper-stack in "},
        {&a.tAvgOut, "name of the ArcVeg-Daily-Average-Temperature-Grid in ",
         "Writecode ArcVeg-Daily-Average-Temperature-Grid in "},
        {&a.inAvgOut, "name of the ArcVeg-Daily-Average-Inundation-Grid in ",
         "Writecode ArcVeg-Daily-Average-Inundation-Grid in "},
        {&a.snowFreeOut, "name of the ArcVeg-SnowFreeDays-Grid in ", "Writecode ArcVeg-SnowFreeDays-Grid in "},
        {&a.pgpOut, "name of the ArcVeg-AVPGP-Grid in ", "Writecode ArcVeg-AVPGP-Grid in "},
        {&a.inScalOut, "name of the ArcVeg-AVINSCAL-stack in ", "Writecode ArcVeg-AVINSCAL-stack in "},
        {&a.nMinOut, "name of the ArcVeg-AVNMIN-stack in ", "Writecode ArcVeg-AVNMIN-stack in "},
        {&a.nMinTotOut, "name of the ArcVeg-NMINTOT-Grid in ", "Writecode ArcVeg-NMINTOT-Grid in "},
        {&a.sonOut, "name of the ArcVeg-AVSON-Grid in ", "Writecode ArcVeg-AVSON-Grid in "}};
    for (const Pair& p : pairs) {
        value("%s", &p.out->fileName, p.nameText);
        value("%d", &p.out->writeCode, p.codeText);
    }
    // The core may reach five growing periods and reads a mineralisation
    // rate for each: a shorter table must fail now, not in a later season.
    if (arcVegSwitch != 0 && a.AVNumPGPs < kMaxPlantGrowingPeriods) {
        WriteEntry("FATAL: ArcVeg PGP count (AVNumPGPs = ", a.AVNumPGPs, ") is smaller than the ",
                   kMaxPlantGrowingPeriods,
                   " plant growing periods the ArcVeg core can reach: AVNMinParam needs a value for each", "[end-entry]");
        throw kArcVegPgpCount;
    }
}

void unsatzonmodellklasse::ReadPermafrostSection() {
    if (heatTransferSwitch > 0) return;
    for (const char* grid : {"PermafrostThawDepth", "SnowFreeDaysGrid", "ThawCoeffPermaFrost"})
        if (FindGrid(grid, false) == 0) return;
    permafrostThawDepth = (*gridTable)[GetGridIndex("PermafrostThawDepth")].grid;
    ReopenControlFile();
    FindSection("[permafrost]", true);
    std::string& rest = scratch2;
    int i = 0;
    double x = 0;
    std::string text;
    // The first values belong to the snow model.
    ReadValue(controlFile, "%d", &i, "", rest);
    ReadValue(controlFile, "%lf", &x, "", rest);
    ReadValue(controlFile, "%lf", &x, "", rest);
    ReadTwoValues(controlFile, "%s%d", &text, &i, "", rest);
    ReadValue(controlFile, "%lf", &reducedKsat, "reduced k_sat (in m/s)", rest);
    columnSettings.ksatPermafrost = reducedKsat;
}

}  // namespace fluvor
