// A lake whose cells lie on the rows of two processes: fluvormpi64 writes the
// level-volume table, the lake's balance file, the ponding grids and the
// discharges of fluvorvzo64. Process 0 takes the lake's start state and levels
// it only when the other processes' cells have reached it, and hands them
// their levelled water back.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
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
// with their top one metre above the highest of them; full from the start,
// or with 50 000 m3. Without tracer the lake alone is what this compares;
// with it the demo's tracer, and the full lake starts at 50 per litre.
void WriteLakeBasin(const ScratchDir& basin, bool full = false, bool tracer = false) {
    std::string control = test::CopyCloudburstDemo(basin);
    if (!tracer) test::RemoveDemoTracer(basin, control);
    test::AddDemoLake(basin, control, full);
    if (tracer) test::ReplaceOnce(control, "C0 = 0 0 0", "C0 = 50 0 0");
    test::ReplaceOnce(control, "pond.asc\n0\n", "pond.asc\n2\n");
    test::WriteFile(basin.file("demo.ctl"), control);
}

// The files that differ between the runs, but for the soil models' runoff
// state files: each process keeps its own cells' water in transit there, so
// those differ by design.
std::vector<std::string> DifferencesBesidesRunoffStates(const test::RunComparison& r) {
    std::vector<std::string> differences;
    for (const std::string& d : r.differences)
        if (d.rfind("output/storage_content_", 0) != 0) differences.push_back(d);
    return differences;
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
        const std::vector<std::string> differences = DifferencesBesidesRunoffStates(r);
        EXPECT_TRUE(differences.empty()) << ::testing::PrintToString(differences);
        int lakeFiles = 0;
        for (const std::string& f : r.compared)
            lakeFiles += f == "W_V_Table_04.dat" || f == "output/lake4.txt" || f == "output/pond_20250101.0500";
        EXPECT_EQ(lakeFiles, 3) << ::testing::PrintToString(r.compared);
        EXPECT_GE(processesWithLakeCells, 2);
    }
}

// The lake full from the start under the cloudburst: what rises above its top
// leaves with its release (the soil model of each process keeps its lake
// cells' water for the lake, the surface routing of each hands the water
// that reaches them to the sub-basin's runoff), and two processes write the
// files of one. With the demo's tracer the lake's solute is that of the
// ponds on its cells, on the rows of both processes: process 0 gathers it
// from the soil model of each and hands each its cells' share back, and the
// rain (1 per litre) dilutes the lake a little. Before, the lake took the top
// soil layer's concentration of its cells in place of its own (0 in the
// first hour, 2e-4 after the eighth).
TEST(LakeMpi, FullLakeOnTwoProcessesLetsOutWhatOneProcessLetsOut) {
    for (const bool tracer : {false, true}) {
        SCOPED_TRACE(tracer ? "with the tracer" : "without tracer");
        ScratchDir basin;
        WriteLakeBasin(basin, true, tracer);
        std::string table, lake;
        const test::RunComparison r = test::CompareWithOpenMpRun(
            basin.path(), "demo.ctl", "grids/zones.asc", 2, "", {}, "",
            [&](const std::filesystem::path& serial, const std::filesystem::path&) {
                table = test::ReadFile((serial / "W_V_Table_04.dat").string());
                lake = test::ReadFile((serial / "output/lake4.txt").string());
            });
        ASSERT_EQ(r.serialExit, 0) << r.output;
        ASSERT_EQ(r.mpiExit, 0) << r.output;
        const std::vector<std::string> differences = DifferencesBesidesRunoffStates(r);
        EXPECT_TRUE(differences.empty()) << ::testing::PrintToString(differences);
        EXPECT_NE(std::find(r.compared.begin(), r.compared.end(), "output/lake4.txt"), r.compared.end());
        // The table's first volume is its top's; V and Err of every step.
        const std::vector<std::vector<double>> levels = test::NumberRows(table, 2);
        ASSERT_FALSE(levels.empty());
        const double top = levels.front().at(1);
        int full = 0;
        // 1.5 billion m3 at 50 per litre take in about a million m3 of rain
        // and runoff at about 1 per litre and let out as much.
        double concentration = 50;
        for (const std::vector<double>& v : test::NumberRows(lake, 3)) {
            ASSERT_GE(v.size(), tracer ? 35u : 34u);
            EXPECT_LE(v[6], top * (1 + 1e-9));
            EXPECT_LE(std::abs(v[31]), 1e-9 * top);
            full += v[6] >= top * (1 - 1e-6);
            if (!tracer) continue;
            EXPECT_LE(v[34], concentration) << lake;
            EXPECT_GT(v[34], 49.9) << lake;
            concentration = v[34];
        }
        EXPECT_GE(full, 4) << lake;
        if (tracer) {
            EXPECT_LT(concentration, 49.95) << lake;
        }
    }
}

