// fluvorvco64, the program of the TOPMODEL variant, run from the command line
// on a basin of five cells in two sub-basins with one precipitation station:
// the options, a whole run with its discharge, statistics and storage file,
// and the codes of a bad control file.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/ascii_grid.h"
#include "support/running_program.h"
#include "support/small_basin.h"
#include "support/test_support.h"

namespace fluvor {
namespace {

using test::ReadFile;
using test::ScratchDir;

test::RunResult RunVco(const ScratchDir& dir, const std::string& args, int threads = 1) {
    return test::RunCommand("OMP_NUM_THREADS=" + std::to_string(threads) + " " +
                                test::ShellQuote(test::ProgramPath("fluvorvco64")) + " " + args + " </dev/null",
                            dir.path());
}

// Rain in mm per hour of record k: a cycle of dry, light, heavy and drizzle
// hours, so that the infiltration capacity is exceeded in some steps.
double Rain(int k) { return std::vector<double>{0, 2, 5, 0.5}[static_cast<std::size_t>(k % 4)]; }

// Hourly records from 2025-01-01 00:00.
std::string RainStation(int hours, double (*rain)(int) = Rain) {
    using namespace std::chrono;
    std::string out = "rain gauge\nYY MM DD HH 500\nYY MM DD HH 1150\nYY MM DD HH 2050\nYY MM DD HH A\n";
    const sys_days start = year{2025} / January / 1;
    for (int k = 0; k < hours; ++k) {
        const year_month_day date{start + days{k / 24}};
        char line[64];
        std::snprintf(line, sizeof line, "%d %02u %02u %02d %g\n", static_cast<int>(date.year()),
                      static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()), k % 24, rain(k));
        out += line;
    }
    return out;
}

// The model time of a run of the given number of hours from 2025-01-01 00:00.
std::string ModelTime(int hours) {
    using namespace std::chrono;
    const int last = hours - 1;
    const year_month_day end{sys_days{year{2025} / January / 1} + days{last / 24}};
    return "0\n1\n1\n2025\n" + std::to_string(last % 24) + "\n" + std::to_string(static_cast<unsigned>(end.day())) +
           "\n" + std::to_string(static_cast<unsigned>(end.month())) + "\n" +
           std::to_string(static_cast<int>(end.year())) + "\n";
}

std::string SoilSection(int soilSwitch, const std::string& SDini = "0 0") {
    std::string t = std::to_string(soilSwitch) + " switch\n60 minutes\n1 method\n";
    for (const char* g : {"sd", "suz", "sif", "sbia", "nfkia", "ssp", "qd", "qi"}) t += std::string(g) + ".asc\n0\n";
    t += "peak.asc\n";
    for (const char* s : {"qd", "qi", "qb", "qbb", "qg", "sb", "suz", "sif", "sd"}) t += std::string(s) + ".stat 2001\n";
    t += "1 2 codes\n";
    for (const char* row : {"0.05 0.05 m", "1e-8 1e-8 Tkorr", "1 1 Kkorr", "2 2 k_ELS_QD", "0 0 SHmax",
                            "10 10 k_ELS_QI", "100 100 k_ELS_QBB", "0 0 alpha", "0.01 0.01 QBBini", "0 0 SUZini",
                            "SDini", "100 100 Pgrenz", "1 1 Rrueck", "0 0 QDsnow"})
        t += (std::string(row) == "SDini" ? SDini + " " : "") + row + "\n";
    return t + "0 read flag\nstorage.txt\n";
}

// Zones 1 1 2 / - 2 2 of 100 m cells (SmallBasin), index grid, hourly rain.
test::SmallBasin TopmodelBasin(int hours) {
    test::SmallBasin basin(hours);
    basin.control.Set("[model_time]", ModelTime(hours));
    basin.control.Set("[output_interval]", "0\n0\n1   # discharge in m3/s\n60\nDefaultOutputDirectory = out/\n");
    basin.AddMeteoInput("precipitation", "rain.txt");
    basin.control.Set("[standard_grids]",
                      "7\n"
                      "zones.asc zonegrid_soilmodel fillcode = 0 readcode = 1 writecode = 0\n"
                      "index.asc topographic_faktor fillcode = 0 readcode = 1 writecode = 0\n"
                      "soil_types soil_types fillcode = 0 readcode = 0 defaultValue = 1 writecode = 0\n"
                      "soil_storage soil_storage fillcode = 0 readcode = 0 defaultValue = 0.5 writecode = 0\n"
                      "available_soil_moisture available_soil_moisture fillcode = 0 readcode = 0 "
                      "defaultValue = 100 writecode = 0\n"
                      "hydraulic_conductivity hydraulic_conductivity fillcode = 0 readcode = 0 "
                      "defaultValue = 1e-7 writecode = 0\n"
                      "root_depth1 root_depth1 fillcode = 0 readcode = 0 defaultValue = 1 writecode = 0\n");
    basin.control.Set("[soil_table]",
                      "1\n1 loam { method = MultipleHorizons; layers = 2 1; ksat = 1e-5; theta_sat = 0.45;\n"
                      " theta_res = 0.05; alpha = 2; Par_n = 1.5; thickness = 0.1 0.3; FCap = 25; mSB = 35;"
                      " ksat_topmodel = 1e-5; }\n");
    basin.control.Set("[soil_model]", SoilSection(1));
    basin.control.Set("[infiltration_model]",
                      "1 switch\n60 interval\ninfex.asc\n0\ninfex.stat 2001\nsatt.asc\n0\n0.5 P\n");
    basin.control.Set("[routing_model]",
                      "1\n60\n1 1000 20 1\nQstat.tab 2001\nobserved.txt\n0\n0 offset\nend of descriptions\n");
    return basin;
}

// Puts the lines before the basin's seven standard grids.
void AddStandardGrids(test::SmallBasin& basin, const std::vector<std::string>& lines) {
    std::string grids = basin.control.Text();
    const std::string head = "[standard_grids]\n7\n";
    grids = grids.substr(grids.find(head) + head.size());
    grids = grids.substr(0, grids.find("\n\n") + 1);
    std::string body = std::to_string(7 + lines.size()) + "\n";
    for (const std::string& line : lines) body += line + "\n";
    basin.control.Set("[standard_grids]", body + grids);
}

// Replaces the first occurrence of from in the basin's [standard_grids].
void ReplaceInStandardGrids(test::SmallBasin& basin, const std::string& from, const std::string& to) {
    std::string grids = basin.control.Text();
    grids = grids.substr(grids.find("[standard_grids]\n") + 17);
    grids = grids.substr(0, grids.find("\n\n") + 1);
    grids.replace(grids.find(from), from.size(), to);
    basin.control.Set("[standard_grids]", grids);
}

void WriteTopmodelBasin(const ScratchDir& dir, const test::SmallBasin& basin, int hours,
                        const std::string& controlName = "basin.ctl") {
    basin.Write(dir, controlName);
    // ln(a / tan beta) rising downhill.
    test::WriteFile(dir.file("index.asc"),
                    "ncols 3\nnrows 2\nxllcorner 1000\nyllcorner 2000\ncellsize 100\nNODATA_value -9999\n"
                    "5 6 7\n-9999 8 9\n");
    test::WriteFile(dir.file("rain.txt"), RainStation(hours));
    std::filesystem::create_directories(dir.path() / "out");
}

// The lines of the [ice_firn] section of one of the demo's control files.
std::string DemoGlacierSection(const std::string& controlName) {
    const std::string text =
        ReadFile((std::filesystem::path(FLUVOR_SOURCE_DIR) / "examples" / "demo" / controlName).string());
    const std::size_t from = text.find("[ice_firn]\n");
    if (from == std::string::npos) return "";
    const std::size_t body = from + 11;
    return text.substr(body, text.find("\n\n", body) - body) + "\n";
}

// The value rows of a statistics file: the columns after the date.
std::vector<std::vector<double>> Rows(const std::string& path) {
    std::vector<std::vector<double>> rows;
    const auto lines = test::SplitLines(ReadFile(path));
    for (std::size_t n = 3; n < lines.size(); ++n) {
        if (lines[n].empty() || lines[n][0] == '-') break;
        std::istringstream in(lines[n]);
        double v;
        std::vector<double> row;
        for (int k = 0; k < 4; ++k) in >> v;
        while (in >> v) row.push_back(v);
        rows.push_back(row);
    }
    return rows;
}

TEST(TopmodelProgram, CommandLine) {
    {
        ScratchDir dir;
        const auto r = RunVco(dir, "");
        EXPECT_EQ(r.exitCode, 2) << r.output;
        EXPECT_NE(r.output.find(std::string(76, '-') + "\nFluvor (OpenMP) \n64-bit Version on Linux \n"
                                                         "Version: Topmodel 11.00.00, last change: "),
                  std::string::npos)
            << r.output;
        EXPECT_NE(r.output.find("\nusage: fluvorvc[o]<32|64> <1st cntrl-file>"), std::string::npos) << r.output;
        const auto xml = ReadFile(dir.file("Fluvor_Diag.xml"));
        EXPECT_NE(xml.find("description= \"Execption 2 caught at top level!\"/>"), std::string::npos) << xml;
        EXPECT_NE(xml.find("description= \"Program aborted with exit code 2\"/>"), std::string::npos) << xml;
    }
    {
        // Options only: nothing runs and the usage ends it with 2; an option
        // given twice is never taken for a control file.
        ScratchDir dir;
        const auto r = RunVco(dir, "-diagfile:a.xml -diaglevel:warning -diagfile:b.xml");
        EXPECT_EQ(r.exitCode, 2) << r.output;
        EXPECT_NE(r.output.find("\nusage: fluvorvc[o]<32|64> <1st cntrl-file>"), std::string::npos) << r.output;
        EXPECT_EQ(r.output.find("a.xml"), std::string::npos) << r.output;
        EXPECT_FALSE(std::filesystem::exists(dir.file("a.xml")));
        const auto xml = ReadFile(dir.file("b.xml"));
        // The usage and the end, no DEBUG entry.
        EXPECT_EQ(xml.find("level=\"4\""), std::string::npos) << xml;
        EXPECT_NE(xml.find("description= \"Program aborted with exit code 2\"/>"), std::string::npos) << xml;
        EXPECT_NE(xml.find("Fluvor finished at"), std::string::npos) << xml;
    }
}

TEST(TopmodelProgram, SmallBasinRoutesTheSoilModelsRunoff) {
    constexpr int kHours = 48;
    ScratchDir dir;
    WriteTopmodelBasin(dir, TopmodelBasin(kHours), kHours);
    const auto r = RunVco(dir, "basin.ctl");
    ASSERT_EQ(r.exitCode, 0) << r.output;

    // Without channels the discharge at each outlet is the sub-basin's runoff
    // of the step: Q [m3/s] = mm x area [km2] x 16.6666667 / step [min].
    const double area[] = {0, 0.02, 0.03};
    const auto qg = Rows(dir.file("out/qg.stat"));
    const auto q = Rows(dir.file("out/Qstat.tab"));
    ASSERT_EQ(qg.size(), static_cast<std::size_t>(kHours));
    ASSERT_EQ(q.size(), qg.size());
    double total = 0;
    for (std::size_t k = 0; k < q.size(); ++k)
        for (int i = 1; i <= 2; ++i) {
            const double expected = qg[k][static_cast<std::size_t>(i - 1)] * area[i] * 16.6666667 / 60;
            // Both files carry five decimals.
            EXPECT_NEAR(q[k][static_cast<std::size_t>(i - 1)], expected, 1e-5) << "row " << k << " zone " << i;
            total += qg[k][static_cast<std::size_t>(i - 1)];
        }
    EXPECT_GT(total, 0);
    // The rain exceeds the capacity in some steps.
    double excess = 0;
    for (const auto& row : Rows(dir.file("out/infex.stat"))) excess += row.back();
    EXPECT_GT(excess, 0);

    const std::string storage = ReadFile(dir.file("out/storage.txt"));
    const auto routingAt = storage.find("[routing_model_v2]");
    ASSERT_NE(routingAt, std::string::npos) << storage;
    EXPECT_NE(storage.find("[soil_model]", routingAt), std::string::npos) << storage;

    // Four threads write the same files.
    ScratchDir four;
    WriteTopmodelBasin(four, TopmodelBasin(kHours), kHours);
    ASSERT_EQ(RunVco(four, "basin.ctl", 4).exitCode, 0);
    for (const char* file : {"out/Qstat.tab", "out/qg.stat", "out/infex.stat", "out/sd.stat", "out/storage.txt"})
        EXPECT_EQ(ReadFile(four.file(file)), ReadFile(dir.file(file))) << file;
}

double SteadyRain(int) { return 2; }

// The water table 50 mm above the surface (SDini = -0.5 of a usable field
// capacity of 100 mm) under a full root zone saturates every cell: all of a
// steady rain W runs off directly, so the direct runoff of a sub-basin is the
// outflow of its linear storage, from empty QD_n = W (1 - h^n) with
// h = e^(-dt/k). The base flow takes the deficit below 0 as it is:
// QB_n = QB0 e^(-S_(n-1)/m) with QB0 = dt 6e7 Tkorr e^(-index), and the mean
// deficit grows by it, S_n = S_(n-1) + QB_n (nothing percolates).
TEST(TopmodelProgram, NegativeInitialDeficitRunsTheRainOffThroughTheLinearStorage) {
    constexpr int kHours = 12;
    ScratchDir dir;
    test::SmallBasin basin = TopmodelBasin(kHours);
    basin.control.Set("[soil_model]", SoilSection(1, "-0.5 -0.5"));
    ReplaceInStandardGrids(basin, "defaultValue = 0.5", "defaultValue = 1");
    WriteTopmodelBasin(dir, basin, kHours);
    test::WriteFile(dir.file("index.asc"),
                    "ncols 3\nnrows 2\nxllcorner 1000\nyllcorner 2000\ncellsize 100\nNODATA_value -9999\n"
                    "7 7 7\n-9999 7 7\n");
    test::WriteFile(dir.file("rain.txt"), RainStation(kHours, SteadyRain));
    const auto r = RunVco(dir, "basin.ctl");
    ASSERT_EQ(r.exitCode, 0) << r.output;

    const auto direct = Rows(dir.file("out/qd.stat"));
    const auto base = Rows(dir.file("out/qb.stat"));
    const auto total = Rows(dir.file("out/qg.stat"));
    ASSERT_EQ(direct.size(), static_cast<std::size_t>(kHours));
    ASSERT_EQ(base.size(), direct.size());
    ASSERT_EQ(total.size(), direct.size());
    const double W = 2, h = std::exp(-60.0 / 120), m = 50, QB0 = 60 * 6e7 * 1e-8 * std::exp(-7.0);
    double S = -50;
    for (int n = 1; n <= kHours; ++n) {
        const double QD = W * (1 - std::pow(h, n));
        const double QB = QB0 * std::exp(-S / m);
        S += QB;
        const std::size_t row = static_cast<std::size_t>(n - 1);
        for (std::size_t i = 0; i < 2; ++i) {
            // The files carry five decimals; no interflow forms.
            EXPECT_NEAR(direct[row][i], QD, 6e-6) << "hour " << n << ", sub-basin " << i + 1;
            EXPECT_NEAR(base[row][i], QB, 6e-6) << "hour " << n << ", sub-basin " << i + 1;
            EXPECT_NEAR(total[row][i], QD + QB, 1.1e-5) << "hour " << n << ", sub-basin " << i + 1;
        }
    }
    EXPECT_LT(S, 0);
    const std::string discharge = ReadFile(dir.file("out/Qstat.tab"));
    EXPECT_EQ(discharge.find("inf"), std::string::npos) << discharge;
    EXPECT_EQ(discharge.find("nan"), std::string::npos) << discharge;
}

TEST(TopmodelProgram, WithoutMeteorologicalInputOneStepRunsDatedMinus9999) {
    ScratchDir dir;
    test::SmallBasin basin = TopmodelBasin(4);
    basin.control.Set("[meteo_data_count]", "0\n");
    basin.control.Set("[meteo_names]", "");
    basin.control.Drop("[precipitation]");
    AddStandardGrids(basin, {"precipitation precipitation fillcode = 0 readcode = 0 defaultValue = 3 writecode = 0"});
    WriteTopmodelBasin(dir, basin, 4);
    const auto r = RunVco(dir, "basin.ctl");
    ASSERT_EQ(r.exitCode, 0) << r.output;
    const auto lines = test::SplitLines(ReadFile(dir.file("out/Qstat.tab")));
    ASSERT_GE(lines.size(), 4u);
    EXPECT_EQ(lines[3].rfind("-9999\t-9999\t-9999\t-9999\t", 0), 0u) << lines[3];
    // One row and the file's end.
    EXPECT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines.back(), "");
}

