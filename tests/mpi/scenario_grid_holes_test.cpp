// A monthly scenario grid changes nothing only where its file gives no value:
// under a zone grid whose no-data value is 0 (as exported grids often have
// it), a factor of 0 (SzenMeth 6) is a factor like any other and gives no
// rain, while the cells the scenario file leaves without a value keep the
// rain as interpolated. The program without MPI is checked by hand; the MPI
// program on two processes writes the same files.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "mpi/meteo_option_basins.h"
#include "mpi/run_comparison.h"
#include "support/ascii_grid.h"
#include "support/station_file.h"

namespace fluvor {
namespace {

namespace ob = test::option_basins;
using test::ScratchDir;

constexpr int kHours = 2;

// Rain at the one station in hour k, the same in every cell.
double Rain(int k) { return 4 + k; }

// January's factors: 0 in most of the basin, 0.5 in the top row, none (the
// file's no-data value) in the cell of row 2, column 5 and outside the basin.
double Factor(int row, int col) {
    if (ob::Zone(row, col) == ob::kNodata || (row == 2 && col == 5)) return -9999;
    return row == 1 ? 0.5 : 0;
}

TEST(MpiScenarioGridHoles, AFactorOfZeroUnderAZoneGridWithNodataZeroGivesNoRain) {
    ScratchDir basin("fluvor-scenario-holes");
    test::SmallBasin small(kHours);
    ob::WriteBasin(basin, small,
                   {{"precipitation", ob::InputSection("precipitation", 1, "p.dat", "none",
                                                       ob::MonthGrids(6, "factor"))}});
    // The zone grid's no-data value is 0; the other grids keep -9999.
    test::WriteFile(basin.file("zones.asc"),
                    test::AsciiGridText(ob::kCols, ob::kRows, ob::GridValues([](int r, int c) {
                                            return ob::Zone(r, c) == ob::kNodata ? 0 : ob::Zone(r, c);
                                        }),
                                        0));
    test::WriteFile(basin.file("factor_01.asc"), test::AsciiGridText(ob::kCols, ob::kRows, ob::GridValues(Factor)));
    test::WriteFile(basin.file("p.dat"),
                    test::StationFile({{500, 1250, 2250}}, kHours, [](int k, int) { return Rain(k); }));

    const auto byHand = [&](const std::filesystem::path& run) {
        // The grids of the steps, named by their dates.
        std::set<std::string> steps;
        for (const auto& entry : std::filesystem::directory_iterator(run)) {
            const std::string name = entry.path().filename().string();
            if (name.rfind("precipitation_", 0) == 0 && name.find(".sta") == std::string::npos) steps.insert(name);
        }
        ASSERT_EQ(steps.size(), static_cast<std::size_t>(kHours));
        int k = 0;
        for (const std::string& name : steps) {
            const test::AsciiGrid rain = test::ReadDoubleGrid((run / name).string());
            for (int r = 1; r <= ob::kRows; ++r)
                for (int c = 1; c <= ob::kCols; ++c) {
                    if (ob::Zone(r, c) == ob::kNodata) continue;
                    const double factor = Factor(r, c);
                    EXPECT_EQ(rain.At(r, c), factor == -9999 ? Rain(k) : Rain(k) * factor)
                        << name << " row " << r << ", col " << c;
                }
            ++k;
        }
    };
    const test::RunComparison result =
        test::CompareWithOpenMpRun(basin.path(), "basin.ctl", "zones.asc", 2, "", byHand);
    test::ExpectSameOutputs(result, 3);
}

}  // namespace
}  // namespace fluvor
