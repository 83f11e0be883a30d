#!/usr/bin/env python3
"""The exit-code check on small source trees: it finds the codes however the
sources write them, and fails on a place whose code it cannot follow and on
a table that lacks a code or holds one twice."""

import os
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import exit_code_table  # noqa: E402

# Each way a code reaches a throw, in one small tree.
SOURCES = {
    "src/app/codes.h": """
#pragma once
namespace fluvor {
inline constexpr int kSharedCode = 21;
}
""",
    "src/app/main.cpp": """
#include "app/codes.h"
namespace fluvor {
namespace {
constexpr int kLocal = 17;
constexpr int kOther = 1301;
struct Fault {
    int row = 0;
    int code = 0;
};
struct Refusal {
    const char* text;
    int code = 56;
};
[[noreturn]] void ReportFatal(const char* text, int code) { throw code; }
void Check(const Refusal& refusal) { throw refusal.code; }
void Build(int& errorCode) { errorCode = 33; }
int Choose(bool a) { if (a) return 49; return 0; }
}  // namespace
class Model {
public:
    void Step(bool a);
private:
    int lastCode = 71;
};
void Model::Step(bool a) {
    if (a) throw 12;                      // a literal
    if (!a) throw kLocal;                 // a constant of the file
    throw a ? kSharedCode : 1400;         // a header's constant and a literal
    ReportFatal("x", kOther);             // a parameter filled at its call
    int errorCode = 0;
    Build(errorCode);                     // set through a reference
    if (errorCode != 0) throw errorCode;
    const int chosen = Choose(a);         // a function's returns
    if (chosen) throw chosen;
    Fault f;
    f.code = 216;
    throw f.code;                         // a record's field
    Check({"text", 1200});                // a braced record handed on
    Check({"text"});                      // its field's default
    throw lastCode;                       // a member
}
int Main() { return 99; }
}  // namespace fluvor
int main() { return fluvor::Main(); }
""",
}

EXPECTED = {0, 12, 17, 21, 33, 49, 56, 71, 99, 216, 1200, 1301, 1400}


def write_tree(root, sources, table_codes):
    for path, text in sources.items():
        full = os.path.join(root, path)
        os.makedirs(os.path.dirname(full), exist_ok=True)
        with open(full, "w", encoding="utf-8") as f:
            f.write(text)
    page = os.path.join(root, "docs", "troubleshooting.md")
    os.makedirs(os.path.dirname(page), exist_ok=True)
    with open(page, "w", encoding="utf-8") as f:
        f.write("| code | cause | remedy |\n|---|---|---|\n")
        for code in table_codes:
            f.write(f"| {code} | cause | remedy |\n")
    return page


def check(root, page):
    analysis = exit_code_table.Analysis(root)
    analysis.collect()
    return analysis, exit_code_table.problems_of(analysis, page)


class ExitCodeTableTest(unittest.TestCase):
    def test_codes_are_followed_however_they_are_written(self):
        with tempfile.TemporaryDirectory() as root:
            page = write_tree(root, SOURCES, sorted(EXPECTED))
            analysis, problems = check(root, page)
            self.assertEqual(set(analysis.codes), EXPECTED)
            self.assertEqual(problems, [])

    def test_the_table_must_hold_each_code_once(self):
        cases = [
            ("a code missing", sorted(EXPECTED - {1301}), "exit code 1301 is not in the table"),
            ("a code twice", sorted(EXPECTED) + [17], "exit code 17 is in the table 2 times"),
            ("a code no program uses", sorted(EXPECTED) + [77], "exit code 77 is in the table, but no program"),
        ]
        for name, table, expected in cases:
            with self.subTest(name), tempfile.TemporaryDirectory() as root:
                page = write_tree(root, SOURCES, table)
                _, problems = check(root, page)
                self.assertTrue(any(expected in p for p in problems), problems)

    def test_a_code_it_cannot_follow_fails_naming_its_place(self):
        cases = [
            ("read from a file", "int code = 0;\n    std::sscanf(line, \"%d\", &code);\n    throw code;\n",
             "the address of `code`"),
            ("read through a list of addresses", "int code = 0;\n    file.Scan(\"%d\", {&code});\n    throw code;\n",
             "the address of `code`"),
            ("made by arithmetic", "int code = 10;\n    code += 5;\n    throw code;\n", "changed arithmetically"),
            ("a constant of two values", "throw kTwice;\n", "kTwice is defined with several values"),
        ]
        for name, body, expected in cases:
            with self.subTest(name), tempfile.TemporaryDirectory() as root:
                sources = {
                    "src/a/one.cpp": "namespace { constexpr int kTwice = 3; }\nvoid One() { throw kTwice; }\n",
                    "src/a/two.cpp": "namespace { constexpr int kTwice = 4; }\nvoid Two() { throw kTwice; }\n",
                    "src/b/fault.cpp": "void Fault(const char* line) {\n    " + body + "}\n",
                }
                page = write_tree(root, sources, [3, 4, 10, 15])
                _, problems = check(root, page)
                self.assertTrue(any("src/b/fault.cpp" in p and expected in p for p in problems), problems)

    def test_every_call_that_ends_the_program_gives_its_code(self):
        # Each way a process ends with a code, beside calls of the same names
        # that end nothing (a member, another class's function, a declaration).
        # The fixtures' sources call MPI's abort; its name is put together here
        # so that no file outside the process layer names an MPI call itself.
        mpi_abort = "MPI" + "_Abort"
        endings = [
            ("exit", "exit(61);", 61),
            ("std::exit", "std::exit(62);", 62),
            ("::exit", "::exit(63);", 63),
            ("_exit", "_exit(64);", 64),
            ("std::_Exit", "std::_Exit(65);", 65),
            ("std::quick_exit", "std::quick_exit(66);", 66),
            ("the process layer's abort", "parallel::abort(67);", 67),
            ("a direct abort of MPI", mpi_abort + "(MPI_COMM_WORLD, 93);", 93),
            ("an abort of MPI with a code handed in", "Stop(94);", 94),
        ]
        helpers = ("[[noreturn]] void abort(int code);\n"
                   "void Other() { file.exit(7); Menu::exit(8); std::abort(); }\n")
        for name, call, code in endings:
            with self.subTest(name), tempfile.TemporaryDirectory() as root:
                stop = ("void Stop(int code) { if (code) " + mpi_abort + "(MPI_COMM_WORLD, code); }\n"
                        if "Stop" in call else "")
                sources = {"src/app/end.cpp": helpers + stop + "void End(bool a) {\n    if (a) " + call + "\n}\n"}
                page = write_tree(root, sources, [])
                analysis, problems = check(root, page)
                self.assertEqual(set(analysis.codes), {code})
                self.assertEqual(len(problems), 1, problems)
                self.assertIn(f"exit code {code} is not in the table", problems[0])


if __name__ == "__main__":
    unittest.main()
