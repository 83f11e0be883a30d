/*
 * Checks how in-memory grids become text and binary files, how header statistics are computed, and
 * which codes failed writes end with. Most tests build a grid, write it into the fixture's
 * directory, then compare the raw bytes or text, or read the file back through the grid reader.
 * Rows and columns count from 1 in the grids and range tables, but from 0 in the plain row lists
 * used for expected values. Tests that set a row pointer to null to mimic an absent row keep the
 * pointer and put it back after writing.
 */
#include "gridio/grid_file_writer.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <omp.h>

#include <cmath>
#include <cstdio>
#include <iterator>
#include <limits>
#include <numbers>
#include <utility>

#include "grid_test_support.h"
#include "gridio/grid_file_reader.h"
#include "framework/model_object.h"
#include "gridio/grid_output_file.h"

namespace fluvor {
namespace {

using ::testing::HasSubstr;
using test::BinaryValueAt;
using test::DiagCapture;
using test::GridRows;
using test::MakeGrid;
using test::ReadFile;
using test::Rows;
using test::SmallModel;
using test::SmallRows;
using test::ThrownCode;

// The values sit where the formatting changes: 0.0001 stays fixed under "%g" while 0.00001 turns
// to an exponent, 123456 fits six digits while 1234567 does not, and 123456.5 is an exact tie.
// Signed zero, infinities, NaN and the smallest subnormal have spellings of their own.
TEST(NumberTextTest, AppendGAndAppendFFormatAsPrintfDoes) {
    const double values[] = {0,      -0.0,    1,         -9999,      1.5,         0.1,      1e-5,    1.23456789e-5,
                             123456, 1234567, 123456.5,  1e100,      -2.5e-300,   8.125,    1e-3,    99999.95,
                             0.0001, 0.00001, 1e21,      INFINITY,   -INFINITY,   NAN,      4.9e-324};
    for (const double v : values) {
        // "%lf" of 1e100 needs 101 digits before the point and six after it, so a buffer sized for
        // "%g" would cut the expected text short.
        char expected[512];
        std::string text;
        std::snprintf(expected, sizeof expected, "%g", v);
        AppendG(text, v);
        EXPECT_EQ(text, expected);
        std::snprintf(expected, sizeof expected, "%lf", v);
        // Both functions append, so without this the "%g" text would still stand in front of the
        // "%lf" one.
        text.clear();
        AppendF(text, v);
        EXPECT_EQ(text, expected);
    }
}

class GridFileWriterTest : public ::testing::Test {
protected:
    std::string Path(const std::string& name) const { return diag.dir.file(name); }

    // Opens the file with the same arguments whatever its format, so the reader must tell text,
    // float32 and float64 apart without a hint from the test. The geometry has to match the
    // model's before the cells are compared.
    Rows ReadBack(const std::string& name, const GridGeometry& model) {
        GridFileReader reader(&diag.writer, model, "TestModel");
        reader.Open(Path(name), "", false);
        EXPECT_TRUE(reader.HasModelGeometry());
        GridBuffer grid(nullptr, model.nrows, model.ncols, 0);
        ForeignRaster foreign;
        reader.ReadWholeGrid(grid.Rows(), foreign, GifMapping{}, nullptr, nullptr);
        reader.Close();
        return GridRows(grid.Rows(), model.nrows, model.ncols);
    }

