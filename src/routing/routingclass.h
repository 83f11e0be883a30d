// One routing element: the outlet of one sub-basin with everything that
// delivers water to it. Channels (tributary outflows, summed tributaries,
// inflows) each have a water-level/discharge table of a rectangular main
// channel with flood plains; every step the element delays each channel's
// input by the table's travel time, passes it through the linear storages of
// main channel and flood plain, and adds it with the sub-basin's own runoff to
// the outflow of the sub-basin. The arrays that join the elements belong to the
// routing model; the element keeps pointers to them.
#pragma once

#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "framework/model_object.h"
#include "routing/reservoir_list.h"
#include "routing/sp_class.h"

namespace fluvor {

struct AbfrelRecord;
class AL_class;
class ControlFile;
struct RiverStorageRecord;
struct TracerSpec;
struct ZoneSum;
class TimeSeriesTable;
class ControlFile;

// The water-level/discharge table of one channel and its routing state. Per-row
// arrays have n + 2 entries (rows 1..n + 1).
struct wqtab {
    std::vector<double> q, qmm, Q, v, vm, vf, t, Rm, Rf, dm, df, qf;
    std::vector<int> delta;
    // The largest delta of any row: each sub-channel's segment of the flow
    // arrays holds it and the a values of a step, so a row slower than the
    // first (water spread over the flood plains) still fits its segment.
    int maxDelta = 0;
    double nsub = 0;
    int nstore = 0;
    // Routing state per sub-channel 1..nsub.
    std::vector<int> ptr;
    std::vector<std::vector<double>> stor;  // [tracer][sub-channel]
    std::vector<double> qvzuq;
    std::vector<std::vector<double>> Qaus;  // [sub-channel 0..nsub+1][sub-interval 0..a+1]
    // Concentration of each tracer in the water the main channel and flood
    // plain hold behind Qaus (and of what they released last):
    // [tracer 1..nt][sub-channel][sub-interval].
    std::vector<std::vector<std::vector<double>>> Caus;
    // rowFloor[r]: the smallest x (mm per time step) that GetTableRow puts in
    // row r or above (r = 2..n + 1), so that the step finds rows without a
    // logarithm; rowHint: the last row found per sub-channel and lookup, where
    // the next search starts. Neither changes a result.
    std::vector<double> rowFloor;
    std::vector<int> rowHint;  // [2 j] input row, [2 j + 1] retention row
};

// What the element needs of the run besides its description.
struct RoutingElementContext {
    DiagWriter* writer = nullptr;
    int nSub = 0;
    double timeStep = 60;
    // Sub-intervals per step of the routing model.
    int subIntervals = 1;
    double nodata = -9999;
    AbfrelRecord* abfrel = nullptr;
    const int* zoneIndex = nullptr;
    int maxZoneCode = 0;
    int tracerCount = 0;
    TracerSpec* tracerSettings = nullptr;
    int lakeFlag = 0;
    int lakeStateFlag = 0;
    // The soil model read the water standing on its cells (its grid of
    // ponds) while the lakes start from V0: a lake that held water there is
    // said to start afresh.
    bool pondStateRead = false;
    // With several processes a lake's cells are complete on process 0 only
    // after the first gather: its start state is taken and levelled then
    // (LevelLakes), not when the description is read.
    bool deferLakeLevelling = false;
    std::string outputDirectory;
    // Start date of the run: file inflows begin at its row.
    int startYear = 0, startMonth = 0, startDay = 0, startHour = 0, startMinute = 0;
    // Grid geometry, lake grids and time shift for the reservoirs.
    const ReservoirGridSet* reservoirGrids = nullptr;
    // The description, its sub-basin and the control file, as the messages
    // that refuse a value of the description name them.
    std::string descriptionPlace;
};

// The counts of one description.
struct RoutingElementCounts {
    int nOL = 0;
    int nSUM = 0;
    int nAmp = 0;
    int nZL = 0;
    int nAL = 0;
    int nSP = 0;
};

class routingclass : public modelobject {
public:
    // errorCode: 0, or the code of a failure (reported through the writer).
    routingclass(int& errorCode, const RoutingElementContext& context, const RoutingElementCounts& counts,
                 int ownCode, double tgArea, double tgDivisor);

    void DeleteModule() override;

