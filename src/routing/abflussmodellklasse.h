// The channel routing: the sub-basin runoff routed through the channel network
// of the routing descriptions to discharges at the sub-basin outlets, or, in
// routing-only mode, the runoff of a former run read back and routed. The
// network lives on process 0; the other processes keep the model inactive
// apart from the lake exchange. Abstractions take water out at the outlets;
// reservoirs and lakes pass the outflow of an element in series. The routing
// states go to the storage file at the end of a run and are read back at the
// start of the next.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "framework/abfrel_record.h"
#include "framework/module_context.h"
#include "framework/record_sequence.h"
#include "framework/routed_lakes.h"
#include "framework/routing_target.h"
#include "framework/teilmodellklasse.h"
#include "routing/reservoir_list.h"
#include "routing/sp_class.h"

namespace fluvor {

struct StatisticsRegistryEntry;
struct ZoneSum;
struct RiverStorageRecord;
class routingclass;
class routstatistic;
class zonalstatistic;
class TimeSeriesTable;

// "yyyy-mm-dd hh:mm" of the routing's messages.
std::string RoutingDateText(long year, long month, long day, long hour, long minute);

class abflussmodellklasse : public teilmodellklasse {
public:
    // The context carries the grid geometry of the unsaturated-zone model (of
    // the application in routing-only mode); readStatesFlag is the storage-file
    // read flag of the unsaturated-zone model (0 in routing-only mode).
    // errorCode is 0 on success; on failure it holds the code, which is also
    // thrown (103 for a failure without a code of its own).
    abflussmodellklasse(int& errorCode, const ModuleContext& context, StatisticsRegistryEntry* statisticsRegistry,
                        int statisticsCapacity, const std::string& sectionName, int tracerCount,
                        TracerSpec* tracerSettings, int readStatesFlag);
    ~abflussmodellklasse() override;

