/*
 * Runs the reading of a whole control file on a small basin of 3 rows and 4 columns and checks
 * what becomes of its standard and variable grid sections. The lines first turn into entries of
 * the grid table, then the grids are read from file or created, filled and, if asked, written;
 * periodic grids are later replaced during the run by ReadPeriodicGrids. ReadUntil stops after a
 * number of steps, ReadAll goes through them and returns a positive value on success or a negative
 * exit code. Failures are also matched by their console text.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "unit/config/config_fixture.h"

namespace fluvor {
namespace {

using test::AsciiGridText;
using test::BasinControl;
using test::BasinFiles;
using test::ConfigSequence;
using test::InBasin;
using test::BasinConstant;

// Marks the cells outside the basin in the created grids and, in one input grid, a hole inside it.
constexpr double kNodata = -9999;

// The steps that read the control file's grid sections.
constexpr int kGridSectionsRead = 2;

// Entries 1 and 2 of the table belong to the zone grid and the elevation model, so the standard
// grid on line n of the section lands in entry n + 2: landuse in 3, g in 7. The blank line in the
// section is skipped and does not count as one of the 5.
TEST(StandardGrids, LinesGoIntoTheirEntries) {
    const std::string lines =
        "5\n"
        "lu.asc landuse 1\n"
        "\n"
        "soil.asc soil_types fillcode = 2 readcode = 0 defaultValue = 5 writecode = 38 outname = out/soil\n"
        "a.asc a 0 statfile = a.stat statcode = 2001\n"
        "lat.asc latitude 0\n"
        "g.asc g 0 periodicity = 2 M 3 persistent = 0 24\n";
    // No grid file is supplied for the five lines, as the sequence stops before the grids
    // themselves are loaded.
    ConfigSequence s(BasinControl(lines), BasinFiles());
    ASSERT_EQ(s.ReadUntil(kGridSectionsRead), kGridSectionsRead) << s.diag.Console();
    EXPECT_EQ(s.config->standardGridCount, 5);
    EXPECT_EQ(s.table[1].gridName, "[zone_grid]");
    EXPECT_EQ(s.table[2].fileName, "dem.asc");

    const GridEntry& lu = s.table[3];
    EXPECT_EQ(lu.fileName, "lu.asc");
    // Without an outname the base file name is the input name; the soil line shows an outname
    // taking its place.
    EXPECT_EQ(lu.baseFileName, "lu.asc");
    EXPECT_EQ(lu.fillCode, 1);
    EXPECT_EQ(lu.readCode, 1);
    EXPECT_FALSE(lu.statisticsFileName);
    EXPECT_EQ(lu.periodCount, -1);

    const GridEntry& soil = s.table[4];
    EXPECT_EQ(soil.gridName, "soil_types");
    EXPECT_EQ(soil.fillCode, 2);
    EXPECT_EQ(soil.readCode, 0);
    EXPECT_EQ(soil.defaultValue, 5);
    EXPECT_EQ(soil.writeOnes, 38);  // the whole code until the grid is registered
    EXPECT_EQ(soil.baseFileName, "out/soil");

    EXPECT_EQ(s.table[5].statisticsFileName, "a.stat");
    EXPECT_EQ(s.table[5].statisticsCode, 2001);

    // An identifier of latitude is also noted in the zone grid's entry. The index there is the
    // table position, 6, while the console message counts within the section and says 4.
    EXPECT_TRUE(s.table[1].latitudeRegistered);
    EXPECT_EQ(s.table[1].latitudeIndex, 6);
    EXPECT_FALSE(s.table[1].longitudeRegistered);
    EXPECT_NE(s.diag.Console().find("found latitude grid on position: 4"), std::string::npos);

    const GridEntry& g = s.table[7];
    EXPECT_EQ(g.periodCount, 2);
    EXPECT_EQ(g.periodUnit, "M");
    EXPECT_EQ(g.periodStep, 3);
    EXPECT_FALSE(g.persistent);
    EXPECT_EQ(g.persistenceSteps, 24);
    // The periodic line already gives the entry a dated file name, though nothing has been read
    // for any date yet.
    EXPECT_TRUE(g.datedFileName);
    EXPECT_EQ(g.periodsCounted, 0);
    EXPECT_EQ(g.lastDateValue, 9999);
}

TEST(StandardGrids, RefusedSectionsEndWith17) {
    struct Case {
        const char* what;
        std::string lines;
        const char* message;
    };
    // The first case announces 2 grids and gives one, so the error names grid 2. Messages are
    // matched as literal parts of the console text, line breaks included, so a change of wording
    // in the reader has to be repeated here.
    const Case cases[] = {
        {"a line missing", "2\nlu.asc landuse 1\n",
         "error in control file, \nerror reading a grid name or identifier 2 in\n; defaultsnot found!"},
        {"keyed without fillcode", "1\nlu.asc landuse readcode = 0\n",
         "\nerror reading the fillcode for standard grid 1 (found neither in old nor in new style standard grid "
         "definition) in\n"},
        {"mistyped read code", "1\nlu.asc landuse fillcode = 0 readcode = l\n",
         "[standard_grids]: no readable value for readcode after the \"=\" of the line of standard grid 1\n"
         "lu.asc landuse fillcode = 0 readcode = l"},
        {"count not a number", "many\n", "counter/number of grids defaults \"many\" is no number"},
    };
    for (const Case& c : cases) {
        ConfigSequence s(BasinControl(c.lines), BasinFiles());
        EXPECT_EQ(s.ReadAll(), -17) << c.what;
        EXPECT_NE(s.diag.Console().find(c.message), std::string::npos) << c.what << "\n" << s.diag.Console();
    }
}

// Takes three grids through three ways of getting values: land_cover comes from its file,
// soil_class has read code 0 and is created from its default 5, and half is read with fill code 2,
// which replaces missing cells by 7.
TEST(StandardGrids, ReadOrCreatedThenWrittenOnceWithCode8) {
    const std::string lines =
        "3\n"
        "lu.asc land_cover 0 writecode = 8\n"
        "absent.asc soil_class fillcode = 0 readcode = 0 defaultValue = 5 writecode = 8 outname = soil_out.asc\n"
        "half.asc half 2 defaultValue = 7\n";
    // Twelve values for 3 rows of 4 columns, stored row by row. Index 1 is therefore row 1, column
    // 2, the cell checked below as [1][2].
    std::vector<double> half(12, 3);
    half[1] = kNodata;  // a hole inside the domain, filled with the default value
    ConfigSequence s(BasinControl(lines),
                     BasinFiles({{"lu.asc", BasinConstant(4)}, {"half.asc", AsciiGridText(4, 3, half)}}),
                     "WriteAsciiGrids = 1\n");
    ASSERT_GT(s.ReadAll(), 0) << s.diag.Console();

    double** lu = s.Grid("land_cover");
    double** soil = s.Grid("soil_class");
    ASSERT_TRUE(lu && soil);
    // Rows and columns count from 1. The created grid has no-data outside the basin, whereas the
    // one read from file keeps its 4 there as well.
    for (int r = 1; r <= 3; ++r)
        for (int c = 1; c <= 4; ++c) {
            const bool valid = InBasin(r, c);
            EXPECT_EQ(soil[r][c], valid ? 5 : kNodata) << r << "," << c;
            EXPECT_EQ(lu[r][c], 4);
        }
    EXPECT_EQ(s.Grid("half")[1][2], 7);
    // A created grid is registered under its identifier.
    EXPECT_EQ(s.table[4].fileName, "soil_class");
    EXPECT_EQ(s.table[4].firstRow, 1);
    EXPECT_EQ(s.table[4].lastRow, 3);
    EXPECT_EQ(s.table[4].writeOnes, 0);  // written once, not again

    // The output name is the outname, or the input name where none is given, with ".filled" added.
    // The grid half has no write code and so leaves no such file.
    const test::AsciiGrid filled = test::ReadAsciiGrid(s.diag.dir.file("soil_out.asc.filled"));
    EXPECT_EQ(filled.At(1, 1), 5);
    EXPECT_EQ(filled.At(1, 4), kNodata);
    EXPECT_TRUE(std::filesystem::exists(s.diag.dir.file("lu.asc.filled")));
    EXPECT_FALSE(std::filesystem::exists(s.diag.dir.file("half.asc.filled")));
}

TEST(StandardGrids, VariableGridsFollowTheStandardGrids) {
    const std::string variables =
        "3\n"
        "var1.asc v1 0 7.5\n0\n1\n"
        "nope.asc v2 0 2.5 ignored\n0\n2\n"
        "var3.asc v3 0 1\n8\n0\n";
    ConfigSequence s(BasinControl("1\nlu.asc land_cover 0\n", variables),
                     BasinFiles({{"lu.asc", BasinConstant(4)}, {"var1.asc", BasinConstant(6)}}),
                     "WriteAsciiGrids = 1\n");
    ASSERT_GT(s.ReadAll(), 0) << s.diag.Console();
    // Entry 3 is the standard grid, 4 to 6 the decomposition grids.
    EXPECT_EQ(s.config->firstVariableGrid, 7);
    EXPECT_EQ(s.config->variableGridCount, 3);
    // Grid numbers start at 1, so the leading 0 is a filler and the codes of the three grids
    // follow it.
    EXPECT_EQ(s.config->variableReadCodes, (std::vector<int>{0, 1, 2, 0}));
    EXPECT_EQ(s.table[7].gridName, "v1");
    EXPECT_EQ(s.table[9].gridName, "v3");
    EXPECT_EQ(s.Grid("v1")[2][2], 6);  // read: its line's default value plays no part
    EXPECT_EQ(s.Grid("v2")[2][2], 2.5);
    EXPECT_EQ(s.Grid("v2")[1][4], kNodata);
    EXPECT_EQ(s.Grid("v3")[1][1], 1);
    // The 8 on the middle line of v3 is what causes this file to be written.
    EXPECT_TRUE(std::filesystem::exists(s.diag.dir.file("var3.asc.filled")));

    struct Case {
        const char* what;
        std::string section;
        const char* message;
    };
    // In the first case "none" is not a number, and the message names the second grid. In the
    // other the read code line is absent, so the reader meets the header of the next section in
    // its place; the expected text relies on that section coming directly after.
    const Case failures[] = {
        {"no default value", "2\nvar1.asc v1 0 7.5\n0\n1\nvar2.asc v2 0 none\n0\n1\n",
         "\nfile for vargrid 2 or the identifier or the fillcode or the defaultvalue (which is new in version 7.7) "
         "in ; defaultsnot found!"},
        {"read code missing", "1\nvar1.asc v1 0 7.5\n0\n", "Readgrid for a variable grid defaults \"[region_transition_distance]\" is no number"},
    };
    for (const Case& c : failures) {
        ConfigSequence f(BasinControl("0\n", c.section), BasinFiles({{"var1.asc", BasinConstant(6)}}));
        EXPECT_EQ(f.ReadAll(), -17) << c.what;
        EXPECT_NE(f.diag.Console().find(c.message), std::string::npos) << c.what << "\n" << f.diag.Console();
    }
}

// Two grids share the same daily files but differ in how long a read lasts: 3 steps for short, 24
// for long.
TEST(StandardGrids, PeriodicGridsAreReReadAndRestored) {
    const std::string lines =
        "2\n"
        "g.asc short 0 periodicity = 1 D 1 persistent = 0 3\n"
        "h.asc long 0 periodicity = 1 D 1 persistent = 0 24\n";
    ConfigSequence s(BasinControl(lines), BasinFiles({{"g.asc", BasinConstant(1)},
                                                      {"g.asc_2020010100", BasinConstant(7)},
                                                      {"g.asc_2020010200", BasinConstant(9)},
                                                      {"h.asc", BasinConstant(1)},
                                                      {"h.asc_2020010100", BasinConstant(7)},
                                                      {"h.asc_2020010200", BasinConstant(9)}}));
    ASSERT_GT(s.ReadAll(), 0) << s.diag.Console();
    // The row pointers are fetched once, before the loop. The periodic reads and the restoring
    // must therefore write into the same storage, or the recorded values would not change.
    double** shortGrid = s.Grid("short");
    double** longGrid = s.Grid("long");
    std::vector<double> shortValues, longValues;
    for (long step = 0; step < 26; ++step) {
        // Hourly steps: the arguments carry hour, day, month, year and a step of 60 minutes. Step
        // 25 becomes hour 1 of 2 January.
        s.config->ReadPeriodicGrids(0, step % 24, 1 + step / 24, 1, 2020, 60);
        shortValues.push_back(shortGrid[2][2]);
        longValues.push_back(longGrid[2][2]);
    }
    // Read at the first step of each day; the loaded state is back after 3
    // steps. With 24 steps the next day's read comes first.
    std::vector<double> shortExpected = {7, 7, 7};
    // Hours 3 to 23 show the loaded value 1 again, which makes 24 values for the first day before
    // the two 9s of the second.
    shortExpected.resize(24, 1);
    shortExpected.insert(shortExpected.end(), {9, 9});
    EXPECT_EQ(shortValues, shortExpected);
    std::vector<double> longExpected(24, 7);
    longExpected.insert(longExpected.end(), {9, 9});
    EXPECT_EQ(longValues, longExpected);
    // The run ends at the second hour of day 2, when the 9 in long is still a temporary state.
    EXPECT_TRUE(s.table[4].temporaryGrid);
    EXPECT_EQ(s.table[3].datedFileName, "g.asc_2020010200");
}

// A grid that stands for a meteorological input is held to the values its
// quantity can take when it is read, at the start and at each periodic
// re-read: the read of a day whose grid holds -300 deg C ends the run with
// 75, naming its file.
TEST(StandardGrids, MeteorologicalGridsOutsideTheirQuantitysRangeEndWith75) {
    // The start value -273.15 and the first day's 100 lie within the range for a temperature; -300
    // on the second day does not.
    ConfigSequence s(BasinControl("2\ng.asc temperature 0 periodicity = 1 D 1\nh.asc air_humidity 0\n"),
                     BasinFiles({{"g.asc", BasinConstant(-273.15)},
                                 {"g.asc_2020010100", BasinConstant(100)},
                                 {"g.asc_2020010200", BasinConstant(-300)},
                                 {"h.asc", BasinConstant(0.5)}}));
    ASSERT_GT(s.ReadAll(), 0) << s.diag.Console();
    // ThrownCode gives -1 when nothing is thrown, so the first day's read passes.
    EXPECT_EQ(test::ThrownCode([&] { s.config->ReadPeriodicGrids(0, 0, 1, 1, 2020, 1440); }), -1);
    EXPECT_EQ(test::ThrownCode([&] { s.config->ReadPeriodicGrids(0, 0, 2, 1, 2020, 1440); }), 75);
    EXPECT_NE(s.diag.Console().find(
                  "standard grid temperature (g.asc_2020010200): the value -300 at row 1, column 1 is no air temperature"),
              std::string::npos)
        << s.diag.Console();

    // The same check during the initial reading shows up as a return value of -75 from ReadAll,
    // not as a thrown 75.
    ConfigSequence humid(BasinControl("1\nh.asc air_humidity 0\n"), BasinFiles({{"h.asc", BasinConstant(-0.5)}}));
    EXPECT_EQ(humid.ReadAll(), -75);
    EXPECT_NE(humid.diag.Console().find("the value -0.5 at row 1, column 1 is no relative humidity"), std::string::npos)
        << humid.diag.Console();
}

// With steps of 1440 minutes a step is as long as the period, so each call has to read a new file:
// day 2 takes g.asc_2020010200 and shows 12.
TEST(StandardGrids, DailyPeriodWithDailySteps) {
    ConfigSequence s(BasinControl("1\ng.asc g 0 periodicity = 1 D 1\n"),
                     BasinFiles({{"g.asc", BasinConstant(1)},
                                 {"g.asc_2020010100", BasinConstant(11)},
                                 {"g.asc_2020010200", BasinConstant(12)},
                                 {"g.asc_2020010300", BasinConstant(13)}}));
    ASSERT_GT(s.ReadAll(), 0) << s.diag.Console();
    for (long day = 1; day <= 3; ++day) {
        s.config->ReadPeriodicGrids(0, 0, day, 1, 2020, 1440);
        EXPECT_EQ(s.Grid("g")[1][1], 10 + day);
    }
}

}  // namespace
}  // namespace fluvor
