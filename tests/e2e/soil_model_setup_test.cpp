// The first day of the demo basin with the unsaturated zone model switched on
// with every statistics file and a control point: the model sets up every
// soil column, writes the start-of-run summaries and the headers of its
// files, and runs its steps. One and four threads write the same files.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "mpi/demo_basin.h"
#include "support/soil_model_demo.h"
#include "support/test_support.h"

namespace fluvor {
namespace {

using test::ScratchDir;

std::string RunDemoWithSoilModel(const ScratchDir& dir, int threads) {
    test::CopyShortDemoBasin(dir, 1);
    const std::string control = test::WithSoilModel(test::ReadFile(dir.file("demo.ctl")), "40 50");
    EXPECT_FALSE(control.empty());
    test::WriteFile(dir.file("demo.ctl"), control);
    const auto r = test::RunCommand("OMP_NUM_THREADS=" + std::to_string(threads) + " " +
                                        test::ShellQuote(test::ProgramPath("fluvorvzo64")) + " demo.ctl </dev/null",
                                    dir.path());
    EXPECT_EQ(r.exitCode, 0) << r.output;
    return r.output;
}

// The lines of the model log that the soil model wrote.
std::string SoilSummary(const ScratchDir& dir) {
    std::string lines;
    for (const std::string& line : test::SplitLines(test::ReadFile(dir.file("modell_0.log"))))
        if (line.find("at model-start") != std::string::npos || line.find("at model-end") != std::string::npos)
            lines += line + "\n";
    return lines;
}

TEST(SoilModelSetup, DemoBasinSetsUpTheSameOnOneAndFourThreads) {
    ScratchDir one, four;
    RunDemoWithSoilModel(one, 1);
    RunDemoWithSoilModel(four, 4);
    const std::string summary = SoilSummary(one);
    EXPECT_NE(summary.find("soil water content (for control point r=40 c=50) at model-start: "), std::string::npos)
        << summary;
    EXPECT_NE(summary.find("mean soil water content for all cells at model-start: "), std::string::npos);
    EXPECT_NE(summary.find("mean soil water content for all cells at model-end: "), std::string::npos);
    EXPECT_EQ(summary, SoilSummary(four));
    for (const char* file : {"theta.txt", "hhyd.txt", "qbot.txt", "other.txt", "etr.txt", "interflow.txt",
                             "gwstand.stat", "qg.stat", "sb2.stat"}) {
        const std::string a = test::ReadFile(one.file(std::string("output/") + file));
        EXPECT_FALSE(a.empty()) << file;
        EXPECT_EQ(a, test::ReadFile(four.file(std::string("output/") + file))) << file;
    }
    EXPECT_NE(test::ReadFile(one.file("output/gwstand.stat")).find("groundwater level [m below surface] (GWSTAND)"),
              std::string::npos);
}

}  // namespace
}  // namespace fluvor
