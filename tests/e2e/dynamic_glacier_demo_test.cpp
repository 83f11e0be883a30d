// The demo's dynamic-glacier variant (glacier.ctl) in the program: the
// generator writes it beside the main control file, which keeps the
// silting-up and surface routing models that refuse the glacier grids, and
// the variant runs through an annual update. The update gives each glacier the
// volume of its area by volume-area scaling (V = c A^gamma, Bahr et al. 1997,
// with the demo's c 28.5 and gamma 1.36) and, once the year's balance has
// changed the volume, the area that volume scales to.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <regex>
#include <string>

#include "support/test_support.h"

namespace fluvor {
namespace {

namespace fs = std::filesystem;
using test::ReadFile;
using test::ScratchDir;

TEST(DynamicGlacierDemo, VariantRunsThroughTheAnnualUpdateBesideTheMainDemo) {
    ScratchDir dir("glacier-demo");
    const fs::path basin = dir.path() / "basin";
    // Coarse cells and three days; surface routing on in the main demo too.
    const auto made = test::RunCommand(
        "python3 " + test::ShellQuote((fs::path(FLUVOR_SOURCE_DIR) / "examples" / "demo" / "generate.py").string()) +
            " --ncols 13 --nrows 10 --cellsize 2000 --hours 72 --out " + test::ShellQuote(basin.string()) +
            " --models water_works,glacier,irrigation,heat_transfer,tracer,surface_routing,dynamic_glacier",
        dir.path());
    ASSERT_EQ(made.exitCode, 0) << made.output;
    fs::create_directories(basin / "output" / "grids");

    // The main demo keeps its static glacier and both refusing models.
    const std::string main = ReadFile((basin / "demo.ctl").string());
    EXPECT_NE(main.find("[SiltingUpModel]\n1 "), std::string::npos);
    EXPECT_NE(main.find("[SurfaceRoutingModel]\n1 "), std::string::npos);
    EXPECT_EQ(main.find("GlacierizedCells"), std::string::npos);

    // The demo's first days are dry: snow falls all of 1 January, so the
    // glaciers gain mass. The update at the end of the second day instead of
    // 30 September.
    std::string precipitation;
    for (const std::string& row : test::SplitLines(ReadFile((basin / "stations/precipitation.dat").string())))
        precipitation += (row.rfind("2025 01 01 ", 0) == 0 ? row.substr(0, 14) + " 1.0 1.5 2.5" : row) + "\n";
    test::WriteFile((basin / "stations/precipitation.dat").string(), precipitation);
    std::string control = ReadFile((basin / "glacier.ctl").string());
    const std::string evaluation = "30 9      # evaluation day and month";
    ASSERT_NE(control.find(evaluation), std::string::npos);
    control.replace(control.find(evaluation), evaluation.size(), "2 1       # evaluation day and month");
    test::WriteFile((basin / "glacier.ctl").string(), control);
    const test::RunResult run = test::RunCommand(
        "OMP_NUM_THREADS=2 " + test::ShellQuote(test::ProgramPath("fluvorvzo64")) + " glacier.ctl </dev/null",
        basin);
    ASSERT_EQ(run.exitCode, 0) << run.output;

    const std::string diag = ReadFile((basin / "Fluvor_Diag.xml").string());
    const std::regex line(
        "Glacier:\t(\\d+);Old Volume:\t([^;]+);New Volume:\t([^;]+);Old Area:\t([^;]+);New Area:\t([^;]+);");
    int glaciers = 0;
    for (std::sregex_iterator m(diag.begin(), diag.end(), line), end; m != end; ++m, ++glaciers) {
        const double oldVolume = std::stod((*m)[2]), newVolume = std::stod((*m)[3]);
        const double oldArea = std::stod((*m)[4]), newArea = std::stod((*m)[5]);
        SCOPED_TRACE((*m)[0].str());
        // The diagnostics print six significant digits.
        EXPECT_NEAR(oldVolume, 28.5 * std::pow(oldArea, 1.36), 1e-5 * oldVolume);
        EXPECT_NEAR(newArea, std::pow(newVolume / 28.5, 1 / 1.36), 1e-5 * newArea);
        EXPECT_GT(newVolume, oldVolume);
        EXPECT_GT(newArea, oldArea);
    }
    // The generator's two glaciers of the coarse valley.
    EXPECT_EQ(glaciers, 2);
    EXPECT_NE(diag.find("glaciers changed"), std::string::npos);
    for (const char* file : {"output/massbalance_glac.sta", "output/firn.sta", "output/qglac.sta"})
        EXPECT_TRUE(fs::exists(basin / file)) << file;
}

}  // namespace
}  // namespace fluvor
