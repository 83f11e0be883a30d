// The soil model's root uptake in runs of the demo basin: the land uses' own
// root parameters reach the real evapotranspiration a user reads, and the
// ratio of real to potential transpiration drives the irrigation by that
// ratio.
#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "mpi/demo_basin.h"
#include "mpi/demo_irrigation.h"
#include "support/test_support.h"

namespace fluvor {
namespace {

using test::ScratchDir;

// Every "HReduDry = 3.45" of the demo's land-use table set to the given text.
std::string WithHReduDry(std::string control, const std::string& value) {
    const std::string key = "HReduDry = 3.45;";
    int replaced = 0;
    for (std::size_t at = control.find(key); at != std::string::npos; at = control.find(key, at + 1), ++replaced)
        control.replace(at, key.size(), "HReduDry = " + value + ";");
    EXPECT_GE(replaced, 1);
    return control;
}

// The sum over a statistics file's rows of the sub-basins' values (the
// columns between the date and the domain mean): the domain mean's five
// digits can round a change in one sub-basin away.
double SubBasinTotal(const std::string& text) {
    double total = 0;
    const auto lines = test::SplitLines(text);
    for (std::size_t k = 3; k < lines.size(); ++k) {
        std::vector<std::string> fields;
        std::stringstream row(lines[k]);
        for (std::string field; std::getline(row, field, '\t');) fields.push_back(field);
        for (std::size_t c = 4; c + 1 < fields.size(); ++c) total += std::atof(fields[c].c_str());
    }
    return total;
}

test::RunResult RunDemo(const ScratchDir& dir) {
    return test::RunCommand(test::ShellQuote(test::ProgramPath("fluvorvzo64")) + " demo.ctl </dev/null", dir.path());
}

// Dry stress from a suction of 0.3 m on (nearly the whole pore space) in
// place of 3.45 m: the same day transpires less, and the statistics show it.
TEST(RootUptakeRun, ALandUsesHReduDryChangesItsRealEvapotranspiration) {
    double etr[2] = {}, evar[2] = {};
    std::string files[2];
    for (int k = 0; k < 2; ++k) {
        ScratchDir dir;
        test::CopyShortDemoBasin(dir, 1, "", true);
        if (k == 1) test::WriteFile(dir.file("demo.ctl"), WithHReduDry(test::ReadFile(dir.file("demo.ctl")), "0.3"));
        const auto r = RunDemo(dir);
        ASSERT_EQ(r.exitCode, 0) << r.output;
        files[k] = test::ReadFile(dir.file("output/etr.sta"));
        etr[k] = SubBasinTotal(files[k]);
        evar[k] = SubBasinTotal(test::ReadFile(dir.file("output/evar.sta")));
    }
    EXPECT_GT(etr[0], 0);
    EXPECT_GE(evar[0], 0);
    EXPECT_NE(files[0], files[1]);
    EXPECT_LT(etr[1], etr[0]);
}

// Irrigation by the ratio ETR/ETP (method 4, groundwater): with dry stress
// from 0.3 m of suction on, the transpiration falls short of its potential
// and the rule irrigates.
TEST(RootUptakeRun, IrrigationByTheTranspirationRatioFiresOnADryColumn) {
    ScratchDir dir;
    test::CopyShortDemoBasin(dir, 1, "", true);
    test::SwitchOnDemoIrrigation(dir, WithHReduDry(test::ReadFile(dir.file("demo.ctl")), "0.3"),
                                 "irr_gw.sta 2001\nirr_sw.sta 2001\n", "1\n10 ratio 4 1 0.95\n",
                                 [](int) { return 10; });
    const auto r = RunDemo(dir);
    ASSERT_EQ(r.exitCode, 0) << r.output;
    EXPECT_GT(SubBasinTotal(test::ReadFile(dir.file("output/irr_gw.sta"))), 0);
}

}  // namespace
}  // namespace fluvor
