// A tracer in the rain of the demo basin, carried by the canopy, the snow and
// the soil columns into the sub-basin runoff and the river: fluvormpi64 with
// two and three processes writes what fluvorvzo64 writes, the soil's tracer
// statistics and stacks among it (the storage content files excepted, which
// every process writes for its own cells).
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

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
    for (int processes = 2; processes <= 3; ++processes) {
        SCOPED_TRACE(std::to_string(processes) + " processes");
        test::RunComparison r = test::CompareWithOpenMpRun(basin.path(), "demo.ctl", "grids/zones.asc", processes);
        // Each process writes the runoff queues of its own cells into a
        // storage content file of its own, tracer or not.
        std::erase_if(r.differences,
                      [](const std::string& d) { return d.rfind("output/storage_content_", 0) == 0; });
        test::ExpectSameOutputs(r, 8);
        for (const std::string file : {"output/trc_chlunsat.sta", "output/trc_chlrouti.sta", "output/qg.sta"})
            EXPECT_NE(std::find(r.compared.begin(), r.compared.end(), file), r.compared.end()) << file;
    }
}

}  // namespace
}  // namespace fluvor
