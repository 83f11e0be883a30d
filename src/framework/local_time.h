// The end of a model step in the local time of the basin. The clock of the
// meteorological data need not be the basin's: data in UTC for a basin at the
// date line are twelve hours behind its sun. [coordinates] gives the hours to
// add to the data time; the sum runs past midnight into the next day (or back
// into the day before, and over the turn of a year, 29 February included), so
// the sun of the step is the sun of the local date and hour. Every model that
// follows the sun takes its step's local time from here.
#pragma once

#include <optional>

namespace fluvor {

class teilmodellklasse;

struct LocalTime {
    long year = 0;
    long month = 0;
    long day = 0;
    // Hours after the local midnight at which the step ends, above 0 and at
    // most 24: a step that ends at midnight ends hour 24 of the day before.
    double hour = 0.0;
};

// The local end of a step of the given length (minutes) whose data time is
// year, month, day and dataHours (the hour with its minutes and the offset of
// the data's time stamp to the step end, hours; it may pass 24), shiftHours
// later. A step of a day or more is a whole day of the sun: it ends at hour 24
// of the local day that holds its middle (a middle at midnight belongs to the
// day before), wherever its local window lies.
LocalTime LocalStepEnd(long year, long month, long day, double dataHours, double shiftHours, double stepMinutes);

// The local end of a model's current step (the date and time of its
// SetStepTime): the data time, the offset of the data's time stamp to the
// step end and the time shift of [coordinates].
LocalTime StepLocalTime(const teilmodellklasse& model);

// Whether a step ends a model day, the data's day: the step of stepMinutes
// whose data time is hour:minute and whose end lies minToIntEnd minutes after
// it ends a day when its interval (end - stepMinutes, end] holds a midnight.
// Data stamped at half or quarter hours thus end their day in the step that
// spans midnight, as data stamped at whole hours do in the step ending there.
// Every daily update (statistics rows, land-use parameters, glaciers, ArcVeg,
// the temperature pre-spin-up) takes the day's end from here.
bool StepEndsDay(long hour, long minute, double minToIntEnd, double stepMinutes);

// The day whose end that interval holds, in days after the day of the data
// time (0 for a step dated on the day it ends, -1 for one whose end is the
// 00:00 of its date), or kNoDayEnds.
inline constexpr long kNoDayEnds = -99999;
long DayEndedByStep(long hour, long minute, double minToIntEnd, double stepMinutes);

// The date of the day that the step dated year, month, day, hour:minute ends
// (by DayEndedByStep), or none when it ends no day: data stamped at the end of
// the hour end the day of 31 January with the step stamped 24:00 of that day
// or 00:00 of 1 February alike.
struct CalendarDay {
    long year = 0;
    long month = 0;
    long day = 0;
};
std::optional<CalendarDay> DayEndedOn(long year, long month, long day, long hour, long minute, double minToIntEnd,
                                      double stepMinutes);

// The date of a step as the day its interval lies in. Data stamped at the end
// of their step date the last step of a day 24:00 of that day or 00:00 of the
// next; the latter, whose interval ends at the midnight that begins its date
// (60 hour + minute + minToIntEnd at most 0), is dated 24:00 of the day
// before, so that either stamp gives the step one day and hour. Every other
// step keeps its date.
struct StepDate {
    long year = 0;
    long month = 0;
    long day = 0;
    long hour = 0;
    long minute = 0;
};
StepDate DateOfStepInterval(long year, long month, long day, long hour, long minute, double minToIntEnd);

}  // namespace fluvor
