// The evapotranspiration model: potential evapotranspiration by
// Penman-Monteith (per land-use layer, day and night parts), Hamon, Wendling
// or Haude; snow evaporation taken out of the potentials; and the real
// evapotranspiration summed once the soil model has reduced them. Its results
// are named grids ("pot_transpiration" + layer, "potential_evaporation", ...)
// with zone statistics.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "framework/model_statistic.h"
#include "framework/module_context.h"
#include "framework/process_model_support.h"
#include "framework/teilmodellklasse.h"
#include "framework/zonal_statistic.h"
#include "framework/zone_sum.h"
#include "framework/zone_sum_blocks.h"

namespace fluvor {

struct StatisticsRegistryEntry;

class verdunstungsmodellklasse : public teilmodellklasse {
public:
    // errorCode is 0 on success; on failure it holds the code, which is also
    // thrown (103 for a failure without a code of its own).
    verdunstungsmodellklasse(int& errorCode, const ModuleContext& context, StatisticsRegistryEntry* statisticsRegistry,
                             int statisticsCapacity, const std::string& sectionName);
    ~verdunstungsmodellklasse() override;

    void DeleteModule() override;
    void SetSubSteps(int n) override;
    virtual void CreateTracerGrids(int& errorCode, int tracerCount, TracerSpec* tracerSettings,
                                   StatisticsRegistryEntry* statisticsRegistry, int statisticsCapacity);
    virtual void DeleteTracerGrids();
    virtual void FlushStatistics();
    // Real roots of x^2 + p x + q = 0 (r1 <= r2); returns their number.
    virtual int SolveQuadratic(double p, double q, double& r1, double& r2);
    // hPa at T degC.
    virtual double SaturationVapourPressure(double T);
    // Binds "soil_storage" and "available_soil_moisture" (TOPMODEL variant).
    virtual void BindSoilStorageGrids();
    // Keeps the grid of the snow model's solid storage when the model is on.
    virtual void SetSnowStorageInput(double** snowStorage);
    // Keeps the radiation-correction grid when the model is on; returns the
    // switch.
    virtual int SetRadiationCorrectionGrid(double** correctionGrid);
    virtual void ComputeEvapotranspiration(long minute, long hour, long day, long month, long year);
    virtual void ComputeSnowEvaporation(long minute, long hour, long day, long month, long year);
    // The whole real evapotranspiration of the TOPMODEL variant.
    virtual void ComputeRealEvapotranspiration(long minute, long hour, long day, long month, long year);
    virtual void BeginRealEvapotranspiration(long minute, long hour, long day, long month, long year, int flag);
    // Nothing to do per sub-step.
    virtual void ProcessSubStep(long minute, long hour, long day, long month, long year, int subStep);
    virtual void FinishRealEvapotranspiration(long minute, long hour, long day, long month, long year, int flag);
    // Reads the open-water settings of the given section ("[lake_model]").
    virtual void InitLakeModel(const std::string& section);
    // The snow model's method, 0 when the snow model is off.
    virtual void SetSnowModelMethod(int method);
    // The storage content file of the run (none without one): with readFlag 1
    // the night-time sunshine memory is read from it; at the end of the run
    // the model appends it there.
    virtual void ReadStorageContent(const std::optional<std::string>& fileName, int readFlag);

    // One output: its registered grid per layer (index 0 the cell total) or a
    // single grid, file name, write code and statistics.
    struct Output {
        std::string fileName;
        int writeCode = 0;
        std::string statFileName;
        int statCode = 0;
    };
    using Statistic = ModelStatistic;

    // Settings.
    int method = 0;
    int layers = 1;
    double hamonFactors[14] = {};
    double haudeFactors[14] = {};
    double coastFactor = 0;
    Output etpOut, etrOut, evapOut, evarOut, snowOut, eipOut;
    Output radiationStat, cloudinessStat;
    double radiationCoefficients[4] = {};
    double sunshineCoefficients[4] = {};
    double transmissivityMean = 0, transmissivityAmplitude = 0;
    double amplitudeHeightScale = 1;
    double monthlyAmplitude[14] = {};
    double dayFraction = 0, nightFraction = 1, annualVariability = 0;
    double hamonCorrectionOpenWater = 1;
    double sunshineThreshold = 0;
    int arcVegSwitch = 0;
    int inputMask = 0;
    bool netRadiationInput = false;

