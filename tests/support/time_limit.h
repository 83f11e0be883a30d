// Limits on the run time of the programs a test starts. They only guard
// against a hang: each is set far above the run's time on a quiet machine and
// stretched by FLUVOR_TEST_TIME_SCALE, which CI sets from its core count, so
// that a loaded or two-core machine makes a test slow, never failed.
#pragma once

#include <string>

namespace fluvor::test {

// The seconds given times FLUVOR_TEST_TIME_SCALE (1 when unset).
int GuardSeconds(int seconds);

// "timeout --kill-after=5 <GuardSeconds(seconds)> ": the prefix of a command
// line that ends a hung program (exit code 124 or 137).
std::string TimeLimit(int seconds);

}  // namespace fluvor::test
