// scripts/demo-summary, what scripts/run-demo prints after the demo year, on a
// short run of a small copy of the demo: the figures it reads from the
// outputs and prints are the same under a locale whose decimal separator is a
// comma, whether the user sets LC_ALL, LC_NUMERIC alone or LANG.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "mpi/demo_basin.h"
#include "support/test_support.h"

namespace fluvor {
namespace {

namespace fs = std::filesystem;
using test::RunCommand;
using test::ShellQuote;

// A locale named "comma" in dir whose numbers have a decimal comma, every
// other category as in the C locale: made from its definition with the C
// library's localedef and an ASCII character map written here, so that the
// test needs neither a generated locale nor the definitions of the locales
// package. It is selected with LOCPATH=dir.
void MakeCommaLocale(const fs::path& dir) {
    fs::create_directories(dir);
    std::string charmap = "<code_set_name> ANSI_X3.4-1968\n<comment_char> %\n<escape_char> /\n<mb_cur_min> 1\n"
                          "<mb_cur_max> 1\nCHARMAP\n";
    for (int c = 0; c < 128; ++c) {
        char line[32];
        std::snprintf(line, sizeof line, "<U%04X> /x%02x\n", c, c);
        charmap += line;
    }
    test::WriteFile((dir / "ascii.charmap").string(), charmap + "END CHARMAP\n");
    test::WriteFile((dir / "comma.def").string(),
                    "LC_NUMERIC\ndecimal_point \"<U002C>\"\nthousands_sep \"<U002E>\"\ngrouping 3;3\nEND LC_NUMERIC\n");
    // It warns of the categories the definition leaves to the C locale.
    RunCommand("localedef -c -f ascii.charmap -i comma.def --no-archive comma", dir);
}

TEST(DemoSummaryScript, PrintsTheSameFiguresUnderADecimalCommaLocale) {
    test::ScratchDir basin("demo_summary");
    test::GenerateDemoBasin(basin, "--ncols 13 --nrows 10 --cellsize 2000 --hours 48 --seed 2");
    if (::testing::Test::HasFatalFailure()) return;
    const auto run = RunCommand(ShellQuote(test::ProgramPath("fluvorvzo64")) + " demo.ctl </dev/null", basin.path());
    ASSERT_EQ(run.exitCode, 0) << run.output;

    const fs::path locales = basin.path() / "locales";
    MakeCommaLocale(locales);
    const std::string withLocales = "env LOCPATH=" + ShellQuote(locales.string()) + " ";
    // The locale is in force.
    const auto probe = RunCommand(withLocales + "LC_ALL=comma locale decimal_point", basin.path());
    ASSERT_EQ(probe.output, ",\n") << probe.output;

    const std::string script = ShellQuote((fs::path(FLUVOR_SOURCE_DIR) / "scripts" / "demo-summary").string());
    const auto plain = RunCommand("env LC_ALL=C " + script + " .", basin.path());
    ASSERT_EQ(plain.exitCode, 0) << plain.output;
    // What the comparison covers: every part that reads or prints a figure.
    for (const char* part : {"  48 steps: mean ", "  monthly means:\n  01 ", "Basin water over the run, mm: ",
                             "Surface routing runoff QGSR over the run, mm:", "Reservoir 1: volume ",
                             "Intake 1: mean take ", "Tracer (chloride, 1 mg/l in the rain)",
                             "Irrigation from the rivers: "})
        EXPECT_NE(plain.output.find(part), std::string::npos) << part << "\n" << plain.output;
    for (const char* setting : {"LC_ALL=comma", "LC_ALL= LC_NUMERIC=comma", "LC_ALL= LC_NUMERIC= LANG=comma"}) {
        const auto comma = RunCommand(withLocales + setting + " " + script + " .", basin.path());
        EXPECT_EQ(comma.exitCode, 0) << setting << "\n" << comma.output;
        EXPECT_EQ(comma.output, plain.output) << setting;
    }
}

// The folder of another basin's run (its own control file name, the demo's
// zone grid and statistics names): the summary would read the step from a
// demo.ctl that is not there and print a runoff of 0. It ends with 1 and
// says what it reads; so does a demo.ctl without its step.
TEST(DemoSummaryScript, RefusesAFolderThatIsNoRunOfTheDemo) {
    test::ScratchDir basin("demo_summary_other");
    fs::create_directories(basin.path() / "grids");
    fs::create_directories(basin.path() / "output");
    test::WriteFile(basin.file("grids/zones.asc"),
                    "ncols 2\nnrows 1\nxllcorner 0\nyllcorner 0\ncellsize 100\nNODATA_value -9999\n1 1\n");
    const std::string rows = "YY\tMM\tDD\tHH\t\"1\"\ttot_average\n2025\t1\t1\t1\t2\t2\n2025\t1\t1\t2\t3\t3\n";
    for (const char* file : {"output/Qstat.tab", "output/precip.sta", "output/etr.sta"})
        test::WriteFile(basin.file(file), rows);
    test::WriteFile(basin.file("mybasin.ctl"), "$set $time = 60\n");
    const std::string script = ShellQuote((fs::path(FLUVOR_SOURCE_DIR) / "scripts" / "demo-summary").string());
    const auto other = RunCommand(script + " .", basin.path());
    EXPECT_EQ(other.exitCode, 1) << other.output;
    EXPECT_NE(other.output.find("is no run folder of the demo basin; it lacks:\n  demo.ctl (the demo's control "
                                "file, whose $set $time gives the step)\n"),
              std::string::npos)
        << other.output;
    EXPECT_NE(other.output.find("scripts/water-balance <control file>"), std::string::npos) << other.output;
    EXPECT_EQ(other.output.find("runoff at the outlet"), std::string::npos) << other.output;

    test::WriteFile(basin.file("demo.ctl"), "[model_time]\n");
    const auto noStep = RunCommand(script + " .", basin.path());
    EXPECT_EQ(noStep.exitCode, 1) << noStep.output;
    EXPECT_NE(noStep.output.find("the line \"$set $time = <minutes>\" in demo.ctl"), std::string::npos)
        << noStep.output;
}

}  // namespace
}  // namespace fluvor
