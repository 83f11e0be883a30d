// The unsaturated zone model: the soil water of every cell column, on a
// Richards-equation column of N layers per cell, and the sub-basin runoff it
// hands to the surface routing, the channel routing, the irrigation and the
// groundwater models.
//
// This build constructs the whole model: the settings of [unsatzon_model] and
// [unsatzon_tuning], the sub-basin parameters, every grid and stack other
// models and the output reach by name, the initial state of every soil column
// (equilibrium above a groundwater table, or an earlier run's grids and
// stacks), the statistics and control-point files with their headers, the
// start-of-run summaries, and the derived grids around the column (water
// input, Max_Pumping, field capacities, relative soil moisture, an external
// groundwater table, lakes), and the soil step: every cell's column advances
// through the sub-steps, its runoff passes the flow-time zones of its
// sub-basin and leaves as the sub-basin runoff Qg.
//
// Column arrays: soil layers 1..N from the top; grids are rows of doubles over
// the process's rows, stacks hold levels 0..N per cell (level 0 the surface).
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/exact_sum.h"
#include "framework/flow_time_queue.h"
#include "framework/model_statistic.h"
#include "framework/module_context.h"
#include "framework/routed_lakes.h"
#include "framework/row_column_range.h"
#include "framework/teilmodellklasse.h"
#include "unsatzone/column_balance.h"
#include "unsatzone/column_boundary_exchanges.h"
#include "unsatzone/column_fluxes.h"
#include "unsatzone/heat_transfer.h"
#include "unsatzone/layered_snow.h"
#include "unsatzone/soil_tracers.h"

namespace fluvor {

struct StatisticsRegistryEntry;
struct RiverStorageRecord;
class RiverLink;
class SoilColumnWorkspace;
struct RiverLinkCell;
struct InnerStepArrays;
struct InnerStepInput;
struct InnerStepState;
struct InnerStepResult;
struct SoilDumpCell;

// The message of a river-link code that names no sub-basin (without the end
// of the entry).
std::string RiverLinkCodeMessage(int code);

class unsatzonmodellklasse : public teilmodellklasse {
public:
    using LinkCellLists = std::vector<std::vector<RiverLinkCell>>;

    // An output of the section: file name and write code.
    struct NamedOutput {
        std::string fileName;
        int writeCode = 0;
    };
    // A grid or stack the model owns and registers.
    struct OwnedGrid {
        double** grid = nullptr;
        double*** stack = nullptr;
        int index = 0;
        bool wholeGrid = false;  // rows 1..nrows instead of the process's rows
        int firstRow = 0;
        int lastRow = 0;
    };
    // Per sub-basin: glacier flag and the sums of the glacier and the
    // glacier-free fractions of its cells.
    struct GlacierShare {
        unsigned char glacier = 0;
        double glacierSum = 0;
        double freeSum = 0;
    };
    // A control-point file: its name and the header written at construction.
    struct PointFile {
        std::string fileName;
        // Rows of values buffered until a flush; capacity as made here.
        std::int64_t capacity = 0;
        std::int64_t rowCount = 0;
        int valuesPerRow = 0;
        // Buffered rows: year, month, day, hour and minute per row, and
        // valuesPerRow values (indices 0..) per row.
        std::vector<std::int64_t> dates;
        std::vector<double> values;
    };

    // Statistics of the section, in the order the writers are made.
    enum Statistic {
        kStatGwStand,
        kStatGwn,
        kStatSb1,
        kStatSb2,
        kStatRoot,
        kStatInfex,
        kStatQd,
        kStatQi,
        kStatQb,
        kStatQg,
        kStatMacro,
        kStatInfilt,
        kStatSubsteps,
        kStatQdrain,
        kStatPond,
        kStatGlacierResizing,
        kStatGwin,
        kStatGwex,
        kStatisticCount
    };
    enum PointFileKind { kPointQbottom, kPointTheta, kPointHhyd, kPointOther, kPointEtr, kPointInterflow, kPointFiles };

    // The river links and the two lists of link cells of the configuration are
    // used read-only, for the re-infiltration across processes. errorCode is 0
    // on success; on failure it holds the code, which is also thrown (103 for a
    // failure without a code of its own).
    unsatzonmodellklasse(int& errorCode, const ModuleContext& context, StatisticsRegistryEntry* statisticsRegistry,
                         int statisticsCapacity, const std::string& sectionName,
                         const std::vector<RiverLink*>* riverLinks, const LinkCellLists* cellsInRegionByLink,
                         const LinkCellLists* cellsOfLinksByRegion, int subStepCount);
    ~unsatzonmodellklasse() override;

    void SetSubSteps(int n) override;
    // Finishes the set-up once every model exists. This build makes the
    // runoff arrays Qg, QD, QI, QDd, QIi and QBb (tracers 0..n, sub-basins
    // 0..m, zero); the rest of the set-up comes with the runoff concentration.
    virtual void CreateTracerGrids(int& errorCode, int tracerCount, TracerSpec* tracerSettings,
                                   StatisticsRegistryEntry* statisticsRegistry, int statisticsCapacity);
    virtual void DeleteTracerGrids();

    // The four field-capacity grids (all four must exist) and the relative
    // soil moisture grid: bound when present, then computed; the updates
    // recompute what was bound.
    virtual void BindFieldCapacityGrids();
    virtual void UpdateFieldCapacityGrids();
    virtual void BindRelativeSoilMoistureGrid();
    virtual void UpdateRelativeSoilMoistureGrid();
    // The storage-file name when on, else none.
    virtual std::optional<std::string> GetStorageContentFileName();

