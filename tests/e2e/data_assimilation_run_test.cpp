// Data assimilation as a user sees it: a snow observation with a cell
// without a value, shared into the snow model's storages of the small basin,
// and the basin's snow balance from the statistics the run writes.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "mpi/demo_basin.h"
#include "support/ascii_grid.h"
#include "support/demo_step.h"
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

// The small basin (zone 1: row 1, columns 1 and 2) with snowfall of 2 mm an
// hour at -5 degrees, dry hours 3 to 5 (the observation comes at hour 4),
// then rain and melt at +5 degrees; observed holds the cells of the
// observation of hour 4, its cells without a value -9999.
void WriteSnowAssimilationBasin(const ScratchDir& dir, const std::vector<double>& observed,
                                double zoneNodata = -9999) {
    SmallBasin basin(12);
    basin.zoneNodata = zoneNodata;
    basin.AddMeteoInput("temperature", "temperature.dat");
    basin.AddMeteoInput("precipitation", "precipitation.dat");
    test::WriteFile(dir.file("temperature.dat"), StationFile({-5, -5, -5, -5, -5, -5, 5, 5, 5, 5, 5, 5}));
    test::WriteFile(dir.file("precipitation.dat"), StationFile({2, 2, 2, 0, 0, 0, 1, 1, 1, 1, 1, 1}));
    basin.control.Set("[standard_grids]", "4\nzones.asc zonegrid_soilmodel fillcode = 0 readcode = 1 writecode = 0\n"
                      "dem.asc elevation fillcode = 0 readcode = 1 writecode = 0\n"
                      "albedo albedo fillcode = 0 readcode = 0 defaultValue = 0.2 writecode = 0\n"
                      "landuse1 landuse1 fillcode = 0 readcode = 0 defaultValue = 1 writecode = 0\n");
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
    test::WriteFile(dir.file("observed.asc"), test::AsciiGridText(3, 2, observed));
    basin.Write(dir);
}

TEST(SnowAssimilation, ACellWithoutObservationKeepsItsSnowAndTheBalanceCloses) {
    ScratchDir dir;
    // No value in row 1, column 2 (zone 1).
    WriteSnowAssimilationBasin(dir, {100, -9999, 100, -9999, 100, 100});
    const auto r = test::RunFluvor(dir, "basin.ctl");
    ASSERT_EQ(r.exitCode, 0) << r.output;

    // The cells of row 1: the observed 100 mm in column 1, all of it solid
    // as the model's snow was; column 2 keeps the model's 6 mm.
    const auto cells = test::NumberRows(ReadFile(dir.file("cells.txt")), 3);
    ASSERT_EQ(cells.size(), 12u);
    EXPECT_EQ(cells[3], (std::vector<double>{2025, 1, 1, 3, 6, 6, 0, 0}));
    EXPECT_EQ(cells[4], (std::vector<double>{2025, 1, 1, 4, 100, 6, 0, 0}));

    // Zone means: zone 1 holds the columns 1 and 2 of row 1, zone 2 three
    // cells observed at 100 mm.
    const auto storage = Zones(dir.file("snowstor.sta"));
    const auto snowfall = Zones(dir.file("snow.sta"));
    const auto rain = Zones(dir.file("rain.sta"));
    const auto outflow = Zones(dir.file("qsnow.sta"));
    ASSERT_EQ(storage.size(), 12u);
    ASSERT_EQ(snowfall.size(), 12u);
    ASSERT_EQ(rain.size(), 12u);
    ASSERT_EQ(outflow.size(), 12u);
    EXPECT_NEAR(storage[3][0], 6, 1e-9);
    EXPECT_NEAR(storage[4][0], (100 + storage[3][0]) / 2, 1e-9);
    EXPECT_NEAR(storage[4][1], 100, 1e-9);
    // From then on the snow cover changes by what falls on it less what
    // leaves it; the rain and melt of the last hours make it move.
    for (std::size_t zone = 0; zone < 2; ++zone) {
        double in = 0, out = 0;
        for (std::size_t step = 5; step < 12; ++step) {
            in += snowfall[step][zone] + rain[step][zone];
            out += outflow[step][zone];
        }
        EXPECT_GT(in, 5.0);
        EXPECT_NEAR(storage[11][zone] - storage[4][zone], in - out, 0.01) << "zone " << zone + 1;
    }
    EXPECT_GT(outflow[11][0], 0.5);
}

