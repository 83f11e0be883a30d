// fluvormpi64 on two processes through a station outage of three hours
// (every station -9999) writes what fluvorvzo64 writes for the run whose
// outage records repeat the record before: the values a fall-back repeats
// are each process's own cells' last interpolated values, and the changes
// after the interpolation apply once a step.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "mpi/mpi_run.h"
#include "mpi/run_comparison.h"
#include "mpi/station_outage.h"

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
        {"radiation, method 12", "global_radiation", 12},
    };
    for (const OutageCase& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDir copy("outage-copy"), outage("outage-mpi");
        test::PrepareOutage(basin, copy.path(), c, true);
        test::PrepareOutage(basin, outage.path(), c, false);
        test::WriteFile(outage.file("MpiSpeedFactor.dat"), "1\n");
        const test::RunResult s = test::RunOutageProgram(copy.path(), "fluvorvzo64", c.control);
        ASSERT_EQ(s.exitCode, 0) << s.output;
        const test::RunResult m = test::RunCommand(
            "OMP_NUM_THREADS=2 " + test::MpiCommand(2, test::ProgramPath("fluvormpi64"), c.control, 600),
            outage.path());
        ASSERT_EQ(m.exitCode, 0) << m.output;
        // The station files differ by design.
        for (const ScratchDir* dir : {&copy, &outage}) fs::remove_all(dir->path() / "stations");
        std::set<std::string> inputs;
        for (const auto& entry : fs::recursive_directory_iterator(basin))
            if (entry.is_regular_file()) inputs.insert(fs::relative(entry.path(), basin).string());
        test::RunComparison r;
        test::CompareOutputs(copy.path(), outage.path(), "grids/zones.asc", inputs, r);
        EXPECT_GE(r.compared.size(), 20u);
        std::string differences;
        for (const std::string& d : r.differences) differences += d + "\n";
        EXPECT_EQ(differences, "");
    }
}

}  // namespace
}  // namespace fluvor