// Temperature index snow on a land-use table of one type; the temperature
// rises from -2 degC by 0.2 K an hour.
// Glacier cells leave their sub-basin's glacier runoff to the snow and
// glacier model: without it the run would lose that water, and it stops at
// the set-up with the configuration error.
TEST(TopmodelProgram, GlacierCellsWithoutTheSnowModelEndWith17) {
    ScratchDir dir;
    test::SmallBasin basin = TopmodelBasin(2);
    AddStandardGrids(basin, {"ice_firn ice_firn fillcode = 0 readcode = 0 defaultValue = 1 writecode = 0"});
    WriteTopmodelBasin(dir, basin, 2);
    const auto r = RunVco(dir, "basin.ctl");
    EXPECT_EQ(r.exitCode, 17) << r.output;
    EXPECT_NE(r.output.find("the snow model is switched off"), std::string::npos) << r.output;
}

// The demo's TOPMODEL variant over three July days with the glaciers of its
// Richards variant (ice and firn in sub-basins 2, 3 and 4, none in 1) and the
// demo's glacier method: every step, each sub-basin's runoff is the runoff of
// its glaciers the snow and glacier model writes plus the direct runoff and
// the interflow and baseflow of its ice-free cells (the soil model's files;
// five decimals each).
TEST(TopmodelProgram, GlacierSubbasinsRunOffTheirGlaciersAndTheirIceFreeCellsThroughMeltDays) {
    namespace fs = std::filesystem;
    ScratchDir dir;
    const fs::path demo = fs::path(FLUVOR_SOURCE_DIR) / "examples" / "demo";
    for (const char* part : {"topmodel.ctl", "grids", "stations"})
        fs::copy(demo / part, dir.path() / part, fs::copy_options::recursive);
    fs::create_directories(dir.path() / "output" / "grids");
    std::string control = ReadFile(dir.file("topmodel.ctl"));
    const auto replace = [&](const std::string& from, const std::string& to) {
        const std::size_t at = control.find(from);
        ASSERT_NE(at, std::string::npos) << from;
        control.replace(at, from.size(), to);
    };
    replace("1         # start day\n1         # start month", "1         # start day\n7         # start month");
    replace("31      # end day\n12      # end month", "3       # end day\n7       # end month");
    replace("[standard_grids]\n10\n",
            "[standard_grids]\n11\ngrids/ice_firn.asc  ice_firn  fillcode = 0  readcode = 1  writecode = 0\n");
    for (const char* statistic : {"qd.sta", "qi.sta"}) replace(std::string(statistic) + " 4024", std::string(statistic) + " 2001");
    // The demo's glacier section, with the glacier runoff of every step.
    std::string glacier = DemoGlacierSection("demo.ctl");
    const std::size_t daily = glacier.find("qglac.sta 4024");
    ASSERT_NE(daily, std::string::npos);
    glacier.replace(daily, 14, "qglac.sta 2001");
    test::WriteFile(dir.file("topmodel.ctl"), control + "\n[ice_firn]\n" + glacier + "\n");

    const auto r = RunVco(dir, "topmodel.ctl");
    ASSERT_EQ(r.exitCode, 0) << r.output;
    const auto qg = Rows(dir.file("output/qg.sta"));
    const auto glacierRunoff = Rows(dir.file("output/qglac.sta"));
    const auto direct = Rows(dir.file("output/qd.sta"));
    // Interflow, baseflow and slow baseflow together.
    const auto subsurface = Rows(dir.file("output/qi.sta"));
    ASSERT_EQ(qg.size(), 72u);
    ASSERT_EQ(glacierRunoff.size(), qg.size());
    ASSERT_EQ(direct.size(), qg.size());
    ASSERT_EQ(subsurface.size(), qg.size());
    double glacierSums[4] = {0, 0, 0, 0}, iceFreeSums[4] = {0, 0, 0, 0};
    for (std::size_t k = 0; k < qg.size(); ++k)
        for (std::size_t i = 0; i < 4; ++i) {
            const double iceFree = direct[k][i] + subsurface[k][i];
            EXPECT_NEAR(qg[k][i], glacierRunoff[k][i] + iceFree, 1.6e-5) << "hour " << k << ", sub-basin " << i + 1;
            glacierSums[i] += glacierRunoff[k][i];
            iceFreeSums[i] += iceFree;
        }
    EXPECT_EQ(glacierSums[0], 0);
    for (std::size_t i = 0; i < 4; ++i) {
        // Both parts run off in the three sub-basins with glaciers.
        if (i > 0) {
            EXPECT_GT(glacierSums[i], 0.1) << "sub-basin " << i + 1;
        }
        EXPECT_GT(iceFreeSums[i], 0.1) << "sub-basin " << i + 1;
    }
}

