// The surface routing: overland flow between cells in sub-steps, and the
// sub-basin runoff it then produces in place of the unsaturated zone: the
// direct runoff and interflow of the cells travel through flow-time zones and
// one linear storage per sub-basin, and with the baseflow of the unsaturated
// zone add up to Qg, the runoff the routing model takes.
// Methods 1 to 5 move the water explicitly along the flow directions of each
// cell; method 6 relaxes a water-level field over the four orthogonal
// neighbours. The water in transit to the outlets is kept in the storage
// content file from one run to the next.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "framework/exact_sum.h"
#include "framework/flow_time_queue.h"
#include "framework/model_statistic.h"
#include "framework/module_context.h"
#include "framework/routed_lakes.h"
#include "framework/teilmodellklasse.h"
#include "framework/zone_sum.h"

namespace fluvor {

struct StatisticsRegistryEntry;
class LanduseTableEntry;

class surfaceroutingclass : public teilmodellklasse {
public:
    // errorCode is 0 on success; on failure it holds the code, which is also
    // thrown (103 for a failure without a code of its own).
    surfaceroutingclass(int& errorCode, const ModuleContext& context, StatisticsRegistryEntry* statisticsRegistry,
                        int statisticsCapacity, const std::string& sectionName, int subStepCount);
    ~surfaceroutingclass() override;

    void SetSubSteps(int n) override;
    virtual void CreateTracerGrids(int& errorCode, int tracerCount, TracerSpec* tracerSettings,
                                   StatisticsRegistryEntry* statisticsRegistry, int statisticsCapacity);
    virtual void DeleteTracerGrids();
    // Builds maxzeit and the queues of every tracer from "flow_times" (every
    // cell in zone 1 without it).
    virtual void SetupFlowTimeZones();
    // Moves every queue one zone towards the outlet and clears the step's
    // statistics.
    virtual void BeginRoutingStep(long minute, long hour, long day, long month, long year, int flag);
    // One sub-step: the surface water the soil model left in "directflow" is
    // routed in inner steps of Courant-limited length; what reaches river
    // cells is the sub-step's direct runoff into the flow-time zones, what
    // stays on the land is "SurfStorSiltingUp".
    virtual void RouteSubStep(long minute, long hour, long day, long month, long year, int subStep);
    // The linear storages and Qg on process 0, then the statistics.
    virtual void FinishRoutingStep(long minute, long hour, long day, long month, long year, int flag);
    // Writes the storage content (appending when append is set) when on and
    // initialised, then releases the model; also called for a model that is
    // off.
    virtual void Shutdown(bool append);
    virtual void FlushStatistics();
    // Its sub-basin runoff [tracer][subbasin] when on (fatal when not made),
    // else none. Valid on process 0 between FinishRoutingStep and the next
    // BeginRoutingStep.
    virtual double** GetQg();
    // The flags the snow model sets for the sub-basins whose glacier runoff
    // it wrote into Qg in a step (one per sub-basin, index 0 unused): with the
    // surface routing on, the glacier runoff joins the routing's Qg, the one
    // the channels take.
    unsigned char* GlacierRunoffFlags();
    // Arrays of the unsaturated-zone model, kept when on.
    virtual void SetBaseflowInput(double** baseflow);
    virtual void SetInterflowInput(double** inflow);
    virtual void SetDirectRunoffInput(double** inflow);
    virtual void SetDirectRunoffStorageConstants(double* constants);
    virtual void SetInterflowStorageConstants(double* constants);
    // The lakes the routing computes: the surface water that reaches one of
    // their cells joins the sub-basin's runoff as at a river cell, and so
    // the lake, which takes that runoff in at the sub-basin's outlet.
    virtual void SetRoutedLakes(const RoutedLakes& lakes);
    // Sets the cell of grid to the mean of its neighbours in the grid that are
    // not nodata; unchanged without any.
    virtual void MeanOfValidNeighbours(int row, int column, double** grid);
    // Fills "Plancurvature" for the own rows from the elevation model.
    virtual void ComputePlanCurvature();
    // The cell's slope and flow angle (degrees, 0 = towards the row above) and
    // its kind: 1 river, 2 interior, 3 border cell.
    virtual void ComputeSlopeAndDirection(int row, int column, double& slope, double& angle, int& kind);
    // The weights of the eight directions (weights stack levels 1..8), the
    // main direction (velocity level 0) and the count of weights that changed
    // by at most 0.01 since the previous inner step (weights level 0). A cell
    // whose aspect only leads uphill becomes a border cell (kind 3).
    virtual void ComputeFlowWeights(int row, int column, int& kind, int innerStep, double slope, double angle);
    // Velocities (velocity stack levels 1..8) and discharges (fluxes stack,
    // m3/s; level 0 the main direction's) of the cell's directions in inner
    // step innerStep; a cell whose weights are settled keeps them, except in
    // the first step and at fullUpdateStep.
    virtual void ComputeCellFluxes(int row, int column, int innerStep, int fullUpdateStep, int kind);
    // The effective Strickler coefficient of the land use at velocity v,
    // depth h and slope term s (the root of the slope).
    virtual double GetStricklerCoefficient(const LanduseTableEntry& entry, int cultivation, double v, double h,
                                           double residueCover, double s, double stemDiameter);
    // The Courant step (s) of the own cells: the cell size over the velocity
    // of each direction that carries flow; 1e36 without any.
    virtual double GetStableTimeStep();
    // The inflow from the neighbours and the outflow of the cell over dt
    // seconds (m3), and each tracer's inflow into its flux grid.
    virtual void ComputeCellInOutflow(int row, int column, double dt, double& qIn, double& qOut);
    // Water-level method: the conductances of the east and south interfaces
    // of the own cells.
    virtual void ComputeConductances();
    // One in-place sweep of the water levels of the own cells; the largest
    // change of a level. Rows run in fixed blocks, even blocks then odd ones,
    // so the result does not depend on the number of threads.
    virtual double IterateWaterLevels(int sweep, double dt);
    // Water-level method: discharges and velocities of the four interfaces
    // from the levels; river-network cells take them from their neighbours.
    virtual void ComputeDiffusiveFluxes();
    // Remembers the storage content file; with a read code other than 0, 2
    // and 4 the queues and storage outflows are read from its section.
    virtual void ReadStorageContent(const std::optional<std::string>& fileName, int readFlag);
    // Writes the section of the queues and storage outflows, appending when
    // append is set; the records of all processes are summed and process 0
    // writes once. A file that cannot be written is a write error (18).
    virtual void WriteStorageContent(bool append);
    // FATAL 71 naming what differs between the run and the stored section.
    [[noreturn]] virtual void StorageMismatch(const std::string& what, double current, double stored);
    // Reads the next number of the open storage content file and stops with
    // a mismatch when it differs from current by more than 1e-5 relative.
    virtual void CheckStoredValue(double current, const std::string& what);
    virtual void SetDumpMode(bool dumpModeIn, bool closeAfterDumpIn, bool repairAfterDumpIn, long maxDumpFilesIn);

