#include "config/period_counter.h"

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
    long period = 0;
    switch (unit) {
    case PeriodUnit::Day:
        value = hour;
        period = (year * 100 + month) * 100 + day;
        break;
    case PeriodUnit::Month:
        value = day;
        period = year * 100 + month;
        break;
    case PeriodUnit::Year:
        value = month;
        period = year;
        break;
    case PeriodUnit::None:
        return;
    }
    if (period != entry.lastPeriodKey || entry.lastDateValue > value) {
        ++entry.periodsCounted;
        entry.periodStepsCounted = 1;
    } else if (entry.lastDateValue < value) {
        ++entry.periodStepsCounted;
    }
    entry.lastDateValue = static_cast<int>(value);
    entry.lastPeriodKey = period;
}

bool PeriodicReadDue(const GridEntry& entry) {
    return entry.periodsCounted == entry.periodCount && entry.periodStepsCounted == entry.periodStep;
}

}  // namespace fluvor