// The committed demo's first three hours with every model and its tracer,
// and one lake cell of the demo's reservoir (code 1) at row 35, column 51: on
// the rows of process 1 of two, none on process 0's. Ponding on in the soil
// model and in the groundwater model, the lake model on.
void WriteDemoWithLakeCellOfProcess1(const ScratchDir& basin) {
    test::CopyShortDemoBasin(basin, 1, "", true, true);
    std::string control = test::ReadFile(basin.file("demo.ctl"));
    test::ReplaceOnce(control, "23      # end hour", "2       # end hour");
    const test::AsciiGrid zones = test::ReadAsciiGrid(basin.file("grids/zones.asc"));
    std::vector<double> codes(zones.values.size(), -9999), maxPond(zones.values.size(), -9999);
    for (int r = 1; r <= zones.nrows; ++r)
        for (int c = 1; c <= zones.ncols; ++c) {
            if (zones.At(r, c) == zones.nodata) continue;
            const auto i = static_cast<std::size_t>((r - 1) * zones.ncols + c - 1);
            const bool lake = r == 35 && c == 51;
            codes[i] = lake ? 1 : -9999;
            maxPond[i] = lake ? 5.0 : 0.005;
        }
    test::WriteFile(basin.file("grids/lake.asc"), test::DemoGrid(basin, codes));
    test::WriteFile(basin.file("grids/maxpond.asc"), test::DemoGrid(basin, maxPond));
    test::AddStandardGrids(control,
                           {"grids/lake.asc  lake_codes  fillcode = 0  readcode = 1  writecode = 0\n",
                            "grids/maxpond.asc  max_ponding_storage  fillcode = 0  readcode = 1  writecode = 0\n"});
    test::ReplaceOnce(control, "0         # no ponding", "1         # ponding");
    test::ReplaceOnce(control, "0         # no ponds", "1         # ponds");
    // One cell of 250 m holds no 1e7 m3 below its top.
    test::ReplaceOnce(control, "V0 = 1e7", "V0 = 1e5");
    control += "\n[lake_model]\n1\n1\n0.08\n0.001\n0\n";
    test::WriteFile(basin.file("demo.ctl"), control);
}

// Every process gathers the lake grids the lake exchange carries, the
// tracer's among them, wherever the lake cells lie: a lake only on process 1's
// rows left process 0 waiting for a tracer's gather that process 1 never
// entered.
TEST(LakeMpi, LakeCellOnlyOnAnotherProcessWithTracerRunsAsOneProcess) {
    ScratchDir basin;
    WriteDemoWithLakeCellOfProcess1(basin);
    std::string diagnostics;
    const test::RunComparison r = test::CompareWithOpenMpRun(
        basin.path(), "demo.ctl", "grids/zones.asc", 2, "", {}, "",
        [&](const std::filesystem::path&, const std::filesystem::path& mpi) {
            diagnostics = test::ReadFile((mpi / "Fluvor_Diag_0.xml").string());
        });
    ASSERT_EQ(r.serialExit, 0) << r.output;
    ASSERT_EQ(r.mpiExit, 0) << r.output;
    EXPECT_NE(diagnostics.find("lakeCellsPerMPIRank[0] 0\""), std::string::npos);
    EXPECT_NE(diagnostics.find("lakeCellsPerMPIRank[1] 1\""), std::string::npos);
    const std::vector<std::string> differences = DifferencesBesidesRunoffStates(r);
    EXPECT_TRUE(differences.empty()) << ::testing::PrintToString(differences);
    EXPECT_NE(std::find(r.compared.begin(), r.compared.end(), "output/reservoir_1.txt"), r.compared.end())
        << ::testing::PrintToString(r.compared);
}

}  // namespace
}  // namespace fluvor
