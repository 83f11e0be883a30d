#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "framework/river_storage_record.h"
#include "support/test_support.h"
#include "unit/routing/routing_fixture.h"

namespace fluvor {
namespace {

using test::ChannelValues;
using test::RoutingFixture;

const std::string kHead = "1 routing\n60 minutes\n1 1000 20 1 qmin qmax intervals subintervals\n";
const std::string kChannel = ChannelValues(2, 10, 50, 2, 30, 20, 0.001, 30000, 10);
const std::string kTracers = "C0 = 0 0 0 0 0 0 0 0 0";
// Two reservoirs in series at the outlet of sub-basin 5: a small one with a
// constant release, then one that drains through a channel to the first.
const std::string kNetwork = "TG 5 (AE=100, AD=1)\nOL 1 " + kChannel + "\nSP 7 (file = sp7.txt V0 = 10 " + kTracers +
                             " UseRunningAvg = 24)\nSP 8 (file = sp8.txt V0 = 1e5 A0 = 2e4 W0 = 103 " + kTracers +
                             ")\n";
const std::string kRules =
    "[abstraction_rule_reservoir_7]\n2\n0 0.5\n1e9 0.5\n\n"
    "[abstraction_rule_reservoir_8]\n0\nHydraulicConnection {\nTargetReservoir = 7; ChannelWidth = 3;\n"
    "ChannelBottom = 100; ChannelLength = 400; RoughnessCoeff = 25; }\n";

RoutingFixture Basins() { return RoutingFixture({1, 5}, {10, 90}); }

double Runoff(int n, int i) { return 0.2 + 1.5 * std::exp(-std::pow((n - 5.0) / 2.0, 2)) + 0.1 * i; }

// Steps from..to-1; the outflow of sub-basin 5 per step.
std::vector<double> RunSteps(RoutingFixture& f, int from, int to) {
    std::vector<double> out;
    for (int n = from; n < to; ++n) {
        for (std::size_t i = 1; i < f.qgRows[0].size(); ++i) f.qgRows[0][i] = Runoff(n, static_cast<int>(i));
        f.Step(n);
        out.push_back(f.Outflow(5));
    }
    return out;
}

TEST(RoutingReservoirs, SetUpMapsFirstOutflowsAndTheSeriesBalance) {
    RoutingFixture f = Basins();
    ASSERT_EQ(f.Build(kHead, kNetwork, 0, "none.txt", "0\n", kRules), 0) << f.diag.Console();
    routingclass& el = f.Element(1);
    ASSERT_EQ(el.nSP, 2);
    SP_class& upper = *el.reservoirs[1];
    SP_class& lower = *el.reservoirs[2];
    EXPECT_EQ(el.reservoirNumber[1], 7);
    EXPECT_EQ(el.reservoirNumber[2], 8);
    EXPECT_DOUBLE_EQ(lower.initialArea, 2e4);
    EXPECT_DOUBLE_EQ(upper.initialArea, 0);  // the next entry's A0 is not its own
    // Both reservoirs in the map, only the last one's connection entered.
    EXPECT_EQ(f.model->reservoirMap.size(), 2u);
    ASSERT_EQ(f.model->ConnectionMap.count(5), 1u);
    EXPECT_EQ(f.model->ConnectionMap.at(5), 1);
    // The first release of the small one is cut to what it holds.
    EXPECT_DOUBLE_EQ(upper.outflow, 10.0 / 3600);

    ReservoirList list;
    f.model->CollectReservoirs(list);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0], &upper);

