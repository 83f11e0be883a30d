// The soil model with hydrologic response units whose cells lie on several
// processes: 1, 2 and 3 processes of fluvormpi64 write what fluvorvzo64
// writes, the coarse demo (every model on) over two days of May with units of
// 100 m elevation classes. The members of a unit take their master's column
// from whichever process computes the master.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "mpi/run_comparison.h"
#include "mpi/split_run.h"
#include "support/test_support.h"

namespace fluvor {
namespace {

namespace fs = std::filesystem;
using test::ScratchDir;

TEST(MpiSoilResponseUnits, MembersOnOtherProcessesTakeTheirMastersColumns) {
    ScratchDir scratch("soil-units-mpi");
    const fs::path basin = scratch.path() / "basin";
    test::GenerateCoarseDemo(basin);
    ScratchDir run("run");
    test::PrepareSplitRun(basin, run.path(), "demo.ctl", {0, 1, 5}, {23, 2, 5}, false);
    const std::string control = run.file("demo.ctl");
    test::WriteFile(control, test::ReadFile(control) + "\n[SpinUp]\n1\n0\n1\n1\nelevation_model 100 lin\n");
    for (const int processes : {1, 2, 3}) {
        SCOPED_TRACE(processes);
        const test::RunComparison r = test::CompareWithOpenMpRun(run.path(), "demo.ctl", "grids/zones.asc", processes);
        // Each process writes the storage content of its own cells and its
        // own part of the unit grids.
        std::string differences;
        for (const std::string& d : r.differences)
            if (d.find("storage_content_") == std::string::npos && d.find("HydrologicResponseUnits_00") == std::string::npos)
                differences += d + "\n";
        ASSERT_EQ(r.serialExit, 0) << r.output;
        ASSERT_EQ(r.mpiExit, 0) << r.output;
        EXPECT_EQ(differences, "");
        EXPECT_GT(r.compared.size(), 50u);
    }
}

}  // namespace
}  // namespace fluvor