    // Shared by the whole fixture: its directory holds the files, its writer goes to the code
    // under test, and its console text is what the failure tests search.
    DiagCapture diag;
};

TEST_F(GridFileWriterTest, AsciiGridsHaveTheHeaderGisToolsRead) {
    GridGeometry model = SmallModel();
    model.xll = 1000.25;
    // A nodata value other than -9999 lets the two outputs be told apart: an absent row comes out
    // as -9999 without the masking switch and as the model's -1 with it.
    model.nodata = -1;
    const auto grid = MakeGrid(SmallRows());
    double* absent = grid->Rows()[2];
    grid->Rows()[2] = nullptr;
    WriteAsciiGrid(Path("g.asc"), grid->Rows(), model, false, &diag.writer);
    WriteAsciiGrid(Path("masked.asc"), grid->Rows(), model, true, &diag.writer);
    grid->Rows()[2] = absent;
    // Header numbers carry six decimals as "%lf" gives them, while cells use the short "%g" form,
    // so 1000.25 appears as 1000.250000 but 0.001 stays 0.001. Tabs separate both.
    const std::string header =
        "ncols\t4\nnrows\t3\nxllcorner\t1000.250000\nyllcorner\t2000.000000\ncellsize\t10.000000\n"
        "nodata_value\t-1.000000\n";
    EXPECT_EQ(ReadFile(Path("g.asc")), header + "1.5\t2\t-3.25\t4\n-9999\t-9999\t-9999\t-9999\n9\t10\t11\t0.001\n");
    EXPECT_EQ(ReadFile(Path("masked.asc")), header + "1.5\t2\t-3.25\t4\n-1\t-1\t-1\t-1\n9\t10\t11\t0.001\n");
}

TEST_F(GridFileWriterTest, EachFormatReadsBackBitIdentical) {
    const GridGeometry model = SmallModel();
    // Values of six significant digits survive "%g"; float32 values survive
    // float32 files; float64 files, and text written with the double switch,
    // keep every value.
    const Rows text = {{1.5, -2.25e-7, 123456, 0}, {-9999, 3.14159, 1e+30, -0.5}, {7, 8, 9, 10}};
    // The f suffixes matter: 0.1f widened to double is exactly what a float32 file gives back,
    // whereas the double 0.1 would return changed.
    const Rows single = {{1.5, 0.25, 1024, -3}, {-9999, 0.1f, 6e-8f, 1e30f}, {7, 8, 9, 10}};
    const Rows full = {{0.1, 1.0 / 3, std::numbers::pi, -1e-300}, {-9999, 2.718281828459045, 1e308, 7}, {7, 8, 9, 10}};
    const struct {
        const Rows& rows;
        bool ascii;
        bool asDouble;
    } cases[] = {{text, true, false}, {single, false, false}, {full, false, true}, {full, true, true}};
    for (const auto& c : cases) {
        const auto grid = MakeGrid(c.rows);
        modelobject statistics;
        if (c.ascii)
            WriteAsciiGrid(Path("g"), grid->Rows(), model, false, &diag.writer, c.asDouble);
        else
            WriteBinaryGrid(Path("g"), grid->Rows(), model, c.asDouble, nullptr, nullptr, statistics, &diag.writer);
        const Rows back = ReadBack("g", model);
        // Comparing bytes is stricter than ==, which would accept -0.0 for 0.
        for (std::size_t r = 0; r < back.size(); ++r)
            for (std::size_t c2 = 0; c2 < back[r].size(); ++c2)
                EXPECT_EQ(std::memcmp(&back[r][c2], &c.rows[r][c2], sizeof(double)), 0) << back[r][c2];
    }
}

// Statistics of the valid cells computed here, independently of the writer:
// count = sum of weights, sum and mean weighted, sample standard deviation with
// the weights as frequencies.
struct Expected {
    // The infinities are starting points that the first value replaces. Mean and deviation stay at
    // -9999 when there are too few values to compute them.
    double count = 0, min = INFINITY, max = -INFINITY, sum = 0, mean = -9999, stdDev = -9999;
};

// Does no nodata or range test of its own: the caller lists just the cells that should count, each
// with its weight.
Expected Compute(const std::vector<std::pair<double, double>>& valuesAndWeights) {
    Expected e;
    for (const auto& [v, w] : valuesAndWeights) {
        e.count += w;
        e.sum += v * w;
        e.min = std::min(e.min, v);
        e.max = std::max(e.max, v);
    }
    if (e.count > 0) e.mean = e.sum / e.count;
    // The limit applies to the sum of weights, not the number of cells: two cells of weight 1.5
    // give 3 and so get a deviation. A second pass is needed because the squares depend on the
    // finished mean.
    if (e.count > 2) {
        double squares = 0;
        for (const auto& [v, w] : valuesAndWeights) squares += w * (v - e.mean) * (v - e.mean);
        e.stdDev = std::sqrt(squares / (e.count - 1));
    }
    return e;
}

TEST_F(GridFileWriterTest, BinaryHeadersCarryTheWeightedStatisticsOfTheValidCells) {
    const GridGeometry model = SmallModel();
    const auto grid = MakeGrid(SmallRows());
    // Row 2 has weights other than 1 on purpose. That row has no valid columns, so they must be
    // ignored; otherwise 8.125 in column 4 would count 3 times instead of once.
    const auto weights = MakeGrid({{0.5, 1.5, 2, 1}, {1, 1, 0.25, 3}, {2, 2, 2, 2}});
    // Row 1: columns 2..3; row 2: none valid (all columns, weight 1); row 3:
    // column 4 only.
    const std::vector<RowColumnRange> ranges = {{}, {2, 3}, {0, 0}, {4, 4}};
    // The weights add up to 8.5 and the weighted values to 3 - 6.5 + 5 + 7 + 8.125 + 0.002 =
    // 16.627, so the mean is about 1.956.
    const Expected e = Compute({{2, 1.5}, {-3.25, 2}, {5, 1}, {7, 1}, {8.125, 1}, {1e-3, 2}});
    for (const bool asDouble : {false, true}) {
        modelobject statistics;
        const GridFileHeader header = WriteBinaryGrid(Path("g.bin"), grid->Rows(), model, asDouble, ranges.data(),
                                                      weights->Rows(), statistics, &diag.writer);
        const std::string bytes = ReadFile(Path("g.bin"));
        // Twelve header values and twelve cells share one width, which makes 96 bytes in single
        // and 192 in double precision.
        ASSERT_EQ(bytes.size(), (12u + 12u) * (asDouble ? 8 : 4));
        const double expected[12] = {4, 3, 1000, 2000, 10, -9999, e.count, e.min, e.max, e.sum, e.mean, e.stdDev};
        for (std::size_t i = 0; i < 12; ++i) {
            // Single precision rounds the stored header, so the allowance grows with the value.
            // The returned header is held to 1e-12 in both cases because it keeps double precision
            // whatever the file's width.
            const double tolerance = asDouble ? 1e-12 : 1e-6 * std::max(1.0, std::abs(expected[i]));
            EXPECT_NEAR(BinaryValueAt(bytes, i, asDouble), expected[i], tolerance) << "value " << i + 1;
            EXPECT_NEAR(header[i], expected[i], 1e-12) << "value " << i + 1;
        }
        // Cell (r, c) at value 12 + (r - 1) * ncols + (c - 1).
        EXPECT_EQ(BinaryValueAt(bytes, 12 + 1 * 4 + 3, asDouble), 8.125);
    }
}

// A finite value beyond the range of float (a grid read with a cell of
// -4e38) is written in single precision as the largest float of its sign,
// not as an infinity; the infinities and NaN a grid holds stay as they are.
TEST_F(GridFileWriterTest, SinglePrecisionKeepsFiniteValuesFinite) {
    const GridGeometry model{6, 1, 0, 0, 1, -9999};
    const double largest = std::numeric_limits<float>::max();
    // The largest float itself is included to show that the limit passes through unchanged.
    const auto grid = MakeGrid({{-4e38, 1e300, 2.5, INFINITY, -INFINITY, largest}});
    modelobject statistics;
    WriteBinaryGrid(Path("g.bin"), grid->Rows(), model, false, nullptr, nullptr, statistics, &diag.writer);
    const std::string bytes = ReadFile(Path("g.bin"));
    const double expected[] = {-largest, largest, 2.5, INFINITY, -INFINITY, largest};
    for (std::size_t c = 0; c < std::size(expected); ++c)
        EXPECT_EQ(BinaryValueAt(bytes, 12 + c, false), expected[c]) << "column " << c + 1;
    // NaN gets a grid of its own because it compares unequal even to itself, so the equality loop
    // above could not check it.
    const auto nan = MakeGrid({{NAN, -4e38, 0, 0, 0, 0}});
    WriteBinaryGrid(Path("n.bin"), nan->Rows(), model, false, nullptr, nullptr, statistics, &diag.writer);
    EXPECT_TRUE(std::isnan(BinaryValueAt(ReadFile(Path("n.bin")), 12, false)));
}

TEST_F(GridFileWriterTest, StatisticsOfFewValues) {
    const GridGeometry model{3, 1, 0, 0, 1, -9999};
    // Two values give a mean but no deviation. For 1, 3 and 8 the mean is 4 and the squares are 9
    // + 1 + 16 = 26, divided by 2 to give 13. In the last case -9998.5 lies below the limit of
    // -9998, so just the 2 counts.
    const struct {
        Rows rows;
        double count, mean, stdDev;
    } cases[] = {
        {{{-9999, -9999, -9999}}, 0, -9999, -9999},
        {{{1, 3, -9999}}, 2, 2, -9999},
        {{{1, 3, 8}}, 3, 4, std::sqrt(13.0)},
        {{{-9998.5, 2, -9999}}, 1, 2, -9999},  // not above nodata + 1
    };
    for (const auto& c : cases) {
        const auto grid = MakeGrid(c.rows);
        modelobject statistics;
        const GridFileHeader header =
            WriteBinaryGrid(Path("g.bin"), grid->Rows(), model, true, nullptr, nullptr, statistics, &diag.writer);
        EXPECT_EQ(header[kHeaderCount], c.count);
        EXPECT_EQ(header[kHeaderMean], c.mean);
        EXPECT_DOUBLE_EQ(header[kHeaderLast], c.stdDev);
    }
}

TEST_F(GridFileWriterTest, AbsentRowsAreWrittenAsNodata) {
    const GridGeometry model = SmallModel();
    const auto grid = MakeGrid(SmallRows());
    double* first = std::exchange(grid->Rows()[1], nullptr);
    modelobject statistics;
    WriteBinaryGrid(Path("g.bin"), grid->Rows(), model, false, nullptr, nullptr, statistics, &diag.writer);
    grid->Rows()[1] = first;
    Rows expected = SmallRows();
    expected[0] = {-9999, -9999, -9999, -9999};
    // 0.001 has no exact float, so the expected cell is its rounded value widened back to double.
    expected[2][3] = static_cast<float>(1e-3);
    EXPECT_EQ(ReadBack("g.bin", model), expected);
}

TEST_F(GridFileWriterTest, MaskingClearsTheCellsOutsideTheValidColumns) {
    const GridGeometry model = SmallModel();
    const auto grid = MakeGrid(SmallRows());
    // A {0, 0} range clears the whole row here, whereas the binary header's statistics take such a
    // row in full with weight 1. Row 3's {1, 4} keeps all four columns.
    const std::vector<RowColumnRange> ranges = {{}, {2, 3}, {0, 0}, {1, 4}};
    MaskOutsideValidColumns(grid->Rows(), model, ranges.data());
    const Rows expected = {{-9999, 2, -3.25, -9999}, {-9999, -9999, -9999, -9999}, SmallRows()[2]};
    EXPECT_EQ(GridRows(grid->Rows(), 3, 4), expected);
}

// A grid of several write blocks, with absent rows, rows without valid columns
// and weights: the file is the same however many threads convert its rows,
// and every cell is where a row-by-row write puts it.
TEST_F(GridFileWriterTest, LargeGridsAreTheSameFileWhateverTheThreads) {
    const GridGeometry model{700, 900, 1000, 2000, 10, -9999};
    GridBuffer grid(nullptr, model.nrows, model.ncols, 0);
    GridBuffer weights(nullptr, model.nrows, model.ncols, 0);
    std::vector<RowColumnRange> ranges(static_cast<std::size_t>(model.nrows) + 1);
    for (int r = 1; r <= model.nrows; ++r) {
        for (int c = 1; c <= model.ncols; ++c) {
            // Scatters nodata through the grid, for example at row 1, column 21, where 31 + 357 =
            // 388 = 4 * 97. The division by 7 gives values that generally need rounding in single
            // precision.
            grid.Rows()[r][c] = (r * 31 + c * 17) % 97 == 0 ? model.nodata : std::sin(r * 0.37 + c * 0.011) * 1e3 / 7;
            weights.Rows()[r][c] = 0.5 + (r + c) % 5 * 0.25;
        }
        // Each seventh row keeps its default range and so has no valid columns. The others vary in
        // both ends: row 1 gets columns 2 to 699.
        if (r % 7 != 0) ranges[static_cast<std::size_t>(r)] = {1 + r % 13, model.ncols - r % 11};
    }
    double* const absent[] = {std::exchange(grid.Rows()[5], nullptr), std::exchange(grid.Rows()[600], nullptr)};
    // The OpenMP thread count outlives the test, so it is saved here and set back at the end.
    const int saved = omp_get_max_threads();
    for (const bool asDouble : {false, true}) {
        std::string reference;
        // One thread must come first, because its file becomes the reference for the rest. The
        // comparison covers the header too, so the summed statistics may not depend on how rows
        // are shared out.
        for (const int threads : {1, 2, 3, 8}) {
            omp_set_num_threads(threads);
            modelobject statistics;
            WriteBinaryGrid(Path("g.bin"), grid.Rows(), model, asDouble, ranges.data(), weights.Rows(), statistics,
                            &diag.writer);
            const std::string bytes = ReadFile(Path("g.bin"));
            if (threads > 1) {
                // A plain truth test keeps a failure from printing files of several megabytes.
                EXPECT_TRUE(bytes == reference) << threads << " threads, " << (asDouble ? "float64" : "float32");
                continue;
            }
            reference = bytes;
            ASSERT_EQ(bytes.size(), (12u + 700u * 900u) * (asDouble ? 8 : 4));
            for (int r = 1; r <= model.nrows; ++r)
                for (int c = 1; c <= model.ncols; ++c) {
                    const double value = grid.Rows()[r] ? grid.Rows()[r][c] : model.nodata;
                    const double expected = asDouble ? value : static_cast<float>(value);
                    const std::size_t at = 12 + static_cast<std::size_t>(r - 1) * 700 + static_cast<std::size_t>(c - 1);
                    ASSERT_EQ(BinaryValueAt(bytes, at, asDouble), expected) << "cell " << r << "," << c;
                }
        }
    }
    omp_set_num_threads(saved);
    grid.Rows()[5] = absent[0];
    grid.Rows()[600] = absent[1];
}

// The message says why: the folder the file belongs in is missing (a run's
// output folder not made), or the system's reason.
TEST_F(GridFileWriterTest, FilesThatCannotBeCreatedEndWithCode26) {
    const auto grid = MakeGrid(SmallRows());
    // The message must name the parent folder of the file, not the first folder missing on the way
    // to it.
    const std::string name = Path("no/such/dir/g");
    const std::string missing = "\nthe folder " + Path("no/such/dir") + " does not exist: the run writes into the "
                                "folders it is given and makes none, so create it before the run\n";
    EXPECT_EQ(ThrownCode([&] { WriteAsciiGrid(name, grid->Rows(), SmallModel(), false, &diag.writer); }), 26);
    EXPECT_THAT(diag.Console(), HasSubstr("error creating " + name + " for writing in text mode." + missing));
    modelobject statistics;
    EXPECT_EQ(ThrownCode([&] {
                  WriteBinaryGrid(name, grid->Rows(), SmallModel(), true, nullptr, nullptr, statistics, &diag.writer);
              }),
              26);
    EXPECT_THAT(diag.Console(), HasSubstr("error creating " + name + " for writing in binary mode." + missing));
    // A folder that is there but is no folder a file can be made in.
    std::filesystem::create_directories(Path("made"));
    // The target itself is a folder here, and its parent exists, so the message carries the
    // system's reason instead of the advice to create a folder.
    EXPECT_EQ(ThrownCode([&] { WriteAsciiGrid(Path("made"), grid->Rows(), SmallModel(), false, &diag.writer); }), 26);
    EXPECT_THAT(diag.Console(),
                HasSubstr("error creating " + Path("made") + " for writing in text mode.\nIs a directory\n"));
}

TEST_F(GridFileWriterTest, AFullDeviceIsAWriteError) {
    if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    // 400,000 cells make about 800,000 characters of text. Writes to /dev/full fail as if the disk
    // had no space left.
    const GridGeometry model{2000, 200, 0, 0, 1, -9999};
    GridBuffer grid(nullptr, model.nrows, model.ncols, 1.0);
    const int code = ThrownCode([&] { WriteAsciiGrid("/dev/full", grid.Rows(), model, false, &diag.writer); });
    // Buffering decides whether the failure shows during a write or only when the file is closed,
    // so either code is accepted.
    EXPECT_TRUE(code == 18 || code == 27) << code;
    EXPECT_THAT(diag.Console(), ::testing::AnyOf(HasSubstr("write error /dev/full ! (18)"),
                                                 HasSubstr("error closing /dev/full")));
}

// A failed write of a binary grid of several blocks ends the run with the
// program's code and message.
TEST_F(GridFileWriterTest, AFullDeviceIsAWriteErrorForBinaryGridsToo) {
    if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    const GridGeometry model{2000, 200, 0, 0, 1, -9999};
    GridBuffer grid(nullptr, model.nrows, model.ncols, 1.0);
    for (const bool asDouble : {false, true}) {
        modelobject statistics;
        const int code = ThrownCode([&] {
            WriteBinaryGrid("/dev/full", grid.Rows(), model, asDouble, nullptr, nullptr, statistics, &diag.writer);
        });
        EXPECT_TRUE(code == 18 || code == 27) << code;
    }
    EXPECT_THAT(diag.Console(), ::testing::AnyOf(HasSubstr("write error /dev/full ! (18)"),
                                                 HasSubstr("error closing /dev/full")));
}

// The third switch wins over the others, then the first selects text. The second matters to the
// choice just for binary files, where it picks the width; with text selected it leaves the format
// as Ascii.
TEST(ChooseOutputFormatTest, NetcdfThenAsciiThenBinary) {
    EXPECT_EQ(ChooseOutputFormat(true, true, true), GridFormat::Netcdf);
    EXPECT_EQ(ChooseOutputFormat(true, true, false), GridFormat::Ascii);
    EXPECT_EQ(ChooseOutputFormat(false, true, false), GridFormat::Float64);
    EXPECT_EQ(ChooseOutputFormat(false, false, false), GridFormat::Float32);
}

}  // namespace
}  // namespace fluvor