// The snow model by temperature index (precipitation below 0 degC falls as
// snow, melt above 0), a grass land use of the given leaf area index covering
// every cell, the temperatures of "temperature.txt"; more standard grids in
// extraGrids.
void AddSnowOnGrass(test::SmallBasin& basin, double leafAreaIndex, std::vector<std::string> extraGrids = {}) {
    basin.control.Set("[snow_model]",
                      "1\n60\n1\n1.0\n1.0\n0.0\n0.1\n1.0\n2.0 2.0 2.5 3.0 3.5 4.0 4.5 4.5 4.0 3.0 2.5 2.0\n2.0\n0.5\n"
                      "0.01\n1.0\n3.0\n0.45\n0.85\nrain.asc\n0\nrain.sta 0\nsnow.asc\n0\nsnow.sta 0\nsday.asc\n0\n"
                      "sday.sta 0\nsage.asc\n0\nsage.sta 0\nsalb.sta 0\nqsnow.asc\n0\nqsnow.sta 0\nqmelt.asc\n0\n"
                      "qmelt.sta 0\nssolid.asc\n0\nsliquid.asc\n0\nsnowstor.sta 2001\nsnowstor.asc\n0\n0\n");
    const std::string lai = std::to_string(leafAreaIndex);
    basin.control.Set("[landuse_table]",
                      "1\n1 grass { method = VariableDayCount; RootDist = 1; TReduWet = 1; HReduDry = 3; "
                      "JulDays = 1 366; Albedo = 0.2 0.2; rsc = 50 50; LAI = " + lai + " " + lai +
                          "; Z0 = 1 1; VCF = 1 1; RootDepth = 0.4 0.4; AltDep = 0 0; }\n");
    extraGrids.push_back("landuse landuse fillcode = 0 readcode = 0 defaultValue = 1 writecode = 0");
    extraGrids.push_back("albedo albedo fillcode = 0 readcode = 0 defaultValue = 0.2 writecode = 0");
    AddStandardGrids(basin, extraGrids);
    basin.AddMeteoInput("temperature", "temperature.txt");
}

