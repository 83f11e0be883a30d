// Cell coordinates computed by three MPI processes, each for its own rows, are
// those of a single process to the last bit.
#include <gtest/gtest.h>

#include "mpi/cell_coordinates_scenario.h"
#include "mpi/mpi_run.h"
#include "support/test_support.h"

namespace fluvor {
namespace {

using test::ScratchDir;

TEST(MpiCellCoordinates, ThreeProcessesGiveTheCoordinatesOfOne) {
    // This test program links the single-process layer: the reference run.
    ScratchDir single;
    test::RunCoordinateScenario(single.path().string() + "/");
    const std::string expected = test::ReadFile(single.file(test::CoordinateFileName(0)));
    ASSERT_EQ(test::SplitLines(expected).size(), 7u * 5 + 1);

    ScratchDir parallel;
    const std::string worker = std::string(FLUVOR_BIN_DIR) + "/../tests/mpiworker_cell_coordinates";
    const auto r = test::RunCommand(test::MpiCommand(3, worker, test::ShellQuote(parallel.path().string())),
                                    parallel.path());
    ASSERT_EQ(r.exitCode, 0) << r.output;
    std::string joined;
    for (int rank = 0; rank < 3; ++rank) joined += test::ReadFile(parallel.file(test::CoordinateFileName(rank)));
    EXPECT_EQ(joined, expected);
}

}  // namespace
}  // namespace fluvor
