// The snow and glacier model: per cell a snow pack (solid and liquid water
// equivalent) fed by the precipitation or the canopy throughfall, melted by
// one of fifteen methods, with its state grids, statistics files, the
// elevation order that snow slides follow and its section of the storage
// content file (the glacier runoff storages).
//
// Construction reads [snow_model] and registers the grids; the application
// then links the inputs (BindPrecipitationInput, InitLakeModel,
// BindLayeredSnowGrids, CreateTracerGrids), hands over Qg and lets the model
// read its storage section. A switched-off model is inert: every getter
// returns none or 0 and nothing is written.
#pragma once

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "framework/exact_sum.h"
#include "framework/model_statistic.h"
#include "framework/module_context.h"
#include "framework/teilmodellklasse.h"
#include "snow/glacier_list.h"
#include "snow/layered_snow_mass.h"
#include "snow/snow_slides.h"

namespace fluvor {

struct StatisticsRegistryEntry;

class schneemodellklasse : public teilmodellklasse {
public:
    // The thaw depth limits the roots of the first land-use layer: after every
    // step, and once the land-use parameters of a run's start are set, so that
    // a run resumed from its state starts with the roots it ended with.
    void LimitRootsToThawDepth();
    // The albedo the last step set, which the next step's evapotranspiration
    // reads before the snow model runs: read back with the snow storages
    // (read switch 1) when the run writes the grid "albedo" at its end, once
    // the land-use parameters of the run's start are set (they would
    // overwrite it). A state without that grid leaves the land uses' albedo,
    // with an INFO line.
    void ReadAlbedoState();
    // The albedo the last step set is what this step's evapotranspiration
    // reads, also in a step whose configuration renews the land-use
    // parameters (the first of every day; every step of daily runs) and
    // would put the land uses' albedo over the snow's. The configuration of
    // the step runs between the two calls: where snow still lies, the
    // albedo held before it is put back; elsewhere the land use's albedo of
    // the day stands. The snow storages and the albedo are state, so a run
    // continued from them holds and restores as the run in one piece does.
    void HoldSnowAlbedo();
    void RestoreSnowAlbedo();
    // errorCode is 0 on success; on failure it holds the code, which is also
    // thrown (103 for a failure without a code of its own).
    schneemodellklasse(int& errorCode, const ModuleContext& context, StatisticsRegistryEntry* statisticsRegistry,
                       int statisticsCapacity, const std::string& sectionName);
    ~schneemodellklasse() override;

    // Appends the model's part of the storage file when on and initialised,
    // then releases the model.
    void DeleteModule() override;
    virtual void CreateTracerGrids(int& errorCode, int tracerCount, TracerSpec* tracerSettings,
                                   StatisticsRegistryEntry* statisticsRegistry, int statisticsCapacity);
    virtual void DeleteTracerGrids();

