/*
 * Turns the date of a step into flags for the intervals that end with it. The run is judged by
 * comparing date keys, while month and year follow from the day that ended, so without one they
 * stay false.
 */
#include "gridio/interval_ends.h"

#include <cmath>

#include "framework/date_key.h"
#include "framework/local_time.h"
#include "framework/model_object.h"
#include "framework/record_date.h"

namespace fluvor {

long DateKeyOf(const OutputDate& date) {
    return ClampedDateKey(date.year, date.month, date.day, date.hour, date.minute);
}

IntervalEnds IntervalEndsAt(const OutputDate& date, double timeShiftHours, double stepMinutes, long endDateKey) {
    IntervalEnds ends;
    ends.run = DateKeyOf(date) >= endDateKey;
    const double shiftMinutes = static_cast<double>(std::lround(timeShiftHours * 60.0));
    const auto ended = DayEndedOn(date.year, date.month, date.day, date.hour, date.minute, shiftMinutes, stepMinutes);
    if (!ended) return ends;
    ends.day = true;
    ends.endedDay = OutputDate{ended->year, ended->month, ended->day, 24, 0};
    // Tested on the day that ended, not on the step's stamp: a step at 00 h of 1 May that ends 30
    // April gives 30 == 30 and closes April.
    ends.month = ended->day == DaysInMonth(ended->year, ended->month);
    ends.year = ended->day == 31 && ended->month == 12;
    return ends;
}

OutputDate StepDateOf(const modelobject& object) {
    return OutputDate{object.stepYear, object.stepMonth, object.stepDay, object.stepHour, object.stepMinute};
}

IntervalEnds IntervalEndsOf(const modelobject& object) {
    const int step = object.runStepMinutes > 0 ? object.runStepMinutes : object.timeStep;
    return IntervalEndsAt(StepDateOf(object), object.timeShiftHours, step, object.dateKey);
}

}  // namespace fluvor
