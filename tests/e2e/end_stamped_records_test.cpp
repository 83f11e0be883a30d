// Records stamped at the end of their step (min_to_int_end 0) write the last
// step of a day either as 24 h of that day or as 00 h of the next. Both end
// the day with that step: the same weather stamped either way gives the same
// annual glacier update and the same daily and monthly grids, named after the
// day that ends. The dynamic-glacier variant of the demo over 30 January to 1
// February, hourly and daily, with the update at the end of 31 January.
#include <gtest/gtest.h>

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

// The stamp of a record at the end of its step: 24 h of its day, or 00 h of
// the next.
struct Stamp {
    int year, month, day, hour;
};

Stamp EndStamp(int year, int month, int day, int hour, int stepMinutes, bool midnightAs24) {
    using namespace std::chrono;
    // The records start on 1 January; moved by 29 days, the run crosses the
    // end of the month.
    sys_days date = sys_days{std::chrono::year{year} / month / day} + days{29};
    int end = hour * 60 + stepMinutes;
    date += days{end / 1440};
    end %= 1440;
    if (end == 0 && midnightAs24) {
        date -= days{1};
        end = 1440;
    }
    const year_month_day ymd{date};
    return {static_cast<int>(ymd.year()), static_cast<int>(static_cast<unsigned>(ymd.month())),
            static_cast<int>(static_cast<unsigned>(ymd.day())), end / 60};
}

// Every record of the basin's station files stamped at its end; the first
// and last stamps.
std::pair<Stamp, Stamp> StampAtTheEnd(const fs::path& basin, int stepMinutes, bool midnightAs24) {
    std::pair<Stamp, Stamp> range{};
    bool first = true;
    for (const auto& entry : fs::directory_iterator(basin / "stations")) {
        std::string text;
        for (const std::string& line : test::SplitLines(ReadFile(entry.path().string()))) {
            std::istringstream words(line);
            int year = 0, month = 0, day = 0, hour = 0;
            if (line.empty() || !std::isdigit(static_cast<unsigned char>(line[0])) ||
                !(words >> year >> month >> day >> hour)) {
                text += line + "\n";
                continue;
            }
            const Stamp s = EndStamp(year, month, day, hour, stepMinutes, midnightAs24);
            char stamp[32];
            std::snprintf(stamp, sizeof stamp, "%04d %02d %02d %02d", s.year, s.month, s.day, s.hour);
            text += stamp + line.substr(13) + "\n";
            if (first) range.first = s;
            range.second = s;
            first = false;
        }
        test::WriteFile(entry.path().string(), text);
    }
    return range;
}

struct RunOfStamps {
    std::string glacierLines;
    int updates = 0;
    std::map<std::string, std::string> files;
};

// The basin's records stamped at their end, the last of a day as 24 h or
// 00 h, run through its update; what both must share.
RunOfStamps RunStamped(const fs::path& generated, const fs::path& dir, int stepMinutes, bool midnightAs24) {
    fs::copy(generated, dir, fs::copy_options::recursive);
    fs::create_directories(dir / "output" / "grids");
    const auto [from, to] = StampAtTheEnd(dir, stepMinutes, midnightAs24);
    std::string control = ReadFile((dir / "glacier.ctl").string());
    test::split_detail::Replace(control, "$time     # minutes from the hour of the data", "0     # minutes");
    for (const auto& [comment, value] :
         {std::pair{"start hour", from.hour}, {"start day", from.day}, {"start month", from.month},
          {"end hour", to.hour}, {"end day", to.day}, {"end month", to.month}})
        test::split_detail::SetNumberBefore(control, comment, value);
    test::split_detail::Replace(control, "30 9      # evaluation day and month", "31 1      # evaluation day and month");
    // Daily means of the temperature, monthly sums of the potential
    // evapotranspiration, daily sums of the snow storage.
    test::split_detail::Replace(control, "temp.asc  # result grid, in the output directory\n50 ",
                                "temp.asc  # result grid, in the output directory\n80 ");
    test::split_detail::Replace(control, "etp.asc   # potential evapotranspiration\n10 ",
                                "etp.asc   # potential evapotranspiration\n30 ");
    test::split_detail::Replace(control, "snowstor.asc # total snow storage\n50", "snowstor.asc # total snow storage\n40");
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
    // Daily and monthly grids, and the glacier grids the update left.
    const std::regex interval(".*_(00\\d{4}\\.\\d{2}[sm]|\\d{6}\\.(sum|mit))");
    for (const auto& entry : fs::recursive_directory_iterator(dir / "output")) {
        const std::string name = fs::relative(entry.path(), dir / "output").string();
        if (std::regex_match(name, interval) || name.rfind("grids/glacier_", 0) == 0 || (name.rfind("massbalance", 0) == 0 && name.ends_with(".asc")))
            run.files[name] = ReadFile(entry.path().string());
        // Statistics rows without their dates; the reservoir's release rule
        // (the tracer in the channels shows it) takes the day of the year of
        // the step's interval, 30 January for both stamps of its last step.
        if (name.ends_with(".sta")) {
            std::string values;
            for (const std::string& line : test::SplitLines(ReadFile(entry.path().string()))) {
                std::size_t at = 0;
                for (int column = 0; column < 4 && at != std::string::npos; ++column) at = line.find('\t', at + 1);
                values += (at == std::string::npos ? line : line.substr(at)) + "\n";
            }
            run.files[name] = values;
        }
    }
    return run;
}

TEST(EndStampedRecords, TheStepStamped24Or00EndsTheDayForTheGlaciersAndTheIntervalGrids) {
    struct Row {
        const char* what;
        int stepMinutes;
    };
    for (const Row row : {Row{"hourly", 60}, Row{"daily", 1440}}) {
        SCOPED_TRACE(row.what);
        ScratchDir dir("end-stamps");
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

        const RunOfStamps at24 = RunStamped(generated, dir.path() / "at24", row.stepMinutes, true);
        const RunOfStamps at00 = RunStamped(generated, dir.path() / "at00", row.stepMinutes, false);
        EXPECT_EQ(at24.updates, 1);
        EXPECT_EQ(at00.updates, 1);
        EXPECT_FALSE(at24.glacierLines.empty());
        EXPECT_EQ(at00.glacierLines, at24.glacierLines);
        for (const char* file : {"temp_002501.30m", "temp_002501.31m", "temp_002502.01m", "etp_202501.sum",
                                 "snowstor_002501.31s", "grids/glacier_fraction.asc", "massbalance.asc"})
            EXPECT_EQ(at24.files.count(file), 1u) << file;
        std::string differ;
        for (const auto& [name, text] : at24.files)
            if (!at00.files.count(name) || at00.files.at(name) != text) differ += name + " ";
        for (const auto& [name, text] : at00.files)
            if (!at24.files.count(name)) differ += name + " (00 only) ";
        EXPECT_EQ(differ, "");
    }
}

}  // namespace
}  // namespace fluvor