    // Open water.
    int lakeSwitch = 0;
    int lakeInitMethod = 0;
    double openWaterAlbedo = 0, openWaterRoughness = 0;
    double** lakeCodes = nullptr;
    double** pondingStorage = nullptr;

    // Inputs.
    double** temperature = nullptr;
    double** nightTemperature = nullptr;
    double** elevation = nullptr;
    // Multilayer land-use type of each cell (table position), with L > 1.
    double** multiLayerLanduse = nullptr;
    double** windSpeed = nullptr;
    double** soilResistance = nullptr;
    double** albedo = nullptr;
    double** radiation = nullptr;
    double** sunshine = nullptr;
    double** vapourPressure = nullptr;
    double** humidity = nullptr;
    double** airPressure = nullptr;
    double** glacier = nullptr;
    double** correctionGrid = nullptr;
    double** snowStorage = nullptr;
    double** soilStorage = nullptr;
    double** availableSoilMoisture = nullptr;
    double** interceptionEvaporation = nullptr;
    double** glacierSnowEvaporation = nullptr;
    double** glacierSolidSnow = nullptr;
    // Per own cell ((row - firstOwnRow) * (ncols + 1) + column) the glacier
    // share of the cell as the step began: the step's evaporation took its
    // water from the parts of the cell as they were then, whatever the end
    // of the step (the annual glacier update) makes of them.
    std::vector<double> glacierShareOfStep;
    int snowMethod = 0;
    // Per layer 1..L (index 0 unused).
    std::vector<double**> landuse, leafAreaIndex, rootDepth, coverage, canopyResistance, interceptionResistance,
        roughness, arcVegFraction;

    // Outputs, per layer 0..L and single.
    std::vector<double**> potTranspiration, realTranspiration, potInterception;
    std::vector<int> potTranspirationIndex, realTranspirationIndex, potInterceptionIndex;
    double** potEvaporation = nullptr;
    double** realEvaporation = nullptr;
    double** snowEvaporation = nullptr;
    double** correctedRadiation = nullptr;
    double** cloudiness = nullptr;
    double** sunshineSum = nullptr;
    int singleIndex[6] = {};
    std::vector<Statistic> potTranspirationStat, realTranspirationStat, potInterceptionStat;
    Statistic potEvaporationStat, realEvaporationStat, snowEvaporationStat, radiationStatistic, cloudinessStatistic;

    // Per-step working state.
    double cosZenith[25] = {};
    int daylightIntervals = 0;
    double daylightIntervalHours = 0;
    double transmissivity = 0;
    double amplitudeOfDay = 0;
    double seasonalShift = 0;
    bool stepIsNight = false;
    bool sunshineDay = false;
    int sunshineDaySteps = 0;
    bool glacierGridsPending = true;
    // The storage content file the model appends its state to.
    std::optional<std::string> storageFileName;
    bool interceptionFound = false;
    int dayOfYear = 0;
    // The local day and month of the step, those of its seasons (the monthly
    // factors of Hamon and Haude too).
    long seasonDay = 0;
    long seasonMonth = 0;

private:
    void ReadSettings(StatisticsRegistryEntry* registry, int capacity);
    void ReadOutput(Output& out, const char* nameText, const char* codeText, const char* statText);
    void ReadMonthly(double values[14], const char* what, const char* method);
    void CheckSettings();
    void ReadArcVegSwitch();
    void BindInputs();
    void RegisterOutputs(StatisticsRegistryEntry* registry, int capacity);
    // Frees the output grids and their entries and the statistics; also what
    // a construction that failed half-way had made.
    void ReleaseOutputs();
    void WriteStorageContent();
    double** NewOutputGrid(double initial);
    int NextEntry(const char* message);
    bool DomainCell(int r, int c) const;
    bool CopiesMaster(int r, int c) const;
    int ZoneOf(int r, int c) const;
    bool HasLanduse(int layer, int r, int c) const;
    void PotentialCell(int r, int c);
    // Spin-up: every cell that is no master takes its unit's master values
    // (the snow grids after the snow evaporation, else the potential grids
    // with the radiation). Collective.
    void CopyMasters(bool snowGrids);
    void PrepareStep(long minute, long hour, long day, long month, long year);
    void FinishPotentialStatistics(long minute, long hour, long day, long month, long year);
    void StartRealStep(long minute, long hour, long day, long month, long year);
    void EndRealStatistics(long minute, long hour, long day, long month, long year);
    // The row blocks of the loops that add the real-evapotranspiration
    // statistics.
    ZoneSumBlocks RealStatisticBlocks();
};

}  // namespace fluvor
