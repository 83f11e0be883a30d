// The coarse demo (every model on) with the soil model's dynamic inner step:
// each sub-step of a column is cut into as many inner steps as its fastest
// layer above the groundwater table needs, at least 300 s long; the count
// goes to the SUBSTEPS statistics and to a grid of its run mean.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>

#include "mpi/split_run.h"
#include "support/test_support.h"

namespace fluvor::test {

inline void GenerateDynamicStepDemo(const std::filesystem::path& basin) {
    GenerateCoarseDemo(basin);
    const std::string file = (basin / "demo.ctl").string();
    std::string t = ReadFile(file);
    split_detail::Replace(t, "2         # method: finite differences, fixed inner step",
                          "3         # method: finite differences, dynamic inner step");
    split_detail::Replace(t, "storage_content   # storage content file\n",
                          "storage_content   # storage content file\n300       # least inner step, s\n"
                          "substeps.sta 2001\nsubsteps.asc\n50\n");
    WriteFile(file, t);
}

// The largest zone mean of inner steps of any step in a SUBSTEPS statistics
// file (its rows: the date, then the values).
inline double MostInnerSteps(const std::string& statistics) {
    double most = 0;
    for (const std::string& line : SplitLines(statistics)) {
        if (line.rfind("2025\t", 0) != 0) continue;
        std::istringstream values(line);
        double v = 0;
        for (int k = 0; k < 4 && values >> v; ++k) {
        }
        while (values >> v) most = std::max(most, v);
    }
    return most;
}

}  // namespace fluvor::test
