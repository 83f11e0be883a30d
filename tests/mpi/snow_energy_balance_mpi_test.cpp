// The energy balance of the snow model in fluvormpi64 writes what
// fluvorvzo64 writes: the demo basin's first winter days with snow method 5,
// its snow and surface temperatures written as grids and statistics.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
#include <utility>

#include "mpi/demo_basin.h"
#include "mpi/run_comparison.h"

namespace fluvor {
namespace {

using test::ScratchDir;

// The zone grid with every cell of the basin set to value.
std::string BasinGrid(const std::string& zones, const std::string& value) {
    std::istringstream in(zones);
    std::string line, out;
    for (int k = 0; k < 6 && std::getline(in, line); ++k) out += line + "\n";
    std::string word;
    while (std::getline(in, line)) {
        std::istringstream row(line);
        while (row >> word) out += (word == "-9999" ? word : value) + " ";
        out += "\n";
    }
    return out;
}

// Two dry, frosty January days on a snow cover read from state grids: the
// surface-temperature iteration, conduction into the pack and sublimation in
// every cell, split among three processes.
TEST(SnowEnergyBalanceMpi, DemoWinterDaysWithTheEnergyBalance) {
    ScratchDir basin;
    test::CopyShortDemoBasin(basin, 2);
    const std::filesystem::path control = basin.path() / "demo.ctl";
    std::string text = test::ReadFile(control);
    const std::string method = "1         # method: temperature index";
    const std::string last = "0         # start without snow\n";
    ASSERT_NE(text.find(method), std::string::npos);
    ASSERT_NE(text.find(last), std::string::npos);
    text.replace(text.find(method), method.size(), "5         # method: energy balance");
    text.replace(text.find(last), last.size(),
                 "1         # start from the state grids\n"
                 "snowtemp.asc\n10\nsnowtemp.sta 2024\nsurftemp.asc\n10\nsurftemp.sta 2024\n"
                 "inmass.asc\n0\ninmass.sta 0\nmobmass.asc\n0\nmobmass.sta 0\ndepo.asc\n0\ndepo.sta 0\n"
                 "55\n1\n30\n0.01\n1     # LWINcorr\n1     # LWOUTcorr\n1     # EnBalScaling\n");
    test::WriteFile(control, text);
    const std::string zones = test::ReadFile(basin.path() / "grids" / "zones.asc");
    for (const auto& [file, value] : {std::pair{"ssolid.asc", "80"}, std::pair{"sliquid.asc", "0"},
                                      std::pair{"snowstor.asc", "80"}, std::pair{"sday.asc", "0"},
                                      std::pair{"sage.asc", "3"}, std::pair{"snowtemp.asc", "268"},
                                      std::pair{"surftemp.asc", "265"}})
        test::WriteFile(basin.path() / file, BasinGrid(zones, value));
    // Three processes split the basin twice; the OpenMP run has two threads.
    std::string temperatures;
    const test::RunComparison r =
        test::CompareWithOpenMpRun(basin.path(), "demo.ctl", "grids/zones.asc", 3, "",
                                   [&](const std::filesystem::path& run) {
                                       temperatures = test::ReadFile(run / "output" / "snowtemp.sta");
                                   });
    test::ExpectSameOutputs(r, 8);
    std::string compared;
    for (const std::string& f : r.compared) compared += f + " ";
    for (const char* file : {"output/snowtemp.sta", "output/surftemp.sta", "output/snowstor.sta"})
        EXPECT_NE(std::find(r.compared.begin(), r.compared.end(), file), r.compared.end()) << file << compared;
    // The basin's snow had temperatures: the statistics hold kelvin, not 0.
    EXPECT_NE(temperatures.find("\t26"), std::string::npos) << temperatures;
}

}  // namespace
}  // namespace fluvor
