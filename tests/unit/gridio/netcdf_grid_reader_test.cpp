/*
 * Checks the reading of netCDF grids on real files: CDL text goes through ncgen, a reader opens
 * the result by address, and what it hands back is compared with values worked out by hand. Grids
 * are expected by column, north row first, whatever order the file stores. The parameterised cases
 * cover layouts that can be read; the single tests cover the choice of a variable, the failures,
 * how long files stay open and a round trip through the writer. Failures go through ExpectFatal,
 * which checks the thrown code, the console text and the diagnostics file together.
 */
#include "gridio/netcdf_grid_reader.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "gridio/netcdf_grid_writer.h"
#include "gridio/netcdf_variable_names.h"
#include "netcdf_test_fixture.h"

namespace fluvor {
namespace {

using ::testing::DoubleEq;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::Pointwise;

// What ReadGrid hands back; the fields start with values a read must overwrite
// or, where the file gives nothing, keep.
struct Grid {
    // By column, north to south: with 2 rows and 3 columns, index 3 is the south cell of the
    // second column.
    std::vector<double> values;
    // The ReadCase table fills these members by position, so adding or moving one shifts the
    // expected values there.
    int rows = -5;
    int cols = -5;
    double xll = 7;
    double yll = 8;
    double cellsize = 9;
    double missing = -1;
    int steps = -5;
};

// Starts from a fresh Grid on each call, so nothing left by an earlier read can pass for a result.
// timeIndex picks the record when the address carries no step of its own.
Grid Read(NetcdfGridReader& reader, const std::string& address, int timeIndex = 0) {
    Grid g;
    reader.ReadGrid(g.values, address, g.rows, g.cols, g.xll, g.yll, g.cellsize, g.missing, g.steps, timeIndex);
    return g;
}

// Packed shorts with scale and offset, a missing cell and a fill cell, the rows
// stored south first (ascending y) in (time, y, x) order; two records.
const char* kTemperatureCdl = R"(netcdf temperature {
dimensions:
	x = 3 ;
	y = 2 ;
	time = UNLIMITED ;
variables:
	double x(x) ;
	double y(y) ;
	int time(time) ;
	short tair(time, y, x) ;
		tair:scale_factor = 0.1 ;
		tair:add_offset = 273.15 ;
		tair:missing_value = -32768s ;
		tair:_FillValue = -32767s ;
data:
 x = 500.7, 600.7, 700.7 ;
 y = -150.5, -50.5 ;
 time = 0, 1 ;
 tair =
  10, 20, -32768,
  30, _, 50,
  1, 2, 3,
  4, 5, 6 ;
}
)";

// Floats in (t, x, y) order, north first, with a cell size attribute that wins
// over the spacing of y.
const char* kColumnsCdl = R"(netcdf grid {
dimensions:
	x = 2 ;
	y = 3 ;
	t = UNLIMITED ;
variables:
	double x(x) ;
	double y(y) ;
	int t(t) ;
	float grid(t, x, y) ;
		grid:missing_value = -9999. ;
		grid:default_cellsize = 25. ;
data:
 x = -1000.9, -900.9 ;
 y = 300, 200, 100 ;
 t = 0 ;
 grid = 1, 2, 3, 4, -9999, 6 ;
}
)";

// Has no missing_value and no cell size attribute: the caller's -1 stays as the missing value, and
// the cell size comes from y, 1200.25 - 1100.25 = 100.
const char* kNorthFirstCdl = R"(netcdf north {
dimensions:
	x = 2 ;
	y = 2 ;
	t = UNLIMITED ;
variables:
	double x(x) ;
	double y(y) ;
	int t(t) ;
	double north(t, y, x) ;
data:
 x = 0, 100 ;
 y = 1200.25, 1100.25 ;
 t = 0 ;
 north = 1, 2, 3, 4 ;
}
)";

// The dimensions x and y have no variables of the same name, yet their names are enough to tell
// columns from rows. The cell size is then expected as -1, not as the caller's 9.
const char* kNoCoordinatesCdl = R"(netcdf bare {
dimensions:
	x = 2 ;
	y = 2 ;
	t = 1 ;
variables:
	double bare(t, y, x) ;
data:
 bare = 1, 2, 3, 4 ;
}
)";

// A single y gives a corner but no spacing: 55.5 is cut to 55 and the cell size is expected as 10.
// With no x variable the west corner keeps the caller's 7.
const char* kSingleRowCdl = R"(netcdf row {
dimensions:
	x = 2 ;
	y = 1 ;
	t = 1 ;