    // The model's own operations, in their fixed order.
    //
    // The snow cover of one cell for one call of a step: the potential melt
    // times weight (mm). The storages are the cell's own or those of its
    // glacierized part (second).
    virtual double ComputeCellSnow(int row, int col, double airTemperature, double weight, double extraSnowfall,
                                   double& snowFraction, double& solid, double& liquid, double& total,
                                   double& snowTemperature, double& surfaceTemperature, double& sublimation,
                                   double& energyBalance, bool second);
    virtual void ComputeSnow(long minute, long hour, long day, long month, long year);
    // After-step update: slides, glaciers, glacier runoff into Qg.
    virtual void FinishSnowStep(long minute, long hour, long day, long month, long year);
    virtual void FlushStatistics();
    virtual void SetRadiationCorrectionGrid(double** correctionGrid);
    // The solid snow storage grid when on, else none.
    virtual double** GetSnowStorageGrid();
    // Keeps the sub-basin runoff Qg[tracer][subbasin] (glacier runoff is added
    // to it) and marks the model initialised, when on.
    virtual void SetQg(double** qg);
    // The melt factor of the day: the seasonal sine between RMFMIN and RMFMAX
    // at d = day + (month - 1) * (length of the month).
    virtual double SeasonalMeltFactor(long day, long month);
    // The radiation coefficients of sub-basin i of the day (0 without glaciers).
    virtual double SeasonalIceRadiationFactor(int subbasin, long day, long month);
    virtual double SeasonalSnowRadiationFactor(int subbasin, long day, long month);
    // Over water, hPa, of an air temperature in degrees Celsius.
    virtual double SaturationVapourPressure(double temperature);
    virtual void InitLakeModel(const std::string& section);
    // Reads the glacier storages from the storage file (none: cold start) and
    // keeps the name for the end of the run.
    virtual void ReadStorageContent(const std::optional<std::string>& fileName, int readFlag);
    virtual void WriteStorageContent(bool append);
    [[noreturn]] virtual void ThrowStorageMismatch(const std::string& description, double controlValue,
                                                   double storedValue);
    // Reads one number from the storage file being read and compares it with
    // controlValue (relative 1e-5).
    virtual void CompareStoredValue(double& controlValue, const std::string& description);
    // The snow method when on, else 0.
    virtual int GetMethod();
    // Binds throughfall as input when the canopy runs first, else precipitation.
    virtual void BindPrecipitationInput(bool interceptionFirst);
    virtual void SetHeatTransferActive(bool active);
    virtual bool IsHeatTransferActive();
    // properties: the layered-snow property table of the unsaturated zone.
    virtual void BindLayeredSnowGrids(bool layeredSnowOn, SoilTableEntry* properties, double tOffsetFreshSnow);
    virtual bool IsLayeredSnowActive();
    virtual void AddLayeredSnowMass(int row, int col, double factor, double amount, double temperature, bool second);
    // With layered snow on: brings the cell's snow layers to solid mm of ice
    // and liquid mm of liquid water (SetSnowLayerWater) and returns the water
    // they held before. Layers started anew take the temperature of fresh
    // snow at the step's air temperature when the snow model's step begins,
    // no warmer than where they hold the liquid water they were given.
    double SetLayeredSnowWater(int row, int col, double& solid, double& liquid);
    virtual void SetDumpMode(bool dumpMode, bool closeAfterDump, bool repairAfterDump, long maxDumpFiles);
    // The soil model's per-sub-basin flags (index 1..n): the glacier runoff
    // sets the flag of every sub-basin whose Qg entry it wrote in the step.
    virtual void SetGlacierRunoffFlags(unsigned char* flags);
    // The glacier runoff of the step: the melt of each glacier sub-basin
    // through three linear storages into Qg (process 0), then the total
    // glacier melt statistic (every process).
    virtual void RouteGlacierMelt();
    // The annual glacier update at the last step of the evaluation day
    // (dynamic glaciers only; every process calls it).
    virtual void UpdateGlaciersOnEvaluationDay(long minute, long hour, long day, long month);

    // Settings of [snow_model].
    int method = 0;
    // Half-width of the rain/snow transition (K) and rain threshold (°C); the
    // application copies them into the interception model.
    double transzone = 0;
    double T0R = 0;
    double T0 = 0;
    double CWH = 0;
    double CRFR = 0;
    // Monthly lines: index 1..12 the months, 0 repeats December, 13 January.
    std::array<double, 14> DDF{};
    std::array<double, 14> DDFbase{};
    std::array<double, 14> DDFwind{};
    double z0 = 0;
    double RMFMIN = 0;
    double RMFMAX = 0;
    double ALBsnow_min = 0;
    double ALBsnow_max = 0;
    int readStorageGrids = 0;
    double maxDepositionSlope = 55;
    double maxDepositionFactor = 1;
    double minSlideSlope = 30;
    double slideMassFrac = 0.01;
    double LWINcorr = 1.0;
    double LWOUTcorr = 1.0;
    double EnBalScaling = 1.0;
    // Seasonal melt factor: mean + amplitude * sin((d + phase) * frequency).
    double rmfMean = 0;
    double rmfAmplitude = 0;
    double rmfFrequency = 0.017214206;
    double rmfPhase = -80;

    // A grid written (name, write code) with its statistics (name, code).
    struct Output {
        std::string fileName;
        int writeCode = 0;
        std::string statFileName;
        int statCode = 0;
    };
    Output rainOut, snowOut, snowDaysOut, snowAgeOut, albedoOut, outflowOut, meltOut, solidOut, liquidOut, totalOut,
        snowTempOut, surfTempOut, inputMassOut, mobileMassOut, depositionOut;

