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

// The control file as users keep theirs: comments and symbol definitions at
// the top and before every section, which the prepared copy the program
// reads leaves out.
std::string WithCommentsAndDefinitions(const std::string& control) {
    std::string text = "# The test basin\n$set $t = 60\n#\n$set $dir = ./\n";
    int k = 0;
    for (const std::string& line : test::SplitLines(control)) {
        if (line.rfind('[', 0) == 0)
            text += "# " + line + " follows\n$set $s" + std::to_string(++k) + " = " + std::to_string(k) + "\n";
        text += line + "\n";
    }
    return text;
}

BasinRun RunBasin(const std::vector<std::pair<std::string, std::string>>& sections,
                  bool commentsAndDefinitions = false) {
    test::SmallBasin basin(kHours);
    basin.AddMeteoInput("temperature", "station.dat");
    for (const auto& [name, body] : sections) basin.control.Set(name, body);
    ScratchDir dir("fluvor-spellings");
    basin.Write(dir);
    // Hourly zone means of the temperature, the file compared.
    std::string control = test::ReadFile(dir.file("basin.ctl"));
    const std::string plainCode = "out_temperature.sta 0";
    control.replace(control.find(plainCode), plainCode.size(), "out_temperature.sta 2001");
    if (commentsAndDefinitions) control = WithCommentsAndDefinitions(control);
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

// The line (from 1) of control that holds text, searched from the header of
// section on (the header itself included); 0 when there is none.
std::size_t LineHolding(const std::string& control, const std::string& section, const std::string& text) {
    const std::vector<std::string> lines = test::SplitLines(control);
    std::size_t line = 0;
    while (line < lines.size() && lines[line] != section) ++line;
    while (line < lines.size() && lines[line].find(text) == std::string::npos) ++line;
    return line < lines.size() ? line + 1 : 0;
}

// Each refusal names what it refuses, the control file and the line the user
// finds it on (a date of [model_time], written over several lines, by the
// section's line).
TEST(ControlFileSpellings, WhatCannotBeReadAsItStandsIsRefusedNamingItsSection) {
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, std::string>> sections;
        int code;
        std::string message;
        std::string lineHolds;  // the text of the line the message names, in the first section
    };
    const std::string keyedTime = "startminute = 0\nstarthour = 0\nstartday = 1\nstartmonth = 1\nstartyear = 2025\n"
                                  "endminute = 0\nendhour = 12\nendday = 1\nendmonth = 1\n";
    const std::string outputInterval = "0\n0\n0\n60\n";
    // A land-use entry and a soil type as the demo writes them, with the
    // values given put in.
    const auto landuse = [](const std::string& value) {
        return "1\n10 cropland { method = VariableDayCount;\n"
               "  SR_K_ST = " + value + "; RootDist = 1.0; TReduWet = 0.95; HReduDry = 3.45; IntercepCap = 0.3;\n"
               "  JulDays   = 110   150   210   240   300;\n  Albedo    = 0.20  0.22  0.24  0.20  0.20;\n"
               "  rsc       = 120   60    60    150   150;\n  LAI       = 0.5   3.5   4.5   1.0   0.5;\n"
               "  Z0        = 0.02  0.10  0.20  0.05  0.02;\n  VCF       = 0.2   0.8   0.95  0.4   0.2;\n"
               "  RootDepth = 0.15  0.40  0.70  0.70  0.15;\n  AltDep    = 0.025 0.025 0.025 -0.025 -0.025;\n}\n";
    };
    const auto soil = [](const std::string& ksat, const std::string& thetaSat) {
        return "1\n1 loam { method = MultipleHorizons; layers = 4 6;\n"
               "  ksat = " + ksat + " 1.4e-6;\n  theta_sat = " + thetaSat + " 0.41; theta_res = 0.078 0.078;\n"
               "  alpha = 3.6 3.6; Par_n = 1.56 1.56; thickness = 0.1 0.2; psi_FC = 330;\n}\n";
    };
    const std::string tracer = "1\nChloride non_radioactive non_evaporating min_conc = 0,5 max_conc = 100 mg/l "
                               "soilini = 0 gwini = 0 statcode = 0 gridcode = 0 path = trc_ statext = sta gridext = stk\n";
    const Case cases[] = {
        {"decimal comma in the data shift", {{"[output_interval]", "0\n0\n0\n60,5\n"}}, 17,
         "[output_interval]: the min_to_int_end \"60,5\" is no number", "60,5"},
        {"text after a whole number", {{"[model_time]", ModelTime("12h")}}, 17, "end hour in defaults \"12h\"", "12h"},
        {"end before start", {{"[model_time]", "0\n2\n1\n2025\n0\n1\n1\n2025\n"}}, 17,
         "[model_time]: the end date 2025-01-01 00:00 lies before the start date 2025-01-02 00:00", "[model_time]"},
        {"two-digit end year", {{"[model_time]", "0\n1\n1\n2025\n12\n1\n1\n25\n"}}, 17,
         "[model_time]: the end date 1925-01-01 12:00 lies before the start date 2025-01-01 00:00", "[model_time]"},
        {"output key in another case", {{"[output_interval]", outputInterval + "defaultOutputDirectory = out\n"}}, 17,
         "[output_interval]: the key \"defaultOutputDirectory\" is written \"DefaultOutputDirectory\"",
         "defaultOutputDirectory"},
        {"model time key in another case",
         {{"[model_time]", keyedTime + "EndYear = 2025\n"}, {"[output_interval]", outputInterval + "timestep = 60\n"}},
         17, "[model_time]: the key \"EndYear\" is written \"endyear\"", "EndYear"},
        {"standard grid key in another case",
         {{"[standard_grids]", "1\ndem.asc gw_kx fillcode = 0 readcode = 0 DefaultValue = 1e-5\n"}}, 17,
         "[standard_grids]: the key \"DefaultValue\" is written \"defaultValue\"", "DefaultValue"},
        {"letters after a land-use value", {{"[landuse_table]", landuse("8abc")}}, 29,
         "SR_K_ST \"8abc\" is no number", "8abc"},
        {"decimal comma in a land-use value", {{"[landuse_table]", landuse("8,5")}}, 29,
         "SR_K_ST \"8,5\" is no number", "8,5"},
        {"land-use key in another case", {{"[landuse_table]", landuse("8; sr_k_st = 4")}}, 29,
         "the key \"sr_k_st\" is written \"SR_K_ST\"", "sr_k_st"},
        {"decimal comma in a soil value", {{"[soil_table]", soil("2.889e-6", "0,43")}}, 29,
         "theta_sat \"0,43\" is no number", "0,43"},
        {"letter after a soil value", {{"[soil_table]", soil("2.889e-6x", "0.43")}}, 29,
         "ksat \"2.889e-6x\" is no number", "2.889e-6x"},
        {"decimal comma in a tracer value", {{"[substance_transport]", tracer}}, 56,
         "[substance_transport]: min_conc \"0,5\" is no number", "0,5"},
    };
    for (const Case& c : cases) {
        const BasinRun run = RunBasin(c.sections);
        EXPECT_EQ(run.result.exitCode, c.code) << c.what << "\n" << run.result.output;
        EXPECT_NE(run.result.output.find(c.message), std::string::npos) << c.what << "\n" << run.result.output;
        const std::size_t line = LineHolding(run.control, c.sections.front().first, c.lineHolds);
        ASSERT_NE(line, 0u) << c.what;
        const std::string place = "error in control file basin.ctl, line " + std::to_string(line) + ": ";
        EXPECT_NE(run.result.output.find(place), std::string::npos) << c.what << ": " << place << "\n"
                                                                    << run.result.output;
    }
}

