// The configuration of one model run. The application creates it before any
// process model and calls ReadConfiguration until it reports done; each call
// performs one step of a fixed sequence: preprocessing of the control file,
// the general sections, the grid sections, the model time, the parameter
// tables, the reference grid header, the zone grid and the elevation model,
// the MPI decomposition, the zone ranking, the standard and variable grids,
// the derived grids, the land-use layers and code checks, and the coupling
// settings. The results then reach every model through GetModelSettings and
// ModuleContext. Every MPI process runs the same sequence in lockstep.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "config/control_file_preprocessor.h"
#include "config/coupling_settings.h"
#include "config/model_settings.h"
#include "config/river_link.h"
#include "config/region_weights.h"
#include "framework/model_object.h"
#include "framework/row_column_range.h"
#include "framework/zonal_statistic.h"
#include "framework/zone_ranking.h"
#include "gridio/mpi_halo_strip.h"
#include "tables/irrigation_table_entry.h"
#include "tables/landuse_parameter_grids.h"
#include "tables/landuse_table_entry.h"
#include "tables/multilayer_landuse_entry.h"
#include "tables/soil_table_entry.h"

namespace fluvor {

struct StatisticsRegistryEntry;
struct HRUDefinition;
class OutputFolderLock;

// The body of the speed test's parallel loop over rows 1..rows.
void SpeedTestKernel(double** a, double** b, double** c, int rows, int columns);

class defaultini : public modelobject {
public:
    // The step after the last one: closes the control file and reports done.
    static constexpr int kFinalStep = 23;

    // errorCode is 0 on success; an int thrown inside becomes the error code,
    // any other exception 103. soilModelVariant: 1 TOPMODEL approach, 2
    // Richards equation.
    defaultini(int& errorCode, DiagWriter* writer, const std::string& controlFile,
               StatisticsRegistryEntry* statisticsRegistry, int statisticsCapacity, int soilModelVariant,
               GridTable* gridTable);
    ~defaultini() override;

    // Performs the step readingStep names and advances it; after the last one
    // closes the control file, sets initialised and done. Throws the int codes
    // of the step.
    virtual void ReadConfiguration(char& done);
    // Hands the settings over; the name of the preprocessed file is released
    // here. Returns 0.
    virtual int GetModelSettings(ModelSettings& settings);
    void DeleteModule() override;

