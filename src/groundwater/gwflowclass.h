// The groundwater flow model: a stack of aquifer layers below the soil whose
// heads are solved once per sub-step of the soil model (over-relaxed
// Gauss-Seidel sweeps to convergence, or one line-implicit pass), with
// leakage between layers, fixed heads and fluxes, frozen ground, ponds and
// tracers. Layer 1 takes its head from the soil model's groundwater level at
// the start of every sub-step and hands the fall of that head back as
// "baseflow"; a control-point file records the heads around one cell.
//
// Construction (section, grids, lake check) is in gwflowclass.cpp, the step
// in gw_step.cpp, the control-point file in gw_control_point.cpp and the
// numerics in gw_solver.cpp.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "framework/module_context.h"
#include "framework/teilmodellklasse.h"
#include "framework/zonal_statistic.h"
#include "gridio/shared_rows.h"
#include "groundwater/gw_solver.h"

namespace fluvor {

struct StatisticsRegistryEntry;
struct RiverStorageRecord;

// One buffered row of the control-point file: the date and six values per
// layer (entries 1..6 n).
struct ControlPointRecord {
    std::int64_t year = 0, month = 0, day = 0, hour = 0, minute = 0;
    std::vector<double> values;
};

// The previous heads are read from the heads file name with "_old" before its
// extension (heads.asc: heads_old.asc; heads: heads_old).
std::string OldHeadsFileName(const std::string& headsFile);

class gwflowclass : public teilmodellklasse {
public:
    // Registered grids of a layer, in the order of their registry entries.
    enum LayerGrid {
        kHead,
        kHeadOld,
        kHeadOldOld,
        kPreviousIterate,
        kTransmissivityX,
        kTransmissivityY,
        kFlowX,
        kFlowY,
        kBalance,
        kLeakage,
        kUpperLimit,
        kLayerGrids
    };

    struct Layer {
        // Inputs bound by name.
        double** thickness = nullptr;
        double** kx = nullptr;
        double** ky = nullptr;
        double** storage = nullptr;
        double** fixedHead = nullptr;
        double** fixedFlux = nullptr;
        // Coupling with the layer below; none for the last layer.
        double** kolmation = nullptr;
        // The registered grids and their entries.
        double** grids[kLayerGrids] = {};
        int index[kLayerGrids] = {};
        int headCode = 0, flowXCode = 0, flowYCode = 0, balanceCode = 0;
        std::string headFile, headOldFile, flowXFile, flowYFile, balanceFile;
        // Per tracer 1..m the concentration grid of the layer, its entry and
        // its zone statistics.
        std::vector<double**> concentration;
        std::vector<int> concentrationIndex;
        // Per tracer 1..m the concentration the water leaving each cell
        // carries in the sub-step (layers whose solute the model holds).
        std::vector<double**> outflowConcentration;
        std::vector<std::vector<ZoneSum>> zoneSums;
        std::vector<std::unique_ptr<zonalstatistic>> statistics;
    };

    // The context carries the grid geometry of the unsaturated-zone model.
    // errorCode is 0 on success; on failure it holds the code, which is also
    // thrown (103 for a failure without a code of its own).
    gwflowclass(int& errorCode, const ModuleContext& context, StatisticsRegistryEntry* statisticsRegistry,
                int statisticsCapacity, const std::string& sectionName, int subStepCount);
    ~gwflowclass() override;

    void DeleteModule() override;
    void SetSubSteps(int n) override;
    void CreateTracerGrids(int& errorCode, int tracerCount, TracerSpec* tracerSettings,
                           StatisticsRegistryEntry* statisticsRegistry, int statisticsCapacity) override;
    void DeleteTracerGrids() override;
    // Checks the lake settings of the section against the grids.
    virtual void InitLakeModel(const std::string& section);
    virtual void ComputeTransmissivities();
    // Appends the buffered control-point rows, when there are any.
    virtual void FlushControlPointRows();
    virtual void ComputeDarcyFluxes();
    // One sweep (one pass) over a layer; returns its largest (weighted) change.
    virtual double SorSweep(int layer);
    virtual double SolveLinePass(int layer);
    // Cells of the layer whose head turned beyond maxerror_allowed; the sum
    // and maximum of their changes are kept in the object.
    virtual std::int64_t CountOscillations(int layer);
    virtual void BeginGroundwaterStep(long minute, long hour, long day, long month, long year, int flag);
    virtual void ComputeGroundwaterSubStep(long minute, long hour, long day, long month, long year, int subStep);
    virtual void FinishGroundwaterStep(long minute, long hour, long day, long month, long year, int flag);
    // Puts the baseflow rate of the last sub-step into "baseflow" for the soil
    // model's sub-step that follows; the soil model then writes its own
    // depth there, which the grid holds for everyone else.
    void HandBaseflowRateToSoil();
    // Arrays of the unsaturated-zone model, kept when on; never read.
    virtual void SetQg(double** qg);
    virtual void SetRiverStorageRecords(RiverStorageRecord* records);
    // The soil model's water above field capacity per column (m, its rows),
    // the most layer 1 may release from a cell in a sub-step; none: no limit.
    void SetColumnWater(double** water);
    virtual void FlushStatistics();
    // The storage content file of the run and whether its state is read
    // (1). The baseflow rate the soil model takes at the start of the next
    // step is state: it is kept in a section of that file.
    void ReadStorageContent(const std::optional<std::string>& fileName, int readFlag);
    void WriteStorageContent();
    // The tracers' solute exchange with the soil columns, state as the
    // baseflow rate is; a file without it leaves none.
    void ReadSoluteExchange(const std::string& path);