    f.Start();
    std::vector<RiverStorageRecord> records(3, RiverStorageRecord{});
    f.model->SetRiverStorageRecords(records.data());
    const double drained = el.area / el.areaDivisor;
    double total = upper.storage[0] + lower.storage[0];
    for (int n = 0; n < 10; ++n) {
        f.qgRows[0][1] = Runoff(n, 1);
        f.qgRows[0][2] = Runoff(n, 2);
        f.Step(n);
        // The element's outflow is the lower reservoir's release.
        EXPECT_NEAR(f.Outflow(5), el.DischargeToMm(lower.outflow, drained, 60), 1e-12);
        EXPECT_NEAR(lower.inflowTerm.m3, upper.outflowTerm.m3, 1e-9 * upper.outflowTerm.m3 + 1e-12);
        const double now = upper.storage[0] + lower.storage[0];
        EXPECT_NEAR(now - total, upper.inflowTerm.m3 - lower.outflowTerm.m3, 1e-9 * now);
        total = now;
        // The tributary's record after the step.
        const RiverStorageRecord& r = records[1];
        EXPECT_EQ(r.routingElement, 1);
        EXPECT_EQ(r.channel, 1);
        EXPECT_DOUBLE_EQ(r.area, 10);
        EXPECT_DOUBLE_EQ(r.routedFlow[0], f.model->StepFlows[0][1]);
        EXPECT_NEAR(r.discharge, r.routedFlow[0] * 10 * 16.6666667 / 60, 1e-12);
        EXPECT_DOUBLE_EQ(r.velocity, el.tables[1].v[static_cast<std::size_t>(el.GetTableRow(1, r.routedFlow[0]))]);
        EXPECT_EQ(r.withdrawal, 0);
    }
    f.model->FlushStatistics();
    const std::string text = f.File("sp8.txt");
    EXPECT_NE(text.find("\nreservoir_8\n"), std::string::npos);
    // Header twice and a reservoir line, then one row per step of the run:
    // the initial passes (year 0) write none.
    const std::vector<std::string> lines = test::SplitLines(text);
    ASSERT_EQ(lines.size(), 3u + 10u + 1u) << text;  // the last line end closes the last row
    for (int n = 0; n < 10; ++n)
        EXPECT_EQ(lines[3 + static_cast<std::size_t>(n)].rfind("2025\t 1\t 1\t " + std::to_string(n) + "\t", 0), 0u)
            << lines[3 + static_cast<std::size_t>(n)];
}

TEST(RoutingReservoirs, CommasAfterOptionsAndEntryKeysInFileNamesDescribeTheSameNetwork) {
    // The network of kNetwork with a comma after every option and file names
    // that hold every entry key, within words and as directories.
    const std::string network = "TG 5 (AE=100, AD=1)\nOL 1 " + kChannel +
                                "\nSP 7 (file = SPEICHER_7.txt, V0 = 10, " + kTracers +
                                ", UseRunningAvg = 24,)\nSP 8 (file = OLD/TALSPERRE_TG_ZL_AL_SUMTRIB.txt, V0 = 1e5, "
                                "A0 = 2e4, W0 = 103, " +
                                kTracers + ")\n";
    RoutingFixture plain = Basins();
    ASSERT_EQ(plain.Build(kHead, kNetwork, 0, "none.txt", "0\n", kRules), 0) << plain.diag.Console();
    RoutingFixture f = Basins();
    std::filesystem::create_directory(f.diag.dir.path() / "OLD");
    ASSERT_EQ(f.Build(kHead, network, 0, "none.txt", "0\n", kRules), 0) << f.diag.Console();
    EXPECT_NE(f.diag.Console().find("number reservoirs              (SP)  : 2"), std::string::npos);
    EXPECT_NE(f.diag.Console().find("number of abstractions         (AL)  : 0"), std::string::npos);
    routingclass& el = f.Element(1);
    ASSERT_EQ(el.nOL, 1);
    ASSERT_EQ(el.nSP, 2);
    EXPECT_EQ(el.nSUM + el.nZL + el.nAL, 0);
    const routingclass& expected = plain.Element(1);
    for (int n = 1; n <= 2; ++n) {
        const SP_class& r = *el.reservoirs[static_cast<std::size_t>(n)];
        const SP_class& e = *expected.reservoirs[static_cast<std::size_t>(n)];
        EXPECT_EQ(el.reservoirNumber[static_cast<std::size_t>(n)], 6 + n);
        EXPECT_EQ(r.storage, e.storage) << n;
        EXPECT_EQ(r.initialArea, e.initialArea) << n;
        EXPECT_EQ(r.initialLevel, e.initialLevel) << n;
        EXPECT_EQ(r.runningAveragePeriod, e.runningAveragePeriod) << n;
    }
    EXPECT_EQ(el.reservoirs[1]->outputFile, f.diag.dir.path().string() + "/SPEICHER_7.txt");
    EXPECT_EQ(el.reservoirs[2]->outputFile, f.diag.dir.path().string() + "/OLD/TALSPERRE_TG_ZL_AL_SUMTRIB.txt");
    plain.Start();
    f.Start();
    EXPECT_EQ(RunSteps(f, 0, 6), RunSteps(plain, 0, 6));
    plain.model->FlushStatistics();
    f.model->FlushStatistics();
    EXPECT_EQ(f.File("SPEICHER_7.txt"), plain.File("sp7.txt"));
    EXPECT_EQ(f.File("OLD/TALSPERRE_TG_ZL_AL_SUMTRIB.txt"), plain.File("sp8.txt"));
}

