// Every statistics file is the same to the byte whatever the number of
// threads of fluvorvzo64 and the number of processes of fluvormpi64: on the
// demo basin and on a larger one made by the demo's generator (41180 cells),
// whose rows split into several blocks of the threaded cell loops. Only
// fluvormpi64 writes the grid of the decomposition.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

#include "mpi/demo_basin.h"
#include "mpi/mpi_run.h"
#include "support/test_support.h"
#include "support/time_limit.h"

namespace fluvor {
namespace {

using test::ScratchDir;

// The statistics files below dir/output, by name, with their contents.
std::map<std::string, std::string> StatisticsFiles(const std::filesystem::path& dir) {
    std::map<std::string, std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(dir / "output")) {
        const std::string ext = entry.path().extension().string();
        if (entry.is_regular_file() && (ext == ".sta" || ext == ".sum"))
            files[entry.path().filename().string()] = test::ReadFile(entry.path().string());
    }
    return files;
}

bool HasDecompositionGrid(const std::filesystem::path& dir) {
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir))
        if (entry.path().filename().string().rfind("MPIRegions_", 0) == 0) return true;
    return false;
}

// Runs the basin in dir (copied per run) at 1 and 4 threads of fluvorvzo64
// and on 2, 3 and 4 processes of fluvormpi64 and compares their statistics.
void ExpectEqualStatistics(const std::filesystem::path& basin, std::size_t atLeastFiles) {
    std::map<std::string, std::string> reference;
    const auto run = [&](const std::string& label, const std::string& command, bool mpi) {
        SCOPED_TRACE(label);
        std::string dirName = label;
        for (char& c : dirName)
            if (c == ' ') c = '_';
        ScratchDir dir(dirName);
        std::filesystem::copy(basin, dir.path(), std::filesystem::copy_options::recursive);
        if (mpi) test::WriteFile(dir.file("MpiSpeedFactor.dat"), "1\n");
        const auto r = test::RunCommand(command, dir.path());
        ASSERT_EQ(r.exitCode, 0) << r.output;
        EXPECT_EQ(HasDecompositionGrid(dir.path()), mpi);
        const auto files = StatisticsFiles(dir.path());
        if (reference.empty()) {
            reference = files;
            ASSERT_GE(reference.size(), atLeastFiles);
            return;
        }
        ASSERT_EQ(files.size(), reference.size());
        for (const auto& [name, text] : reference) {
            const auto it = files.find(name);
            ASSERT_NE(it, files.end()) << name;
            EXPECT_EQ(it->second, text) << name;
        }
    };
    const std::string serial = test::ShellQuote(test::ProgramPath("fluvorvzo64")) + " demo.ctl </dev/null";
    run("1 thread", "OMP_NUM_THREADS=1 " + test::TimeLimit(1200) + serial, false);
    run("4 threads", "OMP_NUM_THREADS=4 " + test::TimeLimit(1200) + serial, false);
    for (const int processes : {2, 3, 4})
        run(std::to_string(processes) + " processes",
            "OMP_NUM_THREADS=1 " + test::MpiCommand(processes, test::ProgramPath("fluvormpi64"), "demo.ctl", 1200),
            true);
}

// Every model of the demo on, its groundwater and the soil's exchange with
// the rivers among them.
TEST(MpiStatisticsEquality, DemoBasin) {
    ScratchDir basin;
    test::CopyShortDemoBasin(basin, 1, "", true, true);
    ExpectEqualStatistics(basin.path(), 8);
}

// The demo's models but its groundwater and the soil's exchange with the
// rivers, on a basin large enough for several row blocks.
TEST(MpiStatisticsEquality, LargerBasinOfSeveralRowBlocks) {
    ScratchDir basin;
    const std::string generator = std::string(FLUVOR_SOURCE_DIR) + "/examples/demo/generate.py";
    const auto made = test::RunCommand("python3 " + test::ShellQuote(generator) + " --out " +
                                           test::ShellQuote(basin.path().string()) +
                                           " --ncols 260 --nrows 240 --hours 24 --models water_works,glacier,heat_transfer",
                                       basin.path());
    ASSERT_EQ(made.exitCode, 0) << made.output;
    std::filesystem::create_directories(basin.path() / "output" / "grids");
    ExpectEqualStatistics(basin.path(), 8);
}

}  // namespace
}  // namespace fluvor
