// The annual update of the dynamic glaciers keeps the basin's water and goes
// on across a restart. The coarse demo's glacier variant (glacier.ctl) gets
// its update at the end of 1 January, after a day of snow: once with a snow
// limit of 0 mm, so that every snowy cell starts a glacier (also in the two
// sub-basins that had none, whose glaciers' melt then reaches their
// channels), and once with the demo's 1000 mm, so that no glacier starts and
// the update turns the snow on the glaciers into firn and moves their edges
// by the year's mass balance. The basin's balance, printed by
// scripts/water-balance from the statistics and states a user reads, closes
// to the digits of the files; the run with new glaciers cut after the update
// and continued from its state writes what the run in one piece writes.
#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "mpi/glacier_demo.h"
#include "mpi/split_run.h"
#include "support/balance_runs.h"
#include "support/test_support.h"

namespace fluvor {
namespace {

namespace fs = std::filesystem;
using test::ReadFile;
using test::RunCommand;
using test::ScratchDir;
using test::ShellQuote;
using test::WriteFile;

struct UpdateCase {
    const char* what;
    // maxSnowPackToCreateGlacier and relSizeNewGlacier, as [ice_firn] reads them.
    const char* newGlaciers;
    // Whether the update starts glaciers in the sub-basins 1 and 2, which
    // have none.
    bool starts;
    // A warm first day (rain): the glaciers shrink, and cells they covered
    // whole give land back.
    bool melting;
    // Snow from the first day's cold evening lies beside the shrinking
    // glaciers at the update: the land they give back takes its share.
    bool snowBeside = false;
};

void PrintTo(const UpdateCase& c, std::ostream* out) { *out << c.what; }

// The values of the script's row that starts with label: the sub-basins,
// then the basin.
std::vector<double> PrintedRow(const std::string& output, const std::string& label) {
    for (const std::string& line : test::SplitLines(output)) {
        if (line.compare(0, label.size() + 2, "  " + label) != 0 && line.compare(0, label.size(), label) != 0)
            continue;
        std::vector<double> values;
        std::istringstream words(line.substr(line.find(label) + label.size()));
        for (std::string w; words >> w;)
            if (std::isdigit(static_cast<unsigned char>(w.back()))) values.push_back(std::stod(w));
        return values;
    }
    return {};
}

// Runs glacier.ctl of basin (made by MakeGlacierUpdateBasin) from the start
// of 1 January to the end of the 3rd and, in first, the same run ended after
// its first step; returns what scripts/water-balance prints for the run from
// the end of that step on.
std::string BalanceOfThreeDays(const fs::path& basin, const fs::path& first) {
    test::RunResult balance;
    test::GlacierBalanceOfThreeDays(basin, first, balance);
    return balance.output;
}

class GlacierAnnualUpdate : public ::testing::TestWithParam<UpdateCase> {};

// The glacier model with the layered snow and the heat of the soil, whose
// snow layers follow the snow the update moves.
TEST_P(GlacierAnnualUpdate, TheBasinKeepsItsWater) {
    const UpdateCase& c = GetParam();
    ScratchDir dir("glacier-update-balance");
    const fs::path basin = dir.path() / "basin", first = dir.path() / "first";
    test::MakeGlacierUpdateBasin(basin, "dynamic_glacier,heat_transfer,layered_snow", c.newGlaciers, c.melting,
                                 c.snowBeside);
    const std::string balance = BalanceOfThreeDays(basin, first);
    ASSERT_FALSE(HasFailure());

    const std::string diag = ReadFile((basin / "Fluvor_Diag.xml").string());
    ASSERT_NE(diag.find("glaciers changed"), std::string::npos);
    // The demo's valley holds glaciers 0 and 1; new ones come after them.
    EXPECT_EQ(diag.find("Glacier:\t2;") != std::string::npos, c.starts);
    // No snow lies beside the glaciers at either end (its statistics have
    // three decimals), but the glaciers took snow and melt.
    EXPECT_EQ(PrintedRow(balance, "snow cover beside the glaciers"), std::vector<double>(5, 0.0))
        << balance;
    const std::vector<double> glaciers = PrintedRow(balance, "glaciers: snow, firn and ice");
    ASSERT_EQ(glaciers.size(), 5u) << balance;
    EXPECT_NE(glaciers[2], 0) << balance;
    // The soil the shrinking glaciers give back joins the land.
    const std::vector<double> freed = PrintedRow(balance, "soil water the glaciers give back");
    ASSERT_EQ(freed.size(), 5u) << balance;
    if (c.melting) {
        EXPECT_GT(freed[2], 0) << balance;
    }
    if (c.snowBeside) {
        // The land the glaciers of the sub-basins 3 and 4 give back had snow
        // beside it at the update (the end of 1 January).
        bool found = false;
        for (const std::vector<double>& row : test::NumberRows(ReadFile((basin / "output/snowglac.sta").string()), 3))
            if (row.size() > 7 && row[1] == 1 && row[2] == 1 && row[3] == 23) {
                found = true;
                EXPECT_GT(row[6], 1) << "snow beside the glaciers of sub-basin 3 at the update";
                EXPECT_GT(row[7], 1) << "snow beside the glaciers of sub-basin 4 at the update";
            }
        EXPECT_TRUE(found) << "no row of the update's step in snowglac.sta";
    }
    if (c.starts) {
        // The new glaciers of the sub-basins 1 and 2 melt into their channels.
        for (std::size_t s : {1u, 2u}) {
            EXPECT_NE(glaciers[s - 1], 0) << balance;
            EXPECT_GT(test::GlacierRunoffInQg(basin / "output", s), 1) << "sub-basin " << s;
        }
    }
    const std::vector<double> rain = PrintedRow(balance, "precipitation after correction");
    const std::vector<double> residual = PrintedRow(balance, "residual (see --help)");
    ASSERT_EQ(rain.size(), 5u) << balance;
    ASSERT_EQ(residual.size(), 5u) << balance;
    // The sub-basins within the rounding of their columns, the basin within
    // 1e-6 of its precipitation.
    for (std::size_t k = 0; k < 4; ++k)
        EXPECT_LT(std::abs(residual[k]), 1e-5 * rain[k]) << "sub-basin " << k + 1 << "\n" << balance;
    EXPECT_LT(std::abs(residual[4]), 1e-6 * rain[4]) << balance;
}

INSTANTIATE_TEST_SUITE_P(, GlacierAnnualUpdate,
                         ::testing::Values(UpdateCase{"snowy cells start glaciers", "0 0.25", true, false},
                                           UpdateCase{"the glaciers' snow becomes firn", "1000 0.25", false, false},
                                           UpdateCase{"the glaciers shrink", "1000 0.25", false, true},
                                           UpdateCase{"the glaciers shrink beside snow", "1000 0.25", false, true,
                                                      true}),
                         [](const ::testing::TestParamInfo<UpdateCase>& info) {
                             return std::string(info.param.starts       ? "NewGlaciers"
                                                : info.param.snowBeside ? "ShrinkingGlaciersBesideSnow"
                                                : info.param.melting    ? "ShrinkingGlaciers"
                                                                        : "GrowingGlaciers");
                         });

// With the groundwater model the soil column of a partly glacierized cell
// (the valley's cell of share 0.5) exchanges water with the aquifer's second
// layer for the land beside its glacier, which the column stands for: what
// the column gives, layer 2 takes. (The cell exchanges nothing with its
// neighbours; a cell that does not, glacier or not, leaves the basin's
// balance some 1e-6 of its precipitation open, hence the bound.)
TEST(GlacierAnnualUpdateGroundwater, TheColumnOfAPartlyGlacierizedCellLeaksForItsLand) {
    ScratchDir dir("glacier-update-groundwater");
    const fs::path basin = dir.path() / "basin", first = dir.path() / "first";
    test::MakeGlacierUpdateBasin(basin, "dynamic_glacier,groundwater", "1000 0.25");
    // The heads of layer 2 at the end of the run, which the balance reads.
    std::string control = ReadFile((basin / "glacier.ctl").string());
    test::ReplaceOnce(control, "heads2.asc   # layer 2: mean heads over the run\n50\n",
                      "heads2.asc   # layer 2: mean heads over the run\n3\n");
    WriteFile((basin / "glacier.ctl").string(), control);
    const std::string balance = BalanceOfThreeDays(basin, first);
    ASSERT_FALSE(HasFailure());
    const std::vector<double> rain = PrintedRow(balance, "precipitation after correction");
    const std::vector<double> residual = PrintedRow(balance, "residual (see --help)");
    ASSERT_EQ(rain.size(), 5u) << balance;
    ASSERT_EQ(residual.size(), 5u) << balance;
    EXPECT_LT(std::abs(residual[4]), 2e-5 * rain[4]) << balance;
}

// Every model of the demo, new glaciers also in the sub-basins 1 and 2: cut at
// the end of the update's day, the run goes on from its state (the sub-basins
// that route glacier runoff and their runoff storages among it) as the run in
// one piece does.
TEST(GlacierAnnualUpdateCut, NewGlaciersGoOnAcrossTheCut) {
    ScratchDir dir("glacier-update-cut");
    const fs::path basin = dir.path() / "basin";
    test::MakeGlacierUpdateBasin(basin, "", "0 0.25");
    const test::Split split{"new glaciers", "glacier.ctl", {0, 1, 1}, {23, 1, 1}, {0, 2, 1}, {23, 3, 1}, {},
                            "New Volume:", true};
    test::CheckSplitRun(basin, split, [](const fs::path& run, const std::string& control) {
        return RunCommand("OMP_NUM_THREADS=2 " + ShellQuote(test::ProgramPath("fluvorvzo64")) + " " + control +
                              " </dev/null",
                          run);
    });
}

}  // namespace
}  // namespace fluvor
