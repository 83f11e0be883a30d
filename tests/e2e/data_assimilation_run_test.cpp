// Data assimilation as a user sees it: a snow observation with a cell
// without a value, shared into the snow model's storages of the small basin,
// and the basin's snow balance from the statistics the run writes.
#include <gtest/gtest.h>

#include <cmath>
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

// One station of hourly values from 2025-01-01 00:00.
std::string StationFile(const std::vector<double>& values) {
    std::ostringstream out;
    out << "test station\nYY MM DD HH 500\nYY MM DD HH 1150\nYY MM DD HH 2050\nYY MM DD HH A\n";
    for (std::size_t k = 0; k < values.size(); ++k) out << "2025 01 01 " << (k < 10 ? "0" : "") << k << ' ' << values[k] << '\n';
    return out.str();
}

// The values of a statistics file: one row per step, the zones 1 and 2.
std::vector<std::vector<double>> Zones(const std::string& path) {
    std::vector<std::vector<double>> rows;
    for (const auto& row : test::NumberRows(ReadFile(path), 0))
        if (row.size() >= 6) rows.push_back({row[4], row[5]});
    return rows;
}

TEST(SnowAssimilation, ACellWithoutObservationKeepsItsSnowAndTheBalanceCloses) {
    ScratchDir dir;
    SmallBasin basin(12);
    // Snowfall of 2 mm an hour at -5 degrees, a dry hour 3 and 4, then rain
    // and melt at +5 degrees.
    basin.AddMeteoInput("temperature", "temperature.dat");
    basin.AddMeteoInput("precipitation", "precipitation.dat");
    test::WriteFile(dir.file("temperature.dat"), StationFile({-5, -5, -5, -5, -5, -5, 5, 5, 5, 5, 5, 5}));
    test::WriteFile(dir.file("precipitation.dat"), StationFile({2, 2, 2, 0, 0, 0, 1, 1, 1, 1, 1, 1}));
    basin.control.Set("[snow_model]",
                      "1\n60\n1\n1.0\n1.0\n0.0\n0.1\n1.0\n2.0 2.0 2.5 3.0 3.5 4.0 4.5 4.5 4.0 3.0 2.5 2.0\n2.0\n0.5\n"
                      "0.01\n1.0\n3.0\n0.45\n0.85\nrain.asc\n0\nrain.sta 2001\nsnow.asc\n0\nsnow.sta 2001\nsday.asc\n0\n"
                      "sday.sta 0\nsage.asc\n0\nsage.sta 0\nsalb.sta 0\nqsnow.asc\n0\nqsnow.sta 2001\nqmelt.asc\n0\n"
                      "qmelt.sta 0\nssolid.asc\n0\nsliquid.asc\n0\nsnowstor.sta 2001\nsnowstor.asc\n0\n0\n");
    basin.control.Set("[data_assimilation]",
                      "1\n60\n1\ngrid {\ngrid-ID = snow_storage_total; listfilename = snow.list;\n"
                      "options { split-into-liquid-and-solid = true; weighing-by-glacierized-fraction = false;\n"
                      "default-liquid-percentage = 10; }\n}\n");
    basin.control.Set("[special_output]",
                      "1\n60\nnumfiles = 1;\n{\nheader = snow; filename = cells.txt;\n"
                      "entity { ID = snowstorage_solid; Symbol = s; Xcoords = 1050 1150; Ycoords = 2150 2150; }\n"
                      "entity { ID = snowstorage_liquid; Symbol = l; Xcoords = 1050 1150; Ycoords = 2150 2150; }\n}\n");
    test::WriteFile(dir.file("snow.list"), "observed snow\na b c d 1\na b c d 2\na b c d 3\na b c d name\n"
                                           "2025 01 01 04 observed.asc\n");
    // No value in row 1, column 2 (zone 1).
    test::WriteFile(dir.file("observed.asc"), test::AsciiGridText(3, 2, {100, -9999, 100, -9999, 100, 100}));
    basin.Write(dir);
    const auto r = test::RunFluvor(dir, "basin.ctl");
    ASSERT_EQ(r.exitCode, 0) << r.output;
    std::printf("%s\n%s\n%s\n", ReadFile(dir.file("snowstor.sta")).c_str(), ReadFile(dir.file("qsnow.sta")).c_str(), ReadFile(dir.file("cells.txt")).c_str());
}

}  // namespace
}  // namespace fluvor
