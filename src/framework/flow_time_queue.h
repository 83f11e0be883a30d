// Flow-time zones: the runoff a cell releases in a step reaches its sub-basin's
// outlet after as many steps as its zone number. One queue per sub-basin (and
// per runoff component and tracer) carries the contributions towards the
// outlet, one zone per step; what arrives passes a single linear storage.
// The soil model, the surface routing and the TOPMODEL soil model all route
// their sub-basin runoff through this one mechanism.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace fluvor {

class DiagWriter;

// One zone of a queue: five doubles in this order, as they are written to the
// storage content files and exchanged between processes.
struct FlowTimeZone {
    // At set-up the number of cells of the zone (sum of relative cell areas);
    // during the run the count of contributions.
    double n;
    // Sum of the weighted contributions.
    double sx;
    // The zone number.
    double zonenwert;
    // Share of the sub-basin's cells in the zone.
    double rel;
    // Sum of the weights of the contributions (relative cell areas at set-up).
    double RelCellSum;
};

static_assert(sizeof(FlowTimeZone) == 5 * sizeof(double));

// The zone a cell with the given flow-time value contributes to. Cells of
// zone 0 (flow time below one step) reach the outlet in the next step with
// those of zone 1, so they count to zone 1. A value below 0 is no zone: -1.
int FlowTimeZoneOf(double flowTimeValue);

// The queue of one sub-basin: records 0 to ZoneCount(); record z holds what
// reaches the outlet in z steps. Record 0 stays outside the queue.
class FlowTimeQueue {
public:
    FlowTimeQueue() = default;
    // zoneCount zones (at least 1), every field 0.
    explicit FlowTimeQueue(int zoneCount) { Reset(zoneCount); }
    void Reset(int zoneCount);

    int ZoneCount() const { return static_cast<int>(records.size()) - 1; }
    // Records 0 to ZoneCount(), contiguous (for the reductions between processes).
    FlowTimeZone* Records() { return records.data(); }
    const FlowTimeZone* Records() const { return records.data(); }
    FlowTimeZone& operator[](int zone) { return records[static_cast<std::size_t>(zone)]; }
    const FlowTimeZone& operator[](int zone) const { return records[static_cast<std::size_t>(zone)]; }

    // Set-up: a cell of zone (1..ZoneCount()) with relative area weight.
    void CountCell(int zone, double weight) {
        records[static_cast<std::size_t>(zone)].n += weight;
        records[static_cast<std::size_t>(zone)].RelCellSum += weight;
    }
    // Sum of n over the zones 1 to ZoneCount() (the sub-basin's cells after
    // counting).
    double CountedCells() const;
    // zonenwert = z and rel = n / total in zones 1..ZoneCount(); total 0
    // leaves every rel at 0.
    void SetShares(double total);
    // Copies zonenwert and rel of zones 1..ZoneCount() from other (same size).
    void CopyShares(const FlowTimeQueue& other);
    // Stands in for the water still under way at the start of a run: zone z
    // then holds the totals of zones z..ZoneCount() in n and RelCellSum, so
    // zone 1 weighs the whole sub-basin. Each cell counts as often as it adds
    // to its zone in a step (contributionsPerStep, the sub-steps of the
    // step): a zone's mean at the outlet divides its water by the weight of
    // all the contributions it carries, and a primed zone lighter than the
    // steps that fill it would hand on more water than its cells gave. Where
    // this process does not own the primed weights (processes other than 0,
    // whose zone 1 is summed with process 0's every step) the weights are
    // cleared instead, so that they count once whatever the number of
    // processes.
    void Prime(bool ownsPrimedWeights, double contributionsPerStep = 1.0);

    // A contribution during the step: count, weighted value and weight.
    void Add(int zone, double count, double weightedValue, double weight) {
        FlowTimeZone& r = records[static_cast<std::size_t>(zone)];
        r.n += count;
        r.sx += weightedValue;
        r.RelCellSum += weight;
    }
    // Moves every zone one step towards the outlet: zone z takes n, sx and
    // RelCellSum of zone z + 1, the last zone is emptied; zonenwert and rel
    // stay, record 0 is untouched.
    void Shift();
    // What reaches the outlet in this step: the weighted mean sx / RelCellSum
    // of zone 1, 0 when zone 1 carries no weight.
    double Arrival() const;

private:
    std::vector<FlowTimeZone> records;
};

