// fluvormpi64 with one, two and three processes writes what fluvorvzo64
// writes: on the demo basin and on a small ragged basin with holes, standard
// grid statistics and interval output.
#include <gtest/gtest.h>

#include <cmath>

#include "mpi/run_comparison.h"
#include "support/ascii_grid.h"
#include "support/small_basin.h"

namespace fluvor {
namespace {

using test::ScratchDir;

void ExpectSameOutputs(const std::filesystem::path& basin, const std::string& control, const std::string& zones,
                       std::size_t atLeastFiles) {
    for (int processes = 1; processes <= 3; ++processes) {
        SCOPED_TRACE(std::to_string(processes) + " processes");
        const test::RunComparison r = test::CompareWithOpenMpRun(basin, control, zones, processes);
        ASSERT_EQ(r.serialExit, 0) << r.output;
        ASSERT_EQ(r.mpiExit, 0) << r.output;
        EXPECT_GE(r.compared.size(), atLeastFiles);
        std::string differences;
        for (const std::string& d : r.differences) differences += d + "\n";
        EXPECT_EQ(differences, "");
    }
}

TEST(MpiEqualsOpenMp, DemoBasin) {
    ScratchDir basin;
    const std::filesystem::path demo = std::filesystem::path(FLUVOR_SOURCE_DIR) / "examples" / "demo";
    for (const char* part : {"demo.ctl", "grids", "stations"})
        std::filesystem::copy(demo / part, basin.path() / part, std::filesystem::copy_options::recursive);
    std::filesystem::create_directories(basin.path() / "output" / "grids");
    ExpectSameOutputs(basin.path(), "demo.ctl", "grids/zones.asc", 8);
}

TEST(MpiEqualsOpenMp, RaggedBasinWithHolesAndIntervalOutput) {
    // 10 x 8 cells: ragged edges, a hole inside, two zones; the elevation
    // falls to the south-east.
    const char* const shape[10] = {"..####..", ".######.", "###..###", "########", ".#######",
                                   "..######", "###.####", "########", ".######.", "...##..."};
    std::vector<double> zones, dem, soil;
    for (int r = 0; r < 10; ++r)
        for (int c = 0; c < 8; ++c) {
            const bool valid = shape[r][c] == '#';
            zones.push_back(valid ? (c < 4 ? 1 : 2) : -9999);
            dem.push_back(2000 - 37.5 * r - 12.25 * c + 5 * std::sin(r * c));
            soil.push_back(valid ? 0.1 * (r + 1) + 0.01 * c : -9999);
        }
    test::SmallBasin basin(30);
    basin.AddMeteoInput("temperature", "temperature.dat");
    basin.control.Set("[standard_grids]",
                      "1\nsoil.asc depth fillcode = 1 readcode = 1 writecode = 353 statfile = depth.sta statcode = 2001\n");
    ScratchDir dir;
    basin.Write(dir);
    test::WriteFile(dir.file("zones.asc"), test::AsciiGridText(8, 10, zones));
    test::WriteFile(dir.file("dem.asc"), test::AsciiGridText(8, 10, dem));
    test::WriteFile(dir.file("soil.asc"), test::AsciiGridText(8, 10, soil));
    test::WriteFile(dir.file("temperature.dat"), test::HourlyStationFile(30));
    ExpectSameOutputs(dir.path(), "basin.ctl", "zones.asc", 15);
}

}  // namespace
}  // namespace fluvor
