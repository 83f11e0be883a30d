// The soil model with re-infiltration along river links (surface water
// interaction 2) on two and three processes of fluvormpi64 writes what
// fluvorvzo64 writes over the demo's first day. A link crosses the rows of
// every process, so its cells travel to the process handling the link, are
// computed there in link order and come back. The groundwater model is off
// here, so the rivers give no water; the cells take the path of the exchange.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "mpi/demo_basin.h"
#include "mpi/run_comparison.h"

namespace fluvor {
namespace {

using test::ScratchDir;

// The zone grid with the cells of two columns as links named by their
// sub-basin's code, every other cell no link.
std::string RiverLinkGrid(const std::string& zones) {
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
        const int column = n % ncols + 1;
        const bool link = value != "-9999" && (column == 40 || column == 61);
        out << (link ? value : "-9999") << (++n % ncols == 0 ? "\n" : " ");
    }
    return out.str();
}

TEST(MpiRiverLinkOrder, LinkCellsComputedOnTheLinksProcessEqualTheOpenMpRun) {
    for (const int processes : {2, 3}) {
        SCOPED_TRACE(processes);
        ScratchDir basin;
        test::CopyShortDemoBasin(basin, 1, "", true);
        std::string control = test::ReadFile(basin.file("demo.ctl"));
        // Re-infiltration along the links does not carry tracers yet: the
        // demo's is taken out.
        test::RemoveDemoTracer(basin, control);
        const std::string interaction = "0         # no exchange with surface water\n";
        ASSERT_NE(control.find(interaction), std::string::npos);
        control.replace(control.find(interaction), interaction.size(), "2         # re-infiltration along links\n");
        test::RemoveDemoGridAndSection(control, "river_links", "[no such section]");
        test::AddDemoStandardGrids(control, "grids/links.asc  river_links  fillcode = 0  readcode = 1  writecode = 0\n");
        test::WriteFile(basin.file("demo.ctl"), control);
        test::WriteFile(basin.file("grids/links.asc"), RiverLinkGrid(test::ReadFile(basin.file("grids/zones.asc"))));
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
        const test::RunComparison r =
            test::CompareWithOpenMpRun(basin.path(), "demo.ctl", "grids/zones.asc", processes, "", inspect);
        EXPECT_GT(std::stoi(linkCells.empty() ? "0" : linkCells), 40);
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

}  // namespace
}  // namespace fluvor
