// Records stamped at the start of their step (min_to_int_end = the step) or
// at its end (min_to_int_end 0), the last step of a day either 24 h of that
// day or 00 h of the next: every stamping of the same weather gives the same
// run. The day of each step is the day its interval lies in, for the end of
// the day (the annual glacier update, the daily and monthly grids, named
// after the day that ends) and for every value read by the date: the snow's
// degree-day factor, the seasons of the reservoir's release rule and of the
// intake's abstraction rule, the dated irrigation events, the land-use
// parameters from the first step on, a monthly scenario and Hamon's monthly
// factors of the evapotranspiration. The dynamic-glacier variant of the demo
// over 30 January to 1 February, hourly and daily, with the update at the end
// of 31 January and the tables made to change from day to day there.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "mpi/split_run.h"
#include "support/demo_step.h"
#include "support/test_support.h"

namespace fluvor {
namespace {

namespace fs = std::filesystem;
using test::ReadFile;
using test::ScratchDir;

// How a record is stamped: at the start of its step, or at its end with the
// last of a day as 24 h of that day or as 00 h of the next.
enum class Stamping { Start, End24, End00 };

// The stamp of a record of the generator (stamped at the start of its step).
struct Stamp {
    int year, month, day, hour;
};

Stamp Restamped(int year, int month, int day, int hour, int stepMinutes, Stamping stamping) {
    using namespace std::chrono;
    // The records start on 1 January; moved by 29 days, the run crosses the
    // end of the month.
    sys_days date = sys_days{std::chrono::year{year} / month / day} + days{29};
    int end = hour * 60 + (stamping == Stamping::Start ? 0 : stepMinutes);
    date += days{end / 1440};
    end %= 1440;
    if (end == 0 && stamping == Stamping::End24) {
        date -= days{1};
        end = 1440;
    }
    const year_month_day ymd{date};
    return {static_cast<int>(ymd.year()), static_cast<int>(static_cast<unsigned>(ymd.month())),
            static_cast<int>(static_cast<unsigned>(ymd.day())), end / 60};
}

// Every record of a file of dated records (of steps of stepMinutes) stamped
// so; the first and last stamps into range.
void RestampFile(const fs::path& file, int stepMinutes, Stamping stamping, std::pair<Stamp, Stamp>* range) {
    std::string text;
    bool first = true;
    for (const std::string& line : test::SplitLines(ReadFile(file.string()))) {
        std::istringstream words(line);
        int year = 0, month = 0, day = 0, hour = 0;
        if (line.empty() || !std::isdigit(static_cast<unsigned char>(line[0])) ||
            !(words >> year >> month >> day >> hour)) {
            text += line + "\n";
            continue;
        }
        const Stamp s = Restamped(year, month, day, hour, stepMinutes, stamping);
        char stamp[32];
        std::snprintf(stamp, sizeof stamp, "%04d %02d %02d %02d", s.year, s.month, s.day, s.hour);
        text += stamp + line.substr(13) + "\n";
        if (range != nullptr && first) range->first = s;
        if (range != nullptr) range->second = s;
        first = false;
    }
    test::WriteFile(file.string(), text);
}

struct RunOfStamps {
    std::string glacierLines;
    int updates = 0;
    // Every output file, its rows without their dates.
    std::map<std::string, std::string> files;
};

// A text whose lines lose a leading date (year, month, day, hour), without
// the state's line of the last step's date.
std::string WithoutDates(const std::string& text) {
    static const std::regex date("^\\d{4}\\t *\\d+\\t *\\d+\\t *\\d+");
    std::string values;
    for (const std::string& line : test::SplitLines(text))
        if (!line.ends_with("(year, month, day, hour and minute of the last step)"))
            values += std::regex_replace(line, date, "") + "\n";
    return values;
}

// The basin's records stamped so, run with its tables made to change from
// day to day; what every stamping must share.
RunOfStamps RunStamped(const fs::path& generated, const fs::path& dir, int stepMinutes, Stamping stamping,
                       bool hamon) {
    fs::copy(generated, dir, fs::copy_options::recursive);
    fs::create_directories(dir / "output" / "grids");
    std::pair<Stamp, Stamp> range{};
    for (const auto& entry : fs::directory_iterator(dir / "stations"))
        RestampFile(entry.path(), stepMinutes, stamping, &range);
    // The observed discharges stay hourly at any step.
    RestampFile(dir / "routing" / "observed.tab", 60, stamping, nullptr);
    const auto [from, to] = range;
    std::string control = ReadFile((dir / "glacier.ctl").string());
    using test::split_detail::Replace;
    if (stamping != Stamping::Start)
        Replace(control, "$time     # minutes from the hour of the data", "0     # minutes");
    for (const auto& [comment, value] :
         {std::pair{"start hour", from.hour}, {"start day", from.day}, {"start month", from.month},
          {"end hour", to.hour}, {"end day", to.day}, {"end month", to.month}})
        test::split_detail::SetNumberBefore(control, comment, value);
    Replace(control, "30 9      # evaluation day and month", "31 1      # evaluation day and month");
    // Daily means of the temperature, monthly sums of the potential
    // evapotranspiration, daily sums of the snow storage.
    Replace(control, "temp.asc  # result grid, in the output directory\n50 ",
            "temp.asc  # result grid, in the output directory\n80 ");
    Replace(control, "etp.asc   # potential evapotranspiration\n10 ", "etp.asc   # potential evapotranspiration\n30 ");
    Replace(control, "snowstor.asc # total snow storage\n50", "snowstor.asc # total snow storage\n40");
    // Tables that change from day to day at the end of January: the
    // degree-day factor, the seasons of the reservoir's release and of the
    // intake (which then takes from any flow), dated irrigation events.
    Replace(control, "2.0 2.0 2.5 3.0 3.5 4.0 4.5 4.5 4.0 3.0 2.5 2.0   # DDF",
            "1.0 7.0 2.5 3.0 3.5 4.0 4.5 4.5 4.0 3.0 2.5 2.0   # DDF");
    Replace(control, "[abstraction_rule_reservoir_1]\n6 1 121 274", "[abstraction_rule_reservoir_1]\n6 1 31 60");
    Replace(control, "[abstraction_rule_abstraction_1]\n5 120 300 365\n0      0    0    0\n1.5    0    0    0",
            "[abstraction_rule_abstraction_1]\n5 20 45 365\n0      0    0    0\n0.001  0.5  1    3");
    Replace(control, "10 sprinkler 3 2 1.5 0.6", "10 sprinkler 1 2 1.5 0.6 3 1 30 4.0 1 31 2.0 2 1 6.0");
    // The meadows' albedo, leaf area and n-factor change from 31 January to
    // 1 February at every elevation, the temperature by a monthly scenario.
    Replace(control,
            "JulDays   = 100   140   270   310;\n  Albedo    = 0.20  0.23  0.23  0.20;\n"
            "  rsc       = 80    55    55    80;\n  LAI       = 1.0   3.0   3.0   1.5;",
            "JulDays   = 31    32    270   310;\n  Albedo    = 0.10  0.60  0.23  0.30;\n"
            "  rsc       = 80    55    55    80;\n  LAI       = 1.0   3.0   3.0   9.0;\n"
            "  n-factor  = 0.2   1.0   1.0   0.5;");
    Replace(control, "RootDepth = 0.20  0.40  0.40  0.30;\n  AltDep    = 0.025 0.025 -0.025 -0.025;",
            "RootDepth = 0.20  0.40  0.40  0.30;\n  AltDep    = 0 0 0 0;");
    Replace(control, "0         # SzenUse", "1         # SzenUse\n1         # SzenMeth: added\n1\n"
                                            "0 0 -3 9 0 0 0 0 0 0 0 0 0 0");
    // Hamon's evapotranspiration by its monthly factors.
    if (hamon)
        Replace(control, "1         # method: 1 Penman-Monteith\n1.1 1.1 1.1",
                "2         # method: 2 Hamon\n0.5 2.0 1.1");
    test::WriteFile((dir / "glacier.ctl").string(), control);
    const test::RunResult r = test::RunCommand(
        "OMP_NUM_THREADS=2 timeout 300 " + test::ShellQuote(test::ProgramPath("fluvorvzo64")) + " glacier.ctl </dev/null",
        dir);
    EXPECT_EQ(r.exitCode, 0) << r.output;
    RunOfStamps run;
    const std::string diag = test::Diagnostics(dir);
    run.updates = test::Occurrences(diag, "glaciers changed");
    const std::regex glacier("Glacier:\t[^\"]*");
    for (std::sregex_iterator m(diag.begin(), diag.end(), glacier), end; m != end; ++m)
        run.glacierLines += m->str() + "\n";
    // Grids written at a step are named by its stamp: those of one name
    // are compared in the order of their steps.
    const std::regex stepName("(.*)_\\d{8}\\.\\d{3}");
    std::map<std::string, int> steps;
    std::vector<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(dir / "output"))
        if (entry.is_regular_file()) names.push_back(fs::relative(entry.path(), dir / "output").string());
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
        std::smatch m;
        const std::string key =
            std::regex_match(name, m, stepName) ? m.str(1) + " step " + std::to_string(++steps[m.str(1)]) : name;
        run.files[key] = WithoutDates(ReadFile((dir / "output" / name).string()));
    }
    return run;
}

