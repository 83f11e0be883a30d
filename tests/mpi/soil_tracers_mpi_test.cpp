// A tracer in the rain of the demo basin, carried by the canopy, the snow and
// the soil columns into the sub-basin runoff and the river: fluvormpi64 with
// two and three processes writes what fluvorvzo64 writes, the soil's tracer
// statistics and stacks among it (the storage content files excepted, which
// every process writes for its own cells).
#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <string>
#include <vector>

#include "mpi/demo_basin.h"
#include "mpi/run_comparison.h"

namespace fluvor {
namespace {

using test::ScratchDir;

void Replace(std::string& text, const std::string& from, const std::string& to) {
    const std::size_t at = text.find(from);
    ASSERT_NE(at, std::string::npos) << from;
    text.replace(at, from.size(), to);
}

// fluvormpi64 on 2 and 3 processes writes what fluvorvzo64 writes, the
// given files among it.
void ExpectTheOpenMpRunsOutputs(const ScratchDir& basin, const std::vector<std::string>& files) {
    for (int processes = 2; processes <= 3; ++processes) {
        SCOPED_TRACE(std::to_string(processes) + " processes");
        test::RunComparison r = test::CompareWithOpenMpRun(basin.path(), "demo.ctl", "grids/zones.asc", processes);
        // Each process writes the runoff queues of its own cells into a
        // storage content file of its own, tracer or not.
        std::erase_if(r.differences,
                      [](const std::string& d) { return d.rfind("output/storage_content_", 0) == 0; });
        test::ExpectSameOutputs(r, 8);
        for (const std::string& file : files)
            EXPECT_NE(std::find(r.compared.begin(), r.compared.end(), file), r.compared.end()) << file;
    }
}

TEST(SoilTracersMpi, ProcessesGiveTheOpenMpRunsTracerRunoff) {
    ScratchDir basin;
    test::CopyShortDemoBasin(basin, 1, "", true);
    std::string t = test::ReadFile(basin.file("demo.ctl"));
    test::RemoveDemoTracer(basin, t);
    test::AddDemoStandardGrids(t, "concflux_tracer_1_input  concflux_tracer_1_input  fillcode = 0  readcode = 0  "
                                  "defaultValue = 4  writecode = 0\n");
    Replace(t, "[substance_transport]\n0         # no tracers",
            "[substance_transport]\n1\nChloride non_radioactive non_evaporating min_conc = 0 max_conc = 100 mg/l "
            "soilini = 2 gwini = 6 statcode = 1001 gridcode = 3 path = trc_ statext = sta gridext = stk");
    test::WriteFile(basin.file("demo.ctl"), t);
    test::AddDemoInflowTracer(basin, "0.0");
    ExpectTheOpenMpRunsOutputs(basin, {"output/trc_chlunsat.sta", "output/trc_chlrouti.sta", "output/qg.sta"});
}

// The same tracer in a deep layer of gravel under cells of 56 m, cold started
// on 1 May: where the heads' flows take more water out of a cell than it
// holds, the water coming in passes through it with the cell's mixture, and
// the neighbours on the next process read what it lets out. The processes
// write the layers' concentrations of the OpenMP run.
TEST(SoilTracersMpi, WaterPassingThroughCellsGivesTheOpenMpRunsAquifer) {
    ScratchDir basin;
    test::GenerateDemoBasin(basin, "--ncols 13 --nrows 10 --cellsize 56 --hours 4000 --seed 2 --models groundwater,tracer");
    std::string t = test::ReadFile(basin.file("demo.ctl"));
    for (const char* axis : {"x", "y"}) {
        Replace(t, std::string("gw_k_") + axis + "_1  fillcode = 0  readcode = 0  defaultValue = 1e-5",
                std::string("gw_k_") + axis + "_1  fillcode = 0  readcode = 0  defaultValue = 1e-4");
        Replace(t, std::string("gw_k_") + axis + "_2  fillcode = 0  readcode = 0  defaultValue = 5e-5",
                std::string("gw_k_") + axis + "_2  fillcode = 0  readcode = 0  defaultValue = 1e-3");
    }
    // 1 May 0 h to 2 May 23 h: the first token of each line of the period.
    std::size_t at = t.find("\n[model_time]\n");
    ASSERT_NE(at, std::string::npos);
    at += 14;
    for (const char* value : {"0", "1", "5", "2025", "23", "2", "5", "2025"}) {
        t.replace(at, t.find_first_of(" \t\n", at) - at, value);
        at = t.find('\n', at) + 1;
    }
    t = std::regex_replace(t, std::regex("statcode = [0-9]+ gridcode = [0-9]+"), "statcode = 2001 gridcode = 3");
    test::WriteFile(basin.file("demo.ctl"), t);
    ExpectTheOpenMpRunsOutputs(basin, {"output/trc_chlgrou2.sta", "output/trc_chl2grou.stk"});
}

}  // namespace
}  // namespace fluvor
