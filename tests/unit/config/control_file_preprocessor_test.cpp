/*
 * Runs the control-file preprocessing on short texts and compares three results: the ".intern"
 * copy, the console text and the written line that messages name for each line of the copy.
 * Preprocess puts a text into a scratch directory, calls CompileSymbols and collects everything in
 * an Outcome. The line names are taken twice, once from the records of CompileSymbols and once
 * from those of RecordLinesOfCopy, and both must agree with the same expectation. Failures arrive
 * as thrown int codes, which Preprocess turns into a field the tests can compare.
 */
#include "config/control_file_preprocessor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <vector>

#include "framework/control_file.h"
#include "framework/diag_writer.h"
#include "support/test_support.h"

namespace fluvor {
namespace {

using test::ReadFile;
using test::ScratchDir;
using test::WriteFile;

// The lines of the control file as written that messages name for lines 1
// to count of the copy of the control file at path, and for the line after.
std::vector<long> NamedLines(const std::string& path, long count) {
    // Asks for one line more than the copy holds, because the place after the last line must have
    // a name too. For "$set $a = 5\nx $a y\n" the copy has one line, so the result is {2, 3}. The
    // number is parsed from the text behind "path, line ", and std::stol stops at the first
    // character that is no digit.
    std::vector<long> lines;
    for (long k = 1; k <= count + 1; ++k) {
        const std::string place = ControlFilePlace(path + ".intern", k);
        const std::string prefix = path + ", line ";
        EXPECT_EQ(place.rfind(prefix, 0), 0u) << place;
        lines.push_back(std::stol(place.substr(prefix.size())));
    }
    return lines;
}

// Counts the line ends and adds one for a last line without one: "last 5" gives 1, "a\n\nb\n"
// gives 3, and an empty text gives 0.
long LineCount(const std::string& text) {
    return static_cast<long>(std::count(text.begin(), text.end(), '\n')) +
           (!text.empty() && text.back() != '\n' ? 1 : 0);
}

// After a thrown code the copy and the line lists keep whatever was stored before the throw, so
// the error tests look at code and console alone.
struct Outcome {
    int code = 0;
    std::string intern;
    std::string console;
    // The lines messages name for each line of the copy and the line after
    // it: as the preprocessing records them, and as a process that reads a
    // copy written by another records them.
    std::vector<long> namedLines;
    std::vector<long> namedLinesOfReader;
};

Outcome Preprocess(const std::string& control) {
    ScratchDir dir;
    std::ostringstream console;
    Outcome outcome;
    {
        // The inner block ends the writer's life before the console text is taken, while the
        // stream it writes to outlives it.
        DiagWriter writer(dir.file("diag.xml"), 4, &console);
        WriteFile(dir.file("run.ctl"), control);
        std::string internName;
        try {
            CompileSymbols(writer, dir.file("run.ctl"), internName);
            EXPECT_EQ(internName, dir.file("run.ctl") + ".intern");
            outcome.intern = ReadFile(internName);
            outcome.namedLines = NamedLines(dir.file("run.ctl"), LineCount(outcome.intern));
            // The same text goes under a second name for which CompileSymbols is not called. Its
            // line names therefore rest on RecordLinesOfCopy and cannot come from the records made
            // for run.ctl.
            WriteFile(dir.file("reader.ctl"), control);
            RecordLinesOfCopy(dir.file("reader.ctl"));
            outcome.namedLinesOfReader = NamedLines(dir.file("reader.ctl"), LineCount(outcome.intern));
        } catch (int code) {
            // Catches int codes alone; an exception of another type, such as one from std::stol,
            // fails the test instead of passing as a code.
            outcome.code = code;
        }
    }
    outcome.console = console.str();
    return outcome;
}

struct Case {
    const char* name;
    std::string control;
    std::string intern;
    // The line of the control file each line of the copy comes from, then
    // the line after the file's last.
    std::vector<long> lines;
};

class Preprocessing : public ::testing::TestWithParam<Case> {};

TEST_P(Preprocessing, WritesTheCopyAndNamesItsLinesAsWritten) {
    const auto out = Preprocess(GetParam().control);
    EXPECT_EQ(out.code, 0) << out.console;
    EXPECT_EQ(out.intern, GetParam().intern);
    EXPECT_EQ(out.namedLines, GetParam().lines);
    EXPECT_EQ(out.namedLinesOfReader, GetParam().lines);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Preprocessing,
    ::testing::Values(
        Case{"symbol", "$set $a = 5\nx $a y\n", "x 5 y\n", {2, 3}},
        Case{"path_join", "$set $p = /data/\n$p//in.asc\n", "/data/in.asc\n", {2, 3}},
        Case{"value_uses_earlier", "$set $a = q\n$set $b = $a//x\nv $b\n", "v qx\n", {3, 4}},
        Case{"first_definition_wins", "$set $a = 1\n$set $a = 2\n$a\n", "1\n", {3, 4}},
        Case{"indented_set_stays_unsubstituted", "  $set $a = 5\nx $a\n", "  $set $a = 5\nx 5\n", {1, 2, 3}},
        Case{"comment_keeps_every_character_of_the_value",
             "value # note\n12# method\n-0.0065\t# lapse rate\n# whole line\nnext\n",
             "value\n12\n-0.0065\nnext\n", {1, 2, 3, 5, 6}},
        Case{"indented_comment_leaves_an_empty_line", "a\n   # note\nb # c\r\n", "a\n\nb\n", {1, 2, 3, 4}},
        Case{"comment_in_a_definition_value", "$set $a = 12# note\nx $a\n", "x 12\n", {2, 3}},
        Case{"commented_definition_defines_nothing", "x # $set $a = 5\ny\n", "x\ny\n", {1, 2, 3}},
        Case{"no_symbols_copied", "[section]\n1 a//b\n\n", "[section]\n1 ab\n\n", {1, 2, 3, 4}},
        Case{"symbol_cut_at_semicolon", "$set $k = 3\nkey = $k;\n", "key = 3;\n", {2, 3}},
        Case{"last_line_without_line_end", "$set $a = 5\nlast $a", "last 5", {2, 3}},
        Case{"symbol_followed_by_crlf", "$set $a = 5\r\nx $a\r\n", "x 5\r\n", {2, 3}},
        Case{"comments_and_definitions_between_values",
             "# head\n$set $t = 60\n[a]\n# note\n$t\n$set $u = 2\n\n$u # two\n# tail\n",
             "[a]\n60\n\n2\n", {3, 5, 7, 8, 10}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PreprocessingErrors, UndefinedSymbolNamesItsLine) {
    const auto out = Preprocess("a\nb $nope c\n");
    EXPECT_EQ(out.code, 17);
    EXPECT_NE(out.console.find("\npossible error in control file!\nundefined symbol at line 2:\n b $nope c\n"),
              std::string::npos)
        << out.console;
}

TEST(PreprocessingErrors, MalformedDefinitionsAreControlFileErrors) {
    // The three values refer to the symbol being defined, hold nothing, and use a symbol that was
    // never defined.
    for (const char* control : {"$set $a = $a//x\n", "$set $a =\n", "$set $a = $undefined\n"}) {
        const auto out = Preprocess(control);
        EXPECT_EQ(out.code, 17) << control;
    }
}

TEST(PreprocessingErrors, MissingControlFileIs28) {
    ScratchDir dir;
    std::ostringstream console;
    DiagWriter writer(dir.file("diag.xml"), 4, &console);
    std::string internName;
    try {
        CompileSymbols(writer, dir.file("absent.ctl"), internName);
        // Reached only if CompileSymbols returns, so a missing exception cannot pass unnoticed.
        FAIL() << "no error";
    } catch (int code) {
        EXPECT_EQ(code, 28);
    }
    EXPECT_NE(console.str().find("error opening " + dir.file("absent.ctl") + "\n"), std::string::npos);
}

TEST(PreprocessingWarnings, EqualTextValuesWarnNumbersDoNot) {
    const auto text = Preprocess("$set $a = x.asc\n$set $b = x.asc\n$set $c = 1\n$set $d = 1\n$set $e = inf\n"
                                 "$set $f = inf\n");
    EXPECT_EQ(text.code, 0);
    EXPECT_NE(text.console.find("content of symbol $a is the same as symbol $b, \n (which is: x.asc).\n"
                                "this may lead to collusions!"),
              std::string::npos)
        << text.console;
    // The value inf counts as a number just as 1 does, so neither equal pair is reported. The code
    // stays 0 because equal text values are only a warning.
    EXPECT_EQ(text.console.find("symbol $c is the same"), std::string::npos);
    EXPECT_EQ(text.console.find("symbol $e is the same"), std::string::npos);
}

}  // namespace
}  // namespace fluvor
