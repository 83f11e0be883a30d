#include "gridio/grid_file_reader.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <sstream>

#include "framework/model_object.h"
#include "grid_test_support.h"
#include "gridio/gif_value_mapping.h"
#include "gridio/grid_file_writer.h"
#include "gridio/netcdf_grid_reader.h"
#include "gridio/netcdf_grid_writer.h"

namespace fluvor {
namespace {

using ::testing::HasSubstr;
using test::BinaryGridFile;
using test::DiagCapture;
using test::GridRows;
using test::MakeGrid;
using test::ReadFile;
using test::Rows;
using test::SmallModel;
using test::SmallRows;
using test::ThrownCode;
using test::WriteFile;

const char* kSmallAscii =
    "ncols 4\nnrows 3\nxllcorner 1000\nyllcorner 2000\ncellsize 10\nnodata_value -9999\n"
    "1.5 2 -3.25 4\n5 -9999 7 8.125\n9 10 11 1e-3\n";

class GridFileReaderTest : public test::GridFileTest {
protected:
    std::string Dir() const { return diag.dir.path().string() + "/"; }

    // Opens name below the scratch directory and reads the whole grid.
    Rows Read(const std::string& name, const GridGeometry& geometry, ForeignRaster foreign = {},
              double** domain = nullptr) {
        GridFileReader reader(&diag.writer, geometry, "TestModel");
        reader.Open(name, Dir(), false);
        GridBuffer grid(nullptr, geometry.nrows, geometry.ncols, geometry.nodata);
        reader.ReadWholeGrid(grid.Rows(), foreign, GifMapping{}, &netcdf, domain);
        reader.Close();
        return GridRows(grid.Rows(), geometry.nrows, geometry.ncols);
    }