    // ---- Column operations of the soil column step (solver block) ----
    // Thin members over the kernels of column_fluxes.h, column_balance.h and
    // column_boundary_exchanges.h: each one builds the view of the cell
    // (row, col) with the unfrozen shares fu and forwards to the kernel.
    virtual double DarcyFlux(double K, double hUpper, double hLower, double dzUpper, double dzLower);
    virtual double LimitInterfaceFlux(int k, int row, int col, const double* z, double* qi, const double* h,
                                      double thetaOldK, double thetaOldK1, double qAbove, double qk, double qBelow,
                                      double step, const double* fu, const double* thetaRes, const double* thetaSat);
    virtual double IntegrateProfile(const SoilTableEntry& soil, const double* dz, const double* values, int mode,
                                    double topDepth, double bottomDepth);
    virtual int DistributeEvapotranspiration(int row, int col, const RootUptakeParameters& p,
                                             double potentialEvaporation, double step, double evaporationDepth,
                                             double& rootDepth, double coverage, double potentialTranspiration,
                                             const double* dz, const double* thetaSat, const double* thetaRes,
                                             const double* theta, const double* z,
                                             const EvapotranspirationArrays& a, const double* fu);
    virtual void ComputeHydraulicHeads(int first, int row, int col, int mode, int startLayer, double& meanSuction,
                                       const double* inf, const double* exf, double* suctionOld,
                                       const double* thetaOld, const double* thetaMean, double* h, const double* z,
                                       const double* fu, const double* thetaRes, const double* thetaSat);
    virtual void ComputeLayerFluxes(int first, int row, int col, int startLayer, double drainDistance,
                                    double inputRate, double step, int clayLayer, const LayerFluxArrays& a,
                                    double& drainage, double& riverInfiltration, double& riverExfiltration,
                                    const double* fu);
    virtual void BalanceLayerFluxes(int first, int row, int col, int passLimit, int startLayer, double step,
                                    const BalanceArrays& a, double& riverInfiltration, double& riverExfiltration,
                                    const double* fu);
    virtual void BalanceLayerFluxesBuffered(int first, int row, int col, int passLimit, int startLayer,
                                            double step, const BalanceArrays& a, double& riverInfiltration,
                                            double& riverExfiltration, const double* fu);
    // clippedWater: the water (mm) the clip to 0..1 removed, for the caller
    // to book in Balance.
    virtual double UpdateWaterContents(int first, int row, int col, int iteration, int startLayer, double step,
                                       const double* inf, const double* exf, double* theta, double* thetaMean,
                                       const double* thetaOld, const double* q, const double* qi, const double* dz,
                                       int& averagingCount, double& clippedWater, const double* fu);
    virtual void ReinfiltrateRiverWater(int row, int col, double step, int L, double* inf, double* exf,
                                        double* riverConcentrations, const double* thetaRes,
                                        const double* thetaSat, const double* thetaOld, const double* thetaMean,
                                        const double* z, const double* h, const double* dz,
                                        double& infiltrationTotal, double& exfiltrationTotal, const double* fu);
    virtual double ComputeGroundwaterRecharge(int row, int col, int o, int n, double gOld, double gNew,
                                              double step, double m, const double* z, const double* theta,
                                              const double* thetaSat, const double* thetaOld, const double* qb,
                                              const double* dz, const double* q, double infiltrationTotal,
                                              double exfiltrationTotal);
    virtual void ComputeInfiltration(int row, int col, int limitingLayer, double& depthUsed, const double* dz,
                                     const double* z, const double* theta, double& r, double& excess, double m);
    virtual double ComputeMacroporeInfiltration(int row, int col, double& r, const double* dz, double* capacity,
                                                const double* thetaSat, double m, double* theta, double* w);
    // The view of cell (row, col) as the kernels read it.
    ColumnView CellView(int row, int col, const double* fu) const;
    // Settings every column reads; filled when the model is made.
    ColumnSettings columnSettings;
    // One sub-step of one computed cell (column set-up, inner steps, write-
    // back and booking); w is the calling thread's work arrays of the row.
    void ComputeSoilColumn(int row, int col, SoilColumnWorkspace& w, double subStepSeconds);
    // A state read from files may come from a run of other soil parameters:
    // in the run's first sub-step every computed column is fitted to the
    // soil table before it steps (start_state_fit.cpp). Water above a
    // layer's saturation fills the column's other layers with its solute;
    // what finds no room leaves as the cell's direct runoff of that sub-step
    // (returned, mm; its solute per tracer in surplusSolute). The heads and
    // the groundwater layer of a fitted column follow its water contents.
    double FitReadColumn(int row, int col, std::vector<double>& surplusSolute);
    // After the first sub-step: the WARNING with what the fit moved.
    void ReportReadStateFit();
    bool fitReadState = false;
    // Fitted cells (weight), water moved within columns (value) and water
    // that left as direct runoff (area), each mm times the cell's area.
    ExactZoneSum readStateFit;
    // After the cell loop of a sub-step, on all threads in blocks of rows:
    // every own cell's direct runoff and interflow into record z of its
    // sub-basin's queues, its baseflow into the QB records, its values into
    // the statistics.
    void AddZoneSums();
    // What the sub-steps of the current step added, summed exactly (water
    // only): per sub-basin 0..m and zone 0..maxzeit for the two queues (n in
    // weight, sx in value, RelCellSum in area), per sub-basin for baseflow.
    // Folded into the queue records after each sub-step; the baseflow sums
    // become the QB records (SetBaseflowRecords).
    std::vector<std::vector<ExactZoneSum>> subStepZoneQD, subStepZoneQI;
    std::vector<ExactZoneSum> stepBaseflow;
    void SetBaseflowRecords();
    // The share of each row block of AddZoneSums' loop, added to the two above
    // after it.
    std::vector<BlockQueueSums> blockQueueSums;
    // Day, month and hour of the step for the iteration log, set before the
    // parallel loop.
    long logDay = 0, logMonth = 0, logHour = 0;
    // ---- end of the solver block ----
    // ---- Control-point rows (control_point_files.cpp) ----
    // The date of the step the point rows carry, set by each sub-step.
    std::int64_t pointDate[5] = {0, 0, 0, 0, 0};
    // The soil temperature point file (heat transfer on, method above 0).
    PointFile temperaturePoint;
    // Appends one row of p.valuesPerRow values (index 0 first).
    void AppendPointRow(PointFile& p, const double* values);
    // Appends the buffered rows of p to its file, values first..last (last 0:
    // up to the layer count), and empties the buffer (65: cannot append).
    virtual void WritePointFile(PointFile& p, int first, int last);
    // Appends the rows of a point file whole (65: cannot append).
    void AppendPointRows(const std::string& fileName, std::string_view rows);
    // The rows the cell solver gives for the control cell: Otherdata,
    // etr-detail and interflow (f: m/s to mm per inner step).
    void AppendSolverPointRows(int r, int c, const InnerStepArrays& a, double f);
    // After the zone sums: the rows of the column state (Qbottom, Theta,
    // hhyd, temperature); every full buffer is then written.
    void AppendStatePointRows();
    // Every point file with rows left, in file order.
    void WriteAllPointFiles();
    bool HeatPointFileOn() const;
    // Whether this process follows the control cell: the cell lies in its
    // rows and region, inside the zone grid or not (its point files exist).
    bool FollowsControlCell() const;
    // Whether the cell solver gives the control cell's rows: in
    // hydrologic-response-unit mode a member cell's solver values would be
    // another cell's, so the solver gives none there.
    bool SolverGivesControlRows() const;
    // The solver's rows of a control cell it does not compute (outside the
    // zone grid): the cell's grid values and no fluxes of a column.
    void AppendRestingSolverPointRows(int r, int c, SoilColumnWorkspace& w);
    // The temperature file's header (62: cannot be made).
    void MakeTemperaturePointFile();
    // ---- end of the control-point block ----
    virtual void FlushStatistics();
    // The grid Max_Pumping (irrigation table only): mm that the layers from
    // the groundwater layer down can give between saturation and 3.45 m.
    virtual void ComputeStorageCapacityGrid();
    // Runoff arrays [tracer][subbasin] when on (fatal 57 when on and missing),
    // else none.
    virtual double** GetQg();
    // Recession constants per sub-basin (minutes) when on, else none.
    virtual double* GetInterflowStorageConstants();
    virtual double* GetDirectRunoffStorageConstants();
    virtual double** GetQD();
    virtual double** GetQI();
    virtual double** GetQBb();
    // The river storage records when on and the groundwater model runs, else
    // none.
    virtual RiverStorageRecord* GetRiverStorageRecords();
    // The grid waterAboveFieldCapacity (rows of the process), none without
    // the groundwater model; made by CreateTracerGrids.
    double** GetWaterAboveFieldCapacity() const { return waterAboveFieldCapacity.grid; }
    // The soil step: BeginSoilStep moves the flow-time zones one step towards
    // the outlet and clears the step's statistics; every sub-step computes the
    // columns and adds the cells' runoff to the zones; FinishSoilStep releases
    // zone 1 into Qg.
    virtual void BeginSoilStep(long minute, long hour, long day, long month, long year, int flag);
    virtual void ComputeSoilSubStep(long minute, long hour, long day, long month, long year, int subStep);
    virtual void FinishSoilStep(long minute, long hour, long day, long month, long year, int flag);
    // Releases the model (its grids leave the registry); also called for a
    // model that is off.
    virtual void Shutdown(bool append);
    virtual int GetReadGridFlag();
    // Takes the groundwater table of GWTableExtern into the soil columns and
    // books the water added or released in Balance (mm).
    virtual void ApplyExternalGroundwaterTable(int externalTimeStep);
    // [lake_model]: saturates lake cells and (method 2) lowers the elevation
    // by the ponding limit.
    virtual void ReadLakeModelSettings(const std::string& section);
    // The lakes the routing computes: the ponds of their cells keep all
    // their water (the lake lets out what stands above its top).
    virtual void SetRoutedLakes(const RoutedLakes& lakes);
    virtual void SetSurfaceRoutingActive(bool active);
    // One step of the temperature pre-spin-up; it needs the heat transfer of
    // this model: fatal (1040) without it.
    virtual void AccumulatePreSpinUp(long minute, long hour, long day, long month, long year);
    virtual void FinishPreSpinUp();
    virtual void SetDumpMode(bool dumpMode, bool closeAfterDump, bool repairAfterDump, long maxDumpFiles);
    // Binds the water input grid (snow outflow before throughfall when the
    // canopy runs first).
    virtual void SelectWaterInputGrid(bool interceptionFirst);
    virtual bool IsHeatTransferActive();
    virtual bool IsLayeredSnowActive();
    virtual SoilTableEntry* GetLayeredSnowProperties();
    virtual double GetTOffsetFreshSnow();
    // Builds the cell lists of the re-infiltration across processes
    // (collective).
    virtual int prepareMPIReinfiltration();
    // ---- River links computed in link order (river_link_pseudo_row.cpp) ----
    // With re-infiltration (surface water interaction 2 or more) the cells of
    // every link are computed one after another by the process handling the
    // link, in an extra row of that process: the pseudo-row. It is put in
    // place of the row above the first own row for the cell loop, so the loop
    // computes it as one more row. One grid or stack of the cell record: every
    // value the per-cell step reads or writes.
    struct CellRecordEntry {
        double** grid = nullptr;
        double*** stack = nullptr;
        int levels = 0;  // values per cell of a stack
    };
    // The grids and stacks of the cell record in record order (each once).
    std::vector<CellRecordEntry> CellRecordEntries();
    // Row 0 of a grid: n zeroed doubles kept by the model; 1 when the grid
    // exists, else 0.
    virtual int AllocateRow0(double** grid, int n);
    // Row 0 of a stack: n cells of `levels` values; levels when it exists.
    virtual int allocateStackElementsInRow0(double*** stack, int n, int levels);
    virtual int PackCell(int row, int col, double* buffer, int position);
    virtual int UnpackCell(int row, int col, const double* buffer, int position);
    virtual int PackCellList(const std::vector<RiverLinkCell>& cells, double* buffer, int position);
    // The inverse of PackCellList from position 0.
    void UnpackCellList(const std::vector<RiverLinkCell>& cells, const double* buffer);
    // The cell record of one cell onto another, as packing and unpacking would.
    void CopyCell(int fromRow, int fromColumn, int toRow, int toColumn);
    virtual void ExchangeCellsBeforeStep();
    virtual void ExchangeCellsAfterStep();
    // The pseudo-row's cells, walked in link order, from the receive buffers
    // into the row (intoRow) or back.
    void MovePseudoRow(bool intoRow);
    virtual void SwapInPseudoRow();
    virtual void SwapOutPseudoRow();
    // Hands process 0's river records to every process (start of a step).
    virtual void BroadcastRiverStorageRecords();
    // The row the pseudo-row takes in the cell loop; no pseudo-row: none.
    bool PseudoRowInUse() const { return row0GridCount != 0; }
    int PseudoRow() const { return firstOwnRow - 1; }
    int PseudoRowCells() const { return pseudoRowCells; }
    // The sub-basin record a river-link cell draws from: 0 when the cell is
    // no link cell or re-infiltration is off; -1 for a link code that names
    // no sub-basin (fatal in the cell loop, 199, with RiverLinkCodeMessage).
    int RiverRecordOfCell(int row, int col) const;
    const std::vector<RiverLink*>* riverLinkList = nullptr;
    const LinkCellLists* linkSendLists = nullptr;     // own cells, by processing process
    const LinkCellLists* linkReceiveLists = nullptr;  // cells to compute here, by owner
    double** riverLinkGrid = nullptr;
    double** riverDepthGrid = nullptr;
    double** riverWidthGrid = nullptr;
    double** kolmationGrid = nullptr;
    int recordLength = 0, row0GridCount = 0, row0StackCount = 0, pseudoRowCells = 0;
    // Where each link handled here begins in the pseudo-row, in list order,
    // and one past its last cell at the end.
    std::vector<int> pseudoRowLinkStarts;
    // Where each pseudo-row cell lives: its home cell when this process owns
    // it, else the owner and the cell's position in the owner's buffer.
    struct PseudoRowSource {
        int row, column, owner, position;
    };
    std::vector<PseudoRowSource> pseudoRowSources;
    std::vector<CellRecordEntry> cellRecord;
    std::vector<std::vector<double>> sendBuffers, receiveBuffers, row0Values, row0StackBlocks;
    std::vector<std::vector<double*>> row0StackCells;
    std::vector<double*> savedGridRows;
    std::vector<double**> savedStackRows;
    RowColumnRange savedRange;
    bool pseudoRowSwappedIn = false;
    // River grids of the re-infiltration (groundwater model on): the river
    // geometry and bed conductance read, with the GWIN and GWEX statistics;
    // the water exchanged per cell goes to the river exchange grids.
    void BindRiverGrids(StatisticsRegistryEntry* registry, int capacity);
    // ---- end of the pseudo-row block ----

