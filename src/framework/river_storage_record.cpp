// The river storage records between processes: their struct layout and the
// summing of the re-infiltration withdrawal.
#include "framework/river_storage_record.h"

#include <cstddef>

namespace fluvor {

// Offsets and size come from the compiler's own struct layout, so reordering members or padding
// needs no change here. A new member does need its own entry to be part of the layout.
parallel::RecordLayout RiverStorageRecordLayout() {
    parallel::RecordLayout layout;
    layout.recordSize = sizeof(RiverStorageRecord);
    // Each entry gives an offset, a number of values and a flag that is true for the two 32-bit
    // integers.
    layout.fields = {{offsetof(RiverStorageRecord, routedFlow), 10, false},
                     {offsetof(RiverStorageRecord, discharge), 1, false},
                     {offsetof(RiverStorageRecord, velocity), 1, false},
                     {offsetof(RiverStorageRecord, area), 1, false},
                     {offsetof(RiverStorageRecord, withdrawal), 1, false},
                     {offsetof(RiverStorageRecord, meanWithdrawal), 1, false},
                     {offsetof(RiverStorageRecord, routingElement), 1, true},
                     {offsetof(RiverStorageRecord, channel), 1, true}};
    return layout;
}

// Adds element by element in place; count is in records, not bytes, and both arrays must hold that
// many.
void SumRiverWithdrawalOp(const void* in, void* inout, std::size_t count) {
    const auto* from = static_cast<const RiverStorageRecord*>(in);
    auto* into = static_cast<RiverStorageRecord*>(inout);
    for (std::size_t k = 0; k < count; ++k) into[k].withdrawal += from[k].withdrawal;
}

}  // namespace fluvor
