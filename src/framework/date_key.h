// The key that orders model dates: minute + 60 hour + 1440 day + 44640 month
// + 535680 year, a count of minutes in 31-day months and 372-day years. Dates
// come from control files and data files whose values may be anything a
// 64-bit integer holds, so the key is computed exactly, wider than long.
#pragma once

#include <optional>

namespace fluvor {

// The key, or none when it does not fit in a long: such a date is outside the
// range the model's date arithmetic can hold.
std::optional<long> DateKey(long year, long month, long day, long hour, long minute);

// The key clamped to the range of long: it still orders the date rightly
// against every date whose key fits.
long ClampedDateKey(long year, long month, long day, long hour, long minute);

}  // namespace fluvor