TEST(RoutingReservoirs, ReservoirEntriesBeforeTheChannelDescribeTheSameNetwork) {
    // The reservoirs of kNetwork right after the TG line, before the channel
    // (both, or the first of them): each entry holds its own options.
    const std::string sp7 = "SP 7 (file = sp7.txt V0 = 10 " + kTracers + " UseRunningAvg = 24)\n";
    const std::string sp8 = "SP 8 (file = sp8.txt V0 = 1e5 A0 = 2e4 W0 = 103 " + kTracers + ")\n";
    const std::string tg = "TG 5 (AE=100, AD=1)\n", ol = "OL 1 " + kChannel + "\n";
    RoutingFixture plain = Basins();
    ASSERT_EQ(plain.Build(kHead, kNetwork, 0, "none.txt", "0\n", kRules), 0) << plain.diag.Console();
    plain.Start();
    const std::vector<double> expected = RunSteps(plain, 0, 6);
    plain.model->FlushStatistics();
    for (const std::string& network : {tg + sp7 + sp8 + ol, tg + sp7 + ol + sp8}) {
        SCOPED_TRACE(network);
        RoutingFixture f = Basins();
        ASSERT_EQ(f.Build(kHead, network, 0, "none.txt", "0\n", kRules), 0) << f.diag.Console();
        routingclass& el = f.Element(1);
        ASSERT_EQ(el.nSP, 2);
        for (int n = 1; n <= 2; ++n) {
            const SP_class& r = *el.reservoirs[static_cast<std::size_t>(n)];
            const SP_class& e = *plain.Element(1).reservoirs[static_cast<std::size_t>(n)];
            EXPECT_EQ(el.reservoirNumber[static_cast<std::size_t>(n)], 6 + n);
            EXPECT_EQ(std::filesystem::path(r.outputFile).filename(), std::filesystem::path(e.outputFile).filename());
            EXPECT_EQ(r.initialArea, e.initialArea) << n;
            EXPECT_EQ(r.initialLevel, e.initialLevel) << n;
            EXPECT_EQ(r.runningAveragePeriod, e.runningAveragePeriod) << n;
        }
        f.Start();
        EXPECT_EQ(RunSteps(f, 0, 6), expected);
        f.model->FlushStatistics();
        EXPECT_EQ(f.File("sp7.txt"), plain.File("sp7.txt"));
        EXPECT_EQ(f.File("sp8.txt"), plain.File("sp8.txt"));
    }
}