    // Settings of [ice_firn]; glacierMethod stays 0 without a glacier grid.
    int glacierMethod = 0;
    // The parameters are read as a table with one column per listed code.
    bool glacierTableForm = false;
    enum GlacierParameter {
        kDDFice,
        kDDFfirn,
        kDDFsnow,
        kMF,
        kAiceMin,
        kAiceMax,
        kAsnowMin,
        kAsnowMax,
        kKice,
        kKfirn,
        kKsnow,
        kQiceStart,
        kQfirnStart,
        kQsnowStart,
        kFirnBase,
        kDeltaFirn,
        kGlacierParameterCount
    };
    // Per sub-basin 1..n (index 0 unused).
    std::array<std::vector<double>, kGlacierParameterCount> glacierParameters;
    // Per sub-basin: the code of its table column, or -1 when it takes the
    // values of the sub-basin before it.
    std::vector<int> glacierColumnCodes;
    // Seasonal radiation coefficients: mean and half-range per sub-basin, and
    // the values of the day.
    std::vector<double> snowRadiationMean, snowRadiationHalfRange, iceRadiationMean, iceRadiationHalfRange;
    std::vector<double> daySnowRadiation, dayIceRadiation;
    // firnOut and iceOut: melt grids with the qfirn and qice statistics;
    // glacierTotalOut and snowOnIceOut: statistics only.
    Output firnOut, iceOut, glacierTotalOut, snowOnIceOut;
    // Values of the dynamic glaciers, read and kept for them.
    int glacierReadSwitch = 0;
    int firnLevels = 0;
    int GMBEvalDay = 0;
    int GMBEvalMonth = 0;
    double VAscaling = 0;
    double VAexponent = 0;
    int numElevBands = 0;
    int extraWeightFactorBand0 = 0;
    double debrisScaling = 1.0;
    double maxSnowPackToCreateGlacier = 1000;
    double relSizeNewGlacier = 0.25;
    double glacierAreaCoefficient = 0.85;
    Output firnStackOut, massBalanceOut, oldMassBalanceOut, massBalanceStat1, massBalanceStat2, snowOnGlacierStat,
        solidOnGlacierOut, liquidOnGlacierOut, totalOnGlacierOut, meltOnGlacierOut, surfTempOnGlacierOut,
        snowTempOnGlacierOut, evaporationOnGlacierOut;
    double** glacierFraction = nullptr;
    double** glacierCodes = nullptr;
    double** debris = nullptr;
    double** glacierRadiation = nullptr;
    // Per sub-basin 0..n: whether it holds glacier cells, and the sums of the
    // glacier fractions of its cells and of their complements.
    struct GlacierSubbasinShare {
        bool hasGlacier = false;
        double glacierizedCellSum = 0;
        double unglacierizedCellSum = 0;
    };
    std::vector<GlacierSubbasinShare> glacierShares;
    unsigned char* glacierRunoffWritten = nullptr;

    // Settings of [permafrost].
    bool permafrostOn = false;
    int permafrostMethod = 0;
    double minSnowAgeRefreeze = 0;
    double maxSweSnowFree = 0;
    double reducedKsat = 0;
    Output thawDepthOut;
    double** thawCoefficient = nullptr;
    double** thawDepth = nullptr;
    double** rootDepth1 = nullptr;

    // The state and output grids the model registers or binds, in the order
    // of registration.
    enum Grid {
        kSolid,
        kLiquid,
        kTotal,
        kSnowDays,
        kSnowAge,
        kSnowTemp,
        kSurfTemp,
        kEnergyBalance,
        kMaxDeposition,
        kElevOrderRow,
        kElevOrderCol,
        kInputMass,
        kMobileMass,
        kDeposition,
        kSnowFraction,
        kRainFraction,
        kOutflow,
        kMelt,
        kMeltFromFirn,
        kMeltFromIce,
        kSnowFreeDays,
        kSnowCoverDays,
        // The dynamic glaciers: the firn total (level 0 of the firn stack),
        // the mass balances, the snow of the glacierized part and the
        // fraction and codes before the annual update.
        kFirnTotal,
        kMassBalance,
        kOldMassBalance,
        kGlacierSolid,
        kGlacierLiquid,
        kGlacierTotal,
        kGlacierSurfTemp,
        kGlacierSnowTemp,
        kGlacierEnergyBalance,
        kFractionOld,
        kCodesOld,
        kGlacierSnowMelt,
        kGlacierEvaporation,
        kGridCount
    };
    struct OwnGrid {
        double** data = nullptr;
        // Registry entry; 0 for none.
        int index = 0;
        // Made here (released with the model) or bound.
        bool owned = false;
        int firstRow = 0;
        int lastRow = 0;
    };
    std::array<OwnGrid, kGridCount> grids{};

