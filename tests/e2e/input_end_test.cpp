// A run whose inputs end before its end date ends with their last step as it
// ends at its end date: every output written at the end of a run (the state
// grids and stacks, the sums and means over the run, the last interval) is
// written, to the byte as by the run whose end date is that step, with a
// WARNING that names the input and its last record. An input that ends
// before the others ends the run with it: none is taken past its last
// record. Daily steps stamped at midnight end with the end day's step when
// the end hour is 23, as when it is 0. fluvorvzo64 and fluvorvco64 on the
// coarse demo; tests/mpi/input_end_mpi_test.cpp runs fluvormpi64.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "mpi/input_end_run.h"
#include "support/test_support.h"

namespace fluvor {
namespace {

namespace fs = std::filesystem;
using test::EarlyEnd;
using test::ScratchDir;

class InputEnd : public test::CoarseDemoTest {};

std::function<test::RunResult(const fs::path&, const std::string&)> Runner(const char* program) {
    return [program](const fs::path& dir, const std::string& control) {
        return test::RunCommand("OMP_NUM_THREADS=2 timeout 900 " + test::ShellQuote(test::ProgramPath(program)) + " " +
                                    control + " </dev/null",
                                dir);
    };
}

TEST_F(InputEnd, StationFilesEndingEarlyEndTheRunAsItsEndDate) {
    const EarlyEnd cases[] = {
        {"every file ends at 11:00 of the last day", "demo.ctl", {0, 15, 1}, {23, 16, 1}, "2025 01 16 11", {},
         {11, 16, 1},
         "the data of temperature end with the record of 16.1.2025 11:00 in stations/temperature.dat"},
        {"the files lack the end hour alone", "demo.ctl", {0, 15, 1}, {23, 16, 1}, "2025 01 16 22", {},
         {22, 16, 1}, "the data of temperature end with the record of 16.1.2025 22:00"},
        {"the precipitation alone ends at 11:00", "demo.ctl", {0, 15, 1}, {23, 16, 1}, "2025 01 16 11",
         {"precipitation.dat"}, {11, 16, 1},
         "the data of precipitation end with the record of 16.1.2025 11:00 in stations/precipitation.dat"},
    };
    for (const EarlyEnd& e : cases) test::CheckEarlyEnd(basin, e, Runner("fluvorvzo64"));
}

TEST_F(InputEnd, TheTopmodelProgramEndsWithTheInputsAlike) {
    const EarlyEnd cases[] = {
        {"TOPMODEL, every file ends at 11:00", "topmodel.ctl", {0, 15, 1}, {23, 16, 1}, "2025 01 16 11", {},
         {11, 16, 1}, "the data of temperature end with the record of 16.1.2025 11:00"},
        {"TOPMODEL, the temperature alone ends at 11:00", "topmodel.ctl", {0, 15, 1}, {23, 16, 1}, "2025 01 16 11",
         {"temperature.dat"}, {11, 16, 1},
         "the data of temperature end with the record of 16.1.2025 11:00"},
    };
    for (const EarlyEnd& e : cases) test::CheckEarlyEnd(basin, e, Runner("fluvorvco64"));
}

// Daily records are stamped at midnight: the end hour 23 of a day ends the run
// with that day's step, as the end hour 0 does, without a warning.
TEST(InputEndDaily, EndHour23EqualsEndHour0) {
    ScratchDir scratch("daily-demo");
    const fs::path basin = scratch.path() / "basin";
    const std::string generator = std::string(FLUVOR_SOURCE_DIR) + "/examples/demo/generate.py";
    const auto made = test::RunCommand("python3 " + test::ShellQuote(generator) +
                                           " --daily --hours 480 --ncols 13 --nrows 10 --cellsize 2000 --out " +
                                           test::ShellQuote(basin.string()),
                                       scratch.path());
    ASSERT_EQ(made.exitCode, 0) << made.output;
    ScratchDir late("late"), midnight("midnight");
    for (const auto& [dir, endHour] : {std::pair{&late, 23}, std::pair{&midnight, 0}}) {
        for (const char* part : {"grids", "stations", "demo.ctl"})
            fs::copy(basin / part, dir->path() / part, fs::copy_options::recursive);
        fs::create_directories(dir->path() / "output" / "grids");
        std::string control = test::ReadFile(dir->file("demo.ctl"));
        test::split_detail::SetNumberBefore(control, "end hour", endHour);
        test::split_detail::SetNumberBefore(control, "end day", 12);
        test::split_detail::SetNumberBefore(control, "end month", 1);
        test::WriteFile(dir->file("demo.ctl"), control);
        const auto r = Runner("fluvorvzo64")(dir->path(), "demo.ctl");
        ASSERT_EQ(r.exitCode, 0) << r.output;
        EXPECT_EQ(test::Diagnostics(dir->path()).find("level=\"2\""), std::string::npos) << endHour;
    }
    int compared = 0;
    EXPECT_EQ(test::DifferentOutputs(late.path(), midnight.path(), compared), std::vector<std::string>{});
    EXPECT_GT(compared, 10);
}

}  // namespace
}  // namespace fluvor
