// Layered snow on the cells along the river links: with re-infiltration of
// river water those cells are computed in link order in an extra row, whose
// record of each cell must carry its snow layers there and back. The demo
// basin with the groundwater model and the river exchange, snow in the frost
// of the first hours and a thaw with rain on it: the run ends well, and on
// every cell, those along the links as well, the snow model's solid storage is
// the pack the stacks hold.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "mpi/demo_basin.h"
#include "mpi/layered_snow_basin.h"
#include "support/test_support.h"

namespace fluvor {
namespace {

using test::ScratchDir;

// The values of a binary double grid or stack file after its twelve-value
// header.
std::vector<double> BinaryValues(const std::string& bytes) {
    std::vector<double> values(bytes.size() / 8 - 12);
    std::memcpy(values.data(), bytes.data() + 12 * 8, values.size() * 8);
    return values;
}

TEST(LayeredSnowRiverLinks, LinkCellsCarryTheirSnowLayers) {
    ScratchDir dir;
    test::CopyShortDemoBasin(dir, 1, test::LayeredSnowSections(), true, true);
    std::string t = test::ReadFile(dir.file("demo.ctl"));
    test::DropDemoLayeredSnowSections(t);
    ASSERT_NE(t.find("2         # exchange with the rivers: baseflow and re-infiltration"), std::string::npos);
    test::ReplaceOnce(t, "23      # end hour", "9      # end hour");
    test::ReplaceOnce(t, "ssolid.asc  # solid snow storage\n0\n", "ssolid.asc  # solid snow storage\n3\n");
    test::ReplaceOnce(t, "DefaultOutputDirectory = output/", "WriteDoubleGrids = 1\nDefaultOutputDirectory = output/");
    test::WriteFile(dir.file("demo.ctl"), t);
    test::WriteSnowThenThaw(dir);

    const auto run = test::RunCommand(
        "OMP_NUM_THREADS=2 " + test::ShellQuote(test::ProgramPath("fluvorvzo64")) + " demo.ctl </dev/null", dir.path());
    ASSERT_EQ(run.exitCode, 0) << run.output;

    // The river links of the cells (ASCII grid, six header lines).
    std::istringstream links(test::ReadFile(dir.file("grids/river_links.asc")));
    std::string line;
    for (int i = 0; i < 6; ++i) std::getline(links, line);
    std::vector<double> link;
    for (double v; links >> v;) link.push_back(v);

    const std::vector<double> solid = BinaryValues(test::ReadFile(dir.file("output/ssolid.asc")));
    const std::vector<double> swes = BinaryValues(test::ReadFile(dir.file("output/swes.stack")));
    ASSERT_EQ(solid.size(), link.size());
    const std::size_t levels = swes.size() / solid.size();
    ASSERT_EQ(levels, 6u);  // level 0 and five snow layers
    int snowyLinkCells = 0;
    for (std::size_t i = 0; i < solid.size(); ++i) {
        if (solid[i] <= -9999 || swes[i * levels] <= -9999) continue;
        EXPECT_NEAR(swes[i * levels], solid[i], 0.0005) << "cell " << i;
        if (link[i] > 0 && solid[i] > 1) ++snowyLinkCells;
    }
    EXPECT_GT(snowyLinkCells, 10);
}

}  // namespace
}  // namespace fluvor