    // Writes controlFile + ".intern" and returns its name in internName.
    virtual void CompileSymbols(const std::string& controlFile, std::string& internName);
    // Reads [output_interval], [output_list], [coordinates], [meteo_data_count]
    // and [meteo_names] from path.
    virtual void ReadGeneralSections(const std::string& path);
    virtual std::string& SubstituteSymbols(std::string& text, long lineNumber, const SymbolTable& symbols);
    // Parameter tables of the land-use and soil subsystem. The multilayer
    // table stays none when its section is missing.
    virtual void ReadMultiLayerLanduseTable(int variant);
    virtual void ReadLanduseTable(int variant);
    virtual void ReadSoilTable(int variant);
    // "FATAL: irrigation description for irrigation type <position> is wrong"
    // with the help text on the rules, and 29.
    [[noreturn]] virtual void ReportIrrigationRuleError(int position);
    // Evaluates the land-use table on the step's date and refreshes the
    // land-use parameter grids; stepMinutes is the interval of the
    // evapotranspiration model (1440 when it is off). Once per step.
    virtual void UpdateLanduseParameterGrids(long minute, long hour, long day, long month, long year,
                                             int stepMinutes);
    // The length of the run's steps (minutes), by which the land-use update
    // and the standard grids' interval output find the step that ends a day;
    // until it is set, the stepMinutes of the update stand for it.
    void SetRunStep(int stepMinutes) { runStepMinutes = stepMinutes; }
    // Land-use layers. Checks the codes of the grid in entry index against the
    // multilayer or the land-use table (311 or 31 for a code it lacks, 312
    // for a layer code) and replaces them by the positions of their entries.
    virtual void CheckLanduseCodes(int index);
    // With a multilayer table: the grids "landuse1".."landuseL" holding the
    // land-use table position of each layer.
    virtual void CreateLanduseLayerGrids();
    // Creates the land-use parameter grids of layers 1..layers and fills them
    // for the start date; nothing without layer grids.
    virtual void generateMultiLayerParameterGrids(int layers);
    // The day the land-use parameter grids were last filled for, as a section
    // of the storage content file (the name as given, the output directory
    // put in front; appended).
    virtual void WriteLanduseParameterDay(const std::string& storageFileName);
    // Reads that section (the initial-state directory in front) and fills the
    // grids for its day, so that a restarted run's first day has the
    // parameters an uninterrupted run has; a file without the section keeps
    // those of the start day, with an INFO line.
    virtual void ReadLanduseParameterDay(const std::string& storageFileName);
    // The split of the cells among the processes as a section of the storage
    // content file (appended, the output directory in front); process 0 of a
    // run on several processes also writes it as the file
    // "MpiDecomposition.dat" in the output directory, which a restart takes
    // its split from (CreateMPIRegions).
    void WriteDecompositionState(const std::string& storageFileName);
    // The record of the split that process 0 of an MPI run writes beside the
    // states (below DefaultOutputDirectory), and whether this process writes it.
    std::string DecompositionRecordPath() const;
    bool WritesDecompositionRecord() const { return processNumber == 0 && processCount > 1; }
    // Refuses (71) a storage content file (the initial-state directory in
    // front) written by another number of processes or on another split of
    // the cells: each process continues the partial sums of the cells it
    // computed. A file without the section passes with an INFO line.
    void CheckDecompositionState(const std::string& storageFileName);
    // Checks the codes of the grid in entry index against the soil table (32
    // for a code it lacks) and replaces them by the positions of their entries.
    virtual void check_SOIL_Codes(int index);
    // TOPMODEL variant: "available_soil_moisture", "hydraulic_conductivity"
    // and "fillable_porosity" from "soil_types" and the soil table.
    virtual void make_nFK_kWert_and_Na();
    // Whether make_nFK_kWert_and_Na derived "available_soil_moisture" (none
    // was given).
    bool fieldCapacityDerived = false;
    // One day of dynamic phenology for every cell and layer (Julian day t).
    virtual void UpdateDynamicPhenology(int t, int layers);
    // Refills the layer grids from the multilayer codes of "landuse".
    void FillLanduseLayerGrids();
    // The grid part of CheckLanduseCodes, also after a periodic re-read of
    // the land-use grid from fileName.
    void CheckLanduseGridCodes(int index, const std::string& fileName);
    // Whether entry holds the land-use grid (also when it is layer 1 by now).
    bool IsLanduseGrid(const GridEntry& entry) const {
        return !landuseLayerGrids.empty() && entry.grid && entry.grid == landuseLayerGrids[0];
    }

    // First value of [radiation_correction] (required).
    virtual void ReadRadiationCorrectionSwitch();
    // [model_time], legacy or keyed form, then completion of the dates.
    virtual void ReadModelTime();
    virtual void ReadGridSections();
    // [irrigation] and, when it is on, [irrigation_table]; sets irrigationOn.
    virtual void ReadIrrigationTable();
    // Checks the codes of the grid in entry index against the irrigation
    // table (31 for a code it lacks) and replaces them by the positions of
    // their entries (process 0).
    virtual void check_irrig_Codes(int index);
    // Geometry of the zone grid's file (process 0).
    virtual void ReadReferenceGridHeader(int& ncolsOut, int& nrowsOut, double& xllOut, double& yllOut,
                                         double& cellsizeOut, double& nodataOut);
    // Zone list, zone-index table and valid column ranges of the zone grid
    // (entry 1, all rows on process 0), distributed to every process.
    virtual void RankZones(GridTable* table, double** relCellAreaGrid, int ncolsIn, int nrowsIn, double nodataIn);

