// The surface routing of fluvormpi64 writes what fluvorvzo64 writes: the
// demo's first hours under a cloudburst, with the soil model and the channel
// routing on, so that infiltration excess runs over the land to river cells
// on the rows of every process. Every method gives the same files to the
// last byte, the water-level method's in-place sweeps among them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "mpi/demo_cloudburst.h"
#include "mpi/run_comparison.h"
#include "support/ascii_grid.h"

namespace fluvor {
namespace {

using test::ScratchDir;

std::string SurfaceRoutingSection(int method) {
    return "[SurfaceRoutingModel]\n1         # flow control\n$time     # time interval, minutes\n" +
           std::to_string(method) +
           "         # method\nqdsr.stat 2001\nqisr.stat 2001\nqbsr.stat 2001\nqgsr.stat 2001\n"
           "velo.stack\n2\nflux.stack\n2\n0.001\n10\n0.001\n10\n60        # shortest inner step, s\n"
           "720       # longest inner step, s\n0.01\n1.0\n0\n\n";
}

// In every row the lowest cell of each sub-basin is a river cell: a valley
// line through the rows of every process.
std::string RiverGrid(const ScratchDir& basin) {
    const test::AsciiGrid zones = test::ReadAsciiGrid(basin.file("grids/zones.asc"));
    const test::AsciiGrid dem = test::ReadAsciiGrid(basin.file("grids/dem.asc"));
    std::vector<double> river(zones.values.size(), -9999);
    for (int r = 1; r <= zones.nrows; ++r) {
        std::vector<int> lowest(8, 0);
        for (int c = 1; c <= zones.ncols; ++c) {
            if (zones.At(r, c) == zones.nodata) continue;
            int& best = lowest.at(static_cast<std::size_t>(zones.At(r, c)));
            if (best == 0 || dem.At(r, c) < dem.At(r, best)) best = c;
        }
        for (const int c : lowest)
            if (c > 0) river[static_cast<std::size_t>((r - 1) * zones.ncols + c - 1)] = 1;
    }
    return test::DemoGrid(basin, river);
}

// Every step's surface storage, velocity and flux grids are written.
void WriteBasin(const ScratchDir& basin, int method) {
    std::string control = test::CopyCloudburstDemo(basin);
    // The demo's own surface routing and channels give way to the test's.
    for (const char* name : {"river_depth", "river_width", "river_links"})
        test::RemoveDemoGridAndSection(control, name, "[SurfaceRoutingModel]");
    control += SurfaceRoutingSection(method);
    test::ReplaceOnce(control, "writecode = 0\ngrids/zones.asc  zonegrid_soilmodel",
                      "writecode = 2\ngrids/zones.asc  zonegrid_soilmodel");
    std::vector<std::string> rivers;
    for (const char* name : {"river_depth", "river_width", "river_links"})
        rivers.push_back(std::string("grids/river.asc  ") + name + "  fillcode = 0  readcode = 1  writecode = 0\n");
    test::AddStandardGrids(control, rivers);
    test::WriteFile(basin.file("demo.ctl"), control);
    test::WriteFile(basin.file("grids/river.asc"), RiverGrid(basin));
}

struct Case {
    int method;
    int processes;
};

class SurfaceRoutingMpi : public ::testing::TestWithParam<Case> {};

TEST_P(SurfaceRoutingMpi, WritesTheFilesOfTheOpenMpProgram) {
    const Case c = GetParam();
    ScratchDir basin;
    WriteBasin(basin, c.method);
    std::string runoff;
    std::string serialSection, mpiSections;
    const auto judge = [&](const std::filesystem::path& serial, const std::filesystem::path& mpi) {
        // The surface routing's state section: once, whatever the number of
        // processes, in the file of process 0.
        const auto section = [](const std::filesystem::path& run, int process) {
            const std::string text =
                test::ReadFile((run / "output" / ("storage_content_" + std::to_string(process))).string());
            const std::size_t at = text.find("[SurfaceRoutingModel]");
            if (at == std::string::npos) return std::string();
            // Up to the next section: those after it hold each process's own
            // rows.
            const std::size_t next = text.find("\n[", at);
            return text.substr(at, next == std::string::npos ? std::string::npos : next + 1 - at);
        };
        serialSection = section(serial, 0);
        for (int p = 0; p < c.processes; ++p) mpiSections += section(mpi, p);
    };
    const test::RunComparison r = test::CompareWithOpenMpRun(
        basin.path(), "demo.ctl", "grids/zones.asc", c.processes, "",
        [&](const std::filesystem::path& run) { runoff = test::ReadFile((run / "output" / "qdsr.stat").string()); },
        "", judge);
    ASSERT_EQ(r.serialExit, 0) << r.output;
    ASSERT_EQ(r.mpiExit, 0) << r.output;
    // Each process keeps its own cells' water in transit in its soil model's
    // runoff state file: those differ by design.
    std::vector<std::string> differences;
    for (const std::string& d : r.differences)
        if (d.rfind("output/storage_content_", 0) != 0) differences.push_back(d);
    bool surfaceFiles = false;
    for (const std::string& f : r.compared) surfaceFiles = surfaceFiles || f == "output/qgsr.stat";
    EXPECT_TRUE(surfaceFiles) << ::testing::PrintToString(r.compared);
    EXPECT_TRUE(differences.empty()) << ::testing::PrintToString(differences);
    EXPECT_EQ(serialSection.rfind("[SurfaceRoutingModel]\n4 (number of subasins)\n", 0), 0u) << serialSection;
    // The water in transit is held by process 0 alone, to the last digit.
    EXPECT_EQ(mpiSections, serialSection);
    // The cloudburst reaches the rivers: direct runoff in every sub-basin.
    EXPECT_NE(runoff.find("\t 1\t 1\t 5\t"), std::string::npos) << runoff;
}

INSTANTIATE_TEST_SUITE_P(Methods, SurfaceRoutingMpi,
                         ::testing::Values(Case{1, 2}, Case{2, 2}, Case{2, 3}, Case{3, 2}, Case{4, 2}, Case{5, 2},
                                           Case{6, 2}, Case{6, 3}),
                         [](const ::testing::TestParamInfo<Case>& info) {
                             return "method" + std::to_string(info.param.method) + "_np" +
                                    std::to_string(info.param.processes);
                         });

}  // namespace
}  // namespace fluvor
