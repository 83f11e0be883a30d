// Whole model runs of fluvorvzo64 on a small basin, as a user starts them:
// the construction and shutdown of every model, the steps of the time loop,
// the run options of the command line and runs of several control files.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "support/ascii_grid.h"
#include "support/small_basin.h"
#include "support/test_support.h"

namespace fluvor {
namespace {

using test::ReadFile;
using test::ScratchDir;
using test::ShellQuote;
using test::SmallBasin;

// The descriptions of the diagnostics file, one per entry, in order.
std::vector<std::string> Entries(const ScratchDir& dir, const std::string& file = "Fluvor_Diag.xml") {
    std::vector<std::string> entries;
    const std::string open = "description= \"";
    // A line counts as an entry if it holds both the opening marker and a closing quote with "/>".
    // The closing mark is searched from the right, so quotes inside a description stay part of it.
    // Lines without both are skipped, and a file without entries gives an empty list.
    for (const std::string& line : test::SplitLines(ReadFile(dir.file(file)))) {
        const auto start = line.find(open);
        const auto end = line.rfind("\"/>");
        if (start != std::string::npos && end != std::string::npos)
            entries.push_back(line.substr(start + open.size(), end - start - open.size()));
    }
    return entries;
}

// The entries that begin with one of the prefixes, in order.
std::vector<std::string> Select(const std::vector<std::string>& entries, const std::vector<std::string>& prefixes) {
    std::vector<std::string> chosen;
    // The outer loop runs over the entries, so the result keeps the order of the file and not that
    // of the prefixes. The match must be at position 0: "o.k.;" picks both "o.k.;" and "o.k.;;the
    // end.", while text later in an entry does not count.
    for (const std::string& e : entries)
        for (const std::string& p : prefixes)
            if (e.rfind(p, 0) == 0) {
                chosen.push_back(e);
                // Without the break an entry that matches two prefixes would be listed twice.
                break;
            }
    return chosen;
}

// Turns a list into one text with a line per element, so that a single comparison checks content,
// order and length, and a failure shows the two lists line by line.
std::string Joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& l : lines) text += l + "\n";
    return text;
}

// Runs the basin as SmallBasin sets it up and compares the life cycle entries with one fixed list.
// Shutdown is not the reverse of construction: routing_model goes first and defaults last. Three
// modules, precipitation_correction, tracer_ini and defaults, are expected to report their
// deletion without an "initializing module" entry. A module added or moved in the program needs
// the same change here.
TEST(ModelRun, EveryModelOffRunsAndReportsConstructionAndShutdownInOrder) {
    ScratchDir dir;
    SmallBasin().Write(dir);
    const auto r = test::RunFluvor(dir, "basin.ctl -diaglevel:debug");
    ASSERT_EQ(r.exitCode, 0) << r.output;
    const auto entries = Entries(dir);
    const std::vector<std::string> expected = {
        "initializing module RegionalSuperposition",
        "initializing module radiation_correction",
        "initializing module evapotranspiration",
        "initializing module snow_model",
        "initializing module interception_model",
        "initializing module SiltingUpModel",
        "initializing module unsatzon_model",
        "initializing module SurfaceRoutingModel",
        "initializing module irrigation",
        "initializing module groundwater_flow",
        "initializing module routing_model",
        "initializing module special_output",
        "initializing module data_assimilation",
        "end of initialization reached...",
        "reached end of simulation sucessfully",
        "deleting module routing_model",
        "deleting module unsatzon_model",
        "deleting module SiltingUpModel",
        "deleting module SurfaceRoutingModel",
        "deleting module interception_model",
        "deleting module irrigation",
        "deleting module snow_model",
        "deleting module evapotranspiration",
        "deleting module radiation_correction",
        "deleting module RegionalSuperposition",
        "deleting module precipitation_correction",
        "deleting module groundwater_flow",
        "deleting module tracer_ini",
        "deleting module special_output",
        "deleting module data_assimilation",
        "deleting module defaults",
        "o.k.;",
        "deleting modules...",
        "exitcode 0",
        "o.k.;;the end.",
    };
    // The prefix "deleting module" also selects "deleting modules...", which is why that entry
    // stands in the expected list, between the two that begin with "o.k.;".
    EXPECT_EQ(Joined(Select(entries, {"initializing module", "end of initialization", "reached end of simulation",
                                      "deleting module", "o.k.;", "exitcode"})),
              Joined(expected));
    // The optional sections are off without a word of failure.
    EXPECT_NE(r.output.find("no section [special_output] in basin.ctl.intern: module special_output is switched off"),
              std::string::npos);
    EXPECT_EQ(r.output.find("FATAL"), std::string::npos) << r.output;
}

