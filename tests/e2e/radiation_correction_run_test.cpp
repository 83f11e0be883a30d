// The radiation correction in whole runs of fluvorvzo64 on the small basin:
// on flat terrain the factor is 1 wherever the sun shines and 0 at night, and
// the corrected temperature is the temperature (the grid is too small for
// slopes: every cell lies at the border of the terrain gradient and counts as
// flat).
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "support/ascii_grid.h"
#include "support/small_basin.h"
#include "support/test_support.h"

namespace fluvor {
namespace {

using test::ReadFile;
using test::ScratchDir;
using test::SmallBasin;

// The cell values of an ASCII grid (after its six header lines).
std::vector<double> GridValues(const std::string& text) {
    std::istringstream in(text);
    std::string line;
    for (int i = 0; i < 6; ++i) std::getline(in, line);
    std::vector<double> values;
    double v = 0;
    while (in >> v) values.push_back(v);
    return values;
}

// The correction factor and the corrected temperature of the last step.
struct Corrected {
    std::vector<double> factor, temperature;
};

Corrected AfterRun(int hours, const std::string& method) {
    ScratchDir dir;
    SmallBasin basin(hours);
    basin.control.Set("[radiation_correction]", "1   # on\n60\n" + method +
                                                    "   # method\ntkorr.asc\n1\n2.0\nexkorr.asc\n1   # every "
                                                    "step\nshadow.asc\n0\n1\n2   # sub-steps\n");
    basin.control.Set("[output_interval]",
                      "0   # no progress lines\n0\n0\n60  # data hour marks the step start\nWriteAsciiGrids = 1\n\n");
    // The steps take their dates from the station records.
    basin.AddMeteoInput("temperature", "station.dat");
    test::WriteFile(dir.file("station.dat"), test::HourlyStationFile(hours + 1));
    basin.Write(dir);
    // Flat terrain.
    test::WriteFile(dir.file("dem.asc"), test::AsciiGridText(3, 2, {500, 500, 500, -9999, 500, 500}));
    const auto r = test::RunFluvor(dir, "basin.ctl");
    EXPECT_EQ(r.exitCode, 0) << r.output;
    Corrected out;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir.path())) {
        if (entry.path().filename() == "exkorr.asc") out.factor = GridValues(ReadFile(entry.path().string()));
        if (entry.path().filename() == "tkorr.asc") out.temperature = GridValues(ReadFile(entry.path().string()));
    }
    if (out.factor.empty()) ADD_FAILURE() << "no exkorr.asc written\n" << r.output;
    return out;
}

TEST(RadiationCorrectionRun, FlatTerrainFactorOneByDayZeroByNight) {
    // The one station's temperature of the last step is the number of its
    // record, everywhere; on flat terrain the correction keeps it, by day
    // (the logarithm of 1) and by night (no sun, no cooling).
    const auto expectTemperature = [](const Corrected& c, double t, const std::string& what) {
        ASSERT_EQ(c.temperature.size(), 6u) << what;
        for (std::size_t k = 0; k < c.temperature.size(); ++k)
            EXPECT_EQ(c.temperature[k], k == 3 ? -9999 : t) << what << " cell " << k;
    };
    // 13 to 14 h on 1 January at 47 N: daylight, with and without shadows.
    for (const char* method : {"2", "4"}) {
        const Corrected day = AfterRun(14, method);
        ASSERT_EQ(day.factor.size(), 6u);
        for (std::size_t k = 0; k < day.factor.size(); ++k) {
            if (k == 3) {
                EXPECT_EQ(day.factor[k], -9999);
                continue;
            }
            EXPECT_NEAR(day.factor[k], 1.0, 1e-6) << "method " << method << " cell " << k;
        }
        expectTemperature(day, 13, std::string("day, method ") + method);
    }
    // 2 to 3 h: night.
    const Corrected night = AfterRun(3, "2");
    ASSERT_EQ(night.factor.size(), 6u);
    for (std::size_t k = 0; k < night.factor.size(); ++k)
        if (k != 3) {
            EXPECT_EQ(night.factor[k], 0.0) << k;
        }
    expectTemperature(night, 2, "night");
}

}  // namespace
}  // namespace fluvor
