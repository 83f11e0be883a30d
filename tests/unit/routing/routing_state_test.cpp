#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "framework/zone_sum.h"
#include "support/test_support.h"
#include "unit/routing/routing_fixture.h"

namespace fluvor {
namespace {

using test::ChannelValues;
using test::RoutingFixture;

// Two sub-intervals and long channels: the travel time changes with the
// discharge, so the water's end in each sub-channel moves from step to step.
const std::string kHead = "1 routing\n60 minutes\n1 1000 20 2 qmin qmax intervals subintervals\n";
const std::string kChannel = ChannelValues(2, 10, 50, 2, 30, 20, 0.001, 30000, 100);
const std::string kNetwork = "TG 5 (AE=150, AD=1)\nOL 1 " + kChannel + "\nSUMTRIB 2&3 " + kChannel +
                             "\nZL 1 (mode= constant 2) " + kChannel + "\n";

RoutingFixture Network() { return RoutingFixture({1, 2, 3, 5}, {10, 20, 30, 90}); }

// Runoff of sub-basin i in step n: a flood wave on a base flow.
double Runoff(int n, int i) { return 0.05 + 2.0 * std::exp(-std::pow((n - 6 - i) / 3.0, 2)) + 0.01 * i; }

// Runoff of sub-basin i in step n, mm per step.
using Runoffs = std::function<double(int n, int i)>;

// Steps from..to-1 of the run; the outflow of every sub-basin per step.
std::vector<double> RunSteps(RoutingFixture& f, int from, int to, const Runoffs& runoff = Runoff) {
    std::vector<double> out;
    for (int n = from; n < to; ++n) {
        for (std::size_t i = 1; i < f.qgRows[0].size(); ++i) f.qgRows[0][i] = runoff(n, static_cast<int>(i));
        f.Step(n);
        for (std::size_t i = 1; i < f.qgRows[0].size(); ++i) out.push_back(f.model->StepFlows[0][i]);
    }
    return out;
}

void Finish(RoutingFixture& f) {
    test::WorkingDirectory here(f.diag.dir.path());
    f.model->DeleteModule();
}

void Restart(RoutingFixture& f, const std::filesystem::path& from, int readFlag) {
    f.context.InitialStateDirectory = from.string() + "/";
    f.model->InitialStateDirectory = f.context.InitialStateDirectory;
    test::WorkingDirectory here(f.diag.dir.path());
    f.model->ReadStorageFile(std::string("storage.ftz"), readFlag);
}

// A storage file's text, how a restart from it ends (0 or the code thrown) and
// a line of the diagnostics it writes.
struct StoredFileCase {
    std::string name;
    std::string content;
    int code;
    std::string message;
};

// Restarts f from a file of the given text; the code thrown, or 0.
int RestartFromText(RoutingFixture& f, const std::string& content) {
    const auto from = f.diag.dir.path() / "init";
    std::filesystem::create_directories(from);
    test::WriteFile((from / "storage.ftz").string(), content);
    try {
        Restart(f, from, 1);
    } catch (int thrown) {
        return thrown;
    }
    return 0;
}

// A run of 2 N steps in one piece and the same run cut after N steps and
// restarted from its storage file route the second half alike, every
// outflow of every step, and end with the same storage file. The storage
// file of the run in one piece (empty when the network is not built).
std::string ExpectSplitRunEqualsTheRunInOnePiece(const std::function<RoutingFixture()>& make, const std::string& head,
                                                 const std::string& network, int N, const Runoffs& runoff = Runoff) {
    RoutingFixture whole = make();
    if (const int code = whole.Build(head, network); code != 0) {
        ADD_FAILURE() << "code " << code << "\n" << whole.diag.Console();
        return {};
    }
    whole.Start();
    const std::vector<double> expected = RunSteps(whole, 0, 2 * N, runoff);
    Finish(whole);

    RoutingFixture first = make();
    if (first.Build(head, network) != 0) return {};
    first.Start();
    RunSteps(first, 0, N, runoff);
    Finish(first);

    RoutingFixture second = make();
    if (second.Build(head, network) != 0) return {};
    second.Start();
    Restart(second, first.diag.dir.path(), 1);
    const std::vector<double> continued = RunSteps(second, N, 2 * N, runoff);
    Finish(second);

    EXPECT_EQ(continued, std::vector<double>(expected.begin() + static_cast<std::ptrdiff_t>(expected.size() / 2),
                                             expected.end()));
    EXPECT_EQ(second.File("storage.ftz"), whole.File("storage.ftz"));
    return whole.File("storage.ftz");
}

TEST(RoutingState, SplitRunWithRestartEqualsTheRunInOnePiece) {
    const std::string text = ExpectSplitRunEqualsTheRunInOnePiece(Network, kHead, kNetwork, 12);
    EXPECT_EQ(text.rfind("[routing_model_v2]\n60.000 (timestep in minutes)\n5 (routing subbasin with tributaries 1)\n", 0),
              0u)
        << text;
}

TEST(RoutingState, SplitRunWithAnInternalAbstractionEqualsTheRunInOnePiece) {
    // Sub-basin 5 gives part of its outflow to the inflow channel of 2, which
    // is routed after it; the abstraction keeps no state of its own.
    const std::string network = "TG 5 (AE=50, AD=1)\nOL 1 " + kChannel +
                                "\nAL 1 (modus= intern 0.1 0.3 1 mm)\nTG 2 (AE=20, AD=1)\nZL 1 (mode= intern " +
                                kChannel + "\n";
    ExpectSplitRunEqualsTheRunInOnePiece([] { return RoutingFixture({1, 2, 5}, {10, 20, 40}); }, kHead, network, 10);
}

TEST(RoutingState, SplitRunOnAChannelSlowerAboveItsFirstRowEqualsTheRunInOnePiece) {
    // Wide flood plains, shallow and rough: once the water leaves the main
    // channel the rows above the first take longer than it, so each
    // sub-channel's segment of the flow arrays holds the slowest row's
    // travel time. The state file lays the segments out, and the restart
    // finds the water's end in them, by that travel time too. The run is cut
    // while a flood stands on the flood plains.
    const std::string head = "1 routing\n60 minutes\n1 5000 40 2 qmin qmax intervals subintervals\n";
    const std::string network =
        "TG 2 (AE=40, AD=1)\nOL 1 " + ChannelValues(2, 2, 2000, 0.2, 30, 1, 0.004, 3000, 10) + "\n";
    const auto make = [] { return RoutingFixture({1, 2}, {10, 30}); };
    {
        RoutingFixture f = make();
        ASSERT_EQ(f.Build(head, network), 0) << f.diag.Console();
        const wqtab& w = f.Element(1).tables[1];
        ASSERT_GT(w.maxDelta, w.delta[1]);
    }
    // 30 mm/h on sub-basin 1 for a day, rising and falling over 6 h.
    const auto flood = [](int n, int i) {
        if (i != 1) return 0.0;
        return 5.0 * std::clamp(std::min(n, 24 - n), 0, 6);
    };
    ExpectSplitRunEqualsTheRunInOnePiece(make, head, network, 12, flood);
}

TEST(RoutingState, ReadFlagsMissingFilesAndMismatchedBlocks) {
    RoutingFixture writer = Network();
    ASSERT_EQ(writer.Build(kHead, kNetwork), 0);
    writer.Start();
    RunSteps(writer, 0, 3);
    Finish(writer);
    const std::string stored = writer.File("storage.ftz");

    struct Case {
        std::string name;
        std::optional<std::string> content;  // none: no file
        int readFlag;
        int code;
        std::string message;
    };
    std::string wrongCode = stored;
    wrongCode.replace(wrongCode.find("\n5 (routing"), 2, "\n4");
    std::string v1 = stored;
    v1.replace(0, v1.find("\n5 (routing") + 1, "[routing_model]\n");
    const std::vector<Case> cases = {
        {"flag 0 reads nothing", "garbage\n", 0, 0, ""},
        {"flag 2 reads nothing", "garbage\n", 2, 0, ""},
        {"flag 4 reads nothing", std::nullopt, 4, 0, ""},
        {"missing file", std::nullopt, 1, 64, "error opening storage content file "},
        {"no section", "[snow_model_v2]\n1 2 3\n", 1, 71, "[routing_model_v2] or [routing_model] in "},
        {"header without line end", "[routing_model_v2]", 1, 71, "[routing_model_v2] or [routing_model] in "},
        {"another sub-basin", wrongCode, 1, 71, "error reading subbasin code in file "},
        {"old layout", v1, 1, 0, ""},
        {"cut short", stored.substr(0, stored.size() / 2), 1, 71, "(position "},
    };
    for (const Case& c : cases) {
        RoutingFixture f = Network();
        ASSERT_EQ(f.Build(kHead, kNetwork), 0);
        f.Start();
        const auto from = f.diag.dir.path() / "init";
        std::filesystem::create_directories(from);
        if (c.content) test::WriteFile((from / "storage.ftz").string(), *c.content);
        int code = 0;
        try {
            Restart(f, from, c.readFlag);
        } catch (int thrown) {
            code = thrown;
        }
        EXPECT_EQ(code, c.code) << c.name << f.diag.Console();
        EXPECT_NE(f.diag.Console().find(c.message), std::string::npos) << c.name << f.diag.Console();
    }
}

TEST(RoutingState, OldLayoutContinuesAsTheNewOne) {
    // Layout 1 holds the same values without the time-step line and the
    // layout numbers of the block heads.
    RoutingFixture first = Network();
    ASSERT_EQ(first.Build(kHead, kNetwork), 0);
    first.Start();
    RunSteps(first, 0, 5);
    Finish(first);
    std::string text = first.File("storage.ftz");
    text.replace(0, text.find('\n', text.find('\n') + 1) + 1, "[routing_model]\n");

    std::vector<std::vector<double>> runs;
    for (const bool old : {false, true}) {
        RoutingFixture f = Network();
        ASSERT_EQ(f.Build(kHead, kNetwork), 0);
        f.Start();
        const auto from = f.diag.dir.path() / "init";
        std::filesystem::create_directories(from);
        test::WriteFile((from / "storage.ftz").string(), old ? text : first.File("storage.ftz"));
        Restart(f, from, 1);
        runs.push_back(RunSteps(f, 5, 10));
    }
    EXPECT_EQ(runs[0], runs[1]);
}

TEST(RoutingState, ConvertedLayoutReadsEveryBlockAndRoutesOn) {
    // Written with four sub-intervals, read by a run with two: every block is
    // converted and the next block head is found where it stands.
    const std::string head4 = "1 routing\n60 minutes\n1 1000 20 4 qmin qmax intervals subintervals\n";
    RoutingFixture first = Network();
    ASSERT_EQ(first.Build(head4, kNetwork), 0);
    for (std::size_t i = 1; i < first.qgRows[0].size(); ++i) first.qgRows[0][i] = 0.4;
    first.Start();
    Finish(first);

    RoutingFixture f = Network();
    ASSERT_EQ(f.Build(kHead, kNetwork), 0);
    f.Start();
    Restart(f, first.diag.dir.path(), 1);
    // A steady state stays steady: the converted flow arrays and outflows hold
    // the stored discharge, scaled by the equal time steps (factor 1).
    const routingclass& el = f.Element(1);
    EXPECT_DOUBLE_EQ(el.tables[1].Qaus[1][1], 0.4);
    EXPECT_DOUBLE_EQ(el.tables[1].Qaus[1][2], 0.4);
    for (std::size_t i = 1; i < f.qgRows[0].size(); ++i) f.qgRows[0][i] = 0.4;
    f.Step(0);
    EXPECT_TRUE(std::isfinite(f.Outflow(5)));
}

// The main channels and flood plains hold solute with their water; the file
// keeps it next to their outflows, so a split run routes the tracer as the
// run in one piece. A file of earlier runs, without it, loads with an INFO
// line; one that holds it for some sub-channels only, or too few values, is
// refused.
TEST(RoutingState, RetentionSoluteIsStateAndOlderFilesLoad) {
    // Storage constants of 2 and 8 h and a shallow main channel: the flood
    // wave spills onto the flood plain.
    const std::string channel = "(kh=2, kv=8, Bm=5, Bv=50, Tm=0.2, Km=30, Kv=15, I=0.001, L=3000, A=100)";
    const std::string network = "TG 5 (AE=150, AD=1)\nOL 1 " + channel + "\nSUMTRIB 2&3 " + channel +
                                "\nZL 1 (mode= constant 2) " + channel + "\n";
    const auto start = [&](RoutingFixture& f) {
        f.tracers = 1;
        f.tracerSpecs.assign(2, TracerSpec{});
        ASSERT_EQ(f.Build(kHead, network), 0) << f.diag.Console();
        f.Start();
    };
    // Water and tracer of every sub-basin per step; the runoff's
    // concentration changes from step to step.
    const auto run = [](RoutingFixture& f, int from, int to) {
        std::vector<double> out;
        for (int n = from; n < to; ++n) {
            for (std::size_t i = 1; i < f.qgRows[0].size(); ++i) {
                f.qgRows[0][i] = 4 * Runoff(n, static_cast<int>(i));
                f.qgRows[1][i] = 1 + 0.5 * ((n + static_cast<int>(i)) % 5);
            }
            f.Step(n);
            for (std::size_t i = 1; i < f.qgRows[0].size(); ++i)
                for (int t = 0; t <= 1; ++t) out.push_back(f.model->StepFlows[t][i]);
        }
        return out;
    };
    const int N = 10;
    RoutingFixture whole = Network();
    start(whole);
    const std::vector<double> expected = run(whole, 0, 2 * N);
    Finish(whole);
    RoutingFixture first = Network();
    start(first);
    run(first, 0, N);
    double largestShare = 0;
    for (int k = 1; k <= 3; ++k) {
        const wqtab& w = first.Element(1).tables[static_cast<std::size_t>(k)];
        for (int j = 1; j <= static_cast<int>(w.nsub); ++j)
            largestShare = std::max(largestShare, w.qvzuq[static_cast<std::size_t>(j)]);
    }
    ASSERT_GT(largestShare, 0.1);
    Finish(first);
    const std::string stored = first.File("storage.ftz");
    ASSERT_NE(stored.find(" (wqtab[local tributary 1].Caus[subchannel 1][tracer 1][1..2])\n"), std::string::npos)
        << stored;
    ASSERT_NE(stored.find(" (wqtab[inflow 1].Caus[subchannel 1][tracer 1][1..2])\n"), std::string::npos);

    // The file without the retention's lines, and with them for the first
    // channel only; one of them cut short.
    std::string older, some;
    bool seen = false;
    for (std::size_t at = 0, end; at < stored.size(); at = end + 1) {
        end = stored.find('\n', at);
        const std::string line = stored.substr(at, end - at + 1);
        const bool solute = line.find(".Caus[") != std::string::npos;
        if (!solute) older += line;
        if (!solute || line.find("local tributary 1]") != std::string::npos) some += line;
        seen = seen || solute;
    }
    ASSERT_TRUE(seen);
    std::string shortened = stored;
    const std::size_t cut = shortened.find(" (wqtab[local tributary 1].Caus[");
    const std::size_t afterFirst = shortened.find(' ', shortened.rfind('\n', cut) + 1);
    shortened.erase(afterFirst, cut - afterFirst);

    const std::vector<StoredFileCase> cases = {
        {"as written", stored, 0, ""},
        {"older file", older, 0, "holds no solute of the channels' main channel and flood plain storages"},
        {"some sub-channels", some, 71, "error reading the retention's solute"},
        {"too few values", shortened, 71, "error reading the retention's solute"},
    };
    for (const StoredFileCase& c : cases) {
        SCOPED_TRACE(c.name);
        RoutingFixture f = Network();
        start(f);
        const int code = RestartFromText(f, c.content);
        ASSERT_EQ(code, c.code) << f.diag.Console();
        EXPECT_NE(f.diag.Console().find(c.message), std::string::npos) << f.diag.Console();
        if (code != 0) continue;
        const std::vector<double> continued = run(f, N, 2 * N);
        ASSERT_EQ(continued.size(), expected.size() / 2);
        for (std::size_t n = 0; n < continued.size(); ++n) {
            // The older file changes the tracer only, and only while water
            // of the first part is still held.
            if (c.content == older && n % 2 == 1) continue;
            ASSERT_EQ(continued[n], expected[expected.size() / 2 + n]) << "value " << n;
        }
        Finish(f);
        if (c.content == stored) EXPECT_EQ(f.File("storage.ftz"), whole.File("storage.ftz"));
    }
}

// A committed storage file of the small network (one outlet, a channel
// summing two tributaries, one constant inflow, no reservoir; written after
// five steps of the flood wave above) is read and written back byte for byte:
// the layout of every line, the 17-digit values and the blank lines between
// the blocks stay what forecast chains of earlier runs left behind.
TEST(RoutingState, CommittedStorageFileIsReadAndWrittenBackUnchanged) {
    // Short channels keep the file small: a few sub-channels each.
    const std::string channel = ChannelValues(2, 10, 50, 2, 30, 20, 0.001, 3000, 100);
    const std::string network = "TG 5 (AE=150, AD=1)\nOL 1 " + channel + "\nSUMTRIB 2&3 " + channel +
                                "\nZL 1 (mode= constant 2) " + channel + "\n";
    const std::string golden = test::ReadFile(std::string(FLUVOR_TEST_DATA_DIR) + "/routing/small_network.ftz");
    ASSERT_EQ(golden.rfind("[routing_model_v2]\n60.000 (timestep in minutes)\n", 0), 0u) << golden;
    RoutingFixture f = Network();
    ASSERT_EQ(f.Build(kHead, network), 0) << f.diag.Console();
    f.Start();
    const auto from = f.diag.dir.path() / "init";
    std::filesystem::create_directories(from);
    test::WriteFile((from / "storage.ftz").string(), golden);
    Restart(f, from, 1);
    Finish(f);
    EXPECT_EQ(f.File("storage.ftz"), golden);
}

// Irrigation water an outlet could not give stays owed, with its solute,
// across a restart: the split run pays it as the run in one piece does. Two
// elements (outlets 3 and 4); the land at 3 asks far more than its outlet
// holds, the land at 4 what its outlet gives at once.
struct IrrigatedRun {
    RoutingFixture f{{1, 2, 3, 4}, {10, 20, 20, 50}};
    std::vector<ZoneSum> records = std::vector<ZoneSum>(5, ZoneSum{0, 0, 0, 0, 0});

