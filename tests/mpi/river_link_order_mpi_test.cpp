// The soil model with re-infiltration along river links (surface water
// interaction 2) on two and three processes of fluvormpi64 writes what
// fluvorvzo64 writes over the demo's first day, the demo's tracer included. A
// link crosses the rows of every process, so its cells travel to the process
// handling the link, are computed there in link order and come back. The
// groundwater model is off here, so the rivers give no water; the cells take
// the path of the exchange.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "mpi/demo_basin.h"
#include "mpi/run_comparison.h"

namespace fluvor {
namespace {

using test::ScratchDir;

// The zone grid with the cells of two columns as links named by their
// sub-basin's code (in the rows above lastRow only, when given), every other
// cell no link.
std::string RiverLinkGrid(const std::string& zones, int lastRow = 0) {
    std::istringstream in(zones);
    std::ostringstream out;
    std::string line;
    int ncols = 0;
    for (int i = 0; i < 6 && std::getline(in, line); ++i) {
        if (line.rfind("ncols", 0) == 0) ncols = std::stoi(line.substr(5));
        out << line << "\n";
    }
    std::string value;
    int n = 0;
    while (in >> value) {
        const int column = n % ncols + 1, row = n / ncols + 1;
        const bool link = value != "-9999" && (column == 40 || column == 61) && (lastRow == 0 || row <= lastRow);
        out << (link ? value : "-9999") << (++n % ncols == 0 ? "\n" : " ");
    }
    return out.str();
}

// The value of every cell of an ASCII grid text after the six header lines.
std::vector<std::string> GridCells(const std::string& text) {
    std::istringstream in(text);
    std::string line;
    for (int i = 0; i < 6; ++i) std::getline(in, line);
    std::vector<std::string> cells;
    for (std::string v; in >> v;) cells.push_back(v);
    return cells;
}

// Links in the upper half of the demo only: process 0, which takes the
// bottom rows, holds none of their cells, yet handles the largest link, whose
// cells all come from the other processes; the third process handles none
// and only sends its cells away and takes them back.
TEST(MpiRiverLinkOrder, LinkCellsComputedOnTheLinksProcessEqualTheOpenMpRun) {
    struct Case {
        int processes;
        int lastLinkRow;  // 0: links over every row
    };
    for (const Case& t : {Case{2, 0}, Case{3, 0}, Case{3, 40}}) {
        SCOPED_TRACE(std::to_string(t.processes) + " processes, last link row " + std::to_string(t.lastLinkRow));
        const int processes = t.processes;
        ScratchDir basin;
        test::CopyShortDemoBasin(basin, 1, "", true);
        std::string control = test::ReadFile(basin.file("demo.ctl"));
        ASSERT_NE(control.find("concflux_tracer_1_input"), std::string::npos);
        const std::string interaction = "0         # no exchange with surface water\n";
        ASSERT_NE(control.find(interaction), std::string::npos);
        control.replace(control.find(interaction), interaction.size(), "2         # re-infiltration along links\n");
        test::RemoveDemoGridAndSection(control, "river_links", "[no such section]");
        test::AddDemoStandardGrids(control, "grids/links.asc  river_links  fillcode = 0  readcode = 1  writecode = 0\n");
        // The MPI run then writes its decomposition ("MPIRegions_0").
        if (t.lastLinkRow > 0) {
            const std::string output = "DefaultOutputDirectory = output/";
            ASSERT_NE(control.find(output), std::string::npos);
            control.insert(control.find(output), "WriteAsciiGrids = 1\n");
        }
        test::WriteFile(basin.file("demo.ctl"), control);
        test::WriteFile(basin.file("grids/links.asc"), RiverLinkGrid(test::ReadFile(basin.file("grids/zones.asc")), t.lastLinkRow));
        // The configuration made the links (their cells counted apart).
        std::string linkCells;
        const auto inspect = [&](const std::filesystem::path& serialRun) {
            for (const auto& entry : std::filesystem::directory_iterator(serialRun)) {
                const std::string text = test::ReadFile(entry.path());
                const auto at = text.find("MPI river cells: ");
                if (entry.path().filename().string().rfind("Fluvor_Diag", 0) == 0 && at != std::string::npos)
                    linkCells = text.substr(at + 17, text.find_first_not_of("0123456789", at + 17) - at - 17);
            }
        };
        // Processes of the link cells, from the decomposition the MPI run wrote.
        std::vector<std::string> linkRegions;
        const auto regions = [&](const std::filesystem::path&, const std::filesystem::path& mpiRun) {
            const std::vector<std::string> links = GridCells(test::ReadFile(basin.file("grids/links.asc")));
            for (const auto& entry : std::filesystem::recursive_directory_iterator(mpiRun)) {
                if (entry.path().filename().string().rfind("MPIRegions_0", 0) != 0) continue;
                const std::vector<std::string> cells = GridCells(test::ReadFile(entry.path()));
                for (std::size_t k = 0; k < cells.size() && k < links.size(); ++k)
                    if (links[k] != "-9999") linkRegions.push_back(cells[k]);
            }
        };
        const test::RunComparison r = test::CompareWithOpenMpRun(basin.path(), "demo.ctl", "grids/zones.asc",
                                                                 processes, "", inspect, "", regions);
        EXPECT_GT(std::stoi(linkCells.empty() ? "0" : linkCells), 40);
        if (t.lastLinkRow > 0) {
            ASSERT_FALSE(linkRegions.empty());
            for (const std::string& region : linkRegions) EXPECT_NE(std::stod(region), 0.0);
        }
        EXPECT_EQ(r.serialExit, 0) << r.output;
        EXPECT_EQ(r.mpiExit, 0) << r.output;
        // Every process keeps its own runoff state file (see the soil set-up
        // comparison); everything else is equal.
        std::vector<std::string> differences;
        for (const std::string& d : r.differences)
            if (d.find("storage_content_") == std::string::npos) differences.push_back(d);
        EXPECT_TRUE(differences.empty()) << ::testing::PrintToString(r.differences);
        bool runoff = false;
        for (const std::string& f : r.compared) runoff = runoff || f.find("qg") != std::string::npos;
        EXPECT_TRUE(runoff) << ::testing::PrintToString(r.compared);
    }
}

// The sums of the last column (the basin) over the value rows of a
// statistics file, and the smallest value of any of its value columns.
struct StatisticsColumns {
    double total = 0, smallest = std::numeric_limits<double>::infinity();
    int rows = 0;
};
StatisticsColumns ReadStatistics(const std::string& text) {
    StatisticsColumns s;
    for (const std::string& line : test::SplitLines(text)) {
        std::istringstream in(line);
        std::string year;
        if (!(in >> year) || year.find_first_not_of("0123456789") != std::string::npos) continue;
        std::vector<double> values;  // month, day, hour, then the columns
        for (double v; in >> v;) values.push_back(v);
        if (values.size() < 4) continue;
        for (std::size_t k = 3; k < values.size(); ++k) s.smallest = std::min(s.smallest, values[k]);
        s.total += values.back();
        ++s.rows;
    }
    return s;
}

// The tokens of two statistics texts agree: words to the letter, numbers to
// within tol + rel x |value|; the first that does not, else "".
std::string FirstDifference(const std::string& a, const std::string& b, double tol, double rel) {
    std::istringstream x(a), y(b);
    std::string p, q;
    while (true) {
        const bool more = static_cast<bool>(x >> p), other = static_cast<bool>(y >> q);
        if (!more || !other) return more == other ? "" : "lengths differ";
        if (p == q) continue;
        char* endP = nullptr;
        char* endQ = nullptr;
        const double u = std::strtod(p.c_str(), &endP), v = std::strtod(q.c_str(), &endQ);
        if (*endP != 0 || *endQ != 0 || std::abs(u - v) > tol + rel * std::abs(u)) return p + " ~ " + q;
    }
}

// Re-infiltration with the groundwater model and the channel routing on: the
// rivers carry the routed water, the table drains into the channels of the
// lower valley and the shallow channels of sub-basins 3 and 4 lose water into
// the ground below them, cell by cell down each link, with the tracer the
// rain brought into the rivers. fluvormpi64 on one to four processes writes
// what fluvorvzo64 writes, byte for byte, but the runoff state files, which
// every process keeps for its own cells.
TEST(MpiRiverLinkOrder, ReinfiltrationWithGroundwaterAndRoutingOnEqualsTheOpenMpRun) {
    ScratchDir basin;
    test::GenerateDemoBasin(basin, "--ncols 48 --nrows 40 --hours 6 --models groundwater,river_exchange,tracer");
    // Every statistic per step rather than per day.
    std::string control;
    for (const std::string& line : test::SplitLines(test::ReadFile(basin.file("demo.ctl")))) {
        const auto at = line.find(".sta ");
        const bool daily = at != std::string::npos &&
                           (line.compare(at + 5, 4, "4024") == 0 || line.compare(at + 5, 4, "2024") == 0);
        control += (daily ? line.substr(0, at + 5) + "2001" + line.substr(at + 9) : line) + "\n";
    }
    test::WriteFile(basin.file("demo.ctl"), control);
    // Channels 0.1 m deep in sub-basins 3 and 4, above the table.
    const std::string depthText = test::ReadFile(basin.file("grids/river_depth.asc"));
    const std::vector<std::string> zones = GridCells(test::ReadFile(basin.file("grids/zones.asc")));
    std::vector<std::string> depth = GridCells(depthText);
    ASSERT_EQ(depth.size(), zones.size());
    std::istringstream head(depthText);
    std::string line, shallow;
    for (int i = 0; i < 6 && std::getline(head, line); ++i) shallow += line + "\n";
    for (std::size_t k = 0; k < depth.size(); ++k)
        shallow += (depth[k] != "-9999" && (zones[k] == "3" || zones[k] == "4") ? "0.10" : depth[k]) +
                   ((k + 1) % 48 == 0 ? "\n" : " ");
    test::WriteFile(basin.file("grids/river_depth.asc"), shallow);

    for (const int processes : {1, 2, 3, 4}) {
        SCOPED_TRACE(processes);
        StatisticsColumns gwin, gwex, discharge;
        std::vector<std::string> statisticsDiffer;
        const auto inspect = [&](const std::filesystem::path& serial, const std::filesystem::path& mpi) {
            gwin = ReadStatistics(test::ReadFile(serial / "output" / "gwin.sta"));
            gwex = ReadStatistics(test::ReadFile(serial / "output" / "gwex.sta"));
            discharge = ReadStatistics(test::ReadFile(serial / "output" / "Qstat.tab"));
            for (const auto& entry : std::filesystem::directory_iterator(serial / "output")) {
                const std::string name = entry.path().filename().string();
                if (entry.path().extension() != ".sta" && name != "Qstat.tab") continue;
                const std::string d = FirstDifference(test::ReadFile(entry.path()),
                                                      test::ReadFile(mpi / "output" / name), 1e-3, 1e-5);
                if (!d.empty()) statisticsDiffer.push_back(name + ": " + d);
            }
        };
        const test::RunComparison r =
            test::CompareWithOpenMpRun(basin.path(), "demo.ctl", "grids/zones.asc", processes, "", {}, "", inspect);
        ASSERT_EQ(r.serialExit, 0) << r.output;
        ASSERT_EQ(r.mpiExit, 0) << r.output;
        EXPECT_GE(r.compared.size(), 20u);
        EXPECT_NE(std::find(r.compared.begin(), r.compared.end(), "output/trc_chlunsat.sta"), r.compared.end());
        EXPECT_TRUE(statisticsDiffer.empty()) << ::testing::PrintToString(statisticsDiffer);
        // Every process keeps its own runoff state file; everything else is
        // equal to the byte.
        std::vector<std::string> differences;
        for (const std::string& d : r.differences)
            if (d.find("storage_content_") == std::string::npos) differences.push_back(d);
        EXPECT_TRUE(differences.empty()) << ::testing::PrintToString(r.differences);
        // Both ways of the exchange happened, every hour, and no river ran
        // below nothing.
        EXPECT_EQ(gwin.rows, 6);
        EXPECT_GT(gwin.total, 0);
        EXPECT_GT(gwex.total, 0);
        EXPECT_GE(discharge.rows, 6);
        EXPECT_GE(discharge.smallest, 0);
    }
}

}  // namespace
}  // namespace fluvor
