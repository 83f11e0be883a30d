// Layered snow on the soil in fluvormpi64 with two and three processes writes
// what fluvorvzo64 writes: the demo basin's first hours of snow and thaw with
// heat transfer and five snow layers, under the temperature index and under
// the snow model's energy balance.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "mpi/demo_basin.h"
#include "mpi/layered_snow_basin.h"
#include "mpi/run_comparison.h"

namespace fluvor {
namespace {

using test::ScratchDir;

TEST(LayeredSnowMpi, DemoSnowAndThawEqualsTheOpenMpRun) {
    ScratchDir basin;
    test::CopyShortDemoBasin(basin, 1, test::LayeredSnowSections(), true);
    std::string t = test::ReadFile(basin.file("demo.ctl"));
    test::DropDemoLayeredSnowSections(t);
    test::ReplaceOnce(t, "23      # end hour", "9      # end hour");
    test::WriteFile(basin.file("demo.ctl"), t);
    test::WriteSnowThenThaw(basin);
    for (int processes = 2; processes <= 3; ++processes) {
        SCOPED_TRACE(std::to_string(processes) + " processes");
        const test::RunComparison r = test::CompareWithOpenMpRun(basin.path(), "demo.ctl", "grids/zones.asc", processes);
        ASSERT_EQ(r.serialExit, 0) << r.output;
        ASSERT_EQ(r.mpiExit, 0) << r.output;
        // Compared here: the snow, its layers and the runoff. The soil
        // model's per-process files (lower boundary temperatures, storage
        // content) and its temperature stack are left out: the programs
        // write them differently, and the snow layers neither read nor
        // change them beyond the top soil temperature.
        for (const char* file : {"output/swes.stack", "output/swel.stack", "output/tsnow.stack", "output/thick.stack",
                                 "output/dens.stack", "output/upper.asc", "output/snowstor.sta", "output/qg.sta",
                                 "output/qsnow.sta"}) {
            EXPECT_NE(std::find(r.compared.begin(), r.compared.end(), file), r.compared.end()) << file;
            for (const std::string& d : r.differences) EXPECT_NE(d.rfind(file, 0), 0u) << d;
        }
    }
}

// The energy balance hands the pack its balance and surface temperature
// grids, which every process must see for its own cells as the one OpenMP
// run does: its sublimation and the surface temperatures it sets change the
// layers' ice and heat.
TEST(LayeredSnowMpi, EnergyBalanceSnowAndThawEqualsTheOpenMpRun) {
    ScratchDir basin;
    test::CopyShortDemoBasin(basin, 1, test::LayeredSnowSections(), true);
    std::string t = test::ReadFile(basin.file("demo.ctl"));
    test::DropDemoLayeredSnowSections(t);
    test::ReplaceOnce(t, "1         # method: temperature index", "5         # method: energy balance");
    test::ReplaceOnce(t, "0         # start without snow\n",
                      "0         # start without snow\n"
                      "snowtemp.asc\n3\nsnowtemp.sta 2001\nsurftemp.asc\n3\nsurftemp.sta 2001\n"
                      "inmass.asc\n0\ninmass.sta 0\nmobmass.asc\n0\nmobmass.sta 0\ndepo.asc\n0\ndepo.sta 0\n"
                      "55\n1\n30\n0.01\n1     # LWINcorr\n1     # LWOUTcorr\n1     # EnBalScaling\n");
    test::ReplaceOnce(t, "23      # end hour", "9      # end hour");
    test::WriteFile(basin.file("demo.ctl"), t);
    test::WriteSnowThenThaw(basin);
    for (int processes = 2; processes <= 3; ++processes) {
        SCOPED_TRACE(std::to_string(processes) + " processes");
        std::string upper, temperatures;
        const test::RunComparison r = test::CompareWithOpenMpRun(
            basin.path(), "demo.ctl", "grids/zones.asc", processes, "", [&](const std::filesystem::path& run) {
                upper = test::ReadFile(run / "output" / "upper.asc");
                temperatures = test::ReadFile(run / "output" / "surftemp.sta");
            });
        ASSERT_EQ(r.serialExit, 0) << r.output;
        ASSERT_EQ(r.mpiExit, 0) << r.output;
        // As above, the soil model's per-process files are left out.
        for (const char* file : {"output/swes.stack", "output/swel.stack", "output/tsnow.stack", "output/thick.stack",
                                 "output/dens.stack", "output/upper.asc", "output/snowtemp.asc", "output/surftemp.asc",
                                 "output/snowtemp.sta", "output/surftemp.sta", "output/snowstor.sta",
                                 "output/qg.sta", "output/qsnow.sta"}) {
            EXPECT_NE(std::find(r.compared.begin(), r.compared.end(), file), r.compared.end()) << file;
            for (const std::string& d : r.differences) EXPECT_NE(d.rfind(file, 0), 0u) << d;
        }
        // Snow still lies in the stacks of some cells at the end: their
        // uppermost layer is one of the five.
        test::BinaryGrid grid;
        ASSERT_TRUE(test::ParseBinaryGrid(upper, grid));
        EXPECT_GT(std::count_if(grid.cells.begin(), grid.cells.end(), [](double v) { return v >= 1 && v <= 5; }), 10);
        // The balance gave the snow surfaces temperatures, in kelvin: in
        // the frost far below the melting point, in the thaw near it.
        EXPECT_NE(temperatures.find("\t25"), std::string::npos) << temperatures;
        EXPECT_NE(temperatures.find("\t27"), std::string::npos) << temperatures;
    }
}

}  // namespace
}  // namespace fluvor
