// The files a run writes do not depend on the number of OpenMP threads: the
// demo basin over three days of a seed of the generator whose storm comes at
// once (the demo's own first storm comes only after some 20 days, six times
// the run for the same check), and the demo's generator
// scaled up so that every grid is large enough to be shared among the
// threads, each run at 1 and at 4 threads and compared byte for byte.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "support/run_period.h"
#include "support/test_support.h"

namespace fluvor {
namespace {

namespace fs = std::filesystem;
using test::ReadFile;
using test::RunCommand;
using test::ScratchDir;
using test::ShellQuote;

const fs::path kDemo = fs::path(FLUVOR_SOURCE_DIR) / "examples" / "demo";

// Every file below dir/output, by its path relative to dir.
std::map<std::string, std::string> OutputFiles(const fs::path& dir) {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(dir / "output"))
        if (entry.is_regular_file()) files[fs::relative(entry.path(), dir).string()] = ReadFile(entry.path().string());
    return files;
}

// Runs the basin in source (a copy of it) with the thread count; returns its
// output files.
std::map<std::string, std::string> RunWithThreads(const fs::path& source, int threads) {
    ScratchDir dir("threads");
    fs::copy(source, dir.path(), fs::copy_options::recursive);
    fs::remove_all(dir.path() / "output");
    fs::create_directories(dir.path() / "output" / "grids");
    const auto result = RunCommand("OMP_NUM_THREADS=" + std::to_string(threads) + " " +
                                       ShellQuote(test::ProgramPath("fluvorvzo64")) + " demo.ctl </dev/null",
                                   dir.path());
    EXPECT_EQ(result.exitCode, 0) << result.output;
    return OutputFiles(dir.path());
}

// mustWrite: files (relative to the basin) the runs have to write.
void ExpectSameFiles(const fs::path& basin, const std::vector<std::string>& mustWrite = {}) {
    const auto one = RunWithThreads(basin, 1);
    const auto four = RunWithThreads(basin, 4);
    ASSERT_FALSE(one.empty());
    for (const std::string& file : mustWrite) EXPECT_TRUE(one.count(file)) << file;
    ASSERT_EQ(one.size(), four.size());
    for (const auto& [name, content] : one) {
        ASSERT_TRUE(four.count(name)) << name;
        EXPECT_TRUE(content == four.at(name)) << name << " differs between 1 and 4 threads";
    }
}

// The demo's generator writes the basin with the given extra options into a
// scratch directory; returns the basin's directory.
fs::path GenerateDemo(const ScratchDir& generated, const std::string& options) {
    const fs::path basin = generated.path() / "basin";
    const auto made = RunCommand("python3 " + ShellQuote((kDemo / "generate.py").string()) + " --out " +
                                     ShellQuote(basin.string()) + " " + options,
                                 generated.path());
    EXPECT_EQ(made.exitCode, 0) << made.output;
    return basin;
}

TEST(ThreadCount, DemoWritesTheSameFilesAtOneAndFourThreads) {
    ScratchDir generated("demo");
    // Seed 4 rains from the ninth hour on, some 45 mm in three days.
    ExpectSameFiles(GenerateDemo(generated, "--hours 72 --seed 4"));
}

// The heat transfer writes everything it has, each step where it can: the
// soil temperature and unfrozen-fraction stacks, the thaw-depth grid and its
// statistics, and the temperature rows of a control point beside the
// glacier, whose wholly glacierized cells take their ground temperatures from
// their unglacierized neighbours after the cells of each sub-step.
TEST(ThreadCount, DemoHeatGlacierAndStatisticsAreTheSameAtOneAndFourThreads) {
    ScratchDir generated("heat-demo");
    const fs::path basin = GenerateDemo(generated, "--hours 24");
    std::string control = ReadFile((basin / "demo.ctl").string());
    const auto replace = [&](const std::string& from, const std::string& to) {
        const std::size_t at = control.find(from);
        ASSERT_NE(at, std::string::npos) << from;
        control.replace(at, from.size(), to);
    };
    replace("0 0       # no control point", "24 10     # control point");
    replace("thawdepth.sta 2024", "thawdepth.sta 2001");
    replace("soiltemp.stack\n0", "soiltemp.stack\n3");
    replace("thawdepth.asc  # thaw depth, m\n50", "thawdepth.asc  # thaw depth, m\n53");
    replace("se.stack\n0", "se.stack\n3");
    test::WriteFile((basin / "demo.ctl").string(), control);
    // The generator puts the glacier's tongue beside the control point.
    const std::vector<std::string> ice = test::SplitLines(ReadFile((basin / "grids" / "ice_firn.asc").string()));
    ASSERT_GT(ice.size(), 6u + 23u);
    EXPECT_NE(ice[6 + 23].find('1'), std::string::npos) << ice[6 + 23];
    ExpectSameFiles(basin, {"output/soiltemp.stack", "output/se.stack", "output/thawdepth.asc",
                            "output/thawdepth.sta", "output/soiltemp.txt", "output/qglac.sta", "output/qg.sta"});
}

TEST(ThreadCount, ScaledDemoWritesTheSameFilesAtOneAndFourThreads) {
    ScratchDir generated("scaled-demo");
    ExpectSameFiles(
        GenerateDemo(generated, "--ncols 330 --nrows 300 --hours " + std::to_string(test::RunHours(12, 2))));
}

}  // namespace
}  // namespace fluvor
