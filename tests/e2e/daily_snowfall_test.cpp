// The snowfall and rain statistics of daily steps on both programs that run
// the snow model. A daily step splits the precipitation into snow and rain
// twice, a night part at the night's temperature and a day part at the
// day's, each for its share of the day; the statistics count what both parts
// let fall.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <numbers>
#include <string>
#include <vector>

#include "mpi/demo_basin.h"
#include "support/demo_step.h"
#include "support/test_support.h"

namespace fluvor {
namespace {

// The share of the night in the day of the year n at the demo's latitude,
// 47 degrees north, by the declination of the sun and the hour angle of its
// setting (Cooper's declination, the sun's centre on the horizon): both its
// rise and its set fall within a step from midnight to midnight.
double NightShare(int n) {
    const double rad = std::numbers::pi / 180;
    const double declination = 23.44 * rad * std::sin(2 * std::numbers::pi * (284 + n) / 365.0);
    const double sunset = std::acos(-std::tan(47.0 * rad) * std::tan(declination)) / rad;
    return 1 - 2 * sunset / 15 / 24;
}

// The snow model's split (rain/snow threshold T0R 1 degree, transition 1 K
// either side in the demo): all snow at or below 0 degrees, all rain above 2.
double ShareOfSnow(double T) { return T <= 0 ? 1.0 : (T > 2 ? 0.0 : (2 - T) / 2); }

// The basin column (the last) of every row of a statistics file, with the
// row's day of the year (January).
std::vector<std::pair<int, double>> BasinByDay(const std::filesystem::path& file) {
    std::vector<std::pair<int, double>> rows;
    for (const auto& row : test::NumberRows(test::ReadFile(file.string()), 3))
        if (row.size() > 5) rows.emplace_back(static_cast<int>(row[2]), row.back());
    return rows;
}

// Ten January days of the small copy of the demo, 5 mm of precipitation a
// day at every station; the nights at -30 degrees, the days at +30 (the
// lapse rate, the terrain's correction and the day's course of the
// evapotranspiration move a cell's air by some degrees, never across the
// split's range). Every night part lets snow fall, every day part rain: the
// snowfall is the night's share of the precipitation, as the split of each
// part over its share gives it. (snow.sta counted the day part's split for
// the whole day: no snow at all.)
TEST(DailySnowfall, StatisticsCountTheSnowOfTheNightAndTheDay) {
    struct Program {
        const char* name;
        const char* control;
    };
    for (const Program& program : {Program{"fluvorvzo64", "demo.ctl"}, Program{"fluvorvco64", "topmodel.ctl"}}) {
        SCOPED_TRACE(program.name);
        test::ScratchDir dir("daily_snowfall");
        test::GenerateDemoBasin(dir, "--ncols 13 --nrows 10 --cellsize 2000 --hours 240 --seed 2 --models "
                                     "heat_transfer,layered_snow");
        if (HasFatalFailure()) return;
        test::SetDemoStep(dir.path(), 1440);
        if (HasFatalFailure()) return;
        const std::filesystem::path stations = dir.path() / "stations";
        const auto constant = [](double v) { return [v](double) { return v; }; };
        test::ChangeStationValues(stations / "temperature_night.dat", constant(-30));
        test::ChangeStationValues(stations / "temperature.dat", constant(30));
        test::ChangeStationValues(stations / "precipitation.dat", constant(5));
        std::string control = test::ReadFile(dir.file(program.control));
        const std::size_t rain = control.find("\nrain.sta 0\n");
        ASSERT_NE(rain, std::string::npos);
        control.replace(rain, 12, "\nrain.sta 4001\n");
        test::WriteFile(dir.file(program.control), control);

        const auto run = test::RunCommand(
            test::ShellQuote(test::ProgramPath(program.name)) + " " + program.control + " </dev/null", dir.path());
        ASSERT_EQ(run.exitCode, 0) << run.output;
        const auto snow = BasinByDay(dir.path() / "output" / "snow.sta");
        const auto rainfall = BasinByDay(dir.path() / "output" / "rain.sta");
        ASSERT_EQ(snow.size(), 10u);
        ASSERT_EQ(rainfall.size(), snow.size());
        for (std::size_t k = 0; k < snow.size(); ++k) {
            const int day = snow[k].first;
            const double precipitation = snow[k].second + rainfall[k].second;
            EXPECT_GT(precipitation, 5) << "day " << day;
            const double d = NightShare(day);
            const double share = d * ShareOfSnow(-30) + (1 - d) * ShareOfSnow(30);
            EXPECT_NEAR(snow[k].second / precipitation, share, 0.002) << "day " << day;
        }
    }
}

}  // namespace
}  // namespace fluvor
