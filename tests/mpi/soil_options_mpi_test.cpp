// Options of the soil model under fluvormpi64 on one, two and three
// processes, against fluvorvzo64: the groundwater table a coupled partner
// gives every step (read into the rows of every process, its Balance and the
// baseflow written back through process 0), and drains with the snow
// model's permafrost (its thaw depth the groundwater model's frozen-depth
// grid, exchanged between the processes). Different by design: the storage
// content files, which every process writes for its own cells.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "mpi/run_comparison.h"
#include "mpi/soil_options_basins.h"

namespace fluvor {
namespace {

using test::ScratchDir;

void ExpectSameAsOpenMp(const ScratchDir& basin, const std::string& partner,
                        const std::vector<std::string>& mustCompare) {
    for (const int processes : {1, 2, 3}) {
        SCOPED_TRACE(processes);
        test::RunComparison r =
            test::CompareWithOpenMpRun(basin.path(), "demo.ctl", "grids/zones.asc", processes, partner);
        ASSERT_EQ(r.serialExit, 0) << r.output;
        ASSERT_EQ(r.mpiExit, 0) << r.output;
        std::erase_if(r.differences,
                      [](const std::string& d) { return d.rfind("output/storage_content_", 0) == 0; });
        EXPECT_TRUE(r.differences.empty()) << ::testing::PrintToString(r.differences);
        for (const std::string& file : mustCompare)
            EXPECT_NE(std::find(r.compared.begin(), r.compared.end(), file), r.compared.end()) << file;
    }
}

TEST(SoilOptionsMpi, PartnersGroundwaterTable) {
    ScratchDir basin;
    test::WriteExternalTableBasin(basin);
    ExpectSameAsOpenMp(basin, "partner.sh", {"1.balance.asc", "3.baseflow.asc"});
}

TEST(SoilOptionsMpi, DrainsAndPermafrost) {
    ScratchDir basin;
    std::string control = test::WriteGeneratedBasin(basin, 6, "groundwater");
    test::AddDrainsAndPermafrost(control, false);
    test::WriteFile(basin.file("demo.ctl"), control);
    ExpectSameAsOpenMp(basin, "", {"output/qdrain.sta", "output/thaw.sta"});
}

}  // namespace
}  // namespace fluvor
