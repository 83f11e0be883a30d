// The grids by whose names the process models read the vegetation parameters
// of the day: one grid per land-use layer (the layer number appended to the
// name, e.g. "root_depth1") and two of layer 1 alone, with the phenology state
// of the dynamic-phenology methods. The configuration creates them after the
// land-use layer grids and renews them at the last step of every day.
#pragma once

#include <vector>

namespace fluvor {

namespace landuse_grid_names {
inline constexpr const char* kAlbedo = "albedo";
inline constexpr const char* kSurfaceEvaporationResistance = "SurfaceEvaporationResistance";
inline constexpr const char* kRootDepth = "root_depth";
inline constexpr const char* kVegetationCoverage = "vegetation_coverage_degree";
inline constexpr const char* kLeafAreaIndex = "leaf_area_index";
inline constexpr const char* kSurfaceCanopyResistance = "SurfaceCanopyResistance";
inline constexpr const char* kSurfaceIntercepResistance = "SurfaceIntercepResistance";
inline constexpr const char* kRoughnessLength = "RoughnessLength";
inline constexpr const char* kVegetationStart = "VegetationStart";
inline constexpr const char* kVegetationStop = "VegetationStop";
inline constexpr const char* kVegetationDuration = "VegetationDuration";
inline constexpr const char* kSumOfForcingUnits = "SumOfForcingUnits";
inline constexpr const char* kPhenoStart = "Pheno_start";
inline constexpr const char* kSumOfChillingUnits = "SumOfChillingUnits";
inline constexpr const char* kFStarForcingThreshold = "FStar_ForcingThreshold";
inline constexpr const char* kMultipleStartTimes = "MultipleStartTimes";
inline constexpr const char* kTemperatureAVG = "TemperatureAVG";
inline constexpr const char* kStartDayOfLeaveFall = "StartDayOfLeaveFall";
inline constexpr const char* kTemperatureMOVAVG7 = "TemperatureMOVAVG7";
inline constexpr const char* kArcVegFraction = "ArcVeg_Fraction_";
inline constexpr const char* kArcVegBiomass = "ArcVeg_Biomass_";
inline constexpr const char* kArcVegRetrans = "ArcVeg_Retrans_";
}  // namespace landuse_grid_names

// The grids of the configuration object, per layer indexed 1..L.
struct LanduseParameterGrids {
    int layers = 0;
    double** albedo = nullptr;
    double** surfaceEvaporationResistance = nullptr;
    std::vector<double**> rootDepth, vegetationCoverage, leafAreaIndex, canopyResistance, intercepResistance,
        roughnessLength, vegetationStart, vegetationStop, vegetationDuration;
    std::vector<double**> arcVegFraction, arcVegBiomass, arcVegRetrans;
    // Dynamic phenology.
    bool dynamicPhenology = false;
    bool perCellStartTimes = false;
    int maxSampleDays = 0;
    std::vector<double**> sumOfForcingUnits, phenoStart, sumOfChillingUnits, fStar;
    std::vector<double***> startTimes;
    int startTimesIndex = 0;
    double** temperatureAVG = nullptr;
    double** startDayOfLeaveFall = nullptr;
    double** temperatureMOVAVG7 = nullptr;
    double*** temperatureMOVAVG7Stack = nullptr;
    int temperatureMOVAVG7Index = 0;
    int movingMeanDays = 0;
    // Bound at the first step.
    double** temperature = nullptr;
    double** meanThetaInRootZone = nullptr;
    bool inputsBound = false;
};

}  // namespace fluvor
