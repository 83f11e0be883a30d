// The regional superposition run by fluvorvzo64 on the small basin of 3 x 2
// cells with two regions: the entity grid and its statistics compared with
// sums computed here from the input grids, and the codes of bad sections.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/ascii_grid.h"
#include "support/small_basin.h"
#include "support/test_support.h"

namespace fluvor {
namespace {

using test::AsciiGridText;
using test::ScratchDir;
using test::SmallBasin;
using test::WriteFile;

constexpr double N = -9999;
// The zones of the small basin, and the regions: region 1 in the west of the
// first row, region 2 elsewhere.
const std::vector<double> kZones = {1, 1, 2, N, 2, 2};
const std::vector<double> kRegions = {1, 1, 2, N, 2, 2};
// Two inputs read as grids (a cell of the basin without a value would end
// the run: a meteorological input hands no missing value on).
const std::vector<double> kA = {4, 5, 10, N, 6, 8};
const std::vector<double> kB = {2, 7, 3, N, 20, 12};

// A meteorological input reading one grid for the first hour, without
// limits that would replace its missing values.
std::string GridInput(const std::string& name) {
    return "9\n" + name + ".txt\n8.9e-5 0.0767 127 6e-6 0.098\nout_" + name + ".asc\n0\n1\nout_" + name +
           ".sta 0\n9999\n2\n0.5\n50000\n0\n1.0\n-1e6\n-1e6\n1e6\n1e6\n0\n";
}

const std::string kEntity =
    "scen {\n"
    "  entityinputgrid = pa ; regions = 1 2 ; weights = 0.5 1.5 ;\n"
    "  entityinputgrid = pb ; regions = 1 2 ; weights = 0.5 -0.25 ;\n"
    "  outputgrid = scen.asc ; writecode = 1 ; outputtable = scen.sta ; statcode = 2001 ;\n"
    "}\n";

struct SuperpositionRun {
    explicit SuperpositionRun(const std::string& body) {
        SmallBasin basin(1);
        basin.control.Set("[output_interval]", "0\n0\n0\n60\nWriteAsciiGrids = 1\n");
        basin.control.Set("[meteo_data_count]", "2\n");
        basin.control.Set("[meteo_names]", "pa\npb\n");
        basin.control.Set("[pa]", GridInput("pa"));
        basin.control.Set("[pb]", GridInput("pb"));
        basin.control.Set("[standard_grids]", "1\nregions.asc regression_regions 0\n");
        // Narrower than a cell: every cell has its own region alone.
        basin.control.Set("[region_transition_distance]", "1\n");
        basin.control.Set("[RegionalSuperposition]", "1 on\n60\n" + body);
        basin.Write(dir);
        WriteFile(dir.file("regions.asc"), AsciiGridText(3, 2, kRegions));
        for (const auto& [name, values] : {std::pair{"pa", kA}, std::pair{"pb", kB}}) {
            WriteFile(dir.file(std::string(name) + ".txt"), "grids\nYY MM DD HH 100\nYY MM DD HH 1000\nYY MM DD HH "
                                                            "2000\nYY MM DD HH\n2025 1 1 0 " +
                                                                std::string(name) + ".asc\n");
            WriteFile(dir.file(std::string(name) + ".asc"), AsciiGridText(3, 2, values));
        }
        result = test::RunFluvor(dir, "basin.ctl");
    }
    ScratchDir dir;
    test::RunResult result;
};

TEST(RegionalSuperposition, EntityIsTheRegionWeightedSumOfItsInputs) {
    SuperpositionRun run("NumberOfEntities = 1;\n" + kEntity);
    ASSERT_EQ(run.result.exitCode, 0) << run.result.output;
    const test::AsciiGrid grid = test::ReadAsciiGrid(run.dir.file("scen.asc"));
    ASSERT_EQ(grid.values.size(), 6u);
    std::vector<double> expected;
    for (std::size_t i = 0; i < 6; ++i) {
        if (kZones[i] == N || kA[i] == N || kB[i] == N)
            expected.push_back(N);
        else if (kRegions[i] == 1)
            expected.push_back((kA[i] + kB[i]) / 2);  // equal weights: the mean
        else
            expected.push_back(1.5 * kA[i] - 0.25 * kB[i]);
    }
    for (std::size_t i = 0; i < 6; ++i) EXPECT_DOUBLE_EQ(grid.values[i], expected[i]) << "cell " << i;

    // Zone means of the valid cells (equal cell areas), four decimals, under
    // the entity's name.
    const std::string table = test::ReadFile(run.dir.file("scen.sta"));
    EXPECT_NE(table.find("scen"), std::string::npos) << table;
    // Hourly steps: no minute column.
    EXPECT_EQ(table.rfind("YY\tMM\tDD\tHH\t\"1\"", 0), 0u) << table;
    const double zone1 = (expected[0] + expected[1]) / 2;
    const double zone2 = (expected[2] + expected[4] + expected[5]) / 3;
    char row[128];
    std::snprintf(row, sizeof row, "\t%.4f\t%.4f\t", zone1, zone2);
    EXPECT_NE(table.find(row), std::string::npos) << row << "\n" << table;
}

TEST(RegionalSuperposition, BadSectionsEndTheRunWithTheirCodes) {
    struct Case {
        const char* what;
        std::string body;
        int code;
        const char* message;
    };
    std::string swapped = kEntity;
    swapped.replace(swapped.find("regions = 1 2"), 13, "regions = 2 1");
    std::string fewWeights = kEntity;
    fewWeights.replace(fewWeights.find("weights = 0.5 1.5"), 17, "weights = 0.5");
    const Case cases[] = {
        {"no entity count", kEntity, 133, "could not read \"NumberOfEntities\" keyword"},
        {"regions out of order", "NumberOfEntities = 1;\n" + swapped, 134, "error reading regions in"},
        {"a weight missing", "NumberOfEntities = 1;\n" + fewWeights, 135, "error reading weights for regions"},
    };
    for (const Case& c : cases) {
        SuperpositionRun run(c.body);
        EXPECT_EQ(run.result.exitCode, c.code) << c.what << "\n" << run.result.output;
        EXPECT_NE(run.result.output.find(c.message), std::string::npos) << c.what << "\n" << run.result.output;
    }
}

}  // namespace
}  // namespace fluvor