// The zone grid's no-data number marks the cell outside the basin and
// nothing else: an observed 0 mm is snow of 0 mm, and the run writes the
// same bytes, whether that number is -9999 or 0 as byte rasters have it.
TEST(SnowAssimilation, AnObservedZeroIsTakenWhateverTheZoneGridsNodataNumber) {
    std::map<std::string, std::string> plain;
    for (const double zoneNodata : {-9999.0, 0.0}) {
        SCOPED_TRACE("zone grid NODATA_value " + std::to_string(zoneNodata));
        ScratchDir dir;
        // 0 mm observed in row 1, column 1 (zone 1) and row 2, column 2.
        WriteSnowAssimilationBasin(dir, {0, -9999, 100, -9999, 0, 100}, zoneNodata);
        const std::set<std::string> inputs = test::FilesBelow(dir.path());
        const auto r = test::RunFluvor(dir, "basin.ctl");
        ASSERT_EQ(r.exitCode, 0) << r.output;
        // Column 1 takes the observed 0 mm; column 2 keeps the model's 6 mm.
        const auto cells = test::NumberRows(ReadFile(dir.file("cells.txt")), 3);
        ASSERT_EQ(cells.size(), 12u);
        EXPECT_EQ(cells[4], (std::vector<double>{2025, 1, 1, 4, 0, 6, 0, 0}));
        const auto storage = Zones(dir.file("snowstor.sta"));
        ASSERT_EQ(storage.size(), 12u);
        EXPECT_NEAR(storage[4][0], 6.0 / 2, 1e-9);
        // The statistics file writes three decimals.
        EXPECT_NEAR(storage[4][1], 200.0 / 3, 5e-4);
        const auto outputs = test::RunOutputs(dir.path(), inputs);
        if (plain.empty())
            plain = outputs;
        else
            EXPECT_EQ(test::OutputDifferences(plain, outputs), "");
    }
}

// The observed total of a new pack is shared out as the default liquid
// percentage and the rest: a percentage beyond 0..100 makes one of the two
// negative (or NaN at 1e308) and is refused at start, naming the control
// file's line; 0 and 100 run. A list line whose grid-name cell is empty (a
// table's empty cell) is refused naming the list, the line and the cell, as
// the meteorological grid lists are: read word by word, the next line's year
// was taken as the file to wait for. In such a table a cell is one name,
// blanks and all: "obs 1.asc" was read as "obs" and the run ended with 21
// after five tries to open that, naming neither the list nor its line; a
// grid that cannot be read now names both.
TEST(SnowAssimilation, APercentageBeyondItsRangeAndAnEmptyGridCellAreRefused) {
    const struct {
        std::string percentage;
        std::string list;
        // The exit code: 1299 and 1200 as a shell sees them (modulo 256).
        int code;
        // The message (of a run that ends well, one it writes); for the
        // percentage, the value as it names it.
        std::string message;
    } cases[] = {
        {"101", "", 1299 % 256, "101"},
        {"150", "", 1299 % 256, "150"},
        {"1e308", "", 1299 % 256, "1e+308"},
        {"-1e308", "", 1299 % 256, "-1e+308"},
        {"0", "", 0, ""},
        {"100", "", 0, ""},
        {"10", "2025\t01\t01\t04\t\n2025\t01\t01\t08\tobserved.asc\n", 1200 % 256,
         "error reading file snow.list, line 6: the grid name (column 5) is empty"},
        {"10", "2025\t01\t01\t04\tobs 1.asc \n", 0, "obs 1.asc observed in "},
        {"10", "2025\t01\t01\t04\tobs 2.asc\n", 21,
         "the observed grid obs 2.asc cannot be read; it is named in snow.list, line 6"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.percentage + " " + c.list);
        ScratchDir dir;
        WriteSnowAssimilationBasin(dir, {100, 100, 100, 100, 100, 100});
        std::string control = ReadFile(dir.file("basin.ctl"));
        const std::string key = "default-liquid-percentage = 10;";
        const std::size_t at = control.find(key);
        ASSERT_NE(at, std::string::npos);
        control.replace(at, key.size(), "default-liquid-percentage = " + c.percentage + ";");
        test::WriteFile(dir.file("basin.ctl"), control);
        if (!c.list.empty())
            test::WriteFile(dir.file("snow.list"),
                            "observed snow\na b c d 1\na b c d 2\na b c d 3\na b c d name\n" + c.list);
        test::WriteFile(dir.file("obs 1.asc"), ReadFile(dir.file("observed.asc")));
        const auto r = test::RunFluvor(dir, "basin.ctl");
        EXPECT_EQ(r.exitCode, c.code) << r.output;
        if (c.message.empty()) continue;
        const long line = 1 + std::count(control.begin(), control.begin() + static_cast<long>(at), '\n');
        const std::string expected =
            c.code != 1299 % 256 ? c.message
                           : "error in control file basin.ctl, line " + std::to_string(line) +
                                 ": [data_assimilation] default-liquid-percentage " + c.message +
                                 " is out of range, it must lie between 0 and 100";
        EXPECT_NE(r.output.find(expected), std::string::npos) << expected << "\n" << r.output;
    }
}

