/*
 * Feeds single control-file lines to ParseStandardGridLine and checks the filled StandardGridLine
 * or the reported error. A line holds a file name, an identifier and then either a bare fill code
 * or "key = value" pairs, which may be mixed. Accepted lines are compared field by field,
 * including the defaults of keys that are left out; refused ones by error code and by the exact
 * text in what. The cases sit in tables, so a new rule of the parser needs a new row rather than a
 * new test body.
 */
#include "config/standard_grid_line.h"

#include <gtest/gtest.h>

namespace fluvor {
namespace {

using Error = StandardGridLineError;

// Keys that are absent keep their defaults: read code 1, default value 0, write code 0 and no file
// names.
TEST(StandardGridLine, OldAndKeyedForms) {
    struct Case {
        const char* line;
        int fill, read;
        double value;
        int write;
        const char* outName;  // "" none
        const char* statFile;
        int statCode;
    };
    // A bare fill code gives way to a keyed one, so "1 fillcode = 2" yields 2. In "readcode
    // defaultValue = 0" the read code has no "=" of its own and takes the 0 behind defaultValue,
    // which is why both come out as 0.
    const Case cases[] = {
        {"grids/lu.asc landuse 0", 0, 1, 0, 0, "", "", 0},
        {"  grids/lu.asc\tlanduse   2  # a comment", 2, 1, 0, 0, "", "", 0},
        {"lu.asc landuse fillcode = 0 readcode = 0 defaultValue = 5", 0, 0, 5, 0, "", "", 0},
        {"lu.asc landuse 1 fillcode = 2", 2, 1, 0, 0, "", "", 0},
        {"lu.asc landuse fillcode=1 writecode=8 outname=out/lu statfile=lu.stat statcode=2001", 1, 1, 0, 8, "out/lu",
         "lu.stat", 2001},
        // A key inside another value is found there; its value comes from the
        // next "=" on the line.
        {"lu.asc landuse fillcode = 1 outname = readcode_lu.asc writecode = 3", 1, 3, 0, 3, "readcode_lu.asc", "",
         0},
        {"lu.asc landuse fillcode = 1 readcode defaultValue = 0", 1, 0, 0, 0, "", "", 0},
        {"lu.asc landuse -1", -1, 1, 0, 0, "", "", 0},
    };
    for (const Case& c : cases) {
        // A new object for each case keeps values of the previous line from hiding a field the
        // parser did not set.
        StandardGridLine line;
        const StandardGridLineResult result = ParseStandardGridLine(c.line, line);
        ASSERT_EQ(result.error, Error::None) << c.line << ": " << result.what;
        // Searched for instead of compared, because two of the cases put the directory grids/
        // before the name.
        EXPECT_NE(line.fileName.find("lu.asc"), std::string::npos) << c.line;
        EXPECT_EQ(line.gridName, "landuse") << c.line;
        EXPECT_EQ(line.fillCode, c.fill) << c.line;
        EXPECT_EQ(line.readCode, c.read) << c.line;
        EXPECT_EQ(line.defaultValue, c.value) << c.line;
        EXPECT_EQ(line.writeCode, c.write) << c.line;
        // value_or lets an unset name and an empty one both match the "" of the table.
        EXPECT_EQ(line.outName.value_or(""), c.outName) << c.line;
        EXPECT_EQ(line.statFile.value_or(""), c.statFile) << c.line;
        EXPECT_EQ(line.statCode, c.statCode) << c.line;
        EXPECT_EQ(line.periodCount, -1) << c.line;
        EXPECT_FALSE(line.periodUnit) << c.line;
        EXPECT_TRUE(line.persistent) << c.line;
    }
}

// A periodicity has three values, count, unit and step: "2 M 3" gives 2, "M" and 3. A persistent
// flag of 0 takes a second value, the number of steps, as in "0 24"; a flag of 1 stands alone. The
// two keys may come in either order.
TEST(StandardGridLine, Periodicity) {
    struct Case {
        const char* keys;
        int count;
        const char* unit;
        int step;
        bool persistent;
        int persistenceSteps;
    };
    const Case cases[] = {
        {"periodicity = 1 D 1", 1, "D", 1, true, 0},
        {"periodicity = 2 M 3 persistent = 0 24", 2, "M", 3, false, 24},
        {"persistent = 1 periodicity = 1 Y 4", 1, "Y", 4, true, 0},
        // Without a periodicity the persistence is not read.
        {"persistent = 0", -1, "", -1, true, 0},
    };
    for (const Case& c : cases) {
        StandardGridLine line;
        // The prefix is a complete old-style line with fill code 0, so just the appended keys
        // differ between cases.
        const std::string text = std::string("g.asc g 0 ") + c.keys;
        ASSERT_EQ(ParseStandardGridLine(text, line).error, Error::None) << text;
        EXPECT_EQ(line.periodCount, c.count) << text;
        EXPECT_EQ(line.periodUnit.value_or(""), c.unit) << text;
        EXPECT_EQ(line.periodStep, c.step) << text;
        EXPECT_EQ(line.persistent, c.persistent) << text;
        EXPECT_EQ(line.persistenceSteps, c.persistenceSteps) << text;
    }
}

TEST(StandardGridLine, RefusedLines) {
    struct Case {
        // A std::string, since the overlong lines are put together at run time and the table has
        // to own them.
        std::string line;
        Error error;
        const char* what;
    };
    // Numbers must be readable to their end: "1.5" is no integer code, "5m" and "nan" are no
    // default value, and "2OO1" contains letters. The overlong cases use 101 characters for an
    // identifier, 2401 for a file or output name and 100 for a period unit.
    const Case cases[] = {
        {"", Error::NoNameOrIdentifier, ""},
        {"only_a_file.asc", Error::NoNameOrIdentifier, ""},
        {"lu.asc landuse", Error::NoFillCode, "fillcode"},
        {"lu.asc landuse readcode = 1", Error::NoFillCode, "fillcode"},
        {"lu.asc landuse fillcode = 1 readcode = l", Error::UnreadableValue, "readcode"},
        {"lu.asc landuse fillcode = x", Error::UnreadableValue, "fillcode"},
        {"lu.asc landuse 0 readcode = 1.5", Error::UnreadableValue, "readcode"},
        {"lu.asc landuse 0 defaultValue = 5m", Error::UnreadableValue, "defaultValue"},
        {"lu.asc landuse 0 defaultValue = nan", Error::UnreadableValue, "defaultValue"},
        {"lu.asc landuse 0 writecode", Error::UnreadableValue, "writecode"},
        {"lu.asc landuse 0 outname =", Error::UnreadableValue, "outname"},
        // An output name that holds a key name, with no "=" after it.
        {"lu.asc landuse 0 outname = readcode.asc", Error::UnreadableValue, "readcode"},
        {"lu.asc landuse 0 statcode = 2OO1", Error::UnreadableValue, "statcode"},
        {"lu.asc landuse 0 periodicity = 1 D", Error::UnreadableValue, "periodicity"},
        {"lu.asc landuse 0 periodicity = D 1 1", Error::UnreadableValue, "periodicity"},
        {"lu.asc landuse 0 periodicity = 1 D 1 persistent = 2 5", Error::UnreadableValue, "persistent"},
        {"lu.asc landuse 0 periodicity = 1 D 1 persistent = 0", Error::UnreadableValue, "persistent"},
        // A key written in another letter case would be passed over.
        {"lu.asc landuse fillcode = 0 readcode = 0 DefaultValue = 1e-5", Error::KeyInOtherCase,
         "the key \"DefaultValue\" is written \"defaultValue\""},
        {"lu.asc landuse FillCode = 1", Error::KeyInOtherCase, "the key \"FillCode\" is written \"fillcode\""},
        {"lu.asc landuse 0 ReadCode = 0", Error::KeyInOtherCase, "the key \"ReadCode\" is written \"readcode\""},
        {"lu.asc " + std::string(101, 'i') + " 0", Error::TooLong, "identifier"},
        {std::string(2401, 'f') + " id 0", Error::TooLong, "file name"},
        {"lu.asc landuse 0 outname = " + std::string(2401, 'o'), Error::TooLong, "outname"},
        {"lu.asc landuse 0 periodicity = 1 " + std::string(100, 'D') + " 1", Error::TooLong, "period unit"},
    };
    for (const Case& c : cases) {
        StandardGridLine line;
        const StandardGridLineResult result = ParseStandardGridLine(c.line, line);
        // The message shows 80 characters at most, as some lines are longer than 2400.
        EXPECT_EQ(result.error, c.error) << c.line.substr(0, 80);
        EXPECT_EQ(result.what, c.what) << c.line.substr(0, 80);
    }
}

}  // namespace
}  // namespace fluvor
