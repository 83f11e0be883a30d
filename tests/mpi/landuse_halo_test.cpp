// The land-use layer grids and the land-use parameter grids carry their
// owners' values in the halo rows of every process, as a model reading the
// neighbours of its cells expects.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mpi/mpi_run.h"
#include "support/ascii_grid.h"
#include "support/test_support.h"
#include "unit/config/config_fixture.h"

namespace fluvor {
namespace {

using test::ScratchDir;

// Runs the landuse_halo worker on three processes over a 9 by 6 basin and judges it by its printed
// lines alone: the worker reports, per process and grid, how many halo cells differ, and the test
// counts the reports of none.
TEST(MpiLanduseHalo, LayerAndParameterGridsOfTwoLayersMatchTheirOwners) {
    constexpr int kCols = 6, kRows = 9;
    std::vector<double> zones, dem, landuse;
    for (int r = 1; r <= kRows; ++r)
        for (int c = 1; c <= kCols; ++c) {
            // One cell in each of the first, fifth and last rows lies outside the basin, so nodata
            // cells take part too; the elevations stay defined there.
            const bool outside = (r == 1 && c == 1) || (r == 5 && c == 6) || (r == 9 && c == 2);
            zones.push_back(outside ? -9999 : 1 + (c > 3));
            dem.push_back(400 + 60 * r + 15 * c);
            // Multilayer types 1 (grass over forest) and 2 (forest alone),
            // mixed so that every row holds both.
            landuse.push_back(outside ? -9999 : 1 + (r + c) % 2);
        }
    // Both land uses share these values, so only LAI (1 and 5 against 7 and 9) tells grass from
    // forest in the tables.
    const std::string keys = " RootDist = 1; TReduWet = 1; HReduDry = 3; Albedo = 0.2 0.3; rsc = 50 70;"
                             " Z0 = 0.05 0.5; VCF = 0.5 1; RootDepth = 0.2 0.5; AltDep = 0.025 0.025;";
    // Type 2 has no second layer (-9999), so the grids of layer 2 have a land use only where r + c
    // is even.
    const std::string tables =
        "[multilayer_landuse]\n2\n1 mixed { Landuse_Layers = 10, 20; }\n2 forest { Landuse_Layers = 20, -9999; }\n"
        "[landuse_table]\n2\n"
        "10 grass { method = VariableDayCount; JulDays = 100 200; LAI = 1 5;" + keys + " }\n"
        "20 forest { method = VariableDayCount; JulDays = 100 200; LAI = 7 9;" + keys + " }\n";
    std::string control = test::BasinControl("2\nlanduse.asc landuse 0\nalbedo.asc albedo 0\n");
    // The 18 characters replaced are the empty section searched for: 15 of its header, a line
    // break, the 0 and another line break. Changing the searched text means changing this count.
    control.replace(control.find("[landuse_table]\n0\n"), 18, tables);

    ScratchDir dir;
    const std::string folder = dir.file("");
    test::WriteFile(dir.file("run.ctl"), "[output_interval]\n6\n0\n0\n60\nInitialStateDirectory = " + folder +
                                             "\nDefaultOutputDirectory = " + folder + "\n\n" + control);
    test::WriteFile(dir.file("zones.asc"), test::AsciiGridText(kCols, kRows, zones));
    test::WriteFile(dir.file("dem.asc"), test::AsciiGridText(kCols, kRows, dem));
    test::WriteFile(dir.file("landuse.asc"), test::AsciiGridText(kCols, kRows, landuse));
    test::WriteFile(dir.file("albedo.asc"), test::AsciiGridText(kCols, kRows, std::vector<double>(zones.size(), 0.2)));
    test::WriteFile(dir.file("MpiSpeedFactor.dat"), "1\n");

    std::string grids;
    for (const char* name : {"landuse1", "landuse2", "SurfaceEvaporationResistance"}) grids += std::string(" ") + name;
    // Six parameters in two layers make 12 names, with the three above 15 grids.
    for (const char* base : {"root_depth", "vegetation_coverage_degree", "leaf_area_index", "SurfaceCanopyResistance",
                             "SurfaceIntercepResistance", "RoughnessLength"})
        for (const char* layer : {"1", "2"}) grids += std::string(" ") + base + layer;
    const auto r = test::RunCommand(
        test::MpiCommand(3, test::WorkerPath("landuse_halo"), test::ShellQuote(dir.file("run.ctl")) + grids),
        dir.path());
    EXPECT_EQ(r.exitCode, 0) << r.output;
    // Every process reported every grid with no halo cell differing.
    std::size_t clean = 0;
    // The comma and space before the 0 keep a count such as 10 from matching.
    for (const std::string& line : test::SplitLines(r.output)) clean += line.find(" halo cells, 0 differ") != std::string::npos;
    // Three processes times 15 grids give 45 lines; a grid that a process leaves unreported fails
    // the test as a differing one does.
    EXPECT_EQ(clean, 3u * 15) << r.output;
}

}  // namespace
}  // namespace fluvor