    // Writes the efficiency block of the discharge statistics when on and
    // initialised, then releases the model.
    void DeleteModule() override;
    // Per-tracer decay factors and concentration statistics of the routed water.
    void CreateTracerGrids(int& errorCode, int tracerCountIn, TracerSpec* tracerSettingsIn,
                           StatisticsRegistryEntry* statisticsRegistry, int registryCount) override;
    void DeleteTracerGrids() override;
    // Positions at which pattern occurs in text, overlapping ones included.
    virtual int CountOccurrences(const std::string& text, const std::string& pattern);
    // Keeps the storage-file name and, unless the read flag is 0, 2 or 4 or no
    // name is given, reads the routing states from the file in the
    // initial-state directory (64 when it cannot be opened, 71 without a
    // routing section or for a block that does not fit the network). With
    // the irrigation on it also reads what the rivers and reservoirs can give
    // it in the first step (72 when that section does not fit the network;
    // without the section, an INFO line and nothing).
    virtual void ReadStorageFile(const std::optional<std::string>& fileName, int readFlag);
    // Creates the storage file (the given name or "storage.ftz") in the output
    // directory with the routing section (and, with the irrigation on, what
    // the rivers and reservoirs can give it next); the other models append
    // theirs.
    virtual void WriteStorageFile();
    [[noreturn]] virtual void StorageMismatchError(const std::string& what, const std::string& controlValue,
                                                   const std::string& storedValue);
    std::optional<std::string> storageFileName;
    // Checks the abstractions and, unless states are read, routes the
    // initialisation discharges.
    virtual void InitializeRouting();
    // A spin-up's next pass: every input the routing reads by date (the
    // inflow files, the abstractions' input tables, the observed discharges)
    // starts again at the run's start date.
    void RewindDatedInputs();
    // The sub-basin runoff Qg[tracer][subbasin] to route; none in routing-only
    // mode builds it from the former run's file.
    virtual void SetQg(double** qg);
    virtual void SetRiverStorageRecords(RiverStorageRecord* records);
    virtual RoutingTarget* GetRoutingTarget();
    virtual AbfrelRecord* GetAbfrel();
    virtual void SetDischargeMeasure(int measureIn);
    virtual void SetIrrigationRecords(ZoneSum* records);
    // Water available for irrigation [tracer][subbasin], from the channels and
    // from reservoirs; none when off.
    virtual double** GetMaxIrrigation();
    virtual double** GetMaxIrrigationFromReservoirs();
    virtual void FlushStatistics();
    virtual void RouteStep(long minute, long hour, long day, long month, long year);
    virtual void ReadLakeModelSection(const std::string& section);
    // Binds the lake grids and counts the lake cells of every process.
    virtual void BindLakeGrids();
    // The lakes the routing computes, on every process once BindLakeGrids
    // ran; none when lakes are not modelled (nor in a spin-up or
    // routing-only mode).
    const RoutedLakes& GetRoutedLakes() const { return routedLakes; }
    // After the states are read, on every process: the lake cells of the
    // other processes get the water process 0 spread from the lakes' stored
    // volumes.
    void ShareLakeCells();
    // Tells the lakes what the "baseflow" grid holds when they read it: a
    // rate (the groundwater model runs) or the soil model's depth per
    // sub-step, of which it makes soilSubSteps in a step. pondExchange: the
    // soil model writes the lake cells' pond exchange into "q_downext".
    void SetBaseflowUnit(bool rate, int soilSubSteps, bool pondExchange = false);
    // Process 0's lake codes to every process (BindLakeGrids).
    void ShareRoutedLakes();
    // Gather targets for the lake grids that process 0 holds only in part.
    void MakeLakeGatherTargets();
    // The lake cells' values of the other processes to process 0.
    void GatherLakeGrids(bool withWaterInput);
    // The solute of the water standing on the lake cells (level 0 of the
    // soil model's tracer stacks) into process 0's grids the lakes work on,
    // and back into the stacks of every process once the lakes changed it.
    void GatherLakeSolute();
    void ShareLakeSolute();
    // Appends every reservoir of every routing element.
    virtual void CollectReservoirs(ReservoirList& reservoirs);
    // Routing-only mode: the former run's runoff file. Without one (the model
    // off) the date is unknown (-9999) and the data end at once.
    virtual void SetupRoutingOnlyInput();
    // Takes the next record of the former run's file: one whose date is not
    // the previous record's plus the record step ends the run with 52,
    // naming the file, the line and both dates.
    virtual void ReadNextRecord();
    virtual bool IsEndOfData();
    // Minutes from each record of the former run's file to the next: the
    // model's time step (0 where it is not known: the records then only have
    // to go forward in time).
    void SetRecordStep(int minutes) { routingOnlyStep = minutes; }
    // Whether the file has a record for the next step, asked before the step
    // of the current record is computed (every process gets process 0's
    // answer). Where the file ends before the end date, a WARNING names it
    // and its last record (RunsOut).
    Continuation LookAhead();
    virtual void GetCurrentDate(long& minute, long& hour, long& day, long& month, long& year);

    // Lake cells per MPI process, filled by BindLakeGrids when lakes are
    // modelled; none otherwise.
    std::unique_ptr<std::int64_t[]> lakeCellsPerMPIRank;
    // 0: lakes not modelled.
    int lakeSwitch = 0;
    RoutedLakes routedLakes;
    // 1 on process 0; the section's switch on the other processes.
    int routingRequested = 0;
    // The run's tracers, known on every process: the lake exchange carries
    // their concentrations, and every process must take part in as many
    // gathers as process 0 (tracerCount is set only where the network is).
    int lakeTracerCount = 0;
    int readStatesFlag = 0;
    bool pondStateOnly = false;

    // Section settings.
    int routingMode = 0;
    double qminSpec = 0;
    double qmaxSpec = 0;
    double tableIntervals = 0;
    int subIntervals = 0;
    // Where the control file gives the count (ControlFilePlace), once read.
    std::string subIntervalsPlace;
    std::string qstatFile;
    int qstatWriteCode = 0;
    std::string observedFile;
    std::vector<int> ObservedColumn;
    int rSquareOffset = 0;
    int measure = 0;

    // Network.
    int nD = 0;
    int totalOL = 0, totalAmp = 0, totalSUM = 0, totalZL = 0, totalAL = 0, totalSP = 0;
    std::vector<std::unique_ptr<routingclass>> elements;
    RoutingTarget routingTarget;
    AbfrelRecord abfrel;
    std::map<int, int> ConnectionMap;
    ReservoirMap reservoirMap;
    // Geometry and lake grids the reservoirs work on.
    ReservoirGridSet reservoirGrids;