    // Set by the application once the groundwater model exists: 1 when that
    // model is on.
    int groundwaterModelOn = 0;
    // Set by the application with it: whether that model read the
    // concentrations of its layers from a state, which its first layer then
    // continues (they are not derived from the columns again).
    bool groundwaterConcentrationRead = false;
    // "read control parameter for storage grids" of the section.
    int readgrid = 0;

    // Settings of [unsatzon_model].
    int method = 0;
    int surfaceWaterInteraction = 0;
    int ponding = 0;
    int drainage = 0;
    int clay = 0;
    double ksatClay = 0;
    double iniGwLevel = 0;
    // Statistics files and codes, indexed by Statistic.
    NamedOutput statOutputs[kStatisticCount];
    // Output names of the registered grids (row pairs of the section).
    NamedOutput sb1Out, sb2Out, rootOut, thetaOut, hhOut, hgeoOut, qDownOut, gwDistanceOut, gwThetaOut, gwnOut,
        gwLevelOut, qdrainOut, saturationOut, infexOut, qdOut, qiOut, baseflowOut, gwinOut, gwexOut, pondOut,
        uprisOut, percolOut, macroOut, irrigOut, substepsOut;
    int controlRow = 0;
    int controlColumn = 0;
    PointFile pointFiles[kPointFiles];
    // Per sub-basin 1..m (index 0 holds 0).
    std::vector<double> subbasinCodes, kelsqd, kelsqi, channelDensity, kelsqlat, baseflowFactor, snowRunoffFraction;
    std::string storageContentFileName;
    double minDynamicStep = 0;
    double max_error = 1e-05;
    double max_iterations = 100;
    std::string progressTag;

