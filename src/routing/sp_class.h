// A lake or reservoir at the outlet of a routing element. It stores water
// (and the tracers in it), balances it once per routing step against the
// routed inflow, withdrawals and, for a lake, the water its grid cells gain
// and lose, releases water by its operating rules, and writes one output file
// with its water balance per step.
//
// A reservoir has no cells: its level moves by the volume change over its
// fixed area A0. A lake is also the ponded water of the grid cells of
// "lake_codes" that carry its code; after every step the volume is spread
// again over those cells from one level of its level-volume table.
//
// The models outside the routing model (the data assimilation) see only the
// code, the level-volume relation, the stored state and the water level.
#pragma once

#include <cstdint>
#include <cstdio>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "framework/diag_writer.h"

namespace fluvor {

class AL_class;
class ControlFile;
struct RowColumnRange;
struct TracerSpec;

// What another reservoir of the run may read of a reservoir: its level, its
// volume change of the last step (m3/s) and its area (m2).
struct ReservoirLink {
    double* level = nullptr;
    double* volumeChange = nullptr;
    double* area = nullptr;
};
// Reservoir code -> link. The links point into the reservoir objects, which
// therefore never move while the map exists.
using ReservoirMap = std::map<int, ReservoirLink>;
// Sub-basin code -> hydraulic-connection flag of the reservoir at its outlet.
using ConnectionMap = std::map<int, int>;

// The grids a lake works on, the grid geometry and the run settings every
// reservoir needs; filled once by the routing model.
struct ReservoirGridSet {
    int nrows = 0;
    int ncols = 0;
    double cellsize = 0;
    double nodata = -9999;
    const RowColumnRange* rowRanges = nullptr;
    double timeShiftHours = 0;
    // Lake grids (rows 1..nrows, columns 1..ncols); null when not modelled.
    double** lakeCodes = nullptr;
    double** maxPonding = nullptr;
    double** ponding = nullptr;
    double** zones = nullptr;
    double** elevation = nullptr;
    double** transpiration = nullptr;
    double** qDownExt = nullptr;  // none when not registered
    double** baseflow = nullptr;  // none when not registered
    // What a cell's "baseflow" value is when the routing reads it: the
    // groundwater model leaves a rate (m/s); without it the soil model leaves
    // a depth, mm in each of its baseflowSubSteps sub-steps of the step.
    bool baseflowIsRate = true;
    int baseflowSubSteps = 1;
    // Set when the soil model leaves in "q_downext" every lake cell's exchange
    // of its pond with the column (the mean rate over the step, m/s, positive
    // into the pond): the lake then books that exchange alone, without the
    // baseflow in its place where it is small.
    bool pondExchangeFromSoil = false;
    double** precOnLakes = nullptr;
    // The parts of "real_transpiration0" that leave the canopy and the snow,
    // not the lake (null when not registered): the lake's water input is
    // the throughfall, which the canopy's evaporation never reached.
    double** interceptionEvaporation = nullptr;
    double** snowEvaporation = nullptr;
    // Per tracer 1..n the solute of the water standing on each cell, as the
    // soil model keeps its surface load: an amount (concentration x mm) for
    // a tracer that stays when water evaporates, the concentration for one
    // that evaporates (entry 0 unused).
    std::vector<double**> pondSolute;
};

// What SP_class::SetLinks hands to a reservoir.
struct ReservoirContext {
    DiagWriter* writer = nullptr;
    TracerSpec* tracers = nullptr;  // entries 1..tracerCount
    int tracerCount = 0;
    int subbasinCode = 0;
    // Sub-basin code -> index 1..nSub of the routing model's arrays.
    const int* zoneIndex = nullptr;
    int maxZoneCode = 0;
    int lakeFlag = 0;
    int timeStepMinutes = 60;
    std::string outputDirectory;
    const ReservoirGridSet* grids = nullptr;
    // Where the routing description of the reservoir stands, for the
    // messages that refuse one of its values.
    std::string descriptionPlace;
};

// Water balance terms of one step, each in m3, in mm over the area and in m3/s.
struct BalanceTerm {
    double m3 = 0;
    double mm = 0;
    double m3s = 0;
};

class SP_class {
public:
    SP_class();
    virtual ~SP_class();
    SP_class(const SP_class&) = delete;
    SP_class& operator=(const SP_class&) = delete;