    // Spin-up settings of [SpinUp] (all 0 when the section is missing or
    // switched off); starts the unit list with its dummy record 0.
    virtual void SetupSpinUp(int& spinUpSwitchOut, int& doTemperaturePreSpinUpOut, int& repeatCntOut,
                             HRUList& hruListOut);
    // Sub-steps per step of the soil, surface and groundwater models from
    // [soil_surface_groundwater_substeps]; 1 without the section.
    virtual int ReadGroundwaterSubsteps();

    // External coupling. Reads [ExternalCoupling] (nothing more without it or
    // with mode 0); step 22 of the sequence.
    virtual void GetCouplingParameters();
    bool IsCouplingActive() const { return coupling.mode == 1; }
    const std::string& GetSemaphoreFileName() const { return coupling.semaphoreFileName; }
    const std::string& GetInformSemaphoreFileName() const { return coupling.informFileName; }
    const std::string& GetInformSemaphoreContent() const { return coupling.informContent; }
    std::int64_t GetWaitInterval() const { return coupling.waitInterval; }
    char GetCouplingPeriod() const { return coupling.period; }
    int GetExternalTimestep() const { return coupling.externalTimestep; }
    // A read grid whose internal name is "GWTableExtern".
    bool HasExternalGroundwaterTable() const;
    // Binds the exchange grids and statistics to internal ones (1003, 1004,
    // 1005 when one is missing).
    virtual void BindCouplingGrids(StatisticsRegistryEntry* registry, int registryCount);
    // At the start of a coupling period: the partner's grids, then the
    // semaphore file is deleted.
    virtual void ReadCouplingGrids(long year, long month, long day, long hour);
    // In every step that does not end a period.
    virtual void AccumulateCouplingSums();
    // In the step that ends a period; the flags tell which units of the date
    // ended (the hour flag is not used).
    virtual void WriteCouplingOutput(long hour, long day, long month, long year, int hourEnded, int dayEnded,
                                     int monthEnded, int yearEnded);
    // Frees the coupling buffers.
    void ReleaseCoupling();
    CouplingSettings coupling;

    // Standard grids: the zone grid (entry 1), the elevation model (entry 2)
    // and the grids of [standard_grids] (entries 3 onward).
    // Reads or creates every standard grid not loaded yet, then the variable
    // grids, then writes the grids whose write code ends in 8 once.
    void LoadStandardGrids();
    // Once per step, early: re-reads the periodic standard grids that are due
    // and restores the loaded state of non-persistent ones.
    virtual void ReadPeriodicGrids(long minute, long hour, long day, long month, long year, long timeInterval);
    // Once per step after the models: the step date, then the output of the
    // elevation model and the standard grids by their write codes.
    virtual void WriteStandardGrids(long minute, long hour, long day, long month, long year);
    // Statistics files of the standard grids that name one: created once
    // when the run's step is known (rows of steps that are not whole hours
    // carry the minute), then per step reset, accumulate and store, and
    // flushed when asked.
    void CreateStandardGridStatistics(int stepMinutes);
    void ResetStandardGridStatistics();
    void AccumulateStandardGridStatistics();
    void StoreStandardGridStatistics(long minute, long hour, long day, long month, long year);
    void WriteStandardGridStatistics();

    // Variable grids of [variable_grids]: start values from a file or a
    // constant, changed by the models and written like their output. Opens
    // the control file itself; returns the number of variable grids.
    virtual int ReadVariableGrids();
    virtual void WriteVariableGrids(long minute, long hour, long day, long month, long year);

    // Derived grids, each registered under its fixed name and written once
    // when it is made here.
    // "CellSizeX", "CellSizeY" and "RelCellArea", each taken from the standard
    // grids when supplied there.
    virtual void MakeCellSizeGrids();
    // "CoordX", "CoordY": the lower-left corner of every cell of the own rows.
    virtual void MakeCoordinateGrids();
    // The largest value of registered grid index over the own rows and valid
    // columns of every process, at least nodata.
    virtual double GetGlobalGridMaximum(int index);
    virtual double GetMaxElevation();
    // "slope_angle" and "slope_aspect" from the elevation model, unless both
    // are supplied.
    virtual void make_Slope_and_Aspect();
    // grid[row][column] = the mean of its valid neighbours (none: unchanged).
    virtual void MeanOfValidNeighbours(int row, int column, double** grid);
    // Keeps the standard grid "ice_firn" when there is one.
    virtual void check_ice_firn_grid();