    // Switches of the sections that later parts of the model read.
    int heatTransferSwitch = 0;
    int arcVegSwitch = 0;
    int layeredSnowSwitch = 0;
    double dTOffsetFreshSnow = 0;
    SoilTableEntry* layeredSnowProperties = nullptr;
    // ---- Layered snow on the soil (layered_snow_settings.cpp) ----
    LayeredSnowSettings layeredSnow;
    // Entry 0 holds the count, entries 1.. the snow types (only 1 is used).
    std::shared_ptr<std::vector<SoilTableEntry>> layeredSnowTable;
    // Reads [LayeredSnowModel]; returns its on value (1041: on without heat).
    virtual int ReadLayeredSnowModelSettings();
    // Reads [LayeredSnowProperties] into layeredSnowTable (30: block syntax,
    // unequal layer counts) and builds the freezing tables of every layer.
    virtual void ReadLayeredSnowProperties();
    // Makes (or, with readgrid 1 or 3, reads) the snow-layer stacks and binds
    // the snow model's grids; returns the entry of q_down_Snow
    // (layered_snow_stacks.cpp).
    virtual int CreateSnowLayerStacks();
    // The snow layers of a cell in its column's work arrays at the indices
    // -S+1..0 (layered_snow_step.cpp): loaded from the stacks (returns
    // `first`), their temperatures, the retention between the inner steps
    // (returns the mm released at the bottom of the pack and gives the new
    // `first`), and the write-back into the stacks and the snow model's grids.
    int LoadSnowColumn(int r, int c, double* dz, double* thetaSat, double* thetaRes, double* theta, double* h,
                       double* z, double* q);
    void LoadSnowTemperatures(int r, int c, int first, double* T, double* fu) const;
    double RetainSnowWater(int r, int c, int& first, double* dz, const double* thetaSat, double* theta, double* z,
                           double* fu, double* T);
    void StoreSnowColumn(int r, int c, int first, const double* dz, const double* theta, const double* h,
                         const double* z, const double* q, const double* T, double released);
    void RestoreSoilSurface(int r, int c, double* dz, double* thetaSat, double* thetaRes, double* theta, double* h,
                            double* T, double* fu) const;
    SaturatedConductivityFactors snowConductivityFactors;
    // Sub-step 1: the water input of the cells becomes the melt handed over
    // and the rain; after the last one it shows what left the pack.
    void BeginSnowLayerSubStep(int subStep);
    // What a canopy took beyond the melt and rain handed to the pack (mm),
    // out of the pack, or where it is spent, out of the soil.
    void TakeCanopyRestFromCell(int r, int c, double amount);
    void FinishSnowLayerStep(int subStep);
    void WriteSnowLayerOutput();
    OwnedGrid snowTheta, snowGeodetic, snowHeads, snowSolid, snowLiquid, snowThickness, snowDensity,
        snowUpperIndex, snowTemperature, snowFlux;
    // Grids of the snow model bound when present.
    double** snowRainFraction = nullptr;
    double** snowLiquidStorage = nullptr;
    double** snowTotalStorage = nullptr;
    double** snowMeltGrid = nullptr;
    double** snowOutflow = nullptr;  // the snow model's own outflow, what a canopy after it took in
    // The snow model's energy balance (W/m²) and snow surface temperature
    // (K): with both, the pack meets that surface instead of the air.
    double** snowEnergyBalance = nullptr;
    double** snowSurfaceKelvin = nullptr;
    // Per cell of the process: the water that left the pack during the step
    // (mm), kept until the last sub-step. A grid, so that the river-link cells
    // computed in the pseudo-row carry theirs in their cell record.
    OwnedGrid snowReleaseOfStep;
    // Per cell: the water input as the snow model (and a canopy after it)
    // gave it out this step. The layers carry no solute, so the tracers enter
    // the soil's surface load with that water and at its concentration, as
    // those models let them go, not with the melt and rain the layers take.
    OwnedGrid snowEmittedInput;
    int snowLevels = 0;
    // ---- end of layered snow block ----

    bool surfaceRoutingActive = false;
    // Set for the first soil sub-step of a step: the lake cells' exchange of
    // their ponds with the columns (q_downext) starts the step at 0.
    bool firstSubStepOfStep = true;
    // Set for the last soil sub-step of a step: the statistics of the
    // columns' state (their water, table, root zone and pond, and the thaw
    // depth) take the state the step ends with, as the storage terms of a
    // balance need it.
    bool lastSubStepOfStep = true;
    bool dumpMode = false, closeAfterDump = false, repairAfterDump = false;
    long maxDumpFiles = 0;
    // Dump mode (soil_dump_model.cpp): the dumps of this process so far,
    // shared by every thread; the column's copy at the start of an inner step
    // (kept per thread) and its check after the inner step, which writes the
    // files and repairs; true when the run is to close after the dump.
    std::atomic<int64_t> soilDumpCount{0};
    void TakeSoilDumpSnapshot(int row, int col, const InnerStepArrays& a, const double* T, const double* fu,
                              const SoilDumpCell& cell);
    bool CheckSoilDump(int row, int col, int innerStep, InnerStepArrays& a, double* T, const double* fu,
                       SoilDumpCell& cell);
    bool externalGroundwaterTable = false;
    bool interceptionFirst = false;
    int lakeMethod = 0;

