// The grid and stack operations of modelobject as the models call them: names
// below the configured directories, every output format, hole filling against
// the zone grid, and Ctrl-C kept out while a file is read or written.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <signal.h>

#include <cmath>
#include <filesystem>

#include "framework/grid_table.h"
#include "framework/model_object.h"
#include "framework/row_column_range.h"
#include "grid_test_support.h"
#include "gridio/grid_file_header.h"

namespace fluvor {
namespace {

using ::testing::HasSubstr;
using test::BinaryGridFile;
using test::BinaryValueAt;
using test::DiagCapture;
using test::GridRows;
using test::MakeGrid;
using test::ReadFile;
using test::Rows;
using test::SmallRows;
using test::ThrownCode;
using test::WriteFile;

// Each test gets a fresh model over a temporary directory with in/ to read from and out/ to write
// to, a grid of 3 rows by 4 columns, and a zone grid in table entry 1 whose one nodata cell, row 1
// column 4, lies outside the area.
class ModelObjectGridIoTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::filesystem::create_directories(diag.dir.path() / "in");
        std::filesystem::create_directories(diag.dir.path() / "out");
        // Saved before the change below, since TearDown needs it: the working directory belongs to
        // the whole process, and a later test would otherwise start in this one's temporary
        // directory.
        previousDirectory = std::filesystem::current_path();
        // The hole-filling log goes to the working directory.
        std::filesystem::current_path(diag.dir.path());
        // In("") and Out("") give the two directories with their trailing slash, so a plain file
        // name can be appended directly to either of them.
        model = std::make_unique<modelobject>(&diag.writer, "", false, false, false, In(""), Out(""), nullptr,
                                              nullptr, nullptr, 0, nullptr);
        model->name = "TestModel";
        model->ncols = 4;
        model->nrows = 3;
        model->xll = 1000;
        model->yll = 2000;
        model->cellsize = 10;
        model->nodata = -9999;
        model->firstOwnRow = 1;
        model->lastOwnRow = 3;
        model->gridTable = &table;
        // The holes test and the netCDF test depend on this entry; tests that expect row 1 column
        // 4 to come back with its own value take it out first.
        table[1].grid = zones->Rows();
        table[1].fileName = "in/zones.asc";
    }
    void TearDown() override {
        model->DeleteModule();
        std::filesystem::current_path(previousDirectory);
    }

    std::string In(const std::string& name) const { return diag.dir.path().string() + "/in/" + name; }
    std::string Out(const std::string& name) const { return diag.dir.path().string() + "/out/" + name; }

    // Starts from a null pointer and lets the model allocate the grid, copies the values out and
    // frees the grid again. The bounds 3 and 4 are fixed, so a test that changes ncols or nrows
    // has to call ReadGridFile itself.
    Rows ReadWhole(const std::string& name, int fillMode = 0, double defaultValue = 0, bool nearest = true) {
        double** grid = nullptr;
        model->ReadGridFile(name, grid, fillMode, true, true, defaultValue, nearest, false, false, false);
        const Rows rows = GridRows(grid, 3, 4);
        model->free_matrix(grid, 1, 3, 1, 4);
        return rows;
    }

    // The model keeps the addresses of the writer, the table and the zone rows. Members are
    // destroyed in reverse order of declaration, so it has to stay declared after all three.
    DiagCapture diag;
    GridTable table;
    std::unique_ptr<GridBuffer> zones = MakeGrid({{1, 1, 1, -9999}, {1, 1, 1, 1}, {1, 1, 1, 1}});
    std::unique_ptr<modelobject> model;
    std::filesystem::path previousDirectory;
};

TEST_F(ModelObjectGridIoTest, ReadsBelowTheInitialStateDirectory) {
    WriteFile(In("g.asc"), "ncols 4\nnrows 3\nxllcorner 1000\nyllcorner 2000\ncellsize 10\nnodata_value -9999\n"
                           "1.5 2 -3.25 4\n5 -9999 7 8.125\n9 10 11 1e-3\n");
    EXPECT_EQ(ReadWhole("g.asc"), SmallRows());
    // Compared for equality, not for a substring: a plain read reports this one line and nothing
    // else. The check has to come before the second read below, which adds to the console.
    EXPECT_EQ(diag.Console(), "reading " + In("g.asc") + " for TestModel...\n");
    EXPECT_EQ(model->gridFileHeader[kHeaderNcols], 4);
    EXPECT_EQ(model->gridFileHeader[kHeaderNodata], -9999);
    // An absolute name is taken as it is.
    EXPECT_EQ(ReadWhole(In("g.asc")), SmallRows());
}

