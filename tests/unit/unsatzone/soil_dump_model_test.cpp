/*
 * Runs the soil model on small basins in which layer 8 of some cells is filled far above
 * saturation, and checks what one sub-step with the dump mode on leaves behind: files in the
 * diagnostics directory, notes on the console, repaired water contents or a thrown code. The tests
 * set the dump mode and spoil theta after the model is made and before BeginSoilStep and
 * ComputeSoilSubStep, because the checks run on the state inside the step.
 */
#include <gtest/gtest.h>
#include <omp.h>

#include <filesystem>
#include <string>
#include <vector>

#include "unit/unsatzone/soil_model_fixture.h"
#include "unsatzone/soil_dump.h"

namespace fluvor {
namespace {

using test::SoilBasin;
using test::SoilBlock;
using test::SoilSection;

namespace fs = std::filesystem;

const std::string kLoam10 = SoilBlock(1, 10, 0.1);

std::vector<fs::path> DumpFiles(const fs::path& dir, const std::string& ending) {
    std::vector<fs::path> files;
    // The iterator gives no fixed order, so callers may test the number of files and each file by
    // itself, but not their sequence.
    for (const auto& e : fs::directory_iterator(dir))
        if (e.path().extension() == ending) files.push_back(e.path());
    return files;
}

std::size_t Count(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// Every cell of a 1 x 6 basin starts with a deep layer far above saturation,
// which the inner step cannot drain.
void Overfill(unsatzonmodellklasse& m, int cols) {
    for (int c = 1; c <= cols; ++c) m.theta.stack[1][c][8] = 5;
}

TEST(SoilDumpMode, LimitedDumpsWithRepair) {
    SoilBasin basin(1, 6, SoilSection().Text(), {kLoam10});
    int errorCode = -1;
    auto model = basin.Make(errorCode);
    ASSERT_EQ(errorCode, 0) << basin.Console();
    model->SelectWaterInputGrid(false);
    // A limit of 3 with six failing cells puts both sides of the limit into one sub-step.
    model->SetDumpMode(true, false, true, 3);
    Overfill(*model, 6);
    model->BeginSoilStep(0, 12, 7, 5, 1995, 0);
    model->ComputeSoilSubStep(0, 12, 7, 5, 1995, 1);

    const fs::path dir = basin.grids.diag.dir.path();
    const auto files = DumpFiles(dir, ".dmp");
    ASSERT_EQ(files.size(), 3u);
    SoilDumpSnapshot layout;
    // The snapshot is given the model's shape but no values, as it only serves to work out the
    // size each file must have.
    layout.Resize(model->layerCount, 0, model->landuseLayers);
    for (const fs::path& f : files) {
        const std::string name = f.filename().string();
        EXPECT_EQ(name.rfind("MPI_0_theta(8)_dump_row_1_col_", 0), 0u) << name;
        EXPECT_NE(name.find("_substep_1_1995050712.dmp"), std::string::npos) << name;
        EXPECT_EQ(fs::file_size(f), layout.BinarySize()) << name;
    }
    EXPECT_TRUE(DumpFiles(dir, ".dmp_asc").empty());  // neither heat transfer nor layered snow
    const std::string console = basin.Console();
    // Six cells are repaired but only three are noted; the third note also says that the run goes
    // on without further ones.
    EXPECT_EQ(Count(console, "-repairAfterDump active"), 3u) << console;
    EXPECT_EQ(Count(console, "continuing from now on"), 1u) << console;
    // Every cell was repaired, also those past the limit.
    const double thetaSat = model->soilTable[1].theta_sat[8];
    for (int c = 1; c <= 6; ++c) EXPECT_LE(model->theta.stack[1][c][8], thetaSat + 0.001) << c;
}

TEST(SoilDumpMode, CloseAfterDumpEndsTheSubStepOnTheCallingThread) {
    // Each of the four rows gets one bad cell, so several threads can fail at once. An exception
    // must not leave an OpenMP parallel region, so the code has to be thrown after it for this
    // catch to work.
    omp_set_num_threads(4);
    SoilBasin basin(4, 3, SoilSection().Text(), {kLoam10});
    int errorCode = -1;
    auto model = basin.Make(errorCode);
    ASSERT_EQ(errorCode, 0) << basin.Console();
    model->SelectWaterInputGrid(false);
    model->SetDumpMode(true, true, false, 0);
    for (int r = 1; r <= 4; ++r) model->theta.stack[r][2][8] = 5;
    int thrown = 0;
    try {
        model->BeginSoilStep(0, 12, 7, 5, 1995, 0);
        model->ComputeSoilSubStep(0, 12, 7, 5, 1995, 1);
    } catch (int code) {
        thrown = code;
    }
    // The thread setting outlasts the test, so it is put back for those that follow.
    omp_set_num_threads(1);
    EXPECT_EQ(thrown, 199);
    EXPECT_FALSE(DumpFiles(basin.grids.diag.dir.path(), ".dmp").empty());
    const std::string console = basin.Console();
    EXPECT_EQ(Count(console, "-closeAfterDump active"), 1u) << console;
}

TEST(SoilDumpMode, UnwritableDumpFileGivesOneWarning) {
    SoilBasin basin(1, 1, SoilSection().Text(), {kLoam10});
    int errorCode = -1;
    auto model = basin.Make(errorCode);
    ASSERT_EQ(errorCode, 0) << basin.Console();
    model->SelectWaterInputGrid(false);
    model->SetDumpMode(true, false, true, 0);
    Overfill(*model, 1);
    const std::string name = "MPI_0_theta(8)_dump_row_1_col_1_substep_1_1995050712.dmp";
    // Opening a directory for writing fails whatever rights the user has.
    fs::create_directory(basin.grids.diag.dir.file(name));  // a directory in the file's place
    model->BeginSoilStep(0, 12, 7, 5, 1995, 0);
    model->ComputeSoilSubStep(0, 12, 7, 5, 1995, 1);
    const std::string console = basin.Console();
    EXPECT_EQ(Count(console, "soil dump file " + name + " could not be written"), 1u) << console;
    EXPECT_EQ(Count(console, "-repairAfterDump active"), 0u) << console;  // no limit: silent repairs
}

}  // namespace
}  // namespace fluvor