    // The statistics in the order they are created and flushed.
    enum Statistic {
        kOutflowStat,
        kMeltStat,
        kTotalStat,
        kSnowDaysStat,
        kSnowAgeStat,
        kSnowStat,
        kRainStat,
        kAlbedoStat,
        kSnowTempStat,
        kSurfTempStat,
        kInputMassStat,
        kMobileMassStat,
        kDepositionStat,
        kWithoutGlacierStat,
        kFirnMeltStat,
        kIceMeltStat,
        kSnowOnIceStat,
        kGlacierTotalStat,
        kFirnStat,
        kMassBalanceStat,
        kGlacierPartMassBalanceStat,
        kThawDepthStat,
        kStatisticCount
    };
    std::array<ModelStatistic, kStatisticCount> statistics;

    // Rows of the model's extended grids: the own rows, or every row on
    // process 0 when it computes slides over the whole domain.
    int firstModelRow = 0;
    int lastModelRow = 0;
    bool wholeGrid = false;

    // The sub-basins of the soil model's zone grid.
    double** subbasinGrid = nullptr;
    ZoneSum* subbasinRecords = nullptr;
    int* subbasinIndex = nullptr;
    int subbasinCount = 0;
    int maxSubbasinCode = 0;

    // Bound inputs; none where absent or not needed.
    double** elevation = nullptr;
    double** albedo = nullptr;
    // The albedo grid as it stood at construction: the snow-free albedo of
    // cells whose land use the land-use table does not describe.
    double** bareAlbedo = nullptr;
    // The albedo grid as it stood before this step's configuration.
    double** heldAlbedo = nullptr;
    double** snowEvaporation = nullptr;
    std::vector<double**> landuse;
    double** vaporPressure = nullptr;
    double** nightTemperature = nullptr;
    std::array<double**, 5> slideFraction{};
    double** slopeAngle = nullptr;
    // The whole domain's zones, slopes and slide weights on process 0 (the
    // own grids elsewhere and with one process).
    double** slideZone = nullptr;
    double** slideSlope = nullptr;
    std::array<double**, 5> slideWeights{};
    std::vector<double**> wholeCopies;
    double** depositionIndex = nullptr;
    double** cloudiness = nullptr;
    double** surfaceTemperatureInput = nullptr;
    double** radiationCorrection = nullptr;
    double** precipitationInput = nullptr;
    double** airTemperature = nullptr;
    double** windSpeed = nullptr;
    double** humidity = nullptr;
    double** radiation = nullptr;
    double** canopyUnload = nullptr;
    double** canopyLongwave = nullptr;
    bool canopyFirst = false;
    int lakeSwitch = 0;
    double** lakeCodes = nullptr;
    double** ponding = nullptr;
    // Per tracer 1..tracerCount the concentration of the water input.
    std::vector<double**> tracerInflow;

