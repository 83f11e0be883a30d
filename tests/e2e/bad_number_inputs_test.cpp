// Numbers in the inputs that no model can compute with end the run with the
// reader's message and code, naming the file, the place and the value; the
// values the formats make legal (no-data markers) still run. The small basin
// of the other end-to-end tests, one input changed per case.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "mpi/demo_basin.h"
#include "support/small_basin.h"
#include "support/test_support.h"

namespace fluvor {
namespace {

using test::ScratchDir;

const std::string kGridHeader = "ncols 3\nnrows 2\nxllcorner 1000\nyllcorner 2000\ncellsize 100\n";

struct Case {
    std::string name;
    // Files written over the basin's own, by name.
    std::vector<std::pair<std::string, std::string>> files;
    // A line added to the standard grids, or empty.
    std::string standardGrid;
    int code;
    std::string message;
    // Changes the basin's control file, or nothing.
    std::function<void(test::SmallBasin&)> arrange = nullptr;
};

// A station file of three hourly records whose second holds value.
std::string StationWithSecondRecord(const std::string& value) {
    std::string station = test::HourlyStationFile(3);
    station.replace(station.find("2025 01 01 01 1\n"), 16, "2025 01 01 01 " + value + "\n");
    return station;
}

TEST(BadNumberInputs, EndWithTheReadersMessageOrRunWhereLegal) {
    const std::string station = test::HourlyStationFile(3);
    std::string twoStations = station;
    // Two altitudes, but one x and one y coordinate.
    twoStations.replace(twoStations.find("HH 500\n"), 7, "HH 500 600\n");
    const std::string scale = "scale.asc  ScalingGrid_temperature  fillcode = 0  readcode = 1  writecode = 0";
    const std::string area = "rca.asc  RelCellArea  fillcode = 0  readcode = 1  writecode = 0";
    // The limits of results and their replacements of the small basin's
    // inputs, opened.
    const auto openLimits = [](const std::string& input) {
        return [input](test::SmallBasin& b) {
            b.control.Set("[" + input + "]", "1\nstation.dat\nnone\nout\n0\n1.0\nout.sta 0\n9999\n2.0\n0.5\n50000\n0\n"
                                             "1.0\n-9999\n-9999\n9999\n9999\n0\n");
        };
    };
    // Temperature from a standard grid: the run's input is another.
    const std::string temperatureGrid = "temp.asc  temperature  fillcode = 0  readcode = 1  writecode = 0";
    const auto noTemperatureInput = [](test::SmallBasin& b) {
        b.meteoNames.clear();
        b.AddMeteoInput("wind_speed", "station.dat");
    };
    const std::vector<Case> cases = {
        {"elevation cell beyond double",
         {{"dem.asc", kGridHeader + "NODATA_value -9999\n500 1e400 520\n-9999 530 540\n"}},
         "",
         22,
         "dem.asc in row 1, col 2: 1e400 is no finite number"},
        {"elevation cell nan",
         {{"dem.asc", kGridHeader + "NODATA_value -9999\n500 510 520\n-9999 nan 540\n"}},
         "",
         22,
         "dem.asc in row 2, col 2: nan is no finite number"},
        {"station header without a station's coordinate",
         {{"station.dat", twoStations}},
         "",
         49,
         "line 3 holds no x coordinate for station 2 of 2 (column 6: nothing)"},
        {"scaling grid whose no-data value is one of its factors",
         {{"scale.asc", kGridHeader + "NODATA_value 1\n1 1 2\n1 2 2\n"}},
         scale,
         22,
         "the scaling grid ScalingGrid_temperature has no factor for row 1, col 1 of the domain"},
        {"scaling grid with a negative factor",
         {{"scale.asc", kGridHeader + "NODATA_value -9999\n1 -1 2\n-9999 2 2\n"}},
         scale,
         22,
         "has no factor for row 1, col 2 of the domain (-1, a factor must not be negative)"},
        {"scaling grid with no-data outside the domain only",
         {{"scale.asc", kGridHeader + "NODATA_value -9999\n1 1 2\n-9999 2 2\n"}},
         scale,
         0,
         ""},
        // The cell sizes are roots of the relative areas.
        {"relative cell area grid whose no-data value is one of its areas",
         {{"rca.asc", kGridHeader + "NODATA_value 1\n1 1 2\n1 2 2\n"}},
         area,
         66,
         "relative cell area -9999 at row 1, column 1,\nread from file rca.asc, is no area of a cell of the zone grid "
         "(no-data: the grid's NODATA_value may equal one of its areas)"},
        {"relative cell area below 0",
         {{"rca.asc", kGridHeader + "NODATA_value -9999\n1 -0.5 2\n-9999 1 1\n"}},
         area,
         66,
         "relative cell area -0.5 at row 1, column 2,\nread from file rca.asc, is no area of a cell of the zone grid: "
         "it must not be negative"},
        {"relative cell areas with no-data outside the domain only",
         {{"rca.asc", kGridHeader + "NODATA_value -9999\n1 0.5 2\n-9999 1 1\n"}},
         area,
         0,
         ""},
        // Values of a step no formula takes, however the section's limits let
        // them pass.
        {"temperature below absolute zero",
         {{"station.dat", StationWithSecondRecord("-300")}},
         "",
         75,
         "temperature on 01.01.2025 01:00: the value -300 at row 1, column 1 is no air temperature: it must lie "
         "between -273.15 deg C (absolute zero) and 100 deg C",
         openLimits("temperature")},
        {"temperature of -1e308 from the lower replacement",
         {},
         "",
         75,
         "temperature on 01.01.2025 00:00: the value -1e+308 at row 1, column 1 is no air temperature",
         [](test::SmallBasin& b) {
             b.control.Set("[temperature]", "1\nstation.dat\nnone\nout\n0\n1.0\nout.sta 0\n9999\n2.0\n0.5\n50000\n"
                                            "0\n1.0\n50\n-1e308\n100\n100\n0\n");
         }},
        {"temperature at absolute zero", {{"station.dat", StationWithSecondRecord("-273.15")}}, "", 0, "",
         openLimits("temperature")},
        // A temperature grid read from a file, not interpolated: held to the
        // same range in the cells of the model area.
        {"temperature grid of a standard grid with a cell of -1e308",
         {{"temp.asc", kGridHeader + "NODATA_value -9999\n2.5 -1e308 3\n-9999 4 5\n"}},
         temperatureGrid,
         75,
         "standard grid temperature (temp.asc): the value -1e+308 at row 1, column 2 is no air temperature: it must "
         "lie between -273.15 deg C (absolute zero) and 100 deg C",
         noTemperatureInput},
        {"temperature grid of a standard grid with -1e308 outside the model area only",
         {{"temp.asc", kGridHeader + "NODATA_value -9999\n2.5 3 3\n-1e308 4 5\n"}},
         temperatureGrid,
         0,
         "",
         noTemperatureInput},
        {"relative humidity below 0",
         {{"station.dat", StationWithSecondRecord("-9998.99")}},
         "",
         75,
         "air_humidity on 01.01.2025 01:00: the value -9998.99 at row 1, column 1 is no relative humidity",
         [&](test::SmallBasin& b) {
             b.AddMeteoInput("air_humidity", "station.dat");
             openLimits("air_humidity")(b);
         }},
    };
    for (const Case& c : cases) {
        test::SmallBasin basin(3);
        basin.AddMeteoInput("temperature", "station.dat");
        if (c.arrange) c.arrange(basin);
        if (!c.standardGrid.empty()) basin.control.Set("[standard_grids]", "1\n" + c.standardGrid + "\n");
        ScratchDir dir("fluvor-bad-number");
        basin.Write(dir);
        test::WriteFile(dir.file("station.dat"), station);
        for (const auto& [name, content] : c.files) test::WriteFile(dir.file(name), content);
        const test::RunResult r = test::RunFluvor(dir, "basin.ctl");
        EXPECT_EQ(r.exitCode, c.code) << c.name << "\n" << r.output;
        if (c.code != 0) EXPECT_NE(r.output.find(c.message), std::string::npos) << c.name << "\n" << r.output;
    }
}

// A model made after the groundwater model and its tracer grids fails in
// its set-up: the run ends with that model's code and releases what every
// model made (the sanitizer build's leak check watches this run).
TEST(BadNumberInputs, ASetUpFailureAfterTheGroundwaterTracerReleasesEverything) {
    ScratchDir dir("fluvor-bad-number");
    test::GenerateDemoBasin(dir, "--ncols 5 --nrows 4 --hours 3");
    std::string control = test::ReadFile(dir.file("demo.ctl"));
    const std::size_t at = control.find("AD=1.0)");
    ASSERT_NE(at, std::string::npos);
    control.replace(at, 7, "AD=0)");
    ASSERT_NE(control.find("[groundwater_flow]\n1"), std::string::npos);
    ASSERT_NE(control.find("[substance_transport]\n1"), std::string::npos);
    test::WriteFile(dir.file("demo.ctl"), control);
    const test::RunResult r = test::RunFluvor(dir, "demo.ctl");
    EXPECT_EQ(r.exitCode, 17) << r.output;
    EXPECT_NE(r.output.find("area divisor (TG) 0 is not positive"), std::string::npos) << r.output;
    EXPECT_EQ(r.output.find("LeakSanitizer"), std::string::npos) << r.output;
}

}  // namespace
}  // namespace fluvor
