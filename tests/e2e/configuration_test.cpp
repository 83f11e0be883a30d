// A control file read into a configuration as a model run reads it, checked
// from outside through the configuration driver: the preprocessed copy, the
// settings, the model time, the reference geometry and the zones.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <random>
#include <sstream>
#include <utility>
#include <vector>

#include "support/ascii_grid.h"
#include "support/test_support.h"

namespace fluvor {
namespace {

using test::AsciiGridText;
using test::ReadFile;
using test::RunCommand;
using test::ScratchDir;
using test::ShellQuote;
using test::WriteFile;

using Sections = std::vector<std::pair<std::string, std::string>>;

// A complete control file for a small basin; tests replace or drop sections.
Sections BasicSections() {
    // The $set entry stands first because later bodies use its symbols: with $dir = grids/,
    // "$dir//zones.asc" becomes "grids/zones.asc", and $step becomes 60. A body ends with a
    // newline, or the next section's header would run on in its last line.
    return {
        {"$set", "$set $dir = grids/\n$set $step = 60\n"},
        {"[output_interval]", "1      # hours between progress lines\n0\n1\n0\n\n"},
        {"[output_list]", "2\n10\n20\n"},
        {"[coordinates]", "47.5 latitude\n8.5 longitude\n15 reference meridian\n0 shift\n"},
        {"[meteo_data_count]", "2\n"},
        {"[meteo_names]", "temperature_interpolation\nprecipitation_interpolation\n"},
        {"[zone_grid]", "$dir//zones.asc\n"},
        {"[elevation_model]", "$dir//dem.asc\n"},
        {"[standard_grids]", "0\n"},
        {"[variable_grids]", "0\n"},
        {"[region_transition_distance]", "300\n"},
        {"[model_time]", "0\n1\n1\n90\n24\n31\n12\n99\n"},
        {"[landuse_table]", "0\n"},
        {"[soil_table]", "0\n"},
        {"[irrigation]", "0\n"},
        {"[radiation_correction]", "1\n$step\n"},
    };
}

// Replaces the body where the section stands, so the order in the file is kept. A name not found
// is added at the end, after [radiation_correction] in the basic set.
void Set(Sections& sections, const std::string& name, const std::string& body) {
    for (auto& [n, b] : sections)
        if (n == name) {
            b = body;
            return;
        }
    sections.emplace_back(name, body);
}

// Takes out the entries of that name, header and body together; an unknown name leaves the
// sections as they were.
void Drop(Sections& sections, const std::string& name) {
    std::erase_if(sections, [&](const auto& s) { return s.first == name; });
}

// The $set entry is written without a header line, since its name is a label for Set and Drop and
// its body already holds the full directives.
std::string Text(const Sections& sections) {
    std::string text;
    for (const auto& [name, body] : sections) text += (name == "$set" ? "" : name + "\n") + body;
    return text;
}

// One driver run with what it left behind. The constructor does the work: it lays out the
// directory, runs the driver and reads its settings file. The scratch directory is a member, so
// tests can still read the output files while the object lives.
struct DriverRun {
    ScratchDir dir{"fluvor-config"};
    test::RunResult result;
    std::map<std::string, std::string> settings;
    std::vector<std::string> lines;

