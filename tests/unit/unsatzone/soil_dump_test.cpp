/*
 * Tests the building blocks of the soil dump on plain arrays, without a model: range checks and
 * their repairs, the shared counter that limits the files, and the name, binary layout and text of
 * a dump. A check reports the first failing layer, while the repair takes no layer and goes over
 * the soil column. The file tests set the switches of a snapshot, then call Resize, then fill in
 * values, and read the written file back from the temporary directory.
 */
#include "unsatzone/soil_dump.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <unistd.h>
#include <vector>

namespace fluvor {
namespace {

namespace fs = std::filesystem;

// A column array addressable -S..N+1, returned pointing at index 0.
struct ColumnArray {
    std::vector<double> v;
    int S;
    // Indices -S..N+1 are S + N + 2 values: S = 2 and N = 3 give seven, from -2 to 4.
    ColumnArray(int S_, int N, double value) : v(static_cast<std::size_t>(S_ + N + 2), value), S(S_) {}
    // The pointer leads into v, so it is valid only as long as this object lives and v keeps its
    // size.
    double* operator()() { return v.data() + S; }
};

TEST(SoilDumpFileName, TagsInOrderAndZeroFilledDate) {
    SoilDumpChecks theta;
    theta.theta = true;
    theta.thetaLayer = 3;
    EXPECT_EQ(SoilDumpFileName(0, theta, 12, 40, 2, 1995, 5, 7, 12, ".dmp"),
              "MPI_0_theta(3)_dump_row_12_col_40_substep_2_1995050712.dmp");
    // The name has its own order: heat comes first although its layer 2 is the last value here.
    // Layers of 0 and below are printed as they are, and hour 0 becomes 00.
    SoilDumpChecks all{true, true, -1, true, 0, true, 2};
    EXPECT_EQ(SoilDumpFileName(11, all, 3, 140, 17, 2001, 12, 31, 0, ".dmp_asc"),
              "MPI_11_heat(2)_theta(-1)_dgw_thetasnow(0)_dump_row_3_col_140_substep_17_2001123100.dmp_asc");
}

TEST(SoilDumpChecks, RangesOfBaseflowAndContents) {
    struct BaseflowCase {
        double value;
        bool fails;
        double repaired;
    } baseflows[] = {{10, false, 10}, {-10, false, -10}, {10.5, true, 10}, {-10.01, true, -10}, {0, false, 0}};
    // Both limits belong to the range: 10 and -10 pass, and a value beyond them is set to the
    // nearer limit.
    for (const auto& b : baseflows) {
        EXPECT_EQ(BaseflowOutOfRange(b.value), b.fails) << b.value;
        if (b.fails) {
            EXPECT_EQ(RepairBaseflow(b.value), b.repaired);
        }
    }

    // theta check over snow levels (S = 2) and soil layers (N = 3).
    struct ThetaCase {
        int layer;
        double value;
        bool fails;
    } thetas[] = {{2, -9999, false}, {2, -0.01, true},  {3, 0.4 + 0.001, false},
                  {3, 0.4 + 0.0011, true}, {-1, -0.5, true}, {1, 0, false}};
    // Layers 0 and below are snow levels, where -9999 marks a missing one. In a soil layer the
    // value may exceed saturation by 0.001, so 0.401 passes and 0.4011 fails.
    for (const auto& t : thetas) {
        ColumnArray theta(2, 3, 0.2), sat(2, 3, 0.4);
        theta()[t.layer] = t.value;
        // 99 is no layer of the column, so a check that fails without setting the layer is
        // noticed.
        int layer = 99;
        EXPECT_EQ(FindThetaOutOfRange(theta(), sat(), 2, 3, layer), t.fails) << t.layer << " " << t.value;
        if (t.fails) {
            EXPECT_EQ(layer, t.layer);
        }
    }
    // The first failing layer counts; the repair puts the soil layers back.
    ColumnArray theta(0, 4, 0.2), sat(0, 4, 0.4);
    theta()[2] = -0.1, theta()[4] = 0.5;
    int layer = 0;
    ASSERT_TRUE(FindThetaOutOfRange(theta(), sat(), 0, 4, layer));
    EXPECT_EQ(layer, 2);
    // The repair goes back to the bounds themselves, not to the tolerance: -0.1 becomes 0, and 0.5
    // becomes the saturation 0.4 rather than 0.401.
    RepairTheta(theta(), sat(), 4);
    EXPECT_EQ(theta()[2], 0);
    EXPECT_EQ(theta()[4], 0.4);
    EXPECT_FALSE(FindThetaOutOfRange(theta(), sat(), 0, 4, layer));
}

TEST(SoilDumpChecks, MissingSnowLayerBelowAnExistingOne) {
    ColumnArray theta(3, 2, 0.1);  // snow levels -2..0
    int layer = 0;
    EXPECT_FALSE(FindMissingSnowLayer(theta(), 3, layer));
    theta()[-2] = -9999;  // the top level missing: snow simply thinner
    EXPECT_FALSE(FindMissingSnowLayer(theta(), 3, layer));
    // Now level -2 holds snow above the empty level -1, which is a gap; the reported layer is the
    // missing one, not the one above it.
    theta()[-2] = 0.1, theta()[-1] = -9999;
    ASSERT_TRUE(FindMissingSnowLayer(theta(), 3, layer));
    EXPECT_EQ(layer, -1);
}

// Layers 1..4 at 2, 3, 4, 5 degrees before and after, the surface at 3; one
// layer changed per case. The repair clamps to the range or takes a new
// extremum back to the nearest compared value.
TEST(SoilDumpChecks, TemperatureRangeAndNewExtrema) {
    const int N = 4;
    // Layer 3 at 8 degrees is within the range of 70, but its old value is 4 and its neighbours
    // have 3 and 5, so it is a new maximum and goes back to 5. An excess of 0.0005 over 5 is
    // tolerated, while layer 1 at 3.002 is 0.002 above both the surface and layer 2 and goes back
    // to 3. The missing value -9999 is left alone.
    struct Case {
        int layer;
        double value;
        bool fails;
        double repaired;
    } cases[] = {
        {2, 71, true, 70},         {2, -70.5, true, -70},   {3, 5.0005, false, 5.0005},  // within the tolerance
        {3, 8, true, 5},           {3, -9999, false, -9999}, {1, 2.5, false, 2.5},  // between surface and layer 2
        {1, 3.002, true, 3},       {4, 6.5, true, 5},
    };
    for (const Case& cs : cases) {
        ColumnArray T(0, N, 0), Told(0, N, 0);
        for (int l = 1; l <= N; ++l) T()[l] = Told()[l] = 1.0 + l;
        T()[cs.layer] = cs.value;
        int layer = 0;
        EXPECT_EQ(FindHeatOutOfRange(T(), Told(), 0, N, 0, 3.0, layer), cs.fails) << cs.layer << " " << cs.value;
        if (cs.fails) {
            EXPECT_EQ(layer, cs.layer);
        }
        // The repair also runs on the cases that pass, where it must leave the value as it is.
        RepairHeat(T(), Told(), N, 3.0);
        EXPECT_EQ(T()[cs.layer], cs.repaired) << cs.layer << " " << cs.value;
    }
}

TEST(SoilDumpCounter, LimitDecidesFilesAndNotes) {
    std::atomic<int64_t> counter{0};
    const RepairNote notes[] = {RepairNote::kRepaired, RepairNote::kRepaired, RepairNote::kLastNote,
                                RepairNote::kNone, RepairNote::kNone};
    // The counter goes on past the limit: countAfter runs from 1 to 5, claims 1 to 3 write, and
    // the note depends on countAfter alone, with the last note at exactly 3.
    for (int i = 0; i < 5; ++i) {
        const SoilDumpDecision d = ClaimSoilDump(counter, 3);
        EXPECT_EQ(d.write, i < 3);
        EXPECT_EQ(d.countAfter, i + 1);
        EXPECT_EQ(RepairNoteFor(d.countAfter, 3), notes[i]);
    }
    // A limit of 0 means no limit: each claim writes and no repair is noted.
    std::atomic<int64_t> unlimited{0};
    for (int i = 0; i < 4; ++i) {
        const SoilDumpDecision d = ClaimSoilDump(unlimited, 0);
        EXPECT_TRUE(d.write);
        EXPECT_EQ(RepairNoteFor(d.countAfter, 0), RepairNote::kNone);
    }
    EXPECT_NE(RepairNoteText(RepairNote::kLastNote).find("continuing from now on"), std::string::npos);
    EXPECT_EQ(RepairNoteText(RepairNote::kRepaired).find("continuing"), std::string::npos);
    EXPECT_NE(CloseAfterDumpMessage().find("-closeAfterDump active"), std::string::npos);
}

// Four threads with 500 claims each must bring the counter to 2000 while just three of them may
// write. This holds only if raising the counter and reading its new value are one atomic step.
TEST(SoilDumpCounter, ThreadsNeverTakeMoreThanTheLimit) {
    std::atomic<int64_t> counter{0};
    std::atomic<int> written{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 500; ++i)
                if (ClaimSoilDump(counter, 3).write) ++written;
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(written.load(), 3);
    EXPECT_EQ(counter.load(), 2000);
}

TEST(SoilDumpFile, BinaryLayoutSizeAndOrder) {
    // The process id keeps test runs that go on at the same time out of each other's directory.
    const fs::path dir = fs::temp_directory_path() / ("soil_dump_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    struct Case {
        int N, S, n;
        bool heat, snow;
    } cases[] = {{5, 0, 1, false, false}, {3, 2, 2, true, false}, {4, 3, 1, true, true}, {2, 1, 3, false, true}};
    for (const Case& c : cases) {
        SoilDumpSnapshot d;
        d.heatOn = c.heat;
        d.snowOn = c.snow;
        d.Resize(c.N, c.S, c.n);
        d.rootLayers = 7;
        d.meanSuction = 1.5;
        d.column[0][0] = 42;  // inf at index -S
        d.first = 9;
        const std::size_t columnValues = static_cast<std::size_t>(c.N + 1 + c.S);
        // For N = 5, S = 0, n = 1 without heat and snow a column has 6 values: 28 + 16 + 14 * 6 *
        // 8 = 716 bytes, and the 48 bytes of the closing part make 764.
        std::size_t expected = 4 + 8 + 8 + 8 + (c.n + 1) * 8 + 14 * columnValues * 8;
        if (c.heat) expected += 7 * columnValues * 8 + 8;
        if (c.snow) expected += 4 * (c.S + 1) * 8 + 4 * 8;
        expected += 4 + c.n * 8 + 4 * 4 + 8 + 8 + 4;
        if (c.heat) expected += 8 + 4 + 8 + 8;
        EXPECT_EQ(d.BinarySize(), expected);
        const fs::path path = dir / "x.dmp";
        ASSERT_TRUE(WriteSoilDumpBinary(path.string(), d));
        EXPECT_EQ(fs::file_size(path), expected);
        std::ifstream f(path, std::ios::binary);
        std::vector<char> bytes((std::istreambuf_iterator<char>(f)), {});
        int32_t nr;
        double sm, inf;
        // The values are packed without padding, so a double can start at byte 4; memcpy reads it
        // without an aligned address.
        std::memcpy(&nr, bytes.data(), 4);
        std::memcpy(&sm, bytes.data() + 4, 8);
        // 28 bytes of single values and n + 1 doubles come before the first column, whose first
        // value belongs to index -S.
        std::memcpy(&inf, bytes.data() + 28 + (c.n + 1) * 8, 8);
        EXPECT_EQ(nr, 7);
        EXPECT_EQ(sm, 1.5);
        EXPECT_EQ(inf, 42);
        int32_t first;
        // Without heat the integer is the last one in the file; with heat another 8 + 4 + 8 + 8 =
        // 28 bytes follow it.
        std::memcpy(&first, bytes.data() + expected - 4 - (c.heat ? 28 : 0), 4);
        EXPECT_EQ(first, 9);
    }
    SoilDumpSnapshot d;
    d.Resize(2, 0, 1);
    // The writer does not make a missing directory but returns false.
    EXPECT_FALSE(WriteSoilDumpBinary((dir / "missing" / "x.dmp").string(), d));
    fs::remove_all(dir);
}

TEST(SoilDumpFile, TextPairsCurrentAndSnapshotValues) {
    const fs::path path = fs::temp_directory_path() / ("soil_dump_text_" + std::to_string(::getpid()));
    SoilDumpSnapshot now, old;
    now.heatOn = old.heatOn = true;
    now.Resize(2, 0, 1);
    old.Resize(2, 0, 1);
    // Index 0 is not a soil layer: the text starts with layer 1, so the 0 must not show up in the
    // lines expected below.
    now.heat[1] = {0, 1.5, 2.5};
    old.heat[1] = {0, 1, 2};
    now.surfaceTemperature = -3;
    ASSERT_TRUE(WriteSoilDumpText(path.string(), now, old, 0, 2));
    std::ifstream f(path);
    std::stringstream text;
    text << f.rdbuf();
    const std::string s = text.str();
    // The spelling is part of the file's text and has to match letter by letter.
    EXPECT_EQ(s.rfind("this file contains some values in human readabel format", 0), 0u);
    // Each line of current values is followed by a line starting with "dump." that holds the
    // snapshot's values of the same quantity.
    EXPECT_NE(s.find("     temper_sl 1.5\t2.5\t\ndump.temper_sl 1\t2\t\n"), std::string::npos);
    EXPECT_NE(s.find("    Tsurf -3\t\ndump.Tsurf 0\t\n"), std::string::npos);
    EXPECT_EQ(s.find("swes"), std::string::npos);  // no layered snow
    fs::remove(path);
}

}  // namespace
}  // namespace fluvor
