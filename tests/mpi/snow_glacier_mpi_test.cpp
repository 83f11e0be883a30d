// Snow slides and the glacier runoff of fluvormpi64 write what fluvorvzo64
// writes: the demo basin with a small glacier on its highest cells and a slide
// method, whose slides and glacier sums need cells of every process.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "mpi/demo_basin.h"
#include "mpi/glacier_demo.h"
#include "mpi/mpi_run.h"
#include "mpi/run_comparison.h"
#include "support/ascii_grid.h"

namespace fluvor {
namespace {

using test::ScratchDir;

// The demo's highest cells become glacier: ice above the 97th percentile of
// the elevations, firn between the 94th and the 97th.
void AddGlacierGrid(const ScratchDir& basin) {
    const std::string demPath = basin.file("grids/dem.asc");
    const test::AsciiGrid dem = test::ReadAsciiGrid(demPath);
    std::vector<double> heights;
    for (const double v : dem.values)
        if (v != dem.nodata) heights.push_back(v);
    std::sort(heights.begin(), heights.end());
    const double firnFrom = heights[heights.size() * 94 / 100];
    const double iceFrom = heights[heights.size() * 97 / 100];
    const std::vector<std::string> lines = test::SplitLines(test::ReadFile(demPath));
    std::string text;
    for (int i = 0; i < 6; ++i) text += lines[static_cast<std::size_t>(i)] + "\n";
    for (int r = 1; r <= dem.nrows; ++r) {
        for (int c = 1; c <= dem.ncols; ++c) {
            const double h = dem.At(r, c);
            text += h == dem.nodata ? "-9999 " : (h >= iceFrom ? "1 " : (h >= firnFrom ? "2 " : "0 "));
        }
        text += "\n";
    }
    test::WriteFile(basin.file("grids/icefirn.asc"), text);
}

// Slide method 8 with a low slide slope, the glacier (method 1, the ice
// storages starting with outflow), and a melt threshold low enough for
// January.
void MakeGlacierDemo(const ScratchDir& basin, const std::string& extraGrid = "") {
    test::CopyShortDemoBasin(basin, 1,
                             "[ice_firn]\n1\n6\n4\n3\n1.2\n0.002\n0.004\n0.001\n0.003\n10\n100\n20\n0.3\n0.2\n0.1\n"
                             "firnmelt.asc\n0\nqfirn.sta 4024\nicemelt.asc\n0\nqice.sta 4024\nqglac.sta 4024\n");
    AddGlacierGrid(basin);
    std::string control = test::ReadFile(basin.file("demo.ctl"));
    test::UseSlideMethodWithGlaciers(control,
                                     "grids/icefirn.asc  ice_firn  fillcode = 0  readcode = 1  writecode = 0\n" + extraGrid);
    test::WriteFile(basin.file("demo.ctl"), control);
}

TEST(SnowGlacierMpi, SlidesAndGlacierRunoffEqualTheOpenMpRun) {
    ScratchDir basin;
    MakeGlacierDemo(basin);
    for (const int processes : {2, 3, 4}) {
        SCOPED_TRACE(std::to_string(processes) + " processes");
        const test::RunComparison r = test::CompareWithOpenMpRun(basin.path(), "demo.ctl", "grids/zones.asc",
                                                                 processes);
        test::ExpectSameOutputs(r, 8);
        for (const char* file : {"output/qglac.sta", "output/qice.sta", "output/qfirn.sta", "output/depo.sta",
                                 "output/inmass.sta", "output/snowstor.sta"})
            EXPECT_NE(std::find(r.compared.begin(), r.compared.end(), file), r.compared.end()) << file;
    }
}

}  // namespace
}  // namespace fluvor