variables:
	double y(y) ;
	double row(t, y, x) ;
data:
 y = 55.5 ;
 row = 1, 2 ;
}
)";

struct ReadCase {
    // Becomes part of the test's name through the lambda that ends the instantiation, so it must
    // be unique and made of letters and digits.
    const char* name;
    const char* cdl;
    const char* kind;
    std::string file;
    std::string suffix;  // address part after the file name
    // The first case passes 7 for a file of two records, so a reader that used it in place of the
    // address's step could not return record 0.
    int timeIndex;
    Grid expected;
};

class NetcdfGridReaderCases : public test::NetcdfTest, public ::testing::WithParamInterface<ReadCase> {};

// Worked example for record 0 of the packed file: the row at y = -50.5 is the north one, so the
// first column reads 30 and then 10, that is 276.15 and 274.15. The corner 500.7, -150.5 is cut
// towards zero to 500, -150.
TEST_P(NetcdfGridReaderCases, ReadsValuesOrientationAndGeoReference) {
    const auto& c = GetParam();
    // An ASSERT inside Ncgen leaves that function but not this test, so the lines below run even
    // after ncgen has failed.
    Ncgen(c.cdl, c.file, c.kind);
    NetcdfGridReader reader(diag.get());
    const Grid g = Read(reader, Path(c.file) + c.suffix, c.timeIndex);
    // Unpacking multiplies by 0.1, which has no exact binary form, so the values are compared
    // within a few units in the last place. The fields below are expected exactly.
    EXPECT_THAT(g.values, Pointwise(DoubleEq(), c.expected.values));
    EXPECT_EQ(g.rows, c.expected.rows);
    EXPECT_EQ(g.cols, c.expected.cols);
    EXPECT_EQ(g.xll, c.expected.xll);
    EXPECT_EQ(g.yll, c.expected.yll);
    EXPECT_EQ(g.cellsize, c.expected.cellsize);
    EXPECT_EQ(g.missing, c.expected.missing);
    EXPECT_EQ(g.steps, c.expected.steps);
}

INSTANTIATE_TEST_SUITE_P(
    Files, NetcdfGridReaderCases,
    ::testing::Values(
        // Rows turned north first; 10 * 0.1 + 273.15; the missing and the fill
        // cell come back as the missing value, unscaled; the address's step wins
        // over the caller's index.
        ReadCase{"AscendingPackedRecord0", kTemperatureCdl, "nc4", "temperature.nc", "<tair>0", 7,
                 {{276.15, 274.15, -32768, 275.15, 278.15, -32768}, 2, 3, 500, -150, 100, -32768, 2}},
        ReadCase{"AscendingPackedRecord1", kTemperatureCdl, "nc4", "temperature.nc", "<tair>1", 0,
                 {{273.55, 273.25, 273.65, 273.35, 273.75, 273.45}, 2, 3, 500, -150, 100, -32768, 2}},
        // Stored in column order already, north first: taken as it is; x cut
        // towards zero.
        ReadCase{"ColumnsNorthFirst", kColumnsCdl, "classic", "grid.nc", "", 0,
                 {{1, 2, 3, 4, -9999, 6}, 3, 2, -1000, 100, 25, -9999, 1}},
        ReadCase{"RowsNorthFirstCellsizeFromY", kNorthFirstCdl, "nc4", "north.nc", "", 0,
                 {{1, 3, 2, 4}, 2, 2, 0, 1100, 100, -1, 1}},
        // Without coordinates the rows are taken as south first and the caller's
        // corner stays.
        ReadCase{"NoCoordinates", kNoCoordinatesCdl, "classic", "bare.nc", "", 0,
                 {{3, 1, 4, 2}, 2, 2, 7, 8, -1, -1, 1}},
        ReadCase{"SingleRow", kSingleRowCdl, "nc4", "row.nc", "<row>0", 0, {{1, 2}, 1, 2, 7, 55, 10, -1, 1}}),
    [](const auto& info) { return std::string(info.param.name); });

using NetcdfGridReaderTest = test::NetcdfTest;