void WriteTemperatures(const ScratchDir& dir, int hours, double (*temperature)(int)) {
    std::string text = "thermometer\nYY MM DD HH 500\nYY MM DD HH 1150\nYY MM DD HH 2050\nYY MM DD HH A\n";
    for (int k = 0; k < hours; ++k) {
        char line[64];
        std::snprintf(line, sizeof line, "2025 01 01 %02d %g\n", k, temperature(k));
        text += line;
    }
    test::WriteFile(dir.file("temperature.txt"), text);
}

TEST(TopmodelProgram, WithSnowTheStorageFileHoldsRoutingSoilAndSnowInThisOrder) {
    constexpr int kHours = 24;
    ScratchDir dir;
    test::SmallBasin basin = TopmodelBasin(kHours);
    AddSnowOnGrass(basin, 1);
    WriteTopmodelBasin(dir, basin, kHours);
    WriteTemperatures(dir, kHours, [](int k) { return -2 + 0.2 * k; });
    const auto r = RunVco(dir, "basin.ctl");
    ASSERT_EQ(r.exitCode, 0) << r.output;
    EXPECT_EQ(Rows(dir.file("out/snowstor.sta")).size(), static_cast<std::size_t>(kHours));
    const std::string storage = ReadFile(dir.file("out/storage.txt"));
    const auto routingAt = storage.find("[routing_model_v2]");
    const auto soilAt = storage.find("[soil_model]");
    const auto snowAt = storage.find("[snow_model_v2]");
    ASSERT_NE(snowAt, std::string::npos) << storage;
    EXPECT_LT(routingAt, soilAt);
    EXPECT_LT(soilAt, snowAt);
}

// Interception before snow (methods above 10) and after it (below), in the
// frost of -5 degC where all precipitation is snow and nothing melts. The
// canopy of LAI 2 holds 2 x 1.0 mm (VCF 1, no evaporation demand). Before
// snow it takes its fill from the falling snow and the snow cover receives
// the rest; after snow the snow cover takes everything and the canopy gets
// the snow cover's outflow, none.
TEST(TopmodelProgram, InterceptionBeforeSnowFillsTheCanopyFirst) {
    constexpr int kHours = 8;
    constexpr double kCapacity = 2 * 1.0;
    for (const int method : {1, 11, 12}) {
        SCOPED_TRACE("interception method " + std::to_string(method));
        ScratchDir dir;
        test::SmallBasin basin = TopmodelBasin(kHours);
        std::vector<std::string> evaporation;
        for (const char* grid : {"pot_transpiration", "potential_InterceptionEvap", "real_transpiration"})
            for (const char* layer : {"0", "1"})
                evaporation.push_back(std::string(grid) + layer + " " + grid + layer +
                                      " fillcode = 0 readcode = 0 defaultValue = 0 writecode = 0");
        AddSnowOnGrass(basin, 2, evaporation);
        basin.control.Set("[interception_model]", "1\n60\n" + std::to_string(method) +
                                                      "\ntf.asc\n0\ntf.stat 0\nei.asc\n0\nei.stat 0\nsi.asc\n0\n"
                                                      "si.stat 2001\n1.0 mm per LAI\n0 readgrid\n");
        WriteTopmodelBasin(dir, basin, kHours);
        WriteTemperatures(dir, kHours, [](int) { return -5.0; });
        const auto r = RunVco(dir, "basin.ctl");
        ASSERT_EQ(r.exitCode, 0) << r.output;
        const auto snow = Rows(dir.file("out/snowstor.sta"));
        const auto canopy = Rows(dir.file("out/si.stat"));
        ASSERT_EQ(snow.size(), static_cast<std::size_t>(kHours));
        ASSERT_EQ(canopy.size(), snow.size());
        // The bucket of hour k: S := min(C, S + P), throughfall the rest.
        double stored = 0, snowCover = 0;
        for (int k = 0; k < kHours; ++k) {
            if (method > 10) {
                const double filled = std::min(kCapacity, stored + Rain(k));
                snowCover += stored + Rain(k) - filled;
                stored = filled;
            } else {
                snowCover += Rain(k);
            }
            for (std::size_t i = 0; i < 2; ++i) {
                EXPECT_NEAR(snow[static_cast<std::size_t>(k)][i], snowCover, 1e-5) << "hour " << k;
                EXPECT_NEAR(canopy[static_cast<std::size_t>(k)][i], stored, 1e-5) << "hour " << k;
            }
        }
        EXPECT_EQ(stored, method > 10 ? kCapacity : 0);
    }
}

