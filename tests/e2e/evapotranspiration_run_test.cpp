// The demo basin with Penman-Monteith and the canopy store, run as a user
// runs it: a year of daily steps gives potential evapotranspiration of a
// plausible size in summer and winter, a month of hourly steps closes the
// water balance of the canopy in every cell, and data in UTC for a basin far
// from Greenwich see the same sun as the data in the basin's local time.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "mpi/demo_basin.h"
#include "support/ascii_grid.h"
#include "support/test_support.h"

namespace fluvor {
namespace {

namespace fs = std::filesystem;
using test::AsciiGrid;
using test::ReadDoubleGrid;
using test::ReadFile;
using test::RunCommand;
using test::ScratchDir;
using test::ShellQuote;
using test::WriteFile;

const fs::path kDemo = fs::path(FLUVOR_SOURCE_DIR) / "examples" / "demo";

// The control file with each (what, with) replaced once; what must occur.
void EditControl(const fs::path& control, const std::vector<std::pair<std::string, std::string>>& edits) {
    std::string text = ReadFile(control.string());
    for (const auto& [what, with] : edits) {
        const auto at = text.find(what);
        ASSERT_NE(at, std::string::npos) << what;
        text.replace(at, what.size(), with);
    }
    WriteFile(control.string(), text);
}

// Grids in float64, so that sums compare to rounding.
const std::pair<std::string, std::string> kDoubleGrids = {"DefaultOutputDirectory = output/",
                                                          "DefaultOutputDirectory = output/\nWriteDoubleGrids = 1"};

double DomainMean(const AsciiGrid& g) {
    double sum = 0;
    int cells = 0;
    for (double v : g.values)
        if (v != g.nodata) sum += v, ++cells;
    EXPECT_GT(cells, 1000);
    return sum / cells;
}

// Plausibility of Penman-Monteith on the demo basin, a valley at 47 N from
// 450 m to about 2500 m, from a run of daily steps (the demo's weather as
// daily means and sums). FAO-56 grass reference evapotranspiration of the
// lowlands north of the Alps is about 3.5 to 4.5 mm/day in July and 0.2 to
// 0.5 mm/day in January; forest with its low canopy resistance may exceed
// grass a little in summer, while the cooler, upper half of the basin
// evaporates less. A basin mean in July between 2 and 6 mm/day and in January
// below 1.5 mm/day (low sun, short days, air near saturation) is the range
// a sound model must reach; a fault in units (W against Wh, a day taken as an
// hour), in the day and night parts or in the radiation falls outside it.
TEST(EvapotranspirationRun, DailyDemoPotentialEvapotranspirationIsPlausible) {
    ScratchDir dir("daily-demo");
    const fs::path basin = dir.path() / "basin";
    // January to July: the months compared, not the demo's whole year.
    const auto made = RunCommand("python3 " + ShellQuote((kDemo / "generate.py").string()) +
                                     " --daily --hours " + std::to_string(212 * 24) + " --out " +
                                     ShellQuote(basin.string()),
                                 dir.path());
    ASSERT_EQ(made.exitCode, 0) << made.output;
    fs::create_directories(basin / "output" / "grids");
    // Monthly means of the potential evapotranspiration grid (mm per daily step).
    ASSERT_NO_FATAL_FAILURE(EditControl(
        basin / "demo.ctl", {kDoubleGrids, {"etp.asc   # potential evapotranspiration\n10 ", "etp.asc\n70 "}}));
    const auto run = RunCommand(ShellQuote(test::ProgramPath("fluvorvzo64")) + " demo.ctl </dev/null", basin);
    ASSERT_EQ(run.exitCode, 0) << run.output;
    const double january = DomainMean(ReadDoubleGrid((basin / "output" / "etp_202501.mit").string()));
    const double july = DomainMean(ReadDoubleGrid((basin / "output" / "etp_202507.mit").string()));
    EXPECT_GT(july, 2.0);
    EXPECT_LT(july, 6.0);
    EXPECT_GT(january, 0.0);
    EXPECT_LT(january, 1.5);
}

// Over 30 days of hourly steps, in every cell: the precipitation that reached
// the canopy = throughfall + interception evaporation + what the store holds
// at the end (it starts empty).
TEST(EvapotranspirationRun, CanopyWaterBalanceOfEveryCellOverThirtyDays) {
    ScratchDir dir("canopy-balance");
    test::CopyShortDemoBasin(dir, 30);
    // The store written once at the end of the run. Without the snow cover
    // the canopy takes the precipitation itself.
    ASSERT_NO_FATAL_FAILURE(EditControl(
        dir.path() / "demo.ctl", {kDoubleGrids,
                                  {"si.asc            # interception storage\n0\n", "si.asc\n3\n"},
                                  {"[snow_model]\n1         # flow control: on", "[snow_model]\n0"}}));
    const auto run = RunCommand(ShellQuote(test::ProgramPath("fluvorvzo64")) + " demo.ctl </dev/null", dir.path());
    ASSERT_EQ(run.exitCode, 0) << run.output;
    const fs::path out = dir.path() / "output";
    const AsciiGrid precipitation = ReadDoubleGrid((out / "precip.sum").string());
    const AsciiGrid throughfall = ReadDoubleGrid((out / "throughfall.sum").string());
    const AsciiGrid evaporation = ReadDoubleGrid((out / "ei.sum").string());
    const AsciiGrid storage = ReadDoubleGrid((out / "si.asc").string());
    ASSERT_EQ(precipitation.values.size(), storage.values.size());
    int cells = 0, evaporating = 0, holding = 0;
    double total = 0;
    for (std::size_t k = 0; k < precipitation.values.size(); ++k) {
        const double p = precipitation.values[k];
        if (p == precipitation.nodata) continue;
        ++cells;
        total += p;
        const double e = evaporation.values[k], s = storage.values[k];
        evaporating += e > 0;
        holding += s > 0;
        EXPECT_NEAR(p, throughfall.values[k] + e + s, 1e-9 * std::max(p, 1.0)) << "cell " << k;
    }
    // The month is wet and the canopy both evaporates and holds water: the
    // balance is not met trivially.
    EXPECT_GT(cells, 1000);
    EXPECT_GT(total / cells, 50.0);
    EXPECT_GT(evaporating, cells / 2);
    EXPECT_GT(holding, 0);
}

// Days from 1970-01-01 to a date of the Gregorian calendar.
long DaysFromCivil(long y, long m, long d) {
    y -= m <= 2;
    const long era = (y >= 0 ? y : y - 399) / 400;
    const long yoe = y - era * 400;
    const long doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    return era * 146097 + yoe * 365 + yoe / 4 - yoe / 100 + doy - 719468;
}

// "YYYY MM DD HH" of the hour h hours after 1970-01-01 00:00.
std::string HourStamp(long h) {
    long z = (h >= 0 ? h : h - 23) / 24 + 719468;
    const int hour = static_cast<int>(h - (z - 719468) * 24);
    const long era = (z >= 0 ? z : z - 146096) / 146097;
    const long doe = z - era * 146097;
    const long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const long mp = (5 * doy + 2) / 153;
    const long d = doy - (153 * mp + 2) / 5 + 1;
    const long m = mp + (mp < 10 ? 3 : -9);
    char text[96];
    std::snprintf(text, sizeof text, "%04ld %02ld %02ld %02d", yoe + era * 400 + (m <= 2), m, d, hour);
    return text;
}

// Rewrites the station files of a basin: each record's date, as hours
// since 1970-01-01 00:00, becomes the text restamp gives (no text: the record
// is dropped); the other lines become what header gives.
void RestampStations(const fs::path& basin, const std::function<std::string(long)>& restamp,
                     const std::function<std::string(const std::string&)>& header = {}) {
    for (const auto& entry : fs::directory_iterator(basin / "stations")) {
        std::string restamped;
        for (const std::string& line : test::SplitLines(ReadFile(entry.path().string()))) {
            long y = 0, m = 0, d = 0, h = 0;
            char rest[8];
            if (line.size() > 13 && std::sscanf(line.c_str(), "%4ld %2ld %2ld %2ld%1[ ]", &y, &m, &d, &h, rest) == 5) {
                const std::string stamp = restamp(DaysFromCivil(y, m, d) * 24 + h);
                if (!stamp.empty()) restamped += stamp + line.substr(13) + "\n";
            } else {
                restamped += (header ? header(line) : line) + "\n";
            }
        }
        WriteFile(entry.path().string(), restamped);
    }
}

// The section's body (the lines after its header up to the blank line)
// replaced.
void ReplaceSection(std::string& text, const std::string& name, const std::string& body) {
    const auto at = text.find(name + "\n");
    ASSERT_NE(at, std::string::npos) << name;
    const auto end = text.find("\n\n", at);
    text.replace(at, end - at, name + "\n" + body);
}

// The generator's basin shrunk to 12 x 10 cells of 500 m with the given
// hours of weather (extra: further options), in dir/generated.
fs::path GenerateSmallBasin(const ScratchDir& dir, int hours, const std::string& extra = "") {
    const fs::path generated = dir.path() / "generated";
    const auto made = RunCommand("python3 " + ShellQuote((kDemo / "generate.py").string()) + extra +
                                     " --ncols 12 --nrows 10 --cellsize 500 --hours " + std::to_string(hours) +
                                     " --models '' --out " + ShellQuote(generated.string()),
                                 dir.path());
    EXPECT_EQ(made.exitCode, 0) << made.output;
    return generated;
}

// The generated basin in dir/name, flat at 1000 m, at the given place, its
// station records stamped shift hours earlier (the data in UTC when the
// shift goes from UTC to the local time) and the run's times with them; only
// the radiation correction and the evapotranspiration on, their statistics
// written every step. Returns the rows of etp.sta, rgex.sta and cloud.sta.
std::vector<std::vector<std::vector<double>>> RunShifted(const fs::path& generated, const fs::path& basin,
                                                         const std::string& place, long shift, bool snow = false) {
    fs::copy(generated, basin, fs::copy_options::recursive);
    fs::create_directories(basin / "output" / "grids");
    {
        const std::vector<std::string> lines = test::SplitLines(ReadFile((basin / "grids" / "dem.asc").string()));
        std::string flat;
        for (std::size_t n = 0; n < lines.size(); ++n) {
            if (n < 6 || lines[n].empty()) {
                flat += lines[n] + (lines[n].empty() ? "" : "\n");
                continue;
            }
            std::istringstream in(lines[n]);
            for (std::string v; in >> v;) flat += (v == "-9999" ? v : std::string("1000")) + " ";
            flat += "\n";
        }
        WriteFile((basin / "grids" / "dem.asc").string(), flat);
    }
    const long start = DaysFromCivil(2025, 1, 1) * 24;
    RestampStations(basin, [shift](long hour) { return HourStamp(hour - shift); });
    std::string text = ReadFile((basin / "demo.ctl").string());
    ReplaceSection(text, "[coordinates]", place + "\n" + std::to_string(shift));
    const std::string first = HourStamp(start - shift), last = HourStamp(start + 71 - shift);
    const auto field = [](const std::string& stamp, int at, int size) { return std::stoi(stamp.substr(at, size)); };
    std::ostringstream time;
    for (const std::string& stamp : {first, last})
        time << field(stamp, 11, 2) << "\n" << field(stamp, 8, 2) << "\n" << field(stamp, 5, 2) << "\n"
             << field(stamp, 0, 4) << "\n";
    std::string times = time.str();
    times.pop_back();
    ReplaceSection(text, "[model_time]", times);
    for (const char* model : {"RegionalSuperposition", "interception_model", "snow_model", "SiltingUpModel",
                              "unsatzon_model", "routing_model"}) {
        if (snow && std::string(model) == "snow_model") continue;
        const std::string on = std::string("[") + model + "]\n1 ";
        const auto at = text.find(on);
        if (at != std::string::npos) text[at + on.size() - 2] = '0';
    }
    const std::pair<std::string, std::string> everyStep[] = {
        {"etp.sta 4024", "etp.sta 2001"}, {"rgex.sta 2024", "rgex.sta 2001"}, {"cloud.sta 2024", "cloud.sta 2001"},
        {"snowstor.sta 2024", "snowstor.sta 2001"}};
    for (const auto& [from, to] : everyStep) {
        const auto at = text.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        if (at != std::string::npos) text.replace(at, from.size(), to);
    }
    WriteFile((basin / "demo.ctl").string(), text);
    const auto run = RunCommand(ShellQuote(test::ProgramPath("fluvorvzo64")) + " demo.ctl </dev/null", basin);
    EXPECT_EQ(run.exitCode, 0) << run.output;
    std::vector<std::vector<std::vector<double>>> tables;
    for (const char* file : {"etp.sta", "rgex.sta", "cloud.sta"})
        tables.push_back(test::NumberRows(ReadFile((basin / "output" / file).string()), 3));
    if (snow) tables.push_back(test::NumberRows(ReadFile((basin / "output" / "snowstor.sta").string()), 3));
    return tables;
}

// Three days of hourly data for a flat basin, once stamped in its local time
// and once in UTC with the time shift of [coordinates] from UTC to the local
// time: at 41 S by the date line (+12, the UTC days starting at local noon,
// the run starting on 31 December) and at 105 W (-7). The local hours past
// midnight are the next day's; the radiation after correction, the
// cloudiness and the potential evapotranspiration of every step are those of
// the run in local time, the morning sun included. The land use's parameters
// renew at the data's midnight, which moves the evapotranspiration a little.
TEST(EvapotranspirationRun, DataInUtcSeeTheSunOfTheLocalTime) {
    ScratchDir dir("utc-shift");
    GenerateSmallBasin(dir, 96);
    ASSERT_FALSE(::testing::Test::HasFailure());
    struct Place {
        const char* name;
        std::string coordinates;
        long shift;
    };
    const Place places[] = {{"date line", "-41.0\n174.0\n180.0", 12}, {"105 W", "-41.0\n-105.0\n-105.0", -7}};
    for (const Place& p : places) {
        const auto local = RunShifted(dir.path() / "generated", dir.path() / (std::string(p.name) + " local"),
                                      p.coordinates, 0);
        const auto utc =
            RunShifted(dir.path() / "generated", dir.path() / (std::string(p.name) + " utc"), p.coordinates, p.shift);
        for (int table = 0; table < 3; ++table) {
            ASSERT_EQ(local[table].size(), 72u) << p.name << " table " << table;
            ASSERT_EQ(utc[table].size(), 72u) << p.name << " table " << table;
        }
        double morning = 0;
        for (std::size_t k = 0; k < 72; ++k) {
            const int hour = static_cast<int>(local[1][k][3]);
            for (int table = 0; table < 3; ++table) {
                const std::vector<double>& a = local[table][k];
                const std::vector<double>& b = utc[table][k];
                ASSERT_EQ(a.size(), b.size());
                for (std::size_t c = 4; c < a.size(); ++c) {
                    if (table == 0)
                        EXPECT_NEAR(b[c], a[c], 1e-3 * a[c] + 2e-5) << p.name << ", local hour " << hour << " of day "
                                                                     << a[2] << ", column " << c;
                    else
                        EXPECT_EQ(b[c], a[c]) << p.name << " table " << table << ", local hour " << hour << " of day "
                                              << a[2] << ", column " << c;
                }
            }
            if (hour >= 5 && hour <= 11) morning += local[1][k].back();
        }
        // The comparison covers the hours the shift lost: the sun shines then.
        EXPECT_GT(morning, 100.0) << p.name;
    }
}

// Under snow the evapotranspiration reads the albedo the snow model set for
// its step, in daily steps too, where every step renews the land-use
// parameters first. A snowy January and February of daily steps: a snow
// albedo lowered from 0.45..0.85 to 0.10 absorbs more of the sun, and the
// potential evapotranspiration rises.
TEST(EvapotranspirationRun, DailyStepsUnderSnowTakeTheSnowAlbedo) {
    ScratchDir dir("daily-snow-albedo");
    GenerateSmallBasin(dir, 59 * 24, " --daily");
    ASSERT_FALSE(::testing::Test::HasFailure());
    struct Limits {
        const char* name;
        const char* albedo;
        double etp = 0, snow = 0;
    };
    Limits limits[] = {{"bright snow", "0.45      # ALBsnow_min\n0.85 "}, {"dark snow", "0.10\n0.10 "}};
    for (Limits& l : limits) {
        const fs::path basin = dir.path() / l.name;
        fs::copy(dir.path() / "generated", basin, fs::copy_options::recursive);
        fs::create_directories(basin / "output" / "grids");
        ASSERT_NO_FATAL_FAILURE(EditControl(basin / "demo.ctl", {{"0.45      # ALBsnow_min\n0.85 ", l.albedo}}));
        const auto run = RunCommand(ShellQuote(test::ProgramPath("fluvorvzo64")) + " demo.ctl </dev/null", basin);
        ASSERT_EQ(run.exitCode, 0) << run.output;
        for (const auto& row : test::NumberRows(ReadFile((basin / "output" / "etp.sta").string()), 3))
            for (std::size_t c = 4; c < row.size(); ++c) l.etp += row[c];
        for (const auto& row : test::NumberRows(ReadFile((basin / "output" / "snowstor.sta").string()), 3))
            for (std::size_t c = 4; c < row.size(); ++c) l.snow = std::max(l.snow, row[c]);
    }
    // The basin lies under snow: the albedo that matters is the snow's.
    EXPECT_GT(limits[0].snow, 20.0);
    EXPECT_GT(limits[0].etp, 0.0);
    EXPECT_GT(limits[1].etp, 1.05 * limits[0].etp) << limits[0].etp << " against " << limits[1].etp;
}

// The same three days of hourly data under snow, in local time and in UTC at
// 41 N by the date line: the step that ends at the data's midnight renews
// the land-use parameters (at local noon in UTC), and its evapotranspiration
// still reads the snow's albedo, as the same step in local time does.
TEST(EvapotranspirationRun, DataInUtcUnderSnowEvaporateAsInLocalTime) {
    ScratchDir dir("utc-shift-snow");
    GenerateSmallBasin(dir, 504);
    ASSERT_FALSE(::testing::Test::HasFailure());
    // The generated weather brings its first snow on 17 January: that day
    // and those after it become the first days of the year.
    const long snowy = 16 * 24;
    const long year = DaysFromCivil(2025, 1, 1) * 24;
    RestampStations(dir.path() / "generated", [&](long hour) {
        return hour - year >= snowy - 24 ? HourStamp(hour - snowy) : std::string();
    });
    const std::string place = "41.0\n174.0\n180.0";
    const auto local = RunShifted(dir.path() / "generated", dir.path() / "local", place, 0, true);
    const auto utc = RunShifted(dir.path() / "generated", dir.path() / "utc", place, 12, true);
    ASSERT_EQ(local.size(), 4u);
    ASSERT_EQ(utc.size(), 4u);
    double snowAtNoon = 0, etpAtNoon = 0;
    for (int table : {0, 3}) {
        ASSERT_EQ(local[table].size(), 72u) << table;
        ASSERT_EQ(utc[table].size(), 72u) << table;
        for (std::size_t k = 0; k < 72; ++k) {
            const std::vector<double>& a = local[table][k];
            const std::vector<double>& b = utc[table][k];
            ASSERT_EQ(a.size(), b.size());
            for (std::size_t c = 4; c < a.size(); ++c) {
                EXPECT_NEAR(b[c], a[c], 1e-3 * std::fabs(a[c]) + 2e-5)
                    << (table == 0 ? "etp" : "snow") << ", local hour " << a[3] << " of day " << a[2] << ", column "
                    << c;
                if (a[3] == 12) (table == 0 ? etpAtNoon : snowAtNoon) += a[c];
            }
        }
    }
    // Snow lies and the sun shines at local noon, when UTC renews the day.
    EXPECT_GT(snowAtNoon, 5.0);
    EXPECT_GT(etpAtNoon, 0.0);
}

// The generated basin's hourly records as four days and seven hours from 1
// May 2025 00:00 UTC, stamped in UTC (whole hours, shift +5.5 to the local
// time) or in India's local time (stamps at hh:30, shift 0), and the land
// use's leaf area written at the end. Returns the run's diagnostics and the
// leaf area grid.
std::pair<std::string, std::string> RunInIndia(const fs::path& generated, const fs::path& basin, bool utc) {
    fs::copy(generated, basin, fs::copy_options::recursive);
    fs::create_directories(basin / "output" / "grids");
    const long may = DaysFromCivil(2025, 5, 1) * 24 - DaysFromCivil(2025, 1, 1) * 24;
    // India's clock is 5 h 30 min ahead of UTC: whole hours, and 30 minutes.
    const long ahead = utc ? 0 : 5;
    RestampStations(
        basin, [&](long hour) { return HourStamp(hour + may + ahead) + (utc ? "" : " 30"); },
        [utc](const std::string& line) {
            return !utc && line.rfind("YY MM DD HH ", 0) == 0 ? "YY MM DD HH mm " + line.substr(12) : line;
        });
    std::string text = ReadFile((basin / "demo.ctl").string());
    ReplaceSection(text, "[coordinates]", "21.0\n82.0\n82.5\n" + std::string(utc ? "5.5" : "0"));
    const std::string minute = utc ? "0" : "30";
    const long start = DaysFromCivil(2025, 1, 1) * 24 + may + ahead;
    const std::string first = HourStamp(start), last = HourStamp(start + 102);
    const auto field = [](const std::string& stamp, int at, int size) { return stamp.substr(at, size); };
    std::string times;
    for (const auto& [which, stamp] : {std::pair{"start", first}, std::pair{"end", last}})
        times += std::string(which) + "minute = " + minute + "\n" + which + "hour = " + field(stamp, 11, 2) + "\n" +
                 which + "day = " + field(stamp, 8, 2) + "\n" + which + "month = " + field(stamp, 5, 2) + "\n" +
                 which + "year = " + field(stamp, 0, 4) + "\n";
    times.pop_back();
    ReplaceSection(text, "[model_time]", times);
    const auto at = text.find("DefaultOutputDirectory = output/");
    EXPECT_NE(at, std::string::npos);
    text.insert(at, "timestep = 60\n");
    const std::string grids = "[standard_grids]\n";
    const auto count = text.find(grids) + grids.size();
    const auto countEnd = text.find('\n', count);
    text.replace(count, countEnd - count,
                 std::to_string(std::stoi(text.substr(count, countEnd - count)) + 1) +
                     "\nlai.asc  leaf_area_index1  fillcode = 0  readcode = 0  defaultValue = 0  writecode = 3");
    WriteFile((basin / "demo.ctl").string(), text);
    const auto run = RunCommand(ShellQuote(test::ProgramPath("fluvorvzo64")) + " demo.ctl </dev/null", basin);
    EXPECT_EQ(run.exitCode, 0) << run.output;
    std::string renewals;
    for (const std::string& line : test::SplitLines(run.output))
        if (line.find("actual parameters") != std::string::npos) renewals += line + "\n";
    const fs::path lai = basin / "output" / "lai.asc";
    return {renewals, fs::exists(lai) ? ReadFile(lai.string()) : std::string()};
}

// Records stamped at half hours end their day in the step over midnight:
// the land-use parameters renew once a day as for the same records stamped
// at whole hours, on the same days, and the leaf area of May grows alike.
TEST(EvapotranspirationRun, HalfHourStampsRenewTheLandUseEveryDay) {
    ScratchDir dir("india");
    GenerateSmallBasin(dir, 120);
    ASSERT_FALSE(::testing::Test::HasFailure());
    const auto [localRenewals, localLai] = RunInIndia(dir.path() / "generated", dir.path() / "local", false);
    const auto [utcRenewals, utcLai] = RunInIndia(dir.path() / "generated", dir.path() / "utc", true);
    EXPECT_EQ(localRenewals, utcRenewals);
    for (const char* day : {"1.5.2025 23. h", "2.5.2025 23. h", "3.5.2025 23. h", "4.5.2025 23. h"})
        EXPECT_NE(localRenewals.find(day), std::string::npos) << day << " in\n" << localRenewals;
    std::size_t renewals = 0;
    for (auto at = localRenewals.find("actual parameters"); at != std::string::npos;
         at = localRenewals.find("actual parameters", at + 1))
        ++renewals;
    EXPECT_EQ(renewals, 4u) << localRenewals;
    ASSERT_FALSE(localLai.empty());
    EXPECT_EQ(localLai, utcLai);
}

}  // namespace
}  // namespace fluvor