TEST_F(ModelObjectGridIoTest, FillsHolesInsideTheZoneGrid) {
    WriteFile(In("g.asc"), "ncols 4\nnrows 3\nxllcorner 1000\nyllcorner 2000\ncellsize 10\nnodata_value -9999\n"
                           "1 2 3 4\n5 -9999 7 8\n9 10 11 12\n");
    // The hole takes row 1, column 2 (ring 1 starts above it); the cell
    // outside the zone grid is cleared because there was a hole.
    EXPECT_EQ(ReadWhole("g.asc", 1), (Rows{{1, 2, 3, -9999}, {5, 2, 7, 8}, {9, 10, 11, 12}}));
    EXPECT_THAT(diag.Console(), HasSubstr("y: 2 x: 2in " + In("g.asc") + ": -9999 replaced by 2\n"));
    EXPECT_THAT(ReadFile("modell_0.log"), HasSubstr("y: 2 x: 2  in " + In("g.asc") + " -9999.000000 replaced by"));
    // Mode 2 puts the default value 0.5 into the hole instead of a neighbour's value, and row 1
    // column 4 is cleared just as in mode 1.
    EXPECT_EQ(ReadWhole("g.asc", 2, 0.5), (Rows{{1, 2, 3, -9999}, {5, 0.5, 7, 8}, {9, 10, 11, 12}}));
    // Mode 0 leaves the hole at -9999 and also keeps the 4 outside the zone grid, so the clearing
    // belongs to the filling and not to reading an ASCII grid as such.
    EXPECT_EQ(ReadWhole("g.asc", 0), (Rows{{1, 2, 3, 4}, {5, -9999, 7, 8}, {9, 10, 11, 12}}));

    // A read that fails hands no grid back (and keeps none allocated).
    table[1].grid = nullptr;
    double** grid = nullptr;
    // Filling has to look at the zone grid to tell a hole from a cell outside, so mode 1 without
    // that grid ends with code 25.
    EXPECT_EQ(ThrownCode([&] { model->ReadGridFile("g.asc", grid, 1, true, false, 0, true, false, false, false); }),
              25);
    EXPECT_EQ(grid, nullptr);
}

TEST_F(ModelObjectGridIoTest, ReadsIntoAGridTheCallerHolds) {
    WriteFile(In("g.bin"), BinaryGridFile({4, 3, 1000, 2000, 10, -9999}, SmallRows(), true));
    const auto held = MakeGrid({{0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}});
    // A separate variable is needed because ReadGridFile takes the pointer by reference and may
    // set it; here, with allocation off, it has to write into the rows of held.
    double** grid = held->Rows();
    model->ReadGridFile("g.bin", grid, 0, false, false, 0, false, false, false, false);
    EXPECT_EQ(GridRows(grid, 3, 4), SmallRows());

    // Rows the caller does not hold stay absent; the others are filled.
    double* second = grid[2];
    grid[2] = nullptr;
    model->ReadGridFile("g.bin", grid, 0, false, false, 0, false, false, false, false);
    EXPECT_EQ(grid[2], nullptr);
    // Puts the row back so that held has its complete set of row pointers again before it is
    // destroyed.
    grid[2] = second;

    double** none = nullptr;
    // With allocation switched off a null grid leaves no place for the values, which is code 22
    // and not a silent allocation.
    EXPECT_EQ(ThrownCode([&] { model->ReadGridFile("g.bin", none, 0, false, false, 0, false, false, false, false); }),
              22);
    EXPECT_THAT(diag.Console(), HasSubstr("error reading grid " + In("g.bin") +
                                          " no memory allocated (pointer given to function is NULL)\n"));
}