    // Step arrays: StepFlows[t][0..nSub + nZL + nAL + 2],
    // SubIntervalInputs[t][s][0..nSub + nZL], FlowArrayTable[t][0..nSub + nZL].
    double** Qg = nullptr;
    double** StepFlows = nullptr;
    double*** SubIntervalInputs = nullptr;
    double*** FlowArrayTable = nullptr;
    // Rows 0..20, columns 0..observed value columns; row 10 is the step's.
    double** ObservedWindow = nullptr;
    // [0 linear, 1 logarithmic][offset 0..20] -> 6 x (nSub + 1) sums.
    std::vector<double> FitSums[2][21];

private:
    void ReadSection();
    void CountDescriptions();
    // A description line whose entry key is written in another letter case
    // ends the run, naming its line of the control file.
    void RefuseOtherCaseEntryLine(const std::string& line, long lineNumber);
    void BuildDescriptions();
    void BuildDescription(int number, const std::string& text);
    void SetUpStatistics();
    void OpenObservations();
    void CompareWithObservations();
    void FillWindowRow(int row);
    // mm per time step of sub-basin i into the measure of the statistics.
    double ToMeasure(int i, double mm) const;
    [[noreturn]] void Fail(int code, const std::string& message);
    void AllocateStepArrays();
    bool EndOfDataOnRoot();
    Continuation LookAheadOnRoot();
    // A file that cannot be opened, or a row that cannot be read, ends the
    // run with 1400, naming the row.
    [[noreturn]] void RefuseRoutingOnlyFile();
    // The surface routing's total-runoff statistics file (output directory
    // in front) where the control file has that model on, else empty.
    std::string SurfaceRoutingRunoffFile();
    // The table's current row becomes the record of the step, and the table
    // moves on to the row after it: the look-ahead of the input.
    void TakeRoutingOnlyRow();
    // The row after the step's record: none at the end of the file, nor at a
    // row that cannot be read.
    bool NextRoutingOnlyRow(CalendarDate& date, std::int64_t& line) const;
    void RouteOnRoot(long minute, long hour, long day, long month, long year);
    // Ends the run with 219 when element e routed a discharge or tracer
    // concentration that is no finite number (a state value beyond what the
    // routing can hold): it would reach the statistics, the river records
    // and the next state as inf or nan.
    void RefuseNonFiniteRouting(int e, long year, long month, long day, long hour, long minute);
    void RegisterPrecOnLakes();
    // Every internal inflow takes the water of exactly one internal
    // abstraction of another description (300 to 303 otherwise).
    void LinkAbstractions();
    void BindReservoirGrids();
    // Rules, maps and first outflows of every reservoir.
    void SetUpReservoirs();
    // Area factors and divisors, tributary order, receivers and elements of
    // the sub-basins, cleared.
    void AllocateNetworkTables();
    // The arrays of water available for irrigation, tracer rows 0..tracers.
    void AllocateIrrigationArrays(int tracers);
    // On process 0 when on; on the other processes when the section asks for
    // routing, as copies the irrigation model fills from process 0.
    bool HandsOverIrrigationArrays() const;

    StatisticsRegistryEntry* registry = nullptr;
    int registryCapacity = 0;
    int nSub = 0;
    // Arrays behind the pointers above.
    std::vector<int> tributaryOrderStore, receiverStore, elementStore;
    std::vector<double> areaFactorStore, areaDivisorStore;
    std::vector<std::vector<double>> maxirrigStore, maxirrigReservoirStore;
    std::vector<double*> maxirrigRows, maxirrigReservoirRows;
    // Per sub-basin 0..n: its irrigation water has been taken from its river
    // in this step.
    std::vector<char> irrigationTaken;
    std::vector<double> zeroArray;
    std::vector<std::vector<double>> stepFlowStore;
    // The step values as the last initial pass left them, before the
    // sub-basins' own runoff was put back: the river the first step finds.
    // Empty when no initial pass ran.
    std::vector<std::vector<double>> setUpRiver;
    std::vector<double*> stepFlowRows;
    std::vector<std::vector<std::vector<double>>> subIntervalStore;
    std::vector<std::vector<double*>> subIntervalRows;
    std::vector<double**> subIntervalPlanes;
    std::vector<std::vector<double*>> flowArrayRows;
    std::vector<double**> flowArrayPlanes;
    std::vector<std::vector<double>> windowStore;
    std::vector<double*> windowRows;
    ZoneSum* irrigationRecords = nullptr;
    RiverStorageRecord* riverRecords = nullptr;
    std::vector<double> subDecay;