    void ComputeLeakage(int layer);
    // Lets no cell of layer 1 send its neighbours more than its soil column
    // can give as baseflow; corrects the baseflow rate and the tracers'
    // solute exchange.
    void LimitOutflowToColumnWater(double dt);
    void ComputeBalanceAndTracers(int layer, double dt);
    // Writes the buffered control-point rows and empties the buffer.
    void WriteControlPointRows();
    // Sub-step length, seconds.
    double SubStepSeconds() const;

    // Settings of the section.
    int method = 0;
    int maxiter = 0;
    double maxErrorAllowed = 0;
    double alpha = 0;
    double sorParameter = 0;
    bool adaptiveRelaxation = false;
    int layerCount = 0;
    int controlRow = 0;
    int controlColumn = 0;
    std::string controlPointFileName;
    int pondFlag = 0;
    int usePond = 0;
    double frozenDepthScaling = 1.0;
    int lakeFlag = 0;
    int lakeInitializationMethod = 0;

    // Bound grids.
    double** elevation = nullptr;
    double** recharge = nullptr;
    double** groundwaterDistance = nullptr;
    int groundwaterDistanceIndex = -1;
    double** soilTypes = nullptr;
    double** baseflow = nullptr;
    int baseflowIndex = -1;
    double** glacier = nullptr;
    double** ponding = nullptr;
    int pondingIndex = -1;
    double** lakeCodes = nullptr;
    double** frozenDepth = nullptr;
    int frozenDepthIndex = -1;
    double** frozenSoil = nullptr;
    int frozenSoilIndex = -1;
    double** siltingUpStorage = nullptr;
    double** cellSizeX = nullptr;
    double** cellSizeY = nullptr;
    // Layer 1's coefficient as the run starts: the specific yield of the
    // deeper layers below their top. The soil model rewrites layer 1's own
    // every sub-step; a deep layer's water must not change with it.
    double** specificYield = nullptr;
    // The baseflow of the last sub-step, water layer 1 released per second
    // (m/s). The soil model takes it from "baseflow" at the start of each of
    // its sub-steps (HandBaseflowRateToSoil); between them that grid holds
    // the soil model's own depth (mm), which its outputs and statistics and
    // the special output write.
    double** baseflowRate = nullptr;
    // Per tracer 1..n: the solute the last sub-step's flow (the faces, the
    // leakage and the fixed inflow) brought into layer 1, concentration x m3
    // per m2 of the cell. The soil columns hold layer 1's solute and add it
    // in their next sub-step, with the baseflow rate; it is state as that is.
    std::vector<double**> soluteExchange;
    // See SetColumnWater.
    double** columnWater = nullptr;
    // Per cell the share of its outflow over the faces layer 1 sends on in
    // the sub-step, and the next iterate of it (made on first use).
    double** keptOutflow = nullptr;
    double** keptOutflowNext = nullptr;
    std::vector<int> soluteExchangeIndex;
    std::optional<std::string> storageFileName;

    // Layers 1..n; entry 0 unused.
    std::vector<Layer> layers;

    // Solver state of the last layer solved.
    int iterations = 0;
    double lastError = 0;
    double factorSum = 0;
    long factorCount = 0;
    std::int64_t oscillationCount = 0;
    double oscillationSum = 0;
    double oscillationMax = 0;
    // Whether the tracer statistics have started the step (first sub-step).
    bool tracerStepOpen = false;

    // Control-point rows 1..capacity; record 0 unused.
    std::vector<ControlPointRecord> controlPointRows;
    std::uint64_t controlPointCapacity = 0;
    std::uint64_t controlPointCount = 0;

    double** qg = nullptr;
    RiverStorageRecord* riverStorageRecords = nullptr;

private:
    void ReadSection();
    void ReadPondFlag();
    void ReadTuningSection();
    void BindGrids();
    void LayerOneThicknessFromSoil();
    void RegisterLayerGrids();
    void CreateControlPointFile();
    void ReleaseLayerGrids();
    void ReleaseTracerLayers();
    double** NewGrid();
    // Head of layer 1 from the soil model's groundwater level and the water
    // ponded on a saturated soil.
    double SoilHead(int r, int c) const;
    void StartSubStepHeads(int layer);
    void ExchangeLayerHalo(int layer, LayerGrid grid);
    void SolveLayer(int layer, int subStep);
    // The tracers' outflow concentrations of every layer below the first
    // (its solute is in the soil columns), from the concentrations at the
    // sub-step's start, their halos exchanged.
    void ComputeOutflowConcentrations(double dt);
    // The tracer views of a layer for its mixing.
    std::vector<GwTracerView> TracerViews(int layer) const;
    void RefuseHeadsThatAreNoNumbers(int layer, int subStep);
    // The same for the tracers' concentrations of the layer after their
    // mixing.
    void RefuseConcentrationsThatAreNoNumbers(int layer, int subStep);
    // Minus the position (row x (ncols + 1) + column) of the first solved
    // cell, in the order of the rows over every process, whose value in grid
    // is no finite number; minus infinity when there is none.
    double FirstCellWithNoNumber(double** grid);
    std::string StepDate() const;
    // "FATAL: in modul <name>: " + what + the first such cell, and 216.
    [[noreturn]] void RefuseNoNumbers(const std::string& what, double first);
    void RecordControlPoint();
    GwDomain Domain() const;
    GwLayerView View(int layer) const;
    bool ProgressLine() const;

    GwLineWork lineWork;
    // The own rows the line pass shares with other processes (found once:
    // the decomposition does not change during a run).
    std::optional<MPISharedRows> sharedLineRows;
    double subStepDt = 0;
    int haloFirstRow = 0;
    int haloLastRow = 0;
};

}  // namespace fluvor