// A spin-up passes the period twice: the second pass applies the entries of
// its dates again, the list read from the start once more (the list that
// stood on its last entry, hour 8, applied nothing at hour 4 of the second
// pass). The observation sets the snow of every cell at hour 4, dry and
// cold: the snow storage of that hour is the same in both passes.
TEST(SnowAssimilation, EachSpinUpPassAppliesTheEntriesOfItsDates) {
    ScratchDir dir;
    WriteSnowAssimilationBasin(dir, {100, 100, 100, 100, 100, 100});
    test::WriteFile(dir.file("snow.list"), "observed snow\na b c d 1\na b c d 2\na b c d 3\na b c d name\n"
                                           "2025 01 01 04 observed.asc\n2025 01 01 08 observed.asc\n");
    std::string control = ReadFile(dir.file("basin.ctl"));
    control += "\n[SpinUp]\n1\n0\n2\n1\nelevation_model 1000 lin\n";
    test::WriteFile(dir.file("basin.ctl"), control);
    const auto r = test::RunFluvor(dir, "basin.ctl");
    ASSERT_EQ(r.exitCode, 0) << r.output;
    const auto rows = Zones(dir.file("snowstor.sta"));
    ASSERT_EQ(rows.size(), 24u);
    // Hours 4 of each pass; hour 3 shows the passes started from other snow.
    EXPECT_EQ(rows[4], rows[16]);
    EXPECT_NE(rows[3], rows[15]);
}