// A file of 1 x 1 fields over (t, y, x), one per named variable, in this order.
std::string FieldsCdl(const std::vector<std::pair<std::string, int>>& fields) {
    // The time dimension has a fixed length of 1, so step 0 is the one valid step of such a file.
    std::string cdl = "netcdf fields {\ndimensions:\n x = 1 ;\n y = 1 ;\n t = 1 ;\nvariables:\n double x(x) ;\n"
                      " double y(y) ;\n int t(t) ;\n";
    // The order of declaration decides which field is the first in the file, which is why the
    // fields come as a vector and not as a sorted map. An empty list still gives a valid file that
    // holds the coordinate variables alone.
    for (const auto& f : fields) cdl += " double " + f.first + "(t, y, x) ;\n";
    cdl += "data:\n x = 0 ;\n y = 0 ;\n t = 0 ;\n";
    for (const auto& f : fields) cdl += " " + f.first + " = " + std::to_string(f.second) + " ;\n";
    return cdl + "}\n";
}

// For rain-data_2010.nc the name raindata2010 is preferred, then rain-data_2010nc, then the first
// field in the file. The first case declares the preferred name last, so position cannot explain
// the result.
TEST_F(NetcdfGridReaderTest, PlainFileNameFindsTheVariableByTheFileNameRules) {
    const std::string info =
        "netcdf input file names should be provided as filename<varname>timestep (example: "
        "\"temperature.nc<tair>12\").";
    struct Case {
        std::vector<std::pair<std::string, int>> fields;
        double value;
        // The hint about addresses is expected when the reader falls back on the first field, not
        // when a name matched.
        bool tellsAboutAddresses;
    };
    const Case cases[] = {
        {{{"rain-data_2010nc", 2}, {"other", 3}, {"raindata2010", 1}}, 1, false},
        {{{"other", 3}, {"rain-data_2010nc", 2}}, 2, false},
        // The first field in the file, not the first by name.
        {{{"zeta", 4}, {"alpha", 5}}, 4, true},
    };
    for (const auto& c : cases) {
        // The file name takes part in the lookup and must be the same in each case, so each case
        // gets a folder of its own. Ncgen works in the fixture's folder, hence the direct call of
        // ncgen below.
        test::ScratchDir sub("netcdf-names");
        const std::string file = (sub.path() / "rain-data_2010.nc").string();
        test::WriteFile(file + ".cdl", FieldsCdl(c.fields));
        ASSERT_EQ(test::RunCommand("ncgen -k nc4 -o rain-data_2010.nc rain-data_2010.nc.cdl", sub.path()).exitCode, 0);
        // Drops the text of the previous case, since the console is compared as a whole.
        console.str("");
        NetcdfGridReader reader(diag.get());
        EXPECT_THAT(Read(reader, file).values, Pointwise(DoubleEq(), std::vector<double>{c.value}));
        if (c.tellsAboutAddresses)
            EXPECT_EQ(console.str(), info + "\n");
        else
            EXPECT_EQ(console.str(), "");
    }

    // Holds x, y and t but no field: the coordinate variables must not be taken for a grid by the
    // fallback.
    Ncgen(FieldsCdl({}), "rain-data_2010.nc");
    NetcdfGridReader reader(diag.get());
    const std::string file = Path("rain-data_2010.nc");
    // The message names raindata2010, the preferred name, although the other rules were open too.
    ExpectFatal([&] { Read(reader, file); }, 26,
                "FATAL: cannot find variable \"raindata2010\" in file \"" + file + "\" for reading from netCDF.");
    // ExpectFatal clears the console before the read and not after it, so the hint printed on the
    // way to the failure is still there.
    EXPECT_THAT(console.str(), HasSubstr(info));
}