    // The domain decomposition (collective): gives every valid cell to one
    // process, by speed and with river links whole, registers "MPIRegions",
    // "MPIHelper" and "MPIHalo", sets the own rows, the cells per process and
    // the halo strips, and builds the river links on every process.
    virtual void CreateMPIRegions();

    // Regions of the regional superposition and their blending weights.
    virtual void MakeRegionWeightGrids();
    // Region list, region-index table and counts of the region grid in entry
    // index (ranked on process 0, then given to every process).
    virtual void RankRegions(int index);
    // The weight grids and the second and third region grids (process 0).
    virtual void GenerateRegionWeights();

    // Reading state.
    int readingStep = 0;
    int soilModelVariant = 0;
    std::string internName;
    StatisticsRegistryEntry* statisticsRegistry = nullptr;
    int statisticsCapacity = 0;

    // General settings.
    int outputControl = 0;
    int warningSwitch = 0;
    int thirdOutputSwitch = 0;
    int meteoCount = 0;
    std::vector<std::string> meteoNames;  // entries 1..meteoCount
    double latitude = 0;
    double longitude = 0;
    double referenceMeridian = 0;
    double localTimeShift = 0;
    std::vector<int> outputList;  // entry 0 is 0, codes from 1

    // Grids.
    // The registered-grid counter: the standard grids, and every grid the
    // configuration registers after them (variable grids, derived grids,
    // regions), beyond entries 1 and 2.
    int standardGridCount = 0;
    int firstVariableGrid = 0;
    int variableGridCount = 0;
    std::vector<int> variableReadCodes;  // entries 1..variableGridCount
    // The entries whose grid this object allocated, freed by DeleteModule.
    std::vector<int> ownedGridEntries;
    // Statistics of the standard grids: the zone records and writer of each.
    std::vector<std::vector<ZoneSum>> statisticsZones;
    std::vector<std::unique_ptr<zonalstatistic>> statisticsWriters;
    double** zoneGrid = nullptr;
    double** elevationModel = nullptr;
    // The no-data value of the elevation model's own file, which its voids
    // keep (it is read without hole filling).
    double elevationFileNodata = 0;
    double** relCellAreaGrid = nullptr;
    double maxElevation = 0;
    int radiationCorrectionSwitch = 0;
    bool irrigationOn = false;
    // The parameter tables: entry 0 holds the count in its code, entries
    // 1..count follow their sections; modelobject's table pointers point into
    // them. -1 for a multilayer table that is absent.
    int multiLayerLanduseCount = -1;
    int landuseCount = 0;
    int soilCount = 0;
    int irrigationCount = 0;
    std::vector<MultiLayerLanduseEntry> multiLayerEntries;
    std::vector<LanduseTableEntry> landuseEntries;
    std::vector<IrrigationTableEntry> irrigationEntries;
    std::vector<SoilTableEntry> soilEntries;
    // Land-use layer grids: layer 0 is "landuse", layers 1..landuseLayerCount
    // follow; empty without a land-use grid.
    std::vector<double**> landuseLayerGrids;
    int landuseLayerCount = 0;
    LanduseParameterGrids landuseGrids;
    // The day, month and year the land-use parameter grids were last filled
    // for: the start date, then each day at its last step.
    long landuseDay = 0, landuseMonth = 0, landuseYear = 0;
    // Stacks and grids this object allocated outside the registered entries'
    // own grids, with the rows they were made over.
    struct OwnedRows {
        void* data;
        int firstRow, lastRow;
    };
    std::vector<OwnedRows> ownedStacks;
    std::vector<OwnedRows> ownedMatrices;

