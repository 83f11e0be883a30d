// netCDF grid output as users' tools read it: the standard grids "latitude"
// and "longitude" as the variables "lat" and "lon", and the dated output of a
// year in one file whose records carry their dates, continued by the next run
// into the same folder. Read back with the netCDF library itself and with
// ncdump, which decodes the dates by their CF units.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include <netcdf>

#include "support/ascii_grid.h"
#include "support/small_basin.h"
#include "support/test_support.h"

namespace fluvor {
namespace {

using test::ScratchDir;

// Values of the variable over (x, y): index x * nrows + y is the cell of
// column x + 1 and row y + 1.
std::vector<double> VariableValues(const std::string& file, const std::string& name) {
    const netCDF::NcFile nc(file, netCDF::NcFile::read);
    const netCDF::NcVar var = nc.getVar(name);
    if (var.isNull()) {
        ADD_FAILURE() << "no variable " << name << " in " << file;
        return {};
    }
    std::size_t size = 1;
    for (const netCDF::NcDim& dim : var.getDims()) size *= dim.getSize();
    std::vector<double> values(size);
    var.getVar(values.data());
    return values;
}

TEST(NetcdfOutput, LatitudeAndLongitudeGridsGoIntoTheFile) {
    constexpr int kCols = 3, kRows = 2;
    // Row 2, column 1 lies outside the basin (SmallBasin's zones).
    std::vector<double> latitude, longitude;
    for (int r = 1; r <= kRows; ++r)
        for (int c = 1; c <= kCols; ++c) {
            const bool outside = r == 2 && c == 1;
            latitude.push_back(outside ? -9999 : 47.25 + 0.01 * (kRows - r) + 0.001 * c);
            longitude.push_back(outside ? -9999 : 8.5 + 0.0125 * c + 0.0005 * r);
        }
    ScratchDir dir;
    test::SmallBasin basin;
    basin.control.Set("[output_interval]", "0\n0\n0\n60\nWriteNetcdfGrids = 1\nWriteDoubleGrids = 1\n");
    // The depth grid is written once after it was read (write code 8), as
    // "depth.filled.nc".
    basin.control.Set("[standard_grids]",
                      "3\n"
                      "lat.asc latitude fillcode = 0 readcode = 1 writecode = 0\n"
                      "lon.asc longitude fillcode = 0 readcode = 1 writecode = 0\n"
                      "depth depth fillcode = 0 readcode = 0 defaultValue = 2.5 writecode = 8\n");
    basin.Write(dir);
    test::WriteFile(dir.file("lat.asc"), test::AsciiGridText(kCols, kRows, latitude));
    test::WriteFile(dir.file("lon.asc"), test::AsciiGridText(kCols, kRows, longitude));
    const test::RunResult r = test::RunFluvor(dir, "basin.ctl");
    ASSERT_EQ(r.exitCode, 0) << r.output;

    const std::string written = dir.file("depth.filled.nc");
    ASSERT_TRUE(std::filesystem::exists(written)) << r.output;
    const std::vector<double> lat = VariableValues(written, "lat"), lon = VariableValues(written, "lon");
    // The cell outside the basin holds the no-data value, which both declare.
    const netCDF::NcFile nc(written, netCDF::NcFile::read);
    for (const char* name : {"lat", "lon"}) {
        double missing = 0;
        const auto atts = nc.getVar(name).getAtts();
        ASSERT_EQ(atts.count("missing_value"), 1u) << name;
        atts.at("missing_value").getValues(&missing);
        EXPECT_EQ(missing, -9999) << name;
    }
    ASSERT_EQ(lat.size(), latitude.size());
    ASSERT_EQ(lon.size(), longitude.size());
    for (int x = 0; x < kCols; ++x)
        for (int y = 0; y < kRows; ++y) {
            const std::size_t cell = static_cast<std::size_t>(y * kCols + x);
            const std::size_t stored = static_cast<std::size_t>(x * kRows + y);
            EXPECT_EQ(lat[stored], latitude[cell]) << "row " << y + 1 << ", column " << x + 1;
            EXPECT_EQ(lon[stored], longitude[cell]) << "row " << y + 1 << ", column " << x + 1;
        }
}

// The small basin writing its interpolated temperature (one station whose
// record k holds k) every step as dated netCDF output, from day first to day
// last (hours firstHour to 23) of January 2025.
void WriteDatedRun(const ScratchDir& dir, int firstDay, int lastDay, int firstHour = 0) {
    test::SmallBasin basin;
    basin.control.Set("[output_interval]", "0\n0\n0\n60\nWriteNetcdfGrids = 1\nWriteDoubleGrids = 1\n");
    basin.control.Set("[model_time]", std::to_string(firstHour) + "\n" + std::to_string(firstDay) + "\n1\n2025\n23\n" +
                                          std::to_string(lastDay) + "\n1\n2025\n");
    basin.AddMeteoInput("temperature", "temp.dat");
    // Write code 2: the grid of every step under its dated name, the year's
    // records in temperature_2025.nc.
    std::string text = basin.control.Text();
    const std::string grid = "out_temperature\n0\n";
    text.replace(text.find(grid), grid.size(), "out_temperature\n2\n");
    basin.Write(dir);
    test::WriteFile(dir.file("basin.ctl"), text);
    test::WriteFile(dir.file("temp.dat"), test::HourlyStationFile(72));
}

// The dates of the records as ncdump decodes them from their CF units.
std::vector<std::string> DecodedDates(const ScratchDir& dir, const std::string& file) {
    const test::RunResult r = test::RunCommand("ncdump -t -v t " + test::ShellQuote(file), dir.path());
    EXPECT_EQ(r.exitCode, 0) << r.output;
    const std::string data = r.output.substr(r.output.find("data:"));
    std::vector<std::string> dates;
    const std::regex date("\"([0-9-]+(?: [0-9:]+)?)\"");
    for (auto it = std::sregex_iterator(data.begin(), data.end(), date); it != std::sregex_iterator(); ++it)
        dates.push_back(it->str(1));
    return dates;
}

// ncdump's form of 2025-01-dd hh:00 (it leaves out a time of 0:00).
std::string Hour(int day, int hour) {
    char text[32];
    std::snprintf(text, sizeof text, hour == 0 ? "2025-01-%02d" : "2025-01-%02d %02d", day, hour);
    return text;
}

// The temperature of every record, taken from one cell (all cells hold the
// station's value).
std::vector<double> RecordValues(const std::string& file) {
    const std::vector<double> values = VariableValues(file, "outtemperature2025");
    std::vector<double> records;
    for (std::size_t i = 0; i < values.size(); i += 6) records.push_back(values[i]);
    return records;
}

TEST(NetcdfOutput, DatedRecordsCarryTheirDatesAndTheNextRunContinuesTheYearFile) {
    ScratchDir dir;
    const std::string year = dir.file("out_temperature_2025.nc");
    WriteDatedRun(dir, 1, 1);
    const test::RunResult first = test::RunFluvor(dir, "basin.ctl");
    ASSERT_EQ(first.exitCode, 0) << first.output;
    // The run of the next day, into the same folder, as a chain of restarts or
    // a daily forecast writes.
    WriteDatedRun(dir, 2, 2);
    const test::RunResult second = test::RunFluvor(dir, "basin.ctl");
    ASSERT_EQ(second.exitCode, 0) << second.output;
    EXPECT_EQ(second.output.find("WARNING"), std::string::npos) << second.output;

    std::vector<std::string> expected;
    std::vector<double> values;
    for (int k = 0; k < 48; ++k) {
        expected.push_back(Hour(1 + k / 24, k % 24));
        values.push_back(k);
    }
    EXPECT_EQ(DecodedDates(dir, year), expected);
    EXPECT_EQ(RecordValues(year), values);
    const test::RunResult header = test::RunCommand("ncdump -h " + test::ShellQuote(year), dir.path());
    EXPECT_NE(header.output.find("t:units = \"minutes since 2025-01-01 00:00:00\""), std::string::npos)
        << header.output;
    EXPECT_NE(header.output.find("t:calendar = \"standard\""), std::string::npos) << header.output;

    // A run again from 1 January 12:00 keeps the records before it and
    // replaces those from it on, the next day's included.
    WriteDatedRun(dir, 1, 1, 12);
    const test::RunResult again = test::RunFluvor(dir, "basin.ctl");
    ASSERT_EQ(again.exitCode, 0) << again.output;
    expected.resize(24);
    values.resize(24);
    EXPECT_EQ(DecodedDates(dir, year), expected);
    EXPECT_EQ(RecordValues(year), values);
    EXPECT_FALSE(std::filesystem::exists(year + ".kept"));
    // The file that keeps them is the same kind of file.
    const std::string kept = test::RunCommand("ncdump -hs " + test::ShellQuote(year), dir.path()).output;
    for (const char* line : {"t:units = \"minutes since 2025-01-01 00:00:00\"", "outtemperature2025:missing_value = -9999.",
                             "outtemperature2025:default_cellsize = 100.", "outtemperature2025:_DeflateLevel = 3",
                             "x:units = \"m East of reference point\""})
        EXPECT_NE(kept.find(line), std::string::npos) << line << "\n" << kept;
}

TEST(NetcdfOutput, AYearFileWithoutDatesIsReplacedWithAWarning) {
    ScratchDir dir;
    const std::string year = dir.file("out_temperature_2025.nc");
    {
        // Records that carry only their index, as files were written before.
        netCDF::NcFile old(year, netCDF::NcFile::replace, netCDF::NcFile::nc4);
        const netCDF::NcDim x = old.addDim("x", 3), y = old.addDim("y", 2), t = old.addDim("t");
        old.addVar("x", netCDF::ncDouble, x);
        old.addVar("y", netCDF::ncDouble, y);
        old.addVar("t", netCDF::ncInt, t).putVar({0}, 0);
    }
    WriteDatedRun(dir, 2, 2);
    const test::RunResult r = test::RunFluvor(dir, "basin.ctl");
    ASSERT_EQ(r.exitCode, 0) << r.output;
    EXPECT_NE(r.output.find("the netCDF file out_temperature_2025.nc is replaced and the records it held are lost: "
                            "its records carry no dates"),
              std::string::npos)
        << r.output;
    const std::vector<std::string> dates = DecodedDates(dir, year);
    ASSERT_EQ(dates.size(), 24u);
    EXPECT_EQ(dates.front(), Hour(2, 0));
    EXPECT_EQ(dates.back(), Hour(2, 23));
}

}  // namespace
}  // namespace fluvor
