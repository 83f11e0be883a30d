// The demo basin's control file made ready for glacier runs: slide method 8
// with its grids and values, and a melt threshold low enough for January.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "mpi/demo_basin.h"

namespace fluvor::test {

inline void ReplaceOnce(std::string& text, const std::string& from, const std::string& to) {
    const auto at = text.find(from);
    ASSERT_NE(at, std::string::npos) << from;
    text.replace(at, from.size(), to);
}

// glacierGrids: the test's glacier grid lines for [standard_grids], which
// take the place of the demo's own glacier (its grids, static or dynamic,
// and, being first, its [ice_firn] section: the test appends its own); the
// four slide weights follow them.
inline void UseSlideMethodWithGlaciers(std::string& control, const std::string& glacierGrids) {
    RemoveDemoGridAndSection(control, "ice_firn", "[ice_firn]");
    for (const char* grid : {"GlacierizedCells", "GlacierCodes"}) RemoveDemoGridAndSection(control, grid, "[no section of that name]");
    AddDemoStandardGrids(control, glacierGrids +
                                      "sf1  slidefraction1  fillcode = 0  readcode = 0  defaultValue = 0.1  writecode = 0\n"
                                      "sf2  slidefraction2  fillcode = 0  readcode = 0  defaultValue = 0.2  writecode = 0\n"
                                      "sf3  slidefraction3  fillcode = 0  readcode = 0  defaultValue = 0.3  writecode = 0\n"
                                      "sf4  slidefraction4  fillcode = 0  readcode = 0  defaultValue = 0.4  writecode = 0\n");
    ReplaceOnce(control, "1         # method: temperature index", "8         # method: index with slides");
    ReplaceOnce(control, "0.0       # T0: melt threshold", "-6.0      # T0: melt threshold");
    ReplaceOnce(control, "50\n0         # start without snow\n",
                "50\n0         # start without snow\nstemp.asc\n0\nstemp.sta 0\nsurf.asc\n0\nsurf.sta 0\n"
                "inmass.asc\n0\ninmass.sta 4024\nmobmass.asc\n0\nmobmass.sta 4024\ndepo.asc\n0\ndepo.sta 4024\n"
                "55\n1\n2\n0.05\n1\n1\n1\n");
}

}  // namespace fluvor::test