    // The name is used as written when the directory is empty or the name
    // begins with '/' or '~'; else directory + name.
    virtual void PrefixDirectory(const std::string& directory, std::string& fileName);
    // Writes the buffered records when force > 0 and there are any.
    virtual void FlushOutput(int force);
    virtual void RecordOutput(int year, int month, int day, int hour, int minute);
    // The options of the SP entry whose code was read, in any order; text is
    // the whole description and pos the read position behind the code, moved
    // to the start of the next entry.
    // A missing "file", "V0" or "C0" is FATAL (35); a number given that is
    // not finite or outside the range of its option is FATAL (17).
    virtual void ReadDescription(int code, const std::string& text, std::size_t& pos);
    // Where the entry stands (description, control file and line), for the
    // messages that refuse one of its values.
    void SetDescriptionPlace(const std::string& place) { descriptionPlace = place; }
    // Why hours can be no running-average period ("" when it can be one):
    // the operating rules count its minutes in an int. Checked where a
    // description or a stored state sets the period.
    static std::string RunningAveragePeriodProblem(double hours);
    // The section [abstraction_rule_reservoir_<code>]: a rule table or a
    // hydraulic connection. Missing section 34, malformed section 17.
    virtual void ReadOperatingRules(ControlFile& controlFile);
    // Leaves the file behind the first line whose first word is section; 34
    // when there is none.
    virtual void FindSection(ControlFile& controlFile, const std::string& section);
    virtual void SetLinks(const ReservoirContext& context);
    // Lake cells, their level-volume table and its file; nothing for a
    // reservoir. A lake without cells, without level difference, with
    // unequal top levels (all 213) or outside its sub-basin (224) is FATAL.
    virtual void InitLake();
    // A lake whose start volume is more than its table holds is FATAL (17).
    void CheckStartVolume() const;
    // Level (m) of a volume (m3) and volume of a level from the lake's table,
    // extrapolated beyond its ends; 0 for a reservoir.
    virtual double GetLevelFromVolume(double volume);
    virtual double GetVolumeFromLevel(double level);
    // The levels (m) the level-volume relation covers: a lake's table from
    // its bottom to its top; a reservoir's running level over its area A0
    // from the level at which it is empty (its level less its volume over
    // A0; the deepest ocean floor without A0) up to the highest summit.
    virtual void LevelRange(double& lowest, double& highest) const;
    // state[0] the water of the wet lake cells (m3), state[k] the
    // concentration of tracer k in it (a tracer that stays when water
    // evaporates with what dry lake cells hold of it); returns the number of
    // wet cells. A reservoir returns 0 and leaves state as it is.
    virtual double GetLakeState(double* state);
    // The solute of tracer k (concentration x m3) on the lake's cells.
    double CellSolute(int k) const;
    // The release of a step in m3/s by the operating rules, computed on a
    // copy of the stored volume.
    virtual double ComputeOutflow(double*** flowTable, AL_class** abstractions, int abstractionCount, int year,
                                  int month, int day, int hour, int minute, double inflow, int timeStepMinutes,
                                  double timeShiftHours);
    // Spreads volume over the lake cells from one water level; returns the
    // number of wet cells. A reservoir returns 0 and changes nothing.
    virtual long SetLakeVolume(double volume);
    virtual void InitStateFromLake();
    // Creates the output file with its header (37 when it cannot).
    virtual void WriteOutputHeader();
    // One routing step: irrigation and abstraction withdrawals (m3), the
    // inflow inflowArray[0] (m3/s) and its tracer concentrations at the own
    // sub-basin index of stepFlows. The irrigation water leaves at
    // irrigationConcentrations[1..] (those the land received it at), when
    // given; otherwise, as the abstractions, at the stored ones.
    virtual void WaterBalance(int timeStepMinutes, double irrigation, double abstraction, double*** flowTable,
                              double** stepFlows, const double* inflowArray, AL_class** abstractions,
                              int abstractionCount, int year, int month, int day, int hour, int minute,
                              const double* irrigationConcentrations = nullptr);
    virtual double MixConcentration(double c1, double c2, double v1, double v2);
    virtual void RegisterReservoir(ReservoirMap& map);
    virtual void RegisterConnection(ConnectionMap& map);
    // Cells of "lake_codes" that hold the reservoir's code; 0 for a reservoir.
    virtual long GetLakeCellCount() const;

    void WriteOutputBuffer();
    // The first release: no inflow, no abstractions, year 0.
    double ComputeInitialOutflow(int month, int day, int hour, int minute, int timeStepMinutes,
                                 double timeShiftHours);

    // The code its cells hold in "lake_codes".
    int reservoirCode = 0;
    // Element 0: the stored water volume (m3); element k: the concentration
    // of tracer k.
    std::vector<double> storage = std::vector<double>(1, 0.0);
    // m above sea level.
    double waterLevel = 0;

