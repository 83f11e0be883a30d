// The soil model with hydrologic response units whose cells lie on several
// processes: 1, 2 and 3 processes of fluvormpi64 write what fluvorvzo64
// writes, the coarse demo (every model on) over two days of May with units of
// 100 m elevation classes. The members of a unit take their master's column
// from whichever process computes the master: in the soil water content both
// programs write, every member holds its master's values, the units worked out
// here from the elevations and the decomposition read from what the MPI run
// wrote, which puts members and their masters on different processes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "mpi/run_comparison.h"
#include "mpi/split_run.h"
#include "support/ascii_grid.h"
#include "support/test_support.h"

namespace fluvor {
namespace {

namespace fs = std::filesystem;
using test::ScratchDir;

// A unit's cells as indexes into a grid's cells, row by row: its master, the
// first of them in that order, and the others.
struct Unit {
    std::size_t master = 0;
    std::vector<std::size_t> members;
};

// The units of the run's definition, worked out from its inputs: every cell of
// the zone grid with an elevation belongs to the unit of its 100 m class.
std::vector<Unit> ElevationClassUnits(const fs::path& run) {
    const test::AsciiGrid zones = test::ReadAsciiGrid((run / "grids" / "zones.asc").string());
    const test::AsciiGrid dem = test::ReadAsciiGrid((run / "grids" / "dem.asc").string());
    std::map<double, Unit> byClass;
    for (std::size_t i = 0; i < zones.values.size(); ++i) {
        if (zones.values[i] == zones.nodata || dem.values[i] == dem.nodata) continue;
        const auto [it, first] = byClass.try_emplace(std::floor(dem.values[i] / 100), Unit{i, {}});
        if (!first) it->second.members.push_back(i);
    }
    std::vector<Unit> units;
    for (const auto& [unitClass, unit] : byClass) units.push_back(unit);
    return units;
}

// The members whose soil water column (theta.stack, written at the end of the
// run, every level) is not their master's, one line each.
std::string MembersUnlikeMaster(const fs::path& output, const std::vector<Unit>& units) {
    // A run that failed has its exit code reported; no exception hides it.
    if (!fs::exists(output / "theta.stack")) return "theta.stack not written";
    test::BinaryGrid theta;
    if (!test::ParseBinaryGrid(test::ReadFile((output / "theta.stack").string()), theta)) return "theta.stack unread";
    const auto ncols = static_cast<std::size_t>(theta.header[0]);
    const auto cell = [&](std::size_t i) {
        return "row " + std::to_string(i / ncols + 1) + ", column " + std::to_string(i % ncols + 1);
    };
    std::string unlike;
    for (const Unit& u : units)
        for (const std::size_t m : u.members)
            for (std::size_t k = 0; k < theta.levels; ++k) {
                const double member = theta.cells[m * theta.levels + k];
                const double master = theta.cells[u.master * theta.levels + k];
                if (member == master) continue;
                unlike += cell(m) + ", level " + std::to_string(k) + ": " + std::to_string(member) +
                          ", its master at " + cell(u.master) + ": " + std::to_string(master) + "\n";
                break;
            }
    return unlike;
}

TEST(MpiSoilResponseUnits, MembersOnOtherProcessesTakeTheirMastersColumns) {
    ScratchDir scratch("soil-units-mpi");
    const fs::path basin = scratch.path() / "basin";
    test::GenerateCoarseDemo(basin);
    ScratchDir run("run");
    test::PrepareSplitRun(basin, run.path(), "demo.ctl", {0, 1, 5}, {23, 2, 5}, false);
    const std::string control = run.file("demo.ctl");
    test::WriteFile(control, test::ReadFile(control) + "\n[SpinUp]\n1\n0\n1\n1\nelevation_model 100 lin\n");
    const std::vector<Unit> units = ElevationClassUnits(run.path());
    std::size_t memberCount = 0;
    for (const Unit& u : units) memberCount += u.members.size();
    ASSERT_GT(memberCount, 0u);
    for (const int processes : {1, 2, 3}) {
        SCOPED_TRACE(processes);
        std::size_t membersElsewhere = 0;
        const auto judge = [&](const fs::path& serial, const fs::path& mpi) {
            EXPECT_EQ(MembersUnlikeMaster(serial / "output", units), "");
            EXPECT_EQ(MembersUnlikeMaster(mpi / "output", units), "");
            if (processes == 1 || !fs::exists(mpi / "output" / "MPIRegions_0")) return;
            // The decomposition the MPI run wrote: the members computed by
            // another process than their master.
            const test::AsciiGrid owners = test::ReadDoubleGrid((mpi / "output" / "MPIRegions_0").string());
            for (const Unit& u : units)
                for (const std::size_t m : u.members)
                    if (owners.values[m] != owners.values[u.master]) ++membersElsewhere;
        };
        const test::RunComparison r =
            test::CompareWithOpenMpRun(run.path(), "demo.ctl", "grids/zones.asc", processes, "", {}, "", judge);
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
        if (processes > 1) {
            EXPECT_GT(membersElsewhere, 0u);
        }
    }
}

}  // namespace
}  // namespace fluvor
