// The river storage records travel between processes as whole records: the
// broadcast from process 0 and the summing of the withdrawals onto it, with one
// to three processes.
#include <gtest/gtest.h>

#include "mpi/mpi_run.h"
#include "support/test_support.h"

namespace fluvor {
namespace {

TEST(MpiRiverRecords, BroadcastAndWithdrawalSumWithOneToThreeProcesses) {
    for (int processes = 1; processes <= 3; ++processes) {
        SCOPED_TRACE(processes);
        test::ScratchDir dir;
        const auto r = test::RunCommand(
            test::MpiCommand(processes, test::WorkerPath("river_records"), test::ShellQuote(dir.path().string()), 300),
            dir.path());
        ASSERT_EQ(r.exitCode, 0) << r.output;
        for (int rank = 0; rank < processes; ++rank)
            EXPECT_EQ(test::ReadFile(dir.file("river_records_" + std::to_string(rank) + ".txt")), "ok\n")
                << "process " << rank;
    }
}

}  // namespace
}  // namespace fluvor
