// Control files written the way hand editing and spreadsheets write them: a
// comment against a value reads the value whole, and what cannot be read as
// it stands (a decimal comma, an end before the start, a key in another letter
// case) ends the run at start with a message naming the section, never with a
// run on another value. The small basin of the other end-to-end tests, one
// spelling changed per case.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/small_basin.h"
#include "support/test_support.h"

namespace fluvor {
namespace {

using test::ScratchDir;

constexpr int kHours = 13;

// Legacy [model_time] from 2025-01-01 00:00 to 12:00 with the end hour written
// as given.
std::string ModelTime(const std::string& endHour) { return "0\n1\n1\n2025\n" + endHour + "\n1\n1\n2025\n"; }

struct BasinRun {
    test::RunResult result;
    std::string statistics;  // the temperature statistics of the run
    std::string control;     // the control file as written
};

BasinRun RunBasin(const std::vector<std::pair<std::string, std::string>>& sections) {
    test::SmallBasin basin(kHours);
    basin.AddMeteoInput("temperature", "station.dat");
    for (const auto& [name, body] : sections) basin.control.Set(name, body);
    ScratchDir dir("fluvor-spellings");
    basin.Write(dir);
    // Hourly zone means of the temperature, the file compared.
    std::string control = test::ReadFile(dir.file("basin.ctl"));
    const std::string plainCode = "out_temperature.sta 0";
    control.replace(control.find(plainCode), plainCode.size(), "out_temperature.sta 2001");
    test::WriteFile(dir.file("basin.ctl"), control);
    test::WriteFile(dir.file("station.dat"), test::HourlyStationFile(kHours));
    BasinRun run{test::RunFluvor(dir, "basin.ctl"), "", control};
    if (run.result.exitCode == 0) run.statistics = test::ReadFile(dir.file("out_temperature.sta"));
    return run;
}

TEST(ControlFileSpellings, ACommentAgainstAValueReadsTheValueWhole) {
    const BasinRun plain = RunBasin({{"[model_time]", ModelTime("12")}});
    ASSERT_EQ(plain.result.exitCode, 0) << plain.result.output;
    // Thirteen hourly rows after the three header lines.
    ASSERT_EQ(test::SplitLines(plain.statistics).size(), 3u + kHours + 1u) << plain.statistics;
    for (const char* written : {"12# end hour", "12\t# end hour", "12#"}) {
        const BasinRun commented = RunBasin({{"[model_time]", ModelTime(written)}});
        ASSERT_EQ(commented.result.exitCode, 0) << written << "\n" << commented.result.output;
        EXPECT_EQ(commented.statistics, plain.statistics) << written;
    }
}

TEST(ControlFileSpellings, WhatCannotBeReadAsItStandsIsRefusedNamingItsSection) {
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, std::string>> sections;
        int code;
        std::string message;
    };
    const std::string keyedTime = "startminute = 0\nstarthour = 0\nstartday = 1\nstartmonth = 1\nstartyear = 2025\n"
                                  "endminute = 0\nendhour = 12\nendday = 1\nendmonth = 1\n";
    const std::string outputInterval = "0\n0\n0\n60\n";
    const Case cases[] = {
        {"decimal comma in the data shift", {{"[output_interval]", "0\n0\n0\n60,5\n"}}, 17, "[output_interval]"},
        {"text after a whole number", {{"[model_time]", ModelTime("12h")}}, 17, "end hour in "},
        {"end before start", {{"[model_time]", "0\n2\n1\n2025\n0\n1\n1\n2025\n"}}, 17,
         "[model_time]: the end date 2025-01-01 00:00 lies before the start date 2025-01-02 00:00"},
        {"two-digit end year", {{"[model_time]", "0\n1\n1\n2025\n12\n1\n1\n25\n"}}, 17,
         "[model_time]: the end date 1925-01-01 12:00 lies before the start date 2025-01-01 00:00"},
        {"output key in another case", {{"[output_interval]", outputInterval + "defaultOutputDirectory = out\n"}}, 17,
         "[output_interval]: the key \"defaultOutputDirectory\" is written \"DefaultOutputDirectory\""},
        {"model time key in another case",
         {{"[output_interval]", outputInterval + "timestep = 60\n"}, {"[model_time]", keyedTime + "EndYear = 2025\n"}},
         17, "[model_time]: the key \"EndYear\" is written \"endyear\""},
        {"standard grid key in another case",
         {{"[standard_grids]", "1\ndem.asc gw_kx fillcode = 0 readcode = 0 DefaultValue = 1e-5\n"}}, 17,
         "[standard_grids]: the key \"DefaultValue\" is written \"defaultValue\""},
    };
    for (const Case& c : cases) {
        const BasinRun run = RunBasin(c.sections);
        EXPECT_EQ(run.result.exitCode, c.code) << c.what << "\n" << run.result.output;
        EXPECT_NE(run.result.output.find(c.message), std::string::npos) << c.what << "\n" << run.result.output;
    }
}

// A site value of [coordinates] that is no number is named with the file and
// the line it stands on, whichever of the four it is.
TEST(ControlFileSpellings, ASiteValueThatIsNoNumberIsNamedWithItsFileAndLine) {
    struct Case {
        const char* section;
        const char* value;
        const char* what;
    };
    const Case cases[] = {
        {"47,0\n8.5\n15\n0\n", "47,0", "geographic latitude"},
        {"47.0\n8.5E\n15\n0\n", "8.5E", "geographic longitude"},
        {"47.0\n8.5\n15deg\n0\n", "15deg", "reference meridian"},
        {"47.0\n8.5\n15\n0,5\n", "0,5", "time shift of data time to lokal time"},
    };
    for (const Case& c : cases) {
        const BasinRun run = RunBasin({{"[coordinates]", c.section}});
        EXPECT_EQ(run.result.exitCode, 17) << c.value << "\n" << run.result.output;
        const std::vector<std::string> lines = test::SplitLines(run.control);
        std::size_t line = 0;
        while (line < lines.size() && lines[line] != "[coordinates]") ++line;
        while (line < lines.size() && lines[line].rfind(c.value, 0) != 0) ++line;
        ASSERT_LT(line, lines.size()) << c.value;
        const std::string message = "basin.ctl, line " + std::to_string(line + 1) + ": [coordinates]: the " + c.what +
                                    " \"" + c.value + "\" is no number";
        EXPECT_NE(run.result.output.find(message), std::string::npos) << message << "\n" << run.result.output;
    }
}

}  // namespace
}  // namespace fluvor
