// The demo's generator drawn on a larger grid: the relief is drawn over the
// whole grid, so a grid of twice the side draws the same valleys with twice
// the cells along each river. Its channel network must be the demo's rivers
// drawn finer, about twice the demo's channel cells, and not the long smooth
// slopes turned into channels (a threshold of drained cells that stays that
// of the demo's grid made 3682 of the 200 x 160 grid's cells channels, 9 times
// the rivers' length).
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>

#include "support/test_support.h"

namespace fluvor {
namespace {

namespace fs = std::filesystem;

// Cells of an ESRI ASCII grid that hold a value.
int CellsWithValue(const fs::path& grid) {
    std::istringstream in(test::ReadFile(grid.string()));
    std::string line;
    for (int header = 0; header < 6 && std::getline(in, line); ++header) {
    }
    int n = 0;
    for (std::string word; in >> word;) n += word != "-9999" ? 1 : 0;
    return n;
}

TEST(DemoGenerator, AGridOfTwiceTheSideDrawsTheDemosRiversWithTwiceTheCells) {
    const fs::path demo = fs::path(FLUVOR_SOURCE_DIR) / "examples" / "demo";
    test::ScratchDir generated("generator");
    const auto made = test::RunCommand("python3 " + test::ShellQuote((demo / "generate.py").string()) + " --out " +
                                           test::ShellQuote(generated.path().string()) +
                                           " --ncols 200 --nrows 160 --hours 1",
                                       generated.path());
    ASSERT_EQ(made.exitCode, 0) << made.output;
    const int demoChannels = CellsWithValue(demo / "grids" / "river_depth.asc");
    const int channels = CellsWithValue(generated.path() / "grids" / "river_depth.asc");
    ASSERT_GT(demoChannels, 100);
    EXPECT_GT(channels, 3 * demoChannels / 2);
    EXPECT_LT(channels, 3 * demoChannels);
}

}  // namespace
}  // namespace fluvor
