// Permafrost under the snow model: a small generated basin with the grids
// ThawCoeffPermaFrost and PermafrostThawDepth and the section [permafrost]
// (the groundwater model on, which takes the thaw depth as its frozen-depth
// grid). Every step the thaw depth of a snow-free cell is alpha times the
// square root of its snow-free days; under snow it stays until the snow has
// lain Min_Snow_Age_Refreeze days, then the ground has frozen again.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "mpi/soil_options_basins.h"

namespace fluvor {
namespace {

using test::ScratchDir;

// The basin's value (the last column) of every row of a statistics file.
std::vector<double> BasinValues(const std::string& path) {
    std::vector<double> values;
    std::istringstream in(test::ReadFile(path));
    for (std::string line; std::getline(in, line);) {
        std::istringstream fields(line);
        int year = 0;
        if (!(fields >> year) || year < 1000) continue;
        double v = 0, last = 0;
        while (fields >> v) last = v;
        values.push_back(last);
    }
    return values;
}

TEST(Permafrost, ThawDepthFollowsTheSnowFreeAndSnowCoverDays) {
    struct Case {
        const char* what;
        double maxSweSnowFree;  // mm up to which a cell counts as snow free
        double initialThaw;     // m
    };
    // Every cell snow free in every step, or under snow in every step.
    for (const Case& c : {Case{"snow free", 1e6, 0}, Case{"under snow", -1, 0.3}}) {
        SCOPED_TRACE(c.what);
        ScratchDir dir;
        std::string control = test::WriteGeneratedBasin(dir, 24, "groundwater");
        std::ostringstream grids;
        grids << "ThawCoeffPermaFrost  ThawCoeffPermaFrost  fillcode = 0  readcode = 0  defaultValue = 0.5  "
                 "writecode = 0\nPermafrostThawDepth  PermafrostThawDepth  fillcode = 0  readcode = 0  defaultValue = "
              << c.initialThaw << "  writecode = 0\n";
        test::AddDemoStandardGrids(control, grids.str());
        std::ostringstream section;
        section << "\n[permafrost]\n1     # alpha * sqrt(time)\n0.4   # days of snow after which the ground is frozen\n"
                << c.maxSweSnowFree << "  # mm of snow up to which a cell is snow free\nthaw.sta 2001\n1e-8\n";
        test::WriteFile(dir.file("demo.ctl"), control + section.str());
        const auto r = test::RunCommand(
            "OMP_NUM_THREADS=2 " + test::ShellQuote(test::ProgramPath("fluvorvzo64")) + " demo.ctl </dev/null",
            dir.path());
        ASSERT_EQ(r.exitCode, 0) << r.output;
        const std::vector<double> thaw = BasinValues(dir.file("output/thaw.sta"));
        ASSERT_EQ(thaw.size(), 24u);
        for (std::size_t k = 1; k <= thaw.size(); ++k) {
            // A step is 1/24 day; 10/24 is the first count of snow days at
            // least 0.4.
            const double expected = c.maxSweSnowFree > 0 ? 0.5 * std::sqrt(static_cast<double>(k) / 24)
                                    : k < 10          ? c.initialThaw
                                                      : 0.0;
            // The file holds four decimals.
            EXPECT_NEAR(thaw[k - 1], expected, 5.01e-5) << "step " << k;
        }
    }
}

}  // namespace
}  // namespace fluvor