TEST(RoutingReservoirs, InitialPassesWithdrawNothingAndWriteNoRows) {
    // An external abstraction of up to 1 mm per step (1e5 m3 over the 100 km2)
    // at the outlet of a reservoir that starts with 1e5 m3: the passes that
    // fill the channels before the run take nothing out of it.
    RoutingFixture f = Basins();
    ASSERT_EQ(f.Build(kHead,
                      "TG 5 (AE=100, AD=1)\nOL 1 " + kChannel + "\nAL 3 (modus= extern al3.txt 0 1 1 mm)\n" +
                          "SP 8 (file = sp8.txt V0 = 1e5 A0 = 2e4 W0 = 103 " + kTracers + ")\n",
                      0, "none.txt", "0\n", "[abstraction_rule_reservoir_8]\n2\n0 0.5\n1e9 0.5\n\n"),
              0)
        << f.diag.Console();
    f.qgRows[0][1] = 2;
    f.qgRows[0][2] = 1;
    f.Start();
    EXPECT_EQ(f.Element(1).reservoirs[1]->storage[0], 1e5);
    f.model->FlushStatistics();
    const std::string head = "YY\tMM\tDD\tHH\tm^3/s\n";
    EXPECT_EQ(f.File("al3.txt"), head + "abstraction_3\n" + head);
    EXPECT_EQ(test::SplitLines(f.File("sp8.txt")).size(), 3u + 1u) << f.File("sp8.txt");
}

TEST(RoutingReservoirs, RiverRecordsHoldTheRiverOfTheSetUpBeforeTheFirstStep) {
    // A cold start: the soil model's re-infiltration of the first step reads
    // the records before any routing step has filled them.
    RoutingFixture f = Basins();
    ASSERT_EQ(f.Build(kHead, "TG 5 (AE=100, AD=1)\nOL 1 " + kChannel + "\n"), 0) << f.diag.Console();
    f.qgRows[0][1] = 1.5;
    f.qgRows[0][2] = 0.5;
    f.Start();
    std::vector<RiverStorageRecord> records(3, RiverStorageRecord{});
    f.model->SetRiverStorageRecords(records.data());
    routingclass& el = f.Element(1);
    const RiverStorageRecord& r = records[1];
    // 1.5 mm in an hour over the channel's 10 km2.
    EXPECT_NEAR(r.discharge, 1.5e-3 * 10e6 / 3600, 1e-6);
    EXPECT_GT(r.velocity, 0);
    EXPECT_DOUBLE_EQ(r.velocity, el.tables[1].v[static_cast<std::size_t>(el.GetTableRow(1, 1.5))]);
}

TEST(RoutingReservoirs, RiverRecordsOfAColdStartHoldWhatTheSetUpRoutedIntoTheChannel) {
    // Before the first step no sub-basin has runoff, yet the river below a
    // reservoir carries its release from the set-up's passes on: the channel
    // of sub-basin 1 through sub-basin 5 takes 2 m3/s in the first step, and
    // the soil under it must see them.
    RoutingFixture f = Basins();
    ASSERT_EQ(f.Build(kHead,
                      "TG 1 (AE=10, AD=1)\nSP 9 (file = sp9.txt V0 = 1e7 " + kTracers + ")\nTG 5 (AE=100, AD=1)\nOL 1 " +
                          kChannel + "\n",
                      0, "none.txt", "0\n", "[abstraction_rule_reservoir_9]\n2\n0 2\n1e9 2\n"),
              0)
        << f.diag.Console();
    f.Start();
    std::vector<RiverStorageRecord> records(3, RiverStorageRecord{});
    f.model->SetRiverStorageRecords(records.data());
    const RiverStorageRecord& r = records[1];
    // mm and m3/s convert with 16.6666667 in place of 50/3: 2e-9 each way.
    EXPECT_NEAR(r.discharge, 2.0, 1e-8);
    routingclass& el = f.Element(2);
    const double mm = 2.0 * 3600 / 10e6 * 1e3;
    EXPECT_DOUBLE_EQ(r.velocity, el.tables[1].v[static_cast<std::size_t>(el.GetTableRow(1, mm))]);
    // The first step routes the sub-basins' runoff again, not the set-up's.
    EXPECT_EQ(f.Outflow(1), 0);
}

