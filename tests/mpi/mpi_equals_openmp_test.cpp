// fluvormpi64 with one, two and three processes writes what fluvorvzo64
// writes: on the demo basin with every model on and on a small ragged basin
// with holes, standard grid statistics and interval output; and the glacier
// demo at splits that put a process border where a cell reads its neighbours.
// Outside the model area fluvormpi64 writes the same bytes on one process as
// on two.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "mpi/demo_basin.h"
#include "mpi/ragged_basin.h"
#include "mpi/run_comparison.h"
#include "support/test_support.h"

namespace fluvor {
namespace {

using test::ScratchDir;

void ExpectSameOutputsNaming(const test::RunComparison& r, std::size_t atLeastFiles,
                             const std::vector<std::string>& mustCompare, const std::string& besides) {
    test::ExpectSameOutputs(r, atLeastFiles, besides);
    for (const std::string& file : mustCompare)
        EXPECT_NE(std::find(r.compared.begin(), r.compared.end(), file), r.compared.end()) << file;
}

void ExpectSameOutputs(const std::filesystem::path& basin, const std::string& control, const std::string& zones,
                       std::size_t atLeastFiles, const std::vector<std::string>& mustCompare = {},
                       const std::string& besides = "") {
    for (int processes = 1; processes <= 3; ++processes) {
        SCOPED_TRACE(std::to_string(processes) + " processes");
        const test::RunComparison r = test::CompareWithOpenMpRun(basin, control, zones, processes);
        ExpectSameOutputsNaming(r, atLeastFiles, mustCompare, besides);
    }
}

// Every model of the demo on (snow, layered snow, glacier, interception,
// silting-up, soil with heat transfer and re-infiltration, surface routing,
// groundwater, irrigation, channel routing) for its first days. Every process
// keeps the runoff in transit of its own cells in its own state file; every
// other file is the same to the byte.
TEST(MpiEqualsOpenMp, DemoBasin) {
    ScratchDir basin;
    test::CopyShortDemoBasin(basin, 3, "", true, true);
    ExpectSameOutputs(basin.path(), "demo.ctl", "grids/zones.asc", 100,
                      {"output/etp.sum", "output/evap.sum", "output/throughfall.sum", "output/ei.sum",
                       "output/qdsu.sum", "output/sdisp.sta", "output/qgsr.sta", "output/gwn.sum", "output/qb.sum",
                       "output/gwstand.mit", "output/Qstat.tab", "output/trc_chlgrou1.sta", "output/trc_chlunsat.sta",
                       "output/trc_chlSurfa.sta", "output/trc_chlrouti.sta"},
                      "storage_content_");
}

// The same demo for a day over an aquifer of 1 m/s: its cells would send
// their neighbours more than the soil columns hold, and they send on only a
// share of their outflow, found in passes over the grid that read the shares
// of the cells beyond each process's rows. The outputs are the same bytes.
TEST(MpiEqualsOpenMp, DemoBasinWithCellsThatKeepAShareOfTheirOutflow) {
    ScratchDir basin;
    test::CopyShortDemoBasin(basin, 1, "", true, true);
    std::string control = test::ReadFile(basin.file("demo.ctl"));
    for (const char* key : {"gw_k_x_1  gw_k_x_1  fillcode = 0  readcode = 0  defaultValue = ",
                            "gw_k_y_1  gw_k_y_1  fillcode = 0  readcode = 0  defaultValue = "}) {
        const std::size_t at = control.find(key);
        ASSERT_NE(at, std::string::npos) << key;
        const std::size_t value = at + std::string(key).size();
        control.replace(value, control.find(' ', value) - value, "1");
    }
    test::WriteFile(basin.file("demo.ctl"), control);
    ExpectSameOutputs(basin.path(), "demo.ctl", "grids/zones.asc", 100,
                      {"output/qgsr.sta", "output/qb.sum", "output/gwstand.mit", "output/Qstat.tab",
                       "output/trc_chlgrou1.sta", "output/trc_chlunsat.sta"},
                      "storage_content_");
}

// The glacier demo (demo.ctl's models on a basin with glaciers, the silting-up
// and surface routing off) from 29 September to 1 October, through its
// glacier update on 30 September. With an even split no process border meets
// what this split shows: a cell on a process's first row whose groundwater
// flow over its north face turns, so that its tracer's inflow comes from the
// other side (its neighbour's flux is this sub-step's); a cell wholly under a
// glacier whose nearest unglacierized cell another process computes (its
// ground temperatures come from there).
TEST(MpiEqualsOpenMp, GlacierDemoAtChosenSplits) {
    ScratchDir basin;
    const std::filesystem::path demo = std::filesystem::path(FLUVOR_SOURCE_DIR) / "examples" / "demo";
    for (const char* part : {"glacier.ctl", "grids", "stations", "routing"})
        std::filesystem::copy(demo / part, basin.path() / part, std::filesystem::copy_options::recursive);
    std::filesystem::create_directories(basin.path() / "output" / "grids");
    std::string control = test::ReadFile(basin.file("glacier.ctl"));
    for (const auto& [from, to] : {std::pair{"1         # start day\n1         # start month",
                                             "29        # start day\n9         # start month"},
                                   std::pair{"31      # end day\n12      # end month", "1       # end day\n10      # end month"}}) {
        const std::size_t at = control.find(from);
        ASSERT_NE(at, std::string::npos) << from;
        control.replace(at, std::string(from).size(), to);
    }
    test::WriteFile(basin.file("glacier.ctl"), control);

    // Cells of processes 0, 1, 2 (process 2 takes the first rows).
    for (const std::vector<long>& split : {std::vector<long>{1213, 2710, 1361}}) {
        SCOPED_TRACE(std::to_string(split[0]) + " / " + std::to_string(split[1]) + " / " + std::to_string(split[2]) +
                     " cells");
        const test::RunComparison r =
            test::CompareWithOpenMpRunAtSplit(basin.path(), "glacier.ctl", "grids/zones.asc", split);
        ExpectSameOutputsNaming(r, 100,
                                {"output/trc_chlgrou1.sta", "output/trc_chlgrou2.sta", "output/snowstor.sta",
                                 "output/sb1.sta", "output/swel.stack", "output/tsnow.stack"},
                                "storage_content_");
    }
}

// Every file fluvormpi64 writes whole holds no-data outside the model area,
// on one process as on two: the demo's first day with every model on writes
// the same bytes on both, apart from the files each process writes for
// itself. Level 0 of the soil columns' state stacks, which the soil model
// fills in every row that holds a cell of the model area, was 0 on one
// process outside the area in those rows.
TEST(MpiEqualsOpenMp, OneProcessWritesTheBytesOfTwo) {
    ScratchDir basin;
    test::CopyShortDemoBasin(basin, 1, "", true, true);
    // The soil columns' states written at the end of the run.
    std::string control = test::ReadFile(basin.file("demo.ctl"));
    for (const std::string stack : {"theta.stack\n", "hh.stack\n", "hgeo.stack\n", "soiltemp.stack\n"}) {
        const std::size_t at = control.find("\n" + stack + "0\n");
        ASSERT_NE(at, std::string::npos) << stack;
        control.replace(at + 1 + stack.size(), 1, "3");
    }
    test::WriteFile(basin.file("demo.ctl"), control);
    ScratchDir one("one"), two("two");
    const ScratchDir* runs[] = {&one, &two};
    for (int p = 0; p < 2; ++p) {
        std::filesystem::copy(basin.path(), runs[p]->path(), std::filesystem::copy_options::recursive);
        test::WriteFile(runs[p]->file("MpiSpeedFactor.dat"), "1\n");
        const auto r = test::RunCommand(
            "OMP_NUM_THREADS=2 " + test::MpiCommand(p + 1, test::ProgramPath("fluvormpi64"), "demo.ctl", 1200),
            runs[p]->path());
        ASSERT_EQ(r.exitCode, 0) << r.output;
    }
    const std::set<std::string> inputs = test::detail::FilesBelow(basin.path());
    const std::set<std::string> files = test::detail::FilesBelow(one.path());
    std::set<std::string> compared;
    std::string differences;
    // Each process keeps the runoff in transit of its own cells in its own
    // storage content file.
    const auto own = [](const std::string& name) {
        return test::detail::Excluded(name) || name.find("storage_content_") != std::string::npos;
    };
    for (const std::string& name : test::detail::FilesBelow(two.path()))
        if (!files.count(name) && !own(name)) differences += name + ": written only on two processes\n";
    for (const std::string& name : files) {
        if (inputs.count(name) || own(name)) continue;
        std::string a = test::ReadFile(one.file(name)), b = test::ReadFile(two.file(name));
        if (std::filesystem::path(name).filename().string().rfind("modell_", 0) == 0) {
            a = test::detail::WithoutTimeStamps(a);
            b = test::detail::WithoutTimeStamps(b);
        }
        compared.insert(name);
        if (a != b) differences += name + (std::filesystem::exists(two.file(name)) ? " differs\n" : ": written only on one process\n");
    }
    EXPECT_EQ(differences, "");
    for (const char* stack : {"output/theta.stack", "output/hh.stack", "output/hgeo.stack", "output/soiltemp.stack"})
        EXPECT_TRUE(compared.count(stack)) << stack;
    EXPECT_GT(compared.size(), 100u);

    // In every row that holds a cell of the model area, level 0 holds no-data
    // outside it, in the files of both runs.
    const test::AsciiGrid zones = test::ReadAsciiGrid(basin.file("grids/zones.asc"));
    for (const ScratchDir* run : runs) {
        test::BinaryGrid theta;
        ASSERT_TRUE(test::ParseBinaryGrid(test::ReadFile(run->file("output/theta.stack")), theta));
        ASSERT_EQ(theta.cells.size(), zones.values.size() * theta.levels);
        int outside = 0, withValue = 0;
        for (int r = 1; r <= zones.nrows; ++r) {
            bool modelRow = false;
            for (int c = 1; c <= zones.ncols; ++c) modelRow = modelRow || zones.At(r, c) != zones.nodata;
            for (int c = 1; c <= zones.ncols && modelRow; ++c) {
                if (zones.At(r, c) != zones.nodata) continue;
                ++outside;
                const std::size_t cell = static_cast<std::size_t>(r - 1) * zones.ncols + (c - 1);
                if (theta.cells[cell * theta.levels] != -9999) ++withValue;
            }
        }
        EXPECT_GT(outside, 100);
        EXPECT_EQ(withValue, 0) << run->path();
    }
}

TEST(MpiEqualsOpenMp, RaggedBasinWithHolesAndIntervalOutput) {
    ScratchDir dir;
    test::WriteRaggedBasin(dir);
    ExpectSameOutputs(dir.path(), "basin.ctl", "zones.asc", 15);
}

}  // namespace
}  // namespace fluvor
