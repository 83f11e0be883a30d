// fluvormpi64 on two processes ends with inputs that end before the end date
// as at the end date, as fluvorvzo64 does (tests/e2e/input_end_test.cpp):
// the run whose station files end at 11:00, or whose precipitation alone
// does, writes the files of the run that ends at 11:00, to the byte.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "mpi/input_end_run.h"
#include "mpi/mpi_run.h"
#include "mpi/run_comparison.h"
#include "support/test_support.h"

namespace fluvor {
namespace {

namespace fs = std::filesystem;

class InputEndMpi : public test::CoarseDemoTest {};

TEST_F(InputEndMpi, StationFilesEndingEarlyEndTheRunAsItsEndDate) {
    // Both runs split the cells alike.
    const auto run = [](const fs::path& dir, const std::string& control) {
        const test::detail::SplitDirectories dirs(dir, control, {44, 40});
        return test::RunCommand("OMP_NUM_THREADS=1 " + test::MpiCommandInDirectories(
                                                            dirs.WorkDirs(), test::ProgramPath("fluvormpi64"), control),
                                dir);
    };
    const test::EarlyEnd cases[] = {
        {"every file ends at 11:00", "demo.ctl", {0, 15, 1}, {23, 16, 1}, "2025 01 16 11", {}, {11, 16, 1},
         "the data of temperature end with the record of 16.1.2025 11:00"},
        {"the precipitation alone ends at 11:00", "demo.ctl", {0, 15, 1}, {23, 16, 1}, "2025 01 16 11",
         {"precipitation.dat"}, {11, 16, 1}, "the data of precipitation end with the record of 16.1.2025 11:00"},
    };
    for (const test::EarlyEnd& e : cases) test::CheckEarlyEnd(basin, e, run);
}

}  // namespace
}  // namespace fluvor