    int subStepCount = 1;

    // Zones of the run.
    ZoneRanking zones;
    std::vector<RowColumnRange> columnRanges;

    // Derived grids and whether the cell-size grids came as standard grids.
    double** cellSizeX = nullptr;
    double** cellSizeY = nullptr;
    int cellSizeXIndex = 0;
    int cellSizeYIndex = 0;
    int relCellAreaIndex = 0;
    bool cellSizeXGiven = false;
    bool cellSizeYGiven = false;
    bool relCellAreaGiven = false;
    double** coordX = nullptr;
    double** coordY = nullptr;
    int coordXIndex = 0;
    int coordYIndex = 0;
    double** slopeGrid = nullptr;
    double** aspectGrid = nullptr;
    int slopeIndex = 0;
    int aspectIndex = 0;
    int elevationIndex = 0;
    double** iceFirnGrid = nullptr;

    // Domain decomposition; cellsPerProcess, sendStrips and receiveStrips
    // point into these.
    int mpiRegionsIndex = 0;
    int mpiHelperIndex = 0;
    int mpiHaloIndex = 0;
    double** mpiRegionsGrid = nullptr;
    double** mpiHelperGrid = nullptr;
    double** mpiHaloGrid = nullptr;
    std::vector<std::int64_t> cellCounts;
    // Speed-test times the split was made from, and the first and last row of
    // every process (the same on every process).
    std::vector<double> speedTimes;
    std::vector<int> processFirstRows;
    std::vector<int> processLastRows;
    std::vector<MPIHaloStrip> sendStripList;
    std::vector<MPIHaloStrip> receiveStripList;
    // River links in the same order on every process; the cells of this
    // process's region by link owner, and the cells of its own links by region.
    std::vector<std::unique_ptr<RiverLink>> riverLinks;
    std::vector<std::vector<RiverLinkCell>> CellsInRegionByLink;
    std::vector<std::vector<RiverLinkCell>> CellsOfLinksByRegion;

    // Regions.
    double transitionDistance = 0;
    RegionRanking regions;
    int regionGridIndex = 0;
    double** regionGrid = nullptr;
    RegionWeightGrids regionWeights;

    // Whether the centre of the zone grid's cell (r, c) lies within the grid
    // file read last (always, when that file has the zone grid's geometry).
    struct ReadGridExtent {
        bool zoneGeometry = true;
        double west = 0, east = 0, south = 0, north = 0;
        double xll = 0, yll = 0, cellsize = 0;
        int nrows = 0;
        bool Covers(int r, int c) const {
            if (zoneGeometry) return true;
            const double x = xll + (c - 0.5) * cellsize, y = yll + (nrows - r + 0.5) * cellsize;
            return x > west && x < east && y > south && y < north;
        }
    };
    ReadGridExtent LastReadGridExtent() const;

private:
    // Checks the cells of grid with a valid zone (and, with positiveOnly, a
    // value above 0) by their integer part against codes[1..count]; an
    // unknown one goes to reportUnknown, which throws. Then writes
    // replacingEntry and replaces every code by its position, comparing the
    // values as read. Collective: process 0, which holds the whole grid,
    // checks and replaces; every process then takes its rows from it.
    void CheckAndReplaceCodes(double** grid, const std::vector<int>& codes, bool positiveOnly,
                              const std::function<void(double)>& reportUnknown, const std::string& replacingEntry);
    // A cell of the own rows inside its row's columns, valid in the zone grid
    // and owned by this process.
    bool IsProcessedCell(int row, int col) const;
    // The land-use entry of a layer at a cell, or none.
    const LanduseTableEntry* LayerEntry(int layer, int row, int col) const;
    // The registered grid of the name, or a new one of 0 over the own rows and
    // one more on each side.
    double** LanduseGrid(const std::string& name);
    // restoring: the grids take what the daily renewal of that day gave them,
    // without the limits of their creation.
    void InitialLanduseParameters(int layer, long day, long month, long year, bool restoring);
    // The parameters of one cell and layer for a day (the date of the cell's
    // Julian day); a fault is reported to the cell's writer (none: not
    // reported) and its exit code thrown.
    void DailyLanduseParameters(LanduseCellDay& cell, long day, long month, long year);
    void CreateDailyTemperatureGrids();
    void CreateStartTimeStack(int layer);
    void InitialPhenologyState(LanduseTableEntry& e, int layer, int row, int col);
    void AccumulateDailyTemperature(int stepMinutes);
    void DailyMovingMeanTemperature();
    void ResetDailyTemperature();
    void PhenologyDay(const LanduseTableEntry& e, int t, int layer, int row, int col);