    // The dump switches of the command line.
    bool dumpMode = false;
    bool closeAfterDump = false;
    bool repairAfterDump = false;
    long maxDumpFiles = 0;

    // Section values.
    int FlowPathMethod = 0;
    struct StatisticsFile {
        std::string name;
        int code = 0;
    };
    enum Statistic { kQD, kQI, kQB, kQG, kStorage, kStatistics };
    StatisticsFile statisticsFiles[kStatistics];
    std::string velocityStackName, fluxesStackName;
    int velocityStackCode = 0, fluxesStackCode = 0;
    double MaxErrorANL = 0;
    int MaxStepsANL = 0;
    double MaxErrorVelocity = 0;
    int MaxStepsVelocity = 0;
    double MinSubTimeStep = 0;
    double MaxSubTimeStep = 0;
    double MinFlowDepthCrops = 0;
    double ConcentrationFactor = 1.0;
    int readgrid = 0;
    std::string storageContentFile;
    int layers = 1;

    // The model's grids in the order of their registry entries; the three
    // stacks first.
    enum Stack { kVelocity, kFluxes, kWeights, kStacks };
    enum Grid { kHead, kHeadOld, kRoughnessX, kRoughnessY, kManning, kPlanCurvature, kQIn, kQOut, kCriticalShear,
                kGrids };
    double*** stacks[kStacks] = {};
    // The grid registered with each stack: the velocities' and the fluxes'
    // hold the main direction and its discharge (level 0), and the interval
    // output sums, and takes the minimum and maximum of, what it holds.
    double** stackGrids[kStacks] = {};
    int stackIndex[kStacks] = {};
    double** grids[kGrids] = {};
    // Registry entry of each grid; negative for an optional grid another model
    // registered (bound, never freed here).
    int gridIndex[kGrids] = {};
    int haloFirstRow = 0;
    int haloLastRow = 0;

    double** elevation = nullptr;
    // Per layer 1..n (index 0 unused).
    std::vector<double**> landuse, coverage;
    double** soilTypes = nullptr;
    double** siltingUpStore = nullptr;
    double** directflow = nullptr;
    double** interflow = nullptr;
    double** riverDepth = nullptr;
    double** riverWidth = nullptr;
    double** riverLinks = nullptr;
    // "lake_codes" while the routing computes lakes, else none.
    double** lakeCodes = nullptr;
    RoutedLakes routedLakes;
    double** flowTimes = nullptr;
    std::string flowTimesFile;
    double** cellSizeX = nullptr;
    double** cellSizeY = nullptr;

    ModelStatistic statistics[kStatistics];