    // Sub-basin zones of zonegrid_soilmodel.
    double** subbasinGrid = nullptr;
    int subbasinCount = 0;
    int maxSubbasinCode = 0;
    // Number of soil layers N (the largest of the soil table).
    int layerCount = 0;
    int landuseLayers = 1;

    // Grids of other models and of the configuration.
    std::vector<double**> landuse, rootDepth, coverage, leafAreaIndex, canopyResistance, interceptResistance,
        roughness, potTranspiration, realTranspiration;
    double** evaporationResistance = nullptr;
    double** albedo = nullptr;
    double** potEvaporation = nullptr;
    double** realEvaporation = nullptr;
    double** slopeAngle = nullptr;
    double** soilTypes = nullptr;
    double** gwStorageCoeff = nullptr;
    double** gwKx = nullptr;
    double** gwKy = nullptr;
    double** maxPondingStorage = nullptr;
    double** drainageDepth = nullptr;
    double** drainageDistance = nullptr;
    double** clayDepth = nullptr;
    double** snowStorageSolid = nullptr;
    double** flowTimes = nullptr;
    double** irrigationCodes = nullptr;
    double** etr2etp = nullptr;
    double** siltingUpGrid = nullptr;
    bool siltingUpIsSurfaceStorage = false;
    // With the surface routing on: its surface storage (the water it left on
    // the land after the last sub-step), and whether this sub-step takes it
    // up (no other model took it since).
    double** routedSurfaceWater = nullptr;
    bool takeRoutedSurfaceWater = false;
    // With the silting-up model on as well: the surface water the routing
    // left at the end of the last step (own cells, row by row), which the
    // silting-up model put into this step's water input, one share a sub-step.
    std::vector<double> carriedSurfaceWater;
    void KeepCarriedSurfaceWater();
    // The surface water the cell took back from the routing in this sub-step,
    // and the direct runoff and excess it made beyond that: the statistics count
    // water standing on the land once, not again every sub-step it is taken
    // back and runs off anew.
    double SurfaceWaterTakenBack(int r, int c) const;
    double NewDirectRunoff(int r, int c) const;
    double NewInfiltrationExcess(int r, int c) const;
    double** glacierGrid = nullptr;
    double** glacierGridOld = nullptr;
    // Per own cell ((row - firstOwnRow) * (ncols + 1) + column) the glacier
    // share the step's sub-steps weighed the cell's soil by.
    std::vector<double> glacierShareOfStep;
    // The soil water a change of glacier share after the sub-steps (the
    // annual glacier update) takes out of the land's share of a cell or gives
    // back to it, into the statistics of the step: the resizing statistic,
    // and SB_2 as the step leaves the soil.
    void BookGlacierResizing();
    double** waterInput = nullptr;
    double** elevation = nullptr;
    double** lakeCodes = nullptr;
    RoutedLakes routedLakes;
    // Field-capacity and relative soil moisture grids, bound when present.
    double** minFieldCapacity = nullptr;
    double** maxFieldCapacity = nullptr;
    double** usableFieldCapacity = nullptr;
    double** usableFieldCapacityPerc = nullptr;
    double** relativeSoilMoisture = nullptr;

    // Stacks (levels 0..N) and grids of the model.
    OwnedGrid theta, geodeticHeads, hydraulicHeads, qDown;
    OwnedGrid groundwaterDistance, groundwaterLevel, thetaInGwLevel, baseflow, pondingStorage, sb1, meanThetaRootZone,
        sb2, rootGrid, groundwaterRecharge, capillaryUprise, percolation, directflow, interflow, infiltrationExcess,
        totalInfiltration, infiltrationSaturation, macroporeInfiltration, numberOfSubsteps, gwTableExtern, balance,
        tangensBeta, irrigationAmounts, maxPumping, sbLow, sbHigh, etr2etpOwn, drainageFlow, drainageLevel, qDownExt;
    // Companion grids of the stacks.
    double** thetaCompanion = nullptr;
    double** geodeticCompanion = nullptr;
    double** hydraulicCompanion = nullptr;
    double** qDownCompanion = nullptr;

    std::vector<GlacierShare> glacierShares;
    ModelStatistic statistics[kStatisticCount];

    // Runoff arrays [tracer 0..n][subbasin 0..m].
    std::vector<std::vector<double>> QgRows, QDRows, QIRows, QDdRows, QIiRows, QBbRows;
    std::vector<double*> Qg, QD, QI, QDd, QIi, QBb;
    RiverStorageRecord* riverStorageRecords = nullptr;