    void PreprocessAndReadGeneralSections();
    // Holds DefaultOutputDirectory for this run (process 0 for all), or ends
    // the run (76) when another run holds it.
    void HoldOutputFolder(const std::string& controlFile);
    void OpenControlFileAndReadGridSections();
    void ReadModelTimeStep();
    void ReadLanduseTables();
    void ReadSoilTableStep();
    void ReadIrrigationAndRadiation();
    void ReadReferenceGrids();
    void RankZonesStep();
    void LoadStandardGridsStep();
    void KeepRelCellArea();
    void MakeCellSizeGridsStep();
    void MakeCoordinateGridsStep();
    void MaxElevationStep();
    void LanduseLayersStep();
    void LanduseParameterGridsStep();
    void IrrigationCodesStep();
    void SoilCodesStep();
    void TopmodelSoilGridsStep();
    void SlopeAndAspectStep();
    void IceFirnStep();
    void RegionWeightsStep();
    void NoAction();
    void CouplingStep();
    void CloseControlFile();
    void RegisterDecompositionGrids(int fromRow, int toRow);
    void FillStripTable(int fromRow, int toRow);
    // Reports the zone grid without a valid cell and throws 7 (process 0).
    [[noreturn]] void ZoneGridWithoutValidCell();
    // Writes "MPIRegions" as the file "MPIRegions_0" (process 0), with the
    // zone grid's no-data value where no process owns a cell.
    void WriteDecompositionFile();
    // A split of the cells among the processes: per process its first and
    // last row and its number of cells.
    struct DecompositionSplit {
        std::vector<int> firstRows, lastRows;
        std::vector<std::int64_t> cells;
        bool operator==(const DecompositionSplit&) const = default;
    };
    // Process 0: the times of "MpiDecomposition.dat" in the initial-state
    // directory when it holds the split of a run on as many processes: times
    // that are positive finite numbers and give (splitOf) the split it
    // records.
    bool ReadRecordedSpeedTimes(std::vector<double>& times,
                                const std::function<DecompositionSplit(const std::vector<double>&)>& splitOf);
    // The output folder, held from the general sections to the end of the run.
    std::unique_ptr<OutputFolderLock> outputFolderLock;
    void NegotiateStrips(const std::vector<int>& wanted);
    void DistributeRiverLinks();
    // Entries 1, 2 and "river_links" on the workers, then every process
    // takes part in their scatter and halo exchange.
    void DistributeFirstGrids();
    // Opens the preprocessed control file for a settings reader (28 on failure).
    void OpenControlFileForSettings();
    // The hydrologic response units: classified from definition grids, or
    // renumbered from the standard grid "HydrologicResponseUnits".
    void BuildUnitsFromDefinitions(const std::vector<HRUDefinition>& definitions, HRUList& list);
    void RenumberGivenUnits(HRUList& list);
    // Appends a record per key, numbered in row order of the keys' first cells
    // over every process, that cell being the master.
    void NumberUnits(const std::map<std::string, std::int64_t>& ownFirstCells, HRUList& list);
    void MarkMasters(const HRUList& list, double** masters, int firstRow, int lastRow);
    // A cell inside the zone grid that this process computes.
    bool OwnsUnitCell(int row, int col) const;
    // Each process's part under "<name>_<process>" when there are several,
    // and the whole grid under the plain name on process 0.
    void WriteUnitGrid(const std::string& fileName, double** grid);
    // Writes the grid whole on process 0: gathered from the cells each
    // process computes when there are several. Collective.
    void WriteGatheredGrid(const std::string& fileName, double** grid);
    // A cell the coupling counts: inside the zones, within its row's valid
    // columns, and (several processes) this process's.
    bool CouplingCounts(int row, int col) const;
    [[noreturn]] void CouplingLineError(const char* what);
    void WriteCouplingStatistics(long hour, long day, long month, long year, double steps);

