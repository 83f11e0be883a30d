// The row exchange on a ragged basin with one to four processes: halo cells,
// scattered, gathered and packed cells all come from their owners.
#include <gtest/gtest.h>

#include "mpi/mpi_run.h"
#include "mpi/row_exchange_scenario.h"
#include "support/test_support.h"

namespace fluvor {
namespace {

using test::ScratchDir;

TEST(MpiRowExchange, OwnerEncodedCellsArriveWithOneToFourProcesses) {
    ScratchDir reference;
    // The scenario joins directory and file name without a separator, so the path needs its
    // trailing slash.
    test::RunRowExchangeScenario(reference.path().string() + "/");
    const std::string stack = test::ReadFile(reference.file("layers.bin"));
    // 12 header values and 9 x 11 cells of 3 levels make 309 doubles; the size check keeps an
    // empty or cut-off reference from being compared below.
    ASSERT_EQ(stack.size(), (12 + 9 * 11 * 3) * sizeof(double));
    for (int processes = 1; processes <= 4; ++processes) {
        SCOPED_TRACE(processes);
        ScratchDir dir;
        // All processes start in dir and read the same speed, which gives an even split.
        test::WriteFile(dir.file("MpiSpeedFactor.dat"), "1\n");
        const auto r = test::RunCommand(
            test::MpiCommand(processes, test::WorkerPath("row_exchange"), test::ShellQuote(dir.path().string()), 300),
            dir.path());
        ASSERT_EQ(r.exitCode, 0) << r.output;
        for (int rank = 0; rank < processes; ++rank)
            EXPECT_EQ(test::ReadFile(dir.file(test::ExchangeFileName(rank))), "ok\n") << "process " << rank;
        // Comparing inside EXPECT_TRUE keeps the binary contents out of the failure message.
        EXPECT_TRUE(test::ReadFile(dir.file("layers.bin")) == stack) << "binary stack written together";
    }
}

TEST(MpiRowExchange, SingleProcessLayerRunsTheSameScenario) {
    ScratchDir dir;
    test::RunRowExchangeScenario(dir.path().string() + "/");
    EXPECT_EQ(test::ReadFile(dir.file(test::ExchangeFileName(0))), "ok\n");
}

}  // namespace
}  // namespace fluvor