    // Opens name and hands the reader back.
    std::unique_ptr<GridFileReader> OpenOnly(const std::string& name, const GridGeometry& geometry) {
        auto reader = std::make_unique<GridFileReader>(&diag.writer, geometry, "TestModel");
        reader->Open(name, Dir(), false);
        return reader;
    }
};

TEST_F(GridFileReaderTest, RecognisesEachFormat) {
    const GridGeometry model = SmallModel();
    WriteFile(Path("lower.asc"), kSmallAscii);
    std::string upper = kSmallAscii;
    for (const char* word : {"ncols", "nrows", "xllcorner", "yllcorner", "cellsize", "nodata_value"}) {
        const auto at = upper.find(word);
        for (std::size_t i = 0; word[i]; ++i) upper[at + i] = static_cast<char>(std::toupper(word[i]));
    }
    WriteFile(Path("upper.asc"), upper);
    WriteFile(Path("single.bin"), BinaryGridFile({4, 3, 1000, 2000, 10, -9999}, SmallRows(), false));
    WriteFile(Path("double.bin"), BinaryGridFile({4, 3, 1000, 2000, 10, -9999}, SmallRows(), true));
    NetcdfGridWriter netcdfWriter(&diag.writer);
    const auto source = MakeGrid(SmallRows());
    WriteNetcdfGrid(netcdfWriter, Path("field"), source->Rows(), model, true, nullptr, nullptr);

    const struct {
        const char* name;
        GridFormat format;
    } cases[] = {{"lower.asc", GridFormat::Ascii},
                 {"upper.asc", GridFormat::Ascii},
                 {"single.bin", GridFormat::Float32},
                 {"double.bin", GridFormat::Float64},
                 {"field.nc", GridFormat::Netcdf}};
    for (const auto& c : cases) {
        const auto reader = OpenOnly(c.name, model);
        EXPECT_EQ(reader->Format(), c.format) << c.name;
        EXPECT_TRUE(reader->HasModelGeometry()) << c.name;
    }
    for (const char* name : {"lower.asc", "upper.asc", "double.bin", "field.nc"})
        EXPECT_EQ(Read(name, model), SmallRows()) << name;
    // float32 holds 8.125 and 1.5 exactly, 1e-3 rounded.
    Rows rounded = SmallRows();
    rounded[2][3] = static_cast<float>(1e-3);
    EXPECT_EQ(Read("single.bin", model), rounded);
}

// GIS tools write the header's keywords in either case and order, and give
// the lower-left cell by its centre or its corner: every spelling describes
// the same grid. The no-data value is -9999 when the header leaves it out.
TEST_F(GridFileReaderTest, AsciiHeadersAreReadByKeyword) {
    const std::string cells = "1.5 2 -3.25 4\n5 -9999 7 8.125\n9 10 11 1e-3\n";
    const char* const spellings[] = {
        "ncols 4\nnrows 3\nxllcorner 1000\nyllcorner 2000\ncellsize 10\nnodata_value -9999\n",
        "NCOLS 4\nNROWS 3\nXLLCORNER 1000\nYLLCORNER 2000\nCELLSIZE 10\nNODATA_VALUE -9999\n",
        "Ncols 4\nnRows 3\nXllCorner 1000\nYllCorner 2000\nCellSize 10\nNoData_Value -9999\n",
        "ncols 4\nnrows 3\nyllcorner 2000\nxllcorner 1000\ncellsize 10\nnodata_value -9999\n",
        "nodata_value -9999\ncellsize 10\nyllcorner 2000\nxllcorner 1000\nnrows 3\nncols 4\n",
        "ncols 4\nnrows 3\nxllcenter 1005\nyllcenter 2005\ncellsize 10\nnodata_value -9999\n",
        "ncols 4\nnrows 3\nxllcenter 1005\nyllcorner 2000\ncellsize 10\nnodata_value -9999\n",
        "ncols 4\nnrows 3\nXLLCENTER 1005\nYLLCENTER 2005\nCELLSIZE 10\n",
        "ncols 4\nnrows 3\nxllcorner 1000\nyllcorner 2000\ncellsize 10\n",
        "  ncols\t4\r\nnrows\t3\r\nxllcorner\t1000\r\nyllcorner\t2000\r\ncellsize\t10\r\n",
    };
    for (const char* header : spellings) {
        WriteFile(Path("g.asc"), header + cells);
        const auto reader = OpenOnly("g.asc", SmallModel());
        EXPECT_EQ(reader->Format(), GridFormat::Ascii) << header;
        const GridFileHeader& h = reader->Header();
        EXPECT_EQ(std::vector<double>(h.begin(), h.begin() + 6), (std::vector<double>{4, 3, 1000, 2000, 10, -9999}))
            << header;
        EXPECT_TRUE(reader->HasModelGeometry()) << header;
        EXPECT_EQ(Read("g.asc", SmallModel()), SmallRows()) << header;
    }
    // The corner is the centre less half a cell, before the geometry test
    // floors it: 12.5 is a corner at 10, not at 12.
    WriteFile(Path("c.asc"), "ncols 1\nnrows 1\nxllcenter 12.5\nyllcenter 7.5\ncellsize 5\n1\n");
    const auto centred = OpenOnly("c.asc", GridGeometry{1, 1, 10, 5, 5, -9999});
    EXPECT_TRUE(centred->HasModelGeometry());
    EXPECT_FALSE(OpenOnly("c.asc", GridGeometry{1, 1, 12, 7, 5, -9999})->HasModelGeometry());
}

// A header that does not say what the grid is ends the run naming the file
// and the keyword, whichever grid it heads.
TEST_F(GridFileReaderTest, AsciiHeadersThatDoNotDescribeTheGridAreRefused) {
    const std::string cells = "1 2 3 4\n5 6 7 8\n9 10 11 12\n";
    const struct {
        const char* header;
        const char* message;
    } cases[] = {
        {"ncols 4\nnrows 3\nxllcorner 1000\nyllcorner 2000\ndx 10\nnodata_value -9999\n",
         ": unknown keyword \"dx\""},
        {"ncols 4\nnrows 3\nxllcorner 1000\nyllcorner 2000\ncellsize 10\nNCOLS 4\n",
         ": the keyword \"NCOLS\" is repeated"},
        {"ncols 4\nnrows 3\nxllcorner 1000\nyllcorner 2000\nxllcenter 1005\ncellsize 10\n",
         ": the keyword \"xllcenter\" is repeated (as \"xllcorner\")"},
        {"ncols 4\nnrows 3\nxllcorner 1000\nyllcorner 2000\nnodata_value -9999\n",
         ": the header has no \"cellsize\""},
        {"nrows 3\nxllcorner 1000\nyllcorner 2000\ncellsize 10\n", ": the header has no \"ncols\""},
        {"ncols 4\nnrows 3\nxllcorner 1000\ncellsize 10\n",
         ": the header has no \"yllcorner\" or \"yllcenter\""},
        {"ncols 4\nnrows 3\nyllcorner 2000\ncellsize 10\n",
         ": the header has no \"xllcorner\" or \"xllcenter\""},
    };
    for (const auto& c : cases) {
        WriteFile(Path("h.asc"), c.header + cells);
        ExpectFailure([&] { OpenOnly("h.asc", SmallModel()); }, 22,
                      "error reading the header of ascii grid " + Path("h.asc") + c.message);
    }
}

TEST_F(GridFileReaderTest, TheFloat64TestComesFirst) {
    // A float32 header whose values 11 and 12 make bytes 40..47 the float64
    // -9999: the file is taken as float64 (and its header then describes no
    // grid).
    const float mean = 0.0f;
    const float stdDev = std::bit_cast<float>(std::uint32_t{0xC0C38780});
    ASSERT_EQ(std::bit_cast<std::uint64_t>(-9999.0), 0xC0C3878000000000ULL);
    WriteFile(Path("ambiguous.bin"),
              BinaryGridFile({4, 3, 1000, 2000, 10, -9999, 0, 0, 0, 0, mean, stdDev}, SmallRows(), false));
    ExpectFailure([&] { OpenOnly("ambiguous.bin", SmallModel()); }, 22, "the header of " + Path("ambiguous.bin"));
}

// A run whose no-data value is not -9999 writes it into header value 6 and
// must read its own files back; files carrying -9999 are taken as before, in
// their precision, even where their bytes also show the model's value.
TEST_F(GridFileReaderTest, BinaryGridsWithTheModelsOwnNodataValue) {
    const Rows zeros = {{0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}};
    struct Case {
        const char* what;
        double writtenWith, readWith;  // no-data values of the writing and the reading model
        Rows rows;
    };
    const Case cases[] = {
        {"-1 both ways", -1, -1, {{1.5, 2, -1, 4}, {5, -1, 7, 8.125}, {9, 10, 11, 0.5}}},
        {"0 both ways", 0, 0, {{1.5, 2, 0, 4}, {5, 0, 7, 8.125}, {9, 10, 11, 0.5}}},
        // The float32 header of these zeros has mean 0 and standard
        // deviation 0, so its float64 view shows the model's 0 in place 6.
        {"-9999 read by a model with 0", -9999, 0, zeros},
    };
    for (const Case& c : cases)
        for (const bool asDouble : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (asDouble ? ", float64" : ", float32"));
            GridGeometry writing = SmallModel(), reading = SmallModel();
            writing.nodata = c.writtenWith;
            reading.nodata = c.readWith;
            const auto grid = MakeGrid(c.rows);
            modelobject statistics;
            WriteBinaryGrid(Path("own.bin"), grid->Rows(), writing, asDouble, nullptr, nullptr, statistics,
                            &diag.writer);
            const auto reader = OpenOnly("own.bin", reading);
            EXPECT_EQ(reader->Format(), asDouble ? GridFormat::Float64 : GridFormat::Float32);
            EXPECT_EQ(reader->Header()[kHeaderNodata], c.writtenWith);
            EXPECT_TRUE(reader->HasModelGeometry());
            EXPECT_EQ(Read("own.bin", reading), c.rows);
        }
    // Another no-data value than the model's and -9999 still marks no grid
    // file of this program.
    WriteFile(Path("other.bin"), BinaryGridFile({4, 3, 1000, 2000, 10, -2}, SmallRows(), true));
    GridGeometry model = SmallModel();
    model.nodata = -1;
    ExpectFailure([&] { OpenOnly("other.bin", model); }, 22, "could not recognise file format");
}

TEST_F(GridFileReaderTest, HeaderFailures) {
    std::string badAscii = kSmallAscii;
    badAscii.replace(badAscii.find("nrows 3"), 7, "nrows x");
    WriteFile(Path("bad.asc"), badAscii);
    ExpectFailure([&] { OpenOnly("bad.asc", SmallModel()); }, 22,
                  "error reading ascii value #2 from " + Path("bad.asc") + ": no number after \"nrows\"\n");

    // Six float64 values with -9999 in the sixth place, then the file ends.
    WriteFile(Path("short64.bin"), test::BinaryValues({4, 3, 1000, 2000, 10, -9999, 0}, true));
    ExpectFailure([&] { OpenOnly("short64.bin", SmallModel()); }, 22,
                  "error reading double value from the header of " + Path("short64.bin") + "\n");

    WriteFile(Path("short32.bin"), test::BinaryValues({4, 3, 1000, 2000, 10, -9999, 0}, false));
    ExpectFailure([&] { OpenOnly("short32.bin", SmallModel()); }, 22,
                  "error reading double value #8 from the header of " + Path("short32.bin") + "\n");

    WriteFile(Path("nogrid.asc"), "ncols 0\nnrows 3\nxllcorner 0\nyllcorner 0\ncellsize 10\nnodata_value -9999\n");
    ExpectFailure([&] { OpenOnly("nogrid.asc", SmallModel()); }, 22, "describes no grid");
}

// A corner lies in place with the model's whole part and less than half a
// cell from it: cells of 0.5 m a cell off share the whole part.
TEST_F(GridFileReaderTest, GeometryTest) {
    const struct {
        const char* header;
        bool model;
        double cellsize = 10;
    } cases[] = {
        {"ncols 4\nnrows 3\nxllcorner 1000.7\nyllcorner 2000.2\ncellsize 10\nnodata_value -9999\n", true},
        {"ncols 4\nnrows 3\nxllcorner 1000.4\nyllcorner 2000\ncellsize 0.5\nnodata_value -9999\n", true, 0.5},
        {"ncols 4\nnrows 3\nxllcorner 1000.7\nyllcorner 2000\ncellsize 0.5\nnodata_value -9999\n", false, 0.5},
        {"ncols 4\nnrows 3\nxllcorner 1000.2\nyllcorner 2000.5\ncellsize 0.5\nnodata_value -9999\n", false, 0.5},
        {"ncols 4.9\nnrows 3\nxllcorner 1000\nyllcorner 2000\ncellsize 10\nnodata_value -9999\n", true},
        {"ncols 4\nnrows 3\nxllcorner 1000\nyllcorner 2000\ncellsize 10\nnodata_value -99999\n", true},
        {"ncols 4\nnrows 3\nxllcorner 1000\nyllcorner 2000\ncellsize 10\nnodata_value -999\n", false},
        {"ncols 4\nnrows 3\nxllcorner 1000\nyllcorner 2000\ncellsize 10.0000001\nnodata_value -9999\n", false},
        {"ncols 4\nnrows 3\nxllcorner 999.9\nyllcorner 2000\ncellsize 10\nnodata_value -9999\n", false},
        {"ncols 5\nnrows 3\nxllcorner 1000\nyllcorner 2000\ncellsize 10\nnodata_value -9999\n", false},
    };
    GridGeometry model = SmallModel();
    model.xll = 1000.2;
    for (const auto& c : cases) {
        model.cellsize = c.cellsize;
        WriteFile(Path("g.asc"), std::string(c.header) + "1 2 3 4 5\n6 7 8 9 10\n11 12 13 14 15\n");
        const auto reader = OpenOnly("g.asc", model);
        EXPECT_EQ(reader->HasModelGeometry(), c.model) << c.header;
    }
}

TEST_F(GridFileReaderTest, Float32CellSizesOfTheProgramsOwnFilesMatch) {
    GridGeometry model = SmallModel();
    model.cellsize = 0.1;
    const double rounded = static_cast<float>(0.1);
    WriteFile(Path("single.bin"), BinaryGridFile({4, 3, 1000, 2000, rounded, -9999}, SmallRows(), false));
    WriteFile(Path("double.bin"), BinaryGridFile({4, 3, 1000, 2000, rounded, -9999}, SmallRows(), true));
    EXPECT_TRUE(OpenOnly("single.bin", model)->HasModelGeometry());
    EXPECT_FALSE(OpenOnly("double.bin", model)->HasModelGeometry());
}

// The program's own grids keep the model's corner and cell size only as
// their format holds them: a float32 header cannot hold a UTM-south corner of
// 9990013.5 nor an easting of 32500013 with its zone in front, an ASCII
// header keeps six decimals of a cell size of 30 arc seconds. Read back, each
// is the model's grid (a state grid taken as foreign would be resampled onto
// a corner half a metre away); a grid one cell off is not.
TEST_F(GridFileReaderTest, TheProgramsOwnGridsAtCornersTheirFormatRounds) {
    const struct {
        const char* what;
        GridGeometry model;
    } cases[] = {{"UTM south", {4, 3, 600000, 9990013.5, 1000, -9999}},
                 {"easting with zone", {4, 3, 32500013, 5200000, 1000, -9999}},
                 {"both, float32 ties", {4, 3, 32500015, 9990014.5, 500, -9999}},
                 {"degrees", {4, 3, 7.0041666667, 46.0041666667, 0.0083333333333, -9999}}};
    const Rows rows = {{1.5, 2, -3.25, 4}, {5, -9999, 7, 8.125}, {9, 10, 11, 0.5}};
    for (const auto& c : cases)
        for (const GridFormat format : {GridFormat::Ascii, GridFormat::Float32, GridFormat::Float64}) {
            SCOPED_TRACE(std::string(c.what) + ", format " + std::to_string(static_cast<int>(format)));
            const auto grid = MakeGrid(rows);
            modelobject statistics;
            if (format == GridFormat::Ascii)
                WriteAsciiGrid(Path("own.grid"), grid->Rows(), c.model, false, &diag.writer);
            else
                WriteBinaryGrid(Path("own.grid"), grid->Rows(), c.model, format == GridFormat::Float64, nullptr,
                                nullptr, statistics, &diag.writer);
            EXPECT_TRUE(OpenOnly("own.grid", c.model)->HasModelGeometry());
            EXPECT_EQ(Read("own.grid", c.model), rows);
            // Corners are compared to within half a cell: a degree grid a
            // cell off is told.
            const double cell = c.model.cellsize;
            GridGeometry shifted = c.model;
            shifted.yll += cell;
            EXPECT_FALSE(OpenOnly("own.grid", shifted)->HasModelGeometry());
            shifted = c.model;
            shifted.xll -= cell;
            EXPECT_FALSE(OpenOnly("own.grid", shifted)->HasModelGeometry());
        }
}

TEST_F(GridFileReaderTest, ShortFilesFailWithTheirMessages) {
    const GridGeometry model = SmallModel();
    for (const bool asDouble : {false, true}) {
        std::string bytes = BinaryGridFile({4, 3, 1000, 2000, 10, -9999}, SmallRows(), asDouble);
        bytes.resize(bytes.size() - 1);
        WriteFile(Path("short.bin"), bytes);
        ExpectFailure([&] { Read("short.bin", model); }, 22, "error reading double grid " + Path("short.bin") + "\n");

        std::string foreign = BinaryGridFile({4, 3, 0, 0, 10, -9999}, SmallRows(), asDouble);
        foreign.resize(foreign.size() - 3);
        WriteFile(Path("foreign.bin"), foreign);
        ExpectFailure([&] { Read("foreign.bin", model); }, 22,
                      "error reading (irregular) float  grid " + Path("foreign.bin") + "\n");
    }
    std::string text = kSmallAscii;
    text.replace(text.find("-9999 7"), 7, "-9999 x");
    WriteFile(Path("badvalue.asc"), text);
    ExpectFailure([&] { Read("badvalue.asc", model); }, 22,
                  "error reading ascii grid " + Path("badvalue.asc") + " in ASCII-Format in row 2, col 3\n");

    text = kSmallAscii;
    text.resize(text.size() - 6);
    WriteFile(Path("cut.asc"), text);
    ExpectFailure([&] { Read("cut.asc", model); }, 22, "in ASCII-Format in row 3, col 4\n");

    // A foreign header promising more cells than the file can hold.
    WriteFile(Path("huge.asc"),
              "ncols 100000\nnrows 100000\nxllcorner 0\nyllcorner 0\ncellsize 10\nnodata_value -9999\n1 2 3\n");
    ExpectFailure([&] { Read("huge.asc", model); }, 22, "in ASCII-Format in row 1, col 4\n");
}

// A cell that is no finite number would fill every grid derived from it with
// NaN or infinity: it ends the reading with the file, the cell and the value
// as the file writes it, in every format and for foreign grids too.
TEST_F(GridFileReaderTest, CellsThatAreNoFiniteNumberAreRefused) {
    const GridGeometry model = SmallModel();
    for (const char* value : {"nan", "inf", "-inf", "1e400", "-1E999", "NAN(0x1)", "infinity"}) {
        for (const char* xll : {"1000", "0"}) {
            std::string text = kSmallAscii;
            text.replace(text.find("xllcorner 1000"), 14, std::string("xllcorner ") + xll);
            text.replace(text.find("-9999 7") + 6, 1, value);
            WriteFile(Path("cell.asc"), text);
            ExpectFailure([&] { Read("cell.asc", model); }, 22,
                          "error reading ascii grid " + Path("cell.asc") + " in row 2, col 3: " + value +
                              " is no finite number\n");
        }
    }
    // A file that declares NaN its no-data value still holds no infinities.
    for (const char* value : {"inf", "-1E999"}) {
        std::string text = kSmallAscii;
        text.replace(text.find("nodata_value -9999"), 18, "nodata_value nan");
        text.replace(text.find("-9999 7"), 5, value);
        WriteFile(Path("cell.asc"), text);
        ExpectFailure([&] { Read("cell.asc", model); }, 22,
                      "error reading ascii grid " + Path("cell.asc") + " in row 2, col 2: " + value +
                          " is no finite number\n");
    }
    for (const double value : {std::nan(""), HUGE_VAL, -HUGE_VAL}) {
        for (const bool asDouble : {false, true}) {
            Rows rows = SmallRows();
            rows[2][1] = value;
            WriteFile(Path("cell.bin"), BinaryGridFile({4, 3, 1000, 2000, 10, -9999}, rows, asDouble));
            std::ostringstream shown;
            shown << value;
            ExpectFailure([&] { Read("cell.bin", model); }, 22,
                          "error reading double grid " + Path("cell.bin") + " in row 3, col 2: " + shown.str() +
                              " is no finite number\n");
            // The rows a process reads on its own are checked as well.
            const auto reader = OpenOnly("cell.bin", model);
            GridBuffer grid(nullptr, 3, 4, 0);
            EXPECT_EQ(ThrownCode([&] { reader->ReadBinaryRows(grid.Rows(), 3, 3); }), 22);
            reader->ReadBinaryRows(grid.Rows(), 1, 2);
        }
    }
}

TEST_F(GridFileReaderTest, BinaryRowsCanBeReadOnTheirOwn) {
    const GridGeometry model = SmallModel();
    WriteFile(Path("double.bin"), BinaryGridFile({4, 3, 1000, 2000, 10, -9999}, SmallRows(), true));
    const auto reader = OpenOnly("double.bin", model);
    GridBuffer grid(nullptr, 3, 4, 0);
    reader->ReadBinaryRows(grid.Rows(), 2, 3);
    const Rows rows = GridRows(grid.Rows(), 3, 4);
    EXPECT_EQ(rows[0], std::vector<double>(4, 0.0));
    EXPECT_EQ(rows[1], SmallRows()[1]);
    EXPECT_EQ(rows[2], SmallRows()[2]);
}

// Rows are read many to a system call and single precision in blocks of
// rows: a grid taller than either, read whole and as a band of rows in the
// middle, keeps every value in its place.
TEST_F(GridFileReaderTest, TallBinaryGridsKeepEveryValueInPlace) {
    const int nrows = 3000, ncols = 37;
    Rows values(nrows, std::vector<double>(ncols));
    for (int r = 0; r < nrows; ++r)
        for (int c = 0; c < ncols; ++c) values[r][c] = r * 64 + c + 0.5;
    const GridGeometry tall{ncols, nrows, 1000, 2000, 10, -9999};
    for (const bool asDouble : {false, true}) {
        WriteFile(Path("tall.bin"), BinaryGridFile({ncols, nrows, 1000, 2000, 10, -9999}, values, asDouble));
        EXPECT_EQ(Read("tall.bin", tall), values) << (asDouble ? "double" : "single");

        const auto reader = OpenOnly("tall.bin", tall);
        GridBuffer grid(nullptr, nrows, ncols, 0);
        reader->ReadBinaryRows(grid.Rows(), 1100, 2900);
        const Rows band = GridRows(grid.Rows(), nrows, ncols);
        for (int r = 0; r < nrows; ++r)
            ASSERT_EQ(band[r], r + 1 >= 1100 && r + 1 <= 2900 ? values[r] : std::vector<double>(ncols, 0.0))
                << (asDouble ? "double" : "single") << " row " << r + 1;
    }
}

TEST_F(GridFileReaderTest, ForeignGridsAreResampledAtCellCentres) {
    // A linear field on 10 m cells covering the 20 m model grid and more.
    const GridGeometry model{3, 2, 1020, 2040, 20, -9999};
    const auto field = [](double x, double y) { return 0.5 * x + 0.25 * y; };
    std::ostringstream text;
    text << "ncols 10\nnrows 8\nxllcorner 1000\nyllcorner 2020\ncellsize 10\nnodata_value -9999\n";
    for (int r = 1; r <= 8; ++r)
        for (int c = 1; c <= 10; ++c) text << field(1000 + (c - 0.5) * 10, 2020 + (8 - r + 0.5) * 10) << ' ';
    WriteFile(Path("fine.asc"), text.str());
    const Rows rows = Read("fine.asc", model);
    for (int r = 1; r <= 2; ++r)
        for (int c = 1; c <= 3; ++c)
            EXPECT_DOUBLE_EQ(rows[r - 1][c - 1], field(1020 + (c - 0.5) * 20, 2040 + (2 - r + 0.5) * 20));
}

TEST_F(GridFileReaderTest, AForeignNodataValueMarksMissingCellsBeforeResampling) {
    // Foreign only because of its no-data value: resampling copies, and the
    // -999 cell arrives as a missing cell, not as the value -999.
    WriteFile(Path("g.asc"),
              "ncols 4\nnrows 3\nxllcorner 1000\nyllcorner 2000\ncellsize 10\nnodata_value -999\n"
              "1 2 3 4\n5 -999 7 8\n9 10 11 12\n");
    const auto reader = OpenOnly("g.asc", SmallModel());
    EXPECT_FALSE(reader->HasModelGeometry());
    EXPECT_EQ(Read("g.asc", SmallModel()), (Rows{{1, 2, 3, 4}, {5, -9999, 7, 8}, {9, 10, 11, 12}}));
    // One column wider to the west, its no-data NaN: NaN cells of the file
    // are missing cells of the grid, wherever they lie.
    WriteFile(Path("wide.asc"),
              "ncols 5\nnrows 3\nxllcorner 990\nyllcorner 2000\ncellsize 10\nnodata_value nan\n"
              "nan 1 2 3 4\n0 5 nan 7 8\n0 9 10 11 -nan\n");
    EXPECT_EQ(Read("wide.asc", SmallModel()), (Rows{{1, 2, 3, 4}, {5, -9999, 7, 8}, {9, 10, 11, -9999}}));
}

// Elevation models exported from GIS tools mark their voids with -32768 or
// -3.4e38, below the model's no-data value: those cells arrive as the model's
// no-data value, not as heights, in every format and geometry; the holes a
// read reports are the cells the file gave no value, even where a value the
// file gives equals the model's no-data value (0 below).
TEST_F(GridFileReaderTest, TheFilesOwnNodataCellsArriveAsTheModelsNodataValue) {
    const auto ascii = [](const std::string& nodata) {
        return "ncols 4\nnrows 3\nxllcorner 1000\nyllcorner 2000\ncellsize 10\nNODATA_value " + nodata +
               "\n0 2 -3.25 4\n5 " + nodata + " 7 8.125\n9 10 11 " + nodata + "\n";
    };
    const Rows cells = {{0, 2, -3.25, 4}, {5, -9999, 7, 8.125}, {9, 10, 11, -9999}};
    NetcdfGridWriter netcdfWriter(&diag.writer);
    WriteNetcdfGrid(netcdfWriter, Path("field"), MakeGrid(cells)->Rows(), SmallModel(), true, nullptr, nullptr);
    WriteFile(Path("single.bin"), BinaryGridFile({4, 3, 1000, 2000, 10, -9999}, cells, false));
    WriteFile(Path("double.bin"), BinaryGridFile({4, 3, 1000, 2000, 10, -9999}, cells, true));
    WriteFile(Path("int16.asc"), ascii("-32768"));
    WriteFile(Path("float.asc"), ascii("-3.4028234663852886e+38"));
    WriteFile(Path("plain.asc"), ascii("-9999"));
    // GDAL's float rasters whose no-data is NaN.
    WriteFile(Path("nan.asc"), ascii("nan"));
    WriteFile(Path("NaN.asc"), ascii("NaN"));
    const struct {
        const char* file;
        double modelNodata;
    } cases[] = {
        {"int16.asc", -9999}, {"float.asc", -9999}, {"int16.asc", 0},  {"float.asc", -1},  {"single.bin", 0},
        {"double.bin", 0},    {"field.nc", 0},      {"plain.asc", 0},  {"nan.asc", -9999}, {"NaN.asc", -32768},
        // Foreign by a no-data value above the model's: resampled.
        {"plain.asc", -32768}, {"int16.asc", -99999},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " read with the no-data value " + std::to_string(c.modelNodata));
        GridGeometry model = SmallModel();
        model.nodata = c.modelNodata;
        Rows expected = cells;
        expected[1][1] = expected[2][3] = c.modelNodata;
        GridFileReader reader(&diag.writer, model, "TestModel");
        reader.Open(c.file, Dir(), false);
        GridBuffer grid(nullptr, 3, 4, 12345);
        std::vector<char> holes;
        ForeignRaster foreign;
        reader.ReadWholeGrid(grid.Rows(), foreign, GifMapping{}, &netcdf, nullptr, &holes);
        reader.Close();
        EXPECT_EQ(GridRows(grid.Rows(), 3, 4), expected);
        EXPECT_EQ(holes, (std::vector<char>{0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1}));
        // The rows a process reads on its own from a binary file.
        if (std::string(c.file).ends_with(".bin")) {
            const auto own = OpenOnly(c.file, model);
            GridBuffer rows(nullptr, 3, 4, 12345);
            own->ReadBinaryRows(rows.Rows(), 2, 3);
            const Rows read = GridRows(rows.Rows(), 3, 4);
            EXPECT_EQ(read[1], expected[1]);
            EXPECT_EQ(read[2], expected[2]);
        }
    }
}

