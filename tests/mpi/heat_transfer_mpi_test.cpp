// Heat transfer and frozen soil in the soil columns of the demo basin:
// fluvormpi64 on two and three processes writes what fluvorvzo64 writes. The
// demo's first hours bring hard frost to every station and a thaw at the
// outlet: the columns start frozen at the top, over warmer ground, and work
// through the latent heat of the freezing curves. Compared: the soil
// temperature and unfrozen-fraction stacks, the thaw-depth grid and
// statistics, the temperature rows of a control point on the last process,
// and with them the soil model's own stacks, grids, statistics and point
// files. Different by design: the storage content files and the
// lower-boundary temperature files, which every process writes for its own
// cells, and the start-of-run line of the control point's water, which goes
// to the log of the process holding the point.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "mpi/demo_basin.h"
#include "mpi/layered_snow_basin.h"
#include "mpi/run_comparison.h"

namespace fluvor {
namespace {

using test::ScratchDir;

// Inside the section of the demo control text starting at head: every grid or
// stack written nowhere is written at the end of the run, and every statistic
// left out is written each step.
void WriteEverything(std::string& control, const std::string& head) {
    const std::size_t begin = control.find(head);
    ASSERT_NE(begin, std::string::npos) << head;
    const std::size_t end = control.find("\n\n", begin);
    std::vector<std::string> lines = test::SplitLines(control.substr(begin, end - begin));
    for (std::size_t i = 1; i < lines.size(); ++i) {
        const std::string& before = lines[i - 1];
        const bool gridName = before.find(".asc") != std::string::npos || before.find(".stack") != std::string::npos;
        if (lines[i] == "0" && gridName && before.find(' ') == std::string::npos) lines[i] = "3";
        const std::size_t stat = lines[i].find("# ");
        if (lines[i].rfind("0 0 ", 0) == 0 && stat != std::string::npos &&
            lines[i].find(" statistics") != std::string::npos) {
            std::string name = lines[i].substr(stat + 2, lines[i].find(' ', stat + 2) - stat - 2);
            std::transform(name.begin(), name.end(), name.begin(), [](unsigned char ch) { return std::tolower(ch); });
            lines[i] = name + ".sta 2001";
        }
    }
    std::string text;
    for (const std::string& line : lines) text += line + "\n";
    text.pop_back();
    control.replace(begin, end - begin, text);
}

TEST(HeatTransferMpi, FrozenDemoColumnsEqualTheOpenMpRun) {
    ScratchDir basin;
    test::CopyShortDemoBasin(basin, 1, "", true);
    std::string t = test::ReadFile(basin.file("demo.ctl"));
    test::ReplaceOnce(t, "23      # end hour", "13      # end hour");
    // Row 20 lies on the northern process of both decompositions.
    test::ReplaceOnce(t, "0 0       # no control point", "20 50     # control point");
    test::ReplaceOnce(t, "thawdepth.asc  # thaw depth, m\n50", "thawdepth.asc  # thaw depth, m\n53");
    WriteEverything(t, "[unsatzon_model]\n");
    WriteEverything(t, "[heat_transfer]\n");
    test::WriteFile(basin.file("demo.ctl"), t);

    for (const int processes : {2, 3}) {
        SCOPED_TRACE(std::to_string(processes) + " processes");
        // The control cell is frozen at the top: its first layer ends below
        // 0 degC and colder than its deepest.
        const auto frozen = [](const std::filesystem::path& serial) {
            std::vector<std::string> rows =
                test::SplitLines(test::ReadFile((serial / "output" / "soiltemp.txt").string()));
            std::erase(rows, "");
            ASSERT_EQ(rows.size(), 1u + 14u);
            std::istringstream last(rows.back());
            std::vector<double> values;
            for (double v; last >> v;) values.push_back(v);
            ASSERT_EQ(values.size(), 4u + 10u) << rows.back();
            EXPECT_LT(values[4], 0);
            EXPECT_LT(values[4], values[13]);
        };
        // The serial log holds the control point's lines (its water at the
        // start and at the end, the latter naming the process) that the MPI
        // run writes into the log of the last process.
        const std::string last = std::to_string(processes - 1);
        const auto logs = [&](const std::filesystem::path& serial, const std::filesystem::path& mpi) {
            std::string point, rest;
            for (const std::string& line : test::SplitLines(test::ReadFile((serial / "modell_0.log").string())))
                (line.find("control point r=20 c=50)") != std::string::npos ? point : rest) += line + "\n";
            EXPECT_EQ(test::SplitLines(point).size(), 3u) << point;
            std::string moved = test::ReadFile((mpi / ("modell_" + last + ".log")).string());
            test::ReplaceOnce(moved, "(mpi_rank " + last + ")", "(mpi_rank 0)");
            EXPECT_EQ(moved, point);
            EXPECT_EQ(test::detail::WithoutTimeStamps(rest),
                      test::detail::WithoutTimeStamps(test::ReadFile((mpi / "modell_0.log").string()) + "\n"));
        };
        test::RunComparison r = test::CompareWithOpenMpRun(basin.path(), "demo.ctl", "grids/zones.asc", processes,
                                                           "", frozen, "", logs);
        std::erase_if(r.differences, [&](const std::string& d) {
            return d.rfind("output/storage_content_", 0) == 0 || d == "modell_" + last + ".log: written only by the MPI run" ||
                   d == "modell_0.log: contents differ";
        });
        test::ExpectSameOutputs(r, 40);
        for (const char* file :
             {"output/soiltemp.stack", "output/se.stack", "output/thawdepth.asc", "output/thawdepth.mit",
              "output/thawdepth.sta", "output/soiltemp.txt", "output/theta.stack", "output/hh.stack",
              "output/hgeo.stack", "output/theta.txt", "output/other.txt", "output/qg.sta", "output/infilt.sta"})
            EXPECT_NE(std::find(r.compared.begin(), r.compared.end(), file), r.compared.end()) << file;
    }
}

// The temperature pre-spin-up sets every column's temperature profile from
// the period's temperatures before the first step and writes its degree-day
// and mean-temperature grids and the profile stack: under MPI as whole files
// from the cells of every process, in each output format.
TEST(HeatTransferMpi, PreSpinUpGridsAndProfilesEqualTheOpenMpRun) {
    for (const char* format : {"binary", "ascii", "netcdf"}) {
        ScratchDir basin;
        test::CopyShortDemoBasin(basin, 1, "", true);
        std::string t = test::ReadFile(basin.file("demo.ctl"));
        test::ReplaceOnce(t, "23      # end hour", "5       # end hour");
        t += "\n[SpinUp]\n2   # spin-up mode on, the period once\n1   # temperature pre-spin-up\n1   # passes\n"
             "1   # HRU definitions\nelevation_model 200 lin\n";
        const std::string key = std::string(format) == "ascii"    ? "WriteAsciiGrids = 1\n"
                                : std::string(format) == "netcdf" ? "WriteNetcdfGrids = 1\n"
                                                                  : "";
        test::ReplaceOnce(t, "DefaultOutputDirectory = output/", key + "DefaultOutputDirectory = output/");
        test::WriteFile(basin.file("demo.ctl"), t);
        for (const int processes : {2, 3}) {
            SCOPED_TRACE(std::string(format) + ", " + std::to_string(processes) + " processes");
            // The comparison reads binary stacks cell by cell but not text
            // ones: the profiles of every cell of the domain, one value per
            // line after 12 header lines, cell by cell with its 11 levels.
            const auto textStack = [&](const std::filesystem::path& serial, const std::filesystem::path& mpi) {
                if (std::string(format) != "ascii") return;
                const auto values = [](const std::filesystem::path& dir) {
                    std::vector<std::string> lines =
                        test::SplitLines(test::ReadFile((dir / "output" / "Soil_Temperature_Stack").string()));
                    std::erase(lines, "");
                    return std::vector<std::string>(lines.begin() + std::min<std::ptrdiff_t>(12, lines.size()),
                                                    lines.end());
                };
                const std::vector<std::string> a = values(serial), b = values(mpi);
                std::istringstream zones(test::ReadFile((serial / "grids" / "zones.asc").string()));
                std::vector<std::string> cells;
                std::string word;
                for (int k = 0; k < 12 && zones >> word;) ++k;  // six keys, six values
                while (zones >> word) cells.push_back(word);
                ASSERT_EQ(a.size(), cells.size() * 11);
                ASSERT_EQ(b.size(), a.size());
                std::size_t differ = 0, domain = 0;
                for (std::size_t i = 0; i < a.size(); ++i) {
                    if (cells[i / 11] == "-9999") continue;
                    ++domain;
                    if (a[i] != b[i]) ++differ;
                }
                EXPECT_GT(domain, 0u);
                EXPECT_EQ(differ, 0u);
            };
            test::RunComparison r = test::CompareWithOpenMpRun(basin.path(), "demo.ctl", "grids/zones.asc", processes,
                                                               "", {}, "", textStack);
            // Every process also writes its own copy of the response units;
            // text and netCDF stacks are checked apart (outside the domain
            // fluvorvzo64 writes 0 where no process owns a cell).
            std::erase_if(r.differences, [](const std::string& d) {
                return d.rfind("output/storage_content_", 0) == 0 ||
                       d.find("HydrologicResponseUnits_00") != std::string::npos ||
                       d == "output/Soil_Temperature_Stack: contents differ" ||
                       d == "output/Soil_Temperature_Stack.nc: contents differ";
            });
            test::ExpectSameOutputs(r, 40);
            for (const char* file : {"FreezingDegreeDays", "thawingDegreeDays", "AnnualTemperature",
                                     "Soil_Temperature_Stack"}) {
                const bool written = std::any_of(r.compared.begin(), r.compared.end(), [&](const std::string& c) {
                    return c.rfind(std::string("output/") + file, 0) == 0;
                });
                EXPECT_TRUE(written) << file;
            }
        }
    }
}

}  // namespace
}  // namespace fluvor