    // Opens the preprocessed control file; "FATAL: error opening <path>" and
    // 28 when it cannot be read.
    void OpenControlFile();
    // Closes the control file when it goes out of scope (held in memory,
    // closing cannot fail).
    struct ControlFileCloser {
        ControlFile& file;
        ~ControlFileCloser() { file.Close(); }
    };
    // Reads the zone grid and the elevation model whole on process 0.
    void LoadReferenceGrid(int index);
    // Process 0, right after reading the elevation model: its cells of the
    // model area beyond its file's extent become voids.
    void VoidElevationsBeyondItsExtent();
    // Process 0: ends the run with 22 when the elevation model has no value
    // in a cell of the model area, naming the number of such cells and the
    // first of them.
    void RefuseElevationVoids();
    // Process 0, after a standard grid that stands for a meteorological input
    // (temperature, relative humidity) is read from fileName: ends the run
    // with 75 when a cell of the model area holds a value its quantity
    // cannot take, naming the grid, the file, the first such cell in row
    // order and its value.
    void RefuseUnphysicalValues(const GridEntry& entry, const std::string& fileName);
    // Rows of a grid the configuration loads: all on process 0, the own rows
    // and one more on each side elsewhere.
    void LoadingRows(int& firstRow, int& lastRow) const;
    // A grid of rows firstRow..lastRow holding value where the zone grid is
    // valid and nodata elsewhere (value -9999 as DefaultCellValue reads it).
    double** ZoneMaskedGrid(int firstRow, int lastRow, double value);
    // A value the control file gives the cells of a grid (a default value):
    // -9999, the missing value of every grid, station and statistics file,
    // means no value, which the run holds as its own no-data value, that of
    // the zone grid's file.
    double DefaultCellValue(double value) const;
    // The first free registry entry; none: "<head>1000<tail>" and 12.
    int FreeEntryOrThrow(const char* head, const char* tail);
    // Registers a new grid of rows firstRow..lastRow holding fill (write code
    // 0) in the first free entry, owned and counted; returns the entry. No free
    // entry: "<head>1000<tail>" and 12.
    int RegisterNewGrid(const char* head, const char* tail, const std::string& fileName,
                        const std::string& gridName, int firstRow, int lastRow, double fill);
    // Notes that entry index holds a grid this object allocated.
    void Own(int index);
    // Writes entry index once under its output name.
    void WriteGridOnce(int index);
    // Line k of [standard_grids] into entry k + 2.
    void ReadStandardGridLine(int k);
    // Loads standard grid entry index by its read code.
    void LoadStandardGrid(int index);
    void RestorePeriodicGrid(GridEntry& entry);
    // Reads one variable grid's line and loads it.
    void ReadVariableGrid(int number);
    // The cell sizes and relative area of one cell of the cell-size grids.
    void DeriveCellSizes(int row, int col);
    // Ends the run (66) at the first cell of the zone grid in rows
    // firstRow..lastRow whose given relative area is negative, no-data or no
    // number.
    void RefuseNegativeRelativeAreas(int firstRow, int lastRow);
    // Releases the grids, statistics and tables of the grid steps.
    void ReleaseGrids();
    // Reads one integer from the current position with the control-file
    // error of the general sections on failure; the rest of the line stays.
    void ReadCount(const char* description, int& value);
    // Reads the keyed lines of [output_interval].
    void ReadOutputKeys();
};

}  // namespace fluvor
