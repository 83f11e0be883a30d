// The table through which the external coupling reaches the current values of
// every statistics file. Each active statistic enters itself once, when it
// writes its header: pointers to its live arrays plus copies of its date and
// column count. An entry is free while its currentValues pointer is null.
#pragma once

#include <array>
#include <cstdint>

namespace fluvor {

struct StatisticsRegistryEntry {
    // Year, month, day, hour and minute of the last completed row at the
    // moment of registration (before the first step, so zero).
    std::array<std::int64_t, 4> date;
    std::int64_t minute;
    // Columns of a row including the total column.
    std::int64_t valueSlots;
    // Values of the last completed row, index 1..valueSlots.
    double* currentValues;
    // Summed by the coupling.
    double* accumulator;
    // Area share per column.
    double* areaShares;
    // The header's description line without its line feed.
    char* nameText;
    // Zone code per column.
    std::int64_t* zoneCodes;

    bool InUse() const { return currentValues != nullptr; }
};

// Eleven words of eight bytes, the layout the coupling copies entry by entry.
static_assert(sizeof(StatisticsRegistryEntry) == 11 * 8);

// The application's table: 201 zeroed records of which the first 200 are used,
// so that a scan over the usable ones always ends on a free record.
struct StatisticsRegistry {
    static constexpr int kCapacity = 200;
    std::array<StatisticsRegistryEntry, kCapacity + 1> entries{};
};

// Index of the first free entry among 0..count-1, or -1.
inline int FirstFreeRegistryEntry(const StatisticsRegistryEntry* registry, int count) {
    if (registry == nullptr) return -1;
    for (int i = 0; i < count; ++i)
        if (!registry[i].InUse()) return i;
    return -1;
}

}  // namespace fluvor
