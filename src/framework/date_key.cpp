/*
 * Both functions compute the key in 128 bits through WideKey and differ only when it does not fit
 * in a long: DateKey returns none, ClampedDateKey the nearest end of the range.
 */
#include "framework/date_key.h"

#include <limits>

namespace fluvor {

namespace {

// Wide enough for every sum of five long values times 535680 at most.
__extension__ typedef __int128 Wide;

constexpr Wide kLowest = std::numeric_limits<long>::min();
constexpr Wide kHighest = std::numeric_limits<long>::max();

// Each factor is widened before it is multiplied, so no product overflows; year 1, month 2 and
// zeros give 535680 + 89280 = 624960.
Wide WideKey(long year, long month, long day, long hour, long minute) {
    return Wide{year} * 535680 + Wide{month} * 44640 + Wide{day} * 1440 + Wide{hour} * 60 + Wide{minute};
}

long Clamp(Wide value) { return static_cast<long>(value < kLowest ? kLowest : value > kHighest ? kHighest : value); }

}  // namespace

std::optional<long> DateKey(long year, long month, long day, long hour, long minute) {
    const Wide key = WideKey(year, month, day, hour, minute);
    if (key < kLowest || key > kHighest) return std::nullopt;
    return static_cast<long>(key);
}

long ClampedDateKey(long year, long month, long day, long hour, long minute) {
    return Clamp(WideKey(year, month, day, hour, minute));
}

}  // namespace fluvor
