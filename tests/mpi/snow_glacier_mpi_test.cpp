// Snow slides and the glacier runoff of fluvormpi64 write what fluvorvzo64
// writes: the demo basin with a small glacier on its highest cells and a slide
// method, whose slides and glacier sums need cells of every process.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "mpi/demo_basin.h"
#include "mpi/mpi_run.h"
#include "mpi/run_comparison.h"
#include "support/ascii_grid.h"

namespace fluvor {
namespace {

using test::ScratchDir;

void Replace(std::string& text, const std::string& from, const std::string& to) {
    const auto at = text.find(from);
    ASSERT_NE(at, std::string::npos) << from;
    text.replace(at, from.size(), to);
}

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
    // The demo's own glacier gives way to the one of this test.
    test::RemoveDemoGridAndSection(control, "ice_firn", "[ice_firn]");
    test::AddDemoStandardGrids(
        control, "grids/icefirn.asc  ice_firn  fillcode = 0  readcode = 1  writecode = 0\n"
                 "sf1  slidefraction1  fillcode = 0  readcode = 0  defaultValue = 0.1  writecode = 0\n"
                 "sf2  slidefraction2  fillcode = 0  readcode = 0  defaultValue = 0.2  writecode = 0\n"
                 "sf3  slidefraction3  fillcode = 0  readcode = 0  defaultValue = 0.3  writecode = 0\n"
                 "sf4  slidefraction4  fillcode = 0  readcode = 0  defaultValue = 0.4  writecode = 0\n" +
                     extraGrid);
    Replace(control, "1         # method: temperature index", "8         # method: index with slides");
    Replace(control, "0.0       # T0: melt threshold", "-6.0      # T0: melt threshold");
    Replace(control, "50\n0         # start without snow\n",
            "50\n0         # start without snow\nstemp.asc\n0\nstemp.sta 0\nsurf.asc\n0\nsurf.sta 0\n"
            "inmass.asc\n0\ninmass.sta 4024\nmobmass.asc\n0\nmobmass.sta 4024\ndepo.asc\n0\ndepo.sta 4024\n"
            "55\n1\n2\n0.05\n1\n1\n1\n");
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