// The date columns (year, month, day, hour) of the data rows of a statistics
// file.
std::vector<std::string> StatisticsDates(const ScratchDir& dir, const std::string& file) {
    std::vector<std::string> dates;
    const auto lines = test::SplitLines(ReadFile(dir.file(file)));
    // The first three lines are skipped as heading, so a file with three lines or fewer yields no
    // dates.
    for (std::size_t k = 3; k < lines.size(); ++k) {
        std::istringstream row(lines[k]);
        std::string year, month, day, hour;
        // The columns are kept as text, so the dates compare exactly as written, including -9999.
        // A row with fewer than four columns, such as a blank line, is left out.
        if (row >> year >> month >> day >> hour) dates.push_back(year + " " + month + " " + day + " " + hour);
    }
    return dates;
}

// A basin with a standard grid whose statistics are written every step.
SmallBasin BasinWithStatistics(int hours) {
    SmallBasin basin(hours);
    // The statfile named here is the one the tests later read through StatisticsDates.
    basin.control.Set("[standard_grids]", "1\ndem.asc elevation fillcode = 0 statfile = elevation.sta statcode = 2001\n");
    return basin;
}

// The number of rows is the smallest of the hours and the record counts of the inputs. With
// records {2, 4} and 4 hours, the first input ends after two records, so rows for hours 0 and 1
// are expected.
TEST(ModelRun, StatisticsHaveOneRowPerStepDatedByTheStationFile) {
    struct Case {
        const char* what;
        // One element per station file, giving its number of hourly records; an empty list means a
        // run without inputs.
        std::vector<int> records;  // per input
        int hours;
        std::vector<std::string> dates;
    };
    for (const Case& c : std::vector<Case>{
             {"one input", {3}, 3, {"2025 1 1 0", "2025 1 1 1", "2025 1 1 2"}},
             {"the end date before the end of the file", {5}, 2, {"2025 1 1 0", "2025 1 1 1"}},
             {"the file before the end date", {2}, 4, {"2025 1 1 0", "2025 1 1 1"}},
             // An input that ends first ends the run with its last record:
             // no input is taken past it.
             {"the first input ending first", {2, 4}, 4, {"2025 1 1 0", "2025 1 1 1"}},
             {"the second input ending first", {4, 2}, 4, {"2025 1 1 0", "2025 1 1 1"}},
             // Without inputs the loop makes exactly one step, of no date.
             {"no input", {}, 3, {"-9999 -9999 -9999 -9999"}},
         }) {
        ScratchDir dir;
        SmallBasin basin = BasinWithStatistics(c.hours);
        for (std::size_t k = 0; k < c.records.size(); ++k) {
            const std::string file = "station" + std::to_string(k + 1) + ".dat";
            test::WriteFile(dir.file(file), test::HourlyStationFile(c.records[k]));
            basin.AddMeteoInput("input" + std::to_string(k + 1), file);
        }
        // The basin is written after the loop because AddMeteoInput changes the control data held
        // in memory, which must be complete before it goes to disk.
        basin.Write(dir);
        const auto r = test::RunFluvor(dir, "basin.ctl");
        // A failed assertion leaves the whole test, so the remaining cases are not run; the
        // statistics are compared after a run that ended with 0.
        ASSERT_EQ(r.exitCode, 0) << c.what << "\n" << r.output;
        EXPECT_EQ(Joined(StatisticsDates(dir, "elevation.sta")), Joined(c.dates)) << c.what;
    }
}

