// The irrigation model switched on in a copy of the demo basin: its section
// and table, and an "irrigation_codes" grid over the basin's cells.
#pragma once

#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "mpi/demo_basin.h"
#include "support/test_support.h"

namespace fluvor::test {

// statistics: the two statistics lines of the section; table: the
// [irrigation_table] body; code(n): the rule of the n-th basin cell (row by
// row from 0).
template <typename Code>
void SwitchOnDemoIrrigation(const ScratchDir& dir, std::string control, const std::string& statistics,
                            const std::string& table, Code code) {
    // A demo irrigation of its own gives way to the one of the test.
    RemoveDemoGridAndSection(control, "irrigation_codes", "[irrigation_table]");
    // The demo's section, on or off, up to its blank line.
    const std::size_t at = control.find("[irrigation]\n");
    ASSERT_NE(at, std::string::npos);
    const std::size_t end = control.find("\n\n", at);
    ASSERT_NE(end, std::string::npos);
    control.replace(at, end + 1 - at, "[irrigation]\n1\n$time\n" + statistics + "\n[irrigation_table]\n" + table);
    AddDemoStandardGrids(control, "grids/irr.asc  irrigation_codes  fillcode = 0  readcode = 1  writecode = 0\n");
    WriteFile(dir.file("demo.ctl"), control);
    std::istringstream in(ReadFile(dir.file("grids/zones.asc")));
    std::ostringstream out;
    std::string line;
    for (int i = 0; i < 6 && std::getline(in, line); ++i) out << line << "\n";
    std::string value;
    int n = 0;
    while (in >> value) {
        out << (value == "-9999" ? value : std::to_string(code(n))) << (n % 100 == 99 ? "\n" : " ");
        ++n;
    }
    WriteFile(dir.file("grids/irr.asc"), out.str());
}

}  // namespace fluvor::test
