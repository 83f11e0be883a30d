/*
 * Checks the reading of the leading control-file sections, from [output_interval] to
 * [meteo_names], in one call of ReadGeneralSections. A Read object writes the text, makes the call
 * and keeps the thrown code beside the configuration, so a test can inspect either. The cases
 * cover values brought into range, keyed lines after the fixed values, the order of the output
 * codes, and the messages for input that cannot be read. The sections are read in sequence, so
 * each text must be valid up to the place under test.
 */
#include <gtest/gtest.h>

#include "unit/config/config_fixture.h"

namespace fluvor {
namespace {

using test::ConfigFixture;
using test::ThrownCode;

// Completes a text that ends with [output_interval]. Both counts are zero, so no codes and no
// names have to follow their sections.
const std::string kRest =
    "[output_list]\n0\n[coordinates]\n47\n8\n15\n0\n[meteo_data_count]\n0\n[meteo_names]\n";

// The fixture is built before the reading starts, and a code of -1 means that nothing was thrown.
// Tests check it before they look at values, since a failed read may have filled only a part of
// them.
struct Read {
    explicit Read(const std::string& text) : f(text) {
        code = ThrownCode([&] { f.config->ReadGeneralSections(f.path); });
    }
    ConfigFixture f;
    int code = -1;
    defaultini& c() { return *f.config; }
};

TEST(GeneralSections, OutputIntervalValuesAreBroughtIntoRange) {
    struct Case {
        std::string values;
        int warning, third;
        double minToIntEnd;
    };
    // The second value becomes 1 whenever it is not zero, as 5 and -1 show. For the third, 2
    // becomes 0 while 1 stays. Negative minutes become 0, fractions such as 60.5 are kept, and
    // text behind a number is ignored.
    const Case cases[] = {
        {"1\n5\n2\n-60\n\n", 1, 0, 0},
        {"1\n-1\n1\n60.5\n\n", 1, 1, 60.5},
        {"1\n0\n0\n1440 rest of line\n\n", 0, 0, 1440},
    };
    for (const Case& c : cases) {
        Read r("[output_interval]\n" + c.values + kRest);
        ASSERT_EQ(r.code, -1) << c.values << r.f.diag.Console();
        EXPECT_EQ(r.c().outputControl, 1);
        EXPECT_EQ(r.c().warningSwitch, c.warning) << c.values;
        EXPECT_EQ(r.c().thirdOutputSwitch, c.third) << c.values;
        EXPECT_EQ(r.c().minToIntEnd, c.minToIntEnd) << c.values;
        EXPECT_FALSE(r.c().controlFile.IsOpen());
    }
}

TEST(GeneralSections, KeyedLinesUpToTheFirstEmptyLine) {
    // A key may follow blanks or other text, and blanks around the equals sign are optional. A
    // text value ends at the next blank, so "out/ x" gives "out/", and a switch of 7 counts as on.
    // The last WriteNetcdfGrids stands behind the empty line and must not override the 0 before
    // it.
    Read r("[output_interval]\n24\n0\n0\n0\n  WriteAsciiGrids = 1\nnote: DefaultOutputDirectory = out/ x\n"
           "\tWriteNetcdfGrids = 0\nInitialStateDirectory=states/\ntimestep = 60\nWriteDoubleGrids = 7\n"
           "free text\n\nWriteNetcdfGrids = 1\n" +
           kRest);
    ASSERT_EQ(r.code, -1) << r.f.diag.Console();
    EXPECT_TRUE(r.c().WriteAsciiGrids);
    EXPECT_TRUE(r.c().WriteDoubleGrids);
    EXPECT_FALSE(r.c().WriteNetcdfGrids);
    EXPECT_EQ(r.c().DefaultOutputDirectory, "out/");
    EXPECT_EQ(r.c().InitialStateDirectory, "states/");
    EXPECT_EQ(r.c().timeStep, 60);
}

TEST(GeneralSections, WithoutEmptyLineKeysAreFoundToTheEndOfTheFile) {
    // Carriage returns make no line empty, so the search runs on as well.
    for (const std::string& end : {std::string("\n"), std::string("\r\n")}) {
        std::string text = "[output_interval]" + end + "1" + end + "0" + end + "0" + end + "0" + end +
                           "WriteAsciiGrids = 1" + end + end + "[output_list]" + end + "0" + end + "[coordinates]" +
                           end + "47" + end + "8" + end + "15" + end + "0" + end + "[meteo_data_count]" + end + "0" +
                           end + "[meteo_names]" + end + "[x]" + end + "timestep = 15" + end;
        Read r(text);
        ASSERT_EQ(r.code, -1) << r.f.diag.Console();
        EXPECT_TRUE(r.c().WriteAsciiGrids);
        // With plain line ends the empty line before [output_list] stops the search, and the time
        // step keeps 0. With carriage returns that line still holds a character, so the key at the
        // end of the file is found and gives 15.
        EXPECT_EQ(r.c().timeStep, end == "\n" ? 0 : 15);
    }
}

TEST(GeneralSections, KeyedValueMustBeReadable) {
    // The lines lack the equals sign, a number, a numeric switch, any value, and a value that
    // fits. The last number is 2^32 + 60, which would turn into a plausible 60 if it were cut to
    // 32 bits, so the range must be checked before the conversion.
    for (const std::string& line : {std::string("timestep 60"), std::string("timestep = sixty"),
                                    std::string("WriteAsciiGrids = yes"), std::string("DefaultOutputDirectory ="),
                                    std::string("timestep = 4294967356")}) {
        Read r("[output_interval]\n1\n0\n0\n0\n" + line + "\n\n" + kRest);
        EXPECT_EQ(r.code, 17) << line;
        EXPECT_NE(r.f.diag.Console().find("no readable value"), std::string::npos) << r.f.diag.Console();
    }
}

TEST(GeneralSections, OutputListAndItsOrder) {
    struct Case {
        std::string list;
        int code;
        std::vector<int> codes;
    };
    // Codes must rise strictly: the repeated 20 and the pair 20, 10 both end with 97. A code that
    // is no number and a negative count end with 17 instead. The first code may share the line of
    // the count.
    const Case cases[] = {
        {"3\n10\n20\n30\n", -1, {0, 10, 20, 30}},
        {"3 10\n20\n30\n", -1, {0, 10, 20, 30}},
        {"3\n10\n20\n20\n", 97, {}},
        {"2\n20\n10\n", 97, {}},
        {"0\n", -1, {0}},
        {"2\n10\nx\n", 17, {}},
        {"-1\n", 17, {}},
    };
    for (const Case& c : cases) {
        Read r("[output_interval]\n1\n0\n0\n0\n\n[output_list]\n" + c.list +
               "[coordinates]\n47\n8\n15\n0\n[meteo_data_count]\n0\n[meteo_names]\n");
        EXPECT_EQ(r.code, c.code) << c.list << r.f.diag.Console();
        if (c.code != -1) continue;
        // The codes start at index 1 behind an unused 0, so the vector is one longer than the
        // count, and an empty list still has one element.
        EXPECT_EQ(r.c().outputList, c.codes) << c.list;
        EXPECT_EQ(r.c().outputListCount, static_cast<int>(c.codes.size()) - 1);
    }
    Read bad("[output_interval]\n1\n0\n0\n0\n\n[output_list]\n2\n20\n10\n" + kRest);
    EXPECT_NE(bad.f.diag.Console().find("order of subbasin codes in output_list!"), std::string::npos);
}

TEST(GeneralSections, CoordinatesAndMeteorologicalNames) {
    // Only the first word of a name line is kept, and the second name is longer than the 200
    // characters that are stored.
    Read r("[output_interval]\n1\n0\n0\n0\n\n[output_list]\n0\n[coordinates]\n47.5 lat\n8.25\n15\n-1\n"
           "[meteo_data_count]\n2\n[meteo_names]\ntemperature  first\n" +
           std::string(250, 'p') + "\n");
    ASSERT_EQ(r.code, -1) << r.f.diag.Console();
    EXPECT_EQ(r.c().latitude, 47.5);
    EXPECT_EQ(r.c().longitude, 8.25);
    EXPECT_EQ(r.c().referenceMeridian, 15);
    EXPECT_EQ(r.c().localTimeShift, -1);
    // Two names and the unused element at index 0; without names that element alone remains.
    ASSERT_EQ(r.c().meteoNames.size(), 3u);
    EXPECT_EQ(r.c().meteoNames[1], "temperature");
    EXPECT_EQ(r.c().meteoNames[2], std::string(200, 'p'));

    Read none("[output_interval]\n1\n0\n0\n0\n\n" + kRest);
    ASSERT_EQ(none.code, -1);
    EXPECT_EQ(none.c().meteoCount, 0);
    EXPECT_EQ(none.c().meteoNames.size(), 1u);
}

TEST(GeneralSections, FailuresOfTheGeneralSections) {
    struct Case {
        std::string text;
        int code;
        const char* message;
    };
    const Case cases[] = {
        {"[output_interval]\nx\n", 17, "run.ctl, line 2: output control \"x\" is no number"},
        {"[output_interval]\n1\n0\n0\nnan\n\n" + kRest, 17, "min_to_int_end in [output_interval] is not a finite"},
        {"[output_interval]\n1\n0\n0\ninf\n\n" + kRest, 17, "min_to_int_end in [output_interval] is not a finite"},
        {"[output_interval]\n1\n0\n0\n0\n\n[output_list]\n0\n[coordinates]\n47\n8\nx\n", 17,
         "run.ctl, line 12: [coordinates]: the reference meridian \"x\" is no number"},
        {"[output_interval]\n1\n0\n0\n0\n\n[output_list]\n0\n[coordinates]\n47\n8\n15\n0\n", 17,
         "error in control file, [meteo_data_count]; (EOF)not found!"},
        // A shift past a day names no local time.
        {"[output_interval]\n1\n0\n0\n0\n\n[output_list]\n0\n[coordinates]\n47\n8\n15\n24.5\n"
         "[meteo_data_count]\n0\n[meteo_names]\n",
         17,
         "run.ctl, line 13: [coordinates]: the time shift of data time to local time 24.5 h lies outside -24 to 24 h"},
        {"[output_interval]\n1\n0\n0\n0\n\n[output_list]\n0\n[coordinates]\n47\n8\n15\n0\n[meteo_data_count]\n-2\n"
         "[meteo_names]\n",
         17, "number of meteorological variables"},
        // Counts far beyond the values the file holds end at the first value
        // missing, without allocating for the count.
        {"[output_interval]\n1\n0\n0\n0\n\n[output_list]\n2147483647\n1\n2\n", 17,
         "error in control file, codes in output-list; not found!"},
        {"[output_interval]\n1\n0\n0\n0\n\n[output_list]\n0\n[coordinates]\n47\n8\n15\n0\n[meteo_data_count]\n"
         "2147483647\n[meteo_names]\ntemperature\nprecipitation\n",
         17, "[meteo_names] ends after 2 of the 2147483647 names that [meteo_data_count] announces"},
    };
    for (const Case& c : cases) {
        Read r(c.text);
        EXPECT_EQ(r.code, c.code) << c.text;
        EXPECT_NE(r.f.diag.Console().find(c.message), std::string::npos) << r.f.diag.Console();
    }
    // The empty control file serves only to build the object; the read under test gets a path at
    // which nothing exists.
    test::ConfigFixture f("");
    EXPECT_EQ(ThrownCode([&] { f.config->ReadGeneralSections(f.diag.dir.file("absent")); }), 28);
    EXPECT_NE(f.diag.Console().find("Error opening "), std::string::npos);
}

}  // namespace
}  // namespace fluvor
