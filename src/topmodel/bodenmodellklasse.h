// The soil model of the TOPMODEL variant: per cell a saturation deficit from
// the sub-basin's mean deficit and the local topographic index, a root zone
// (with an inactive part), a drainage storage and an interflow storage; per
// sub-basin direct runoff through flow-time zones and a linear storage,
// interflow and base flow from the mean deficit (method 2 adds a slow base
// flow storage), summed into the runoff Qg that the routing model takes.
// Optionally lakes and an infinite-slope stability index. The runoff state
// goes to the section "[soil_model]" of the run's storage file.
#pragma once

#include <array>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "framework/first_row_error.h"
#include "framework/flow_time_queue.h"
#include "framework/model_statistic.h"
#include "framework/teilmodellklasse.h"
#include "framework/zone_sum.h"
#include "topmodel/topmodel_kernels.h"

namespace fluvor {

struct StatisticsRegistryEntry;

class bodenmodellklasse : public teilmodellklasse {
public:
    // Reads the section, registers the model's grids, sets up the flow-time
    // zones and the TOPMODEL state. Throws nothing: an int thrown inside
    // becomes errorCode, anything else 103; success leaves 0.
    bodenmodellklasse(int& errorCode, const ModuleContext& context, StatisticsRegistryEntry* registry, int capacity,
                      const std::string& sectionName = "soil_model");
    ~bodenmodellklasse() override;

    // End-of-run output (peak flow, the storage section when initialised)
    // and release of everything the constructor made.
    void DeleteModule() override;
    void CreateTracerGrids(int& errorCode, int tracerCountIn, TracerSpec* tracerSettingsIn,
                           StatisticsRegistryEntry* statisticsRegistry, int registryCount) override;
    void DeleteTracerGrids() override;
    [[noreturn]] virtual void StorageMismatchError(const std::string& valueName, double control, double stored);
    // Appends "[soil_model]" to the storage file in the output directory.
    virtual void WriteStorageFile();
    // Restores the flow-time records and the direct-runoff storage from the
    // storage file in the initial-state directory.
    virtual void ReadStorageFile();
    // The storage-file name when the model is on.
    virtual std::optional<std::string> GetStorageFileName();
    // Qg (rows 0..1, row 0 the runoff per sub-basin) when the switch is 1.
    virtual double** GetSubbasinRunoff();
    // One step of the water balance; 0.
    virtual int ComputeSoilWaterBalance(long minute, long hour, long day, long month, long year);
    virtual void FlushStatistics();
    virtual void ReadLakeParameters(const std::string& sectionText);
    virtual void SetInterceptionFirst(int flag);
    // Glacier sub-basins take their glaciers' runoff from the snow and
    // glacier model: without it they are a configuration error (FATAL, 17).
    void RequireGlacierModel(bool snowModelOn);
    void SelectWaterInputGrid(int flag);
    // A run that reads its storage grids continues the root zone of its
    // state: where this run's usable field capacity ("available_soil_moisture")
    // differs from the one the state's moisture is a share of, the root zone
    // keeps the water it held, and what it cannot hold goes to the drainage
    // storage (a WARNING says how much). A capacity derived from the soil
    // table (derived set) is derived over the root depths the state's was,
    // so that a chain of runs keeps the capacity of the run in one piece.
    // Called once, after construction and before the first step.
    void FitRootZoneToState(bool derived);

    // Per sub-basin (index 1..n, entry 0 unused).
    // The value rows of the parameter table, in control-file order.
    enum TableRow { kRowM, kRowTkorr, kRowKkorr, kRowQD, kRowSHmax, kRowQI, kRowQBB, kRowAlpha, kRowQBBini,
                    kRowSUZini, kRowSDini, kRowPgrenz, kRowRrueck, kRowQDsnow, kTableRows };
    // Their names, as the control file's comments and the messages give them.
    static constexpr const char* kTableRowNames[kTableRows] = {
        "m", "Tkorr", "Kkorr", "k_ELS_QD", "SHmax", "k_ELS_QI", "k_ELS_QBB", "alpha", "QBBini", "SUZini", "SDini",
        "Pgrenz", "Rrueck", "QDsnow"};
    struct Subbasin {
        double code = 0;
        TopmodelParameters p;
        // The rows as the control file gives them (m in metres, the storage
        // constants in hours, Pgrenz per hour), before their conversion.
        std::array<double, kTableRows> written{};
        double QBBini = 0;
        double SUZini = 0;
        double SDini = 0;
        double meanIndex = -9999;  // lambda bar
        double QB0 = 0;
        double QB = 0;
        double QD = 0;       // outflow of the direct-runoff storage (state)
        double arriving = 0;  // direct runoff reaching the outlet in the step
        double QI = 0;
        double QBB = 0;
        double slowRecharge = 0;
        double meanRecharge = 0;
        double meanDeficit = 0;  // S bar
        bool glacier = false;
    };

    int subbasinCount = 0;
    int maxSubbasinCode = 0;
    double** subbasinGrid = nullptr;
    int method = 1;
    std::vector<Subbasin> subbasins;
    // Qg[0][i]: runoff of sub-basin i in the step; rows 0..1, columns 0..n+1.
    double** Qg = nullptr;
    std::vector<FlowTimeQueue> flowTimeZones;
    std::string storageFileName;
    int interceptionFirst = 0;