    // ---- Runoff concentration and river storage records ----
    // Flow-time zones of the sub-basins: the water queues are built from the
    // flow-time grid (seconds, written back as zone numbers); one queue per
    // tracer 0..n and sub-basin 1..m for direct runoff and for interflow. Called
    // by CreateTracerGrids; collective.
    virtual void ComputeFlowTimeZones();
    // After every exchanging sub-step: the sub-step's river withdrawal (word
    // 13) joins the step's mean (word 14).
    virtual void AverageRiverWithdrawal();
    // At the end of the step: the mean withdrawal back into word 13, summed
    // over the processes onto process 0.
    virtual void ReduceRiverWithdrawal();
    // The zone number of a flow time in seconds for a step of stepMinutes; 0
    // counts to zone 1, a negative or undefined time is -1.
    static int FlowTimeZoneNumber(double flowTimeSeconds, double stepMinutes);
    // Number of zones per sub-basin 1..m.
    std::vector<int> maxzeit;
    // Queues [tracer 0..n][sub-basin 0..m] (sub-basin 0 unused).
    std::vector<std::vector<FlowTimeQueue>> zoneFZT_QD, zoneFZT_QI;
    // Glacier runoff of the step is added to Qg only for sub-basins the snow
    // model wrote in this step: it sets the flag, FinishSoilStep clears it.
    std::vector<unsigned char> glacierRunoffWritten;
    // The glacier runoff in Qg of the step (0 where none): it carries no
    // solute, so it dilutes the tracer rows the channels take.
    std::vector<double> glacierRunoffOfStep;
    // The runoff state in this process's storage content file (a file that
    // cannot be written is the write error, 18).
    virtual void WriteStorageContent(bool append);
    // Restores the queues, QDd and QIi (readgrid 1); the stored sub-basin
    // parameters must agree with the control file (71).
    virtual void ReadStorageContent();
    [[noreturn]] virtual void StorageMismatchError(const std::string& label, double control, double stored);
    void ReadStorageSection(std::FILE* f, const std::string& path);
    // The grids of the storage content file's irrigation section, in order.
    std::array<double**, 3> IrrigationStateGrids() const;
    static void ConvertStoredZones(const std::vector<FlowTimeZone>& storedQD, const std::vector<FlowTimeZone>& storedQI,
                                   double ratio, FlowTimeQueue& qd, FlowTimeQueue& qi);
    // ---- Runoff sources (runoff_sources.cpp) ----
    // The river exchange of the columns, mm per sub-step (groundwater model
    // on): river water taken in, column water given to the river.
    OwnedGrid riverInfiltrationGrid, riverExfiltrationGrid;
    // Made with the other links once every model exists.
    void MakeRiverExchangeGrids();
    // The baseflow the aquifer took from a cell in the sub-step that its
    // column could not give (mm; groundwater model on): the aquifer's
    // neighbours received it, nobody gave it.
    OwnedGrid unmetBaseflow;
    // The water (m) each column holds above its layers' field capacity at
    // the end of its last sub-step (groundwater model on): the most the
    // aquifer may take from the cell as baseflow in the next one. A cell the
    // soil model does not compute sets no limit.
    OwnedGrid waterAboveFieldCapacity;
    // Ends the run with the first cell, in the order of the rows over every
    // process, whose column could not give more than a rounding's worth of
    // the aquifer's baseflow in the sub-step. Collective.
    void RefuseUnmetBaseflow(int subStep);
    // Whether a sub-step of the run has been checked: the first takes the
    // baseflow rate the run started with.
    bool baseflowChecked = false;
    // The date of the step the sub-step belongs to, "YYYY-MM-DD hh:mm".
    std::string PointDateText() const;
    // The cell's baseflow of the sub-step that reaches the river (mm): the
    // exfiltration with the groundwater model on, else the baseflow less what
    // irrigation from groundwater pumped in this sub-step.
    double RunoffBaseflow(int r, int c) const;
    // The water (mm over the cell's land part, as its soil column and
    // baseflow count) irrigation pumps from the groundwater under the cell in
    // the step: its amount over the whole cell where the cell's rule takes
    // groundwater, else 0.
    double PumpedIrrigation(int r, int c) const;
    // The share of the cell its soil column stands for: 1 less its glacier's.
    double LandShare(int r, int c) const;
    // The suction (m) down to which pumping drains a saturated layer.
    static constexpr double kPumpingSuction = 3.45;
    // Groundwater model on: the step's pumped water leaves the column's
    // saturated layers, with its solute, before the first sub-step; the
    // table, its layer and the heads follow.
    void PumpIrrigationWater(int r, int c);
    // The silting-up water of a cell in one sub-step (mm): what joins the
    // water input, what runs off directly, and what serves the transpiration
    // demand (surface storage only): each land-use layer 1..L of the cell in
    // turn lowers its demand by what it takes and adds that to transpired.
    struct SiltingUpWater {
        double input = 0, runoff = 0, transpired = 0;
    };
    SiltingUpWater SiltingUpOf(int r, int c, double* demand, double* transpired) const;
    // Per sub-basin 0..m (process 0): the water (mm, 0 or negative) the
    // columns drew from below beyond what the sub-basin's baseflow gave; later
    // baseflow pays it back before it reaches Qg.
    std::vector<double> baseflowOwed;
    // Pays what is owed out of a sub-basin's mean baseflow of the step and
    // returns what is left for Qg (never negative).
    double SettleBaseflow(int s, double baseflowMean);
    // Whether irrigation pumps from the groundwater out of the baseflow (an
    // irrigation rule of origin 1, the groundwater model off).
    bool PumpsFromBaseflow() const;
    // Per tracer 1..n and sub-basin 0..m (process 0), when irrigation pumps
    // out of the baseflow: the solute the baseflow owes (negative: the wells
    // took more than it carried) or holds back (positive: its water went to
    // the wells or to a debt); the next water pays or takes it.
    std::vector<std::vector<double>> baseflowSoluteOwed;
    // The concentration of the top soil layer of a tracer (its amount over
    // the layer's water; an evaporating tracer's stack holds it), as the top
    // grid holds it for the models that read it.
    double TopLayerConcentration(int tracer, int r, int c) const;
    // Settles tracer's solute of sub-basin s for the step (net: the
    // baseflow's solute less the pumped water's, and the zone's area, as
    // the baseflow's water weighs its cells; QBb[0][s] the water left for
    // Qg): returns the concentration of that water.
    double SettleBaseflowSolute(int tracer, int s, const ExactZoneSum& net);
    // The owed water in the storage section: one line after the zones, only
    // when something is owed, and one per tracer that owes solute; a section
    // without them owes nothing.
    void WriteBaseflowOwed(std::FILE* f) const;
    void ReadBaseflowOwed(std::FILE* f);
    // ---- end of runoff concentration block ----

    // ---- Tracers in the soil (soil_tracers.cpp) ----
    // Per tracer 1..n: the column stack (levels 0..N, registered together
    // with the top layer's concentration, which other models read), the
    // concentrations of the sub-step's direct runoff and interflow, and the
    // solute of its baseflow (not registered).
    struct TracerGrids {
        OwnedGrid stack, top, direct, interflowConc, baseflowSolute;
        // With the silting-up model: the solute its water input brings in
        // this step beyond that water at the input's concentration (the
        // solute of the water that stood on the land, less what ran off),
        // taken from its store at the start of the step.
        OwnedGrid landSoluteBeyondInput;
    };
    std::vector<TracerGrids> tracerGridSets;
    std::vector<SoilTracer> soilTracers;
    // The water outflows of the two linear storages before the step's
    // release: the tracer storages mix with them.
    std::vector<double> previousQDd, previousQIi;
    double** aquiferThickness = nullptr;
    void MakeSoilTracers(StatisticsRegistryEntry* registry, int capacity);
    // Column step hooks: a buffer for the river concentrations of the cell's
    // layers (per thread), the start of a computed cell, the transport after
    // each inner step and the cell's runoff concentrations after the last.
    double* TracerRiverConcentrations();
    void StartCellTracers(int r, int c, int innerSteps, double landWater);
    // Solute (per tracer, unit x mm) that leaves with the cell's direct runoff
    // of the sub-step besides what its inner steps send.
    void AddCellDirectSolute(const std::vector<double>& solute);
    // Binds each tracer's grid of the solute on the land once the models
    // that make it exist; at the start of a step keeps what the silting-up
    // model's water input brings of it.
    void BindLandSolute();
    void KeepLandSoluteOfStep();
    void BeginInnerStepTracers(const InnerStepArrays& a, const InnerStepState& state);
    void TransportCellTracers(int r, int c, const InnerStepArrays& a, const InnerStepInput& in,
                              const InnerStepState& state, const InnerStepResult& res);
    void FinishCellTracers(int r, int c, double direct, double inter, double base);
    // After the cell loop: the cells' solute into the tracer queues and
    // baseflow sums; at the step end: the tracer rows of QD, QDd, QI, QIi,
    // QBb and Qg, the top-layer grids, the statistics and the stacks.
    void AddTracerZoneSums();
    void KeepWaterStorages();
    void FinishTracerStep(long minute, long hour, long day, long month, long year);
    void ReleaseSoilTracers(bool freeEntries) noexcept;
    // The control cell's tracer rows of a sub-step, and their file.
    void AppendTracerPointRows(long year, long month, long day, long hour);
    void WriteTracerPointRows(SoilTracer& t);
    // ---- end of the tracer block ----

