// Re-infiltration of river water in the first step of a cold start. No
// sub-basin has runoff before that step ends, but the river already carries
// what the set-up's initial routing passes delivered: the demo's reservoir
// release and inflow, through sub-basin 2 towards the outlet. Along sub-basin
// 2 the river bed is made to lie above the groundwater table and its bed to
// leak freely, so that the soil takes the river whole; the outlet's gauge must
// then lack in that same step exactly what the soil took.
#include <gtest/gtest.h>

#include <cstddef>
#include <sstream>
#include <string>
#include <vector>

#include "mpi/demo_basin.h"
#include "mpi/glacier_demo.h"
#include "support/test_support.h"

namespace fluvor {
namespace {

using test::ScratchDir;

// The values of the first data row of a statistics file (after its three
// header lines and the four date columns).
std::vector<double> FirstRow(const std::string& path) {
    const auto lines = test::SplitLines(test::ReadFile(path));
    EXPECT_GT(lines.size(), 3u) << path;
    if (lines.size() <= 3) return {};
    std::istringstream in(lines[3]);
    double v;
    for (int k = 0; k < 4; ++k) in >> v;
    std::vector<double> row;
    while (in >> v) row.push_back(v);
    return row;
}

// Rewrites an ASCII grid of the demo: every cell of sub-basin 2 on a channel
// (where the demo's river depth is given) takes inChannel, every other cell
// with data keeps its value (keep) or takes elsewhere.
void RewriteGrid(const ScratchDir& dir, const std::string& source, const std::string& target,
                 const std::string& inChannel, const std::string& elsewhere = "") {
    const auto zones = test::SplitLines(test::ReadFile(dir.file("grids/zones.asc")));
    const auto depth = test::SplitLines(test::ReadFile(dir.file("grids/river_depth.asc")));
    const auto lines = test::SplitLines(test::ReadFile(dir.file(source)));
    ASSERT_EQ(zones.size(), lines.size());
    std::string out;
    for (std::size_t r = 0; r < lines.size(); ++r) {
        if (r < 6 || lines[r].empty()) {
            out += lines[r] + (lines[r].empty() ? "" : "\n");
            continue;
        }
        std::istringstream z(zones[r]), d(depth[r]), v(lines[r]);
        std::string zone, channel, value;
        while (z >> zone && d >> channel && v >> value) {
            if (value != "-9999") {
                if (zone == "2" && channel != "-9999") value = inChannel;
                else if (!elsewhere.empty()) value = elsewhere;
            }
            out += value + " ";
        }
        out += "\n";
    }
    test::WriteFile(dir.file(target), out);
}

struct FirstStep {
    std::vector<double> reinfiltration;  // mm per sub-basin
    std::vector<double> discharge;       // m3/s per sub-basin
};

// The demo's first two hours with the river exchange; kolmation is the leakage
// coefficient (1/s) of the bed along sub-basin 2's channel.
FirstStep RunDemo(const std::string& kolmation) {
    ScratchDir dir;
    test::CopyShortDemoBasin(dir, 1, "", true, true);
    std::string t = test::ReadFile(dir.file("demo.ctl"));
    test::ReplaceOnce(t, "23      # end hour", "1       # end hour");
    test::ReplaceOnce(t, "gwin.sta 4024", "gwin.sta 4001");
    test::ReplaceOnce(t, "kolmation  kolmation  fillcode = 0  readcode = 0  defaultValue = 1e-5",
                      "grids/kolmation.asc  kolmation  fillcode = 0  readcode = 1");
    // The channel from sub-basin 2 to the outlet passes its water within the
    // step, so that the outlet shows in the first step what the river lost.
    test::ReplaceOnce(t, "OL 2 (kh=2.0, kv=6.0, Bm=12.0, Bv=80.0, Tm=1.5, Km=30.0, Kv=15.0, I=0.004, L=13000.0,",
                      "OL 2 (kh=0.01, kv=0.01, Bm=12.0, Bv=80.0, Tm=1.5, Km=30.0, Kv=15.0, I=0.004, L=100.0,");
    test::WriteFile(dir.file("demo.ctl"), t);
    // A bed 5 cm below the banks: the table lies deeper.
    RewriteGrid(dir, "grids/river_depth.asc", "grids/river_depth.asc", "0.05");
    RewriteGrid(dir, "grids/zones.asc", "grids/kolmation.asc", kolmation, "1e-5");

    const auto run = test::RunCommand(
        "OMP_NUM_THREADS=2 " + test::ShellQuote(test::ProgramPath("fluvorvzo64")) + " demo.ctl </dev/null", dir.path());
    EXPECT_EQ(run.exitCode, 0) << run.output;
    return {FirstRow(dir.file("output/gwin.sta")), FirstRow(dir.file("output/Qstat.tab"))};
}

TEST(ColdStartReinfiltration, TheSoilTakesTheRiverOfTheSetUpInTheFirstStepAndTheOutletLacksIt) {
    const FirstStep leaking = RunDemo("1e-2");
    const FirstStep sealed = RunDemo("0");
    ASSERT_EQ(leaking.reinfiltration.size(), 5u);  // four sub-basins and the total
    ASSERT_EQ(sealed.reinfiltration.size(), 5u);
    ASSERT_EQ(leaking.discharge.size(), 4u);
    ASSERT_EQ(sealed.discharge.size(), 4u);
    EXPECT_EQ(sealed.reinfiltration[1], 0);

    // Sub-basin 2 alone, from the routing descriptions: the area of TG 2 less
    // that of TG 3 above it, 243.75 - 121.125 km2.
    const double area = (243.75 - 121.125) * 1e6;
    const double taken = leaking.reinfiltration[1] / 1000 * area / 3600;  // m3/s
    // The set-up's river is more than a trickle: about 1.7 m3/s.
    EXPECT_GT(taken, 1.0);
    // Only the outlet downstream lacks it; the gauges above do not change.
    for (std::size_t i = 1; i < 4; ++i) EXPECT_EQ(leaking.discharge[i], sealed.discharge[i]) << "sub-basin " << i + 1;
    // Both discharges carry five decimals.
    EXPECT_NEAR(sealed.discharge[0] - leaking.discharge[0], taken, 2e-5);
}

}  // namespace
}  // namespace fluvor
