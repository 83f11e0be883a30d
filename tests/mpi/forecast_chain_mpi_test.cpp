// The capabilities together, as a forecasting centre runs them: the demo
// (every model and its tracer) with a lake whose levels are observed (a
// reservoir rule) on a cell of the rows of process 1 of two, and
// an observed snow cover at 00 h of each day, cut at 00 h where an
// observation falls on the second part's first step, at hourly and at daily
// steps. Each chain, of fluvorvzo64 and of fluvormpi64 on two processes,
// equals its run in one piece in every file, and every run of fluvormpi64
// writes what fluvorvzo64 writes but the storage content files, which each
// process writes of its own cells, and the diagnostics.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "mpi/demo_observations.h"
#include "mpi/mpi_run.h"
#include "mpi/run_comparison.h"
#include "mpi/split_run.h"
#include "support/demo_step.h"
#include "support/test_support.h"
#include "support/time_limit.h"

namespace fluvor {
namespace {

namespace fs = std::filesystem;
using test::ScratchDir;

test::RunResult RunOpenMp(const fs::path& dir) {
    return test::RunCommand("OMP_NUM_THREADS=2 " + test::TimeLimit(900) +
                                test::ShellQuote(test::ProgramPath("fluvorvzo64")) + " demo.ctl </dev/null",
                            dir);
}

test::RunResult RunTwoProcesses(const fs::path& dir) {
    test::WriteFile((dir / "MpiSpeedFactor.dat").string(), "1\n");
    return test::RunCommand(
        "OMP_NUM_THREADS=1 " + test::MpiCommand(2, test::ProgramPath("fluvormpi64"), "demo.ctl", 900), dir);
}

TEST(ForecastChain, EachChainEqualsItsRunInOnePieceAndTwoProcessesEqualOne) {
    ScratchDir scratch("forecast-basin");
    const fs::path own = scratch.path() / "basin";
    const fs::path demo = fs::path(FLUVOR_SOURCE_DIR) / "examples" / "demo";
    fs::create_directories(own);
    for (const char* part : {"demo.ctl", "grids", "stations"})
        fs::copy(demo / part, own / part, fs::copy_options::recursive);
    // The list file and its grid go with the basin's grids into every run's
    // folder and its state folder.
    test::WriteObservedSnow(own / "grids/zones.asc", own / "grids/observed.asc", own / "grids/snow.list",
                            "grids/observed.asc", {{2, 0}, {3, 0}});
    // The lake on the cell of row 35, column 51, of process 1's rows.
    test::AddLakeWithLevelRule(own, 1, test::ObservedSnowRule("grids/snow.list"), 1, 35, 51);

    struct Row {
        const char* what;
        int minutes;
        test::SplitDate start, last, split, end;
        std::size_t steps;
    };
    const Row rows[] = {
        {"hourly", 60, {0, 1, 1}, {23, 1, 1}, {0, 2, 1}, {13, 2, 1}, 38},
        {"daily", 1440, {0, 1, 1}, {23, 2, 1}, {0, 3, 1}, {23, 4, 1}, 4},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        struct Chain {
            const char* program;
            test::RunResult (*run)(const fs::path&);
            ScratchDir whole{"whole"}, first{"first"}, second{"second"};
        };
        Chain chains[] = {{"fluvorvzo64", RunOpenMp}, {"fluvormpi64 -np 2", RunTwoProcesses}};
        for (Chain& chain : chains) {
            SCOPED_TRACE(chain.program);
            const auto prepare = [&](const ScratchDir& dir, test::SplitDate from, test::SplitDate to, bool read) {
                test::PrepareSplitRun(own, dir.path(), "demo.ctl", from, to, read, true);
                if (row.minutes != 60) test::SetDemoStep(dir.path(), row.minutes);
            };
            prepare(chain.whole, row.start, row.end, false);
            prepare(chain.first, row.start, row.last, false);
            prepare(chain.second, row.split, row.end, true);
            if (HasFatalFailure()) return;
            for (const ScratchDir* dir : {&chain.whole, &chain.first, &chain.second}) {
                if (dir == &chain.second) test::CarryState(chain.first.path(), chain.second.path());
                const test::RunResult r = chain.run(dir->path());
                ASSERT_EQ(r.exitCode, 0) << r.output;
            }
            // The lake holds water at the cut, its level rule applied before
            // it; the observed snow is applied at the second part's first step.
            const auto volumes = [](const ScratchDir& dir) {
                std::vector<double> v;
                for (const std::vector<double>& r : test::NumberRows(test::ReadFile(dir.file("output/reservoir_1.txt")), 3))
                    if (r.size() >= 34) v.push_back(r[6]);
                return v;
            };
            EXPECT_EQ(volumes(chain.whole).size(), row.steps);
            ASSERT_FALSE(volumes(chain.first).empty());
            EXPECT_GT(volumes(chain.first).back(), 1e5);
            EXPECT_NE(test::Diagnostics(chain.first.path()).find("reservoir rule for lake 1, 1.1.2025 20:00"),
                      std::string::npos);
            EXPECT_NE(test::Diagnostics(chain.second.path()).find("data assimilation, grid rule for"),
                      std::string::npos);
            int compared = 0;
            EXPECT_EQ(test::CompareSplitRun(chain.whole.path(), chain.first.path(), chain.second.path(), compared),
                      std::vector<std::string>{});
            EXPECT_GT(compared, 50);
        }
        EXPECT_NE(test::ReadFile(chains[1].whole.file("Fluvor_Diag_0.xml")).find("lakeCellsPerMPIRank[1] 1\""),
                  std::string::npos);
        // The second parts' folders hold the first parts' output as their
        // state: the comparison covers every run.
        for (const auto& [serial, mpi] : {std::pair{&chains[0].whole, &chains[1].whole},
                                          std::pair{&chains[0].second, &chains[1].second}}) {
            test::RunComparison r;
            test::CompareOutputs(serial->path(), mpi->path(), "grids/zones.asc", {}, r);
            std::vector<std::string> differences;
            for (const std::string& d : r.differences)
                if (d.find("storage_content_") == std::string::npos) differences.push_back(d);
            EXPECT_EQ(differences, std::vector<std::string>{});
            EXPECT_GT(r.compared.size(), 100u);
        }
    }
}

}  // namespace
}  // namespace fluvor