TEST(StampedRecords, EveryStampingOfTheSameWeatherGivesTheSameRun) {
    struct Row {
        const char* what;
        int stepMinutes;
        std::vector<Stamping> stampings;  // the first is the reference
        bool hamon = false;
    };
    const std::vector<Stamping> hourly = {Stamping::Start, Stamping::End24, Stamping::End00};
    const std::vector<Stamping> daily = {Stamping::End24, Stamping::End00};
    // Hamon's night has no evapotranspiration: his factors show at daily steps.
    for (const Row& row : {Row{"hourly", 60, hourly}, Row{"daily", 1440, daily}, Row{"daily, Hamon", 1440, daily, true}}) {
        SCOPED_TRACE(row.what);
        ScratchDir dir("stamps");
        const fs::path generated = dir.path() / "generated";
        const auto made = test::RunCommand(
            "python3 " +
                test::ShellQuote((fs::path(FLUVOR_SOURCE_DIR) / "examples" / "demo" / "generate.py").string()) +
                " --ncols 13 --nrows 10 --cellsize 2000 --hours 72 --out " + test::ShellQuote(generated.string()) +
                " --models water_works,glacier,irrigation,heat_transfer,tracer,surface_routing,dynamic_glacier",
            dir.path());
        ASSERT_EQ(made.exitCode, 0) << made.output;
        // Snow all of the first day: the glaciers grow at the update.
        std::string precipitation;
        for (const std::string& line : test::SplitLines(ReadFile((generated / "stations/precipitation.dat").string())))
            precipitation += (line.rfind("2025 01 01 ", 0) == 0 ? line.substr(0, 14) + " 1.0 1.5 2.5" : line) + "\n";
        test::WriteFile((generated / "stations/precipitation.dat").string(), precipitation);
        if (row.stepMinutes != 60) test::SetDemoStep(generated, row.stepMinutes);

        std::vector<RunOfStamps> runs;
        for (const Stamping stamping : row.stampings)
            runs.push_back(RunStamped(generated, dir.path() / ("run" + std::to_string(runs.size())), row.stepMinutes,
                                      stamping, row.hamon));
        const RunOfStamps& reference = runs.front();
        EXPECT_EQ(reference.updates, 1);
        EXPECT_FALSE(reference.glacierLines.empty());
        for (const char* file : {"temp_002501.30m", "temp_002501.31m", "temp_002502.01m", "etp_202501.sum",
                                 "snowstor_002501.31s", "grids/glacier_fraction.asc", "massbalance.asc",
                                 "intake_1.txt", "reservoir_1.txt", "irr_sw.sta", "qsnow.sta", "Qstat.tab"})
            EXPECT_EQ(reference.files.count(file), 1u) << file;
        for (std::size_t k = 1; k < runs.size(); ++k) {
            const RunOfStamps& run = runs[k];
            SCOPED_TRACE("stamping " + std::to_string(k));
            EXPECT_EQ(run.updates, 1);
            EXPECT_EQ(run.glacierLines, reference.glacierLines);
            std::string differ;
            for (const auto& [name, text] : reference.files)
                if (!run.files.count(name) || run.files.at(name) != text) differ += name + " ";
            for (const auto& [name, text] : run.files)
                if (!reference.files.count(name)) differ += name + " (not in the reference) ";
            EXPECT_EQ(differ, "");
        }
    }
}

}  // namespace
}  // namespace fluvor
