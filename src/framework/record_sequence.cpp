/*
 * Tests and message texts for the order of dated records, built on the minute difference between
 * two calendar dates. One test compares a record with its predecessor, the other compares a record
 * with the end of the run. The functions only return results and texts; writing the entry and
 * ending the run are left to the caller.
 */
#include "framework/record_sequence.h"

#include <algorithm>

#include "framework/record_date.h"

namespace fluvor {

namespace {

std::string Text(const CalendarDate& date) {
    return CalendarDateText(date.year, date.month, date.day, date.hour, date.minute);
}

// Positive when to is later than from; both tests below depend on this sign.
std::int64_t Minutes(const CalendarDate& from, const CalendarDate& to) {
    return MinutesBetween(from.year, from.month, from.day, from.hour, from.minute, to.year, to.month, to.day, to.hour,
                          to.minute);
}

std::string Place(const std::string& fileName, const std::string& place, std::int64_t line) {
    return fileName + ", " + place + " " + std::to_string(line);
}

}  // namespace

std::optional<std::string> OutOfStepFault(const std::string& fileName, const std::string& place, std::int64_t line,
                                          const CalendarDate& previous, const CalendarDate& date, int stepMinutes) {
    const std::int64_t minutes = Minutes(previous, date);
    // With a known step the distance must match exactly: for 60 minutes, a repeated record (0), a
    // gap (120) and a swapped pair (-60) all fail. Without one, only a distance of 0 or less
    // fails.
    if (stepMinutes > 0 ? minutes == stepMinutes : minutes > 0) return std::nullopt;
    const std::string step =
        stepMinutes > 0 ? " by the time step of " + std::to_string(stepMinutes) + " minutes" : "";
    return "\nerror reading file " + Place(fileName, place, line) + ": the record of " + Text(date) +
           " does not follow the record of " + Text(previous) + step +
           " (a missing, repeated or swapped record, or records of another time step): every step needs its "
           "record, a step without data a record of missing values";
}

bool EndsWithinStep(const CalendarDate& date, const CalendarDate& end, int stepMinutes) {
    // With a step of 60, a record 60 minutes before the end gives false, as the next step still
    // lands on the end date; at 59 minutes it is true. A date at or past the end is also true.
    // Raising the step to at least 1 keeps that so for an unknown step.
    return Minutes(date, end) < std::max(stepMinutes, 1);
}

std::string InputEndsEarlyWarning(const std::string& inputName, const CalendarDate& last,
                                  const std::string& fileName, const std::string& place, std::int64_t line,
                                  const CalendarDate& end) {
    return "the data of " + inputName + " end with the record of " + Text(last) + " in " +
           Place(fileName, place, line) + ", before the end of the run (" + Text(end) +
           "): the run ends with this step, as it does at its end date";
}

std::string BeyondRunWarning(const std::string& inputName, const CalendarDate& date, const std::string& fileName,
                             const std::string& place, std::int64_t line, const CalendarDate& end) {
    return "the record of " + Text(date) + " in " + Place(fileName, place, line) +
           ", lies beyond the end of the run (" + Text(end) + "): the data of " + inputName +
           " end with the record before it";
}

}  // namespace fluvor
