// Whether the rows a run writes at each step carry a minute column after the
// hour.
#pragma once

#include <cmath>

namespace fluvor {

// Steps of whole hours begin on the hour, so the hour dates their rows; any
// other step (15 minutes, 90 minutes) begins within an hour at some steps,
// and its rows need the minute too.
inline bool StepsNeedMinuteColumn(double stepMinutes) {
    return stepMinutes > 0 && std::fmod(stepMinutes, 60.0) != 0;
}

}  // namespace fluvor