    // Stores channel k (1..) and builds its table; returns nstore. flag 1 for
    // tributary channels (discharge per area divisor), 0 for inflows. values:
    // storage constants of main channel and flood plain [h], widths of main
    // channel and flood plains [m], bankfull depth [m], Strickler coefficients
    // of main channel and flood plains, slope [m/m], length [m], catchment
    // area [km2]. Throws 17 for a table range that cannot form a ladder, and
    // for a table with a row that is no finite number or a travel time of
    // more time steps than any river channel takes.
    virtual int BuildWqTable(int k, int code, const int* codeList, int a, int routingMode, const double values[10],
                             double qmin, double qmax, double intervals, int areaDivisorFlag);
    // Fixed-point iteration of the Manning-Strickler velocity of a
    // rectangular section of width b carrying Q.
    virtual double ManningIteration(double Q, double b, double& h, double& R, double& v, double kst,
                                    double sqrtSlope, double tolerance, int maxPasses);
    // Row 1..n + 1 of channel k's table for x mm per time step.
    virtual int GetTableRow(int k, double x);
    // GetTableRow by the row thresholds of channel k, searched from `hint`,
    // which it updates.
    int TableRowNear(int k, double x, int& hint) const;
    virtual int GetMaxStorageElements(int m);
    virtual void CheckArea();
    // One file per channel in the working directory; a file that cannot be
    // opened is FATAL (18).
    virtual void WriteWqTables();

    virtual double MaxOfSubIntervals(const double* series);
    virtual double TracerMass(double concentration, double volume);
    virtual double MixConcentration(double c1, double c2, double w1, double w2);
    virtual double EnrichConcentration(double concentration, double volume, double loss);
    virtual double DischargeToMm(double Q, double area, double timeStepMinutes);
    virtual double MmToDischarge(double mm, double area, double timeStepMinutes);

    ~routingclass();
    // Inflow z (1..nZL) of channel k: mode 1 constant, 3 internal, 4 file
    // (a table with the discharge in m3/s and the tracer values from the
    // value column that column names, counted with the four date columns;
    // rows before startRow skipped, then the run's start date searched:
    // 37 for a file that cannot be opened, 38 for start row, date or columns).
    virtual void SetInflow(int k, int number, int mode, const std::string& file, int startRow, double constant,
                           int column);
    // The file inflows of the step into stepFlows[t][nSub + number]: the row's
    // date must be the step's (36), the data must last (39); -9998 and below
    // count as 0.
    virtual void ReadInflows(double** stepFlows, long year, long month, long day, long hour, long minute);
    // A spin-up's next pass: the file inflows and the abstractions' input
    // tables start again at the run's start date.
    void RewindInflows();
    // Abstraction entry k (counted over the channels and inflows before it):
    // the "AL" at position at of the description text, its number and its
    // options; intervalEndOffsetHours is the run's time shift, output files
    // go to outputDirectory unless their names say otherwise.
    virtual void SetAblaufModus(int k, const std::string& text, std::size_t at, double intervalEndOffsetHours,
                                const std::string& outputDirectory);
    // Reservoir entry k: finds the next "SP" of text from pos, reads its code
    // and options and sets the reservoir up (lake table, output file, state).
    virtual void SetSpeicherParams(int k, const std::string& text, std::size_t& pos);
    // The lakes' start state from their cells (when states are read) and the
    // levelling of their volume over the cells, with the first outflows; for
    // runs whose lake cells reach process 0 only with the first gather.
    void LevelLakes();
    // The start state of reservoir r before its first outflow: from its
    // lake cells or V0, levelled over the cells.
    void TakeLakeStartState(SP_class& r);
    virtual void ReadReservoirRules(ControlFile& controlFile);
    virtual void RegisterReservoirs(ReservoirMap& map);
    // Enters only the last reservoir, the one at the outlet.
    virtual void RegisterHydraulicConnection(ConnectionMap& map);
    // First release of every reservoir, at most its volume within one step.
    virtual void InitReservoirOutflows();

    virtual void SetIrrigationRecords(ZoneSum* records);
    // Keeps the records and fills those of the element's channels from the
    // river the set-up left (river[t][i]: the step values as the last initial
    // pass routed them; none: the step arrays).
    virtual void SetRiverStorageRecords(RiverStorageRecord* records, int elementNumber,
                                        double* const* river = nullptr);
    virtual void FillRiverStorageRecords();
    virtual void SetMaxIrrigationArrays(double** maxIrrigation, double** maxIrrigationFromReservoirs);
    // Per sub-basin 1..n, cleared with the offers each step: whether the
    // irrigation water of the step has been taken out of its river.
    void SetIrrigationTaken(char* taken);
    virtual void FlushOutputs();
    virtual void CollectReservoirs(ReservoirList& reservoirs);

    // stepFlows[t][i], subIntervalInputs[t][s][i], flowArrays[t][i],
    // observedWindow[row 0..20][column], observedColumn[i].
    virtual void BindFlowArrays(double** stepFlows, double*** subIntervalInputs, double*** flowArrays,
                                double** observedWindow, int* observedColumn);
    virtual void InitSubChannels();
    // month 0 marks the initial routing: no withdrawals, no records.
    virtual void Route(long year, long month, long day, long hour, long minute);

