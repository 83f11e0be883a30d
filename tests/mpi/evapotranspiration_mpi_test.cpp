// The radiation correction, the potential evapotranspiration and the
// interception of fluvormpi64 write what fluvorvzo64 writes, on a small basin
// whose ridge shades the rows of other processes.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "mpi/ridge_basin.h"
#include "mpi/run_comparison.h"
#include "support/ascii_grid.h"

namespace fluvor {
namespace {

using test::ScratchDir;

// Rows 1 to 8 hold more than two thirds of the cells: with three processes
// the ridge's rows 11 and 12 belong to the last one and these to the others.
constexpr int kRowsOfOtherProcesses = 8;

TEST(EvapotranspirationMpi, ShadowOfARidgeFallsOnTheRowsOfOtherProcesses) {
    constexpr int hours = 17;  // to 17:00 on 1 January
    ScratchDir dir;
    test::SmallBasin basin = test::RidgeBasin(hours);
    // Method 2: shadows and the temperature correction; every grid of every
    // (sub-)step written under its date.
    basin.control.Set("[radiation_correction]",
                      "1   # on\n60\n2   # method\ntkorr.asc\n2\n2.0\nexkorr.asc\n2\nshadow.asc\n2\n1\n"
                      "2   # sub-steps\n");
    test::WriteRidgeBasin(dir, basin, hours);

    int shadedElsewhere = 0, lit = 0, shadowGrids = 0;
    const test::RunComparison r =
        test::CompareWithOpenMpRun(dir.path(), "basin.ctl", "zones.asc", 3, "", [&](const std::filesystem::path& run) {
            for (const auto& entry : std::filesystem::recursive_directory_iterator(run)) {
                if (entry.path().filename().string().rfind("shadow", 0) != 0) continue;
                const test::AsciiGrid g = test::ReadAsciiGrid(entry.path().string());
                ++shadowGrids;
                for (int row = 1; row <= g.nrows; ++row)
                    for (int col = 1; col <= g.ncols; ++col) {
                        if (row <= kRowsOfOtherProcesses && g.At(row, col) == 1) ++shadedElsewhere;
                        if (g.At(row, col) == 0) ++lit;
                    }
            }
        });
    test::ExpectSameOutputs(r, 20);
    // The fixture does what it is for: the ridge shades cells of the northern
    // rows in some sub-step, and not everything is in shadow.
    EXPECT_GT(shadowGrids, 10) << r.output;
    EXPECT_GT(shadedElsewhere, 0);
    EXPECT_GT(lit, 0);
}

// The shadow-casting correction feeds its factor and corrected temperature to
// the evapotranspiration.
const char* const kCorrection =
    "1   # on\n60\n2   # method\ntkorr.asc\n0\n2.0\nexkorr.asc\n0\nshadow.asc\n0\n1\n2   # sub-steps\n";

// Every grid of the model written every step under its date, every
// statistics file per step and zone.
std::string EvapotranspirationSection(int method) {
    std::string outputs;
    for (const char* name : {"etp", "etr", "evap", "evar", "snev", "eip"})
        outputs += std::string(name) + ".asc\n2\n" + name + ".txt 2001\n";
    return "1   # on\n60\n" + std::to_string(method) +
           "   # method\n1.1 1.1 1.1 1.1 1.1 1.1 1.1 1.1 1.1 1.1 1.1 1.1\n"
           "0.26 0.26 0.33 0.39 0.39 0.37 0.35 0.33 0.31 0.26 0.26 0.26\n0.5 fk\n" +
           outputs +
           "rgex.txt 2001\n0.25 0.5 0.25 0.0 a0..a3\n0.072 -0.808 1.749 -0.239 CS\n0.7 0.05 transmissivity\n"
           "3000 height scale\n4 5 6 7 8 9 9 8 7 6 5 4 amplitudes\n0.6 0.1\ncloud.txt 2001\n"
           "HamonCorrectionOpenWater = 0.9\n";
}

// The cells of the domain in a grid the OpenMP run wrote are numbers above 0
// (no-data, NaN or 0 everywhere would compare equal just as well).
void ExpectPositiveOnDomain(const std::filesystem::path& run, const std::string& grid) {
    const test::AsciiGrid g = test::ReadAsciiGrid((run / grid).string());
    int cells = 0;
    for (double v : g.values) {
        if (v == g.nodata) continue;
        ++cells;
        EXPECT_TRUE(v > 0) << grid << ": " << v;
    }
    EXPECT_GT(cells, 100) << grid;
}

TEST(EvapotranspirationMpi, PotentialEvapotranspirationOfEachMethod) {
    constexpr int hours = 24;
    // Penman-Monteith, Hamon, Wendling, Haude.
    for (int method : {1, 2, 3, 4}) {
        SCOPED_TRACE("method " + std::to_string(method));
        ScratchDir dir;
        test::SmallBasin basin = test::RidgeBasin(hours);
        test::AddVegetation(basin);
        basin.control.Set("[radiation_correction]", kCorrection);
        basin.control.Set("[evapotranspiration]", EvapotranspirationSection(method));
        test::WriteRidgeBasin(dir, basin, hours);
        test::ExpectSameOutputs(test::CompareWithOpenMpRun(dir.path(), "basin.ctl", "zones.asc", 2), 24);
    }
}

// Inputs a user may give in place of the usual ones, interpolated from
// stations: net radiation (with vapour pressure) for Penman-Monteith, and the
// vapour pressure at 14:00 for Haude, whose humidity grid is then left out.
TEST(EvapotranspirationMpi, NetRadiationAndVapourPressureInputs) {
    constexpr int hours = 24;
    struct Case {
        int method;
        std::vector<std::string> inputs;
    };
    const Case cases[] = {{1, {"net_radiation", "vapor_pressure"}}, {4, {"vapor_pressure_14"}}};
    for (const Case& k : cases) {
        for (int processes : {1, 2, 3}) {
            SCOPED_TRACE("method " + std::to_string(k.method) + ", " + std::to_string(processes) + " processes");
            ScratchDir dir;
            test::SmallBasin basin = test::RidgeBasin(hours);
            std::vector<std::string> grids = test::RidgeVegetationGrids();
            std::erase(grids, "humidity.asc air_humidity_14");
            test::AddVegetation(basin, grids);
            for (const std::string& input : k.inputs) basin.AddMeteoInput(input, input + ".dat");
            basin.control.Set("[radiation_correction]", kCorrection);
            basin.control.Set("[evapotranspiration]", EvapotranspirationSection(k.method));
            test::WriteRidgeBasin(dir, basin, hours);
            // A January day: up to 90 Wh/m^2 around noon, a loss of 20 by night.
            test::WriteFile(dir.file("net_radiation.dat"), test::StationFile(hours + 1, [](int h) {
                                const int hour = h % 24;
                                return hour > 8 && hour < 16 ? 90 * std::sin((hour - 8) * 3.14159265 / 8) : -20.0;
                            }));
            test::WriteFile(dir.file("vapor_pressure.dat"),
                            test::StationFile(hours + 1, [](int h) { return 4.0 + 0.5 * std::sin(h * 0.7); }));
            test::WriteFile(dir.file("vapor_pressure_14.dat"),
                            test::StationFile(hours + 1, [](int h) { return 3.0 + 0.1 * (h % 5); }));
            test::ExpectSameOutputs(
                test::CompareWithOpenMpRun(dir.path(), "basin.ctl", "zones.asc", processes, "",
                                           [](const std::filesystem::path& run) {
                                               ExpectPositiveOnDomain(run, "etp_20250101.1200");
                                           }),
                24);
        }
    }
}

// Every grid of the model written every step under its date, the statistics
// per step and zone; the canopy-snow methods add their ten grids, the energy
// balance its four.
std::string InterceptionSection(int method) {
    const auto output = [](const std::string& name) { return name + ".asc\n2\n" + name + ".txt 2001\n"; };
    std::string text = "1   # on\n60\n" + std::to_string(method) + "   # method\n" + output("tf") + output("ei") +
                       output("si") + "1.0 mm per LAI\n0 readgrid\n";
    if (method >= 21) {
        for (const char* n : {"sct", "scrh", "scrad", "scwind", "load", "age", "alb", "sub", "uns", "unl"})
            text += output(n);
        text += "0.1 min LAI\n0.1 min z0\n1.0 LAI scale\n";
    }
    if (method >= 31)
        for (const char* n : {"ceb", "cebt", "cebto", "dummy"}) text += output(n);
    return text;
}

TEST(EvapotranspirationMpi, InterceptionWithAndWithoutCanopySnow) {
    constexpr int hours = 24;
    // The bucket, canopy snow, canopy snow with the canopy energy balance.
    for (int method : {1, 21, 31}) {
        SCOPED_TRACE("method " + std::to_string(method));
        ScratchDir dir;
        test::SmallBasin basin = test::RidgeBasin(hours);
        test::AddVegetation(basin);
        basin.AddMeteoInput("precipitation", "precipitation.dat");
        // A tracer that stays behind in the canopy store, its concentration
        // in the precipitation interpolated from a station.
        basin.AddMeteoInput("concflux_tracer_1_input", "concentration.dat");
        basin.control.Set("[substance_transport]",
                          "1\nChloride non_radioactive non_evaporating min_conc = 0 max_conc = 100 mg/l soilini = 5 "
                          "gwini = 10 statcode = 2001 gridcode = 2 path = trc_ statext = sta gridext = asc\n");
        basin.control.Set("[radiation_correction]", kCorrection);
        basin.control.Set("[evapotranspiration]", EvapotranspirationSection(1));
        basin.control.Set("[interception_model]", InterceptionSection(method));
        test::WriteRidgeBasin(dir, basin, hours);
        test::WriteFile(dir.file("concentration.dat"),
                        test::StationFile(hours + 1, [](int k) { return 2.0 + k % 3; }));
        test::ExpectSameOutputs(test::CompareWithOpenMpRun(dir.path(), "basin.ctl", "zones.asc", 2, "",
                                                           [](const std::filesystem::path& run) {
                                                               ExpectPositiveOnDomain(run, "tf_20250101.1200");
                                                               ExpectPositiveOnDomain(run, "trc_chlinter_20250101.1200");
                                                           }),
                                48);
    }
}

}  // namespace
}  // namespace fluvor
