// The records of an input that drives the run (station files, grid lists,
// the runoff table of routing alone) follow each other by the model's time
// step, and the run ends where the first of them ends. What the readers share:
// the test of a record against the one before, the test whether the run's end
// date is reached within a step, and the texts that report either (each the
// text after its entry's "FATAL: " or "WARNING: ").
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace fluvor {

struct CalendarDate {
    std::int64_t year = 0;
    std::int64_t month = 0;
    std::int64_t day = 0;
    std::int64_t hour = 0;
    std::int64_t minute = 0;
    bool operator==(const CalendarDate&) const = default;
};

// What follows an input's current record, asked before the step of that
// record is computed: a record within the run (Follows), or none, at the end
// of the run (RunEnds: the next step would lie after the end date) or before
// it (RunsOut: the input has no data for the next step).
enum class Continuation { Follows, RunEnds, RunsOut };

// Records out of step end the run as dates that differ between inputs do.
inline constexpr int kRecordOutOfStepCode = 52;

// The FATAL text for a record that does not follow the previous one by
// stepMinutes (a gap, a repeated or swapped record, records of another
// step), naming the file, the place ("line" or "record") and both dates; none
// when it follows. A step of 0 or below is not known: any later record
// follows.
std::optional<std::string> OutOfStepFault(const std::string& fileName, const std::string& place, std::int64_t line,
                                          const CalendarDate& previous, const CalendarDate& date, int stepMinutes);

// Whether the step of date is the last one before or at the end date: the
// next step, stepMinutes later (at least one minute), would pass it.
bool EndsWithinStep(const CalendarDate& date, const CalendarDate& end, int stepMinutes);

// The WARNING for an input whose data end with the record last (in fileName
// at place and line) before the run's end date.
std::string InputEndsEarlyWarning(const std::string& inputName, const CalendarDate& last,
                                  const std::string& fileName, const std::string& place, std::int64_t line,
                                  const CalendarDate& end);

// The WARNING for a record dated after the run's end date, with which the
// input's data end.
std::string BeyondRunWarning(const std::string& inputName, const CalendarDate& date, const std::string& fileName,
                             const std::string& place, std::int64_t line, const CalendarDate& end);

}  // namespace fluvor