TEST(TopmodelProgram, ControlFilesRunInTurnAndABadValueEndsWithItsCode) {
    struct Case {
        std::string name;
        std::string section, body;
        int code;
        std::string message;
        // More of the bad file than its one section.
        void (*more)(test::SmallBasin&) = nullptr;
    };
    const Case cases[] = {
        {"infiltration without the soil model", "[soil_model]", SoilSection(0), 47,
         "Das Infiltrationsmodell kann nur ausgefuehrt werden"},
        {"interval not a number", "[infiltration_model]",
         "1 switch\nsixty interval\ninfex.asc\n0\ninfex.stat 2001\nsatt.asc\n0\n0.5 P\n", 17, "error in control file"},
        // QB0 = 60 min x 6e7 x Tkorr x e^-(mean index) is beyond the largest
        // number.
        {"a base-flow scale beyond the largest number", "[soil_model]",
         [] {
             std::string t = SoilSection(1);
             t.replace(t.find("1e-8 1e-8 Tkorr"), 15, "1e-8 1e300 Tkorr");
             return t;
         }(),
         10, "Tkorr[2] for soil_model gives no base-flow scale: 1e+300"},
        // The soil model knows glacier cells only from "ice_firn": the runoff
        // of the dynamic glaciers would reach no channel.
        {"dynamic glaciers", "[ice_firn]", DemoGlacierSection("glacier.ctl"), 2,
         "the TOPMODEL soil model cannot take the glacier grids GlacierizedCells and GlacierCodes",
         [](test::SmallBasin& basin) {
             AddSnowOnGrass(basin, 1,
                            {"GlacierizedCells GlacierizedCells fillcode = 0 readcode = 0 defaultValue = 1 "
                             "writecode = 0",
                             // A glacier in each sub-basin, coded as it.
                             "zones.asc GlacierCodes fillcode = 0 readcode = 1 writecode = 0"});
         }},
    };
    for (const Case& c : cases) {
        ScratchDir dir;
        WriteTopmodelBasin(dir, TopmodelBasin(4), 4, "good.ctl");
        test::SmallBasin bad = TopmodelBasin(4);
        bad.control.Set(c.section, c.body);
        if (c.more) c.more(bad);
        bad.Write(dir, "bad.ctl");
        WriteTemperatures(dir, 4, [](int) { return -5.0; });
        // The good file runs first; the bad one ends the program.
        const auto r = RunVco(dir, "good.ctl bad.ctl");
        EXPECT_EQ(r.exitCode, c.code) << c.name << "\n" << r.output;
        EXPECT_NE(r.output.find(c.message), std::string::npos) << c.name << "\n" << r.output;
        EXPECT_NE(r.output.find("exceptions in ModellApplication::init() caught!"), std::string::npos) << c.name;
        EXPECT_NE(r.output.find("Program aborted with exit code " + std::to_string(c.code)), std::string::npos)
            << c.name;
        EXPECT_EQ(Rows(dir.file("out/Qstat.tab")).size(), 4u) << c.name;
    }
    // Two good files: both run in one process, the status is the last run's.
    ScratchDir dir;
    WriteTopmodelBasin(dir, TopmodelBasin(4), 4, "one.ctl");
    test::WriteFile(dir.file("two.ctl"), ReadFile(dir.file("one.ctl")));
    const auto r = RunVco(dir, "one.ctl two.ctl -diagfile:run.xml");
    EXPECT_EQ(r.exitCode, 0) << r.output;
    const auto xml = ReadFile(dir.file("run.xml"));
    for (const char* control : {"one.ctl", "two.ctl"})
        EXPECT_NE(xml.find(std::string("compiling symbols in control file ") + control), std::string::npos) << control;
    EXPECT_NE(xml.find("description= \"exitcode 0\"/>"), std::string::npos);
}

// A standard grid of another size than the zone grid that leaves cells of the
// basin without a value is refused, naming the grid, before any step runs.
TEST(TopmodelProgram, AnIndexGridThatDoesNotCoverTheZonesEndsWith22) {
    ScratchDir dir;
    WriteTopmodelBasin(dir, TopmodelBasin(4), 4);
    // Three rows of two columns against the zones' two rows of three.
    test::WriteFile(dir.file("index.asc"),
                    "ncols 2\nnrows 3\nxllcorner 1000\nyllcorner 2000\ncellsize 100\nNODATA_value -9999\n"
                    "5 6\n7 8\n8 9\n");
    const auto r = RunVco(dir, "basin.ctl");
    EXPECT_EQ(r.exitCode, 22) << r.output;
    EXPECT_NE(r.output.find("standard grid topographic_faktor (index.asc) does not cover the zone grid"),
              std::string::npos)
        << r.output;
    EXPECT_FALSE(std::filesystem::exists(dir.file("out/Qstat.tab")) && !Rows(dir.file("out/Qstat.tab")).empty());
}

// The soil model's state (its storage grids, the saturation flags and the
// root zone's moisture) written at the end of the run and, with restart, read
// back.
void CarrySoilState(test::SmallBasin& basin, bool restart, const std::string& SDini = "0 0") {
    std::string soil = SoilSection(1, SDini);
    for (const char* grid : {"sd", "suz", "sif", "sbia", "nfkia", "ssp"}) {
        const std::string line = std::string(grid) + ".asc\n0\n";
        soil.replace(soil.find(line), line.size(), std::string(grid) + ".asc\n3\n");
    }
    if (restart) soil.replace(soil.find("0 read flag"), 1, "1");
    basin.control.Set("[soil_model]", soil);
    basin.control.Set("[infiltration_model]", "1 switch\n60 interval\ninfex.asc\n0\ninfex.stat 2001\nsatt.asc\n3\n0.5 P\n");
    ReplaceInStandardGrids(basin, "soil_storage soil_storage fillcode = 0 readcode = 0 defaultValue = 0.5 writecode = 0",
                           std::string("soil_storage soil_storage fillcode = 0 readcode = ") + (restart ? "1" : "0") +
                               " defaultValue = 0.5 writecode = 3");
}