TEST_F(ModelObjectGridIoTest, NetcdfAddressesGetTheDirectoryAndGifRastersTheReference) {
    // Output is sent to the input directory for this test, so that the file written next is found
    // by a read that gives no directory.
    model->DefaultOutputDirectory = In("");
    const auto source = MakeGrid(SmallRows());
    model->WriteGridFile("temperature", source->Rows(), false, true, true);
    ASSERT_TRUE(std::filesystem::exists(In("temperature.nc")));
    // netCDF fields are masked by the zone grid.
    Rows masked = SmallRows();
    // Row 1 column 4 holds 4 in the source but is nodata in the zone grid. The default fill mode 0
    // is used below, so this masking happens without any hole filling.
    masked[0][3] = -9999;
    // The address is a file name followed by the variable in angle brackets and an index. The
    // directory has to go in front of the file part, and the console line checked below names that
    // part alone.
    EXPECT_EQ(ReadWhole("temperature.nc<temperature>0"), masked);
    EXPECT_THAT(diag.Console(), HasSubstr("reading " + In("temperature.nc") + " for TestModel..."));

    // A GIF of 23 x 17 cells placed at the default reference onto a model grid
    // of the same cells: each cell is its palette index, mapped.
    model->ncols = 23;
    model->nrows = 17;
    model->xll = 255000;
    model->yll = -160000;
    model->cellsize = 1000;
    // Null and zeros select the default reference. Its left edge of 255000, checked below, equals
    // the xll set above, and the cell size is the same, so model cells and raster cells coincide
    // one to one.
    model->SetInputGridGeoReference(nullptr, 0, 0, 0);
    // The zone grid has just 3 by 4 cells; with the model now at 17 by 23, looking up a zone for
    // each cell would run past its end.
    table[1].grid = nullptr;
    double** grid = nullptr;
    model->ReadGridFile(std::string(FLUVOR_TEST_DATA_DIR) + "/gif/palette16.gif", grid, 0, true, false, 0, false,
                        false, false, false);
    EXPECT_EQ(model->foreignXll, 255000);
    EXPECT_EQ(grid[1][1], 0);  // index 0
    // Column 5 has palette index 1, which is mapped to gifF1 * exp(gifX1 * 1), while index 0 above
    // stays 0 and does not become gifF1 * exp(0).
    EXPECT_DOUBLE_EQ(grid[1][5], model->gifF1 * std::exp(model->gifX1 * 1));
    model->free_matrix(grid, 1, 17, 1, 23);
}

TEST_F(ModelObjectGridIoTest, WritesEachFormatBelowTheOutputDirectory) {
    const auto grid = MakeGrid(SmallRows());
    model->WriteGridFile("a.asc", grid->Rows(), true, false, false);
    model->WriteGridFile("s.bin", grid->Rows(), false, false, false);
    model->WriteGridFile("d.bin", grid->Rows(), false, true, false);
    // The ASCII flag is set as well, yet the result is n.nc: the netCDF flag takes precedence over
    // the other two.
    model->WriteGridFile("n", grid->Rows(), true, true, true);
    EXPECT_THAT(ReadFile(Out("a.asc")), ::testing::StartsWith("ncols\t4\nnrows\t3\nxllcorner\t1000.000000\n"));
    // A binary file is twelve header values followed by the 3 * 4 cells, 24 numbers in one width:
    // 96 bytes as 32-bit and 192 bytes as 64-bit values.
    EXPECT_EQ(ReadFile(Out("s.bin")).size(), 24u * 4);
    EXPECT_EQ(ReadFile(Out("d.bin")).size(), 24u * 8);
    EXPECT_TRUE(std::filesystem::exists(Out("n.nc")));
    // s.bin is left out because a value such as 1e-3 has no exact 32-bit form and would not
    // compare equal after the round trip.
    for (const char* name : {"a.asc", "d.bin"}) EXPECT_EQ(ReadWhole(Out(name)), SmallRows()) << name;
    // Reading netCDF masks by the zone grid, which would turn the 4 in row 1 column 4 into -9999.
    table[1].grid = nullptr;
    EXPECT_EQ(ReadWhole(Out("n.nc<n>0")), SmallRows());
}

