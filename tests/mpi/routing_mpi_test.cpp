// Routing-only runs of fluvormpi64 write what fluvorvzo64 writes: the network
// lives on process 0, the other processes only take part in the exchanges.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>

#include "mpi/ridge_basin.h"
#include "mpi/run_comparison.h"
#include "support/test_support.h"

namespace fluvor {
namespace {

// The ridge basin in routing-only mode: its former run's runoff file is
// Qg.tab; routing is the [routing_model] section.
test::SmallBasin RoutingOnlyRidge(int hours, const std::string& routing) {
    test::SmallBasin basin = test::RidgeBasin(hours);
    std::string unsat = "0\n60\n";
    for (int line = 3; line <= 20; ++line) unsat += "0\n";
    basin.control.Set("[unsatzon_model]", unsat + "Qg.tab 2001\n");
    basin.control.Set("[routing_model]", routing);
    return basin;
}

TEST(RoutingMpi, RoutingOnlyRunsWriteTheFilesOfTheOpenMpProgram) {
    const int hours = 12;
    test::ScratchDir dir;
    test::SmallBasin basin = RoutingOnlyRidge(
        hours, "1\n60\n1 1000 20 2\nQstat.tab 2001\nnone.txt\n0\n0\n"
               "TG 2 (AE=1, AD=1) OL 1 (kh=1, kv=2, Bm=5, Bv=20, Tm=1, Km=30, Kv=20, I=0.001, L=9000, A=1)\n"
               "TG 3 (AE=1, AD=1) OL 2 (kh=0, kv=0, Bm=8, Bv=30, Tm=1, Km=30, Kv=20, I=0.002, L=4000, A=1)\n"
               "end of descriptions\n");
    test::WriteRidgeBasin(dir, basin, hours);
    // Columns up to 3 are zone 1, 4 to 6 zone 2 and the rest zone 3, one zone for each quoted
    // column of Qg.tab below. The comparison also takes the model domain from this grid.
    test::WriteFile(dir.file("zones.asc"),
                    test::RidgeBasinGrid([](int, int c) { return c <= 3 ? 1.0 : (c <= 6 ? 2.0 : 3.0); }));
    std::ostringstream runoff;
    runoff << "YY\tMM\tDD\tHH\t\"1\"\t\"2\"\t\"3\"\ttot_average\n";
    // One row for each hour from 0 to 11: zone 1 holds 0.2 with a peak of 4.2 at hour 3, zone 2
    // climbs from 0 to 1.1, and zone 3 stays at 0.3.
    for (int k = 0; k < hours; ++k)
        runoff << "2025\t1\t1\t" << k << "\t" << 0.2 + (k == 3 ? 4 : 0) << "\t" << 0.1 * k << "\t" << 0.3 << "\t0\n";
    test::WriteFile(dir.file("Qg.tab"), runoff.str());

    // The comparison copies dir afresh for both programs, so nothing written with 2 processes
    // reaches the runs with 3.
    for (const int processes : {2, 3}) {
        // The options are appended directly to the control file name, so the string has to begin
        // with a space.
        const test::RunComparison r =
            test::CompareWithOpenMpRun(dir.path(), "basin.ctl", "zones.asc", processes, "", {}, " -mode:routing");
        // A failed assertion here ends the test, while one inside ExpectSameOutputs only leaves
        // that helper and lets the loop go on.
        ASSERT_EQ(r.serialExit, 0) << r.output;
        test::ExpectSameOutputs(r, 3);
        // A file that neither run wrote causes no difference, and input files present in both
        // directories count towards the three, so Qstat.tab is looked for by name. Entries are
        // paths relative to the run directory, hence the search for a part of the path.
        bool qstat = false;
        for (const std::string& file : r.compared) qstat = qstat || file.find("Qstat.tab") != std::string::npos;
        EXPECT_TRUE(qstat) << processes;
    }
}

TEST(RoutingMpi, ReservoirFileOfTheMpiProgramEqualsTheOpenMpOne) {
    const int hours = 12;
    test::ScratchDir dir;
    test::SmallBasin basin = RoutingOnlyRidge(
        hours, "1\n60\n1 1000 20 2\nQstat.tab 2001\nnone.txt\n0\n0\n"
               "TG 2 (AE=1, AD=1) OL 1 (kh=1, kv=2, Bm=5, Bv=20, Tm=1, Km=30, Kv=20, I=0.001, L=9000, A=1)\n"
               "SP 4 (file = res4.txt V0 = 3e4 A0 = 5e3 W0 = 20 C0 = 0 0 0 0 0 0 0 0 0)\n"
               "end of descriptions\n");
    basin.control.Set("[abstraction_rule_reservoir_4]", "3 1 182\n0 0 0\n1e4 0.5 1\n1e6 5 9\n");
    test::WriteRidgeBasin(dir, basin, hours);
    test::WriteFile(dir.file("zones.asc"), test::RidgeBasinGrid([](int, int c) { return c <= 4 ? 1.0 : 2.0; }));
    std::ostringstream runoff;
    runoff << "YY\tMM\tDD\tHH\t\"1\"\t\"2\"\ttot_average\n";
    // Zone 1 gets 0.5 with a peak of 6.5 at hour 3, zone 2 a constant 0.4.
    for (int k = 0; k < hours; ++k) runoff << "2025\t1\t1\t" << k << "\t" << 0.5 + (k == 3 ? 6 : 0) << "\t0.4\t0\n";
    test::WriteFile(dir.file("Qg.tab"), runoff.str());

    for (const int processes : {2, 3}) {
        const test::RunComparison r =
            test::CompareWithOpenMpRun(dir.path(), "basin.ctl", "zones.asc", processes, "", {}, " -mode:routing");
        ASSERT_EQ(r.serialExit, 0) << r.output;
        test::ExpectSameOutputs(r, 3);
        // The file named on the SP line has to be among those compared, or equal outputs would say
        // nothing about the reservoir.
        bool reservoir = false;
        for (const std::string& file : r.compared) reservoir = reservoir || file.find("res4.txt") != std::string::npos;
        EXPECT_TRUE(reservoir) << processes;
    }
}

// The storage file the routing model leaves for the next run of a forecast
// chain, with both kinds of inflow into the network: a discharge read from a
// file (its value column after a decoy) and a constant one.
TEST(RoutingMpi, StorageFileAndInflowsOfTheMpiProgramEqualTheOpenMpOnes) {
    const int hours = 12;
    test::ScratchDir dir;
    const std::string channel = "(kh=1, kv=2, Bm=5, Bv=20, Tm=1, Km=30, Kv=20, I=0.001, L=6000, A=1)";
    // Adjacent literals join before + applies, so the newline ending the TG 2 line and the start
    // of the TG 3 line form one operand.
    test::SmallBasin basin = RoutingOnlyRidge(
        hours, "1\n60\n1 1000 20 2\nQstat.tab 2001\nnone.txt\n0\n0\n"
               "TG 2 (AE=1, AD=1) OL 1 " + channel + " ZL 1 (mode= extern file= inflow.txt row= 1 column= 6) " +
                   channel + "\n"
               "TG 3 (AE=1, AD=1) OL 2 " + channel + " ZL 2 (mode= constant 2) " + channel + "\n"
               "end of descriptions\n");
    test::WriteRidgeBasin(dir, basin, hours);
    test::WriteFile(dir.file("zones.asc"),
                    test::RidgeBasinGrid([](int, int c) { return c <= 3 ? 1.0 : (c <= 6 ? 2.0 : 3.0); }));
    std::ostringstream runoff, inflow;
    runoff << "YY\tMM\tDD\tHH\t\"1\"\t\"2\"\t\"3\"\ttot_average\n";
    inflow << "transfer into the network\nYY MM DD HH decoy Q\n";
    for (int k = 0; k < hours; ++k) {
        runoff << "2025\t1\t1\t" << k << "\t" << 0.2 + (k == 3 ? 4 : 0) << "\t" << 0.1 * k << "\t0.3\t0\n";
        // The sixth value is the one column= 6 asks for and repeats 1, 1.5, 2, 2.5; the decoy 99
        // is the fifth.
        inflow << "2025 1 1 " << k << " 99 " << 1.0 + 0.5 * (k % 4) << "\n";
    }
    test::WriteFile(dir.file("Qg.tab"), runoff.str());
    test::WriteFile(dir.file("inflow.txt"), inflow.str());

    std::string storage;
    const test::RunComparison r = test::CompareWithOpenMpRun(
        dir.path(), "basin.ctl", "zones.asc", 2, "",
        [&](const std::filesystem::path& run) {
            // The run directories are removed when the comparison returns, so the text is kept
            // from inside the callback. If no storage.ftz turns up, storage stays empty and the
            // check of its first lines fails.
            for (const auto& entry : std::filesystem::recursive_directory_iterator(run))
                if (entry.path().filename() == "storage.ftz") storage = test::ReadFile(entry.path().string());
        },
        " -mode:routing");
    test::ExpectSameOutputs(r, 3);
    bool compared = false;
    for (const std::string& file : r.compared) compared = compared || std::filesystem::path(file).filename() == "storage.ftz";
    EXPECT_TRUE(compared) << ::testing::PrintToString(r.compared);
    // Both inflow channels are in the file, so it holds more than the
    // tributaries' flow arrays.
    EXPECT_EQ(storage.rfind("[routing_model_v2]\n60.000 (timestep in minutes)\n", 0), 0u) << storage;
    EXPECT_NE(storage.find("external inflow"), std::string::npos) << storage;
}

}  // namespace
}  // namespace fluvor