    // Set-up values.
    int subbasinCode = 0;
    int lakeFlag = 0;
    int tracerCount = 0;
    bool minuteColumn = false;
    int timeStep = 60;
    double initialLevel = 0;  // W0
    double initialArea = 0;   // A0
    double area = 0;          // A
    double dTmin = 60;
    int runningAveragePeriod = 0;
    std::string outputFile;
    double outflow = 0;
    std::vector<double> previous, lakeState;
    // Per tracer k (1..n) the solute (concentration x m3) a lake took from its
    // cells in its last step: what the rain on them, their ponds' exchange
    // with the soil and the decay there changed since the lake spread its
    // water over them. 0 for a reservoir.
    std::vector<double> soluteFromCells;
    std::deque<double> volumeHistory;
    // Balance of the last step.
    BalanceTerm abstractionTerm, irrigationTerm, precipitationTerm, inflowTerm, outflowTerm, groundwaterTerm,
        evaporationTerm, volumeChangeTerm, errorTerm;
    // Date of the current step.
    int year = 0, month = 0, day = 0, hour = 0, minute = 0;

    // Lake: level-volume table from the highest level down, the cells and
    // their bounding box.
    std::vector<double> tableLevels, tableVolumes;
    int boxFirstColumn = 0, boxFirstRow = 0, boxLastColumn = 0, boxLastRow = 0;
    struct Cell {
        int row, col;
    };
    std::vector<Cell> lakeCells;

    // Operating rules: n rows, m columns; arrays indexed from 1.
    int ruleRows = 0;
    int ruleColumns = 0;
    std::vector<int> columnKeys;                  // K[1..m]
    std::vector<double> rowKeys;                  // X[1..n]
    std::vector<std::vector<double>> values;      // Y[j][1..n]
    std::vector<std::vector<double>> slopes;      // S[j][1..n]
    std::vector<double> targetCap;                // [1..m]
    std::vector<std::int64_t> weekDays;           // [1..m]
    std::vector<int> startHour, stopHour;         // [1..m]
    double largestRowKey = 0;
    bool flowKeyed = false;
    bool hydraulicConnection = false;
    int targetReservoir = 0;
    double channelWidth = 0, channelBottom = 0, channelLength = 0, roughness = 0;
    double targetLevel = 0;

protected:
    // The grid of tracer k's solute on the cells (ReservoirGridSet), or none.
    double** PondSolute(int k) const;
    // Whether tracer k stays when water evaporates: its grid holds amounts.
    bool StaysWithPond(int k) const;
    // Where the value of the option key of the entry text[entryStart,
    // entryEnd) begins (behind the "=" after the key): false when the key
    // stands nowhere in the entry as a word of its own, or no "=" follows
    // it there.
    static bool OptionText(const std::string& text, std::size_t entryStart, std::size_t entryEnd,
                           const std::string& key, std::size_t& valueAt);
    template <typename... Args>
    void Write(const Args&... args) const;
    double RuleRelease(double u, double v, double inflow, int column, double wj, double wj1, bool windowOpen);
    double ConnectionRelease(double inflow, int subSteps, double d, double fixedRelease, bool hasFixedRelease);
    bool RuleWindowOpen(int column) const;

    // The abstractions of the same description (array 1..count) that the
    // reservoir drives.
    // The first abstraction in the mode "intern_from_file_from_reservoir"
    // whose replaced list holds 0 fixes the release of every sub-step to its
    // table's value of the current row: sets release and returns true.
    bool ExternalRelease(AL_class** abstractions, int count, double& release) const;
    // Clears the step totals of the abstractions in the mode
    // "intern_with_rule_from_reservoir".
    void BeginRuleAbstractions(AL_class** abstractions, int count);
    // One sub-step of d seconds: each rule abstraction takes its rule's rate
    // for the reference volume (or what a file replacing it says) out of
    // volume, limited by LimitRuleTake, and adds it to its step total.
    void RuleAbstractionsOfSubStep(AL_class** abstractions, int count, double referenceVolume, double& volume,
                                   double d, bool connection, int year, int month, int day, int hour, int minute,
                                   double*** flowTable);
    // Step totals become rates (m3/s); from year 1 on the files of the mode
    // "intern_from_file_from_reservoir" move to their next row.
    void EndRuleAbstractions(AL_class** abstractions, int count, double stepSeconds, int year);
    // The water (m3) the rule abstractions take in the balance of the step,
    // never more than storedVolume in sum; their rates are cut with it.
    double RuleAbstractionTakes(AL_class** abstractions, int count, double stepSeconds, double storedVolume);

    DiagWriter* writer = nullptr;
    TracerSpec* tracers = nullptr;
    const int* zoneIndex = nullptr;
    int maxZoneCode = 0;
    const ReservoirGridSet* grids = nullptr;
    std::string outputDirectory;
    std::string descriptionPlace;
    double timeShift = 0;
    static constexpr int kMonthLengths[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

    // Output buffer: capacity records of 5 + 30 + n doubles.
    std::vector<double> buffer;
    int bufferCapacity = 0;
    int bufferRecords = 0;
    int valueColumns = 0;

    ReservoirMap* reservoirMap = nullptr;
    ConnectionMap* connectionMap = nullptr;
};

template <typename... Args>
void SP_class::Write(const Args&... args) const {
    if (writer != nullptr) (*writer << ... << args);
}

}  // namespace fluvor