    // The element's part of the storage file: flow arrays, sub-channel
    // outflows and flood-plain shares of every channel and inflow, written
    // with round-trip precision.
    virtual void WriteState(std::FILE* file);
    // The irrigation water (and its solute per tracer) the outlet still owes
    // the land: water first, then tracers 1..nt.
    std::vector<double> IrrigationDebt() const;
    void SetIrrigationDebt(const std::vector<double>& debt);
    // Reads the element's part (layout 1 without, layout 2 with the time-step
    // line and the layout numbers of every block head); a mismatch is FATAL 71
    // with the line position within the element.
    // Returns false when the file holds no solute of the channels' retention
    // (older files): it is then taken as the concentration the translation
    // released last.
    virtual bool ReadState(std::FILE* file, const std::string& path, int layout, double storedTimeStep);
    // Maps a stored block of another sub-channel layout onto the element:
    // mode 1 one flow array of tracer t and index d, mode 2 the sub-channel
    // outflows of channel k; storedCount stored sub-channels.
    virtual void ConvertState(std::FILE* file, int t, int k, int d, int storedCount, double storedTimeStep,
                              int mode);

    // Largest travel time of any row of the element's channels, hours.
    double LargestTravelTime() const;
    // Tributary indices of channel k in the order the kernel visits them ("&"
    // codes first, then the channel's own code).
    const std::vector<int>& ChannelIndices(int k) const { return channelIndices[static_cast<std::size_t>(k)]; }
    int ChannelCount() const { return nOL + nSUM + nZL; }
    // Index of sub-basin code, 0 for none.
    int IndexOf(int code) const;

    // Identity and counts.
    int ownCode = 0;
    int ownIndex = 0;
    int nSub = 0;
    int nOL = 0, nSUM = 0, nAmp = 0, nZL = 0, nAL = 0, nSP = 0;
    int nt = 0;
    int a = 0;
    double timeStepMinutes = 60;
    int routingMode = 0;
    int lakeFlag = 0;
    int lakeStateFlag = 0;
    bool pondStateRead = false;
    bool deferLakeLevelling = false;
    // Set by ReadState when the run keeps river storage records and the
    // state holds none for a channel.
    bool riverStorageMissing = false;
    double area = 0;
    double areaDivisor = 1;

    // Per channel 0..nOL + nSUM + nZL.
    std::vector<int> tributaryCode;
    std::vector<std::vector<int>> sumCodes;  // element 0 = count
    std::vector<double> rm, rf;
    std::vector<double> areaShare;           // nOL + nSUM + nZL + nAmp + 1 entries
    std::vector<double> mainWidth, floodWidth, mainStrickler, floodStrickler, bankfullDepth, sqrtSlope, length,
        catchmentArea, qminSpec, qmaxSpec, intervals, logStep;
    std::vector<wqtab> tables;
    // Per channel its tributary indices, kept so that a step allocates nothing.
    std::vector<std::vector<int>> channelIndices;

    // [tracer][0..a].
    std::vector<std::vector<double>> outlet;
    std::vector<std::vector<double>> work;
    // Decay of every tracer over the travel time of the last sub-channel routed.
    std::vector<double> decayFactor;

    // Inflows 1..nZL.
    std::vector<int> inflowNumber, inflowMode;
    std::vector<double> inflowConstant;
    std::vector<std::vector<double>> inflowValue;  // [tracer][z], m3/s
    // File inflows: table, file name and first value column per z.
    std::vector<std::unique_ptr<TimeSeriesTable>> inflowTables;
    std::vector<std::string> inflowFiles;
    std::vector<int> inflowFirstColumn;
    // The start row and the discharge column the description gives.
    std::vector<int> inflowStartRow, inflowColumn;
    // Opens inflow z's file and finds the run's start date in it (37, 38).
    void OpenInflowFile(int z);

    double abstractionSum = 0;

    // Abstractions at the outlet, 1..nAL (entry 0 takes no part).
    virtual void ReadAbstractionRules(ControlFile& file);
    // The abstraction withdrawal of the last step, mm per step.
    virtual double GetAbstractionSum();
    // Mode-9 lists of replaced abstraction numbers as positions in the array.
    void LinkReplacedAbstractions();
    // Step 6 of Route: every abstraction not driven by a reservoir takes its
    // share of available (mm per step); concentrations (null: the outlet's)
    // go with the water; with takeFromOutlet the outlet loses the amounts.
    void RouteAbstractions(long year, long month, long day, long hour, long minute, double available,
                           const double* concentrations, bool takeFromOutlet);
    void FlushAbstractionOutputs();
    void RescaleAbstractions(double zoneArea);
    std::vector<int> abstractionNumber;
    std::vector<std::unique_ptr<AL_class>> abstractions;
    std::vector<double> abstractionExchange;  // [tracer], m3/s and concentrations

