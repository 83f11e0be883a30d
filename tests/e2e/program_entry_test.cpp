// The program run from the command line as a user or a forecasting system runs it.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>

#include "support/small_basin.h"
#include "support/test_support.h"

namespace fluvor {
namespace {

using test::ReadFile;
using test::ScratchDir;
using test::ShellQuote;

// The file is whole: header, start line, element lines, finish line, end tag.
void ExpectWellFormed(const std::string& xml) {
    const std::regex line("\t<line level=\"[0-5]\" description= \"[^\"<>]*\"/>");
    const auto lines = test::SplitLines(xml);
    ASSERT_GE(lines.size(), 8u) << xml;
    EXPECT_EQ(lines[0], "<?xml version='1.0' encoding='UTF-8'?>");
    for (std::size_t i = 4; i + 2 < lines.size(); ++i) EXPECT_TRUE(std::regex_match(lines[i], line)) << lines[i];
    EXPECT_EQ(lines[lines.size() - 2], "</Diag>");
    EXPECT_EQ(lines.back(), "");
}

TEST(ProgramEntry, NoArgumentShowsBannerAndUsageAndEndsWith2) {
    ScratchDir dir;
    const auto r = test::RunFluvor(dir, "");
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_NE(r.output.find(std::string(76, '-') + "\nFluvor (OpenMP) \n64-bit Version on Linux \n"
                                                     "Version: Richards 11.00.00, last change: "),
              std::string::npos)
        << r.output;
    EXPECT_NE(r.output.find("\nusage: fluvorvz[o]<32|64>|fluvormpi64 <1-st cntrl-file>"), std::string::npos);
    EXPECT_EQ(r.output.find("mpi-rank"), std::string::npos);
    const auto xml = ReadFile(dir.file("Fluvor_Diag.xml"));
    ExpectWellFormed(xml);
    EXPECT_NE(xml.find("<line level=\"0\" description= \";usage: fluvorvz[o]&lt;32|64&gt;"), std::string::npos);
    EXPECT_NE(xml.find("<line level=\"0\" description= \"Exception 2 caught at top level!\"/>"), std::string::npos);
    EXPECT_NE(xml.find("<line level=\"0\" description= \"Program aborted with exit code 2\"/>"), std::string::npos);
    EXPECT_NE(xml.find("Fluvor start at "), std::string::npos);
    EXPECT_NE(xml.find("Fluvor finished at "), std::string::npos);
}

// A command line is refused before anything runs when it names no control
// file (a batch script's unset variable leaves only the options) or gives an
// option the program does not have: the usage and exit code 2, which a batch
// system takes for the failure it is. An option is a whole argument that
// begins with '-'.
TEST(ProgramEntry, CommandLineWithoutAControlFileOrWithAnUnknownOptionEndsWith2) {
    struct Case {
        const char* program;
        std::string arguments;
        std::string unknown;  // the option the refusal names, or empty
    };
    const Case cases[] = {
        {"fluvorvzo64", "-diagfile:batch.xml", ""},
        {"fluvorvzo64", "-diagfile:batch.xml -dumpmode:25 -closeAfterDump -repairAfterDump -mode:routing", ""},
        {"fluvorvzo64", "-diagfile:batch.xml basin.ctl -diaglevel", "-diaglevel"},
        {"fluvorvzo64", "-diagfile:batch.xml basin.ctl -x-dumpmode", "-x-dumpmode"},
        {"fluvorvzo64", "-diagfile:batch.xml basin.ctl -dumpmode-closeAfterDump", "-dumpmode-closeAfterDump"},
        {"fluvorvzo64", "-diagfile:batch.xml - basin.ctl", "-"},
        {"fluvorvco64", "-diagfile:batch.xml", ""},
        {"fluvorvco64", "-diagfile:batch.xml -diaglevel:warning", ""},
        {"fluvorvco64", "-diagfile:batch.xml basin.ctl -dumpmode", "-dumpmode"},
        {"fluvorvco64", "-diagfile:batch.xml -mode:routing basin.ctl", "-mode:routing"},
    };
    for (const Case& c : cases) {
        const std::string what = std::string(c.program) + " " + c.arguments;
        ScratchDir dir;
        test::SmallBasin().Write(dir);
        const auto r = test::RunCommand(ShellQuote(test::ProgramPath(c.program)) + " " + c.arguments + " </dev/null",
                                        dir.path());
        EXPECT_EQ(r.exitCode, 2) << what << "\n" << r.output;
        const std::string usage = c.program == std::string("fluvorvco64") ? "\nusage: fluvorvc[o]<32|64> <1st cntrl-file>"
                                                                          : "\nusage: fluvorvz[o]<32|64>|fluvormpi64";
        EXPECT_NE(r.output.find(usage), std::string::npos) << what << "\n" << r.output;
        if (!c.unknown.empty())
            EXPECT_NE(r.output.find("Error in argument list: unknown option " + c.unknown + "\n"), std::string::npos)
                << what << "\n" << r.output;
        // Nothing ran: the control file was not even preprocessed.
        EXPECT_FALSE(std::filesystem::exists(dir.file("basin.ctl.intern"))) << what;
        const auto xml = ReadFile(dir.file("batch.xml"));
        ExpectWellFormed(xml);
        EXPECT_NE(xml.find("description= \"Program aborted with exit code 2\"/>"), std::string::npos) << what;
    }
}

// A control file is any argument that does not begin with '-', whatever
// words of the options its name holds; the options after it still count.
TEST(ProgramEntry, AControlFileNamedLikeAnOptionRuns) {
    ScratchDir dir;
    test::SmallBasin().Write(dir, "run-dumpmode.ctl");
    const auto r = test::RunFluvor(dir, "run-dumpmode.ctl -dumpmode:25 -diagfile:run.xml");
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_TRUE(std::filesystem::exists(dir.file("run-dumpmode.ctl.intern")));
    EXPECT_NE(r.output.find("max dumpfiles given in argument -dumpmode:25 read as 25"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("exitcode 0\no.k.\n\nthe end.\n"), std::string::npos) << r.output;
    ExpectWellFormed(ReadFile(dir.file("run.xml")));
}

// A level is named in any letter case; any other word keeps every level in
// the file, as DEBUG does, and says so.
TEST(ProgramEntry, DiagLevelFiltersTheFileNotTheConsole) {
    struct Case {
        const char* level;
        bool debugInFile;
        bool unknown;
    };
    for (const Case c : {Case{"warning", false, false}, Case{"WARNING", false, false}, Case{"verbose", true, true},
                         Case{"warn", true, true}, Case{"Debug", true, false}}) {
        ScratchDir dir;
        test::SmallBasin().Write(dir);
        const auto r = test::RunFluvor(dir, std::string("basin.ctl -diaglevel:") + c.level);
        EXPECT_EQ(r.exitCode, 0) << c.level;
        EXPECT_NE(r.output.find("Fluvor (OpenMP) "), std::string::npos) << c.level;
        const auto xml = ReadFile(dir.file("Fluvor_Diag.xml"));
        ExpectWellFormed(xml);
        EXPECT_EQ(xml.find("level=\"4\"") != std::string::npos, c.debugInFile) << c.level << "\n" << xml;
        const std::string warning = "-diaglevel:" + std::string(c.level) +
                                    " names no diagnostics level (FATAL, ERROR, WARNING, INFO or DEBUG, in any letter "
                                    "case): the diagnostics file takes the entries of every level, as with DEBUG";
        EXPECT_EQ(r.output.find(warning) != std::string::npos, c.unknown) << c.level << "\n" << r.output;
        EXPECT_EQ(xml.find("level=\"2\" description= \"" + warning) != std::string::npos, c.unknown) << c.level;
    }
}

TEST(ProgramEntry, DiagFileInMissingDirectoryFallsBackWithWarnings) {
    ScratchDir dir;
    test::SmallBasin().Write(dir);
    const auto r = test::RunFluvor(dir, "-diagfile:nowhere/run.xml basin.ctl");
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_NE(r.output.find("(mpi-rank  0) \n ----- Warning -----\n error opening diagnostics output file "
                            "nowhere/run.xml\n(mpi-rank  0) \nusing default name Fluvor_Diag.xml"),
              std::string::npos)
        << r.output;
    ExpectWellFormed(ReadFile(dir.file("Fluvor_Diag.xml")));
}

TEST(ProgramEntry, MissingControlFileEndsWithFatalAndCode28) {
    ScratchDir dir;
    const auto r = test::RunFluvor(dir, "missing.ctl second.ctl");
    EXPECT_EQ(r.exitCode, 28);
    EXPECT_NE(r.output.find("error opening missing.ctl\n"), std::string::npos) << r.output;
    // The first failure ends the program before the second control file.
    EXPECT_EQ(r.output.find("second.ctl\n"), std::string::npos);
    const auto xml = ReadFile(dir.file("Fluvor_Diag.xml"));
    ExpectWellFormed(xml);
    EXPECT_NE(xml.find("description= \"error opening missing.ctl\"/>"), std::string::npos);
    EXPECT_NE(xml.find("description= \"Program aborted with exit code 28\"/>"), std::string::npos);
}

TEST(ProgramEntry, ControlFileWithoutItsSectionsEndsWith17NamingTheSection) {
    ScratchDir dir;
    test::WriteFile(dir.file("a&b.ctl"), "[general]\n");
    const auto r = test::RunFluvor(dir, "'a&b.ctl'");
    EXPECT_EQ(r.exitCode, 17) << r.output;
    const auto xml = ReadFile(dir.file("Fluvor_Diag.xml"));
    ExpectWellFormed(xml);
    EXPECT_NE(xml.find("control file a&amp;b.ctl to a&amp;b.ctl.intern"), std::string::npos) << xml;
    EXPECT_NE(xml.find("description= \"error in control file, [output_interval]; (EOF)not found!\"/>"),
              std::string::npos);
    EXPECT_NE(xml.find("description= \"Program aborted with exit code 17\"/>"), std::string::npos);
}

TEST(ProgramEntry, DiagnosticsOfALatin1ControlFileStayXml) {
    // A control file written in Latin-1 names a grid "landus\xE9.asc" (e
    // acute, one byte): the FATAL naming it must reach a forecasting system's
    // XML parser, which takes the file as the UTF-8 it declares.
    ScratchDir dir;
    test::SmallBasin basin;
    basin.control.Set("[standard_grids]",
                      "1\ngrids/landus\xE9.asc landuse fillcode = 0 readcode = 1 writecode = 0  # d\xE9" "faut\n");
    basin.Write(dir);
    const auto r = test::RunFluvor(dir, "basin.ctl");
    ASSERT_NE(r.exitCode, 0) << r.output;
    const auto parsed = test::RunCommand(
        "python3 -c " + ShellQuote("import xml.etree.ElementTree as E\n"
                                   "for e in E.parse('Fluvor_Diag.xml').getroot():\n"
                                   "    print(e.get('level'), e.get('description').encode('unicode_escape').decode())\n"),
        dir.path());
    ASSERT_EQ(parsed.exitCode, 0) << parsed.output;
    EXPECT_NE(parsed.output.find("0 error opening grids/landus\\xe9.asc"), std::string::npos) << parsed.output;
    EXPECT_NE(parsed.output.find("0 Program aborted with exit code " + std::to_string(r.exitCode)), std::string::npos)
        << parsed.output;
}

}  // namespace
}  // namespace fluvor
