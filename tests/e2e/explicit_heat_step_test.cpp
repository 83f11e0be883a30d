// The explicit heat scheme at daily steps with the longest heat step raised to
// the whole day: a small copy of the demo with heat transfer and five snow
// layers, January and February. The explicit scheme holds only steps up to
// C dz / (g_above + g_below) per layer; a day is far beyond that for the
// soil's 0.05 m layers and the snow's. Every temperature of the soil and of
// the snow layers written at the end of each day stays within the range of
// the air and of the lower boundary (the only temperatures that drive the
// column), with a margin for the lapse rate across the cells. Before, the
// scheme took the day in one step and wrote soil temperatures of thousands
// of degrees below zero.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>

#include "mpi/demo_basin.h"
#include "support/demo_step.h"
#include "support/test_support.h"

namespace fluvor {
namespace {

void Replace(std::string& text, const std::string& from, const std::string& to) {
    const std::size_t at = text.find(from);
    ASSERT_NE(at, std::string::npos) << from;
    text.replace(at, from.size(), to);
}

struct Range {
    double low = std::numeric_limits<double>::max();
    double high = std::numeric_limits<double>::lowest();
    int values = 0;
    void Add(double v) {
        low = std::min(low, v);
        high = std::max(high, v);
        ++values;
    }
};

// The values of the station records (after the four header lines and the
// four date columns) of a station file.
void AddStationValues(const std::filesystem::path& file, Range& range) {
    for (const auto& row : test::NumberRows(test::ReadFile(file.string()), 5))
        for (std::size_t k = 4; k < row.size(); ++k) range.Add(row[k]);
}

// Every value of an ASCII stack (twelve header lines, then a value a line)
// that is not the missing mark -9999 (no-data cells and absent snow layers).
void AddStackValues(const std::filesystem::path& file, Range& range) {
    std::istringstream in(test::ReadFile(file.string()));
    std::string line;
    for (int k = 0; k < 12 && std::getline(in, line); ++k) {
    }
    while (std::getline(in, line)) {
        const double v = std::stod(line);
        if (v != -9999) range.Add(v);
    }
}

TEST(ExplicitHeatStep, ADayLongHeatStepKeepsEveryTemperatureWithinItsDrivers) {
    test::ScratchDir dir("explicit_heat_step");
    test::GenerateDemoBasin(dir, "--ncols 13 --nrows 10 --cellsize 2000 --hours 1416 --seed 2 --models "
                                 "heat_transfer,layered_snow");
    if (HasFatalFailure()) return;
    test::SetDemoStep(dir.path(), 1440);
    if (HasFatalFailure()) return;
    std::string control = test::ReadFile(dir.file("demo.ctl"));
    Replace(control, "\n11        # method of heat transfer modelling", "\n1         # method of heat transfer modelling");
    Replace(control, "\n1800      # longest heat step, s", "\n86400     # longest heat step, s");
    // The soil temperatures at the end of each day, as the snow layers' are;
    // as text, so that the test reads them back.
    Replace(control, "\nsoiltemp.stack\n0\n", "\nsoiltemp.stack\n5\n");
    Replace(control, "DefaultOutputDirectory = output/", "WriteAsciiGrids = 1\nDefaultOutputDirectory = output/");
    test::WriteFile(dir.file("demo.ctl"), control);

    const auto run = test::RunCommand(test::ShellQuote(test::ProgramPath("fluvorvzo64")) + " demo.ctl </dev/null",
                                      dir.path());
    ASSERT_EQ(run.exitCode, 0) << run.output;

    Range air;
    AddStationValues(dir.path() / "stations" / "temperature.dat", air);
    AddStationValues(dir.path() / "stations" / "temperature_night.dat", air);
    ASSERT_GT(air.values, 0);
    // The lower boundary lies between 12 deg C at sea level and its value at
    // the highest cell; the cells' air moves from the stations' by the lapse
    // rate. 15 K covers both.
    const double low = air.low - 15, high = std::max(air.high, 12.0) + 15;
    int days = 0;
    // Dated stacks a day: the first four letters of the name and the date.
    for (const char* prefix : {"soil_", "tsno_"}) {
        Range t;
        for (const auto& f : std::filesystem::directory_iterator(dir.path() / "output"))
            if (f.path().filename().string().starts_with(prefix)) {
                AddStackValues(f.path(), t);
                ++days;
            }
        SCOPED_TRACE(prefix);
        ASSERT_GT(t.values, 0);
        EXPECT_GE(t.low, low) << "air " << air.low << " ... " << air.high;
        EXPECT_LE(t.high, high) << "air " << air.low << " ... " << air.high;
    }
    // A stack of each a day.
    EXPECT_EQ(days, 2 * 59);
}

}  // namespace
}  // namespace fluvor
