#include "config/control_file_preprocessor.h"

#include <gtest/gtest.h>

#include <sstream>

#include "framework/diag_writer.h"
#include "support/test_support.h"

namespace fluvor {
namespace {

using test::ReadFile;
using test::ScratchDir;
using test::WriteFile;

struct Outcome {
    int code = 0;
    std::string intern;
    std::string console;
};

Outcome Preprocess(const std::string& control) {
    ScratchDir dir;
    std::ostringstream console;
    Outcome outcome;
    {
        DiagWriter writer(dir.file("diag.xml"), 4, &console);
        WriteFile(dir.file("run.ctl"), control);
        std::string internName;
        try {
            CompileSymbols(writer, dir.file("run.ctl"), internName);
            EXPECT_EQ(internName, dir.file("run.ctl") + ".intern");
            outcome.intern = ReadFile(internName);
        } catch (int code) {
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
};

class Preprocessing : public ::testing::TestWithParam<Case> {};

TEST_P(Preprocessing, WritesTheCopy) {
    const auto out = Preprocess(GetParam().control);
    EXPECT_EQ(out.code, 0) << out.console;
    EXPECT_EQ(out.intern, GetParam().intern);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Preprocessing,
    ::testing::Values(
        Case{"symbol", "$set $a = 5\nx $a y\n", "x 5 y\n"},
        Case{"path_join", "$set $p = /data/\n$p//in.asc\n", "/data/in.asc\n"},
        Case{"value_uses_earlier", "$set $a = q\n$set $b = $a//x\nv $b\n", "v qx\n"},
        Case{"first_definition_wins", "$set $a = 1\n$set $a = 2\n$a\n", "1\n"},
        Case{"indented_set_stays_unsubstituted", "  $set $a = 5\nx $a\n", "  $set $a = 5\nx 5\n"},
        Case{"comment_keeps_every_character_of_the_value",
             "value # note\n12# method\n-0.0065\t# lapse rate\n# whole line\nnext\n",
             "value\n12\n-0.0065\nnext\n"},
        Case{"indented_comment_leaves_an_empty_line", "a\n   # note\nb # c\r\n", "a\n\nb\n"},
        Case{"comment_in_a_definition_value", "$set $a = 12# note\nx $a\n", "x 12\n"},
        Case{"commented_definition_defines_nothing", "x # $set $a = 5\ny\n", "x\ny\n"},
        Case{"no_symbols_copied", "[section]\n1 a//b\n\n", "[section]\n1 ab\n\n"},
        Case{"symbol_cut_at_semicolon", "$set $k = 3\nkey = $k;\n", "key = 3;\n"},
        Case{"last_line_without_line_end", "$set $a = 5\nlast $a", "last 5"},
        Case{"symbol_followed_by_crlf", "$set $a = 5\r\nx $a\r\n", "x 5\r\n"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PreprocessingErrors, UndefinedSymbolNamesItsLine) {
    const auto out = Preprocess("a\nb $nope c\n");
    EXPECT_EQ(out.code, 17);
    EXPECT_NE(out.console.find("\npossible error in control file!\nundefined symbol at line 2:\n b $nope c\n"),
              std::string::npos)
        << out.console;
}

TEST(PreprocessingErrors, MalformedDefinitionsAreControlFileErrors) {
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
    EXPECT_EQ(text.console.find("symbol $c is the same"), std::string::npos);
    EXPECT_EQ(text.console.find("symbol $e is the same"), std::string::npos);
}

}  // namespace
}  // namespace fluvor