    // ---- Heat transfer, frozen soil, pre-spin-up and vegetation core ----
    // Settings of [heat_transfer]; defaults hold when it is absent or off.
    struct HeatTransferSettings {
        int method = 0;
        double dTModLowBoundBase = 12.0, dTModLapseRate = -0.007;
        double dTModCDrySoil = 800, dTModRhoDrySoil = 1500, dTModLamDrySoil = 0.58, dTModKmin = 1e-10;
        double dTModLamWat = 0.5562, dTModLamIce = 2.33, dTModCWater = 4187, dTModCIce20 = 1940, dTModCIce0 = 2090;
        double dTModLatHeat = 334000, dTModRhoWater = 1000, dTModFactor = 1.22, dTModSEForStat = 0.5;
        double dTModShortestStep = 60, dTModLongestStep = 1800;
        double dTModNFactorFreezing = 1.0, dTModNFactorThawing = 1.0;
        std::string temperaturePointFile;
        NamedOutput temperStatistics, temperatureStack, thawDepthGrid, seStack;
        int lowerBoundaryIndex = -99;
        int heatFluxBoundary = 0;
        bool temperaturesToInitialise = false;
    } heat;
    // Settings of [ArcVegIntegration].
    struct ArcVegSettings {
        int startDay = 0, endDay = 0, waitingPeriod = 0;
        int AVNumClimZon = 0, AVNumPGPs = 0, AVActClim = 0, AVLUSEType = 0, AVLayerCnt = 0;
        double AVSoilDryDensity = 0;
        std::vector<std::vector<double>> AVNMinParam;  // [zone 1..][PGP 1..]
        NamedOutput excessIceOut, gddOut, inMax7Out, inHelperOut, tAvgOut, inAvgOut, snowFreeOut, pgpOut, inScalOut,
            nMinOut, nMinTotOut, sonOut;
    } arcVeg;
    // Reduced k_sat of [permafrost] (m/s).
    double reducedKsat = 1e-09;
    // Heat on: a switch above 0 (a negative one means off everywhere).
    bool HeatOn() const { return flowControl != 0 && heatTransferSwitch > 0; }
    void ReadHeatTransferSection();
    void ReadArcVegSection();
    // The reduced k_sat of [permafrost] when heat transfer is off and the
    // permafrost grids of the snow model exist.
    void ReadPermafrostSection();
    double** permafrostThawDepth = nullptr;
    // Grids of the heat transfer (made when it is on).
    OwnedGrid tLowerBoundary, soilTemperature, soilSE, thawDepthTMod, frozenSoilInGroundwater;
    double** airTemperature = nullptr;
    double** tLowerGrid = nullptr;
    double** heatFluxLower = nullptr;
    double** gwColmation = nullptr;
    double** gwColmationFrozen = nullptr;
    double** gwColmationUnfrozen = nullptr;
    // Saturated-case conductivity factors per soil-table entry and layer.
    std::vector<SaturatedConductivityFactors> conductivityFactors;
    void MakeHeatTransferGrids();
    // Every own cell's profile between the air and the lower boundary.
    void InitialiseSoilTemperatureProfiles();
    // Before the cells of a sub-step: the initial profiles, once.
    void BeginHeatSubStep();
    // End of the step: the heat stacks and the thaw-depth grid by their
    // write codes (method above 0).
    void WriteHeatOutput();
    // The heat of one column in a sub-step: Begin reads T and fu and finds
    // the number of heat steps, Couple fits it to the water inner steps
    // (count may grow); Run advances the heat steps of one water inner step;
    // End writes the column back with its thaw depth and frozen thickness.
    struct ColumnHeatStep {
        // Heat steps of the sub-step: the trial's count, then the coupled one.
        int heatSteps = 1;
        int stepsPerWaterStep = 1;
        double stepSeconds = 0;
        double nFactor = 1;
        double tAir = 0;
        // The pack's surface from the snow model's energy balance, degC,
        // used in place of the air temperature when snowSurface is set.
        bool snowSurface = false;
        double tSurface = 0;
    };
    // With the snow model's energy balance: the surface temperature and
    // n-factor of the cell's pack (layers first+1..0, lambdaTop the
    // conductivity of the top one) for the step (layered_snow_step.cpp).
    void SetSnowPackSurface(int r, int c, int first, const double* dz, const double* theta, const double* T,
                            const double* fu, double lambdaTop, double stepSeconds, ColumnHeatStep& h);
    // first < 0: the cell's snow layers first+1..0 take part in the heat
    // conduction above the soil.
    ColumnHeatStep BeginColumnHeat(int r, int c, const double* dz, const double* theta, double* T, double* fu,
                                   double S, int first = 0);
    // Fits the heat steps of Begin and the count of water inner steps to
    // each other (either may grow).
    void CoupleColumnHeat(ColumnHeatStep& h, int& count, double S) const;
    void RunColumnHeat(int r, int c, const double* dz, const double* theta, const double* thetaRes,
                       const double* thetaSat, const double* w, const double* q, double* T, double* fu,
                       const ColumnHeatStep& h, int first = 0);
    // The heat input of one column; thetaRes and thetaSat none: the soil
    // table's (heat_transfer_model.cpp).
    HeatColumnInput ColumnHeatInput(int r, int c, int first, const double* dz, const double* theta,
                                    const double* thetaRes, const double* thetaSat, const double* w, const double* q,
                                    const ColumnHeatStep& h);
    void EndColumnHeat(int r, int c, const double* hgeo, const double* T, const double* fu, const ColumnHeatStep& h);
    // Pre-spin-up: the degree-day grids from the first call to the end, the
    // step count and the steps of the current day.
    OwnedGrid freezingDegreeDays, thawingDegreeDays, dailyTemperature, annualTemperature;
    double** freezingDegreeDaysGrid = nullptr;
    int preSpinUpSteps = 0, preSpinUpDaySteps = 0;
    // Vegetation core (ArcVeg switch not 0): its state grids and stacks, the
    // land-use layer grids of fraction, biomass and retranslocated nitrogen,
    // and the season flag.
    OwnedGrid excessIceFactor, avInHelper, avGdd, avInMax7, avTAvg, avInAvg, avSnowFree, avPgp, avInScal, avNMin,
        avNMinTot, avSon;
    std::vector<double**> avFraction, avBiomass, avRetrans;
    double** snowStorageTotal = nullptr;
    bool arcVegSeason = false;
    void MakeArcVegGrids();
    // A stack of levels 0..levels made here (ownValue in own cells, nodata
    // elsewhere) and registered.
    void MakeLevelStack(OwnedGrid& g, int levels, double ownValue, const std::string& fileName,
                        const std::string& gridName, int writeCode);
    // The ice wedges of IceWedgeUpperDepth / IceWedgeLowerDepth put into the
    // soil columns at the start.
    void PlaceInitialIceWedges();
    // Once per step (end of the step): the season's sums and, when it ends,
    // the vegetation of every own cell.
    virtual void RunArcVegCore(long minute, long hour, long day, long month, long year);
    // Column set-up: layers holding excess ice take their thickness from the
    // geodetic heights and their pore space from the ice.
    void ApplyExcessIce(int r, int c, double* dz, double* thetaRes, double* thetaSat, const double* hgeo) const;
    // Thaw depth per zone (heat transfer on, method above 0), from the
    // temperature statistics settings; every cell of a zone weighs 1.
    ModelStatistic thawDepthStatistic;
    void MakeThawDepthStatistic(StatisticsRegistryEntry* registry, int capacity);
    void AddThawDepthValues();
    // Cells wholly under a glacier (glacierized_cells.cpp): their column
    // rests; their water grids of the sub-step are 0; with heat transfer on,
    // after the cells of a sub-step, their ground takes the temperatures of
    // the nearest unglacierized cell of the domain, whichever process
    // computes it.
    bool FullyGlacierized(int r, int c) const;
    void ClearGlacierizedCell(int r, int c);
    // The mean water content of the root zone of the column as it stands,
    // under the day's root depth.
    void UpdateRootZoneMoisture(int r, int c);
    void CarryGlacierTemperatures();
    // Under MPI: every glacierized cell with the cell it takes its
    // temperatures from and the processes of both, found by process 0 on
    // the whole domain; found again when a glacier share of the process
    // changed (glacierSharesSeen holds them as last seen).
    struct GlacierSource {
        int r = 0, c = 0, fromRow = 0, fromColumn = 0, owner = 0, sourceOwner = 0;
    };
    std::vector<GlacierSource> glacierSources;
    std::vector<double> glacierSharesSeen;
    bool glacierSourcesFound = false;
    void FindGlacierSources();
    void CarryGlacierTemperaturesAcrossProcesses();
    // A grid over the process's rows and the row on either side of them
    // (halo_grids.cpp), for grids the groundwater model exchanges.
    void MakeHaloGrid(OwnedGrid& g, double ownValue, double otherValue, const std::string& fileName,
                      const std::string& gridName, int writeCode);
    // Widens a grid of the process's rows by the row above and below them
    // (no-data until the neighbours' values arrive); the grid table follows.
    void ExtendToHaloRows(OwnedGrid& g);
    void MakeGroundwaterHaloRows();
    // ---- end of the heat block ----