TEST_F(ModelObjectGridIoTest, BinaryStatisticsUseTheValidColumnsAndTheRelativeCellAreas) {
    const auto grid = MakeGrid({{1, 2, 3, 4}, {5, 6, 7, 8}, {9, 10, 11, 12}});
    const auto areas = MakeGrid({{1, 2, 1, 1}, {1, 1, 1, 1}, {3, 1, 1, 1}});
    // Indexed by row number from 1, so element 0 is a filler. A last column below the first, as in
    // {0, -1}, means that the row has no valid column.
    std::vector<RowColumnRange> ranges = {{0, -1}, {1, 2}, {0, -1}, {1, 1}};
    model->rowColumnRange = ranges.data();
    model->relCellArea = areas->Rows();
    model->WriteGridFileMasked("m.bin", grid->Rows(), false, true, false);
    // Row 1: 1 (weight 1) and 2 (weight 2); row 2: no valid column, so all
    // four with weight 1 - but masking cleared them; row 3: 9 with weight 3.
    const double count = 1 + 2 + 3, sum = 1 + 4 + 27;
    const std::string bytes = ReadFile(Out("m.bin"));
    EXPECT_EQ(BinaryValueAt(bytes, kHeaderCount, true), count);
    // Weights enter the count, sum and mean but not the extremes: the maximum is 9 and not 9 * 3 =
    // 27. The mean is 32 / 6, weighted sum over weighted count.
    EXPECT_EQ(BinaryValueAt(bytes, kHeaderMin, true), 1);
    EXPECT_EQ(BinaryValueAt(bytes, kHeaderMax, true), 9);
    EXPECT_EQ(BinaryValueAt(bytes, kHeaderSum, true), sum);
    EXPECT_DOUBLE_EQ(BinaryValueAt(bytes, kHeaderMean, true), sum / count);
    EXPECT_EQ(model->gridFileHeader[kHeaderSum], sum);
    // The masked writer works on the caller's grid itself: cells outside the valid columns are
    // nodata afterwards, in memory as well as in the file.
    EXPECT_EQ(GridRows(grid->Rows(), 3, 4),
              (Rows{{1, 2, -9999, -9999}, {-9999, -9999, -9999, -9999}, {9, -9999, -9999, -9999}}));

    // The unmasked writer takes every value of a row without valid columns.
    const auto full = MakeGrid({{1, 2, 3, 4}, {5, 6, 7, 8}, {9, 10, 11, 12}});
    model->WriteGridFile("u.bin", full->Rows(), false, true, false);
    // Row 1 gives 1 + 2 * 2 = 5, row 2 all of 5 + 6 + 7 + 8 = 26 and row 3 gives 9 * 3 = 27, so
    // the sum is 58.
    EXPECT_EQ(BinaryValueAt(ReadFile(Out("u.bin")), kHeaderSum, true), 1 + 4 + 26 + 27);
    // The vector is local and is gone when TearDown calls DeleteModule, so the model must not keep
    // its address.
    model->rowColumnRange = nullptr;
}

TEST_F(ModelObjectGridIoTest, StacksRoundTripInEachFormat) {
    double*** stack = model->matrix3d(1, 3, 0, 4, 2, 3);
    // The values are multiples of one half and at most 35, which 32-bit floats hold exactly, so
    // s32.bin can be compared for equality like the others.
    for (int r = 1; r <= 3; ++r)
        for (int c = 1; c <= 4; ++c)
            for (int k = 0; k <= 2; ++k) stack[r][c][k] = r * 10 + c + k * 0.5;
    const struct {
        const char* name;
        bool ascii, asDouble, netcdf;
        const char* file;
    } cases[] = {{"s.asc", true, false, false, "s.asc"},
                 {"s32.bin", false, false, false, "s32.bin"},
                 {"s64.bin", false, true, false, "s64.bin"},
                 {"snc", false, true, true, "snc.nc"}};
    for (const auto& c : cases) {
        // The 2 is the highest level and not the number of levels: levels 0 to 2 are written,
        // three per cell, and ReadStackFile returns the same 2.
        model->WriteStackFile(c.name, stack, 2, c.ascii, c.asDouble, c.netcdf);
        double*** back = nullptr;
        EXPECT_EQ(model->ReadStackFile(Out(c.file), back, false), 2) << c.name;
        for (int r = 1; r <= 3; ++r)
            for (int col = 1; col <= 4; ++col)
                for (int k = 0; k <= 2; ++k) EXPECT_EQ(back[r][col][k], stack[r][col][k]) << c.name;
        model->free_matrix3d(back, 1, 3);
    }
    model->free_matrix3d(stack, 1, 3);
}

