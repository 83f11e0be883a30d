// Which output intervals end with a step: the run, the day, the month, the
// year. A step is stamped with the start of its interval, its end or another
// moment in it; the shift to the end of the interval (min_to_int_end) tells
// where the interval ends, and a day ends with the step whose interval holds
// its midnight, as every other daily update of the run takes it: records
// stamped 01 ... 24 and 01 ... 00 (the last of a day dated 00 h of the next)
// end their days, months and years with the same steps.
#pragma once

namespace fluvor {

class modelobject;

// The date of a step, or of the last dated name an entry got.
struct OutputDate {
    long year = 0;
    long month = 0;
    long day = 0;
    long hour = 0;
    long minute = 0;
};

struct IntervalEnds {
    bool run = false;
    bool day = false;
    bool month = false;
    bool year = false;
    // The day that ends (day set), whose date names the day's, month's and
    // year's sums: the step's own date, or the day before for a step stamped
    // at 00 h of the next.
    OutputDate endedDay;
};

// The key that orders dates as modelobject::SetEndTime builds it.
long DateKeyOf(const OutputDate& date);

// The intervals that end with the step of stepMinutes stamped date:
// - the run when the date's key reaches endDateKey (the key of the run's
//   last step);
// - a day when the step's interval, ending 60 hour + minute + the shift
//   after the midnight of its date, holds a midnight (StepEndsDay);
// - the month on the end of a day that is the last day of its month;
// - the year on the end of 31 December.
// The shift is taken in whole minutes (timeShiftHours rounded to the nearest
// minute): 123 / 60 * 60 is 122.99999999999999 in floating point, and the day
// must end for every shift.
IntervalEnds IntervalEndsAt(const OutputDate& date, double timeShiftHours, double stepMinutes, long endDateKey);

// The date of the object's current step and the intervals it ends, by the
// run's step (the object's own time step until the run has settled it).
OutputDate StepDateOf(const modelobject& object);
IntervalEnds IntervalEndsOf(const modelobject& object);

}  // namespace fluvor