    // Flow-time zones: per sub-basin 1..m (index 0 unused) the zone count, and
    // per tracer 0..t and sub-basin the queues of direct runoff and interflow.
    std::vector<double> maxzeit;
    std::vector<std::vector<FlowTimeQueue>> zoneFZT_QD, zoneFZT_QI;
    // [tracer][sub-basin]: inflows of the step, storage outflows (state) and Qg.
    std::vector<std::vector<double>> inflowStore[2], outflowStore, qgStore;
    std::vector<double*> qgRows;
    double** QDInflow = nullptr;
    double** QDd = nullptr;
    double** QIInflow = nullptr;
    double** QIi = nullptr;
    double** Qg = nullptr;
    std::vector<unsigned char> glacierRunoffWritten;
    // Of the unsaturated-zone model, never freed here.
    double* kelsqd = nullptr;
    double* kelsqi = nullptr;
    double** QBb = nullptr;

    // Per tracer 1..t: the unsaturated zone's concentrations of direct runoff
    // and interflow, and the silting-up storage concentration with its entry
    // (-1 when the silting-up model made it).
    std::vector<double**> concQD, concQI, concSiltingUp;
    std::vector<int> concSiltingUpIndex;
    // The grid table entry of each tracer's grid of the solute on the land
    // (the silting-up model's or the routing's own), written at the end of
    // every step with the tracer's grid code: the state a run restarts from.
    std::vector<int> concSiltingUpEntry;
    // Without the silting-up model: whether the solute on the land starts as
    // the run before left it (the soil model reads its state).
    bool readsLandSolute = false;
    bool SiltingUpTracerInput = false;

    // The inner step length (s) of the current sub-step.
    double innerStep = 0;
    // Values found not to be numbers in dump mode, over the whole run.
    std::int64_t dumpCount = 0;

private:
    void ReadSection();
    void BindGrids();
    void RegisterGrids();
    void ComputeManningGrid();
    bool OwnCell(int r, int c) const;
    // The first free registry entry from `from` on: no name and no file; none
    // below 1000 is FATAL (12).
    int FreeEntry(int from);
    void ReleaseAll(bool freeEntries);
    void MakeStoreArrays();
    bool UsesWaterSurface() const;
    bool RiverCell(int r, int c) const { return (riverWidth[r][c] > 0 && riverDepth[r][c] > 0) || LakeCell(r, c); }
    bool RiverNetworkCell(int r, int c) const {
        return (riverWidth[r][c] != nodata && riverDepth[r][c] != nodata) || LakeCell(r, c);
    }
    bool LakeCell(int r, int c) const {
        return lakeCodes != nullptr && lakeCodes[r][c] != nodata && routedLakes.Holds(lakeCodes[r][c]);
    }
    int SubbasinOf(int r, int c) const;
    void BeginSubStep();
    void MoveWaterExplicitly(int innerStepIndex, int fullUpdateStep);
    void ApplyInnerStep(double dt);
    void FinishSubStep();
    // Whether the sub-step routed is the step's last: the water left on the
    // land and its tracers' concentrations are states, and their statistics
    // take them as the step ends.
    bool lastSubStepOfStep = true;
    void SumZoneWater(std::vector<ExactZoneSum>& sums);
    std::vector<ExactZoneSum> startSums, endSums;
    // SumZoneWater's records of each row block.
    std::vector<ExactZoneSum> blockZoneWater;
    ExactZoneSum& QueueContribution(int q, std::size_t t, std::size_t subbasin, int zone);
    // Where that record stands in queueContributions (and in a row block's
    // own copy of it).
    std::size_t QueueRecordIndex(int q, std::size_t t, std::size_t subbasin, int zone) const;
    void ClearQueueContributions();
    void JoinQueueContributions();
    // Per queue set (component, tracer) the records of every sub-basin's
    // zones 0..ZoneCount(), from queueRecordStart[sub-basin] on.
    std::vector<ExactZoneSum> queueContributions;
    // Each row block's share of them in the cell loop of FinishSubStep.
    std::vector<std::vector<ExactZoneSum>> blockQueueContributions;
    std::vector<std::size_t> queueRecordStart;
    std::size_t queueRecordCount = 0;
    // Year, month, day and hour of the current sub-step (dump file names).
    long subStepDate[4] = {};
    void ExchangeLevelsAndFluxes();
    // The velocities the explicit methods start their next iteration from
    // (levels 1..8 of the velocity stack): written by process 0 from the
    // gathered stack at the end of the state section, each process takes its
    // own cells back, so a restart continues the iteration where it stopped.
    void WriteStoredVelocities(std::FILE* f, double*** whole) const;
    void ReadStoredVelocities(const std::string& path);
    // Process 0: the block of the file at path into the whole stack.
    void ReadVelocityBlock(const std::string& path, double*** whole) const;
    struct BadLevel;
    void WriteDump(const BadLevel& bad, int sweep);
    std::FILE* openStorageFile = nullptr;
    // Per cell of the own rows and halo: the share of its outflow a cell can
    // send in the inner step (methods 1 to 5).
    double** outflowShare = nullptr;
    double NeighbourSurface(int r, int c, int d, bool& exists) const;
};

}  // namespace fluvor
