// Failures of multi-process runs end every process promptly, with the FATAL
// entry and the code of the process that failed.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "mpi/mpi_run.h"
#include "mpi/ragged_basin.h"

namespace fluvor {
namespace {

using test::ScratchDir;

TEST(MpiFailure, GridMissingOnProcessZeroEndsEveryProcessWithItsCode) {
    ScratchDir dir;
    test::WriteRaggedBasin(dir);
    std::filesystem::remove(dir.file("soil.asc"));
    test::WriteFile(dir.file("MpiSpeedFactor.dat"), "1\n");
    // The workers wait in the scatter of the grid process 0 cannot open.
    const auto r = test::RunCommand(test::MpiCommand(3, test::ProgramPath("fluvormpi64"), "basin.ctl", 300), dir.path());
    EXPECT_EQ(r.exitCode, 21) << r.output;
    const std::string diag = test::ReadFile(dir.file("Fluvor_Diag_0.xml"));
    EXPECT_NE(diag.find("still error opening soil.asc - no retry."), std::string::npos) << diag;
    EXPECT_NE(diag.find("Program aborted with exit code 21"), std::string::npos) << diag;
}

TEST(MpiFailure, MoreProcessesThanCellsEndsNamingTheNumbers) {
    ScratchDir dir;
    test::SmallBasin basin;  // 5 valid cells
    basin.Write(dir);
    test::WriteFile(dir.file("MpiSpeedFactor.dat"), "1\n");
    const auto r = test::RunCommand(test::MpiCommand(6, test::ProgramPath("fluvormpi64"), "basin.ctl", 300), dir.path());
    EXPECT_EQ(r.exitCode, 120) << r.output;
    const std::string diag = test::ReadFile(dir.file("Fluvor_Diag_0.xml"));
    // Shares of floor(5 / 6 + 0.4999) = 1 cell leave the last process 0, so it
    // keeps every cell it starts with (the top one moves on only at exactly 0).
    EXPECT_NE(diag.find("MPI process 0 gets no cell: 5 valid cells for 6 processes"), std::string::npos)
        << diag;
}

// Process 0 finds no cell to hand out; the workers, waiting for their rows,
// must end with it (the no-data value 0 could be taken for a process number).
TEST(MpiFailure, ZoneGridWithoutValidCellsKeepsItsOwnError) {
    for (const double nodata : {-9999.0, 0.0})
        for (const int processes : {1, 2, 3}) {
            SCOPED_TRACE(std::to_string(nodata) + ", " + std::to_string(processes) + " processes");
            ScratchDir dir;
            test::SmallBasin basin;
            basin.Write(dir);
            test::WriteFile(dir.file("zones.asc"), test::AsciiGridText(3, 2, std::vector<double>(6, nodata), nodata));
            test::WriteFile(dir.file("MpiSpeedFactor.dat"), "1\n");
            const auto r = test::RunCommand(
                test::MpiCommand(processes, test::ProgramPath("fluvormpi64"), "basin.ctl", 120), dir.path());
            EXPECT_EQ(r.exitCode, 7) << r.output;
            const std::string diag = test::ReadFile(dir.file("Fluvor_Diag_0.xml"));
            EXPECT_NE(diag.find("all cells in the zone grid zones.asc are NODATA!"), std::string::npos) << diag;
        }
}

// The soil grid covers only the seven lowest rows of the basin, so the check
// that the grid covers the zone grid fails in the top rows alone; with more
// than one process another process than 0 holds them, and its message, which
// process 0 never sees, must still reach the console, once.
TEST(MpiFailure, GridShortOfTheZoneGridInAnotherProcessesRowsIsNamedOnce) {
    for (const int processes : {2, 3}) {
        SCOPED_TRACE(std::to_string(processes) + " processes");
        ScratchDir dir;
        test::WriteRaggedBasin(dir);
        test::WriteFile(dir.file("MpiSpeedFactor.dat"), "1\n");
        test::WriteFile(dir.file("soil.asc"), test::AsciiGridText(8, 7, std::vector<double>(56, 0.5)));
        const auto r = test::RunCommand(
            test::MpiCommand(processes, test::ProgramPath("fluvormpi64"), "basin.ctl", 120), dir.path());
        EXPECT_EQ(r.exitCode, 22) << r.output;
        EXPECT_EQ(test::Occurrences(r.output, "standard grid depth (soil.asc) does not cover the zone grid: its "
                                              "cell of row 1, col 3 lies outside"),
                  1)
            << r.output;
        EXPECT_EQ(test::Occurrences(r.output, "Program aborted with exit code 22\n"), 1) << r.output;
    }
}

// The elevation model has a void in row 2, which only another process than 0
// computes, and one in row 8: on any number of processes the message names
// the whole model's count and the first void in the order of the rows, once,
// as fluvorvzo64 does. An elevation model two columns narrower than the zone
// grid has voids where it does not reach: the 14 cells of the model area in
// columns 7 and 8.
TEST(MpiFailure, ElevationVoidsOfEveryProcessAreCountedAndTheFirstNamedOnce) {
    struct Case {
        const char* what;
        int ncols;
        std::vector<int> voids;  // cells of the file, counted from 0
        const char* counted;
        const char* first;
    };
    const Case cases[] = {
        {"two voids", 8, {(8 - 1) * 8 + 5 - 1, (2 - 1) * 8 + 3 - 1}, "no value in 2 cells of the model area",
         "is row 2, col 3\n"},
        {"a narrower elevation model", 6, {}, "no value in 14 cells of the model area",
         "is row 2, col 7\n"},
    };
    for (const Case& c : cases)
        for (const int processes : {1, 2, 3}) {
            SCOPED_TRACE(std::string(c.what) + ", " + std::to_string(processes) + " processes");
            ScratchDir dir;
            test::WriteRaggedBasin(dir);
            test::WriteFile(dir.file("MpiSpeedFactor.dat"), "1\n");
            const test::AsciiGrid dem = test::ReadAsciiGrid(dir.file("dem.asc"));
            std::vector<double> heights;
            for (int r = 1; r <= 10; ++r)
                for (int col = 1; col <= c.ncols; ++col) heights.push_back(dem.At(r, col));
            for (const int cell : c.voids) heights[static_cast<std::size_t>(cell)] = -9999;
            test::WriteFile(dir.file("dem.asc"), test::AsciiGridText(c.ncols, 10, heights));
            const auto r = processes == 1 ? test::RunFluvor(dir, "basin.ctl")
                                          : test::RunCommand(test::MpiCommand(processes, test::ProgramPath("fluvormpi64"),
                                                                              "basin.ctl", 120),
                                                             dir.path());
            EXPECT_EQ(r.exitCode, 22) << r.output;
            const std::string message = std::string("the elevation model dem.asc has ") + c.counted +
                                        " (where the zone grid zones.asc has a value); the first of them, counting "
                                        "rows from the top and columns from the left, " + c.first;
            EXPECT_EQ(test::Occurrences(r.output, message), 1) << r.output;
            EXPECT_EQ(test::Occurrences(r.output, "Program aborted with exit code 22\n"), 1) << r.output;
        }
}

}  // namespace
}  // namespace fluvor