// A refusal names the line of the control file as the user wrote it, with
// comment lines and symbol definitions above it and a symbol in the refused
// line itself: whichever reader refuses it (a general section, a
// meteorological input's parameters, a model's interval, a block of the
// land-use table over several lines, a tracer's line, a keyed list).
TEST(ControlFileSpellings, ARefusalNamesTheLineAsWrittenBelowCommentsAndDefinitions) {
    struct Case {
        const char* what;
        std::pair<std::string, std::string> section;
        int code;
        std::string message;
        std::string lineHolds;  // the text of the line the message names, in the section
    };
    const std::string temperature = "12  # Thiessen with the elevation gradient\nstation.dat\n-0,0065   # lapse rate\n"
                                    "out_temperature\n0\n1.0\nout_temperature.sta 0\n9999\n";
    const std::string landuse =
        "1\n10 cropland { method = VariableDayCount;\n  SR_K_ST = 8; RootDist = 1.0; TReduWet = 0.95;\n"
        "  HReduDry = 3,45; IntercepCap = 0.3;\n  JulDays   = 110   150   210   240   300;\n}\n";
    const Case cases[] = {
        {"letters in the progress hours", {"[output_interval]", "2x4   # hours\n0\n0\n60\n"}, 17,
         "\"2x4\" is no number", "2x4"},
        {"a symbol's value with a decimal comma", {"[output_interval]", "0\n0\n0\n$t//,5\n"}, 17,
         "[output_interval]: the min_to_int_end \"60,5\" is no number", "$t//,5"},
        {"decimal comma in the lapse rate", {"[temperature]", temperature}, 49, "[temperature] \"-0,0065\" is no number",
         "-0,0065"},
        {"a 48-hour step", {"[snow_model]", "1   # on\n# two days, as the station data\n2880  # minutes\n"}, 17,
         " is 2880 minutes; a model steps through each day", "2880"},
        {"a value on the third line of a land-use entry", {"[landuse_table]", landuse}, 29,
         "HReduDry \"3,45\" is no number", "3,45"},
        {"decimal comma in a tracer value",
         {"[substance_transport]", "1\nChloride non_radioactive non_evaporating min_conc = 0,5 max_conc = 100 mg/l "
                                   "soilini = 0 gwini = 0 statcode = 0 gridcode = 0 path = trc_ statext = sta "
                                   "gridext = stk\n"},
         56, "[substance_transport]: min_conc \"0,5\" is no number", "0,5"},
        {"a key of [model_time] in another case",
         {"[model_time]", "startminute = 0\nstarthour = 0\nstartday = 1\nstartmonth = 1\nstartyear = 2025\n"
                          "endminute = 0\nendhour = 12\nendday = 1\nendmonth = 1\nEndYear = 2025\n"},
         17, "[model_time]: the key \"EndYear\" is written \"endyear\"", "EndYear"},
        {"decimal comma in the latitude", {"[coordinates]", "47,0\n8.5\n15\n0\n"}, 17,
         "[coordinates]: the geographic latitude \"47,0\" is no number", "47,0"},
    };
    for (const Case& c : cases) {
        std::vector<std::pair<std::string, std::string>> sections = {c.section};
        if (c.section.first == "[model_time]") sections.push_back({"[output_interval]", "0\n0\n0\n60\ntimestep = 60\n"});
        const BasinRun run = RunBasin(sections, true);
        EXPECT_EQ(run.result.exitCode, c.code) << c.what << "\n" << run.result.output;
        EXPECT_NE(run.result.output.find(c.message), std::string::npos) << c.what << "\n" << run.result.output;
        const std::size_t line = LineHolding(run.control, c.section.first, c.lineHolds);
        ASSERT_NE(line, 0u) << c.what;
        const std::string place = "error in control file basin.ctl, line " + std::to_string(line) + ": ";
        EXPECT_NE(run.result.output.find(place), std::string::npos) << c.what << ": " << place << "\n"
                                                                    << run.result.output;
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