TEST_F(GridFileReaderTest, NetcdfAddressesAreOpenedByTheirFileAndReadWhole) {
    const GridGeometry model = SmallModel();
    NetcdfGridWriter netcdfWriter(&diag.writer);
    const auto source = MakeGrid(SmallRows());
    WriteNetcdfGrid(netcdfWriter, Path("temperature"), source->Rows(), model, true, nullptr, nullptr);
    const auto second = MakeGrid({{1, 1, 1, 1}, {2, 2, 2, 2}, {3, 3, 3, 3}});
    WriteNetcdfGrid(netcdfWriter, Path("temperature"), second->Rows(), model, true, nullptr, nullptr);

    const auto reader = OpenOnly("temperature.nc<temperature>1", model);
    EXPECT_EQ(reader->Format(), GridFormat::Netcdf);
    EXPECT_EQ(reader->Name(), Path("temperature.nc<temperature>1"));
    EXPECT_EQ(Read("temperature.nc<temperature>1", model), GridRows(second->Rows(), 3, 4));

    // The zone grid masks cells out; a foreign mask wins over it.
    const auto domain = MakeGrid({{1, 1, 1, -9999}, {1, 1, 1, 1}, {1, 1, 1, 1}});
    Rows masked = SmallRows();
    masked[0][3] = -9999;
    EXPECT_EQ(Read("temperature.nc<temperature>0", model, {}, domain->Rows()), masked);
    const auto mask = MakeGrid({{-9999, 1, 1, 1}, {1, 1, 1, 1}, {1, 1, 1, 1}});
    ForeignRaster maskOnly;
    maskOnly.mask = mask->Rows();
    masked = SmallRows();
    masked[0][0] = -9999;
    EXPECT_EQ(Read("temperature.nc<temperature>0", model, maskOnly, domain->Rows()), masked);

    // With a geo-reference the field is resampled; the file's coordinates are
    // cell edges, so the same geometry comes back unchanged.
    ForeignRaster referenced;
    referenced.xll = referenced.yll = referenced.cellsize = 1;
    EXPECT_EQ(Read("temperature.nc<temperature>0", model, referenced), SmallRows());

    GridGeometry other = model;
    other.ncols = 5;
    ExpectFailure([&] { Read("temperature.nc<temperature>0", other); }, 22,
                  "error assigning cell values from a netCDF file to Fluvor grids from file " +
                      Path("temperature.nc<temperature>0") +
                      ". number of columns (4) and/or rows (3) in nc-file not matching those in Fluvor (5 and 3 "
                      "resp.).\n If the error occurs in interpolation method 9");
}