    // Statistics.
    std::vector<ZoneSum> routingZones;
    std::unique_ptr<routstatistic> qstat;
    int qstatIndex = -1;
    std::unique_ptr<TimeSeriesTable> observedTable;
    int observedColumns = 0;
    int stepCounter = 0;
    // Rows of the observation window read past the end of the file; 11 (no
    // file, or the current step past the end) ends the comparison.
    int endOfObservations = 11;
    int obsYear = 0, obsMonth = 0, obsDay = 0, obsHour = 0, obsMinute = 0;
    std::vector<std::vector<ZoneSum>> tracerZones;
    std::vector<std::unique_ptr<zonalstatistic>> tracerStatistics;
    // The statistic of tracer i ("<path><name><part>.<ext>", its statcode)
    // over the sub-basins, whose records it sets up in zones, with the given
    // title.
    std::unique_ptr<zonalstatistic> MakeTracerStatistic(int i, const char* part, std::vector<ZoneSum>& zones,
                                                        const char* title, StatisticsRegistryEntry* statisticsRegistry,
                                                        int registryCount);
    // Per tracer 1..n, on process 0 with lakes: the solute the lakes took from
    // their cells in the step (rain, the ponds' exchange with the soil),
    // concentration unit x mm over each sub-basin ("<path><name>lakes.<ext>"),
    // which the land gives the channels there.
    std::vector<std::vector<ZoneSum>> lakeSoluteZones;
    std::vector<std::unique_ptr<zonalstatistic>> lakeSoluteStatistics;
    ReservoirList solutesLakes;
    void CreateLakeSoluteStatistics();
    void CompleteLakeSoluteStatistics(long minute, long hour, long day, long month, long year);

    // Lakes: lakeGrids[0] "lake_codes", then the grids gathered every step
    // (ponding storage first).
    std::vector<int> lakeGrids;
    int lakeWaterInput = 0;
    int precOnLakesIndex = 0;
    double** precOnLakes = nullptr;
    // A constructor that fails after making the lake grid ends without the
    // destructor; its members are still destroyed, and this one frees the grid.
    struct LakeGridGuard {
        double*** grid;
        const int* rows;
        const int* cols;
        ~LakeGridGuard();
    } precOnLakesGuard{&precOnLakes, &nrows, &ncols};
    // Per entry of lakeGrids, on process 0 of a run on several processes:
    // a grid of every row that the gather fills where the registered grid
    // holds only the process's own rows (the reservoirs read it in its place);
    // null where the registered grid holds every row.
    std::vector<double**> lakeGatherTargets;
    std::vector<LakeGridGuard> lakeGatherGuards;
    // Per tracer 1..n the registry entry of the soil model's stack whose
    // level 0 holds the solute of the water standing on each cell: a lake's
    // pond on its cells. Known on every process.
    std::vector<int> lakeSoluteStacks;
    // On process 0, per tracer, a grid of every row with that solute on the
    // lake cells: the reservoirs read and write it, and it goes back to the
    // stacks after every use (null on the other processes).
    std::vector<double**> lakeSolute;
    std::vector<LakeGridGuard> lakeSoluteGuards;
    void FindLakeSoluteStacks();

    // Routing-only input.
    std::vector<std::vector<double>> ownQgStore;
    std::vector<double*> ownQgRows;
    std::string routingOnlyFile;
    std::unique_ptr<TimeSeriesTable> routingOnlyTable;
    int inYear = -9999, inMonth = -9999, inDay = -9999, inHour = -9999, inMinute = -9999;
    // The file's line of the step's record.
    std::int64_t routingOnlyLine = 0;
    int routingOnlyStep = 0;
    int inputEndCounter = 0;

    std::vector<std::string> descriptionTexts;
    // Per description, where each of its lines begins in its text and the
    // line of the control file it stands on: a refusal names that line.
    std::vector<std::vector<std::pair<std::size_t, long>>> descriptionLines;
    std::string progressText;
    long lastProgressDay = -1;
    std::string lineBuffer;
};

}  // namespace fluvor
