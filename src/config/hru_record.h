// A hydrologic response unit of the spin-up mode: a class of cells with equal
// properties, represented by one master cell. The application owns the list
// and its records; models receive the list and only read it.
#pragma once

#include <cstdint>
#include <string>

#include "framework/model_types.h"

namespace fluvor {

struct HRURecord {
    // 1, 2, 3 ... in the order the units are first met; 0 for the dummy record.
    long identifier = 0;
    std::string key;
    long masterRow = 0;
    long masterColumn = 0;
    std::int64_t spare = 0;
};

// Deletes every record of the list and empties it.
void ClearHRUList(HRUList& list);

}  // namespace fluvor
