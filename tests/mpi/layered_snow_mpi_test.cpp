// Layered snow on the soil in fluvormpi64 with two and three processes writes
// what fluvorvzo64 writes: the demo basin's first hours of snow and thaw with
// heat transfer and five snow layers.
#include <gtest/gtest.h>

#include <algorithm>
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

}  // namespace
}  // namespace fluvor
