#include "gridio/interval_ends.h"

#include <cmath>

#include "framework/date_key.h"
#include "framework/model_object.h"
#include "framework/record_date.h"

namespace fluvor {

long DateKeyOf(const OutputDate& date) {
    return ClampedDateKey(date.year, date.month, date.day, date.hour, date.minute);
}

IntervalEnds IntervalEndsAt(const OutputDate& date, double timeShiftHours, long endDateKey) {
    IntervalEnds ends;
    ends.run = DateKeyOf(date) >= endDateKey;
    const long shiftMinutes = std::lround(timeShiftHours * 60.0);
    ends.day = ClampedMinuteOfDay(date.hour, date.minute, shiftMinutes) == modelobject::kMinutesPerDay;
    ends.month = ends.day && date.day == DaysInMonth(date.year, date.month);
    ends.year = ends.day && date.day == 31 && date.month == 12;
    return ends;
}

OutputDate StepDateOf(const modelobject& object) {
    return OutputDate{object.stepYear, object.stepMonth, object.stepDay, object.stepHour, object.stepMinute};
}

IntervalEnds IntervalEndsOf(const modelobject& object) {
    return IntervalEndsAt(StepDateOf(object), object.timeShiftHours, object.dateKey);
}

}  // namespace fluvor
