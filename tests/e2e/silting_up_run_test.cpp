// The silting-up model in the program, on the first days of the demo basin:
// the user's expressions of the built-in formulas write what the built-in
// method writes, and a faulty expression ends the run with its message, once,
// at any number of threads.
#include <gtest/gtest.h>

#include <string>

#include "mpi/demo_basin.h"
#include "support/test_support.h"

namespace fluvor {
namespace {

using test::ReadFile;
using test::RunCommand;
using test::ScratchDir;

const std::string kMethodLine = "1         # method 1: built-in formulas\n";
const std::string kReadLine = "0         # start without crust\n";

// The demo with its silting-up section on method and what follows the read
// flag; returns the run's result.
test::RunResult RunDemo(const ScratchDir& dir, const std::string& method, const std::string& tail, int threads) {
    test::CopyShortDemoBasin(dir, 20);
    const std::string path = dir.file("demo.ctl");
    std::string text = ReadFile(path);
    EXPECT_NE(text.find(kMethodLine), std::string::npos);
    text.replace(text.find(kMethodLine), kMethodLine.size(), method + "\n");
    text.replace(text.find(kReadLine), kReadLine.size(), kReadLine + tail);
    test::WriteFile(path, text);
    return RunCommand("OMP_NUM_THREADS=" + std::to_string(threads) + " " +
                          test::ShellQuote(test::ProgramPath("fluvorvzo64")) + " demo.ctl </dev/null",
                      dir.path());
}

TEST(SiltingUpRun, ExpressionsOfTheBuiltInFormulasWriteTheSameFiles) {
    ScratchDir builtIn, expressions;
    const test::RunResult a = RunDemo(builtIn, "2", "65\n12.2\n0.52\n-0.64\n0.013\n-1.03\n0.7\n-0.19\n", 1);
    ASSERT_EQ(a.exitCode, 0) << a.output;
    // The parameters of method 2 stand in the expressions as numbers.
    const test::RunResult b = RunDemo(expressions, "3",
                                      "SiltingUpExpressions\n{\n  X = 65;\n  Y = 12.2*K^0.52*(100*L)^(-0.64);\n"
                                      "  Z = (O>0)*0.013*(100*L)^(-1.03)*K^0.7*(O+(O<=0))^(-0.19);\n"
                                      "  W = (P>0.05)*(P<76.2)*(11.89+8.73*LOG10(P+(P<=0.05))) + (P>=76.2)*28.33;\n"
                                      "  V = (Y+(X-Y)*EXP(-Z*Q))*R/60;\n}\n",
                                      4);
    ASSERT_EQ(b.exitCode, 0) << b.output;
    for (const char* file : {"output/qdsu.sta", "output/sdisp.sta", "output/qdsu.sum"}) {
        const std::string one = ReadFile(builtIn.file(file));
        EXPECT_GT(one.size(), 100u) << file;
        EXPECT_TRUE(one == ReadFile(expressions.file(file))) << file << " differs";
    }
}

TEST(SiltingUpRun, AFaultyExpressionEndsTheRunOnce) {
    for (const int threads : {1, 4}) {
        ScratchDir dir;
        const test::RunResult r = RunDemo(dir, "3", "SiltingUpExpressions { Z = 1; W = 2; V = FOO(Q); }\n", threads);
        EXPECT_EQ(r.exitCode, 403 % 256) << r.output;  // what a process exit code keeps of 403
        const std::string message = "expression V=FOO(Q) could not be parsed correctly. Parser message: Error: "
                                    "Unknown function FOO";
        const std::size_t at = r.output.find(message);
        ASSERT_NE(at, std::string::npos) << r.output;
        EXPECT_EQ(r.output.find(message, at + 1), std::string::npos) << r.output;
    }
}

}  // namespace
}  // namespace fluvor