    // Grids of the neighbours.
    double** conductivity = nullptr;  // mm per step after set-up
    double** topoIndex = nullptr;     // m (lambda - lambda bar) after set-up
    double** soilStorage = nullptr;   // SB
    double** fieldCapacity = nullptr;  // nFK, mm
    double** waterInput = nullptr;
    double** iceFirn = nullptr;
    double** snowSolid = nullptr;
    double** flowTimes = nullptr;
    double** soilTypes = nullptr;
    std::vector<double**> rootDepth;  // layers 1..N (entry 0 unused)
    double** lakeCodes = nullptr;
    double** maxPonding = nullptr;
    double** pondingTop = nullptr;
    // The infiltration model's excess, added to the direct runoff.
    double** infiltrationExcess = nullptr;

    // Own grids.
    struct OwnGrid {
        double** data = nullptr;
        int index = 0;
    };
    OwnGrid SD, SUZ, SIF, SBia, nFKia, SSP, SBold, directflow, interflow, peakflow;

    // Slope stability.
    bool slopeStability = false;
    double** rootCohesion = nullptr;
    double** soilCohesion = nullptr;
    double** wetDensity = nullptr;
    double** frictionAngle = nullptr;
    double** soilDepth = nullptr;
    double** slopeAngle = nullptr;
    double** stabilityIndex = nullptr;

    int lakeFlowControl = 0;
    int lakeMethod = 0;

    // The root depths (m) a usable field capacity derived from the soil
    // table was computed over; none when the capacity is given.
    double** fieldCapacityRootDepth = nullptr;

    enum Statistic { kQD, kQI, kQB, kQBB, kQg, kSB, kSUZ, kSIF, kSD, kStatisticCount };
    ModelStatistic statistics[kStatisticCount];

    // The capillary-flow fault of a cell, recorded inside the parallel loop.
    struct CapillaryFault {
        int row = 0;
        int column = 0;
        double G = 0, H = 0, SSP = 0, nFK = 0, SB = 0, SD = 0;
    };

protected:
    int NextFreeEntry();
    double** NewGrid(double inside);
    bool HasZone(int r, int c) const { return subbasinGrid[r][c] != nodata; }
    // One step of a statistic of a grid over every cell with a zone value.
    void CompleteGridStatistic(ModelStatistic& statistic, double** grid);

private:
    struct GridName {
        std::string fileName;
        int writeCode = 0;
    };
    void Construct(StatisticsRegistryEntry* registry, int capacity);
    void ReadSettings(std::vector<GridName>& grids, std::vector<GridName>& stats);
    void ReadParameterTable();
    // The values of the next row of the parameter table, one for each listed
    // zone (listed, by zone index), from one line; place is set to where that
    // line stands. A line with fewer or more values is the table's error.
    std::vector<double> ReadTableRow(const char* rowName, const std::vector<char>& listed, std::string& place);
    void BindInputs();
    void SetupFlowTimeZones();
    void OpenStatistics(const std::vector<GridName>& stats, StatisticsRegistryEntry* registry, int capacity);
    void MakeGrids(const std::vector<GridName>& grids);
    void InitialiseTopmodel();
    // A Tkorr whose base-flow scale QB0 is no finite runoff, and a cold
    // start whose initial deficit lies so far below 0 that the base flow it
    // gives leaves the range of numbers: the parameter table's error.
    // Refuses the recession parameter m of s when it spreads the deficit of
    // cell (r, c) (its index already scaled by m) beyond the no-data value;
    // largestIndex is the largest index of the sub-basin's cells.
    void RefuseDeficitSpread(const Subbasin& s, int r, int c, double largestIndex);
    // Where each row of the parameter table stands in the control file
    // (ControlFilePlace).
    std::array<std::string, kTableRows> parameterPlaces;
    void CheckBaseflowScale(const Subbasin& s);
    void CheckInitialBaseflow(const Subbasin& s);
    void BindGlacierFlags();
    // Glacier and lake cells keep resting soil stores (full root zone, empty
    // drainage and interflow storages), from the set-up on, so that they
    // neither make nor take water.
    void RestCell(int r, int c);
    void RestGlacierAndLakeCells();
    void BindSlopeStability();
    // Index of the entry named name among every entry 1..999, 0 when absent.
    int FindAnyEntry(const std::string& gridName) const;
    void Register(OwnGrid& g, const std::string& fileName, const std::string& gridName, int writeCode);
    void ReleaseGrids(bool freeEntries) noexcept;
    // The usable field capacity and the root depths it was derived over, as
    // sections of the storage file.
    void WriteRootZoneState(std::FILE* f) const;
    // The same derivation as the configuration's, over root depths given.
    void DeriveFieldCapacity(double** depths);
    void RefuseStateRootDepths(const std::string& path) const;
    double CellArea(int r, int c) const {
        return relCellArea != nullptr && relCellArea[r][c] > nodata ? relCellArea[r][c] : 1.0;
    }
    void CellLoop(FirstRowError<CapillaryFault>& fault);
    void PrepareBlocks();
    void CombineBlocks();
    void SubbasinStep();
    void WriteStatistics();
    [[noreturn]] void ReportCapillaryFault(const CapillaryFault& f);

    // Per sub-basin sums of the step: n, sx and RelCellSum.
    std::vector<ZoneSum> deficitSums, interflowSums, slowSums, rechargeSums;

    // The cell loop runs over blocks of a fixed number of rows; each block
    // sums its cells on its own, and the blocks are added in their order
    // afterwards, so the sums do not depend on the thread count.
    static constexpr int kBlockRows = 8;
    struct BlockSums {
        // Per sub-basin: deficit, interflow, recharge, slow recharge.
        std::vector<ZoneSum> subbasin[4];
        // The flow-time records of every sub-basin one after another (n, sx
        // and RelCellSum used).
        std::vector<FlowTimeZone> zones;
    };
    std::vector<BlockSums> blocks;
    // First entry of each sub-basin's records in BlockSums::zones.
    std::vector<std::size_t> zoneOffset;
};

}  // namespace fluvor