    // Handed over by the application.
    double** Qg = nullptr;
    bool heatTransferActive = false;
    bool layeredSnowActive = false;
    SoilTableEntry* layeredSnowProperties = nullptr;
    double tOffsetFreshSnow = 0;
    // The snow-layer stacks of the soil column (layered_snow_mass.cpp);
    // null until bound, and AddLayeredSnowMass does nothing then.
    double*** layeredSolid = nullptr;
    double*** layeredLiquid = nullptr;
    double*** layeredThickness = nullptr;
    double*** layeredDensity = nullptr;
    double*** layeredTemperature = nullptr;
    double** layeredUpperIndex = nullptr;
    // Cells (row · (ncols + 1) + column) whose layers an observation started
    // anew in this step, before the step's air temperature was set.
    std::vector<unsigned char> startedLayers;
    // Gives those layers the temperature of the step's fresh snow, no warmer
    // than where their freezing curve holds the liquid water they were given.
    void SetStartedLayersTemperature();
    // The stacks' columns of one cell.
    SnowLayerCell LayeredSnowCell(int row, int col) const;
    // Looks the stacks up by name (layered_snow_mass.cpp).
    void BindLayeredSnowStacks();
    // Melt of the snow model's storages (mm): it leaves the layers from the
    // top and is handed to the soil column in level 0 of the liquid stack.
    void BookLayeredSnowMelt(int row, int col, double melt, double temperature);
    // After the step: the stacks take any change of the solid storage they
    // have not been told of.
    void SyncLayeredSnowStacks();
    // Dump check of one cell (layered_snow_dump.cpp): writes the cell to a
    // file when its stacks hold a gap or liquid water without snow; returns
    // true when the run is to stop (-closeAfterDump).
    bool CheckLayeredSnowDump(int r, int c);
    long snowDumpCount = 0;
    bool snowDumpWarned = false;
    bool dumpMode = false;
    bool closeAfterDump = false;
    bool repairAfterDump = false;
    long maxDumpFiles = 0;

    // Glacier runoff storages per glacier sub-basin 1..n (outflow, mm per
    // step); empty without a glacier model.
    std::vector<double> Qice, Qfirn, Qsnow;
    // The storage content file name, kept for the end of the run.
    std::optional<std::string> storageFileName;

