/*
 * Writes stacks of levels as ASCII, float32, float64 and netCDF, reads them back, and pins the
 * file layouts, the geometry check and the codes and messages of failures. Most cells come from
 * the formula Value(), so a result can be checked without the stack that was written. OpenOnly()
 * goes as far as opening, where format, header, length and geometry are checked; ReadAndCheck()
 * goes on to the cells. The codes expected are 21 for a file that does not open, 22 for one that
 * cannot be read and 24 for another geometry.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "framework/memory_handling.h"
#include "grid_test_support.h"
#include "gridio/netcdf_grid_reader.h"
#include "gridio/netcdf_grid_writer.h"
#include "gridio/stack_file_reader.h"
#include "gridio/stack_file_writer.h"

namespace fluvor {
namespace {

using ::testing::HasSubstr;
using test::BinaryValueAt;
using test::BinaryValues;
using test::DiagCapture;
using test::ReadFile;
using test::SmallModel;
using test::Stack;
using test::ThrownCode;
using test::WriteFile;

// Distinct values per row, column and level; level values stay exact in
// float32 and in "%g".
double Value(int r, int c, int k) { return r * 100 + c + k * 0.25; }

// Levels run from 0 to lastLevel inclusive, so lastLevel 2 means three values per cell; row 2,
// column 3, level 1 holds 203.25.
void FillStack(Stack& stack, const GridGeometry& model, int lastLevel) {
    for (int r = 1; r <= model.nrows; ++r)
        for (int c = 1; c <= model.ncols; ++c)
            for (int k = 0; k <= lastLevel; ++k) stack.Cells()[r][c][k] = Value(r, c, k);
}

// Readers opened here share the netCDF reader and the diagnostics of the fixture, so what one test
// reads under a netCDF name can affect a later read of that name within the same test.
class StackFileTest : public test::GridFileTest {
protected:

    // The directory is passed with its trailing slash, as it goes before relative names unchanged;
    // an absolute name such as /dev/zero keeps its own path. The model name and the zones file
    // only matter for the text of geometry messages.
    std::unique_ptr<StackFileReader> OpenOnly(const std::string& name, const GridGeometry& model) {
        auto reader = std::make_unique<StackFileReader>(&diag.writer, model, "SoilModel", "in/zones.asc", &netcdf);
        reader->Open(name, diag.dir.path().string() + "/");
        return reader;
    }

    // Reads name whole; returns L and checks every value against Value().
    int ReadAndCheck(const std::string& name, const GridGeometry& model) {
        const auto reader = OpenOnly(name, model);
        // The last level is known once the file is open, and the stack must be sized by it before
        // the cells are read.
        const int lastLevel = reader->LastLevel();
        Stack stack(model.nrows, model.ncols, lastLevel);
        reader->ReadWholeStack(stack.Cells());
        reader->Close("FATAL: error closing stack (3) ");
        for (int r = 1; r <= model.nrows; ++r)
            for (int c = 1; c <= model.ncols; ++c)
                for (int k = 0; k <= lastLevel; ++k)
                    EXPECT_EQ(stack.Cells()[r][c][k], Value(r, c, k)) << name << " " << r << "," << c << "," << k;
        return lastLevel;
    }
};

TEST_F(StackFileTest, EachFormatRoundTrips) {
    const GridGeometry model = SmallModel();
    NetcdfGridWriter netcdfWriter(&diag.writer);
    // Last level 0 is the smallest stack, with one value per cell; 2 shows that levels are kept
    // apart.
    for (const int lastLevel : {0, 2}) {
        Stack stack(model.nrows, model.ncols, lastLevel);
        FillStack(stack, model, lastLevel);
        WriteAsciiStack(Path("s.asc"), stack.Cells(), lastLevel, model, &diag.writer);
        WriteBinaryStack(Path("s32.bin"), stack.Cells(), lastLevel, model, false, &diag.writer);
        WriteBinaryStack(Path("s64.bin"), stack.Cells(), lastLevel, model, true, &diag.writer);
        // The name changes with the level count because the netCDF reader keeps a file known by
        // its name. The writer gets the name without the extension, which the reading below adds.
        const std::string nc = "s" + std::to_string(lastLevel);
        WriteNetcdfStack(netcdfWriter, Path(nc), stack.Cells(), lastLevel, model, true, nullptr, nullptr);
        for (const std::string& name : {std::string("s.asc"), std::string("s32.bin"), std::string("s64.bin"),
                                        nc + ".nc"})
            EXPECT_EQ(ReadAndCheck(name, model), lastLevel) << name;
    }
}

// GIS tools and xarray write NaN as a float field's missing value, which
// equals nothing: the cells holding it are the model's no-data all the same.
TEST_F(StackFileTest, ANetcdfStackWithNanAsItsMissingValue) {
    const GridGeometry model = SmallModel();
    Stack stack(model.nrows, model.ncols, 1);
    FillStack(stack, model, 1);
    NetcdfGridWriter netcdfWriter(&diag.writer);
    WriteNetcdfStack(netcdfWriter, Path("s"), stack.Cells(), 1, model, true, nullptr, nullptr);
    // The test needs ncdump and ncgen on the path: the file is turned into text, edited there and
    // built again, which puts NaN in places the writer filled with numbers.
    const auto dumped = test::RunCommand("ncdump s.nc", diag.dir.path());
    ASSERT_EQ(dumped.exitCode, 0) << dumped.output;
    // The missing value becomes NaN, and so does the value of row 2, col 3,
    // level 1 (stored over t = level, x = column, y = row).
    std::string cdl = dumped.output;
    // A whole double is dumped with a bare trailing dot, here as "-9999.", hence the cast to int
    // and the dot added by hand.
    const std::string missing = std::string(":missing_value = ") + std::to_string(static_cast<int>(model.nodata)) + ".";
    // Asserting first ends the test with the dump in the message; replace() at npos would throw
    // instead.
    ASSERT_NE(cdl.find(missing), std::string::npos) << cdl;
    cdl.replace(cdl.find(missing), missing.size(), ":missing_value = NaN");
    // The cell reads 203.25 in the dump, and no other cell of the stack has that value.
    const std::string cell = std::to_string(static_cast<int>(Value(2, 3, 1))) + ".25";
    ASSERT_NE(cdl.find(cell), std::string::npos) << cdl;
    cdl.replace(cdl.find(cell), cell.size(), "NaN");
    WriteFile(Path("nan.cdl"), cdl);
    const auto made = test::RunCommand("ncgen -k nc4 -o nan.nc nan.cdl", diag.dir.path());
    ASSERT_EQ(made.exitCode, 0) << made.output;

    const auto reader = OpenOnly("nan.nc", model);
    Stack read(model.nrows, model.ncols, reader->LastLevel());
    reader->ReadWholeStack(read.Cells());
    for (int r = 1; r <= model.nrows; ++r)
        for (int c = 1; c <= model.ncols; ++c)
            for (int k = 0; k <= 1; ++k)
                EXPECT_EQ(read.Cells()[r][c][k], r == 2 && c == 3 && k == 1 ? model.nodata : Value(r, c, k))
                    << r << "," << c << "," << k;
}

// Pins the text file byte by byte and the binary file by place: twelve header values, then the
// levels of each cell together, cell after cell along the row.
TEST_F(StackFileTest, FileLayouts) {
    const GridGeometry model{2, 1, 1000.5, 2000, 10, -9999};
    Stack stack(1, 2, 2);
    stack.Cells()[1][1][0] = 1;
    stack.Cells()[1][1][1] = 2.5;
    // Together with 123456789 below this shows the short notation: 1e-07 gets an exponent, and
    // 123456789 is cut to six digits as 1.23457e+08.
    stack.Cells()[1][1][2] = 1e-7;
    stack.Cells()[1][2][0] = -9999;
    stack.Cells()[1][2][1] = 4;
    stack.Cells()[1][2][2] = 123456789;
    WriteAsciiStack(Path("s.asc"), stack.Cells(), 2, model, &diag.writer);
    EXPECT_EQ(ReadFile(Path("s.asc")),
              "stack_ncols\t2.000000\nnrows\t1.000000\nxll\t1000.500000\nyll\t2000.000000\ncs\t10.000000\n"
              "nodata\t-9999.000000\ncnt\t0.000000\nmin\t0.000000\nmax\t0.000000\nsum\t0.000000\n"
              "average\t0.000000\nnumlevels\t2.000000\n"
              "1\n2.5\n1e-07\n-9999\n4\n1.23457e+08\n");
    // With the double switch every digit a double needs, in the same notation.
    stack.Cells()[1][1][1] = 0.1 + 0.2;
    // 0.1 + 0.2 is 0.30000000000000004 as a double, which six digits would show as 0.3.
    WriteAsciiStack(Path("s.asc"), stack.Cells(), 2, model, &diag.writer, true);
    const std::string exact = ReadFile(Path("s.asc"));
    // 19 is the length of the last header line with its tab and line end, so the comparison starts
    // at the first cell value.
    EXPECT_EQ(exact.substr(exact.find("numlevels\t2.000000\n") + 19),
              "1\n0.30000000000000004\n1e-07\n-9999\n4\n1.23456789e+08\n");
    for (const bool asDouble : {false, true}) {
        WriteBinaryStack(Path("s.bin"), stack.Cells(), 2, model, asDouble, &diag.writer);
        const std::string bytes = ReadFile(Path("s.bin"));
        // Twelve header values and 1 x 2 cells of three levels make 18 values: 72 bytes as
        // float32, 144 as float64.
        ASSERT_EQ(bytes.size(), (12u + 6u) * (asDouble ? 8 : 4));
        const double header[12] = {2, 1, 1000.5, 2000, 10, -9999, 0, 0, 0, 0, 0, 2};
        // These header values, 1000.5 included, are exact in float32, so both precisions can be
        // compared for equality.
        for (std::size_t i = 0; i < 12; ++i) EXPECT_EQ(BinaryValueAt(bytes, i, asDouble), header[i]);
        // Cell (r, c), level k at 12 + ((r - 1) * ncols + (c - 1)) * (L + 1) + k.
        EXPECT_EQ(BinaryValueAt(bytes, 12 + 1 * 3 + 1, asDouble), 4);
    }
}

TEST_F(StackFileTest, AnAbsentRowIsWrittenAsNodata) {
    const GridGeometry model{1, 2, 0, 0, 1, -9999};
    Stack stack(2, 1, 1);
    double** row = stack.Cells()[1];
    // A null row pointer is how a caller marks a row as absent; the writers must put no-data for
    // each of its levels.
    stack.Cells()[1] = nullptr;
    stack.Cells()[2][1][0] = 5;
    stack.Cells()[2][1][1] = 6;
    WriteAsciiStack(Path("s.asc"), stack.Cells(), 1, model, &diag.writer);
    WriteBinaryStack(Path("s.bin"), stack.Cells(), 1, model, true, &diag.writer);
    // The row goes back before the stack is destroyed, so that the stack is whole again by then.
    stack.Cells()[1] = row;
    EXPECT_THAT(ReadFile(Path("s.asc")), ::testing::EndsWith("numlevels\t1.000000\n-9999\n-9999\n5\n6\n"));
    const std::string bytes = ReadFile(Path("s.bin"));
    // Value 12 is the first after the header: row 1, level 0. Value 15 is row 2, level 1, from 12
    // + 1 * 2 + 1.
    EXPECT_EQ(BinaryValueAt(bytes, 12, true), -9999);
    EXPECT_EQ(BinaryValueAt(bytes, 15, true), 6);
}

TEST_F(StackFileTest, AnyFileBeginningWithStackIsAnAsciiStack) {
    // Apart from the leading "stack" the labels are arbitrary, so the header values must be taken
    // by their place. The twelfth, 0, is the last level. Blanks instead of line ends separate the
    // cells.
    WriteFile(Path("s.txt"),
              "stackXY 4 b 3 c 1000 d 2000 e 10 f -9999 g 0 h 0 i 0 j 0 k 0 l 0\n" + [] {
                  std::string values;
                  for (int r = 1; r <= 3; ++r)
                      for (int c = 1; c <= 4; ++c) values += std::to_string(Value(r, c, 0)) + " ";
                  return values;
              }());
    EXPECT_EQ(ReadAndCheck("s.txt", SmallModel()), 0);
}

TEST_F(StackFileTest, ASmallFloat32StackIsRead) {
    // One cell with one level: 52 bytes, less than a float64 header.
    const GridGeometry model{1, 1, 0, 0, 1, -9999};
    // Thirteen float32 values are 52 bytes, where a float64 header alone takes 96; trying float64
    // first must not end in a read error.
    WriteFile(Path("tiny.bin"), BinaryValues({1, 1, 0, 0, 1, -9999, 0, 0, 0, 0, 0, 0, 7.5}, false));
    const auto reader = OpenOnly("tiny.bin", model);
    EXPECT_EQ(reader->Format(), GridFormat::Float32);
    Stack stack(1, 1, 0);
    reader->ReadWholeStack(stack.Cells());
    EXPECT_EQ(stack.Cells()[1][1][0], 7.5);

    // Seven values are 28 bytes, short of even the 48 of a float32 header, so no format is left to
    // try.
    WriteFile(Path("tiny2.bin"), BinaryValues({1, 1, 0, 0, 1, -9999, 0}, false));
    ExpectFailure([&] { OpenOnly("tiny2.bin", model); }, 22, "error reading from " + Path("tiny2.bin") + "\n");
}

// A run whose no-data value is not -9999 writes it into header value 6 of its
// binary stacks and reads them back, in either precision; with levels 0 and
// values 0 the float32 header's mean and last level make its float64 view
// show 0 in place 6, which must not make it a float64 stack.
TEST_F(StackFileTest, BinaryStacksWithTheModelsOwnNodataValue) {
    // Place 6 of the float64 view covers bytes 40 to 47, which are float32 values 11 and 12. With
    // last level 0 both are zero and look like a no-data value of 0; with last level 2 they do
    // not.
    for (const double nodata : {-1.0, 0.0})
        for (const bool asDouble : {false, true})
            for (const int lastLevel : {0, 2}) {
                SCOPED_TRACE("no-data " + std::to_string(nodata) + (asDouble ? ", float64" : ", float32") +
                             ", last level " + std::to_string(lastLevel));
                GridGeometry model = SmallModel();
                model.nodata = nodata;
                Stack stack(model.nrows, model.ncols, lastLevel);
                // The smallest cell value is 101, so no cell coincides with either no-data value.
                FillStack(stack, model, lastLevel);
                WriteBinaryStack(Path("own.bin"), stack.Cells(), lastLevel, model, asDouble, &diag.writer);
                // The format is checked by itself, so a wrong guess is reported as such and not
                // just as wrong cell values.
                EXPECT_EQ(OpenOnly("own.bin", model)->Format(), asDouble ? GridFormat::Float64 : GridFormat::Float32);
                EXPECT_EQ(ReadAndCheck("own.bin", model), lastLevel);
            }
}

TEST_F(StackFileTest, GeometryMustMatchExactly) {
    const GridGeometry model = SmallModel();
    // A no-data value the grid reader would accept (the file's is lower than
    // the model's) is another geometry for stacks.
    WriteFile(Path("nodata.bin"), BinaryValues({4, 3, 1000, 2000, 10, -9999, 0, 0, 0, 0, 0, 0}, true) +
                                      BinaryValues(std::vector<double>(12, 1.0), true));
    // The file is left as it is and only the model changes: -1 against the -9999 in the header is
    // refused, and the same file then opens for the unchanged model.
    GridGeometry otherNodata = model;
    otherNodata.nodata = -1;
    ExpectFailure([&] { OpenOnly("nodata.bin", otherNodata); }, 24, "has not the specified grid measures");
    EXPECT_EQ(OpenOnly("nodata.bin", model)->LastLevel(), 0) << "the same file fits a model with -9999";
    Stack stack(3, 4, 0);
    FillStack(stack, model, 0);
    WriteAsciiStack(Path("s.asc"), stack.Cells(), 0, model, &diag.writer);
    std::string text = ReadFile(Path("s.asc"));
    // The twelve characters replaced end before the decimals, so the header then reads
    // -9998.000000.
    text.replace(text.find("nodata\t-9999"), 12, "nodata\t-9998");
    WriteFile(Path("other.asc"), text);
    // Each pair in the message gives the model's value first and the file's second. The path
    // appears twice, the second time cut to its last 35 characters.
    ExpectFailure([&] { OpenOnly("other.asc", model); }, 24,
                  Path("other.asc") + " has not the specified grid measures (in SoilModel)\nin/zones.asc " +
                      std::string(Path("other.asc")).substr(Path("other.asc").size() - 35) +
                      "\n4 4\n3 3\n1000 1000\n2000 2000\n10 10\n-9999 -9998\n");

    GridGeometry shifted = model;
    // One unit is only a tenth of the cell size of 10, yet it must be refused: the check has no
    // tolerance in cells.
    shifted.yll = 2001;
    ExpectFailure([&] { OpenOnly("s.asc", shifted); }, 24, "has not the specified grid measures");

    NetcdfGridWriter netcdfWriter(&diag.writer);
    WriteNetcdfStack(netcdfWriter, Path("s"), stack.Cells(), 0, model, false, nullptr, nullptr);
    ExpectFailure([&] { OpenOnly("s.nc", shifted); }, 24,
                  "\nError: " + Path("s.nc") + " has not the specified stack measures (in SoilModel)\nin/zones.asc "
                  "<--vs.--> " + Path("s.nc") + "\n expected ncols: 4 <-> read from stack: 4\n expected nrows: 3 "
                  "<-> read from stack: 3\n expected xll:   1000 <-> read from stack: 1000\n expected yll:   2001 "
                  "<-> read from stack: 2000\n expected cs:10 <-> read from stack: 10\n expected levels:0 <-> read "
                  "from stack: 1\n\n netCDF stacks that are not meteorologic input data must still match");
}

// A state stack keeps the model's corner only as its format holds it (a
// float32 header rounds 9990013.5 to 9990014 and 32500013 to 32500012, netCDF
// coordinates are read as whole numbers, -1000.5 as -1000): the stack is
// the model's all the same. One a cell off is refused, its message giving
// both values in full.
TEST_F(StackFileTest, ACornerIsComparedAsTheStacksFormatHoldsIt) {
    // Float32 steps by 1 above 8388608 and by 2 above 16777216. That is why 9990013.5 loses its
    // half and 32500013 its last unit; the third corner tests negative halves and the fourth a
    // grid in degrees.
    const GridGeometry corners[] = {{4, 3, 600000, 9990013.5, 1000, -9999},
                                    {4, 3, 32500013, 5200000, 1000, -9999},
                                    {4, 3, -1000.5, -2000.5, 10, -9999},
                                    {4, 3, 7.0041666667, 46.0041666667, 0.0083333333333, -9999}};
    NetcdfGridWriter netcdfWriter(&diag.writer);
    int written = 0;
    for (const GridGeometry& model : corners) {
        SCOPED_TRACE("corner " + std::to_string(model.xll) + " " + std::to_string(model.yll));
        // A netCDF file stays known to the reader by its name: each corner
        // writes its own.
        const std::string nc = "s" + std::to_string(++written);
        Stack stack(model.nrows, model.ncols, 1);
        FillStack(stack, model, 1);
        WriteAsciiStack(Path("s.asc"), stack.Cells(), 1, model, &diag.writer);
        WriteBinaryStack(Path("s32.bin"), stack.Cells(), 1, model, false, &diag.writer);
        WriteBinaryStack(Path("s64.bin"), stack.Cells(), 1, model, true, &diag.writer);
        WriteNetcdfStack(netcdfWriter, Path(nc), stack.Cells(), 1, model, true, nullptr, nullptr);
        for (const std::string& name : {std::string("s.asc"), std::string("s32.bin"), std::string("s64.bin"), nc + ".nc"}) {
            // -1 is what ThrownCode gives when nothing was thrown. The level count is checked
            // inside the call, so a refused file and a wrong count are reported apart.
            EXPECT_EQ(ThrownCode([&] { EXPECT_EQ(ReadAndCheck(name, model), 1) << name; }), -1)
                << name << "\n" << diag.Console();
            // Corners are compared by their whole part: a degree grid a cell
            // off is told by a shift of a whole degree.
            GridGeometry shifted = model;
            // The shift is one cell for the first three corners. The cell of the degree grid is
            // about 0.0083, so there the maximum makes it 1.
            shifted.yll += std::max(model.cellsize, 1.0);
            ExpectFailure([&] { OpenOnly(name, shifted); }, 24, "measures");
        }
    }
    GridGeometry model = corners[0];
    Stack stack(model.nrows, model.ncols, 0);
    FillStack(stack, model, 0);
    WriteBinaryStack(Path("s32.bin"), stack.Cells(), 0, model, false, &diag.writer);
    // The model now lies one cell of 1000 north of the file. The message must show 9991013.5
    // undiminished beside the 9990014 that the float32 header holds.
    model.yll = 9991013.5;
    ExpectFailure([&] { OpenOnly("s32.bin", model); }, 24, "\n600000 600000\n9991013.5 9990014\n1000 1000\n");
    // The same corner read from netCDF is 9990013, as the half is dropped there and not rounded
    // up.
    WriteNetcdfStack(netcdfWriter, Path("n"), stack.Cells(), 0, corners[0], true, nullptr, nullptr);
    ExpectFailure([&] { OpenOnly("n.nc", model); }, 24,
                  "\n expected yll:   9991013.5 <-> read from stack: 9990013\n");
}

TEST_F(StackFileTest, BrokenFilesFailWithTheirMessages) {
    const GridGeometry model = SmallModel();
    ExpectFailure([&] { OpenOnly("missing.bin", model); }, 21, "error opening " + Path("missing.bin") + "\n");
    // A directory or a device is no stack; a file whose reading fails (the
    // process's memory, unmapped at offset 0) is a read error, not a format.
    std::filesystem::create_directory(Path("folder"));
    ExpectFailure([&] { OpenOnly("folder", model); }, 21, "error opening " + Path("folder") + "\n");
    // Reading this device never reaches an end, so it has to be turned down on opening and not by
    // its contents.
    ExpectFailure([&] { OpenOnly("/dev/zero", model); }, 21, "error opening /dev/zero\n");
    ExpectFailure([&] { OpenOnly("/proc/self/mem", model); }, 22, "error reading from /proc/self/mem\n");

    // 200 bytes are enough for a header in either precision, so this file fails by its contents
    // and not by its length.
    WriteFile(Path("unknown.bin"), std::string(200, 'x'));
    ExpectFailure([&] { OpenOnly("unknown.bin", model); }, 22,
                  "Error: could not recognize file format (ascii, single float or double float) for stack " +
                      Path("unknown.bin") + "\n");

    // A header cut short is a read error, not a geometry left from before.
    WriteFile(Path("cut.asc"), "stack_ncols\t4\nnrows\t3\nxll\t1000\nyll\t2000\ncs\t10\nnodata\t-9999\ncnt\t0\n");
    ExpectFailure([&] { OpenOnly("cut.asc", model); }, 22, "error reading ascii value #8 from " + Path("cut.asc"));
    // Counting starts at 1: "three" is the second header value and no number.
    WriteFile(Path("bad.asc"), "stack_ncols\t4\nnrows\tthree\n");
    ExpectFailure([&] { OpenOnly("bad.asc", model); }, 22, "error reading ascii value #2 from " + Path("bad.asc"));

    // The header is complete and its geometry fits; only the last level of -1 is refused, before
    // it could size anything.
    WriteFile(Path("levels.asc"), "stack_ncols 4 nrows 3 xll 1000 yll 2000 cs 10 nodata -9999 cnt 0 min 0 max 0 "
                                  "sum 0 average 0 numlevels -1\n");
    ExpectFailure([&] { OpenOnly("levels.asc", model); }, 22, "the number of levels in the header of");

    Stack stack(3, 4, 1);
    FillStack(stack, model, 1);
    WriteAsciiStack(Path("s.asc"), stack.Cells(), 1, model, &diag.writer);
    std::string text = ReadFile(Path("s.asc"));
    // 201 is row 2, column 1, level 0. The line ends around it keep the search from matching part
    // of another number, and the + 1 steps over the first of them.
    text.replace(text.find("\n201\n") + 1, 3, "abc");
    WriteFile(Path("value.asc"), text);
    ExpectFailure([&] { ReadAndCheck("value.asc", model); }, 22,
                  "error reading ascii stack " + Path("value.asc") + "at row 2, column 1, level 0\n");

    // Starts again from the intact file, since the text above was altered. 1e400 is well formed
    // but beyond the range of a double, so it needs a message of its own that quotes it.
    text = ReadFile(Path("s.asc"));
    text.replace(text.find("\n201\n") + 1, 3, "1e400");
    WriteFile(Path("value.asc"), text);
    ExpectFailure([&] { ReadAndCheck("value.asc", model); }, 22,
                  "error reading ascii stack " + Path("value.asc") + " in row 2, col 1, level 0: 1e400 is no finite "
                  "number\n");
    for (const bool asDouble : {false, true}) {
        Stack bad(3, 4, 1);
        FillStack(bad, model, 1);
        // The writer puts NaN into the file without failing, so it is the reader that must refuse
        // it and name the cell.
        bad.Cells()[3][2][1] = std::nan("");
        WriteBinaryStack(Path("nan.bin"), bad.Cells(), 1, model, asDouble, &diag.writer);
        ExpectFailure([&] { ReadAndCheck("nan.bin", model); }, 22,
                      std::string(asDouble ? "error reading double stack " : "error reading float stack ") +
                          Path("nan.bin") + " in row 3, col 2, level 1: nan is no finite number\n");
    }

    for (const bool asDouble : {false, true}) {
        WriteBinaryStack(Path("s.bin"), stack.Cells(), 1, model, asDouble, &diag.writer);
        std::string bytes = ReadFile(Path("s.bin"));
        // One byte less leaves the header and the first two rows whole. The last row is short, and
        // opening alone must already report it, before any cell is asked for.
        bytes.resize(bytes.size() - 1);
        WriteFile(Path("short.bin"), bytes);
        ExpectFailure([&] { OpenOnly("short.bin", model); }, 22,
                      std::string(asDouble ? "error reading double stack " : "error reading float stack ") +
                          Path("short.bin") + "at row 3\n");
    }
}

}  // namespace
}  // namespace fluvor
