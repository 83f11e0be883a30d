// The programs on a machine that has no memory left for the grid table, the
// first thing a run allocates: each ends with its own FATAL text and code 1.
// The allocation is refused by a copy of the programs that replaces the global
// operator new (tests/drivers/grid_table_allocation_failure.cpp).
#include <gtest/gtest.h>

#include <string>

#include "support/small_basin.h"
#include "support/test_support.h"

namespace fluvor {
namespace {

TEST(GridTableAllocation, AFailureEndsTheRunWithTheProgramsTextAndCode1) {
    // The writer takes "FATAL: " as the entry's level (0); the XML file shows
    // a line feed of the text as ";".
    struct Case {
        const char* program;
        const char* console;
        const char* xml;
    };
    for (const Case& c :
         {Case{"vco", "\nno free grid found in memory(1) \n\nexceptions in ModellApplication::init() caught!\n",
               "<line level=\"0\" description= \"no free grid found in memory(1) ;\"/>"},
          Case{"vzo", "\nno free memory for creating grids \nexceptions in ModellApplication::init() caught!\n",
               "<line level=\"0\" description= \"no free memory for creating grids \"/>"}}) {
        SCOPED_TRACE(c.program);
        test::ScratchDir dir;
        // A control file the program would otherwise begin to read.
        test::SmallBasin().Write(dir);
        const auto r = test::RunCommand(
            test::ShellQuote(FLUVOR_ALLOCATION_DRIVER) + " " + c.program + " basin.ctl </dev/null", dir.path());
        EXPECT_EQ(r.exitCode, 1) << r.output;
        EXPECT_NE(r.output.find(c.console), std::string::npos) << r.output;
        const std::string xml = test::ReadFile(dir.file("Fluvor_Diag.xml"));
        EXPECT_NE(xml.find(c.xml), std::string::npos) << xml;
        EXPECT_NE(xml.find("Program aborted with exit code 1"), std::string::npos) << xml;
    }
}

}  // namespace
}  // namespace fluvor
