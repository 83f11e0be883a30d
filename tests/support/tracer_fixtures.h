// Tracer settings for the tests of a model's tracer grids: one tracer that
// evaporates and one that stays with the store, their files in a directory.
#pragma once

#include <string>
#include <vector>

#include "framework/tracer_settings.h"

namespace fluvor::test {

// Entry 0 unused, then "cl_" (evaporating) and "br_" (remaining, no
// concentration limit worth the name), writing into directory (with its
// separator).
inline std::vector<TracerSpec> EvaporatingAndRemainingTracers(const std::string& directory) {
    TracerSpec evaporating, remaining;
    evaporating.name = "cl_";
    evaporating.evaporating = 1;
    remaining.name = "br_";
    remaining.maxConc = 1e9;
    for (TracerSpec* t : {&evaporating, &remaining}) {
        t->path = directory;
        t->statExt = "sta";
        t->gridExt = "asc";
    }
    return {TracerSpec{}, evaporating, remaining};
}

}  // namespace fluvor::test