    // Sub-basin code -> hydraulic connection flag of the routing model: a
    // tributary whose flag is set passes its inflow unchanged.
    const std::map<int, int>* connectionMap = nullptr;

    // Reservoirs 1..nSP in series at the outlet (entry 0 empty); they never
    // move, the routing model's maps point into them.
    std::vector<int> reservoirNumber;
    std::vector<std::unique_ptr<SP_class>> reservoirs;

private:
    // The records of the element's channels from the step values river[t][i].
    void FillRecordsFrom(double* const* river);
    // The checks of BuildWqTable on the table of channel k.
    void CheckWqTable(int k, double stepHours);
    // "FATAL: routing description of subbasin ..., channel k (its geometry):
    // what", exit code 17.
    [[noreturn]] void RefuseChannel(int k, const std::string& what);
    void CreateReservoirs(const RoutingElementContext& context);
    void FlushReservoirOutputs();
    void RouteReservoirs(long year, long month, long day, long hour, long minute);
    // The abstractions 1..nAL as the array the reservoirs take.
    AL_class** ReservoirAbstractions();
    // What the rule abstractions took from reservoir r goes to their inflows.
    void DeliverReservoirAbstractions(const SP_class& r, long year, long month, long day, long hour, long minute);
    // What the abstractions share with reservoirs: the last reservoir's water
    // less the irrigation it gives, mm per step.
    double ReservoirAvailable(bool withdraw);
    // The area (km2) over which the irrigation model counts the reservoir
    // water of this element: the own sub-basin's, whose cells ask for water
    // as a mean depth over it, not the whole area the element drains.
    double IrrigationArea() const;
    // Step 5 of the routing: the irrigation water the land took, and any it
    // still owes, leaves the outlet; share is word 3 and amount word 1 of
    // the outlet's irrigation record.
    void TakeOutletIrrigation(double share, double amount);
    std::vector<AL_class*> abstractionPointers;
    const ReservoirGridSet* reservoirGrids = nullptr;
    std::vector<double> reservoirInflow;

    // After reading states: where the water ends in every sub-channel.
    void RestorePointers();
    void EnsureOutletSeries(int subIntervals);
    std::vector<int> MakeChannelIndices(int k) const;
    void RouteSubChannel(int k, int j, int i);
    // The observation of sub-basin idx this step when it replaces the
    // simulated channel input (routing modes 1 and 2, a gauge column, a
    // value above the run's no-data value and above the gauge file's missing
    // mark), as it stands in the gauge's unit.
    bool ObservedInput(int idx, double& value) const;

    DiagWriter* diag = nullptr;
    double nodataValue = -9999;
    AbfrelRecord* abfrel = nullptr;
    const int* zoneIndexTable = nullptr;
    int maxCode = 0;
    TracerSpec* tracers = nullptr;
    int startYear = 0, startMonth = 0, startDay = 0, startHour = 0, startMinute = 0;

    // Bound arrays of the routing model and of other models.
    double** S = nullptr;
    double*** I = nullptr;
    double*** F = nullptr;
    double** observedWindow = nullptr;
    int* observedColumn = nullptr;
    double** maxirrig = nullptr;
    double** maxirrigFromReservoirs = nullptr;
    ZoneSum* irrigationRecords = nullptr;
    char* irrigationTaken = nullptr;
    // Whether sub-basin i's irrigation water has left its river in this
    // step: an outlet whose offer is 0 has given what it held all the same,
    // and the element below must not take it again. Without the flags the
    // offer tells, as it is set when the water is taken.
    bool IrrigationTaken(int i) const { return irrigationTaken ? irrigationTaken[i] != 0 : maxirrig[0][i] != 0; }
    void MarkIrrigationTaken(int i) {
        if (irrigationTaken) irrigationTaken[i] = 1;
    }
    // Irrigation water the land took at the outlet that the outlet did not
    // hold (mm per step over the outlet's measure) and its solute (that
    // water times the concentration the land took it at), per tracer: the
    // outlet pays it from the water of the next steps before it offers any.
    double irrigationDebt = 0;
    std::vector<double> irrigationDebtSolute;
    RiverStorageRecord* riverRecords = nullptr;
    int elementNumber = 0;
    // Flow arrays the element owns, one per channel, tributary index and tracer.
    std::vector<std::vector<double>> flowStore;
};

}  // namespace fluvor