// With layered snow on, the layers are the snow the run goes on with: an
// observed pack reaches them. A small demo basin from its cold start (no
// snow), dry hours at -10 degrees: the observation of hour 1 (100 mm, a cell
// without a value, a cell with -5 mm) starts the layers as snowfall would,
// the one of hour 3 (40 mm everywhere) scales them. The snow after each step
// is the observed amount (the dry, cold hours move it by far less than a
// millimetre); the layers' solid and liquid water alone reached the soil
// model's step, which wrote the storages back from them.
TEST(SnowAssimilation, UnderLayeredSnowTheObservedPackIsTheSnowAfterTheStep) {
    test::ScratchDir dir("snow_assimilation_layers");
    test::GenerateDemoBasin(dir, "--ncols 13 --nrows 10 --cellsize 2000 --hours 6 --seed 2 --models "
                                 "heat_transfer,layered_snow");
    if (HasFatalFailure()) return;
    const auto constant = [](double v) { return [v](double) { return v; }; };
    test::ChangeStationValues(dir.path() / "stations" / "temperature.dat", constant(-10));
    test::ChangeStationValues(dir.path() / "stations" / "precipitation.dat", constant(0));
    // Cells (row, column) of the 13 x 10 grid of 2 km from (600000, 5200000).
    const int cells[3][2] = {{5, 5}, {6, 6}, {7, 7}};
    std::string xs, ys;
    for (const auto& cell : cells) {
        xs += " " + std::to_string(600000 + (cell[1] - 0.5) * 2000);
        ys += " " + std::to_string(5200000 + (10 - cell[0] + 0.5) * 2000);
    }
    // The observations on the basin's grid: its header, then the values.
    std::istringstream zones(ReadFile(dir.file("grids/zones.asc")));
    std::string header, line;
    for (int k = 0; k < 6 && std::getline(zones, line); ++k) header += line + "\n";
    int basinCells = 0;
    for (double v = 0; zones >> v;) basinCells += v != -9999 ? 1 : 0;
    const auto grid = [&](const std::vector<double>& values) {
        std::ostringstream out;
        out << header;
        for (std::size_t k = 0; k < values.size(); ++k) out << values[k] << ((k + 1) % 13 == 0 ? "\n" : " ");
        return out.str();
    };
    std::vector<double> first(130, 100), second(130, 40);
    first[5 * 13 + 5] = -9999;
    first[6 * 13 + 6] = -5;
    test::WriteFile(dir.file("obs1.asc"), grid(first));
    test::WriteFile(dir.file("obs2.asc"), grid(second));
    test::WriteFile(dir.file("snow.list"), "observed snow\na b c d 1\na b c d 2\na b c d 3\na b c d name\n"
                                           "2025 01 01 01 obs1.asc\n2025 01 01 03 obs2.asc\n");
    std::string control = test::ReadFile(dir.file("demo.ctl"));
    ASSERT_NE(control.find("[LayeredSnowModel]\n1 "), std::string::npos);
    for (const std::string section : {"[data_assimilation]", "[special_output]"})
        if (const std::size_t at = control.find(section + "\n"); at != std::string::npos)
            control.erase(at, control.find("\n\n", at) + 2 - at);
    control += "[data_assimilation]\n1\n60\n1\ngrid {\ngrid-ID = snow_storage_total; listfilename = snow.list;\n"
               "options { split-into-liquid-and-solid = true; weighing-by-glacierized-fraction = false;\n"
               "default-liquid-percentage = 5; }\n}\n\n"
               "[special_output]\n1\n60\nnumfiles = 1;\n{\nheader = snow; filename = cells.txt;\n"
               "entity { ID = snowstorage_solid; Symbol = s; Xcoords =" + xs + "; Ycoords =" + ys + "; }\n"
               "entity { ID = snowstorage_liquid; Symbol = l; Xcoords =" + xs + "; Ycoords =" + ys + "; }\n}\n\n";
    test::WriteFile(dir.file("demo.ctl"), control);
    const auto r = test::RunFluvor(dir, "demo.ctl");
    ASSERT_EQ(r.exitCode, 0) << r.output;

    const auto rows = test::NumberRows(ReadFile(dir.file("output/cells.txt")), 3);
    ASSERT_EQ(rows.size(), 6u);
    // The snow (solid + liquid) of each cell after each hour.
    const auto snow = [&](std::size_t hour, std::size_t cell) { return rows[hour][4 + cell] + rows[hour][7 + cell]; };
    const double expected[6][3] = {{0, 0, 0}, {100, 0, 0}, {100, 0, 0}, {40, 40, 40}, {40, 40, 40}, {40, 40, 40}};
    for (std::size_t hour = 0; hour < 6; ++hour)
        for (std::size_t cell = 0; cell < 3; ++cell)
            EXPECT_NEAR(snow(hour, cell), expected[hour][cell], 0.5) << "hour " << hour << ", cell " << cell;
    // 5 % of a new pack is liquid water, which the layers then freeze.
    EXPECT_GT(rows[1][4], 90);

    // The negative amount is no value, with a warning; each observation
    // tells the water it put into the snow, as mm over the basin's cells.
    EXPECT_NE(r.output.find("obs1.asc holds negative values in 1 cells of the basin"), std::string::npos) << r.output;
    const auto told = [&](const std::string& file) {
        const std::size_t at = r.output.find(file + " observed in ");
        if (at == std::string::npos) return std::pair<long, double>{-1, 0};
        const std::size_t cells = at + file.size() + 13;
        const std::size_t amount = r.output.find("the snow cover took ", at) + 20;
        return std::pair<long, double>{std::stol(r.output.substr(cells)), std::stod(r.output.substr(amount))};
    };
    const auto [cells1, amount1] = told("obs1.asc");
    const auto [cells2, amount2] = told("obs2.asc");
    EXPECT_EQ(cells1, basinCells - 2) << r.output;
    EXPECT_EQ(cells2, basinCells) << r.output;
    EXPECT_NEAR(amount1, 100.0 * (basinCells - 2) / basinCells, 1e-6);
    EXPECT_NEAR(amount2, 40 - 100.0 * (basinCells - 2) / basinCells, 0.05);
}

}  // namespace
}  // namespace fluvor
