#include "config/period_counter.h"

#include <array>

#include "framework/grid_table.h"

namespace fluvor {

PeriodUnit PeriodUnitOf(const std::string& unit) {
    if (unit.find('H') != std::string::npos || unit.find('D') != std::string::npos) return PeriodUnit::Day;
    if (unit.find('M') != std::string::npos) return PeriodUnit::Month;
    if (unit.find('Y') != std::string::npos) return PeriodUnit::Year;
    return PeriodUnit::None;
}

void CountPeriodStep(GridEntry& entry, PeriodUnit unit, long hour, long day, long month, long year) {
    long value = 0;
    // The period as (year, month, day), the finer parts 0 by the unit: compared
    // as a whole, it needs no arithmetic that years from a data file could
    // overflow.
    std::array<long, 3> period{year, 0, 0};
    switch (unit) {
    case PeriodUnit::Day:
        value = hour;
        period = {year, month, day};
        break;
    case PeriodUnit::Month:
        value = day;
        period = {year, month, 0};
        break;
    case PeriodUnit::Year:
        value = month;
        break;
    case PeriodUnit::None:
        return;
    }
    if (!entry.lastPeriod || period != *entry.lastPeriod || entry.lastDateValue > value) {
        ++entry.periodsCounted;
        entry.periodStepsCounted = 1;
    } else if (entry.lastDateValue < value) {
        ++entry.periodStepsCounted;
    }
    entry.lastDateValue = static_cast<int>(value);
    entry.lastPeriod = period;
}

bool PeriodicReadDue(const GridEntry& entry) {
    return entry.periodsCounted == entry.periodCount && entry.periodStepsCounted == entry.periodStep;
}

}  // namespace fluvor
