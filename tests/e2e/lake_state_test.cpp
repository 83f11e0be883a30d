// The lake and the spin-up in chains of runs. A lake's water is both the
// reservoir's volume and the water on its cells: a run continued from the
// state goes on with the volume the lake ended with, spread over its cells,
// whatever the lake model's read switch, and equals the run in one piece. A
// spin-up computes neither lakes nor the surface routing, the groundwater
// and the irrigation: a spin-up takes an ordinary run's state and an
// ordinary run a spin-up's, and where a state cannot serve, the refusal says
// which model and why.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "mpi/demo_observations.h"
#include "mpi/split_run.h"
#include "support/ascii_grid.h"
#include "support/test_support.h"

namespace fluvor {
namespace {

namespace fs = std::filesystem;
using test::ReadFile;
using test::ScratchDir;
using test::WriteFile;

class LakeState : public test::CoarseDemoTest {};

test::RunResult RunVzo(const fs::path& dir, const std::string& control = "demo.ctl") {
    return test::RunCommand("OMP_NUM_THREADS=2 timeout 900 " + test::ShellQuote(test::ProgramPath("fluvorvzo64")) +
                                " " + control + " </dev/null",
                            dir);
}

// The rows of a reservoir file: V and the m3 column of Err.
struct ReservoirRow {
    double volume, error;
};
std::vector<ReservoirRow> ReservoirRows(const std::string& path) {
    std::vector<ReservoirRow> rows;
    for (const std::vector<double>& v : test::NumberRows(ReadFile(path), 3))
        if (v.size() >= 34) rows.push_back({v[6], v[31]});
    return rows;
}

// Cut after 1 January: the second day continued from the first day's state
// equals the two days in one piece in every file, the lake's volume and
// level among them, and the lake books no error at the cut, for both read
// switches (the level rule filled the lake to 6 million m3 at 20 h). The soil model's state grids without the storage content file
// (readgrid 2) leave the lake of read switch 0 to start afresh from V0,
// which a WARNING names with the water its cells held.
TEST_F(LakeState, AChainWithALakeEqualsTheRunInOnePiece) {
    struct Case {
        const char* what;
        int readSwitch;
        int readgrid;  // of the second part
        bool equal;
        const char* warning;
    };
    const Case cases[] = {
        {"read switch 1", 1, 1, true, nullptr},
        {"read switch 0", 0, 1, true, nullptr},
        {"read switch 0, grids without the storage content file", 0, 2, false,
         "level=\"2\" description= \"lake 1 starts afresh from V0 = 4000000 m3 ([lake_model] read switch 0): the "
         "water standing on its cells in the state read, "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchDir scratch("lake-basin");
        const fs::path own = scratch.path() / "basin";
        fs::copy(basin, own, fs::copy_options::recursive);
        test::AddLakeWithLevelRule(own, c.readSwitch);
        ScratchDir whole("whole"), first("first"), second("second");
        test::PrepareSplitRun(own, whole.path(), "demo.ctl", {0, 1, 1}, {23, 2, 1}, false);
        test::PrepareSplitRun(own, first.path(), "demo.ctl", {0, 1, 1}, {23, 1, 1}, false);
        test::PrepareSplitRun(own, second.path(), "demo.ctl", {0, 2, 1}, {23, 2, 1}, true);
        if (c.readgrid != 1) {
            std::string control = ReadFile(second.file("demo.ctl"));
            test::ReplaceOnce(control, "1 #\nstorage_content", std::to_string(c.readgrid) + " #\nstorage_content");
            WriteFile(second.file("demo.ctl"), control);
        }
        for (const ScratchDir* dir : {&whole, &first}) {
            const auto r = RunVzo(dir->path());
            ASSERT_EQ(r.exitCode, 0) << r.output;
        }
        // The lake holds water at the cut, and the day's level rule applied.
        const std::vector<ReservoirRow> before = ReservoirRows(first.file("output/reservoir_1.txt"));
        ASSERT_EQ(before.size(), 24u);
        EXPECT_GT(before.back().volume, 1e5);
        EXPECT_NE(test::Diagnostics(first.path()).find("reservoir rule for lake 1, 1.1.2025 20:00"),
                  std::string::npos);
        test::CarryState(first.path(), second.path());
        const auto r = RunVzo(second.path());
        ASSERT_EQ(r.exitCode, 0) << r.output;
        const std::string diagnostics = test::Diagnostics(second.path());
        if (c.warning) {
            EXPECT_NE(diagnostics.find(c.warning), std::string::npos) << diagnostics;
        }
        if (!c.equal) continue;
        int compared = 0;
        EXPECT_EQ(test::CompareSplitRun(whole.path(), first.path(), second.path(), compared),
                  std::vector<std::string>{});
        const std::vector<ReservoirRow> after = ReservoirRows(second.file("output/reservoir_1.txt"));
        ASSERT_FALSE(after.empty());
        // The lake's balance closes at the cut as in every step: to the
        // rounding of its volume (the run before booked 1 151 m3 there).
        EXPECT_LE(std::fabs(after.front().error), 1e-12 * after.front().volume);
        EXPECT_EQ(diagnostics.find("starts afresh"), std::string::npos);
    }
}

// The same lake all but full (7.9 of 8 million m3, at 20 per litre) through
// three days of June with the tracer, cut at midnight while it spills (the
// rain brings 1 per litre, the aquifer 5): its solute is that of the pond on
// its cell, which the state keeps as the lake's volume and concentration;
// the second part spreads them over the cell again, and the chain equals the
// run in one piece in every file. Before, the lake took the top soil layer's
// concentration of its cell, that of the aquifer below it (4.92 at the cut).
TEST_F(LakeState, AChainWithAFullLakeAndItsSoluteEqualsTheRunInOnePiece) {
    ScratchDir scratch("lake-basin");
    const fs::path own = scratch.path() / "basin";
    fs::copy(basin, own, fs::copy_options::recursive);
    // Read switch 0: the cold start takes V0, the second part the state.
    test::AddLakeWithLevelRule(own, 0);
    std::string control = ReadFile((own / "demo.ctl").string());
    test::ReplaceOnce(control, "V0 = 4000000", "V0 = 7900000");
    test::ReplaceOnce(control, "C0 = 0 0 0", "C0 = 20 0 0");
    WriteFile((own / "demo.ctl").string(), control);
    ScratchDir whole("whole"), first("first"), second("second");
    test::PrepareSplitRun(own, whole.path(), "demo.ctl", {0, 10, 6}, {23, 12, 6}, false, true);
    test::PrepareSplitRun(own, first.path(), "demo.ctl", {0, 10, 6}, {23, 11, 6}, false, true);
    test::PrepareSplitRun(own, second.path(), "demo.ctl", {0, 12, 6}, {23, 12, 6}, true, true);
    for (const ScratchDir* dir : {&whole, &first}) {
        const auto r = RunVzo(dir->path());
        ASSERT_EQ(r.exitCode, 0) << r.output;
    }
    // Full at the cut, with solute in it.
    const std::string lake = ReadFile(first.file("output/reservoir_1.txt"));
    const std::vector<std::vector<double>> rows = test::NumberRows(lake, 3);
    ASSERT_EQ(rows.size(), 48u);
    EXPECT_GE(rows.back().at(6), 8e6 * (1 - 1e-9)) << lake;
    EXPECT_GT(rows.back().back(), 15) << lake;
    EXPECT_LT(rows.back().back(), 20) << lake;
    test::CarryState(first.path(), second.path());
    const auto r = RunVzo(second.path());
    ASSERT_EQ(r.exitCode, 0) << r.output;
    int compared = 0;
    EXPECT_EQ(test::CompareSplitRun(whole.path(), first.path(), second.path(), compared), std::vector<std::string>{});
    EXPECT_GT(compared, 20);
}

const char* const kSpinUp = "\n[SpinUp]\n1 # on\n0 # no pre-spin-up\n2 # passes\n1 # definition lines\n"
                            "elevation_model 500 lin\n";

void AppendToControl(const fs::path& dir, const std::string& text) {
    WriteFile((dir / "demo.ctl").string(), ReadFile((dir / "demo.ctl").string()) + text);
}

void ReplaceInControl(const fs::path& dir, const std::string& from, const std::string& to) {
    std::string control = ReadFile((dir / "demo.ctl").string());
    test::ReplaceOnce(control, from, to);
    WriteFile((dir / "demo.ctl").string(), control);
}

// The spin-up leaves out the surface routing, the groundwater model, the
// irrigation and the lakes. It continues from the demo's start state (an
// ordinary run's, with the river storage the aquifer's exchange reads), an
// ordinary run continues from its state (the heads from the soil's table),
// and a level rule on a lake applies nothing in it: the lake's level above
// sea laid on the relation of the reservoir the spin-up computes in its place
// (level W0 = 6.67 m, area A0 = 1.5e6 m2) would add billions of m3 in a step.
TEST_F(LakeState, TheSpinUpAndOrdinaryRunsTakeEachOthersStates) {
    const fs::path demo = fs::path(FLUVOR_SOURCE_DIR) / "examples" / "demo";
    struct Case {
        const char* what;
        std::function<void(const fs::path&)> prepare;  // the run's folder, its control file demo.ctl
        int exitCode;
        std::vector<std::string> said, unsaid;
    };
    // Six hours of 1 January spun up twice, then six hours of 2 January from
    // the spin-up's state in dir.
    const auto fromSpinUp = [&](const fs::path& dir, bool headsFromSoil) {
        ScratchDir spin("spin");
        test::PrepareSplitRun(basin, spin.path(), "demo.ctl", {0, 1, 1}, {5, 1, 1}, false);
        AppendToControl(spin.path(), kSpinUp);
        const auto r = RunVzo(spin.path());
        ASSERT_EQ(r.exitCode, 0) << r.output;
        test::PrepareSplitRun(basin, dir, "demo.ctl", {0, 2, 1}, {5, 2, 1}, true);
        if (headsFromSoil) ReplaceInControl(dir, "1 #\n2         # layers", "0 #\n2         # layers");
        test::CarryState(spin.path(), dir);
    };
    const Case cases[] = {
        {"a spin-up from the demo's start state",
         [&](const fs::path& dir) {
             test::PrepareSplitRun(demo, dir, "demo.ctl", {0, 1, 1}, {2, 1, 1}, true, true);
             fs::copy(demo / "start", dir / "state", fs::copy_options::recursive | fs::copy_options::overwrite_existing);
             AppendToControl(dir, kSpinUp);
         },
         0, {"SpinUp reached end of defined time range for run #1"}, {}},
        {"an ordinary run from a spin-up's state, its heads from the soil",
         [&](const fs::path& dir) { fromSpinUp(dir, true); },
         0,
         {"holds no river storage of the channels (a state of a run without the groundwater model",
          "is a spin-up&apos;s, which does not compute the groundwater model: its baseflow rate of the first "
          "sub-step is 0", "error locking for the section [SurfaceRoutingModel]",
          "no section [routing_irrigation_supply]"},
         {}},
        {"an ordinary run from a spin-up's state, its heads read",
         [&](const fs::path& dir) { fromSpinUp(dir, false); },
         21, {"the groundwater model ([groundwater_flow], heads read from the state) finds no state/heads1.asc"}, {}},
        {"a spin-up with a lake and its level rule",
         [&](const fs::path& dir) {
             fs::copy(basin, dir / "basin", fs::copy_options::recursive);
             test::AddLakeWithLevelRule(dir / "basin", 1);
             test::PrepareSplitRun(dir / "basin", dir, "demo.ctl", {0, 1, 1}, {23, 1, 1}, false);
             AppendToControl(dir, kSpinUp);
         },
         0,
         {"reservoir rule of [data_assimilation] on lake 1: the spin-up ([SpinUp]) does not compute the lakes of "
          "[lake_model]"},
         {" m3 to "}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchDir dir("run");
        c.prepare(dir.path());
        if (HasFatalFailure()) return;
        const auto r = RunVzo(dir.path());
        EXPECT_EQ(r.exitCode, c.exitCode) << r.output;
        const std::string diagnostics = test::Diagnostics(dir.path());
        for (const std::string& text : c.said) EXPECT_NE(diagnostics.find(text), std::string::npos) << text;
        for (const std::string& text : c.unsaid) EXPECT_EQ(diagnostics.find(text), std::string::npos) << text;
        // The reservoir holds what its inflow brings, some million m3: the
        // lake's level laid on its relation added billions.
        if (fs::exists(dir.file("output/reservoir_1.txt")))
            for (const ReservoirRow& row : ReservoirRows(dir.file("output/reservoir_1.txt")))
                EXPECT_LT(row.volume, 2e7);
    }
}

}  // namespace
}  // namespace fluvor
