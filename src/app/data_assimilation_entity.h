// One rule of the data assimilation: a list file of dated observations, read
// one entry ahead of the time loop, and the decision at which step the next
// entry applies. The kinds of rule (grids, reservoirs) read their entries and
// apply them.
#pragma once

#include <cstdint>
#include <fstream>
#include <string>

namespace fluvor {

// Seconds since 1970: wide enough that the time of every date a list file or
// the model clock can hold (any 64-bit year, month, day and hour) is exact, so
// entries far out of range order rightly instead of wrapping into other dates.
__extension__ typedef __int128 AssimilationTime;

class DiagWriter;
class GridTable;
class data_assimilation;

class data_assimilation_entity {
public:
    data_assimilation_entity(data_assimilation& owner, DiagWriter* writer, const std::string& ruleText,
                             GridTable* gridTable, int ncols, double xll, double yll, double cellsize,
                             double minToIntEnd, int nrows, int firstOwnRow, int lastOwnRow, long startMinute,
                             long startHour, long startDay, long startMonth, long startYear, int stepLength);
    virtual ~data_assimilation_entity() = default;
    data_assimilation_entity(const data_assimilation_entity&) = delete;
    data_assimilation_entity& operator=(const data_assimilation_entity&) = delete;

    // Applies, in list order, each entry dated within the step: after the
    // date of the step before and not after the step's own date (a step of
    // the run's length earlier for the first step of a run), so that every
    // entry applies once, at the same step whether or not the run was cut
    // before it. An entry the steps have passed without it (one dated before
    // the entry before it) is skipped with a WARNING; the entries after it
    // still apply. Entries dated before the first step of the run are passed
    // over.
    void Apply(long minute, long hour, long day, long month, long year);

    // Seconds of the date at hour - H, where H = trunc((stepLength -
    // minToIntEnd) / 60): hours below 0 fall into the day before, hour 24
    // into the next day, months beyond 12 into the next year.
    AssimilationTime TimeOf(long year, long month, long day, long hour, long minute = 0) const;

    // The run's step in minutes (0: the rule's own time interval).
    int runStepMinutes = 0;

    // A spin-up's next pass: the list file goes back to the entry the rule
    // stood on when it was set up, so that each pass applies the entries of
    // its dates.
    void RewindList();

    DiagWriter* writer = nullptr;
    data_assimilation* owner = nullptr;
    std::string kind;
    std::string ruleText;
    GridTable* gridTable = nullptr;
    double xll = 0;
    double yll = 0;
    double cellsize = 0;
    int ncols = 0;
    int nrows = 0;
    int firstOwnRow = 0;
    int lastOwnRow = 0;
    long startMinute = 0;
    long startHour = 0;
    long startDay = 0;
    long startMonth = 0;
    long startYear = 0;
    double minToIntEnd = 0;
    int stepLength = 0;
    std::string listFileName;
    std::ifstream listFile;
    long entryYear = 0;
    long entryMonth = 0;
    long entryDay = 0;
    long entryHour = 0;
    AssimilationTime referenceTime = 0;
    AssimilationTime stepTime = 0;
    AssimilationTime entryTime = 0;
    int lastDotMonth = 0;

protected:
    enum class EntryRead { ok, end, malformed };

    // Reads the next entry into the entry fields (and the observation of the
    // kind); on failure the fields may be partly overwritten.
    virtual EntryRead ReadEntry() = 0;
    // Overwrites the model state with the next entry's observation.
    virtual void ApplyEntry() = 0;
    // How the rule is named in its warnings.
    virtual std::string RuleName() const = 0;
    // A read of the list file that failed (not one that reached its end) ends
    // the run with 1200: what could not be read is no end of the entries.
    void StopOnReadFailure() const;

    // Reads the first entry and moves on to the first one not dated before the
    // start of the model time. onEntry is called with each entry read.
    template <typename OnEntry>
    void PositionList(OnEntry onEntry) {
        if (!Advance()) return;
        onEntry();
        while (entryTime < referenceTime && !listEnded) {
            if (!Advance()) return;
            onEntry();
        }
    }
    // Reads the next entry and its time. At the end of the list the last entry
    // stays; a malformed line ends the list with a WARNING and leaves no entry;
    // an entry whose date is no calendar date ends the run (RefuseEntryDate).
    bool Advance();
    // ReadEntry, noting where in the list file the entry begins.
    EntryRead ReadNextEntry();
    // Notes where the rule stands after its set-up, for RewindList.
    void KeepStart();

    // Where the entry read last begins, and where the current one does.
    std::streampos readStart = -1;
    std::streampos entryStart = -1;

    // Whether the entry fields hold an entry not yet applied.
    bool hasEntry = false;
    bool listEnded = false;
    // Whether a step of the run (of the spin-up pass) has been met.
    bool stepMet = false;
    // Entries read so far, to name an entry in a message.
    long entriesRead = 0;
    // The code with which an entry dated outside the calendar ends the run.
    int dateFaultCode = 1200;
    // A FATAL entry naming the entry and its field, then that code, for an
    // entry whose date is no calendar date (any year is counted exactly).
    void RefuseEntryDate() const;

private:
    // The rule after its set-up.
    bool startHasEntry = false;
    bool startListEnded = false;
    long startEntriesRead = 0;
    std::streampos startEntry = -1;
};

}  // namespace fluvor