    // Values of the day, set by ComputeSnow before the cells run.
    double dayDdf = 0;
    double dayDdfBase = 0;
    double dayDdfWind = 0;
    double dayRmf = 0;
    // The day of the step's interval, set by ComputeSnow for its cell steps.
    StepDate intervalDate;

private:
    // The albedo of the cell's land use of layer 1 for the step's date (the
    // albedo grid's value where the cell has no land use of the table).
    double CellLanduseAlbedo(int row, int col) const;
    // sin((d + phase) * frequency) of the seasonal factors, d = day + (month -
    // 1) * (length of the month).
    double SeasonalSine(long day, long month) const;
    // Computed by this process in this step: in the zones, own, a master cell
    // of a response unit.
    bool ComputedCell(int row, int col) const;
    void ComputeCellStep(int row, int col);
    // The kernel over the whole step of a cell's own storages or of its
    // glacierized part (second): one call for steps of up to 12 hours, a
    // night and a day part for longer ones. Returns the potential melt;
    // sublimation is that of both parts, energyBalance the last part's.
    double ComputeStepSnow(int row, int col, double extraSnowfall, double& solid, double& liquid,
                           double& snowTemperature, double& surfaceTemperature, double& sublimation,
                           double& energyBalance, bool second);
    // The snow of a glacier cell of the static glacier methods, and its ice
    // and firn melt.
    void GlacierCellStep(int row, int col, double glacierFraction, int subbasin);
    void PermafrostCellStep(int row, int col);
    void FinishCellStep(int row, int col);
    // [ice_firn] and [permafrost], their grids and statistics.
    void ReadGlacierSettings(StatisticsRegistryEntry* registry, int capacity);
    void ReadGlacierParameterTable();
    void ReadGlacierSingleValues();
    void ReadGlacierNames();
    void ReadDynamicGlacierSettings();
    void CheckGlacierCodes();
    void ComputeGlacierShares();
    void ReadPermafrostSettings(StatisticsRegistryEntry* registry, int capacity);
    // Every cell of a hydrologic response unit that is no master must find
    // its unit in the list; whether some master lies on another process.
    void CheckUnitMasters();
    bool unitsSplit = false;
    void CopyUnitMasters();
    void CopyFirnFromUnitMasters();
    void ComputeSlides();
    SlideGrids SlideView();
    // The visiting order of the slides and the neighbour weights, made at the
    // first slide step on process 0.
    std::vector<SlideStep> slidePlan;
    void AddGlacierStatistics();
    double StaticGlacierSnowMelt(int r, int c) const;
    // The per-sub-basin sums of the step's glacier melt that the glacier
    // runoff takes in, over all processes: count, area, ice, firn, snow.
    enum GlacierSum { kCellCount, kCellArea, kIceSum, kFirnSum, kSnowSum, kGlacierSumCount };
    std::vector<ExactSum> glacierMeltSums;
    // AddGlacierStatistics' sums of each row block.
    std::vector<ExactSum> blockGlacierMeltSums;
    // The dynamic glaciers (dynamic_glacier*.cpp): the firn stack (levels
    // 0..firnLevels over the model rows), the glacier list on process 0,
    // and the years the evaluation day was met, updated and warned about.
    double*** firnStack = nullptr;
    int firnStackIndex = 0;
    std::unique_ptr<GlacierList> glacierList;
    long evaluationDayYear = -1;
    long evaluatedYear = -1;
    long warnedYear = -1;
    void OpenDynamicGlacierStatistics(StatisticsRegistryEntry* registry, int capacity);
    void MakeDynamicGlacierGrids();
    void BuildGlaciers();
    void ReleaseDynamicGlaciers();
    void DynamicGlacierCellStep(int row, int col, double glacierFraction, int subbasin);
    void AddDynamicGlacierValues(int row, int col, int subbasin, double glacierFraction);
    void AddDynamicGlacierMelt(int row, int col, double weight, ExactSum* sums);
    void WriteDynamicGlacierOutput();
    void WarnOfMissedEvaluation(long day, long month, long year);
    // The annual update's keeping of water where it changes the glaciers:
    // beside the edges that new glaciers and the balance moved (the
    // fractions of the own rows, row by row: shareAtStart as the update
    // found them, shareBefore as the balance found them), and in the runoff
    // storages of sub-basin i whose glacierized share moved from before to
    // after.
    std::vector<double> OwnGlacierShares() const;
    void KeepWaterBesideMovedGlaciers(const std::vector<double>& shareAtStart, const std::vector<double>& shareBefore);
    void KeepGlacierStorageWater(int i, double before, double after);
    static double GlacierShareOf(const GlacierSubbasinShare& share);
    // The canopy's storages of every layer (0 the cell's), looked up at the
    // first annual update; empty without an interception model.
    std::vector<double**> canopyStorage;
    bool canopyLooked = false;
    // The glacier block at the end of the storage section (snow_storage_content.cpp).
    void WriteStoredGlaciers(std::FILE* file);
    void ReadStoredGlaciers(const std::string& path);
    // What the permafrost carries from step to step: the snow-free and the
    // snow-cover days and the thaw depth, in the storage content file.
    std::array<double**, 3> PermafrostStateGrids();
    void ReadPermafrostState();
    // Ends the run (71) when the glacier grids read are not those the state
    // of path ended with, naming the files.
    void RefuseOtherGlacierExtent(const GlacierExtent& stored, const std::string& path);
    void ReadSettings();
    void ReadMonthlyLine(std::array<double, 14>& values, const char* what);
    void ReadOutput(Output& out, const char* nameText, const char* codeText, const char* statText);
    void ReadGridName(std::string& name, int& code, const char* nameText, const char* codeText);
    void ReadExtraSettings();
    double ReadBoundedValue(const char* description, bool (*inside)(double), const char* message, int code);
    void OpenStatistics(StatisticsRegistryEntry* registry, int capacity);
    void BindInputs();
    void RefuseUnbuiltParts();
    void MakeStateGrids();
    void MakeSlideGrids();
    void MakeStepGrids();
    // A grid of the given rows, value inside the zone grid and nodata outside.
    double** NewGrid(int firstRow, int lastRow, double inside);
    int NextFreeEntry();
    // Binds the registered grid of that name, or makes one (read from
    // out.fileName when read is set) and registers it.
    void BindOrMake(Grid grid, const char* gridName, const std::string& fileName, int writeCode, bool read,
                    bool rowsOwnWhenRead, double readDefault, double freshValue);
    void Make(Grid grid, const char* gridName, const std::string& fileName, int writeCode, int firstRow, int lastRow,
              double freshValue);
    void ReleaseGrids();
    bool IsSlideMethod() const;
    bool IsEnergyBalanceMethod() const;
    // The storage file being read; only while ReadStorageContent runs.
    std::FILE* storageFile = nullptr;
    int nextFreeEntry = 1;
};

}  // namespace fluvor