// A run of hours [from, to] of 1 January in dir whose state is written at its
// end (binary double grids and the storage file) and, with restart, read from
// state/.
void WriteSplitRun(const ScratchDir& dir, int from, int to, bool restart, const std::string& SDini) {
    test::SmallBasin basin = TopmodelBasin(to + 1);
    basin.control.Set("[model_time]", std::to_string(from) + "\n1\n1\n2025\n" + std::to_string(to) + "\n1\n1\n2025\n");
    basin.control.Set("[output_interval]",
                      "0\n0\n1   # discharge in m3/s\n60\nWriteDoubleGrids = 1\nInitialStateDirectory = " +
                          std::string(restart ? "state/" : "./") + "\nDefaultOutputDirectory = out/\n");
    CarrySoilState(basin, restart, SDini);
    WriteTopmodelBasin(dir, basin, to + 1);
}

// The data rows of a file of step rows from the given hour of 1 January on.
std::string RowsFromHour(const std::string& text, int hour) {
    std::string rows;
    for (const std::string& line : test::SplitLines(text)) {
        std::istringstream in(line);
        int y = 0, m = 0, d = 0, h = -1;
        if (!(in >> y >> m >> d >> h) || y != 2025) continue;
        if (h >= hour) rows += line + "\n";
    }
    return rows;
}

// Six hours in one run equal three, the state written and read back, and
// three more, byte for byte; the split falls after the heavy rain of hour 2,
// while cells are saturated. With SDini = -2 the water table stands above the
// surface at the split: the deficits read back are negative.
TEST(TopmodelProgram, SplitRunEqualsTheContinuousRunByteForByte) {
    const char* const stateFiles[] = {"sd.asc", "suz.asc", "sif.asc",      "sbia.asc", "nfkia.asc",
                                      "ssp.asc", "satt.asc", "soil_storage", "storage.txt"};
    for (const std::string SDini : {"0 0", "-2 -2"}) {
        SCOPED_TRACE("SDini " + SDini);
        ScratchDir whole, first, second;
        WriteSplitRun(whole, 0, 5, false, SDini);
        WriteSplitRun(first, 0, 2, false, SDini);
        WriteSplitRun(second, 3, 5, true, SDini);
        ASSERT_EQ(RunVco(whole, "basin.ctl").exitCode, 0);
        const auto r = RunVco(first, "basin.ctl");
        ASSERT_EQ(r.exitCode, 0) << r.output;
        std::filesystem::create_directories(second.path() / "state");
        for (const char* input : {"zones.asc", "dem.asc", "index.asc"})
            std::filesystem::copy_file(second.path() / input, second.path() / "state" / input);
        for (const char* file : stateFiles)
            std::filesystem::copy_file(first.path() / "out" / file, second.path() / "state" / file);
        const auto restarted = RunVco(second, "basin.ctl");
        ASSERT_EQ(restarted.exitCode, 0) << restarted.output;

        if (SDini == "0 0") {
            // Some cell is saturated at the split, or the flag would not be tried.
            const test::AsciiGrid flags = test::ReadDoubleGrid(first.file("out/satt.asc"));
            EXPECT_NE(std::count(flags.values.begin(), flags.values.end(), 1.0), 0);
        } else {
            const test::AsciiGrid deficits = test::ReadDoubleGrid(first.file("out/sd.asc"));
            int cells = 0;
            for (const double d : deficits.values) {
                if (d == deficits.nodata) continue;
                ++cells;
                EXPECT_LT(d, 0);
            }
            EXPECT_EQ(cells, 5);
        }
        for (const char* file : stateFiles) {
            const std::string a = ReadFile(whole.file(std::string("out/") + file));
            EXPECT_FALSE(a.empty()) << file;
            EXPECT_TRUE(a == ReadFile(second.file(std::string("out/") + file))) << file;
        }
        for (const char* file : {"out/Qstat.tab", "out/qg.stat", "out/infex.stat", "out/sd.stat"}) {
            const std::string a = RowsFromHour(ReadFile(whole.file(file)), 3);
            EXPECT_NE(a, "") << file;
            EXPECT_EQ(a, RowsFromHour(ReadFile(second.file(file)), 3)) << file;
        }
    }
}


// The program carries no substance tracers: one switched on is read and
// ignored, and the run says so.
TEST(TopmodelProgram, ATracerSwitchedOnIsIgnoredWithAWarning) {
    ScratchDir dir;
    test::SmallBasin basin = TopmodelBasin(4);
    basin.control.Set("[substance_transport]",
                      "1\nChloride non_radioactive non_evaporating min_conc = 0 max_conc = 100 mg/l soilini = 0 "
                      "gwini = 0 statcode = 2024 gridcode = 0 path = trc_ statext = sta gridext = stk\n");
    WriteTopmodelBasin(dir, basin, 4);
    const auto r = RunVco(dir, "basin.ctl");
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_NE(ReadFile(dir.file("Fluvor_Diag.xml"))
                  .find("level=\"2\" description= \"[substance_transport] switches on 1 tracer (chl), but the "
                        "TOPMODEL program carries no substance tracers: they are read and ignored"),
              std::string::npos)
        << r.output;
}

// A storage constant of the sub-basin table below 0.001 h stands for an
// hour. One below 0 is taken so as well, and the run names it with a
// WARNING: the runoff equals that of 0 h in its place.
TEST(TopmodelProgram, AStorageConstantBelowZeroStandsForAnHourWithAWarning) {
    const auto run = [](const char* QD, const char* QI, std::string& diagnostics) {
        ScratchDir dir;
        test::SmallBasin basin = TopmodelBasin(8);
        std::string soil = SoilSection(1);
        soil.replace(soil.find("2 2 k_ELS_QD"), 3, QD);
        soil.replace(soil.find("10 10 k_ELS_QI"), 5, QI);
        basin.control.Set("[soil_model]", soil);
        WriteTopmodelBasin(dir, basin, 8);
        const auto r = RunVco(dir, "basin.ctl");
        EXPECT_EQ(r.exitCode, 0) << r.output;
        diagnostics = ReadFile(dir.file("Fluvor_Diag.xml"));
        return ReadFile(dir.file("out/qd.stat")) + ReadFile(dir.file("out/qg.stat"));
    };
    std::string below, none, given;
    const std::string runoff = run("-2 0", "0 -10", below);
    EXPECT_EQ(runoff, run("0 0", "0 0", none));
    // The constants shape this runoff.
    EXPECT_NE(runoff, run("2 2", "10 10", given));
    for (const char* key : {"k_ELS_QD[1] for soil_model -2 h", "k_ELS_QI[2] for soil_model -10 h"})
        EXPECT_NE(below.find(std::string(key) + " is below 0.001 h, so the storage constant is taken as 1 h"),
                  std::string::npos)
            << key << "\n" << below;
    EXPECT_EQ(none.find("is below 0.001 h"), std::string::npos);
}

// Heavy hourly rain, so that the five decimals of the statistics weigh little
// against it.
double HeavyRain(int k) { return 10 * Rain(k); }

