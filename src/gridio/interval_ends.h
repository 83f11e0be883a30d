// Which output intervals end with a step: the run, the day, the month, the
// year. A step is stamped with the start of its interval (or another moment in
// it); the shift to the end of the interval (min_to_int_end) tells where the
// interval ends, so that the day ends with the step whose interval ends at
// 24:00.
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
};

// The key that orders dates as modelobject::SetEndTime builds it.
long DateKeyOf(const OutputDate& date);

// The intervals that end with the step stamped date:
// - the run when the date's key reaches endDateKey (the key of the run's
//   last step);
// - the day when 60 hour + minute + the shift, in whole minutes, is 1440;
// - the month on the end of a day that is the last day of its month;
// - the year on the end of 31 December.
// The shift is compared in whole minutes (timeShiftHours rounded to the
// nearest minute): 123 / 60 * 60 is 122.99999999999999 in floating point, and
// the day must end for every shift.
IntervalEnds IntervalEndsAt(const OutputDate& date, double timeShiftHours, long endDateKey);

// The date of the object's current step and the intervals it ends.
OutputDate StepDateOf(const modelobject& object);
IntervalEnds IntervalEndsOf(const modelobject& object);

}  // namespace fluvor
