// The irrigation model in a run of the demo basin with the soil model on.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "mpi/demo_basin.h"
#include "support/soil_model_demo.h"
#include "support/test_support.h"

namespace fluvor {
namespace {

using test::ScratchDir;

// The zone grid of the demo with every cell of the basin given code.
std::string IrrigationCodeGrid(const std::string& zones, int code) {
    std::istringstream in(zones);
    std::ostringstream out;
    std::string line;
    for (int i = 0; i < 6 && std::getline(in, line); ++i) out << line << "\n";
    std::string value;
    int n = 0;
    while (in >> value) out << (value == "-9999" ? value : std::to_string(code)) << (++n % 100 == 0 ? "\n" : " ");
    return out.str();
}

TEST(IrrigationRun, SwitchedOnWithoutRoutingEndsWith60) {
    // Irrigation was the last model present only as its section; it runs now,
    // and without the routing it has no river to take its water from.
    ScratchDir dir;
    test::CopyShortDemoBasin(dir, 1);
    std::string control = test::WithSoilModel(test::ReadFile(dir.file("demo.ctl")), "40 50");
    ASSERT_FALSE(control.empty());
    // The demo's own irrigation gives way to the one of this test.
    test::RemoveDemoGridAndSection(control, "irrigation_codes", "[irrigation_table]");
    const std::string off = "[irrigation]\n0         # switch\n$time\n";
    ASSERT_NE(control.find(off), std::string::npos);
    control.replace(control.find(off), off.size(),
                    "[irrigation]\n1\n$time\nirr_gw.sta 2\nirr_sw.sta 2\n\n"
                    "[irrigation_table]\n1\n10 drip 3 2 100 50\n");
    test::AddDemoStandardGrids(control, "grids/irr.asc  irrigation_codes  fillcode = 0  readcode = 1  writecode = 0\n");
    test::WriteFile(dir.file("demo.ctl"), control);
    test::WriteFile(dir.file("grids/irr.asc"), IrrigationCodeGrid(test::ReadFile(dir.file("grids/zones.asc")), 10));
    const auto r = test::RunCommand(test::ShellQuote(test::ProgramPath("fluvorvzo64")) + " demo.ctl </dev/null",
                                    dir.path());
    EXPECT_EQ(r.exitCode, 60) << r.output;
    const std::string log = r.output + test::ReadFile(dir.file("modell_0.log"));
    EXPECT_NE(log.find("if irrigation is modelled, also routing has to be modelled!\n(Adress of array "
                            "maxirrig[] is NULL"),
              std::string::npos)
        << log;
    EXPECT_EQ(r.output.find("reached end of simulation"), std::string::npos);
}

}  // namespace
}  // namespace fluvor