TEST_F(GridFileReaderTest, GifRastersArePlacedByTheForeignReferenceAndMapped) {
    const std::string gif = std::string(FLUVOR_TEST_DATA_DIR) + "/gif/palette16.gif";
    std::istringstream expected(ReadFile(std::string(FLUVOR_TEST_DATA_DIR) + "/gif/palette16.txt"));
    int width = 0, height = 0;
    expected >> width >> height;
    // The model grid lies where a reference left at zero puts the raster.
    const GridGeometry model{width, height, 255000, -160000, 1000, -9999};
    GridFileReader reader(&diag.writer, model, "TestModel");
    reader.Open(gif, "", false);
    EXPECT_EQ(reader.Format(), GridFormat::Gif);
    ForeignRaster foreign;
    foreign.xll = foreign.yll = foreign.cellsize = 0;
    GridBuffer grid(nullptr, height, width, -9999);
    const GifMapping mapping;
    reader.ReadWholeGrid(grid.Rows(), foreign, mapping, nullptr, nullptr);
    reader.Close();
    EXPECT_EQ(foreign.xll, 255000);
    EXPECT_EQ(foreign.yll, -160000);
    EXPECT_EQ(foreign.cellsize, 1000);
    for (int r = 1; r <= height; ++r)
        for (int c = 1; c <= width; ++c) {
            double index = 0;
            expected >> index;
            const double value = index == 0 ? 0 : mapping.f1 * std::exp(mapping.x1 * index);
            EXPECT_DOUBLE_EQ(grid.Rows()[r][c], value) << r << "," << c;
        }

    WriteFile(Path("broken.gif"), std::string("GIF89a\x05\x00\x05\x00\x00\x00\x00\x2c", 14));
    ExpectFailure([&] { Read("broken.gif", model); }, 22, "error reading GIF " + Path("broken.gif") + " (");
}

TEST_F(GridFileReaderTest, AMissingFileEndsWithCode21AfterFiveRetries) {
    ExpectFailure([&] { OpenOnly("missing.asc", SmallModel()); }, 21,
                  "error opening " + Path("missing.asc") + ". Will try again in 200 ms... (retriesleft = 1)\n"
                  "still error opening " + Path("missing.asc") + " - no retry.\n");
}

}  // namespace
}  // namespace fluvor
