// Routing-only runs (-mode:routing): the sub-basin runoff of a former run is
// read back and routed; the discharges go to the Qstat file with their
// goodness of fit against observed ones.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "mpi/input_end_run.h"
#include "support/ascii_grid.h"
#include "support/small_basin.h"
#include "support/test_support.h"

namespace fluvor {
namespace {

using test::ScratchDir;
using test::SmallBasin;

// Three sub-basins of 2, 1 and 2 cells of 100 m: 0.02, 0.01 and 0.02 km2.
const double kArea[4] = {0.05, 0.02, 0.01, 0.02};

// Runoff in mm per step of sub-basin i in row k.
double Runoff(int k, int i) { return 0.5 + 0.25 * k + i + 0.125 * (k % 3) * i; }

// A damaged row of RunoffRows: its hour is no number.
constexpr long kDamagedRow = -1;

// The former run's statistics file of total runoff, as the soil model writes
// it: rows dated the given minutes after 2025-01-01 00:00 (kDamagedRow: a row
// that cannot be read), sub-basins 1 to 3 then the total; row k holds
// Runoff(k, i).
std::string RunoffRows(const std::vector<long>& minutes, int columns = 3) {
    std::ostringstream out;
    out << "YY\tMM\tDD\tHH";
    for (int i = 1; i <= columns; ++i) out << "\t\"" << i << "\"";
    out << "\ttot_average\ntotal runoff_submodel:unsatzon_model\n--\t--\t--\t--";
    for (int i = 1; i <= columns; ++i) out << "\t" << kArea[i] / kArea[0];
    out << "\n";
    for (std::size_t k = 0; k < minutes.size(); ++k) {
        using namespace std::chrono;
        const sys_days day = sys_days(2025y / January / 1) + days(std::max(0L, minutes[k]) / 1440);
        const year_month_day date(day);
        char text[64];
        if (minutes[k] == kDamagedRow)
            std::snprintf(text, sizeof text, "2025\t 1\t 1\tx");
        else
            std::snprintf(text, sizeof text, "%4d\t%2u\t%2u\t%2ld", static_cast<int>(date.year()),
                          static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                          minutes[k] % 1440 / 60);
        out << text;
        double total = 0;
        const int row = static_cast<int>(k);
        for (int i = 1; i <= columns; ++i) {
            out << "\t" << Runoff(row, i);
            total += Runoff(row, i) * kArea[i] / kArea[0];
        }
        out << "\t" << total << "\n";
    }
    return out.str();
}

// Hourly rows from 2025-01-01 startHour:00.
std::string RunoffFile(int rows, int startHour = 0, int columns = 3) {
    std::vector<long> minutes;
    for (int k = 0; k < rows; ++k) minutes.push_back(60L * (startHour + k));
    return RunoffRows(minutes, columns);
}

std::string UnsatSection() {
    std::string body = "0\n60\n";
    for (int line = 3; line <= 20; ++line) body += "0 # line " + std::to_string(line) + "\n";
    return body + "Qg.tab 2001 # name of the Qgstatfiles in\n";
}

SmallBasin RoutingOnlyBasin(int hours, const std::string& routing) {
    SmallBasin basin(hours);
    basin.control.Set("[output_interval]", "0\n0\n1   # discharge in m3/s\n60\nDefaultOutputDirectory = out/\n");
    basin.control.Set("[unsatzon_model]", UnsatSection());
    basin.control.Set("[routing_model]", routing);
    return basin;
}

// The grids carry the given no-data value, in their headers and in the cell
// outside the basin.
void WriteBasin(const ScratchDir& dir, const SmallBasin& basin, double nodata = -9999) {
    basin.Write(dir);
    test::WriteFile(dir.file("zones.asc"), test::AsciiGridText(3, 2, {1, 1, 2, nodata, 3, 3}, nodata));
    test::WriteFile(dir.file("dem.asc"), test::AsciiGridText(3, 2, {500, 510, 520, nodata, 530, 540}, nodata));
    std::filesystem::create_directories(dir.path() / "out");
}

// The value rows of the Qstat file: columns after the date.
std::vector<std::vector<double>> QstatRows(const ScratchDir& dir) {
    std::vector<std::vector<double>> rows;
    const auto lines = test::SplitLines(test::ReadFile(dir.file("out/Qstat.tab")));
    for (std::size_t n = 3; n < lines.size(); ++n) {
        if (lines[n].empty() || lines[n][0] == '-') break;
        std::istringstream in(lines[n]);
        double v;
        std::vector<double> row;
        while (in >> v) row.push_back(v);
        rows.push_back(std::vector<double>(row.begin() + 4, row.end()));
    }
    return rows;
}

// Writes the basin, the former run's runoff of the given hours and the
// observed discharges, routes alone and returns the Qstat rows (none when
// the run fails).
std::vector<std::vector<double>> RouteWithObservations(const ScratchDir& dir, const SmallBasin& basin, int hours,
                                                       const std::string& observed, double nodata = -9999) {
    WriteBasin(dir, basin, nodata);
    test::WriteFile(dir.file("out/Qg.tab"), RunoffFile(hours));
    test::WriteFile(dir.file("observed.txt"), observed);
    const auto r = test::RunFluvor(dir, "basin.ctl -mode:routing");
    EXPECT_EQ(r.exitCode, 0) << r.output;
    return r.exitCode == 0 ? QstatRows(dir) : std::vector<std::vector<double>>{};
}

const std::string kNoChannels =
    "1\n60\n1 1000 20 1\nQstat.tab 2001\nobserved.txt\n0\n0 offset\nend of descriptions\n";

// Nash-Sutcliffe efficiency of the simulated series s against the observed o,
// of their logarithms when asked.
double NashSutcliffe(const std::vector<double>& s, const std::vector<double>& o, bool logarithmic) {
    double mean = 0, sse = 0, sst = 0;
    const auto f = [&](double x) { return logarithmic ? std::log(x) : x; };
    for (double x : o) mean += f(x) / static_cast<double>(o.size());
    for (std::size_t n = 0; n < o.size(); ++n) {
        sse += (f(s[n]) - f(o[n])) * (f(s[n]) - f(o[n]));
        sst += (f(o[n]) - mean) * (f(o[n]) - mean);
    }
    return 1 - sse / sst;
}

// The measure of the efficiency block of a Qstat file's text in the line of
// label and time shift, for the given column (sub-basin) from 1.
double Efficiency(const std::string& text, const std::string& label, int shift, int column) {
    const std::string head = label + "\t" + std::to_string(shift) + "\t";
    const std::size_t at = text.find(head);
    EXPECT_NE(at, std::string::npos) << head << "\n" << text;
    if (at == std::string::npos) return NAN;
    std::istringstream in(text.substr(at + head.size()));
    double v = NAN;
    for (int c = 1; c <= column; ++c) in >> v;
    return v;
}

TEST(RoutingOnly, WithoutChannelsQstatIsTheInputAsDischarge) {
    ScratchDir dir;
    WriteBasin(dir, RoutingOnlyBasin(4, kNoChannels));
    test::WriteFile(dir.file("out/Qg.tab"), RunoffFile(6));
    const auto r = test::RunFluvor(dir, "basin.ctl -mode:routing");
    ASSERT_EQ(r.exitCode, 0) << r.output;
    EXPECT_NE(r.output.find("error opening observed.txt"), std::string::npos) << r.output;
    const auto rows = QstatRows(dir);
    ASSERT_EQ(rows.size(), 4u);  // the run ends at its end date
    for (int k = 0; k < 4; ++k)
        for (int i = 1; i <= 3; ++i)
            EXPECT_NEAR(rows[static_cast<std::size_t>(k)][static_cast<std::size_t>(i - 1)],
                        Runoff(k, i) * kArea[i] * 16.6666667 / 60, 1e-5)
                << "row " << k << " sub-basin " << i;

    // A file shorter than the run ends the run at its last row.
    ScratchDir shorter;
    WriteBasin(shorter, RoutingOnlyBasin(10, kNoChannels));
    test::WriteFile(shorter.file("out/Qg.tab"), RunoffFile(3));
    const auto s = test::RunFluvor(shorter, "basin.ctl -mode:routing");
    ASSERT_EQ(s.exitCode, 0) << s.output;
    EXPECT_EQ(QstatRows(shorter).size(), 3u);
}

TEST(RoutingOnly, ExternalAbstractionLowersQstatAndWritesItsFile) {
    // Sub-basin 1 loses 1 mm per step above a threshold of 0 to an abstraction
    // that leaves the basin.
    const std::string routing = "1\n60\n1 1000 20 1\nQstat.tab 2001\nobserved.txt\n0\n0 offset\n"
                                "TG 1 (AE=0.02, AD=1)\nAL 4 (modus= extern intake.txt 0 1 1 mm)\nend of descriptions\n";
    ScratchDir dir;
    WriteBasin(dir, RoutingOnlyBasin(4, routing));
    test::WriteFile(dir.file("out/Qg.tab"), RunoffFile(6));
    const auto r = test::RunFluvor(dir, "basin.ctl -mode:routing");
    ASSERT_EQ(r.exitCode, 0) << r.output;
    const auto rows = QstatRows(dir);
    ASSERT_EQ(rows.size(), 4u);
    const double rate = 1 * kArea[1] * 16.6666667 / 60;  // 1 mm per hour over sub-basin 1, m3/s
    std::string expected = "YY\tMM\tDD\tHH\tm^3/s\nabstraction_4\nYY\tMM\tDD\tHH\tm^3/s\n";
    for (int k = 0; k < 4; ++k) {
        EXPECT_NEAR(rows[static_cast<std::size_t>(k)][0], Runoff(k, 1) * kArea[1] * 16.6666667 / 60 - rate, 1e-5)
            << "row " << k;
        char row[96];
        std::snprintf(row, sizeof row, "2025\t 1\t 1\t%2d\t%lg\n", k, rate);
        expected += row;
    }
    EXPECT_EQ(test::ReadFile(dir.file("out/intake.txt")), expected);

    ScratchDir nowhere;
    std::string bad = routing;
    bad.replace(bad.find("intake.txt"), 10, "no/dir/intake.txt");
    WriteBasin(nowhere, RoutingOnlyBasin(4, bad));
    test::WriteFile(nowhere.file("out/Qg.tab"), RunoffFile(6));
    const auto n = test::RunFluvor(nowhere, "basin.ctl -mode:routing");
    EXPECT_EQ(n.exitCode, 37) << n.output;
    EXPECT_NE(n.output.find("no/dir/intake.txt for abstraction 4"), std::string::npos) << n.output;
}

TEST(RoutingOnly, ReservoirAtAnOutletWritesItsBalanceAndReleasesTheRoutedDischarge) {
    // Sub-basin 3 drains into a reservoir whose release is V / k.
    const double k = 20000;
    ScratchDir dir;
    SmallBasin basin = RoutingOnlyBasin(
        6, "1\n60\n1 1000 20 1\nQstat.tab 2001\nobserved.txt\n0\n0 offset\n"
           "TG 3 (AE=0.02, AD=1)\nSP 5 (file = res5.txt V0 = 500 A0 = 100 W0 = 10 C0 = 0 0 0 0 0 0 0 0 0)\n"
           "end of descriptions\n");
    basin.control.Set("[abstraction_rule_reservoir_5]", "2\n0 0\n1e6 " + std::to_string(1e6 / k) + "\n");
    WriteBasin(dir, basin);
    test::WriteFile(dir.file("out/Qg.tab"), RunoffFile(8));
    const auto r = test::RunFluvor(dir, "basin.ctl -mode:routing");
    ASSERT_EQ(r.exitCode, 0) << r.output;
    const auto lines = test::SplitLines(test::ReadFile(dir.file("out/res5.txt")));
    ASSERT_GE(lines.size(), 4u);
    EXPECT_EQ(lines[1], "reservoir_5");
    EXPECT_EQ(lines[0], lines[2]);
    EXPECT_EQ(lines[0].rfind("YY\tMM\tDD\tHH\tW[m]\tA[m2]\tV[m3]\tQin[m3]", 0), 0u);
    const auto qstat = QstatRows(dir);
    double volume = 500;
    int steps = 0;
    for (std::size_t n = 3; n < lines.size() && !lines[n].empty(); ++n) {
        std::istringstream in(lines[n]);
        std::vector<double> v;
        for (double x; in >> x;) v.push_back(x);
        ASSERT_GE(v.size(), 34u) << lines[n];
        if (v[0] < 1) continue;  // the initial routing passes
        const double W = v[4], V = v[6], QinM3 = v[7], QoutM3 = v[10], QoutM3s = v[12], err = v[31];
        const double Qin = Runoff(steps, 3) * kArea[3] * 1e3;  // m3 in the hour
        EXPECT_NEAR(QinM3, Qin, 1e-5 * Qin) << "step " << steps;
        // Explicit minute sub-steps of the linear storage over the hour.
        double expectedOut = 0;
        for (int s = 0; s < 60; ++s) {
            volume += Qin / 60;
            const double q = volume / k;
            volume -= q * 60;
            expectedOut += q * 60;
        }
        EXPECT_NEAR(V, volume, 1e-5 * volume) << "step " << steps;
        EXPECT_NEAR(QoutM3, expectedOut, 1e-5 * expectedOut) << "step " << steps;
        EXPECT_EQ(W, 0) << "a reservoir has no level table; step " << steps;
        EXPECT_EQ(err, 0);
        // The release is the routed discharge of the sub-basin.
        ASSERT_LT(static_cast<std::size_t>(steps), qstat.size());
        // (Qstat holds four decimals.)
        EXPECT_NEAR(qstat[static_cast<std::size_t>(steps)][2], QoutM3s, 1e-4) << "step " << steps;
        ++steps;
    }
    EXPECT_EQ(steps, 6);
}

TEST(RoutingOnly, InputFaultsEndTheRunWithTheirCodes) {
    struct Case {
        std::string name;
        std::string file;  // empty: no file
        int code;
        std::string fragment;
    };
    for (const Case& c : {
             Case{"no file", "", 1400, "separate routing with -mode:routing can only be done"},
             Case{"column missing", RunoffFile(5, 0, 2), 1410, "number of expected columns in"},
             Case{"starts later", RunoffFile(5, 2), 1420,
                  "error looking for start date 2025-01-01 00:00 (run into error at actual position: 2025-01-01 06:00)"},
         }) {
        ScratchDir dir;
        WriteBasin(dir, RoutingOnlyBasin(4, kNoChannels));
        if (!c.file.empty()) test::WriteFile(dir.file("out/Qg.tab"), c.file);
        const auto r = test::RunFluvor(dir, "basin.ctl -mode:routing");
        // The shell sees the low byte of the code; the program names it whole.
        EXPECT_EQ(r.exitCode, c.code & 0xFF) << c.name << "\n" << r.output;
        EXPECT_NE(r.output.find("Program aborted with exit code " + std::to_string(c.code)), std::string::npos)
            << c.name;
        EXPECT_NE(r.output.find(c.fragment), std::string::npos) << c.name << "\n" << r.output;
    }
}

TEST(RoutingOnly, EfficiencyBlockEqualsNashSutcliffeOfTheWrittenSeries) {
    const int hours = 24;
    // Observed discharge of sub-basin 3 in m3/s (flow control 3), one value 0
    // that the sums leave out.
    std::ostringstream obs;
    obs << "observed\nYY MM DD HH gauge\n";
    std::vector<double> observed;
    for (int k = 0; k < hours + 12; ++k) {
        const double q = k == 5 ? 0.0 : (3 + 0.3 * k + 0.125 * (k % 3) * 3) * 0.02 * 16.6666667 / 60 * (1 + 0.1 * std::sin(k));
        observed.push_back(q);
        obs << "2025 1 " << 1 + k / 24 << " " << k % 24 << " " << q << "\n";
    }
    ScratchDir dir;
    const auto rows = RouteWithObservations(
        dir,
        RoutingOnlyBasin(hours, "3\n60\n1 1000 20 1\nQstat.tab 2001\nobserved.txt\n1\n3 1\n2 offset\n"
                                "end of descriptions\n"),
        hours, obs.str());
    ASSERT_EQ(rows.size(), static_cast<std::size_t>(hours));
    // Nash-Sutcliffe over the steps after the offset with an observation above 0.
    std::vector<double> sim, ref;
    for (int k = 2; k < hours; ++k)
        if (observed[static_cast<std::size_t>(k)] > 0) {
            sim.push_back(rows[static_cast<std::size_t>(k)][2]);
            ref.push_back(observed[static_cast<std::size_t>(k)]);
        }
    const std::string text = test::ReadFile(dir.file("out/Qstat.tab"));
    // The block is written with four decimals.
    EXPECT_NEAR(Efficiency(text, "LIN. R-SQUARE", 0, 3), NashSutcliffe(sim, ref, false), 6e-5);
    EXPECT_NEAR(Efficiency(text, "LOG. R-SQUARE", 0, 3), NashSutcliffe(sim, ref, true), 6e-5);

    // An observed value beyond any river's discharge would make every measure
    // of the gauge NaN: it ends the run, named with its place.
    std::string huge = obs.str();
    const std::size_t at = huge.find("\n2025 1 1 7 ") + 12;
    huge.replace(at, huge.find('\n', at) - at, "1e9");
    ScratchDir bad;
    WriteBasin(bad, RoutingOnlyBasin(hours, "3\n60\n1 1000 20 1\nQstat.tab 2001\nobserved.txt\n1\n3 1\n2 offset\n"
                                            "end of descriptions\n"));
    test::WriteFile(bad.file("out/Qg.tab"), RunoffFile(hours));
    test::WriteFile(bad.file("observed.txt"), huge);
    const auto failed = test::RunFluvor(bad, "basin.ctl -mode:routing");
    EXPECT_EQ(failed.exitCode, 203) << failed.output;
    EXPECT_NE(failed.output.find("observed discharge 1e+09 in column 1 of observed.txt (row of 2025-01-01 07:00) lies "
                                 "beyond any river's discharge"),
              std::string::npos)
        << failed.output;
}

// The values of a channel of 1 m: no storage worth the name, it passes its
// input within the step.
const std::string kShortChannel =
    " (kh=0.01, kv=0.01, Bm=5, Bv=5, Tm=5, Km=30, Kv=30, I=0.01, L=1, A=0.02)\n";

// Sub-basin 1 is gauged and drains through a short channel (1 m, no storage
// worth the name: it passes its input within the step) into sub-basin 3,
// alone or summed with sub-basin 2. With flow control 2 and 3 the gauge's
// observation, not the simulated runoff of sub-basin 1, enters that channel:
// in mm per step as it stands (2), or in m3/s turned into mm per step over
// the 0.02 km2 of sub-basin 1, the channel's catchment area (3). A step
// without an observation (-9999) takes the simulated runoff. Qstat in mm: the
// routed value of sub-basin 3 refers to everything it drains.
TEST(RoutingOnly, ObservedDischargeIsTheChannelInputBelowTheGauge) {
    const int hours = 6;
    const double kMissing = -9999;
    // Observations of the steps; one is missing.
    const std::vector<double> observed = {0.8, 1.7, kMissing, 2.4, 0.3, 1.1};
    for (const bool summed : {false, true})
        for (const int flowControl : {2, 3}) {
            SCOPED_TRACE(std::string(summed ? "SUMTRIB 1&2" : "OL 1") + ", flow control " +
                         std::to_string(flowControl));
            // In m3/s the gauge reports a hundredth of the numbers.
            const double unit = flowControl == 2 ? 1.0 : 0.01;
            std::ostringstream obs;
            obs << "observed\nYY MM DD HH gauge\n";
            for (int k = 0; k < hours + 12; ++k) {
                const double o = k < hours ? observed[static_cast<std::size_t>(k)] : 1.0;
                obs << "2025 1 1 " << k << " " << (o > kMissing ? o * unit : o) << "\n";
            }
            ScratchDir dir;
            SmallBasin basin = RoutingOnlyBasin(
                hours, std::to_string(flowControl) +
                           "\n60\n1 1000 20 1\nQstat.tab 2001\nobserved.txt\n1\n1 1\n0 offset\n" +
                           (summed ? "TG 3 (AE=0.05, AD=1)\nSUMTRIB 1&2" : "TG 3 (AE=0.04, AD=1)\nOL 1") +
                           kShortChannel + "end of descriptions\n");
            basin.control.Set("[output_interval]", "0\n0\n0   # discharge in mm\n60\nDefaultOutputDirectory = out/\n");
            const auto rows = RouteWithObservations(dir, basin, hours, obs.str());
            ASSERT_EQ(rows.size(), static_cast<std::size_t>(hours));
            for (int k = 0; k < hours; ++k) {
                SCOPED_TRACE(k);
                const double o = observed[static_cast<std::size_t>(k)];
                // What sub-basin 1 gives its channel, mm per step over its area.
                double input = Runoff(k, 1);
                if (o > kMissing) input = flowControl == 2 ? o : o * unit * 0.06 * 60 / kArea[1];
                // Every sub-basin weighted by its share of the drained area.
                const double below =
                    summed ? (Runoff(k, 3) * kArea[3] + input * kArea[1] + Runoff(k, 2) * kArea[2]) / kArea[0]
                           : (Runoff(k, 3) * kArea[3] + input * kArea[1]) / (kArea[1] + kArea[3]);
                const auto& row = rows[static_cast<std::size_t>(k)];
                EXPECT_NEAR(row[2], below, 1e-4);
                // The gauged sub-basin itself keeps its simulated runoff.
                EXPECT_NEAR(row[0], Runoff(k, 1), 1e-4);
            }
        }
}

// Sub-basin 1 is gauged (column 1) and its observation is the input of the
// short channel into sub-basin 3, which has a gauge of its own (column 2);
// Qstat in mm. The file ends before the run does: within the rows read ahead
// when the run opens, later in the run, or before the run starts; in some
// cases gauge 1 also misses a record within the file, marked -9999 or below.
// A missing observation is missing whatever no-data value the run's grids
// carry: the channel below gauge 1 takes the simulated runoff of sub-basin 1
// at those steps, also in the ten steps whose rows were read ahead past the
// end, and neither gauge pairs a step without its own record. A shift s pairs
// the value of step k with the observation of step k + s; for k + s below 0
// the window holds the first observation, and steps past the last record are
// never paired (the comparison ends there).
TEST(RoutingOnly, AGaugeObservesNothingPastTheEndOfItsFile) {
    const int hours = 30;
    // Observations in mm per step.
    const auto observation1 = [](int k) { return Runoff(k, 1) * (1 + 0.15 * std::sin(1.3 * k)); };
    const auto observation3 = [](int k) {
        return (Runoff(k, 3) * kArea[3] + Runoff(k, 1) * kArea[1]) / (kArea[1] + kArea[3]) *
               (1 + 0.12 * std::cos(0.9 * k));
    };
    // Area behind each gauge, km2: sub-basin 1 alone, everything element 3 drains.
    const double gaugeArea[4] = {0, kArea[1], 0, kArea[1] + kArea[3]};
    struct Case {
        int last;       // step of the last record, -1 before the run
        int missing;    // step whose record gauge 1 misses, -1 none
        double marker;  // what the file holds there
        double nodata;  // of the run's grids
        int flowControl;
    };
    for (const Case& c : {Case{5, -1, 0, -9999, 2}, Case{14, -1, 0, -9999, 2}, Case{-1, -1, 0, -9999, 2},
                          Case{14, 3, -9999, -99999, 2}, Case{14, 3, -9999, -99999, 3},
                          Case{5, 2, -12345, -3.4e38, 3}, Case{14, 8, -9999, -9999, 3}}) {
        SCOPED_TRACE("last record at step " + std::to_string(c.last) + ", gauge 1 missing at " +
                     std::to_string(c.missing) + ", no-data value " + std::to_string(c.nodata) + ", flow control " +
                     std::to_string(c.flowControl));
        // What the file holds for an observation in mm of gauge g: m3/s with
        // flow control 3.
        const auto recorded = [&](double mm, int g) {
            return c.flowControl == 2 ? mm : mm * gaugeArea[g] * 1e3 / 3600;
        };
        const auto has = [&](int k, int g) { return k >= 0 && k <= c.last && !(g == 1 && k == c.missing); };
        std::ostringstream obs;
        obs.precision(12);
        obs << "observed\nYY MM DD HH gauge1 gauge3\n";
        for (int k = -3; k <= c.last; ++k)
            obs << (k < 0 ? "2024 12 31 " : "2025 1 1 ") << (k + 24) % 24 << " "
                << (k == c.missing ? c.marker : recorded(observation1(k), 1)) << " "
                << recorded(observation3(k), 3) << "\n";
        ScratchDir dir;
        SmallBasin basin =
            RoutingOnlyBasin(hours, std::to_string(c.flowControl) +
                                        "\n60\n1 1000 20 1\nQstat.tab 2001\nobserved.txt\n2\n1 1\n3 2\n"
                                        "0 offset\nTG 3 (AE=0.04, AD=1)\nOL 1" +
                                        kShortChannel + "end of descriptions\n");
        basin.control.Set("[output_interval]", "0\n0\n0   # discharge in mm\n60\nDefaultOutputDirectory = out/\n");
        const auto rows = RouteWithObservations(dir, basin, hours, obs.str(), c.nodata);
        ASSERT_EQ(rows.size(), static_cast<std::size_t>(hours));

        // Routed discharge in mm of gauge g at step k: sub-basin 1 keeps its
        // runoff, sub-basin 3 adds what the channel brings, weighted by area.
        const auto routed = [&](int k, int g) {
            if (g == 1) return Runoff(k, 1);
            // The channel input from an observation in m3/s: mm per step
            // over the channel's catchment area of 0.02 km2.
            const double o = recorded(observation1(k), 1);
            const double input = !has(k, 1)            ? Runoff(k, 1)
                                 : c.flowControl == 2 ? o
                                                      : o * 0.06 * 60 / 0.02;
            return (Runoff(k, 3) * kArea[3] + input * kArea[1]) / (kArea[1] + kArea[3]);
        };
        for (int k = 0; k < hours; ++k) {
            SCOPED_TRACE("step " + std::to_string(k));
            EXPECT_NEAR(rows[static_cast<std::size_t>(k)][0], routed(k, 1), 1e-4);
            EXPECT_NEAR(rows[static_cast<std::size_t>(k)][2], routed(k, 3), 1e-4);
        }

        // The observation of gauge g at step k as the sums take it, in mm:
        // m3/s over the gauge's area times 60 / 16.6666667 minutes.
        const auto observedMm = [&](int k, int g) {
            const double o = g == 1 ? recorded(observation1(k), 1) : recorded(observation3(k), 3);
            return c.flowControl == 2 ? o : o * 60 / (gaugeArea[g] * 16.6666667);
        };
        const std::string text = test::ReadFile(dir.file("out/Qstat.tab"));
        for (const int g : {1, 3})
            for (int shift = -10; shift <= 10; ++shift) {
                SCOPED_TRACE("gauge " + std::to_string(g) + ", shift " + std::to_string(shift));
                std::vector<double> sim, ref;
                for (int k = 0; k <= c.last; ++k) {
                    const int at = std::max(0, k + shift);
                    if (!has(at, g)) continue;
                    sim.push_back(routed(k, g));
                    ref.push_back(observedMm(at, g));
                }
                for (const bool logarithmic : {false, true}) {
                    const std::string label = logarithmic ? (shift == 0 ? "LOG. R-SQUARE" : "log. R-square")
                                                          : (shift == 0 ? "LIN. R-SQUARE" : "lin. R-square");
                    // Fewer than three pairs give no measure, nor do
                    // observations that do not vary (all the first one).
                    if (sim.size() < 3 || std::equal(ref.begin() + 1, ref.end(), ref.begin())) {
                        EXPECT_EQ(Efficiency(text, label, shift, g), -9999) << label;
                        continue;
                    }
                    // The block has four decimals.
                    EXPECT_NEAR(Efficiency(text, label, shift, g), NashSutcliffe(sim, ref, logarithmic), 6e-5)
                        << label;
                }
            }
    }
}

// Each valid cell of an ASCII grid numbered 1, 2, ... in row order (value
// "number"), or set to value; returns how many cells are valid.
int RenumberCells(const std::string& file, const std::string& value) {
    std::istringstream in(test::ReadFile(file));
    std::string out, line;
    for (int header = 0; header < 6 && std::getline(in, line); ++header) out += line + "\n";
    int count = 0;
    for (std::string cell; in >> cell;) {
        if (cell != "-9999") cell = value == "number" ? std::to_string(++count) : value;
        out += cell + " ";
    }
    test::WriteFile(file, out + "\n");
    return count;
}

void ReplaceIn(std::string& text, const std::string& from, const std::string& to) {
    const std::size_t at = text.find(from);
    ASSERT_NE(at, std::string::npos) << from;
    text.replace(at, from.size(), to);
}

// A section's text, from its header up to the next section.
std::string SectionOf(const std::string& text, const std::string& name) {
    const std::size_t at = text.find(name);
    if (at == std::string::npos) return "";
    const std::size_t next = text.find("\n[", at);
    return text.substr(at, next == std::string::npos ? std::string::npos : next + 1 - at);
}

// No channels in the demo's routing section: each sub-basin's discharge is
// its runoff.
void RemoveChannels(std::string& control) {
    const std::size_t channels = control.find("TG 3 (AE");
    ASSERT_NE(channels, std::string::npos);
    const std::size_t next = control.find("\n[", channels);
    control.erase(channels, next == std::string::npos ? std::string::npos : next - channels);
}

// The discharge rows of a Qstat file's text: the columns after the date.
std::vector<std::vector<double>> DischargeRows(const std::string& text) {
    std::vector<std::vector<double>> values;
    for (const auto& row : test::NumberRows(text, 3)) {
        if (row.size() < 4) break;
        values.emplace_back(row.begin() + 4, row.end());
    }
    return values;
}

// The statistics file carries the runoff rounded: a discharge routed alone
// may differ from the run's by one unit of the last digit Qstat writes
// (1e-5 m3/s).
void ExpectSameDischarges(const std::vector<std::vector<double>>& routed,
                          const std::vector<std::vector<double>>& expected) {
    ASSERT_EQ(routed.size(), expected.size());
    for (std::size_t k = 0; k < routed.size(); ++k) {
        ASSERT_EQ(routed[k].size(), expected[k].size()) << "row " << k;
        for (std::size_t i = 0; i < routed[k].size(); ++i)
            EXPECT_NEAR(routed[k][i], expected[k][i], 1.01e-5) << "row " << k << ", sub-basin " << i + 1;
    }
}

TEST(RoutingOnly, TheRunoffStatisticsOfABasinOfManySubbasinsRouteAsInTheFullRun) {
    // The demo's generator on 30 x 30 cells of 500 m, a day of weather; each
    // cell of the valley its own sub-basin, so the soil model's runoff
    // statistics carry an area-share line of some 6000 characters.
    ScratchDir dir("routing-many");
    const std::filesystem::path basin = dir.path() / "basin";
    const auto made = test::RunCommand(
        "python3 " + test::ShellQuote(std::string(FLUVOR_SOURCE_DIR) + "/examples/demo/generate.py") +
            " --ncols 30 --nrows 30 --cellsize 500 --hours 24 --models '' --out " + test::ShellQuote(basin.string()),
        dir.path());
    ASSERT_EQ(made.exitCode, 0) << made.output;
    const int subbasins = RenumberCells((basin / "grids/zones.asc").string(), "number");
    ASSERT_GT(subbasins, 500);
    // One flow-time zone in every sub-basin of one cell.
    RenumberCells((basin / "grids/flow_times.asc").string(), "0");

    const std::string codes = "1 " + std::to_string(subbasins);
    std::string full = test::ReadFile((basin / "demo.ctl").string());
    ReplaceIn(full, "1 4       # sub-basin codes: one group, 1 to 4", codes);
    // The soil model's per-sub-basin parameters: sub-basin 1's for all but
    // the last.
    const std::size_t table = full.find("1 2 3 4   # sub-basin codes");
    ASSERT_NE(table, std::string::npos);
    full.replace(table, full.find("0         # readgrid", table) - table,
                 codes + "\n3 6\n40 70\n1 1\n0.5 0.5\n0.02 0.02\n0.2 0.2\n");
    RemoveChannels(full);
    test::WriteFile((basin / "demo.ctl").string(), full);
    std::filesystem::create_directories(basin / "output" / "grids");
    const std::string program = test::ShellQuote(test::ProgramPath("fluvorvzo64"));
    const auto fullRun = test::RunCommand(program + " demo.ctl </dev/null", basin);
    ASSERT_EQ(fullRun.exitCode, 0) << fullRun.output;
    const std::string fullQstat = test::ReadFile((basin / "output/Qstat.tab").string());

    // Routing alone on the runoff statistics the full run wrote (qg.sta,
    // every step), with the full run's routing section.
    std::string routing = test::ReadFile((basin / "routing.ctl").string());
    ReplaceIn(routing, "runoff.tab 0 ", "qg.sta 0 ");
    ReplaceIn(routing, SectionOf(routing, "[routing_model]"), SectionOf(full, "[routing_model]"));
    test::WriteFile((basin / "routing.ctl").string(), routing);
    std::filesystem::remove(basin / "output/Qstat.tab");
    const auto alone = test::RunCommand(program + " routing.ctl -mode:routing </dev/null", basin);
    ASSERT_EQ(alone.exitCode, 0) << alone.output;

    const auto expected = DischargeRows(fullQstat),
               routed = DischargeRows(test::ReadFile((basin / "output/Qstat.tab").string()));
    ASSERT_EQ(routed.size(), 24u);
    ASSERT_GE(routed[0].size(), static_cast<std::size_t>(subbasins));
    ExpectSameDischarges(routed, expected);
}

// A run with the surface routing on (the demo's models): its channels
// receive the surface routing's total runoff (qgsr.sta), not the soil
// model's (qg.sta). The run's own control file routes alone as it is (every
// model but the routing off, the regional superposition too), with a
// WARNING that it takes the soil model's file and naming the one the
// channels received and routing.ctl's form. A routing control file naming
// qgsr.sta, written every step, gives the run's discharges; one with an
// InitialStateDirectory says that routing alone reads no state.
TEST(RoutingOnly, WithTheSurfaceRoutingOnItsRunoffRoutesAsInTheFullRun) {
    ScratchDir dir("routing-surface");
    const std::filesystem::path basin = dir.path() / "basin";
    const auto made = test::RunCommand(
        "python3 " + test::ShellQuote(std::string(FLUVOR_SOURCE_DIR) + "/examples/demo/generate.py") +
            " --ncols 20 --nrows 16 --cellsize 500 --hours 48 --models surface_routing --out " +
            test::ShellQuote(basin.string()),
        dir.path());
    ASSERT_EQ(made.exitCode, 0) << made.output;
    std::string full = test::ReadFile((basin / "demo.ctl").string());
    ASSERT_NE(SectionOf(full, "[RegionalSuperposition]").find("1         # flow control: on"), std::string::npos);
    RemoveChannels(full);
    ReplaceIn(full, "qgsr.sta 4024", "qgsr.sta 2001");
    test::WriteFile((basin / "demo.ctl").string(), full);
    std::filesystem::create_directories(basin / "output" / "grids");
    const std::string program = test::ShellQuote(test::ProgramPath("fluvorvzo64"));
    const auto fullRun = test::RunCommand(program + " demo.ctl </dev/null", basin);
    ASSERT_EQ(fullRun.exitCode, 0) << fullRun.output;
    const auto expected = DischargeRows(test::ReadFile((basin / "output/Qstat.tab").string()));
    ASSERT_EQ(expected.size(), 48u);

    const auto own = test::RunCommand(program + " demo.ctl -mode:routing </dev/null", basin);
    EXPECT_EQ(own.exitCode, 0) << own.output;
    EXPECT_NE(own.output.find("routing alone routes the runoff in output/qg.sta (the total-runoff line of "
                              "[unsatzon_model]), the soil model's, but this control file has the surface routing "
                              "on ([SurfaceRoutingModel]): the channels of its run received the surface routing's "
                              "total runoff (output/qgsr.sta)"),
              std::string::npos)
        << own.output;
    EXPECT_NE(own.output.find("like the demo's routing.ctl"), std::string::npos) << own.output;
    // What the soil model's file gives is not what the channels received.
    const auto soilRouted = DischargeRows(test::ReadFile((basin / "output/Qstat.tab").string()));
    ASSERT_EQ(soilRouted.size(), expected.size());
    double largest = 0;
    for (std::size_t k = 0; k < expected.size(); ++k)
        for (std::size_t i = 0; i < expected[k].size(); ++i)
            largest = std::max(largest, std::abs(soilRouted[k][i] - expected[k][i]));
    EXPECT_GT(largest, 1e-3);

    std::string routing = test::ReadFile((basin / "routing.ctl").string());
    ReplaceIn(routing, "runoff.tab 0 ", "qgsr.sta 0 ");
    ReplaceIn(routing, SectionOf(routing, "[routing_model]"), SectionOf(full, "[routing_model]"));
    ReplaceIn(routing, "DefaultOutputDirectory = output/", "InitialStateDirectory = ./\nDefaultOutputDirectory = output/");
    test::WriteFile((basin / "routing.ctl").string(), routing);
    const auto alone = test::RunCommand(program + " routing.ctl -mode:routing </dev/null", basin);
    ASSERT_EQ(alone.exitCode, 0) << alone.output;
    EXPECT_EQ(alone.output.find("routing alone routes the runoff in"), std::string::npos) << alone.output;
    EXPECT_NE(alone.output.find("routing alone reads no stored state, none in InitialStateDirectory = ./ "
                                "either (it gives the grids read only): the channels start from the runoff of the "
                                "first record taken (2025-01-01 00:00 in output/qgsr.sta)"),
              std::string::npos)
        << alone.output;
    ExpectSameDischarges(DischargeRows(test::ReadFile((basin / "output/Qstat.tab").string())), expected);
}

// The body of [model_time] from 2025-01-01 00:00 to the given minutes later.
std::string ModelTimeTo(long minutes) {
    using namespace std::chrono;
    const year_month_day date(sys_days(2025y / January / 1) + days(minutes / 1440));
    return "0\n1\n1\n2025\n" + std::to_string(minutes % 1440 / 60) + "\n" + std::to_string(unsigned(date.day())) +
           "\n" + std::to_string(unsigned(date.month())) + "\n" + std::to_string(int(date.year())) + "\n";
}

// Rows of 3 sub-basins and the total that the reader of the runoff file
// buffers at a time.
constexpr long kRowsPerBlock = 1000000 / (8 * 4 + 16);

std::vector<long> Steps(long count, long stepMinutes) {
    std::vector<long> minutes;
    for (long k = 0; k < count; ++k) minutes.push_back(k * stepMinutes);
    return minutes;
}

// A runoff file that ends before the end date ends the run with its last
// record as the end date does: every file the run writes (the discharges with
// their goodness of fit, the reservoir's balance, the stored states) the same
// to the byte as the run whose end date is that record, with a WARNING naming
// the file and its last record; the last record is never taken twice, also
// where the file ends with a block of rows the reader buffers. Daily records
// stamped 00:00 end with the end day's record under the end hour 23 as under
// the end hour 0.
TEST(RoutingOnly, ARunoffFileEndingEarlyEndsTheRunAsItsEndDate) {
    struct Case {
        const char* what;
        long step;                   // minutes
        std::vector<long> cutRows;   // of the run whose file ends early
        long cutEnd;                 // its end date, minutes from the start
        std::vector<long> rows;      // of the run that ends at its end date
        long end;
        const char* warning;         // of the first run; none: no WARNING
    };
    const Case cases[] = {
        {"hourly, the file ends at 5:00", 60, Steps(6, 60), 600, Steps(12, 60), 300,
         "the data of routing_model end with the record of 1.1.2025 5:00 in output/Qg.tab, line 9, before the end "
         "of the run (1.1.2025 10:00)"},
        {"the file ends with a block", 60, Steps(kRowsPerBlock, 60), 60 * (kRowsPerBlock + 4), Steps(kRowsPerBlock, 60),
         60 * (kRowsPerBlock - 1),
         "the data of routing_model end with the record of 19.5.2027 0:00 in output/Qg.tab, line 20836"},
        {"daily records, end hour 23 against end hour 0", 1440, Steps(10, 1440), 4 * 1440 + 23 * 60,
         Steps(10, 1440), 4 * 1440, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string routing = "3\n" + std::to_string(c.step) +
                                    "\n1 1000 20 1\nQstat.tab 2001\nobserved.txt\n1\n3 1\n0 offset\n"
                                    "TG 3 (AE=0.02, AD=1)\nSP 5 (file = res5.txt V0 = 500 A0 = 100 W0 = 10 C0 = 0 0 0 "
                                    "0 0 0 0 0 0)\nend of descriptions\n";
        // Observed discharge of sub-basin 3 at every record of the longer file.
        std::string observed = "observed\nYY MM DD HH gauge\n";
        const std::string longer = RunoffRows(c.rows);
        for (std::size_t at = longer.find("\n2025"); at != std::string::npos && at + 1 < longer.size();
             at = longer.find('\n', at + 1)) {
            std::istringstream row(longer.substr(at + 1, longer.find('\n', at + 1) - at - 1));
            long y, mo, d, hh;
            double q1;
            row >> y >> mo >> d >> hh >> q1;
            observed += std::to_string(y) + " " + std::to_string(mo) + " " + std::to_string(d) + " " +
                        std::to_string(hh) + " " + std::to_string(0.8 * q1) + "\n";
        }
        ScratchDir cut("cut"), reference("reference");
        for (const auto& [dir, rows, end] :
             {std::tuple{&cut, &c.cutRows, c.cutEnd}, std::tuple{&reference, &c.rows, c.end}}) {
            SmallBasin basin = RoutingOnlyBasin(1, routing);
            basin.control.Set("[output_interval]", "0\n0\n1\n60\nDefaultOutputDirectory = output/\n");
            basin.control.Set("[model_time]", ModelTimeTo(end));
            basin.control.Set("[abstraction_rule_reservoir_5]", "2\n0 0\n1e6 50\n");
            basin.control.Set("[routing_model]", routing);
            basin.Write(*dir);
            test::WriteFile(dir->file("zones.asc"), test::AsciiGridText(3, 2, {1, 1, 2, -9999, 3, 3}));
            test::WriteFile(dir->file("dem.asc"), test::AsciiGridText(3, 2, {500, 510, 520, -9999, 530, 540}));
            std::filesystem::create_directories(dir->path() / "output");
            test::WriteFile(dir->file("output/Qg.tab"), RunoffRows(*rows));
            test::WriteFile(dir->file("observed.txt"), observed);
            const auto r = test::RunFluvor(*dir, "basin.ctl -mode:routing");
            ASSERT_EQ(r.exitCode, 0) << r.output;
            std::filesystem::remove(dir->path() / "output/Qg.tab");
        }
        const std::string diagnostics = test::Diagnostics(cut.path());
        if (c.warning)
            EXPECT_NE(diagnostics.find(std::string("level=\"2\" description= \"") + c.warning),
                      std::string::npos)
                << diagnostics;
        else
            EXPECT_EQ(diagnostics.find("level=\"2\""), std::string::npos) << diagnostics;
        EXPECT_EQ(test::Diagnostics(reference.path()).find("level=\"2\""), std::string::npos);
        int compared = 0;
        EXPECT_EQ(test::DifferentOutputs(cut.path(), reference.path(), compared), std::vector<std::string>{});
        EXPECT_GE(compared, 3);
    }
}

// Every record of the runoff file the run reads follows the one before by the
// model's time step: a gap, a repeated or swapped record, or records of
// another step are refused at the first such record with 52, naming the
// file, the line and both dates. A record after the end date is not read; a
// row the run needs that cannot be read ends it with 1400, naming its line.
TEST(RoutingOnly, RunoffRecordsOutOfStepAreRefusedWith52) {
    const long h = 60;
    struct Case {
        const char* what;
        std::vector<long> minutes;
        int hours;  // of the run
        int code;
        std::string expected;  // empty: the run passes
    };
    std::vector<long> acrossMidnight = Steps(24, h);
    acrossMidnight.push_back(25 * h);
    std::vector<long> damagedLater = Steps(kRowsPerBlock + 1, h);
    damagedLater.push_back(kDamagedRow);
    const std::string damagedLine = std::to_string(4 + kRowsPerBlock + 1);
    const Case cases[] = {
        {"a gap", {0, h, 3 * h, 4 * h, 5 * h}, 5, 52,
         "out/Qg.tab, line 6: the record of 1.1.2025 3:00 does not follow the record of 1.1.2025 1:00 by the time "
         "step of 60 minutes"},
        {"a repeat", {0, h, h, 2 * h, 3 * h}, 5, 52,
         "out/Qg.tab, line 6: the record of 1.1.2025 1:00 does not follow the record of 1.1.2025 1:00"},
        {"a swap", {0, h, 3 * h, 2 * h, 4 * h}, 5, 52,
         "out/Qg.tab, line 6: the record of 1.1.2025 3:00 does not follow the record of 1.1.2025 1:00"},
        {"records two hours apart", {0, 2 * h, 4 * h, 6 * h}, 4, 52,
         "out/Qg.tab, line 5: the record of 1.1.2025 2:00 does not follow the record of 1.1.2025 0:00 by the time "
         "step of 60 minutes"},
        {"a gap across midnight", acrossMidnight, 27, 52,
         "out/Qg.tab, line 28: the record of 2.1.2025 1:00 does not follow the record of 1.1.2025 23:00"},
        {"a gap after the end date", {0, h, 2 * h, 3 * h, 5 * h}, 4, 0, ""},
        {"a damaged row", {0, h, kDamagedRow, 3 * h}, 4, 1400,
         "error reading file out/Qg.tab, line 6: a date field or a value is no number"},
        {"a damaged row after the first block of rows", damagedLater, static_cast<int>(kRowsPerBlock) + 5, 1400,
         "error reading file out/Qg.tab, line " + damagedLine + ": a date field"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchDir dir;
        SmallBasin basin = RoutingOnlyBasin(1, kNoChannels);
        basin.control.Set("[model_time]", ModelTimeTo(60L * (c.hours - 1)));
        WriteBasin(dir, basin);
        test::WriteFile(dir.file("out/Qg.tab"), RunoffRows(c.minutes));
        const auto r = test::RunFluvor(dir, "basin.ctl -mode:routing");
        EXPECT_EQ(r.exitCode, c.code & 0xFF) << r.output;
        if (c.expected.empty()) {
            EXPECT_EQ(QstatRows(dir).size(), static_cast<std::size_t>(c.hours));
            continue;
        }
        EXPECT_NE(r.output.find(c.expected), std::string::npos) << r.output;
        EXPECT_NE(r.output.find("Program aborted with exit code " + std::to_string(c.code)), std::string::npos);
    }
}

}  // namespace
}  // namespace fluvor
