// The soil model's options give the same bytes with one thread and with
// several: the groundwater table of a coupled partner, and drains with the
// snow model's permafrost, each run with one and with three threads; every
// file the two runs wrote below output/ (and the grids written back to the
// partner) is compared.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "mpi/soil_options_basins.h"
#include "support/time_limit.h"

namespace fluvor {
namespace {

namespace fs = std::filesystem;
using test::ScratchDir;

// Runs the basin's demo.ctl in a copy per thread count (beside partner.sh
// when there is one) and compares what the copies wrote.
void ExpectSameBytes(const ScratchDir& basin, bool partner) {
    ScratchDir one("one"), three("three");
    for (const auto& [dir, threads] : {std::pair{&one, 1}, std::pair{&three, 3}}) {
        fs::copy(basin.path(), dir->path(), fs::copy_options::recursive | fs::copy_options::overwrite_existing);
        const std::string program = "OMP_NUM_THREADS=" + std::to_string(threads) + " " + test::TimeLimit(300) +
                                    test::ShellQuote(test::ProgramPath("fluvorvzo64")) + " demo.ctl </dev/null";
        const auto r = test::RunCommand(
            partner ? "(sh partner.sh > partner.log 2>&1 & " + program + "; code=$?; wait; exit $code)" : program,
            dir->path());
        ASSERT_EQ(r.exitCode, 0) << r.output;
    }
    int compared = 0;
    for (const auto& entry : fs::recursive_directory_iterator(one.path())) {
        if (!entry.is_regular_file()) continue;
        const fs::path rel = fs::relative(entry.path(), one.path());
        const std::string name = rel.string();
        if (name.rfind("output/", 0) != 0 && name.find(".balance.asc") == std::string::npos &&
            name.find(".baseflow.asc") == std::string::npos)
            continue;
        ++compared;
        EXPECT_EQ(test::ReadFile(entry.path().string()), test::ReadFile((three.path() / rel).string())) << name;
    }
    EXPECT_GT(compared, 20);
}

TEST(SoilOptionsThreads, PartnersGroundwaterTable) {
    ScratchDir basin;
    test::WriteExternalTableBasin(basin);
    ExpectSameBytes(basin, true);
}

TEST(SoilOptionsThreads, DrainsAndPermafrost) {
    ScratchDir basin;
    std::string control = test::WriteGeneratedBasin(basin, 6, "groundwater");
    test::AddDrainsAndPermafrost(control, false);
    test::WriteFile(basin.file("demo.ctl"), control);
    ExpectSameBytes(basin, false);
}

}  // namespace
}  // namespace fluvor