TEST_F(NetcdfGridReaderTest, FailuresEndWithTheReadersMessage) {
    // With one record, step 1 is the first one past the end.
    const std::string oneRecord = FieldsCdl({{"v", 1}});
    // Left open after "dimensions:", so each case can add its own dimensions and variables.
    const std::string grid = "netcdf g {\ndimensions:\n";
    struct Case {
        const char* name;
        std::string cdl;  // empty: no file; starting with '!': not netCDF
        std::string suffix;
        // Holds one @, which stands for the address. ExpectFatal compares the beginning of the
        // entry, so a message ending in a colon leaves the detail after it open.
        std::string message;  // after the address in the ones that name it
    };
    const std::string dims = "FATAL: cannot match the dimensions of variable \"v\" in netCDF file \"";
    const Case cases[] = {
        {"absent file", "", "", "FATAL: exception occured when reading from netCDF file @. Internal message is: "},
        {"not netCDF", "!ncols 3", "", "FATAL: exception occured when reading from netCDF file @. Internal message is: "},
        {"absent variable", oneRecord, "<w>0", "FATAL: cannot find variable \"w\" in file \"@\" for reading from netCDF."},
        {"no record dimension", grid + " x = 2 ;\n y = 2 ;\nvariables:\n double v(y, x) ;\n}\n", "<v>0", dims + "@\": "},
        {"no x and y dimensions", grid + " lat = 2 ;\n lon = 2 ;\n time = 1 ;\nvariables:\n double v(time, lat, lon) ;\n}\n",
         "<v>0", dims + "@\": "},
        {"record dimension last", grid + " x = 2 ;\n y = 2 ;\n t = 1 ;\nvariables:\n double v(y, x, t) ;\n}\n", "<v>0",
         dims + "@\": "},
        {"y of another length", grid + " x = 2 ;\n y = 2 ;\n yb = 3 ;\n t = 1 ;\nvariables:\n double y(yb) ;\n"
                                "double v(t, y, x) ;\n}\n",
         "<v>0", dims + "@\": the coordinate variable \"y\" does not hold 2 values."},
        {"step past the records", oneRecord, "<v>1", "FATAL: time step 1 is outside the 1 time steps of variable \"v\" in netCDF file \"@\"."},
        {"negative step", oneRecord, "<v>-1", "FATAL: time step -1 is outside the 1 time steps of variable \"v\" in netCDF file \"@\"."},
        {"step not a number", oneRecord, "<v>1a", "FATAL: the time step \"1a\" of the netCDF address \"@\" is not a whole number."},
        {"step missing", oneRecord, "<v>", "FATAL: the time step \"\" of the netCDF address \"@\" is not a whole number."},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new name for each case keeps the files apart, and leaves the first case with a name
        // that no file has.
        const std::string name = "f" + std::to_string(n++) + ".nc";
        if (!c.cdl.empty() && c.cdl[0] == '!')
            test::WriteFile(Path(name), c.cdl.substr(1));
        else if (!c.cdl.empty())
            Ncgen(c.cdl, name);
        const std::string address = Path(name) + c.suffix;
        std::string message = c.message;
        // A message without @ would make find return npos and replace throw out_of_range, so each
        // case needs one.
        message.replace(message.find('@'), 1, address);
        NetcdfGridReader reader(diag.get());
        ExpectFatal([&] { Read(reader, address); }, 26, message);
    }
}

// The first read opens the file and the second must not go back to the path. Record 1 starts with
// its north row, 4 * 0.1 + 273.15 = 273.55.
TEST_F(NetcdfGridReaderTest, KeepsEachFileOpenForTheLifeOfTheReader) {
    Ncgen(kTemperatureCdl, "temperature.nc");
    const std::string file = Path("temperature.nc");
    NetcdfGridReader reader(diag.get());
    Read(reader, file + "<tair>0");
    // Relies on a system that lets an open file be removed and still be read, as POSIX systems do.
    std::filesystem::remove(file);
    // The open file is used again, although its name is gone from the disk.
    EXPECT_DOUBLE_EQ(Read(reader, file + "<tair>1").values[0], 273.55);
    // Another reader has files of its own.
    NetcdfGridReader other(diag.get());
    ExpectFatal([&] { Read(other, file + "<tair>1"); }, 26,
                "FATAL: exception occured when reading from netCDF file " + file + "<tair>1. Internal message is: ");
}

TEST_F(NetcdfGridReaderTest, FileOfAFailedReadIsNotHeld) {
    // The file opens, but holds no variable v: the read fails and lets the
    // file go, so the corrected file under the same name is read afresh.
    Ncgen(FieldsCdl({{"w", 1}}), "f.nc");
    // The same reader serves the whole test; a new one would start without open files and prove
    // nothing.
    NetcdfGridReader reader(diag.get());
    ExpectFatal([&] { Read(reader, Path("f.nc<v>0")); }, 26,
                "FATAL: cannot find variable \"v\" in file \"" + Path("f.nc<v>0") + "\" for reading from netCDF.");
    // Removing the old file first makes ncgen create a new one. A reader still holding the old
    // file would again find no v.
    std::filesystem::remove(Path("f.nc"));
    Ncgen(FieldsCdl({{"v", 2}}), "f.nc");
    EXPECT_EQ(Read(reader, Path("f.nc<v>0")).values, std::vector<double>{2});
    // A corrupted file fails alike, without holding anything.
    std::string bytes = test::ReadFile(Path("f.nc"));
    // XOR with 0x55 changes each byte it touches. The first 200 bytes stay as they were, so the
    // file still begins like a netCDF file, and the second condition keeps the loop inside a
    // shorter one.
    for (std::size_t k = 200; k < 260 && k < bytes.size(); ++k) bytes[k] = static_cast<char>(bytes[k] ^ 0x55);
    test::WriteFile(Path("g.nc"), bytes);
    ExpectFatal([&] { Read(reader, Path("g.nc<v>0")); }, 26,
                "FATAL: exception occured when reading from netCDF file " + Path("g.nc<v>0"));
}

