// Counting of the periods and of the steps within a period for standard grids
// that are re-read periodically ("periodicity = count unit step"): a unit
// holding "H" or "D" counts days (steps by their hour), else "M" months (steps
// by their day), else "Y" years (steps by their month); any other unit counts
// nothing, and such a grid is never re-read.
//
// A new period begins when the step's day (month, year) differs from the last
// step's, or when the step's position in the period falls back; so a period
// is seen also when every step is a whole period long (daily steps with a
// daily period). The first step of a run begins a period.
#pragma once

#include <string>

namespace fluvor {

struct GridEntry;

enum class PeriodUnit { None, Day, Month, Year };

PeriodUnit PeriodUnitOf(const std::string& unit);

// Counts one step of the given date into the entry's periods counted, steps
// counted, last date value and last period key.
void CountPeriodStep(GridEntry& entry, PeriodUnit unit, long hour, long day, long month, long year);

// True when the counters have reached the entry's period count and step.
bool PeriodicReadDue(const GridEntry& entry);

}  // namespace fluvor
