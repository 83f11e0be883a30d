// The groundwater heads of fluvormpi64 on 2 and 3 processes agree with those
// of fluvorvzo64 to within the convergence limit: the sweeps run in place,
// and at the borders of a process's rows they read the neighbour's heads of
// the previous sweep. The soil model's grids are standard grids here.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>

#include "mpi/mpi_run.h"
#include "mpi/ridge_basin.h"
#include "support/ascii_grid.h"

namespace fluvor {
namespace {

using test::ScratchDir;

constexpr double kMaxError = 1e-7;
constexpr int kControlRow = 8;
constexpr int kControlColumn = 5;

void WriteGroundwaterBasin(const ScratchDir& dir, int hours) {
    test::SmallBasin basin = test::RidgeBasin(hours);
    basin.control.Set("[soil_table]",
                      "1\n10 loam { method = MultipleHorizons; layers = 2 1; ksat = 1e-5; theta_sat = 0.45; "
                      "theta_res = 0.05;\n alpha = 2; Par_n = 1.5; thickness = 0.1 0.3; }\n");
    std::string grids;
    int count = 0;
    auto add = [&](const std::string& name, const std::string& value) {
        grids += value.find(".asc") != std::string::npos
                     ? value + " " + name + " fillcode = 0 readcode = 1 writecode = 0\n"
                     : name + " " + name + " fillcode = 0 readcode = 0 defaultValue = " + value + " writecode = 0\n";
        ++count;
    };
    add("soil_types", "10");
    add("groundwater_recharge", "0");
    add("groundwater_distance", "-2");
    add("baseflow", "0");
    for (const char* l : {"1", "2"}) {
        const std::string n = l;
        add("aquifer_thickness_" + n, "200");
        add("gw_k_x_" + n, "2e-4");
        add("gw_k_y_" + n, "1e-4");
        add("gw_storage_coeff_" + n, n == "1" ? "0.1" : "0.01");
        add("gw_boundary_fix_h_" + n, n == "1" ? "-9999" : "fixh2.asc");
        add("gw_boundary_fix_q_" + n, n == "1" ? "-9999" : "fixq2.asc");
    }
    add("gw_kolmation_1", "1e-7");
    basin.control.Set("[standard_grids]", std::to_string(count) + "\n" + grids);
    basin.control.Set("[groundwater_flow]",
                      "1 on\n60\n1 method\n5000 maxiter\n1e-7 maxerror_allowed\n1.0 alpha\n0 sor (adaptive)\n"
                      "0 grid read\n2 layers\n" + std::to_string(kControlRow) + " " + std::to_string(kControlColumn) +
                          " control cell\ngwcontrol.txt\n"
                      "heads1.asc\n2\nfx1.asc\n0\nfy1.asc\n0\nbal1.asc\n0\n"
                      "heads2.asc\n2\nfx2.asc\n0\nfy2.asc\n0\nbal2.asc\n0\n");
    test::WriteRidgeBasin(dir, basin, hours);
    // Fixed heads along the western and eastern edges of layer 2, a well in
    // the middle of the plain.
    test::WriteFile(dir.file("fixh2.asc"), test::RidgeBasinGrid([](int, int c) {
                        return c == 1 ? 530.0 : (c == test::kRidgeColumns ? 505.0 : -9999.0);
                    }));
    test::WriteFile(dir.file("fixq2.asc"),
                    test::RidgeBasinGrid([](int r, int c) { return r == 6 && c == 5 ? -2e-6 : -9999.0; }));
}

TEST(GroundwaterMpi, HeadsAgreeWithTheOpenMpRunWithinTheConvergenceLimit) {
    constexpr int hours = 4;
    ScratchDir basin;
    WriteGroundwaterBasin(basin, hours);
    ScratchDir serial("gw-serial");
    std::filesystem::copy(basin.path(), serial.path(), std::filesystem::copy_options::recursive);
    const auto s = test::RunCommand("OMP_NUM_THREADS=2 timeout --kill-after=5 300 " +
                                        test::ShellQuote(test::ProgramPath("fluvorvzo64")) + " basin.ctl </dev/null",
                                    serial.path());
    ASSERT_EQ(s.exitCode, 0) << s.output;
    for (const int processes : {2, 3}) {
        ScratchDir parallel("gw-mpi");
        std::filesystem::copy(basin.path(), parallel.path(), std::filesystem::copy_options::recursive);
        test::WriteFile(parallel.file("MpiSpeedFactor.dat"), "1\n");
        const auto m = test::RunCommand(
            "OMP_NUM_THREADS=2 " + test::MpiCommand(processes, test::ProgramPath("fluvormpi64"), "basin.ctl", 300),
            parallel.path());
        ASSERT_EQ(m.exitCode, 0) << m.output;
        int compared = 0;
        double largest = 0;
        double moved = 0;
        for (const auto& entry : std::filesystem::directory_iterator(serial.path())) {
            const std::string name = entry.path().filename().string();
            if (name.rfind("heads", 0) != 0) continue;
            const test::AsciiGrid a = test::ReadAsciiGrid(entry.path().string());
            const test::AsciiGrid b = test::ReadAsciiGrid(parallel.file(name));
            ASSERT_EQ(a.values.size(), b.values.size()) << name;
            const test::AsciiGrid start = test::ReadAsciiGrid(serial.file("heads2.asc"));
            for (std::size_t i = 0; i < a.values.size(); ++i) {
                if (a.values[i] == -9999) continue;
                if (name.rfind("heads2", 0) == 0) moved = std::max(moved, std::fabs(a.values[i] - start.values[i]));
                largest = std::max(largest, std::fabs(a.values[i] - b.values[i]));
            }
            ++compared;
        }
        EXPECT_GE(compared, 2 * hours) << processes << " processes";
        EXPECT_GT(moved, 0.01) << "the heads should move: the fixture shows nothing";
        EXPECT_LE(largest, 10 * kMaxError) << processes << " processes";
        // The control-point file comes from the process that owns the cell;
        // on 3 processes that is process 1, and process 2 does not even hold
        // the cell's row (a process holds the rows of its cells and one more
        // on each side).
        EXPECT_EQ(test::ReadFile(parallel.file("gwcontrol.txt")), test::ReadFile(serial.file("gwcontrol.txt")));
        if (processes == 3) {
            std::string regions;
            for (const auto& entry : std::filesystem::recursive_directory_iterator(parallel.path()))
                if (entry.path().filename().string().rfind("MPIRegions_0", 0) == 0) regions = entry.path().string();
            ASSERT_FALSE(regions.empty()) << m.output;
            const test::AsciiGrid owners = test::ReadAsciiGrid(regions);
            const auto owner = [&](int r, int c) { return owners.values[(r - 1) * test::kRidgeColumns + (c - 1)]; };
            EXPECT_EQ(owner(kControlRow, kControlColumn), 1);
            for (int r = kControlRow - 1; r <= kControlRow + 1; ++r)
                for (int c = 1; c <= test::kRidgeColumns; ++c) EXPECT_NE(owner(r, c), 2) << r << " " << c;
        }
    }
}

}  // namespace
}  // namespace fluvor
