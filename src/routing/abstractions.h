// One abstraction at the outlet of a routing description: water taken out of
// the channel every routing step, as a share of the discharge above a residual
// flow up to a maximum, as a series from a file, or from a rule table of
// abstraction against discharge chosen by the day of the year. Internal
// abstractions deliver their water to an internal inflow elsewhere in the
// network; external ones take it out of the basin and write it to a file of
// their own. Amounts are millimetres per routing step over the area of the
// description; files and rule tables hold m3/s.
#pragma once

#include <array>
#include <cstdint>
#include <istream>
#include <memory>
#include <string>
#include <vector>

namespace fluvor {

class ControlFile;
class DiagWriter;
class TimeSeriesTable;
struct TracerSpec;

// The default output directory in front of a file name, unless the name
// begins with "/" or "~".
std::string PrefixDirectory(const std::string& directory, const std::string& name);

// Day of the week of a date, 1 Monday to 7 Sunday, by calendar arithmetic
// (proleptic Gregorian calendar); hour and minute may lie outside their
// ranges and carry into the days before or after, as a normalised calendar
// time would. Independent of the time zone and of daylight saving.
int WeekDay(long year, long month, long day, long hour, long minute);

// The most rows a rule table of an abstraction or a reservoir may have. The
// rows are the points of a curve, each a line of the control file, searched
// row by row in every sub-step: a rule needs tens or hundreds of them, and
// 100000 keeps a table within a few megabytes a rule, where a count such as
// 1e9 would claim gigabytes before its first row is read.
constexpr int kMostRuleRows = 100000;
// The range a refusal of a larger count names.
std::string RuleRowsRange();

// The rule table of a rule-driven abstraction, indexed from 1.
struct AbstractionRuleTable {
    int rows = 0;
    int rules = 0;
    std::vector<std::int64_t> weekDays;     // per rule; -1: every day and hour
    std::vector<int> dayLimits;             // per rule
    std::vector<int> startHours, stopHours; // per rule; -1 when not given
    std::vector<double> q;                  // first column, per row
    std::vector<std::vector<double>> a;     // [rule][row]
    std::vector<std::vector<double>> s;     // slopes [rule][row]
    std::vector<double> targetCaps;         // per rule; <= 0: no capacity bound
    bool flowIndexed = false;
    // Decimal digits of every rule's week days, for the window test.
    std::vector<std::string> weekDayText;
};

// The abstraction modes.
enum AbstractionMode : int {
    kAbstractionIntern = 3,
    kAbstractionExtern = 4,
    kAbstractionFromFile = 5,
    kAbstractionInternWithRule = 6,
    kAbstractionExternWithRule = 7,
    kAbstractionInternWithRuleFromReservoir = 8,
    kAbstractionInternFromFileFromReservoir = 9,
};

class AL_class {
public:
    AL_class();
    virtual ~AL_class();

    AL_class(const AL_class&) = delete;
    AL_class& operator=(const AL_class&) = delete;