    // files: further files (or another "grids/dem.asc") by their path in the
    // run's directory. arguments: steps and minutes per step of the driver.
    explicit DriverRun(const Sections& sections, const std::vector<double>& zones = {1, 1, 2, -9999, 2, 3},
                       int ncols = 3, int nrows = 2, const std::map<std::string, std::string>& files = {},
                       const std::string& arguments = "") {
        // Must come before the first WriteFile below, which writes into grids/. Only this
        // subdirectory is made, so the further files of the tests lie there too.
        std::filesystem::create_directories(dir.path() / "grids");
        WriteFile(dir.file("grids/zones.asc"), AsciiGridText(ncols, nrows, zones));
        // A flat elevation model of 500 in the zone grid's shape, so a test that gives other zones
        // needs no elevation file of its own.
        WriteFile(dir.file("grids/dem.asc"),
                  AsciiGridText(ncols, nrows, std::vector<double>(static_cast<std::size_t>(ncols * nrows), 500)));
        // Written after the two default grids, so a "grids/dem.asc" given here takes the place of
        // the flat one.
        for (const auto& [name, content] : files) WriteFile(dir.file(name), content);
        WriteFile(dir.file("basin.ctl"), Text(sections));
        // Runs inside the scratch directory, which is why the control file names its grids by
        // relative paths. The arguments are appended unquoted so that the shell splits "3 60" into
        // two.
        result = RunCommand(ShellQuote(FLUVOR_CONFIG_DRIVER) + " basin.ctl settings.txt " + arguments, dir.path());
        // A run that fails early may leave no settings file. The maps then stay empty, and a
        // failure test goes by exit code and output.
        if (!std::filesystem::exists(dir.file("settings.txt"))) return;
        for (const std::string& line : test::SplitLines(ReadFile(dir.file("settings.txt")))) {
            lines.push_back(line);
            // Splits at the first " = ", so a value may hold that text again. Lines without it,
            // such as the "zone" and "columns" rows, are reached through Lines(). If a key came
            // twice, the later value would stand.
            const auto eq = line.find(" = ");
            if (eq != std::string::npos) settings[line.substr(0, eq)] = line.substr(eq + 3);
        }
    }
    std::string Intern() const { return ReadFile(dir.file("basin.ctl.intern")); }
    // Lines of the settings file that start with prefix.
    std::vector<std::string> Lines(const std::string& prefix) const {
        std::vector<std::string> found;
        // rfind with position 0 matches at the start of the line alone. A trailing blank in the
        // prefix matters: "columns 1 " leaves out "columns 10", and "zone " leaves out "zones = ".
        for (const auto& l : lines)
            if (l.rfind(prefix, 0) == 0) found.push_back(l);
        return found;
    }
};

TEST(Configuration, BasicControlFileGivesItsSettings) {
    DriverRun run(BasicSections());
    ASSERT_EQ(run.result.exitCode, 0) << run.result.output;
    // settings is read with operator[], which gives an empty string for a missing key; the
    // comparison then fails with both texts shown instead of ending in an exception.
    EXPECT_EQ(run.settings["controlFile"], "basin.ctl.intern");
    // The numbers of [output_interval] in their order: 1, 0 and 1 for these three switches. The
    // comment behind the first one must not reach the value.
    EXPECT_EQ(run.settings["outputControl"], "1");
    EXPECT_EQ(run.settings["warningSwitch"], "0");
    EXPECT_EQ(run.settings["thirdOutputSwitch"], "1");
    EXPECT_EQ(run.settings["outputList"], "2 10 20");
    // The words after the numbers, as in "47.5 latitude", are not part of the setting.
    EXPECT_EQ(run.settings["coordinates"], "47.5 8.5 15 0");
    EXPECT_EQ(run.settings["meteoNames"], "2 temperature_interpolation precipitation_interpolation");
    // The section lists hour, day, month and year, first for the start and then for the end; the
    // two-digit years 90 and 99 become 1990 and 1999. An end at 24:00 stays on its day and is not
    // turned into 00:00 of the next.
    EXPECT_EQ(run.settings["start"], "1990-01-01 00:00");
    EXPECT_EQ(run.settings["end"], "1999-12-31 24:00");
    // Minutes counted with months of 31 days: 1440 a day, 44640 a month, 535680 a year. The end
    // 1999-12-31 24:00 gives 1071406080. Such a key grows with the date but is no true count of
    // elapsed minutes.
    EXPECT_EQ(run.settings["dateKey"], std::to_string(1999L * 535680 + 12 * 44640 + 31 * 1440 + 24 * 60));
    EXPECT_EQ(run.settings["radiationCorrection"], "1");
    // Columns, rows, lower left x and y, cell size and no-data value, as the zone grid's header
    // gives them.
    EXPECT_EQ(run.settings["grid"], "3 2 1000 2000 100 -9999");
    EXPECT_EQ(run.settings["ownRows"], "1 2");
    EXPECT_EQ(ReadFile(run.dir.file("config_driver_diag.xml")).find("level=\"0\""), std::string::npos);
}

TEST(Configuration, InternCopyHasSymbolsCommentsAndJoinsResolved) {
    Sections sections = BasicSections();
    // Has both kinds of comment, a line of its own and one behind a value, and two values without
    // any words after them.
    Set(sections, "[coordinates]", "# the site\n47.5 latitude # north\n8.5\n15\n0\n");
    DriverRun run(sections);
    ASSERT_EQ(run.result.exitCode, 0) << run.result.output;
    const std::string intern = run.Intern();
    // These three searches cover the whole copy, so a single symbol, comment or join left in any
    // section fails the test.
    EXPECT_EQ(intern.find('$'), std::string::npos) << intern;
    EXPECT_EQ(intern.find('#'), std::string::npos) << intern;
    EXPECT_EQ(intern.find("//"), std::string::npos) << intern;
    // The symbol's value ends in a slash and the join mark goes away, which leaves one slash
    // between directory and name. The header is part of the text searched for, to tie the value to
    // its section.
    EXPECT_NE(intern.find("[zone_grid]\ngrids/zones.asc\n"), std::string::npos) << intern;
    EXPECT_NE(intern.find("[radiation_correction]\n1\n60\n"), std::string::npos) << intern;
    // The comment line is gone without leaving an empty line, and "latitude" stays, because the
    // cut is made at the # and not after the number.
    EXPECT_NE(intern.find("[coordinates]\n47.5 latitude\n8.5\n"), std::string::npos) << intern;
    // The blanks before a comment go with it.
    EXPECT_NE(intern.find("[output_interval]\n1\n0\n1\n"), std::string::npos) << intern;
}

TEST(Configuration, UndefinedSymbolEndsWith17NamingTheLine) {
    Sections sections = BasicSections();
    // The join is kept behind the unknown symbol, so the message can be checked to quote the line
    // as written, symbol and join included.
    Set(sections, "[elevation_model]", "$nowhere//dem.asc\n");
    DriverRun run(sections);
    EXPECT_EQ(run.result.exitCode, 17);
    // Line 1 and 2 define symbols; the elevation model's name stands on line 30.
    const std::string text = Text(sections);
    long line = 1;
    // Adds one for each newline before the symbol, starting from 1. The count runs over the
    // control file as written, blank lines included, and follows along when the basic sections
    // change.
    for (std::size_t p = 0; p < text.find("$nowhere"); ++p) line += text[p] == '\n';
    EXPECT_NE(run.result.output.find("undefined symbol at line " + std::to_string(line) + ":\n $nowhere//dem.asc"),
              std::string::npos)
        << run.result.output;
}

TEST(Configuration, MissingSectionEndsWith17) {
    Sections sections = BasicSections();
    Drop(sections, "[coordinates]");
    DriverRun run(sections);
    EXPECT_EQ(run.result.exitCode, 17);
    // The search for the header runs to the end of the file, which is what the message reports
    // along with the section's name.
    EXPECT_NE(run.result.output.find("error in control file, [coordinates]; (EOF)not found!"), std::string::npos)
        << run.result.output;
}

TEST(Configuration, ModelTimeInBothFormsWithItsCompletion) {
    // The keyed [model_time] comes together with an [output_interval] that holds a timestep line.
    // The legacy cases leave this text empty and keep the basic section.
    const std::string keyed = "1\n0\n0\n0\ntimestep = 60\n\n";
    struct Case {
        const char* what;
        std::string outputInterval;
        std::string modelTime;
        std::string start;
        std::string end;
    };
    // Days and months outside the calendar are brought to the nearest valid one: 31 April becomes
    // 30 April, day 0 becomes 1 and month 13 becomes 12. February follows the leap year rule of
    // its own date: 2000 has a 29th and 1900 has none, and a start in 2004 keeps its 29th although
    // the end year 2005 has none.
    const Case cases[] = {
        {"legacy two-digit years, 24:00 end", "", "0\n1\n1\n90\n24\n31\n12\n99\n", "1990-01-01 00:00",
         "1999-12-31 24:00"},
        {"legacy clamps", "", "5\n31\n4\n2001\n24\n0\n13\n2004\n", "2001-04-30 05:00", "2004-12-01 24:00"},
        {"end 29 February of a leap year stays", "", "0\n1\n1\n1999\n24\n29\n2\n2000\n", "1999-01-01 00:00",
         "2000-02-29 24:00"},
        {"end 29 February 1900 is no leap day", "", "0\n1\n1\n1899\n24\n29\n2\n1900\n", "1899-01-01 00:00",
         "1900-02-28 24:00"},
        {"start 29 February 2004 stays with end year 2005", "", "0\n29\n2\n2004\n24\n31\n12\n2005\n",
         "2004-02-29 00:00", "2005-12-31 24:00"},
        {"start 29 February 2005 does not exist", "", "0\n29\n2\n2005\n24\n31\n12\n2008\n", "2005-02-28 00:00",
         "2008-12-31 24:00"},
        {"keyed in any order, mixed with other lines", keyed,
         "endyear = 2001\nnote: the run\n  startyear = 2000\nstartmonth = 3\nstartday = 5\nstarthour = 6\n"
         "startminute = 15\nendmonth = 2\nendday = 30\nendhour = 24\nendminute = 0\n\n",
         "2000-03-05 06:15", "2001-02-28 24:00"},
    };
    for (const Case& c : cases) {
        Sections sections = BasicSections();
        if (!c.outputInterval.empty()) Set(sections, "[output_interval]", c.outputInterval);
        Set(sections, "[model_time]", c.modelTime);
        DriverRun run(sections);
        // ASSERT leaves the whole test at the first run that fails, so the cases after it are not
        // tried; what names the one at fault.
        ASSERT_EQ(run.result.exitCode, 0) << c.what << "\n" << run.result.output;
        EXPECT_EQ(run.settings["start"], c.start) << c.what;
        EXPECT_EQ(run.settings["end"], c.end) << c.what;
    }
}

TEST(Configuration, UnreadableKeyedModelTimeEndsWith1301) {
    // Everything a keyed model time needs but the start year, which the loop adds in a broken form
    // or not at all.
    const std::string keys =
        "startminute = 0\nstarthour = 0\nstartday = 1\nstartmonth = 1\nendminute = 0\nendhour = 24\n"
        "endday = 31\nendmonth = 12\nendyear = 2021\n";
    // A letter O among the digits, a line without the equals sign, and no start year.
    for (const std::string& extra : {std::string("startyear = 2O20\n"), std::string("startyear 2020\n"),
                                     std::string("")}) {
        Sections sections = BasicSections();
        Set(sections, "[output_interval]", "1\n0\n0\n0\ntimestep = 60\n\n");
        Set(sections, "[model_time]", keys + extra + "\n");
        DriverRun run(sections);
        // A process hands back the low eight bits of its exit code, so 1301 arrives as 21. A file
        // that cannot be opened ends with 21 as well, so this number alone does not tell the two
        // apart.
        EXPECT_EQ(run.result.exitCode, 1301 % 256) << extra << run.result.output;
    }
}

TEST(Configuration, ZoneListMatchesCountsMadeIndependently) {
    // A random grid of a few codes and no-data cells, its zones counted here.
    const int ncols = 23, nrows = 17;
    // The fixed seed repeats the same grid in each run. The engine's sequence is set by the C++
    // standard, while that of the distribution classes is not, hence the plain remainder below.
    std::mt19937 random(7);
    // 7.6 stands for code 7, 0 and 32767 are the ends of the valid range, and the doubled -9999
    // leaves about a quarter of the cells empty. The draw below takes the remainder by 8, the
    // number of entries here, and must change with it.
    const double codes[] = {12, 3, 7.6, 250, 32767, 0, -9999, -9999};
    std::vector<double> values;
    for (int k = 0; k < ncols * nrows; ++k) values.push_back(codes[random() % 8]);
    // Row 5 holds no-data only.
    for (int c = 0; c < ncols; ++c) values[static_cast<std::size_t>(4 * ncols + c)] = -9999;

    std::map<int, std::pair<double, int>> expected;  // code -> first value met, cells
    std::map<int, std::pair<int, int>> columns;      // row -> first, last valid column
    for (int r = 1; r <= nrows; ++r)
        for (int c = 1; c <= ncols; ++c) {
            // Rows and columns count from 1 as in the driver's output, the vector from 0: row 2,
            // column 1 is element 23.
            const double v = values[static_cast<std::size_t>((r - 1) * ncols + c - 1)];
            if (v == -9999) continue;
            // The cast cuts the fraction off, so 7.6 is counted under 7. try_emplace leaves an
            // existing entry alone, which keeps the first value met while the count goes on.
            auto& zone = expected.try_emplace(static_cast<int>(v), v, 0).first->second;
            ++zone.second;
            // The first valid cell of a row sets both ends, and later ones move the last column
            // only: valid cells at 3, 9 and 20 give 3 and 20. A row without a valid cell gets no
            // entry.
            columns.try_emplace(r, c, c).first->second.second = c;
        }

    DriverRun run(BasicSections(), values, ncols, nrows);
    ASSERT_EQ(run.result.exitCode, 0) << run.result.output;
    int total = 0;
    for (const auto& [code, e] : expected) total += e.second;
    std::ostringstream head;
    // Number of zones, highest code (the map is sorted, so it stands last) and area. A cell of 100
    // m by 100 m is 10000 square metres, and 1e6 turns the sum into square kilometres: 300 cells
    // give 3.
    head << expected.size() << ' ' << expected.rbegin()->first << ' ' << 100.0 * total * 100.0 / 1e6;
    EXPECT_EQ(run.settings["zones"], head.str());
    const auto zoneLines = run.Lines("zone ");
    // Has to be an ASSERT, because the loop below indexes zoneLines by the expected zones.
    ASSERT_EQ(zoneLines.size(), expected.size());
    int index = 1;
    for (const auto& [code, e] : expected) {
        std::ostringstream line;
        // The lines are compared as text, so the share must be printed with the 12 digits the
        // driver's output has.
        line.precision(12);
        // Value, index from 1 in ascending order of the codes, the cell count twice, and the share
        // of the valid cells. The value is the one met in the grid, 7.6 and not 7.
        line << "zone " << e.first << ' ' << index << ' ' << e.second << ' ' << e.second << ' '
             << static_cast<double>(e.second) / total;
        EXPECT_EQ(zoneLines[static_cast<std::size_t>(index) - 1], line.str());
        ++index;
    }
    for (int r = 1; r <= nrows; ++r) {
        const auto it = columns.find(r);
        // The range of an empty row ends before it begins, so a loop from first to last column
        // does not run. Row 5 makes sure this case occurs.
        const std::string range = it == columns.end() ? "0 -1"
                                                       : std::to_string(it->second.first) + " " +
                                                             std::to_string(it->second.second);
        EXPECT_EQ(run.Lines("columns " + std::to_string(r) + " ").at(0), "columns " + std::to_string(r) + " " + range);
    }
}

TEST(Configuration, ZoneGridFailuresEndWithTheirCodes) {
    struct Case {
        const char* what;
        std::vector<double> zones;
        int code;
        const char* message;
    };
    // 32768 is one above the highest code. Six values a case fill the default grid of 3 by 2.
    const Case cases[] = {
        {"code 32768", {1, 32768, 2, 3, 4, 5}, 3, "invalid zone code in grids/zones.asc!"},
        {"negative code", {1, -1.5, 2, 3, 4, 5}, 3, "(codes has to be between 0 and 32767)!"},
        {"all no-data", std::vector<double>(6, -9999), 7, "all cells in the zone grid grids/zones.asc are NODATA!"},
    };
    for (const Case& c : cases) {
        DriverRun run(BasicSections(), c.zones);
        EXPECT_EQ(run.result.exitCode, c.code) << c.what << "\n" << run.result.output;
        EXPECT_NE(run.result.output.find(c.message), std::string::npos) << c.what << "\n" << run.result.output;
    }
}

TEST(Configuration, ReferenceHeaderFailures) {
    struct Case {
        const char* what;
        std::string zoneFile;  // empty: no file
        int code;
        const char* message;
    };
    // Code 21 stands for a file that does not open, 22 for a header that cannot be used. The
    // second case writes NCOLS and NROWS in capitals, yet the refusal falls on "nodata", so
    // capitals in a known keyword are accepted. In the last case #3 is the third header value,
    // after ncols and nrows.
    const Case cases[] = {
        {"missing file", "", 21, "error opening grids/zones.asc"},
        {"unknown keyword in the ASCII header",
         "NCOLS 3\nNROWS 2\nxllcorner 0\nyllcorner 0\ncellsize 1\nnodata -9999\n1 2 3\n4 5 6\n", 22,
         "error reading the header of ascii grid grids/zones.asc: unknown keyword \"nodata\""},
        {"zero columns", "ncols 0\nnrows 2\nxllcorner 0\nyllcorner 0\ncellsize 1\nNODATA_value -9999\n", 22,
         "the header describes no grid"},
        {"truncated ASCII header", "ncols 3\nnrows 2\nxllcorner", 22,
         "error reading ascii value #3 from grids/zones.asc: no number after \"xllcorner\""},
    };
    for (const Case& c : cases) {
        // This run works on good grids and serves to fill the directory. The zone file is then
        // removed or replaced and the driver started again in the same place; the checks go by the
        // second result, r. A settings file of the first run may still lie there, so it is not
        // looked at.
        DriverRun run(BasicSections());
        if (c.zoneFile.empty())
            std::filesystem::remove(run.dir.file("grids/zones.asc"));
        else
            WriteFile(run.dir.file("grids/zones.asc"), c.zoneFile);
        const auto r = RunCommand(ShellQuote(FLUVOR_CONFIG_DRIVER) + " basin.ctl settings.txt", run.dir.path());
        EXPECT_EQ(r.exitCode, c.code) << c.what << "\n" << r.output;
        EXPECT_NE(r.output.find(c.message), std::string::npos) << c.what << "\n" << r.output;
    }
}

// The basic sections, with grids written as ASCII files.
Sections AsciiOutputSections() {
    Sections sections = BasicSections();
    // The derived grids are read back with ReadAsciiGrid, so a test that opens one needs this key.
    // It stands before the section's closing empty line.
    Set(sections, "[output_interval]", "1\n0\n1\n0\nWriteAsciiGrids = 1\n\n");
    return sections;
}

TEST(Configuration, ConstantDefaultGridWrittenWithCode8) {
    Sections sections = AsciiOutputSections();
    // No file of that name exists: with read code 0 it is not opened.
    Set(sections, "[standard_grids]",
        "1\n$dir//soil.asc soil fillcode = 0 readcode = 0 defaultValue = 5 writecode = 8\n");
    DriverRun run(sections);
    ASSERT_EQ(run.result.exitCode, 0) << run.result.output;
    const test::AsciiGrid filled = test::ReadAsciiGrid(run.dir.file("grids/soil.asc.filled"));
    // The default value fills the cells inside the zones. The fourth cell is no-data in the
    // default zone grid and stays so.
    const double expected[] = {5, 5, 5, -9999, 5, 5};
    // Turns the running index into row and column from 1: k = 3 is row 2, column 1, the no-data
    // cell.
    for (int k = 0; k < 6; ++k) EXPECT_EQ(filled.At(k / 3 + 1, k % 3 + 1), expected[k]) << k;
    EXPECT_EQ(run.Lines("entry 3 ").at(0), "entry 3 soil soil grids/soil.asc 1 2");
}

TEST(Configuration, StandardGridStatisticsAreTheZoneMeans) {
    const int ncols = 7, nrows = 5;
    std::mt19937 random(3);
    const double codes[] = {1, 2, 5, -9999};
    std::vector<double> zones, values;
    for (int k = 0; k < ncols * nrows; ++k) {
        zones.push_back(codes[random() % 4]);
        values.push_back(static_cast<double>(random() % 10000) / 100.0);
    }
    // Puts the zones 1, 2 and 5 on the grid whatever the draw gives, since the header checked
    // below names these three columns.
    zones[0] = 1;
    zones[1] = 2;
    zones[2] = 5;
    // A grid cell without a value in the domain is not averaged.
    values[1] = -9999;
    std::map<int, std::pair<double, int>> sums;  // zone -> sum, cells
    double total = 0;
    int cells = 0;
    for (int k = 0; k < ncols * nrows; ++k) {
        // A cell counts only with both a zone and a value; the same cells go into the zone sums
        // and the total.
        if (zones[static_cast<std::size_t>(k)] == -9999 || values[static_cast<std::size_t>(k)] == -9999) continue;
        auto& zone = sums[static_cast<int>(zones[static_cast<std::size_t>(k)])];
        zone.first += values[static_cast<std::size_t>(k)];
        ++zone.second;
        // The overall average is taken over cells, not over zone means. One cell of 10 in a zone
        // and three of 20 in another give 17.5, where the mean of the two means would be 15.
        total += values[static_cast<std::size_t>(k)];
        ++cells;
    }
    Sections sections = BasicSections();
    Set(sections, "[standard_grids]", "1\n$dir//values.asc values 0 statfile = values.stat statcode = 2001\n");
    // Three steps of 60 minutes, which give the three rows compared below.
    DriverRun run(sections, zones, ncols, nrows, {{"grids/values.asc", AsciiGridText(ncols, nrows, values)}}, "3 60");
    ASSERT_EQ(run.result.exitCode, 0) << run.result.output;
    const std::vector<std::string> rows = test::SplitLines(ReadFile(run.dir.file("values.stat")));
    // Three header lines and three steps; the loop reads rows 3 to 5 and would run past the end of
    // a shorter file.
    ASSERT_GE(rows.size(), 6u) << ReadFile(run.dir.file("values.stat"));
    EXPECT_EQ(rows[0], "YY\tMM\tDD\tHH\t\"1\"\t\"2\"\t\"5\"\ttot_average");
    EXPECT_EQ(rows[1], "values_submodel:(default)");
    for (int step = 0; step < 3; ++step) {
        std::istringstream row(rows[static_cast<std::size_t>(3 + step)]);
        long year = 0, month = 0, day = 0, hour = 0;
        row >> year >> month >> day >> hour;
        // The model time starts at 00:00, so hourly steps carry the hours 0, 1 and 2.
        EXPECT_EQ(hour, step);
        // The map runs through the codes in ascending order, the order of the columns, so each
        // read meets its own zone. The total average follows as the last column.
        for (const auto& [code, zone] : sums) {
            double mean = 0;
            row >> mean;
            EXPECT_NEAR(mean, zone.first / zone.second, 1e-5) << "zone " << code << " step " << step;
        }
        double average = 0;
        row >> average;
        EXPECT_NEAR(average, total / cells, 1e-5) << "step " << step;
    }
}

TEST(Configuration, MissingDatedFileOfADailyPeriodicGridEndsWith21) {
    Sections sections = BasicSections();
    Set(sections, "[standard_grids]", "1\n$dir//g.asc g 0 periodicity = 1 D 1\n");
    // grids/g.asc itself is there, so what fails is the search for the dated file. Its name adds
    // year, month, day and hour of the model's start: 1990010100.
    DriverRun run(sections, {1, 1, 2, -9999, 2, 3}, 3, 2,
                  {{"grids/g.asc", AsciiGridText(3, 2, std::vector<double>(6, 1))}}, "2 60");
    EXPECT_EQ(run.result.exitCode, 21) << run.result.output;
    EXPECT_NE(run.result.output.find("still error opening grids/g.asc_1990010100 - no retry."), std::string::npos)
        << run.result.output;
}

TEST(Configuration, DerivedGridsOfAUniformGrid) {
    DriverRun run(AsciiOutputSections());
    ASSERT_EQ(run.result.exitCode, 0) << run.result.output;
    // Expected values by row and column. Row 1 is the northern one, so cy falls with the row: 2100
    // in row 1 and 2000 in row 2, while cx rises from 1000 to 1200.
    const std::pair<const char*, std::function<double(int, int)>> grids[] = {
        {"grids/zones.intern.csx", [](int, int) { return 100.0; }},
        {"grids/zones.intern.csy", [](int, int) { return 100.0; }},
        {"grids/zones.intern.rca", [](int, int) { return 1.0; }},
        {"grids/zones.intern.cx", [](int, int c) { return 1000.0 + (c - 1) * 100; }},
        {"grids/zones.intern.cy", [](int r, int) { return 2000.0 + (2 - r) * 100; }},
    };
    for (const auto& [file, value] : grids) {
        const test::AsciiGrid grid = test::ReadAsciiGrid(run.dir.file(file));
        for (int r = 1; r <= 2; ++r)
            for (int c = 1; c <= 3; ++c)
                EXPECT_EQ(grid.At(r, c), r == 2 && c == 1 ? -9999 : value(r, c)) << file << " " << r << "," << c;
    }
}

TEST(Configuration, SlopeAndAspectOfTiltedPlanes) {
    struct Case {
        const char* what;
        std::function<double(int, int)> height;  // row 1 is the northern row
        double slope, aspect;
    };
    // The factor turns radians into degrees, which makes the expected slope about 26.565.
    const double rise = std::atan(0.5) * 57.29577951307855;  // 50 m per 100 m cell
    // The aspect is the compass direction the plane faces downhill: ground rising to the east
    // faces west, 270, and ground rising to the north faces south, 180. Flat ground has slope 0
    // and aspect 0.
    const Case cases[] = {
        {"rising east", [](int, int c) { return 100.0 + 50 * c; }, rise, 270},
        {"rising north", [](int r, int) { return 1000.0 - 50 * r; }, rise, 180},
        {"flat", [](int, int) { return 700.0; }, 0, 0},
    };
    for (const Case& c : cases) {
        std::vector<double> dem;
        for (int r = 1; r <= 5; ++r)
            for (int col = 1; col <= 6; ++col) dem.push_back(c.height(r, col));
        DriverRun run(AsciiOutputSections(), std::vector<double>(30, 1), 6, 5,
                      {{"grids/dem.asc", AsciiGridText(6, 5, dem)}});
        ASSERT_EQ(run.result.exitCode, 0) << c.what << "\n" << run.result.output;
        const test::AsciiGrid slope = test::ReadAsciiGrid(run.dir.file("grids/dem.intern.sl"));
        const test::AsciiGrid aspect = test::ReadAsciiGrid(run.dir.file("grids/dem.intern.ex"));
        // The cells on the border are checked as well, where a neighbour is missing on one or two
        // sides; a plane must give the same slope there as inside.
        for (int r = 1; r <= 5; ++r)
            for (int col = 1; col <= 6; ++col) {
                EXPECT_NEAR(slope.At(r, col), c.slope, 1e-4) << c.what << " " << r << "," << col;
                EXPECT_NEAR(aspect.At(r, col), c.aspect, 1e-4) << c.what << " " << r << "," << col;
            }
    }
}

TEST(Configuration, TwoRegionsSplitByAColumn) {
    // Columns 1 to 5 region 1, 6 to 10 region 2; 300 m over 100 m cells.
    std::vector<double> regions;
    for (int r = 1; r <= 3; ++r)
        for (int c = 1; c <= 10; ++c) regions.push_back(c <= 5 ? 1 : 2);
    Sections sections = AsciiOutputSections();
    Set(sections, "[standard_grids]", "1\n$dir//regions.asc regression_regions 0\n");
    DriverRun run(sections, std::vector<double>(30, 1), 10, 3, {{"grids/regions.asc", AsciiGridText(10, 3, regions)}});
    ASSERT_EQ(run.result.exitCode, 0) << run.result.output;
    // Number of regions, then the highest region code; the three-region test below, with codes 4,
    // 9 and 17, expects "3 17".
    EXPECT_EQ(run.settings["regions"], "2 2");
    // Code, then row 2 and column 3 twice, the middle of a block of 3 rows and 5 columns, then its
    // 15 cells. Region 2 has its middle at column 8.
    EXPECT_EQ(run.Lines("region 1 ").at(0), "region 1 2 3 2 3 15");
    EXPECT_EQ(run.Lines("region 2 ").at(0), "region 2 2 8 2 8 15");
    const test::AsciiGrid w1 = test::ReadAsciiGrid(run.dir.file("grids/regions.intern.w1"));
    const test::AsciiGrid r2 = test::ReadAsciiGrid(run.dir.file("grids/regions.intern.r2"));
    const test::AsciiGrid w2 = test::ReadAsciiGrid(run.dir.file("grids/regions.intern.w2"));
    // Distance to the other region's nearest cell -> weight of the own one.
    const std::map<int, double> byDistance = {{1, 1.0 / 6 + 0.5}, {2, 2.0 / 6 + 0.5}, {3, 1}, {4, 1}, {5, 1}};
    for (int r = 1; r <= 3; ++r)
        for (int c = 1; c <= 10; ++c) {
            // Cells to the nearest column of the other region: columns 5 and 6 give 1, columns 1
            // and 10 give 5.
            const int distance = c <= 5 ? 6 - c : c - 5;
            const double weight = byDistance.at(distance);
            EXPECT_NEAR(w1.At(r, c), weight, 1e-5) << r << "," << c;
            EXPECT_NEAR(w2.At(r, c), 1 - weight, 1e-5) << r << "," << c;
            // The neighbour is named up to the full transition of 3 cells, although its weight is
            // already 0 at distance 3. Farther away the entry is 0.
            EXPECT_EQ(r2.At(r, c), distance <= 3 ? (c <= 5 ? 2 : 1) : 0) << r << "," << c;
        }
    // With two regions a third neighbour cannot occur, so no grid may be written for it.
    EXPECT_FALSE(std::filesystem::exists(run.dir.file("grids/regions.intern.r3")));
}

TEST(Configuration, WeightsOfThreeRegionsSumToOne) {
    // Three sectors meeting in the middle of a 12 x 12 grid, 500 m transition.
    std::vector<double> regions;
    // Code 4 in the northwest, 9 in the northeast and 17 across the south. The gaps between the
    // codes show that they are not taken as indices from 1.
    for (int r = 1; r <= 12; ++r)
        for (int c = 1; c <= 12; ++c) regions.push_back(r <= 6 ? (c <= 6 ? 4 : 9) : 17);
    Sections sections = AsciiOutputSections();
    Set(sections, "[standard_grids]", "1\n$dir//regions.asc regression_regions 0\n");
    Set(sections, "[region_transition_distance]", "500\n");
    DriverRun run(sections, std::vector<double>(144, 1), 12, 12,
                  {{"grids/regions.asc", AsciiGridText(12, 12, regions)}});
    ASSERT_EQ(run.result.exitCode, 0) << run.result.output;
    EXPECT_EQ(run.settings["regions"], "3 17");
    const test::AsciiGrid w1 = test::ReadAsciiGrid(run.dir.file("grids/regions.intern.w1"));
    const test::AsciiGrid w2 = test::ReadAsciiGrid(run.dir.file("grids/regions.intern.w2"));
    const test::AsciiGrid w3 = test::ReadAsciiGrid(run.dir.file("grids/regions.intern.w3"));
    int threeWay = 0;
    for (int r = 1; r <= 12; ++r)
        for (int c = 1; c <= 12; ++c) {
            EXPECT_NEAR(w1.At(r, c) + w2.At(r, c) + w3.At(r, c), 1.0, 1e-5) << r << "," << c;
            // Counts the cells where the third weight takes part. Without one, the sums could come
            // to 1 from two weights and the test would say nothing about three.
            threeWay += w3.At(r, c) > 0;
        }
    EXPECT_GT(threeWay, 0);
}

TEST(Configuration, RegionFailuresEndWithTheirCodes) {
    struct Case {
        const char* what;
        std::vector<double> regions;  // one row
        int code;
        const char* message;
    };
    std::vector<double> many;
    // 31 different codes in one row, one more than the limit of 30.
    for (int k = 1; k <= 31; ++k) many.push_back(k);
    const Case cases[] = {
        {"region value 0", {1, 0, 1, 1}, 3,
         "invalid region code in grids/regions.asc!\n (codes has to be between 1 and 32767)!\n"},
        {"31 regions", many, 4, "too much zones in grids/regions.asc, (max. 30)!\n"},
    };
    for (const Case& c : cases) {
        // The grid is one row as wide as the case's list, and the zone grid is a single zone of
        // the same size, so that the region codes alone cause the failure.
        const int ncols = static_cast<int>(c.regions.size());
        Sections sections = BasicSections();
        Set(sections, "[standard_grids]", "1\n$dir//regions.asc regression_regions 0\n");
        DriverRun run(sections, std::vector<double>(c.regions.size(), 1), ncols, 1,
                      {{"grids/regions.asc", AsciiGridText(ncols, 1, c.regions)}});
        EXPECT_EQ(run.result.exitCode, c.code) << c.what << "\n" << run.result.output;
        EXPECT_NE(run.result.output.find(c.message), std::string::npos) << c.what << "\n" << run.result.output;
    }
}

}  // namespace
}  // namespace fluvor