TEST(ModelRun, MissingModelSectionEndsWith17NamingIt) {
    for (const char* section : {"[snow_model]", "[routing_model]", "[unsatzon_model]", "[substance_transport]",
                                "[precipitation_correction]", "[RegionalSuperposition]"}) {
        // Directory and basin are new in each pass, so exactly one section is dropped per run and
        // no output of an earlier pass remains.
        ScratchDir dir;
        SmallBasin basin;
        basin.control.Drop(section);
        basin.Write(dir);
        const auto r = test::RunFluvor(dir, "basin.ctl");
        EXPECT_EQ(r.exitCode, 17) << section << "\n" << r.output;
        EXPECT_NE(r.output.find(std::string("error in control file, ") + section + "; (EOF)not found!"),
                  std::string::npos)
            << section << "\n" << r.output;
        EXPECT_NE(r.output.find("exceptions in ModellApplication::init() caught!"), std::string::npos) << section;
    }
}

TEST(ModelRun, SnowModelSwitchedOnReadsItsOwnSection) {
    // The snow model is built: switched on, it ranks the sub-basins of the
    // soil model's zone grid before it reads on, and this basin has none.
    ScratchDir dir;
    SmallBasin basin;
    basin.control.Set("[snow_model]", "1\n60\n");
    basin.Write(dir);
    const auto r = test::RunFluvor(dir, "basin.ctl");
    // Code 33 differs from the 17 of a missing section, so the test tells a failure over the zone
    // grid from one over the section itself.
    EXPECT_EQ(r.exitCode, 33) << r.output;
    EXPECT_NE(r.output.find("zonegrid_soilmodel not found in memory"), std::string::npos) << r.output;
    EXPECT_EQ(r.output.find("reached end of simulation"), std::string::npos);
}

TEST(ModelRun, SecondControlFileFailingEndsTheProgramAfterTheFirstRan) {
    ScratchDir dir;
    // Two hours are asked for, but without inputs the loop makes a single step, hence the one
    // statistics row expected below.
    SmallBasin first = BasinWithStatistics(2);
    first.Write(dir, "first.ctl");
    SmallBasin second;
    second.control.Drop("[groundwater_flow]");
    second.Write(dir, "second.ctl");
    const auto r = test::RunFluvor(dir, "first.ctl second.ctl");
    EXPECT_EQ(r.exitCode, 17) << r.output;
    // The first run's outputs are complete.
    EXPECT_EQ(StatisticsDates(dir, "elevation.sta").size(), 1u);
    // Both runs report to the same diagnostics file, so one list shows their order: the first run
    // deletes its modules before the second control file is compiled. The second run aborts
    // without a "deleting modules..." entry of its own.
    const auto entries = Entries(dir);
    const auto chosen = Select(entries, {"compiling symbols", "deleting modules...", "error in control file",
                                         "Program aborted with exit code"});
    EXPECT_EQ(Joined(chosen), Joined({"compiling symbols in control file first.ctl to first.ctl.intern",
                                      "deleting modules...",
                                      "compiling symbols in control file second.ctl to second.ctl.intern",
                                      "error in control file, [groundwater_flow]; (EOF)not found!",
                                      "Program aborted with exit code 17"}));
}

TEST(ModelRun, TwoControlFilesBothRunAndTheSecondGivesTheCode) {
    ScratchDir dir;
    SmallBasin().Write(dir, "first.ctl");
    SmallBasin().Write(dir, "second.ctl");
    const auto r = test::RunFluvor(dir, "first.ctl second.ctl");
    EXPECT_EQ(r.exitCode, 0) << r.output;
    // The exit code alone would not show that both files were run; two entries for the end of
    // initialization do.
    EXPECT_EQ(Select(Entries(dir), {"end of initialization reached"}).size(), 2u);
}

TEST(ModelRun, DumpModeArguments) {
    struct Case {
        const char* argument;
        // The full code of the program, before the shell cuts it: 1061 arrives as 1061 - 4 * 256 =
        // 37.
        int exitCode;
        // Null means that the run must not mention max dumpfiles at all.
        const char* message;
    };
    // A number may follow a blank and be followed by other text, so ": 7files" gives 7. Text
    // without a leading number and a number of twenty digits, too large for 64 bits, are both
    // errors. The bare option without a colon is accepted.
    for (const Case c : {
             Case{"-dumpmode:25", 0, "max dumpfiles given in argument -dumpmode:25 read as 25"},
             Case{"-dumpmode: 7files", 0, "max dumpfiles given in argument -dumpmode: 7files read as 7"},
             Case{"-dumpmode:abc", 1061,
                  "Error in argument list: invalid number of max dumpfiles given in argument -dumpmode:abc"},
             Case{"-dumpmode:99999999999999999999", 1061, "invalid number of max dumpfiles given in argument"},
             Case{"-dumpmode", 0, nullptr},
         }) {
        ScratchDir dir;
        SmallBasin().Write(dir);
        // Quoting keeps "-dumpmode: 7files" one argument; the shell would otherwise split it at
        // the blank.
        const auto r = test::RunFluvor(dir, "basin.ctl " + ShellQuote(c.argument));
        // The shell sees the code modulo 256.
        EXPECT_EQ(r.exitCode, c.exitCode % 256) << c.argument << "\n" << r.output;
        if (c.message) {
            EXPECT_NE(r.output.find(c.message), std::string::npos) << c.argument << "\n" << r.output;
        } else {
            EXPECT_EQ(r.output.find("max dumpfiles"), std::string::npos) << c.argument;
        }
    }
}

