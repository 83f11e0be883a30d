// The whole model restarts exactly under MPI too: the splits of the demo with
// every model on (a coarse copy made by its generator) run by fluvormpi64 on
// three processes, the second part reading the state the three processes
// wrote, equal the period run in one piece on three processes in every file.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "mpi/mpi_run.h"
#include "mpi/split_run.h"
#include "support/test_support.h"

namespace fluvor {
namespace {

namespace fs = std::filesystem;
using test::ScratchDir;

test::RunResult RunOnThree(const fs::path& dir, const std::string& control) {
    return test::RunCommand(
        "OMP_NUM_THREADS=1 " + test::MpiCommand(3, test::ProgramPath("fluvormpi64"), control, 900), dir);
}

TEST(FullModelRestartMpi, SplitRunsOnThreeProcessesEqualTheRunInOnePiece) {
    ScratchDir scratch("full-restart-mpi");
    const fs::path basin = scratch.path() / "basin";
    test::GenerateCoarseDemo(basin);
    // The winter split (snow layers, the sections each process keeps for its
    // own rows), the glacier split (the glacier list and the whole firn
    // stack that process 0 keeps) and the irrigation split (the rivers'
    // supply process 0 keeps and hands the others, the amounts each process
    // keeps for its own rows). The melt split, the longest, restarts the
    // same kinds of state as the winter split and runs in the one-process
    // test.
    // A speed file keeps the processes' rows the same in every run.
    const std::vector<test::Split>& splits = test::DemoSplits();
    for (const std::size_t k : {std::size_t{0}, std::size_t{2}, std::size_t{3}})
        test::CheckSplitRun(basin, splits.at(k), RunOnThree, "MpiSpeedFactor.dat");
}

}  // namespace
}  // namespace fluvor