// With netCDF output on, a grid or stack is written as its name followed by
// ".nc": a reader given the name the control file gives reads that file, as
// the run of the same control file continued from the state does, unless a
// file of the name itself exists, which is read as given.
TEST_F(ModelObjectGridIoTest, ANameWithoutItsFileReadsTheNetcdfFileWrittenForIt) {
    // Otherwise the netCDF read would mask row 1 column 4 and the comparison with SmallRows would
    // fail.
    table[1].grid = nullptr;
    const auto grid = MakeGrid(SmallRows());
    model->WriteGridFile("g.asc", grid->Rows(), false, true, true);
    double*** stack = model->matrix3d(1, 3, 0, 4, 1, 3);
    for (int r = 1; r <= 3; ++r)
        for (int c = 1; c <= 4; ++c)
            for (int k = 0; k <= 1; ++k) stack[r][c][k] = r * 10 + c + k * 0.5;
    model->WriteStackFile("s.stack", stack, 1, false, true, true);
    ASSERT_FALSE(std::filesystem::exists(Out("g.asc")));
    ASSERT_FALSE(std::filesystem::exists(Out("s.stack")));
    const auto stackValue = [&](const std::string& name, int r, int c, int k) {
        double*** back = nullptr;
        EXPECT_EQ(model->ReadStackFile(name, back, false), 1) << name;
        // If the read gave nothing back, NaN compares unequal to every expected value, so the test
        // fails at the check instead of following a null pointer.
        const double value = back ? back[r][c][k] : std::nan("");
        if (back) model->free_matrix3d(back, 1, 3);
        return value;
    };

    EXPECT_EQ(ReadWhole(Out("g.asc")), SmallRows());
    EXPECT_EQ(stackValue(Out("s.stack"), 3, 4, 1), 34.5);
    const auto state = MakeGrid({{0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}});
    // The state reader has to find g.asc.nc under the name g.asc too; the zeros put in state
    // beforehand show that the values really come from the file.
    EXPECT_TRUE(model->ReadStateGridIfWritten(Out("g.asc"), state->Rows(), -1e9, "a state", "none"));
    EXPECT_EQ(GridRows(state->Rows(), 3, 4), SmallRows());

    // Files of the names themselves.
    WriteFile(Out("g.asc"), "ncols 4\nnrows 3\nxllcorner 1000\nyllcorner 2000\ncellsize 10\nnodata_value -9999\n"
                            "1 1 1 1\n1 1 1 1\n1 1 1 1\n");
    // The netCDF file still holds 34.5 at this cell, so the 7 tells which of the two files the
    // last read took.
    stack[3][4][1] = 7;
    model->WriteStackFile("s.stack", stack, 1, true, true, false);
    model->free_matrix3d(stack, 1, 3);
    EXPECT_EQ(ReadWhole(Out("g.asc")), (Rows{{1, 1, 1, 1}, {1, 1, 1, 1}, {1, 1, 1, 1}}));
    EXPECT_EQ(stackValue(Out("s.stack"), 3, 4, 1), 7);
}

// The type a signal handler may write. The test raises no SIGINT; the handler serves as an address
// that can be recognised when the current setting is queried.
volatile sig_atomic_t interrupts = 0;
void CountInterrupt(int) { interrupts = interrupts + 1; }

TEST_F(ModelObjectGridIoTest, CtrlCIsRestoredAfterReadsAndWrites) {
    struct sigaction own {}, seen {};
    own.sa_handler = CountInterrupt;
    sigemptyset(&own.sa_mask);
    sigaction(SIGINT, &own, nullptr);

    WriteFile(In("g.bin"), BinaryGridFile({4, 3, 1000, 2000, 10, -9999}, SmallRows(), true));
    ReadWhole("g.bin");
    // With a null new action sigaction changes nothing and just reports the handler in force.
    sigaction(SIGINT, nullptr, &seen);
    EXPECT_EQ(seen.sa_handler, &CountInterrupt);

    const auto grid = MakeGrid(SmallRows());
    model->WriteGridFile("g.asc", grid->Rows(), true, false, false);
    double*** stack = nullptr;
    // The failing path matters as much as the others: the read leaves by an exception with code
    // 21, and the caller's handler has to be back by then too.
    EXPECT_EQ(ThrownCode([&] { model->ReadStackFile("missing", stack, false); }), 21);
    sigaction(SIGINT, nullptr, &seen);
    EXPECT_EQ(seen.sa_handler, &CountInterrupt);

    // Signal settings are shared by the whole process, so the default is put back for the tests
    // that run after this one.
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    sigaction(SIGINT, &fallback, nullptr);
}

}  // namespace
}  // namespace fluvor
