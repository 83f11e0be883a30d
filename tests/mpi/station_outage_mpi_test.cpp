// fluvormpi64 on two processes through a station outage of three hours
// (every station -9999) writes what it writes for the run whose outage
// records repeat the record before: the values a fall-back repeats are each
// process's own cells' last interpolated values, and the changes after the
// interpolation apply once a step.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "mpi/mpi_run.h"
#include "mpi/station_outage.h"
#include "support/test_support.h"

namespace fluvor {
namespace {

namespace fs = std::filesystem;
using test::OutageCase;
using test::ScratchDir;

class StationOutageMpi : public test::CoarseDemoTest {};

TEST_F(StationOutageMpi, TwoProcessesThroughAnOutageWriteTheRunWithTheRecordRepeated) {
    const std::vector<OutageCase> cases = {
        {"precipitation, method 12", "precipitation", 12},
        {"temperature, method 7", "temperature", 7},
        test::RadiationCase(12),
    };
    for (const OutageCase& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDir copy("outage-copy"), outage("outage-mpi");
        test::PrepareOutage(basin, copy.path(), c, true);
        test::PrepareOutage(basin, outage.path(), c, false);
        // An even split in both runs.
        for (const ScratchDir* dir : {&copy, &outage}) test::WriteFile(dir->file("MpiSpeedFactor.dat"), "1\n");
        const auto inputs = test::FilesBelow(copy.path());
        for (const ScratchDir* dir : {&copy, &outage}) {
            const test::RunResult m = test::RunCommand(
                "OMP_NUM_THREADS=2 " + test::MpiCommand(2, test::ProgramPath("fluvormpi64"), c.control, 600),
                dir->path());
            ASSERT_EQ(m.exitCode, 0) << m.output;
        }
        const auto expected = test::RunOutputs(copy.path(), inputs);
        EXPECT_GE(expected.size(), 20u);
        EXPECT_EQ(test::OutputDifferences(expected, test::RunOutputs(outage.path(), inputs)), "");
    }
}

}  // namespace
}  // namespace fluvor