// Day day of January in dir, its state written at the end and, with restart,
// read from state/; the usable field capacity derived from the soil table (its
// FCap over the root depth of a land use whose roots deepen day by day).
void WriteDerivedCapacityRun(const ScratchDir& dir, int day, bool restart, double FCap) {
    test::SmallBasin basin = TopmodelBasin(48);
    const std::string d = std::to_string(day);
    basin.control.Set("[model_time]", "0\n" + d + "\n1\n2025\n23\n" + d + "\n1\n2025\n");
    basin.control.Set("[output_interval]",
                      "0\n0\n1   # discharge in m3/s\n60\nWriteDoubleGrids = 1\nInitialStateDirectory = " +
                          std::string(restart ? "state/" : "./") + "\nDefaultOutputDirectory = out/\n");
    ReplaceInStandardGrids(basin,
                           "available_soil_moisture available_soil_moisture fillcode = 0 readcode = 0 "
                           "defaultValue = 100 writecode = 0",
                           "landuse landuse fillcode = 0 readcode = 0 defaultValue = 10 writecode = 0");
    ReplaceInStandardGrids(basin, "root_depth1 root_depth1 fillcode = 0 readcode = 0 defaultValue = 1 writecode = 0",
                           "albedo albedo fillcode = 0 readcode = 0 defaultValue = 0.2 writecode = 0");
    basin.control.Set("[landuse_table]",
                      "1\n10 meadow { method = VariableDayCount; SR_K_ST = 4; RootDist = 1.0; TReduWet = 0.95;\n"
                      " HReduDry = 3.45; IntercepCap = 0.3; JulDays = 1 365; Albedo = 0.2 0.2; rsc = 80 80;\n"
                      " LAI = 1 1; Z0 = 0.02 0.02; VCF = 0.6 0.6; RootDepth = 0.3 0.9; AltDep = 0 0; }\n");
    std::ostringstream soilTable;
    soilTable << "1\n1 loam { method = MultipleHorizons; layers = 2 1; ksat = 1e-5; theta_sat = 0.45;\n"
                 " theta_res = 0.05; alpha = 2; Par_n = 1.5; thickness = 0.1 0.3; FCap = "
              << FCap << "; mSB = 45; ksat_topmodel = 1e-5; }\n";
    basin.control.Set("[soil_table]", soilTable.str());
    CarrySoilState(basin, restart);
    std::string text = basin.control.Text();
    const std::string stat = "out_precipitation.sta 0";
    text.replace(text.find(stat), stat.size(), "out_precipitation.sta 2001");
    WriteTopmodelBasin(dir, basin, 48);
    test::WriteFile(dir.file("basin.ctl"), text);
    test::WriteFile(dir.file("rain.txt"), RainStation(48, HeavyRain));
}

// The numbers of the storage file's line that ends with label.
std::vector<double> StoredLine(const std::string& storage, const std::string& label) {
    for (const std::string& line : test::SplitLines(storage)) {
        if (line.size() < label.size() || line.compare(line.size() - label.size(), label.size(), label) != 0) continue;
        std::istringstream in(line);
        std::vector<double> values;
        for (double v; in >> v;) values.push_back(v);
        return values;
    }
    ADD_FAILURE() << "no line " << label;
    return {};
}

// The water the soil model of the run in dir holds at its end, per sub-basin
// (mm over its area), from the state it wrote: the root zone (its moisture
// times the usable field capacity), the inactive root zone, the drainage and
// interflow storages, the direct-runoff storage (its outflow QD times
// h / (1 - h), h = e^(-dt / k)) and the saturated zone as minus the mean
// deficit. With one flow-time zone nothing is in transit at the end of a step.
std::vector<double> SoilWater(const ScratchDir& dir) {
    const std::vector<double> zones = {1, 1, 2, -9999, 2, 2};
    const auto grid = [&](const char* name) { return test::ReadDoubleGrid(dir.file(std::string("out/") + name)).values; };
    const auto SB = grid("soil_storage"), nFK = grid("soil_types.intern.fk"), SBia = grid("sbia.asc"),
               nFKia = grid("nfkia.asc"), SUZ = grid("suz.asc"), SIF = grid("sif.asc");
    std::vector<double> water(3, 0.0), cells(3, 0.0);
    for (std::size_t k = 0; k < zones.size(); ++k) {
        if (zones[k] < 0) continue;
        const auto i = static_cast<std::size_t>(zones[k]);
        water[i] += SB[k] * nFK[k] + SBia[k] * nFKia[k] + SUZ[k] + SIF[k];
        cells[i] += 1;
    }
    const std::string storage = ReadFile(dir.file("out/storage.txt"));
    const std::vector<double> k = StoredLine(storage, "(k_ELS_QD:\trecession constant surface flow)");
    for (std::size_t i = 1; i <= 2; ++i) {
        const std::string n = std::to_string(i);
        const double QD = StoredLine(storage, "(QD[" + n + "])").at(0);
        const double meanDeficit = StoredLine(storage, "(meanDeficit[" + n + "] and QBB[" + n + "])").at(0);
        const double h = std::exp(-60 / k.at(i - 1));
        water[i] = water[i] / cells[i] + QD * h / (1 - h) - meanDeficit;
    }
    return water;
}

// A calibration draw of the soil table from a warm state: its usable field
// capacity differs from the one the state's root-zone moisture is a share of.
// The root zone keeps the water it held (what it cannot hold goes to the
// drainage storage), so that each sub-basin's rain over the draw is its runoff
// and the change of the water its state holds, as the states, the derived
// capacity's grid and the statistics give them; a WARNING says so.
TEST(TopmodelProgram, ADrawOfAnotherFieldCapacityFromAWarmStateKeepsTheRootZonesWater) {
    ScratchDir warm;
    WriteDerivedCapacityRun(warm, 1, false, 25);
    const auto r = RunVco(warm, "basin.ctl");
    ASSERT_EQ(r.exitCode, 0) << r.output;
    const std::vector<double> start = SoilWater(warm);
    for (const double FCap : {40.0, 5.0}) {
        SCOPED_TRACE("FCap " + std::to_string(FCap));
        ScratchDir draw;
        WriteDerivedCapacityRun(draw, 2, true, FCap);
        std::filesystem::create_directories(draw.path() / "state");
        for (const char* input : {"zones.asc", "dem.asc", "index.asc"})
            std::filesystem::copy_file(draw.path() / input, draw.path() / "state" / input);
        for (const char* file : {"sd.asc", "suz.asc", "sif.asc", "sbia.asc", "nfkia.asc", "ssp.asc", "satt.asc",
                                 "soil_storage", "storage.txt"})
            std::filesystem::copy_file(warm.path() / "out" / file, draw.path() / "state" / file);
        const auto d = RunVco(draw, "basin.ctl");
        ASSERT_EQ(d.exitCode, 0) << d.output;
        EXPECT_NE(d.output.find("is a share of another usable field capacity"), std::string::npos) << d.output;

        const std::vector<double> end = SoilWater(draw);
        const auto rain = Rows(draw.file("out/out_precipitation.sta"));
        const auto runoff = Rows(draw.file("out/qg.stat"));
        ASSERT_EQ(rain.size(), 24u);
        ASSERT_EQ(runoff.size(), 24u);
        for (std::size_t i = 1; i <= 2; ++i) {
            double P = 0, Q = 0;
            for (std::size_t step = 0; step < 24; ++step) {
                P += rain[step].at(i - 1);
                Q += runoff[step].at(i - 1);
            }
            ASSERT_GT(P, 100);
            EXPECT_NEAR(P, Q + end[i] - start[i], 1e-6 * P) << "sub-basin " << i;
        }

        // A state whose root depths are none (the no-data value) or negative
        // in a cell where the run has one derives no capacity there: it is
        // refused naming the section, never read as a root zone that keeps
        // its water while the water goes to the drainage storage too.
        for (const char* bad : {"-9999", "-0.5"}) {
            if (FCap != 40.0) break;
            SCOPED_TRACE(bad);
            std::string storage = ReadFile(warm.file("out/storage.txt"));
            const std::string head = "[available_soil_moisture_root_depth]\n";
            std::size_t at = storage.find(head);
            ASSERT_NE(at, std::string::npos) << storage;
            at = storage.find('\n', at + head.size()) + 1;
            const std::size_t end = storage.find("\n\n", at);
            std::string rows;
            for (const std::string& line : test::SplitLines(storage.substr(at, end - at))) {
                std::istringstream values(line);
                std::string value, row;
                while (values >> value) row += (row.empty() ? "" : " ") + std::string(bad);
                rows += row + "\n";
            }
            storage.replace(at, end + 1 - at, rows);
            test::WriteFile(draw.file("state/storage.txt"), storage);
            const auto refused = RunVco(draw, "basin.ctl");
            EXPECT_EQ(refused.exitCode, 71) << refused.output;
            EXPECT_NE(refused.output.find("error in storage file content reading "
                                          "[available_soil_moisture_root_depth] in state/storage.txt: " +
                                          std::string(bad) + " in row 1, column 1 is no root depth"),
                      std::string::npos)
                << refused.output;
        }
    }
}

