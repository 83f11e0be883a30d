// A daily chain of the dynamic-glacier variant across the glaciers' annual
// update, its state kept in one folder as netCDF: the basin's grids copied
// into that folder hold the glacier grids the chain started from, and the
// state's glacier grids stand beside them as "<name>.nc". A run reads the
// file itself where both stand, so the day after the update would go on from
// the extent before it; it is refused naming both files, and once the stale
// grids are removed the chain equals the run in one piece.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "mpi/split_run.h"
#include "support/test_support.h"

namespace fluvor {
namespace {

namespace fs = std::filesystem;
using test::ScratchDir;

class GlacierStateChain : public test::CoarseDemoTest {};

test::RunResult RunGlacierDay(const fs::path& dir) {
    return test::RunCommand(
        "OMP_NUM_THREADS=2 timeout 300 " + test::ShellQuote(test::ProgramPath("fluvorvzo64")) + " glacier.ctl </dev/null",
        dir);
}

// The control file of a part from start to end, with netCDF output, the
// annual update at the end of 2 January and, in the chain, its state written
// into the folder it reads.
void PrepareDay(const fs::path& basin, const fs::path& dir, test::SplitDate start, test::SplitDate end, bool read,
                bool oneFolder) {
    test::PrepareSplitRun(basin, dir, "glacier.ctl", start, end, read);
    ASSERT_NO_FATAL_FAILURE(test::AddOutputSwitch(dir, "glacier.ctl", "WriteNetcdfGrids"));
    std::string text = test::ReadFile((dir / "glacier.ctl").string());
    test::split_detail::Replace(text, "30 9      # evaluation day and month", "2 1       # evaluation day and month");
    if (oneFolder)
        test::split_detail::Replace(text, "DefaultOutputDirectory = output/", "DefaultOutputDirectory = state/");
    test::WriteFile((dir / "glacier.ctl").string(), text);
    // Snow all of 1 January: the glaciers grow at the update.
    std::string precipitation;
    for (const std::string& row : test::SplitLines(test::ReadFile((dir / "stations/precipitation.dat").string())))
        precipitation += (row.rfind("2025 01 01 ", 0) == 0 ? row.substr(0, 14) + " 1.0 1.5 2.5" : row) + "\n";
    test::WriteFile((dir / "stations/precipitation.dat").string(), precipitation);
}

TEST_F(GlacierStateChain, TheDayAfterAnUpdateTakesTheStatesExtentOrIsRefusedNamingBothFiles) {
    ScratchDir whole("whole"), chain("chain"), days("days");
    PrepareDay(basin, whole.path(), {0, 1, 1}, {23, 3, 1}, false, false);
    const test::RunResult made = RunGlacierDay(whole.path());
    ASSERT_EQ(made.exitCode, 0) << made.output;
    ASSERT_NE(test::Diagnostics(whole.path()).find("glaciers changed"), std::string::npos);

    const fs::path stale = chain.path() / "state" / "grids" / "glacier_fraction.asc";
    std::vector<fs::path> parts;
    for (int day = 1; day <= 3; ++day) {
        SCOPED_TRACE("day " + std::to_string(day));
        const fs::path controls = days.path() / ("controls" + std::to_string(day));
        fs::create_directories(controls);
        PrepareDay(basin, day == 1 ? chain.path() : controls, {0, day, 1}, {23, day, 1}, day > 1, true);
        if (day > 1) fs::copy_file(controls / "glacier.ctl", chain.path() / "glacier.ctl", fs::copy_options::overwrite_existing);
        test::RunResult r = RunGlacierDay(chain.path());
        if (day == 3) {
            // The update of day 2 is in the .nc copies only.
            ASSERT_TRUE(fs::exists(stale.string() + ".nc"));
            ASSERT_EQ(r.exitCode, 71) << r.output;
            const std::size_t at = r.output.find("the glacier extent read is not the one the state in");
            ASSERT_NE(at, std::string::npos) << r.output;
            const std::string message = r.output.substr(at, r.output.find('\n', at) - at);
            for (const std::string& file : {stale.string(), stale.string() + ".nc"})
                EXPECT_NE(message.find("state/grids/" + fs::path(file).filename().string() + " "), std::string::npos)
                    << file << "\n" << message;
            for (const char* grid : {"glacier_fraction.asc", "glacier_codes.asc"})
                fs::remove(chain.path() / "state" / "grids" / grid);
            r = RunGlacierDay(chain.path());
        }
        ASSERT_EQ(r.exitCode, 0) << r.output;
        const fs::path part = days.path() / ("day" + std::to_string(day));
        fs::create_directories(part);
        fs::copy(chain.path() / "state", part / "output", fs::copy_options::recursive);
        parts.push_back(part);
    }
    int compared = 0;
    EXPECT_EQ(test::CompareChain(whole.path(), parts, compared), std::vector<std::string>{});
    EXPECT_GT(compared, 20);
}

}  // namespace
}  // namespace fluvor
