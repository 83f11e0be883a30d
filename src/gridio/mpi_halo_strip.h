// One run of consecutive cells of one grid row that travels between two
// processes when the halo of a grid is exchanged; also the message of the strip
// negotiation that builds the strip lists.
#pragma once

#include <cstdint>

namespace fluvor {

struct MPIHaloStrip {
    std::int32_t row = 0;
    std::int32_t firstColumn = 0;
    std::int32_t cellCount = 0;
    // Receive list: the process that sends the values; send list: the process
    // that receives them; negotiation: the process that asks for the strip.
    std::int32_t peer = 0;
};

static_assert(sizeof(MPIHaloStrip) == 16);

}  // namespace fluvor
