/*
 * Finds the calendar day and hour at which a model step ends, in local time or on the data's
 * clock. Hours or minutes counted from the midnight beginning the data date are split into whole
 * days and a remainder, and AddDays then carries the day count over month and year ends. No state
 * is kept between calls.
 */
#include "framework/local_time.h"

#include <algorithm>
#include <cmath>

#include "framework/record_date.h"

namespace fluvor {

namespace {

// Moves the date by whole days in the Gregorian calendar.
void AddDays(LocalTime& t, long days) {
    // Walks one day at a time, so the work grows with the distance; days of 0 leaves the date
    // alone.
    for (; days > 0; --days) {
        if (++t.day > DaysInMonth(t.year, t.month)) {
            t.day = 1;
            if (++t.month > 12) t.month = 1, ++t.year;
        }
    }
    for (; days < 0; ++days) {
        if (--t.day < 1) {
            if (--t.month < 1) t.month = 12, --t.year;
            t.day = DaysInMonth(t.year, t.month);
        }
    }
}

// The date moved so that hours lies in (0, 24].
LocalTime Carried(long year, long month, long day, double hours) {
    LocalTime t{year, month, day, hours};
    // The ceiling less one keeps midnight in the day it closes: 24 hours give 0 days, 24.5 give 1
    // day and hour 0.5, and 0 gives -1 day and hour 24.
    const long days = static_cast<long>(std::ceil(hours / 24.0)) - 1;
    t.hour = hours - 24.0 * static_cast<double>(days);
    AddDays(t, days);
    return t;
}

}  // namespace

LocalTime LocalStepEnd(long year, long month, long day, double dataHours, double shiftHours, double stepMinutes) {
    const double end = dataHours + shiftHours;
    if (!(stepMinutes >= 1440.0)) return Carried(year, month, day, end);
    // Minutes over 120 are half the step in hours: a 1440-minute step ending at hour 30 has its
    // middle at 18, so the date stays.
    LocalTime t = Carried(year, month, day, end - stepMinutes / 120.0);
    t.hour = 24.0;
    return t;
}

long DayEndedByStep(long hour, long minute, double minToIntEnd, double stepMinutes) {
    constexpr double kDay = 1440.0;
    const double end = 60.0 * static_cast<double>(hour) + static_cast<double>(minute) + minToIntEnd;
    // A length below one minute would leave an interval too short to hold its own closing
    // midnight.
    const double length = std::max(stepMinutes, 1.0);
    const double midnights = std::floor(end / kDay);
    // With 60-minute steps, an end at 1440 compares 1 with 0 and returns 0; an end at 0 compares 0
    // with -1 and returns -1.
    return midnights > std::floor((end - length) / kDay) ? static_cast<long>(midnights) - 1 : kNoDayEnds;
}

bool StepEndsDay(long hour, long minute, double minToIntEnd, double stepMinutes) {
    return DayEndedByStep(hour, minute, minToIntEnd, stepMinutes) != kNoDayEnds;
}

std::optional<CalendarDay> DayEndedOn(long year, long month, long day, long hour, long minute, double minToIntEnd,
                                      double stepMinutes) {
    const long ended = DayEndedByStep(hour, minute, minToIntEnd, stepMinutes);
    if (ended == kNoDayEnds) return std::nullopt;
    LocalTime t{year, month, day, 0.0};
    AddDays(t, ended);
    return CalendarDay{t.year, t.month, t.day};
}

StepDate DateOfStepInterval(long year, long month, long day, long hour, long minute, double minToIntEnd) {
    if (60.0 * static_cast<double>(hour) + static_cast<double>(minute) + minToIntEnd > 0)
        return {year, month, day, hour, minute};
    LocalTime t{year, month, day, 0.0};
    AddDays(t, -1);
    return {t.year, t.month, t.day, hour + 24, minute};
}

}  // namespace fluvor