    virtual std::string PrefixDirectory(const std::string& fileName);
    // Writes the buffered output rows when force is above 0.
    virtual void FlushOutput(int force);
    // values[0]: the abstraction of the step in m3/s; values[1..n] the tracer
    // values. Only the modes with an output file record.
    virtual void RecordOutput(long year, long month, long day, long hour, long minute, const double* values);
    // Reads the entry after "AL <code>" from in and returns the mode; sets up
    // the input table (from the start date on) and the output file.
    virtual int ReadDescription(int code, std::istream& in, int year, int month, int day, int hour, int minute);
    // The rule section of the rule-driven modes; nothing for the others.
    virtual void ReadAbstractionRules(ControlFile& file);
    // Positions file on the line after the line whose first word is section
    // (34 when there is none).
    virtual void FindSection(ControlFile& file, const std::string& section);
    virtual void SetLinks(DiagWriter* writer, TracerSpec* tracers, int tracerCount, int descriptionCode,
                          const std::string& initialStateDirectory, double area1, double area2,
                          double timeStepMinutes, double intervalEndOffsetHours,
                          const std::string& outputDirectory);
    // The amount of the step in mm: S[0][i] discharges in mm per step,
    // *sum the running sum of this step's abstractions of the description
    // (the amount is added), *available the discharge they share.
    virtual double ComputeAbstraction(double** S, double* sum, double* available, long year, long month, long day,
                                      long hour, long minute);
    virtual double DischargeToMm(double Q, double areaKm2, double timeStepMinutes);
    virtual double MmToDischarge(double mm, double areaKm2, double timeStepMinutes);
    // Modes 5 and 9: the input table's current row is the step's. A table past
    // its end is FATAL 39 (a missing value is never used as an amount); a row
    // of another date is FATAL 36, for the steps of the run (year above 0).
    void CheckInputRow(long year, long month, long day, long hour, long minute);
    // Opens the input table anew and finds the start date in it (37, 38): at
    // the set-up (opening) and for a spin-up's next pass (modes 5 and 9).
    void RewindInput(bool opening = false);
    virtual void SetInflowLink(int receivingIndex, int boundingIndex, double receivingArea,
                               double receivingDivisor, double boundingArea);
    // Rule amount in mm per step for a discharge Q in m3/s (modes 6, 7).
    virtual double EvaluateRules(double** S, long year, long month, long day, long hour, double Q);
    // Rule rate in m3/s for the key value the reservoir passes (mode 8),
    // limited to the week days and hours of the rule. F0[b][1] is the
    // bounding discharge in mm per step; F0 or F0[b] null: no bound.
    virtual double EvaluateRulesForReservoir(double** F0, long year, long month, long day, long hour, double key,
                                             long minute);

    // The element's area changed from the description's to the zone grid's:
    // the mm values that stand for discharges follow it.
    void RescaleArea(double zoneArea);
    // The sub-basin index that receives an internal abstraction's water; -1
    // until linked.
    int ReceivingIndex() const { return receivingIndex; }
    bool IsInternal() const {
        return mode == kAbstractionIntern || mode == kAbstractionInternWithRule ||
               mode == kAbstractionInternWithRuleFromReservoir;
    }

    int mode = 0;
    int code = 0;
    double threshold = 0, fraction = 0, maximum = 0;
    // Element 0: the rate of the step in m3/s that the reservoir rules set
    // for mode 8.
    std::vector<double> result;
    // Mode 9: the replaced abstractions as read, and as positions in the
    // element's abstraction array.
    std::vector<int> replacedAbstractions;
    std::vector<int> replacedPositions;
    // Modes 5 and 9.
    std::unique_ptr<TimeSeriesTable> inputTable;
    // The run's start date: year, month, day, hour, minute.
    std::array<int, 5> inputStart{};
    int column = 0;
    AbstractionRuleTable ruleTable;
    std::string outputFile, inputFile;

private:
    void WriteOutputBuffer();
    [[noreturn]] void Fatal(int exitCode, const std::string& message);
    // Rule H and its weights for the day of the year of month and day.
    void ChooseRule(long month, long day, int& H, double& h, double& l) const;
    // The table value of rule H for key Q.
    double TableValue(int H, double h, double l, double Q) const;
    // The table value bounded by the capacity of the receiving channel, whose
    // present discharge is boundingDischarge mm per step.
    double CapacityBound(int H, double w, const double* boundingDischarge) const;
    void ReadRuleLines(ControlFile& file, const std::string& section);

    DiagWriter* writer = nullptr;
    bool minuteFlag = false;
    double intervalEndOffset = 0;
    int tracerCount = 0;
    TracerSpec* tracers = nullptr;
    std::vector<double> rows;  // capacity rows of n + 6 doubles, from row 1
    std::int64_t capacity = 0;
    std::int64_t rowsUsed = 0;
    std::int64_t valuesInUse = 0;
    int evalDate[5] = {};
    int descriptionCode = 0;
    double area1 = 0, area2 = 1;
    double timeStep = 60;
    int receivingIndex = -1;
    double receivingArea = -1.0, receivingDivisor = 1.0;
    int boundingIndex = 0;
    double boundingArea = 0;
    std::string initialStateDirectory, outputDirectory;
};

}  // namespace fluvor