    // ---- Hydrologic response units (response_unit_copy.cpp) ----
    // Spin-up with units: only the master cell of a unit is computed, and
    // after the cells of a sub-step every other cell of the unit takes the
    // master's whole state.
    bool UnitMode() const { return spinUpSwitch != 0 && hruGrid != nullptr && masterHruGrid != nullptr; }
    // A cell that copies its unit's master instead of being computed.
    bool UnitMember(int r, int c) const { return UnitMode() && masterHruGrid[r][c] == nodata; }
    // At construction: every member cell's unit must have a master (FATAL 3
    // naming the cell); notes whether some master lies on another process.
    void CheckResponseUnits();
    void CopyResponseUnitStates();
    struct UnitCopied {
        double** grid = nullptr;
        double*** stack = nullptr;
        int levels = 0;  // a stack's last level
    };
    // What a member takes from its master, gathered on the first copy (some
    // grids are bound only once every model exists).
    std::vector<UnitCopied> unitCopied;
    bool unitsSplit = false;
    void GatherUnitCopied();
    // Masters on other processes: their values go to every process in one
    // sum, then into the members.
    void CopySplitUnitStates();

private:
    void Construct(StatisticsRegistryEntry* registry, int capacity);
    // [unsatzon_model] rows 1..85, the sub-basin table and the other sections.
    void ReadSettings();
    void ReadSubbasinTable();
    void ReadOtherSections();
    void ReadTuning();
    void ReopenControlFile();
    // Grids and initial state.
    void BindGrids();
    void MakeStatistics(StatisticsRegistryEntry* registry, int capacity, bool before);
    void MakeState();
    void ComputeState(bool fromDistance);
    void MakeOutputGrids();
    void MakeIrrigationGrids();
    void MakePointFiles();
    void BuildProgressTag();
    void MakeGlacierShares(StatisticsRegistryEntry* registry, int capacity);
    void WriteStartSummaries();
    // The three lines of mean soil water to modell_0.log ("model-start" or
    // "model-end"); collective.
    void WriteMeanSoilWater(const char* when);
    bool OwnsControlCell() const;
    // Water of the control cell's column (mm).
    double ControlCellWater() const;
    // FinishSoilStep on process 0: the runoff components of every sub-basin.
    void ConcentrateRunoff();
    // Initial baseflow of the cells (without the groundwater model) and its
    // sub-basin means in QBb.
    void ComputeInitialBaseflow();
    // Helpers.
    bool OwnCell(int r, int c) const;
    // The largest root depth of the cell's land-use layers (m).
    double RootZoneDepth(int r, int c) const;
    // Real over potential transpiration of the cell's land-use layers so far
    // in the step (the grid ETR2ETP).
    double TranspirationRatio(int r, int c) const;
    const SoilTableEntry& SoilOf(int r, int c) const;
    int NextEntry();
    double** NewGrid(double ownValue, double otherValue, bool wholeRows = false);
    void Register(OwnedGrid& g, const std::string& fileName, const std::string& gridName, int writeCode);
    void MakeGrid(OwnedGrid& g, double ownValue, double otherValue, const std::string& fileName,
                  const std::string& gridName, int writeCode, bool wholeRows = false);
    // A grid of the process's rows that only this model reads: not in the
    // grid table, released with the model's grids, carried in the cell
    // record of the river-link pseudo-row.
    void MakeWorkGrid(OwnedGrid& g, double ownValue, double otherValue);
    void ReadGrid(OwnedGrid& g, const std::string& fileName, const std::string& gridName, int writeCode,
                  bool wholeRows = false);
    void MakeStack(OwnedGrid& g, double** companion, const std::string& fileName, const std::string& gridName,
                   int writeCode);
    void ReadStack(OwnedGrid& g, const std::string& fileName, const std::string& gridName, int writeCode);
    void CheckLayerIndexGrid(double** grid, const std::string& gridName, int lastLayer, bool allowZero);
    // freeEntries: also clear the registry entries (the table still exists).
    void ReleaseAll(bool freeEntries) noexcept;
    void ReleaseGrid(OwnedGrid& g, bool freeEntry) noexcept;

    int nextEntry = 0;
    int firstFreeEntry = 0;
    std::vector<OwnedGrid*> ownedGrids;
    bool released = false;
};

}  // namespace fluvor
