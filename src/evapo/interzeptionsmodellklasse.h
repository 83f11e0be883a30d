// The interception model: per cell and land-use layer a store of water on the
// vegetation, filled by the water input, evaporated against the demand the
// evapotranspiration model sets, passed on as throughfall; methods 21 and
// above hold snow in the canopy, methods 31 and 32 add the canopy energy
// balance. Layer 0 of its grids holds the cell totals; "throughfall0" is the
// water that reaches the ground or the snow cover.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "evapo/grid_stack.h"
#include "framework/model_statistic.h"
#include "framework/module_context.h"
#include "framework/process_model_support.h"
#include "framework/teilmodellklasse.h"
#include "framework/zonal_statistic.h"
#include "framework/zone_sum.h"

namespace fluvor {

struct StatisticsRegistryEntry;

class interzeptionsmodellklasse : public teilmodellklasse {
public:
    // errorCode is 0 on success; on failure it holds the code, which is also
    // thrown (103 for a failure without a code of its own).
    interzeptionsmodellklasse(int& errorCode, const ModuleContext& context, StatisticsRegistryEntry* statisticsRegistry,
                              int statisticsCapacity, const std::string& sectionName);
    ~interzeptionsmodellklasse() override;

    void DeleteModule() override;
    virtual void CreateTracerGrids(int& errorCode, int tracerCount, TracerSpec* tracerSettings,
                                   StatisticsRegistryEntry* statisticsRegistry, int statisticsCapacity);
    virtual void DeleteTracerGrids();
    virtual void FlushStatistics();
    virtual void ComputeInterception(long minute, long hour, long day, long month, long year);
    // The method when the model is on, else 0.
    virtual int GetMethod();

    // Copied from the snow model by the application for methods above 10: the
    // half-width of the rain/snow transition (K) and the rain threshold (°C).
    double transzone = 0;
    double T0R = 0;

    struct Output {
        std::string fileName;
        int writeCode = 0;
        std::string statFileName;
        int statCode = 0;
    };
    using Statistic = ModelStatistic;
    // The canopy grids in the order of their registry block.
    enum Canopy {
        kLoad,
        kAlbedo,
        kAge,
        kSublimation,
        kUnloadSolid,
        kUnloadLiquid,
        kTemperature,
        kHumidity,
        kRadiation,
        kWind,
        kLongwave,
        kEnergyBalance,
        kCanopyTemperature,
        kCanopyTemperatureOld,
        kDummy,
        kCanopyGrids
    };

    int method = 0;
    int readGrid = 0;
    double maxWaterThickness = 0;
    double minLai = 0, minRoughness = 0, laiScaling = 1;
    int layers = 1;
    int arcVegSwitch = 0;
    bool canopySnow = false;
    bool energyBalance = false;
    Output throughfallOut, evaporationOut, storageOut;
    Output canopyOut[kCanopyGrids];

    // Per layer 0..L.
    std::vector<double**> storage, evaporation, throughfall;
    std::vector<int> storageIndex, evaporationIndex, throughfallIndex;
    std::vector<Statistic> evaporationStat, storageStat, throughfallStat;
    // Per layer 1..L (index 0 unused) and 0..L for the potentials.
    std::vector<double**> landuse, leafAreaIndex, coverage, roughness, canopyResistance, interceptionResistance,
        arcVegFraction;
    std::vector<double**> potTranspiration, potInterception, realTranspiration;
    double** waterInput = nullptr;
    double** elevation = nullptr;
    double** glacier = nullptr;
    double** airTemperature = nullptr;
    double** radiation = nullptr;
    double** wind = nullptr;
    double** humidity = nullptr;
    double** cloudinessGrid = nullptr;
    double** snowAlbedo = nullptr;
    double** snowTotal = nullptr;
    double** surfaceTemperature = nullptr;
    double** canopy[kCanopyGrids] = {};
    int canopyIndex[kCanopyGrids] = {};
    Statistic canopyStat[kCanopyGrids];
    std::unique_ptr<GridStack> temperatureStack;
    // Per tracer 1..tracerCount: the concentration of the water input, from
    // the snow model, the irrigation or the input itself.
    std::vector<double**> tracerInflow;
    long previousMinute = -1, previousHour = -1, previousDay = -1, previousMonth = -1, previousYear = -1;

private:
    void ReadSettings();
    void ReadOutput(Output& out, const std::string& nameText, const std::string& codeText, const std::string& statText);
    void ReadArcVegSwitch();
    void BindGrids();
    void RegisterLayerGrids(StatisticsRegistryEntry* registry, int capacity);
    void RegisterCanopyGrids(StatisticsRegistryEntry* registry, int capacity);
    void ReleaseGrids();
    double** NewGrid(double initial);
    bool OwnCell(int r, int c) const;
    double Capacity(int layer, int r, int c) const;
    // Runs the canopy block of a cell; returns the liquid water it lets
    // through to the buckets.
    double CanopyCell(int r, int c, double input, double laiSum, double maxRoughness, int zone, double weight);
    void PushTemperature();
    // Carries every tracer through the store of the single layer at (r, c)
    // for the input x, the store holding storeBefore before it.
    void TracerBucket(int r, int c, double x, double storeBefore);
    // Adds the store's tracers of the cell to the tracer statistics.
    void AddTracerStatistics(int r, int c, int zone);
};

}  // namespace fluvor