    IrrigatedRun() {
        const auto channel = [](double area) { return ChannelValues(2, 10, 50, 2, 30, 20, 0.001, 20000, area); };
        const std::string network = "TG 3 (AE=50, AD=1)\nOL 1 " + channel(10) + "\nOL 2 " + channel(20) +
                                    "\nTG 4 (AE=100, AD=1)\nOL 3 " + channel(50);
        f.tracers = 1;
        f.tracerSpecs.assign(2, TracerSpec{});
        EXPECT_EQ(f.Build(kHead, network), 0) << f.diag.Console();
        f.model->SetIrrigationRecords(records.data());
        f.Start();
    }
    // Steps from..to-1; per step the water and tracer of every sub-basin and
    // the offer (water, concentration) of both outlets for the next step.
    std::vector<double> Run(int from, int to) {
        std::vector<double> out;
        for (int n = from; n < to; ++n) {
            for (std::size_t i = 1; i <= 4; ++i) {
                f.qgRows[0][i] = Runoff(n, static_cast<int>(i));
                f.qgRows[1][i] = 1 + 0.5 * ((n + static_cast<int>(i)) % 3);
                // The land's demand (mm over the sub-basin) and its share.
                records[i] = ZoneSum{0, i == 3 ? 40.0 : i == 4 ? 0.01 : 0.0, 0, i >= 3 ? 1.0 : 0.0, 1};
            }
            f.Step(n);
            for (std::size_t i = 1; i <= 4; ++i)
                for (int t = 0; t <= 1; ++t) out.push_back(f.model->StepFlows[t][i]);
            for (std::size_t i = 3; i <= 4; ++i)
                for (int t = 0; t <= 1; ++t) out.push_back(f.model->GetMaxIrrigation()[t][i]);
        }
        return out;
    }
    std::vector<double> Debts() {
        std::vector<double> all;
        for (int e = 1; e <= 2; ++e)
            for (const double v : f.Element(e).IrrigationDebt()) all.push_back(v);
        return all;
    }
};

TEST(RoutingState, IrrigationWaterStillOwedCrossesARestart) {
    const int N = 6;
    IrrigatedRun whole;
    whole.Run(0, N);
    const std::vector<double> owed = whole.Debts();
    const std::vector<double> expected = whole.Run(N, N + 3);
    // Element 1 (outlet 3) owes water and solute, element 2 nothing.
    ASSERT_EQ(owed.size(), 4u);
    ASSERT_GT(owed[0], 0);
    ASSERT_NE(owed[1], 0);
    ASSERT_EQ(owed[2], 0);
    ASSERT_EQ(owed[3], 0);
    Finish(whole.f);

    IrrigatedRun first;
    first.Run(0, N);
    Finish(first.f);
    const std::string stored = first.f.File("storage.ftz");
    const std::string head = "[routing_irrigation_debt]\n2 1 (elements and tracers)\n";
    ASSERT_NE(stored.find(head), std::string::npos) << stored;

    std::string without = stored;
    without.erase(without.find(head));
    std::string elements = stored, tracers = stored;
    elements.replace(elements.find(head), head.size(), "[routing_irrigation_debt]\n3 1 (elements and tracers)\n");
    tracers.replace(tracers.find(head), head.size(), "[routing_irrigation_debt]\n2 0 (elements and tracers)\n");
    const std::vector<StoredFileCase> cases = {
        {"as written", stored, 0, ""},
        {"no section", without, 0, ""},
        {"other element count", elements, 72, "number of elements in [routing_irrigation_debt]"},
        {"other tracer count", tracers, 72, "number of tracers in [routing_irrigation_debt]"},
    };
    for (const StoredFileCase& c : cases) {
        SCOPED_TRACE(c.name);
        IrrigatedRun second;
        const int code = RestartFromText(second.f, c.content);
        ASSERT_EQ(code, c.code) << second.f.diag.Console();
        EXPECT_NE(second.f.diag.Console().find(c.message), std::string::npos) << second.f.diag.Console();
        if (code != 0) continue;
        if (c.content == without) {
            EXPECT_EQ(second.Debts(), std::vector<double>(4, 0.0));
            continue;
        }
        EXPECT_EQ(second.Debts(), owed);
        EXPECT_EQ(second.Run(N, N + 3), expected);
    }
}

// The routing's section is state: one that cannot be written whole (its file
// cannot be opened, or the disk is full while it is written) ends the run
// with code 18 naming the file, so that no state without it takes the place
// of the one before.
TEST(RoutingState, AStorageFileThatCannotBeWrittenEndsTheRunNamingThePath) {
    const struct {
        const char* what;
        void (*make)(const std::filesystem::path& path);
    } cases[] = {
        {"a folder in its place", [](const std::filesystem::path& path) { std::filesystem::create_directories(path); }},
        {"a full disk", [](const std::filesystem::path& path) { std::filesystem::create_symlink("/dev/full", path); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        RoutingFixture f = Network();
        ASSERT_EQ(f.Build(kHead, kNetwork), 0);
        f.Start();
        RunSteps(f, 0, 2);
        const std::filesystem::path path = f.diag.dir.path() / "storage.ftz";
        c.make(path);
        int code = 0;
        try {
            Finish(f);
        } catch (int thrown) {
            code = thrown;
        }
        EXPECT_EQ(code, 18);
        EXPECT_NE(f.diag.Console().find("write error " + path.string() + " ! (18)"), std::string::npos)
            << f.diag.Console();
    }
}

}  // namespace
}  // namespace fluvor