TEST(RoutingReservoirs, SplitRunWithRestartEqualsTheRunInOnePiece) {
    const int N = 8;
    const auto build = [&](RoutingFixture& f) {
        ASSERT_EQ(f.Build(kHead, kNetwork, 0, "none.txt", "0\n", kRules), 0) << f.diag.Console();
        f.Start();
    };
    const auto finish = [](RoutingFixture& f) {
        test::WorkingDirectory here(f.diag.dir.path());
        f.model->DeleteModule();
    };
    RoutingFixture whole = Basins();
    build(whole);
    const std::vector<double> expected = RunSteps(whole, 0, 2 * N);
    finish(whole);

    RoutingFixture first = Basins();
    build(first);
    RunSteps(first, 0, N);
    finish(first);

    RoutingFixture second = Basins();
    build(second);
    second.context.InitialStateDirectory = first.diag.dir.path().string() + "/";
    second.model->InitialStateDirectory = second.context.InitialStateDirectory;
    {
        test::WorkingDirectory here(second.diag.dir.path());
        second.model->ReadStorageFile(std::string("storage.ftz"), 1);
    }
    const std::vector<double> continued = RunSteps(second, N, 2 * N);
    finish(second);
    for (int n = 0; n < N; ++n) ASSERT_EQ(continued[static_cast<std::size_t>(n)], expected[static_cast<std::size_t>(N + n)]) << n;
    const std::string stored = whole.File("storage.ftz");
    EXPECT_EQ(second.File("storage.ftz"), stored);
    EXPECT_NE(stored.find("2 (number of reservoirs)\n"), std::string::npos);
    EXPECT_NE(stored.find("24 (useRunningAvg reservoir 1)\n"), std::string::npos);
}

// A stored running-average period is held to the description's range: its
// minutes are counted in an int (4294967320 read as an int was 24).
TEST(RoutingReservoirs, StoredRunningAveragePeriodOutOfRangeIsRefused) {
    RoutingFixture writer = Basins();
    ASSERT_EQ(writer.Build(kHead, kNetwork, 0, "none.txt", "0\n", kRules), 0) << writer.diag.Console();
    writer.Start();
    RunSteps(writer, 0, 3);
    {
        test::WorkingDirectory here(writer.diag.dir.path());
        writer.model->DeleteModule();
    }
    const std::string stored = writer.File("storage.ftz");
    const std::string line = "24 (useRunningAvg reservoir 1)";
    ASSERT_NE(stored.find(line), std::string::npos);
    for (const std::string period : {"40000000", "4294967320", "-1"}) {
        std::string content = stored;
        content.replace(content.find(line), 2, period);
        RoutingFixture f = Basins();
        ASSERT_EQ(f.Build(kHead, kNetwork, 0, "none.txt", "0\n", kRules), 0);
        f.Start();
        const auto from = f.diag.dir.path() / "init";
        std::filesystem::create_directories(from);
        test::WriteFile((from / "storage.ftz").string(), content);
        f.model->InitialStateDirectory = from.string() + "/";
        int code = 0;
        try {
            test::WorkingDirectory here(f.diag.dir.path());
            f.model->ReadStorageFile(std::string("storage.ftz"), 1);
        } catch (int thrown) {
            code = thrown;
        }
        EXPECT_EQ(code, 71) << period;
        const auto lineOf = std::count(stored.begin(), stored.begin() + static_cast<long>(stored.find(line)), '\n') + 1;
        const std::string message = "useRunningAvg of reservoir 1: " + period +
                                    " is no number of hours from 0 to 35791394 (" + (from / "storage.ftz").string() +
                                    ", line " + std::to_string(lineOf) + ")";
        EXPECT_NE(f.diag.Console().find(message), std::string::npos) << period << "\n" << f.diag.Console();
    }
}

}  // namespace
}  // namespace fluvor
