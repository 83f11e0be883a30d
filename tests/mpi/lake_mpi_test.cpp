// A lake whose cells lie on the rows of two processes: fluvormpi64 writes the
// level-volume table, the lake's balance file, the ponding grids and the
// discharges of fluvorvzo64. Process 0 takes the lake's start state and levels
// it only when the other processes' cells have reached it, and hands them
// their levelled water back.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "mpi/demo_cloudburst.h"
#include "mpi/run_comparison.h"
#include "support/ascii_grid.h"

namespace fluvor {
namespace {

using test::ScratchDir;

// Lake 4: the cells of sub-basin 4 in rows 28 to 48 and columns 8 to 12 of
// the demo (the rows of the first two processes of two and of three), all
// with their top one metre above the highest of them.
void WriteLakeBasin(const ScratchDir& basin) {
    std::string control = test::CopyCloudburstDemo(basin);
    // The lake, not the demo's tracer, is what this compares.
    test::RemoveDemoTracer(basin, control);
    test::AddDemoLake(basin, control);
    test::ReplaceOnce(control, "pond.asc\n0\n", "pond.asc\n2\n");
    test::WriteFile(basin.file("demo.ctl"), control);
}

TEST(LakeMpi, LakeOnTheRowsOfSeveralProcessesIsTheLakeOfOneProcess) {
    for (const int processes : {2, 3}) {
        SCOPED_TRACE(processes);
        ScratchDir basin;
        WriteLakeBasin(basin);
        int processesWithLakeCells = 0;
        const test::RunComparison r = test::CompareWithOpenMpRun(
            basin.path(), "demo.ctl", "grids/zones.asc", processes, "", {}, "",
            [&](const std::filesystem::path&, const std::filesystem::path& mpi) {
                // Process 0 logs the lake cells of every process.
                const std::regex count("lakeCellsPerMPIRank\\[(\\d+)\\] (\\d+)");
                std::set<int> withCells;
                for (const auto& entry : std::filesystem::directory_iterator(mpi)) {
                    if (entry.path().filename().string().rfind("Fluvor_Diag", 0) != 0) continue;
                    const std::string diag = test::ReadFile(entry.path().string());
                    for (std::sregex_iterator m(diag.begin(), diag.end(), count), end; m != end; ++m)
                        if (std::stoi((*m)[2]) > 0) withCells.insert(std::stoi((*m)[1]));
                }
                processesWithLakeCells = static_cast<int>(withCells.size());
            });
        ASSERT_EQ(r.serialExit, 0) << r.output;
        ASSERT_EQ(r.mpiExit, 0) << r.output;
        // Each process keeps its own cells' water in transit in its soil
        // model's runoff state file: those differ by design.
        std::vector<std::string> differences;
        for (const std::string& d : r.differences)
            if (d.rfind("output/storage_content_", 0) != 0) differences.push_back(d);
        EXPECT_TRUE(differences.empty()) << ::testing::PrintToString(differences);
        int lakeFiles = 0;
        for (const std::string& f : r.compared)
            lakeFiles += f == "W_V_Table_04.dat" || f == "output/lake4.txt" || f == "output/pond_20250101.0500";
        EXPECT_EQ(lakeFiles, 3) << ::testing::PrintToString(r.compared);
        EXPECT_GE(processesWithLakeCells, 2);
    }
}

}  // namespace
}  // namespace fluvor