// fluvorvco64 as a child process with pipes on its standard input and output.
class RunningVco : public test::RunningProgram {
public:
    RunningVco(const ScratchDir& dir, const std::vector<std::string>& controlFiles)
        : RunningProgram(dir.path(), Arguments(controlFiles), std::chrono::seconds(900)) {}

private:
    static std::vector<std::string> Arguments(const std::vector<std::string>& controlFiles) {
        std::vector<std::string> args{test::ProgramPath("fluvorvco64")};
        args.insert(args.end(), controlFiles.begin(), controlFiles.end());
        return args;
    }
};

constexpr const char* kMenu = "choose one of the above options: ";
// Long enough to be interrupted: some seconds of steps on one thread.
constexpr int kLongHours = 200000;

// Interrupts the run once its loop runs; true when the menu came. A Ctrl-C in
// the moment between the end of the initialisation and the start of the loop
// finds no running application and is ignored: the first one waits a little.
bool OpenMenu(RunningVco& run) {
    if (!run.WaitFor("end of initialization reached")) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    return run.InterruptUntil(kMenu);
}

std::size_t DataRows(const std::string& path) {
    return std::filesystem::exists(path) ? Rows(path).size() : 0;
}

// long.ctl, many steps, writes into out/; short.ctl, four steps, into short/.
void WriteLongAndShort(const ScratchDir& dir) {
    WriteTopmodelBasin(dir, TopmodelBasin(kLongHours), kLongHours, "long.ctl");
    test::SmallBasin shortRun = TopmodelBasin(4);
    shortRun.control.Set("[output_interval]",
                         "0\n0\n1   # discharge in m3/s\n60\nDefaultOutputDirectory = short/\n");
    shortRun.Write(dir, "short.ctl");
    std::filesystem::create_directories(dir.path() / "short");
}

TEST(TopmodelProgramCtrlC, AnswerOneEndsTheRunAndTheNextControlFileRuns) {
    {
        ScratchDir dir;
        WriteLongAndShort(dir);
        RunningVco run(dir, {"long.ctl", "short.ctl"});
        ASSERT_TRUE(OpenMenu(run)) << run.seen;
        // Spare answers serve a menu that a second, early signal may have asked for.
        run.Send("1\n1\n1\n");
        EXPECT_EQ(run.Wait(), 0) << run.seen.substr(0, 3000);
        const std::size_t rows = DataRows(dir.file("out/Qstat.tab"));
        EXPECT_GE(rows, 1u);
        EXPECT_LT(rows, static_cast<std::size_t>(kLongHours));
        EXPECT_EQ(DataRows(dir.file("short/Qstat.tab")), 4u);
        EXPECT_NE(run.seen.find("exitcode 0"), std::string::npos);
    }
    {
        // In the last control file its status is 99.
        ScratchDir dir;
        WriteLongAndShort(dir);
        RunningVco run(dir, {"long.ctl"});
        ASSERT_TRUE(OpenMenu(run)) << run.seen;
        run.Send("1\n1\n1\n");
        EXPECT_EQ(run.Wait(), 99) << run.seen.substr(0, 3000);
        EXPECT_NE(run.seen.find("exitcode 99"), std::string::npos);
    }
}

// A word that is no number continues; 3 writes the rows while the run goes on
// to its end.
TEST(TopmodelProgramCtrlC, AnswersThatContinue) {
    ScratchDir dir;
    WriteLongAndShort(dir);
    RunningVco run(dir, {"long.ctl", "short.ctl"});
    ASSERT_TRUE(OpenMenu(run)) << run.seen;
    run.Send("go\n");
    // Ctrl-C is ignored until the answer is read.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const std::size_t from = run.seen.size();
    ASSERT_TRUE(run.InterruptUntil(kMenu, from)) << run.seen.substr(from);
    run.Send("3\n");
    EXPECT_TRUE(run.WaitUntil([&] { return DataRows(dir.file("out/Qstat.tab")) >= 1; }, std::chrono::seconds(60)));
    EXPECT_EQ(run.Wait(), 0) << run.seen.substr(0, 3000);
    // Later rows append: every step is there once.
    EXPECT_EQ(DataRows(dir.file("out/Qstat.tab")), static_cast<std::size_t>(kLongHours));
    EXPECT_EQ(DataRows(dir.file("short/Qstat.tab")), 4u);
}

// 2 ends the program at once with 98; the next control file never runs.
TEST(TopmodelProgramCtrlC, AnswerTwoEndsTheProgram) {
    ScratchDir dir;
    WriteLongAndShort(dir);
    RunningVco run(dir, {"long.ctl", "short.ctl"});
    ASSERT_TRUE(OpenMenu(run)) << run.seen;
    run.Send("2\n");
    EXPECT_EQ(run.Wait(), 98) << run.seen.substr(0, 3000);
    EXPECT_NE(run.seen.find("program manually killed by pressing Ctrl-C and selecting 2!"), std::string::npos);
    EXPECT_NE(run.seen.find("Execption 98 caught at top level!"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(dir.file("short/Qstat.tab")));
}

}  // namespace
}  // namespace fluvor
