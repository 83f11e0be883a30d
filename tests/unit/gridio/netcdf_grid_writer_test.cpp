/*
 * Checks the files the netCDF writer makes by running ncdump on them and comparing its text, so
 * the reader plays no part here. Each test writes small column-ordered records through one or more
 * writer objects, then looks at the layout, the time axis, variables that share a file, the
 * replacing of old files or the failures. ncdump runs as a separate process while the writer that
 * made the file often still exists, so a record must be complete on disk when WriteGrid returns.
 * The geo-reference, the coordinates of the cells and the date of a record are set before the
 * write that uses them.
 */
#include "gridio/netcdf_grid_writer.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "netcdf_test_fixture.h"

namespace fluvor {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

using NetcdfGridWriterTest = test::NetcdfTest;

// The six column-ordered values of a 2-row, 3-column record: t * 10 + 1 ... 6.
std::vector<double> Record(int t) {
    // Column order means that 1 and 2 are the north and south cells of the first column; record 1
    // starts at 11.
    std::vector<double> v(6);
    for (int i = 0; i < 6; ++i) v[i] = t * 10 + i + 1;
    return v;
}

// The data of one variable in ncdump's output: from " name =" up to its ";".
std::string DataOf(const std::string& dump, const std::string& name) {
    // The newline and single blank tie the match to the data section, as ncdump indents
    // declarations with tabs.
    const auto start = dump.find("\n " + name + " =");
    if (start == std::string::npos) return "";
    // Starting at start + 2 skips the newline and the blank, and the length takes in the
    // semicolon: "\n t = 0 ;" has it at 8, so 8 - 0 - 1 = 7 characters give "t = 0 ;".
    return dump.substr(start + 2, dump.find(';', start) - start - 1);
}

// The whole dump is compared, so the order of dimensions, variables and attributes counts too.
// Records written without a date are numbered 0, 1, 2, and t then has no attributes.
TEST_F(NetcdfGridWriterTest, FileLayoutAsNcdumpShowsIt) {
    NetcdfGridWriter writer(diag.get());
    // The corner is the south-west one: the north row of two has its south edge at 2000 + 100 =
    // 2100, and the third column starts at 1000.5 + 2 * 100 = 1200.5.
    writer.SetGeoReference(1000.5, 2000, 100);
    // In the same column order as the records, so the first pair is the north and south cell of
    // the west column. These values are stored once, without a time dimension.
    const double lat[] = {50.5, 49.5, 51.5, 50.5, 52.5, 51.5};
    const double lon[] = {8, 8, 9, 9, 10, 10};
    writer.SetLatitudeValues(lat);
    writer.SetLongitudeValues(lon);
    const std::string file = Path("out.nc");
    for (int t = 0; t < 3; ++t) {
        std::vector<double> v = Record(t);
        // Index 5 is the south cell of the last column, which places the missing value at the end
        // of record 0.
        if (t == 0) v[5] = -9999;
        writer.WriteGrid(true, v.data(), nullptr, file, "out", -9999, 100, 2, 3);
    }

    EXPECT_EQ(Ncdump("", "out.nc"),
              "netcdf out {\n"
              "dimensions:\n"
              "\tx = 3 ;\n"
              "\ty = 2 ;\n"
              "\tt = UNLIMITED ; // (3 currently)\n"
              "variables:\n"
              "\tdouble x(x) ;\n"
              "\t\tx:units = \"m East of reference point\" ;\n"
              "\tdouble y(y) ;\n"
              "\t\ty:units = \"m North of reference point\" ;\n"
              "\tint t(t) ;\n"
              "\tdouble out(t, x, y) ;\n"
              "\t\tout:missing_value = -9999. ;\n"
              "\t\tout:default_cellsize = 100. ;\n"
              "\tdouble lat(x, y) ;\n"
              "\t\tlat:units = \"degrees north\" ;\n"
              "\t\tlat:missing_value = -9999. ;\n"
              "\tdouble lon(x, y) ;\n"
              "\t\tlon:units = \"degrees east\" ;\n"
              "\t\tlon:missing_value = -9999. ;\n"
              "data:\n"
              "\n"
              " x = 1000.5, 1100.5, 1200.5 ;\n"  // west edges of the columns
              "\n"
              " y = 2100, 2000 ;\n"  // south edges of the rows, north first
              "\n"
              " t = 0, 1, 2 ;\n"
              "\n"
              " out =\n"
              "  1, 2,\n"
              "  3, 4,\n"
              "  5, -9999,\n"
              "  11, 12,\n"
              "  13, 14,\n"
              "  15, 16,\n"
              "  21, 22,\n"
              "  23, 24,\n"
              "  25, 26 ;\n"
              "\n"
              " lat =\n"
              "  50.5, 49.5,\n"
              "  51.5, 50.5,\n"
              "  52.5, 51.5 ;\n"
              "\n"
              " lon =\n"
              "  8, 8,\n"
              "  9, 9,\n"
              "  10, 10 ;\n"
              "}\n");
    // The options ask for the header alone, with ncdump's special attributes for format and
    // compression.
    const std::string special = Ncdump("-hs", "out.nc");
    EXPECT_THAT(special, HasSubstr(":_Format = \"netCDF-4\" ;"));
    EXPECT_THAT(special, HasSubstr("out:_DeflateLevel = 3 ;"));
    EXPECT_THAT(special, Not(HasSubstr("out:_Shuffle")));
}

// Hour 24 of 29 February is 1 March 00:00, one hour and one day after the start: 25 * 60 = 1500
// minutes. The last record lies 2 days to 1 March, 275 to 1 December and 30 to 31 December from
// it, each taken at 23:00, plus 45 minutes: 307 * 1440 + 45 = 442125.
TEST_F(NetcdfGridWriterTest, DatedRecordsCountMinutesFromTheFilesFirstRecord) {
    // Across 29 February of a leap year, hour 24 closing a day: minutes
    // counted by hand from 28 February 2024 23:00.
    const struct {
        OutputDate date;
        int minutes;
    } records[] = {{{2024, 2, 28, 23, 0}, 0},
                   {{2024, 2, 29, 24, 0}, 25 * 60},
                   {{2024, 3, 1, 1, 30}, 26 * 60 + 30},
                   {{2024, 12, 31, 23, 45}, (2 + 275 + 30) * 1440 + 45}};  // to 1 March, 1 December, 31 December
    NetcdfGridWriter writer(diag.get());
    const std::vector<double> v = Record(0);
    for (const auto& r : records) {
        // Must come before the write it dates; the date of the first record also becomes the
        // reference in the units of t.
        writer.SetRecordDate(r.date);
        writer.WriteGrid(true, v.data(), nullptr, Path("dated.nc"), "dated", -9999, 1, 2, 3);
    }
    const std::string dump = Ncdump("", "dated.nc");
    EXPECT_THAT(dump, HasSubstr("\tint t(t) ;\n\t\tt:standard_name = \"time\" ;\n"
                                "\t\tt:units = \"minutes since 2024-02-28 23:00:00\" ;\n"
                                "\t\tt:calendar = \"standard\" ;\n"));
    std::string times = "t = ";
    // The last record is recognised by its address, so the index 3 must follow if a record is
    // added.
    for (const auto& r : records) times += std::to_string(r.minutes) + (&r == &records[3] ? " ;" : ", ");
    EXPECT_EQ(DataOf(dump, "t"), times);
    // With -t ncdump turns the minutes back into dates through the units and calendar, a check
    // that does not rest on the hand count.
    EXPECT_EQ(DataOf(Ncdump("-t", "dated.nc"), "t"),
              "t = \"2024-02-28 23\", \"2024-03-01\", \"2024-03-01 01:30\", \"2024-12-31 23:45\" ;");
}

// Five writes give a three records and b two, on a common time axis of three steps and not five.
// The step that b lacks is shown as fill values, printed as _.
TEST_F(NetcdfGridWriterTest, VariablesSharingAFileKeepTheirOwnRecords) {
    NetcdfGridWriter writer(diag.get());
    const std::string file = Path("shared.nc");
    // Written in turn: a, b, a, b, a.
    for (int t = 0; t < 5; ++t) {
        // Integer division gives both variables the same run of records: t = 0 and 1 use
        // Record(0), t = 2 and 3 use Record(1).
        const std::vector<double> d = Record(t / 2);
        const std::vector<float> f(d.begin(), d.end());
        if (t % 2 == 0)
            writer.WriteGrid(true, d.data(), nullptr, file, "a", -9999, 1, 2, 3);
        else
            writer.WriteGrid(false, nullptr, f.data(), file, "b", -1, 1, 2, 3);
    }
    const std::string dump = Ncdump("", "shared.nc");
    // A variable added later carries the missing value only and is compressed alike.
    EXPECT_THAT(dump, HasSubstr("\tfloat b(t, x, y) ;\n\t\tb:missing_value = -1. ;\ndata:"));
    EXPECT_THAT(Ncdump("-hs", "shared.nc"), HasSubstr("b:_DeflateLevel = 3 ;"));
    EXPECT_EQ(DataOf(dump, "t"), "t = 0, 1, 2 ;");
    EXPECT_EQ(DataOf(dump, "a"), "a =\n  1, 2,\n  3, 4,\n  5, 6,\n  11, 12,\n  13, 14,\n  15, 16,\n"
                                 "  21, 22,\n  23, 24,\n  25, 26 ;");
    EXPECT_EQ(DataOf(dump, "b"), "b =\n  1, 2,\n  3, 4,\n  5, 6,\n  11, 12,\n  13, 14,\n  15, 16,\n"
                                 "  _, _,\n  _, _,\n  _, _ ;");
}

TEST_F(NetcdfGridWriterTest, FirstWriteOfAnObjectReplacesTheFile) {
    const std::string file = Path("again.nc");
    // Content that cannot be opened as netCDF shows that the first write replaces the file and
    // does not try to extend it.
    test::WriteFile(file, "not a netCDF file");
    const std::vector<double> v = Record(0);
    {
        NetcdfGridWriter writer(diag.get());
        writer.WriteGrid(true, v.data(), nullptr, file, "again", -9999, 1, 2, 3);
        // The second write of the same object adds a record, which is why t reads 0, 1 below.
        writer.WriteGrid(true, v.data(), nullptr, file, "again", -9999, 1, 2, 3);
    }
    EXPECT_EQ(DataOf(Ncdump("", "again.nc"), "t"), "t = 0, 1 ;");
    // Another object (or a later run) starts the file afresh; without a
    // geo-reference the corner is 0, 0 and the cell size 1.
    NetcdfGridWriter writer(diag.get());
    writer.WriteGrid(true, v.data(), nullptr, file, "again", -9999, 1, 2, 3);
    const std::string dump = Ncdump("", "again.nc");
    EXPECT_EQ(DataOf(dump, "t"), "t = 0 ;");
    EXPECT_EQ(DataOf(dump, "x"), "x = 0, 1, 2 ;");
    EXPECT_EQ(DataOf(dump, "y"), "y = 1, 0 ;");
}

// One writer goes through all the failures and must still write the same path afterwards, so a
// refused grid may leave nothing behind in it.
TEST_F(NetcdfGridWriterTest, FailuresEndWithTheWritersMessage) {
    const std::vector<double> v = Record(0);
    const std::string file = Path("bad.nc");
    const std::string prefix = "FATAL: error creating " + file + " for writing in netCDF: ";
    NetcdfGridWriter writer(diag.get());
    struct Case {
        const char* name;
        int nrows;
        int ncols;
        const double* values;
        std::string reason;
    };
    const Case cases[] = {
        {"no rows", 0, 3, v.data(), "a grid of 0 rows and 3 columns holds no cells"},
        {"negative columns", 2, -1, v.data(), "a grid of 2 rows and -1 columns holds no cells"},
        {"no values", 2, 3, nullptr, "no values were given"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ExpectFatal([&] { writer.WriteGrid(true, c.values, nullptr, file, "bad", -9999, 1, c.nrows, c.ncols); }, 26,
                    prefix + c.reason);
        // The grid is refused before the file is created, so no empty file remains.
        EXPECT_FALSE(std::filesystem::exists(file));
    }

    const std::string lost = Path("absent/dir.nc");
    ExpectFatal([&] { writer.WriteGrid(true, v.data(), nullptr, lost, "dir", -9999, 1, 2, 3); }, 26,
                "FATAL: error creating " + lost + " for writing in netCDF: ");
    // ExpectFatal has checked the beginning of the entry; the hint about the folder follows on a
    // line of its own in the console text, which is still held.
    EXPECT_NE(console.str().find("\nthe folder " + Path("absent") + " does not exist"), std::string::npos)
        << console.str();

    // A record of another size would be scrambled into the file's grid.
    writer.WriteGrid(true, v.data(), nullptr, file, "bad", -9999, 1, 2, 3);
    // 3 by 2 has six cells like 2 by 3, so the count alone would not tell them apart; rows and
    // columns must each match.
    ExpectFatal([&] { writer.WriteGrid(true, v.data(), nullptr, file, "bad", -9999, 1, 3, 2); }, 26,
                prefix + "the file holds grids of 2 rows and 3 columns, not of 3 rows and 2 columns");
    // The refused record has added no time step either.
    EXPECT_EQ(DataOf(Ncdump("", "bad.nc"), "t"), "t = 0 ;");
}

}  // namespace
}  // namespace fluvor