TEST(ModelRun, RoutingModeReadsNeitherSpinUpNorMeteorologicalInputs) {
    ScratchDir dir;
    SmallBasin basin;
    // An input whose section is missing: only a run that reads the inputs
    // notices it.
    basin.control.Set("[meteo_data_count]", "1\n");
    basin.control.Set("[meteo_names]", "temperature\n");
    basin.Write(dir);
    const auto normal = test::RunFluvor(dir, "basin.ctl");
    // This is the control run: it has to fail over the incomplete input, otherwise the success of
    // the runs below would not prove that they leave the inputs alone.
    EXPECT_NE(normal.exitCode, 0) << normal.output;
    // The second value shows that a mode other than "routing" has the same effect here.
    for (const char* mode : {"-mode:routing", "-mode:anything"}) {
        const auto r = test::RunFluvor(dir, std::string("basin.ctl ") + mode + " -diaglevel:debug");
        EXPECT_EQ(r.exitCode, 0) << mode << "\n" << r.output;
        EXPECT_EQ(r.output.find("Creating HRUs"), std::string::npos) << mode;
        // Both searches give the same position if the name is absent, or if its first occurrence
        // stands at the end of a line, as in a plain listing of the section. A message that goes
        // on after the name makes them differ.
        EXPECT_EQ(r.output.find("temperature"), r.output.find("temperature\n")) << mode;
        EXPECT_NE(r.output.find("reached end of simulation sucessfully"), std::string::npos) << mode;
    }
}

TEST(ModelRun, LongPathsAndArgumentsAreTakenWhole) {
    ScratchDir dir;
    // A control file deeper than any fixed path buffer of 2400 characters.
    std::filesystem::path deep = dir.path();
    std::string relative;
    for (int level = 0; level < 13; ++level) {
        // Each part has 200 characters, which stays below the usual limit of 255 for a single
        // name, so the length has to come from the depth: 13 parts with their slashes make 13 *
        // 201 = 2613 characters.
        const std::string part(200, static_cast<char>('a' + level));
        deep /= part;
        relative += part + "/";
    }
    std::filesystem::create_directories(deep);
    ASSERT_GT(relative.size(), 2400u);
    SmallBasin basin;
    // Absolute paths keep the grids reachable from a control file that lies in another directory
    // than they do.
    basin.control.Set("[zone_grid]", std::filesystem::absolute(dir.file("zones.asc")).string() + "\n");
    basin.control.Set("[elevation_model]", std::filesystem::absolute(dir.file("dem.asc")).string() + "\n");
    basin.Write(dir);
    std::filesystem::copy_file(dir.file("basin.ctl"), deep / "basin.ctl");
    // The argument is 3011 characters long and still has to be read as 3, since text after the
    // number is ignored.
    const std::string longDump = "-dumpmode:3" + std::string(3000, 'x');
    const auto r = test::RunFluvor(dir, ShellQuote(relative + "basin.ctl") + " " + longDump);
    // The output is cut to 4000 characters because the long path and argument may appear in it.
    EXPECT_EQ(r.exitCode, 0) << r.output.substr(0, 4000);
    // The compiled control file must appear beside its source, which shows that the path was not
    // shortened on the way.
    EXPECT_TRUE(std::filesystem::exists(deep / "basin.ctl.intern"));
    EXPECT_NE(r.output.find("read as 3"), std::string::npos);
}

}  // namespace
}  // namespace fluvor