TEST_F(NetcdfGridReaderTest, RefusesToHoldMoreThanAThousandFilesOpen) {
    const auto file = [&](int i) {
        std::string name = Path("f");
        name += std::to_string(i);
        return name += ".nc";
    };
    // One file is made by ncgen and then copied, which spares a thousand runs of the tool.
    Ncgen(FieldsCdl({{"v", 1}}), "f0.nc", "classic");
    // Runs up to and including the limit: with f0 there is one file more than the reader may hold.
    for (int i = 1; i <= NetcdfGridReader::kMaxOpenFiles; ++i) std::filesystem::copy_file(file(0), file(i));
    NetcdfGridReader reader(diag.get());
    // Fills the reader exactly to its limit with f0 to f999. The process must itself be allowed
    // that many open files.
    for (int i = 0; i < NetcdfGridReader::kMaxOpenFiles; ++i) Read(reader, file(i) + "<v>0");
    // Files already open remain readable.
    EXPECT_EQ(Read(reader, Path("f0.nc<v>0")).values, std::vector<double>{1});
    // f1000 is the first file past the limit; the name and the text fix kMaxOpenFiles at 1000.
    // This failure throws 1100, not the 26 of the other read errors.
    ExpectFatal([&] { Read(reader, Path("f1000.nc<v>0")); }, 1100,
                "FATAL: more than 1000 different netCDF files can not be hold open at the same time. If you read time "
                "series of input grids from netCDF, please put all the single nc files into one large file or into "
                "some groups of files");
}

TEST_F(NetcdfGridReaderTest, ReadsBackWhatTheWriterWrote) {
    const int nrows = 3;
    const int ncols = 4;
    for (const bool asDouble : {true, false}) {
        SCOPED_TRACE(asDouble ? "double" : "float");
        const std::string file = Path(asDouble ? "round_trip-double.nc" : "round_trip-float.nc");
        NetcdfGridWriter writer(diag.get());
        writer.SetGeoReference(1000.5, 2000, 50);
        std::vector<std::vector<double>> records;
        for (int t = 0; t < 3; ++t) {
            std::vector<double> d(nrows * ncols);
            // The fraction 0.3 is not exact in either type and differs between float and double,
            // so a file written in the wrong type would show.
            for (std::size_t i = 0; i < d.size(); ++i) d[i] = t * 100 + i + 0.3;
            d[5] = -9999;
            const std::vector<float> f(d.begin(), d.end());
            // Naming the variable by NcVariableName lets the plain file name below find it, which
            // the check for no INFO text at the end depends on.
            writer.WriteGrid(asDouble, d.data(), f.data(), file, NcVariableName(file), -9999, 50, nrows, ncols);
            // The float file can give back no more than float precision, so its expected record is
            // the rounded one, widened again.
            records.push_back(asDouble ? d : std::vector<double>(f.begin(), f.end()));
        }
        // The writer is still alive here, so its records must be readable before it is destroyed.
        NetcdfGridReader reader(diag.get());
        for (int t = 0; t < 3; ++t) {
            // The address has no step, so t alone selects the record.
            const Grid g = Read(reader, file, t);
            EXPECT_EQ(g.values, records[t]);
            EXPECT_EQ(g.rows, nrows);
            EXPECT_EQ(g.cols, ncols);
            EXPECT_EQ(g.xll, 1000);  // coordinates come back as whole numbers
            EXPECT_EQ(g.yll, 2000);
            EXPECT_EQ(g.cellsize, 50);
            EXPECT_EQ(g.missing, -9999);
            EXPECT_EQ(g.steps, 3);
        }
    }
    EXPECT_THAT(console.str(), Not(HasSubstr("INFO")));
}

}  // namespace
}  // namespace fluvor