// Recession factor h = exp(-dt / k) of a linear storage over one step of
// dtMinutes with the recession constant kMinutes; k <= 0 passes the inflow
// (h = 0).
double LinearStorageFactor(double dtMinutes, double kMinutes);

// Outflow of a linear storage whose state is its outflow, with the inflow held
// constant over the step: Q = Q_prev * h + (1 - h) * inflow.
inline double LinearStorageOutflow(double previousOutflow, double inflow, double h) {
    return previousOutflow * h + (1.0 - h) * inflow;
}

// Concentration of the storage's outflow after a step: the mix of the inflow
// (with its concentration) and the old outflow (with its concentration); 0
// when the new outflow is not above 0.
double LinearStorageConcentration(double previousOutflow, double previousConcentration, double inflow,
                                  double inflowConcentration, double h, double newOutflow);

// Sums n and RelCellSum of count records of in into inout (the other fields of
// the result are not used): the reduction of the set-up counts.
void SumFlowTimeZones(const FlowTimeZone* in, FlowTimeZone* inout, int count);

// The set-up counts over all processes: every process gets the sums of n and
// RelCellSum of records 0..ZoneCount() (fields 2 to 4 stay its own).
void AllReduceZoneCounts(FlowTimeQueue& queue);

// One valid cell of this process for the set-up of the queues: its sub-basin
// (1..m), its flow-time value (zone number), its relative area and place.
struct FlowTimeCell {
    int subbasin;
    double flowTime;
    double weight;
    int row;
    int column;
};

// The texts of the set-up's log and errors, which differ between the models
// that use the queues.
struct FlowTimeTexts {
    // The log's first line.
    const char* logHeading;
    // "FATAL: " + noCells + file + subbasinWord + code + " are NODATA!"
    const char* noCells;
    const char* subbasinWord;
    // "FATAL: " + firstZoneEmpty + code (or index) + " has no cells!"
    const char* firstZoneEmpty;
    // The first-zone error names the sub-basin's index (1..m), not its code.
    bool firstZoneNamesIndex;
};
// Soil model, surface routing and TOPMODEL.
inline constexpr FlowTimeTexts kSoilFlowTimeTexts{"flow time distribution:\n", "all cells in ", ", subbasin ",
                                                  "in flow-travel-time grid: the first time zone of subbasin ", false};
inline constexpr FlowTimeTexts kSurfaceFlowTimeTexts{"Flow time distribution:\n", "all cells in ", ", subbasin ",
                                                     "in flow-travel-time grid: the first time zone of subbasin ",
                                                     false};
inline constexpr FlowTimeTexts kTopmodelFlowTimeTexts{
    "Fliesszeitverteilung:\n", "all cells in flow time grid ", ", sub basin ",
    "Error in flow-travel-time grid: the first time zone of subbasin ", true};

// Builds the water queue of every sub-basin 1..m (entry 0 unused) from the
// cells of all processes: the zone count is the largest zone of the
// sub-basin's cells, each zone holds its cells' count and weight and its share
// of the sub-basin, and the queue is primed (on process 0 only, see Prime).
// Without flow times (cells == nullptr) every sub-basin has one empty zone of
// share 1. zoneCodes[i] is the code of sub-basin i. log (process 0, may be
// null) receives the heading of texts and one line per sub-basin.
// contributionsPerStep: how often a cell adds to its zone in a step (Prime).
// FATALs: a cell whose flow time is negative or not a number (naming the
// cell, 6); a sub-basin without counted cells (naming flowTimesFile, 6); zone
// 1 of a sub-basin without cells (61).
std::vector<FlowTimeQueue> SetupFlowTimeQueues(DiagWriter& diag, const std::vector<int>& zoneCodes,
                                               const std::vector<FlowTimeCell>* cells,
                                               const std::string& flowTimesFile, std::ostream* log,
                                               const FlowTimeTexts& texts, double contributionsPerStep = 1.0);

}  // namespace fluvor
