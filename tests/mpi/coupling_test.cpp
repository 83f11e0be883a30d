// A coupled partner model (a shell script beside the program) exchanges grids,
// statistics and commands with fluvormpi64 on two processes exactly as with
// fluvorvzo64: the grids it reads are spread over the processes, the sums,
// means and totals written for it are gathered, and its command to finish
// reaches every process.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "mpi/ragged_basin.h"
#include "mpi/run_comparison.h"
#include "support/coupling_partner.h"

namespace fluvor {
namespace {

using test::ScratchDir;

// The partner's grid: the value everywhere on the 8 x 10 cells.
std::string Partner(const std::vector<std::string>& values, const std::string& command) {
    return test::CouplingPartnerScript(
        "grid() { { printf 'ncols 8\\nnrows 10\\nxllcorner 1000\\nyllcorner 2000\\ncellsize 100\\n"
        "NODATA_value -9999\\n'; r=0; while [ $r -lt 10 ]; do echo \"$1 $1 $1 $1 $1 $1 $1 $1\"; r=$((r+1)); "
        "done; } > ext_in.tmp && mv ext_in.tmp ext_in.asc; }\n",
        values, command);
}

TEST(MpiCoupling, TwoProcessesExchangeWhatOneDoes) {
    struct Case {
        const char* command;
        int code;
        const char* lastDay;
    };
    // Two days of the 30 hourly steps; a partner's "Finish" after the first
    // handshake ends every process after that step.
    for (const Case c : {Case{"Command=Continue;", 0, "5"}, Case{"Command=Finish;", 99, "2"}}) {
        SCOPED_TRACE(c.command);
        ScratchDir basin;
        test::WriteRaggedBasin(
            basin, {{"[output_interval]", "0\n0\n0\n60\nWriteAsciiGrids = 1\n"},
                    {"[ExternalCoupling]", "1\npartner.sem\n0\nD\n60\n1\next_in.asc depth 0 0\n5\n"
                                           "x_sum.asc depth Sum\nx_mean.asc depth Mean\nx_total.asc depth SumTotal_DM\n"
                                           "x_now.asc depth Now\nx_tracer.asc concstor_tracer_1_unsatzon_model Sum\n"
                                           "2\ns_sum.txt depth Sum\ns_total.txt depth SumTotal\n"
                                           "inform.sem\nReady\n"},
                    // A grid that every process holds whole, not only its own rows.
                    {"[substance_transport]",
                     "1\nChloride non_radioactive non_evaporating min_conc = 0 max_conc = 100 mg/l soilini = 5 "
                     "gwini = 10 statcode = 0 gridcode = 0 path = trc_ statext = stat gridext = grd\n"}});
        test::WriteFile(basin.file("partner.sh"), Partner(c.code == 0 ? std::vector<std::string>{"2", "5"} : std::vector<std::string>{"2"}, c.command));
        const test::RunComparison r = test::CompareWithOpenMpRun(basin.path(), "basin.ctl", "zones.asc", 2, "partner.sh");
        ASSERT_EQ(r.serialExit, c.code) << r.output;
        ASSERT_EQ(r.mpiExit, c.code) << r.output;
        std::string differences;
        for (const std::string& d : r.differences) differences += d + "\n";
        EXPECT_EQ(differences, "");
        const std::string last = c.lastDay;
        for (const std::string& file : {"deleted_" + last, "inform_" + last, last + ".x_sum.asc", last + ".x_mean.asc",
                                        last + ".x_total.asc", last + ".x_now.asc", last + ".s_sum.txt",
                                        last + ".s_total.txt", std::string("inform.sem_Done"), std::string("depth.sta")})
            EXPECT_NE(std::find(r.compared.begin(), r.compared.end(), file), r.compared.end()) << file;
    }
}

// A partner grid without a value in a cell of each process's rows on the
// first day: the grids handed back hold no sum, mean or total there, on two
// processes as on one; every other cell holds the sums worked out by hand
// (24 steps of 2, then 6 steps of 5).
TEST(MpiCoupling, APartnerCellWithoutValueLeavesTheSumsWithoutValue) {
    ScratchDir basin;
    test::WriteRaggedBasin(basin, {{"[output_interval]", "0\n0\n0\n60\nWriteAsciiGrids = 1\n"},
                                   {"[ExternalCoupling]", "1\npartner.sem\n0\nD\n60\n1\next_in.asc depth 0 0\n3\n"
                                                          "x_sum.asc depth Sum\nx_mean.asc depth Mean\n"
                                                          "x_total.asc depth SumTotal\n0\ninform.sem\nReady\n"}});
    // Row 1, column 3 lies on the last process, row 10, column 4 on process 0.
    const std::string partner = test::CouplingPartnerScript(
        "grid() { { printf 'ncols 8\\nnrows 10\\nxllcorner 1000\\nyllcorner 2000\\ncellsize 100\\n"
        "NODATA_value -9999\\n'; if [ $1 = 2 ]; then m=-9999; else m=$1; fi; echo \"$1 $1 $m $1 $1 $1 $1 $1\"; "
        "r=1; while [ $r -lt 9 ]; do echo \"$1 $1 $1 $1 $1 $1 $1 $1\"; r=$((r+1)); done; "
        "echo \"$1 $1 $1 $m $1 $1 $1 $1\"; } > ext_in.tmp && mv ext_in.tmp ext_in.asc; }\n",
        {"2", "5"}, "Command=Continue;");
    test::WriteFile(basin.file("partner.sh"), partner);
    const auto expect = [](const std::filesystem::path& run) {
        const auto zones = test::ReadAsciiGrid((run / "zones.asc").string());
        struct Expected {
            const char* file;
            double value;
            bool gap;
        };
        for (const Expected e : {Expected{"2.x_sum.asc", 48, true}, Expected{"2.x_mean.asc", 2, true},
                                 Expected{"2.x_total.asc", 2, true}, Expected{"5.x_sum.asc", 30, false},
                                 Expected{"5.x_mean.asc", 5, false}, Expected{"5.x_total.asc", 7, true}}) {
            const auto grid = test::ReadAsciiGrid((run / e.file).string());
            for (int row = 1; row <= 10; ++row)
                for (int col = 1; col <= 8; ++col) {
                    if (zones.At(row, col) == -9999) continue;
                    const bool gap = e.gap && ((row == 1 && col == 3) || (row == 10 && col == 4));
                    EXPECT_NEAR(grid.At(row, col), gap ? -9999 : e.value, 1e-9)
                        << run << " " << e.file << " " << row << "," << col;
                }
        }
    };
    const test::RunComparison r = test::CompareWithOpenMpRun(
        basin.path(), "basin.ctl", "zones.asc", 2, "partner.sh", {}, "",
        [&](const std::filesystem::path& serial, const std::filesystem::path& mpi) {
            expect(serial);
            expect(mpi);
        });
    ASSERT_EQ(r.serialExit, 0) << r.output;
    ASSERT_EQ(r.mpiExit, 0) << r.output;
    std::string differences;
    for (const std::string& d : r.differences) differences += d + "\n";
    EXPECT_EQ(differences, "");
}

}  // namespace
}  // namespace fluvor
