/*
 * Turns a generated demo basin of hourly steps into one of another step length, in place, and lets
 * a test alter the station values afterwards. SetDemoStep passes the station files through Restep
 * and the control files through RestepControl, so both sides agree on the step. Both expect hourly
 * input, so the conversion is meant to run once on a freshly generated basin; ChangeStationValues
 * can follow, as it reads either date layout.
 */
#include "support/demo_step.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <numeric>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace fluvor::test {

namespace {

namespace fs = std::filesystem;

constexpr int kHourMinutes = 60;
// Steps longer than this have a day and a night part.
constexpr int kHalfDayMinutes = 720;
constexpr int kDayMinutes = 1440;

std::string Number(const char* format, double value) {
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

// Changes the first occurrence only. The assertion returns from this function alone, so after a
// missing text the test is marked failed while the caller carries on with the text unchanged.
void Replace(std::string& text, const std::string& from, const std::string& to) {
    const std::size_t at = text.find(from);
    ASSERT_NE(at, std::string::npos) << from;
    text.replace(at, from.size(), to);
}

// A station file's text at the step: its hourly records cut into pieces of
// the largest length that divides both the hour and the step, then summed
// or averaged over each step.
std::string Restep(const std::string& text, int minutes, bool summed) {
    const bool minuteColumn = minutes % kHourMinutes != 0;
    // At 90 minutes the piece is 30 minutes, 2 to an hour and 3 to a step; at 1440 it is the whole
    // hour, 24 to a step.
    const int piece = std::gcd(kHourMinutes, minutes);
    const int piecesPerHour = kHourMinutes / piece, piecesPerStep = minutes / piece;
    std::string out;
    std::vector<double> sum;
    int held = 0;
    for (const std::string& line : SplitLines(text)) {
        if (line.empty()) continue;
        if (!std::isdigit(static_cast<unsigned char>(line[0]))) {
            const bool dated = line.rfind("YY MM DD HH", 0) == 0;
            // The added mm in the heading is also what ChangeStationValues looks for to know that
            // records carry five date words.
            out += (dated && minuteColumn ? "YY MM DD HH mm" + line.substr(11) : line) + "\n";
            continue;
        }
        std::istringstream words(line);
        int year = 0, month = 0, day = 0, hour = 0;
        words >> year >> month >> day >> hour;
        std::vector<double> values;
        for (double v; words >> v;) values.push_back(v);
        for (int k = 0; k < piecesPerHour; ++k) {
            // A step may begin in the middle of an hour: at 90 minutes the second one starts with
            // the second piece of hour 1 and is stamped 01 30.
            if (held == 0) {
                char stamp[32];
                std::snprintf(stamp, sizeof stamp, "%04d %02d %02d %02d", year, month, day, hour);
                out += stamp + (minuteColumn ? Number(" %02.0f", k * piece) : "");
                sum.assign(values.size(), 0.0);
            }
            // A sum shares the hour's value among its pieces, a mean weights each piece by its
            // part of the step. Hourly values 6 and 4 at 90 minutes give 3 + 3 + 2 = 8 summed, and
            // 2 + 2 + 1.33 = 5.33 averaged.
            for (std::size_t i = 0; i < values.size() && i < sum.size(); ++i)
                sum[i] += summed ? values[i] / piecesPerHour : values[i] / piecesPerStep;
            if (++held < piecesPerStep) continue;
            for (double v : sum) out += Number(" %.6g", v);
            out += "\n";
            held = 0;
        }
    }
    // A step the records end within is left out.
    if (held != 0) out.erase(out.rfind('\n', out.size() - 1) + 1);
    return out;
}

// A control file of the generated basin (hourly steps) set to the step.
std::string RestepControl(std::string control, int minutes) {
    const double perHour = static_cast<double>(minutes) / kHourMinutes;
    Replace(control, "$set $time = 60\n", "$set $time = " + std::to_string(minutes) + "\n");
    Replace(control, "\n0.0005 -9999 -9999 P-type", "\n" + Number("%g", 0.0005 * perHour) + " -9999 -9999 P-type");
    // These limits apply to amounts per step, so they grow with it: at 1440 minutes 200 becomes
    // 4800 and 1300 becomes 31200.
    for (const char* limit : {"200", "1300"}) {
        const std::string scaled = Number("%g", std::stod(limit) * perHour);
        Replace(control, std::string("\n") + limit + "    # upper limit of results\n" + limit + "    # its replacement",
                "\n" + scaled + "    # upper limit of results\n" + scaled + "    # its replacement");
    }
    // A statistics code's last three digits count the steps of a row: the
    // generator's row a day.
    const int stepsPerDay = kDayMinutes / minutes;
    EXPECT_LE(stepsPerDay, 999) << "no statistics code writes a row a day at " << minutes << " minutes";
    // At 15 minutes code 2024 becomes 2096, at 1440 minutes 2001; the zero padding keeps the count
    // at three digits.
    for (const std::string type : {"2", "4"})
        control = std::regex_replace(control, std::regex("(\\.sta|statcode =) " + type + "024\\b"),
                                     "$1 " + type + Number("%03.0f", stepsPerDay));
    if (minutes > kHalfDayMinutes) {
        const std::size_t count = control.find("[meteo_data_count]\n");
        EXPECT_NE(count, std::string::npos);
        if (count == std::string::npos) return control;
        // 19 is the length of the heading with its newline, so at is where the count itself
        // starts.
        const std::size_t at = count + 19;
        const std::size_t end = control.find('\n', at);
        control.replace(at, end - at, std::to_string(std::stoi(control.substr(at, end - at)) + 1));
        Replace(control, "\nglobal_radiation\n", "\nglobal_radiation\ntemperature_night\n");
        const std::size_t begin = control.find("\n[temperature]\n");
        EXPECT_NE(begin, std::string::npos);
        if (begin == std::string::npos) return control;
        // The copy runs from the newline before the heading to the end of the section's last line.
        // Without a blank line after it, the unsigned length wraps to a huge number and substr
        // takes the rest of the text.
        std::string night = control.substr(begin, control.find("\n\n", begin) + 1 - begin);
        Replace(night, "[temperature]", "[temperature_night]");
        Replace(night, "stations/temperature.dat", "stations/temperature_night.dat");
        Replace(night, "temp.asc", "tnight.asc");
        Replace(night, "temp.sta", "tnight.sta");
        control += night;
    }
    return control;
}

}  // namespace

void SetDemoStep(const fs::path& dir, int minutes) {
    for (const char* name : {"precipitation", "global_radiation", "temperature", "air_humidity", "wind_speed",
                             "transfer"}) {
        const fs::path file = dir / "stations" / (std::string(name) + ".dat");
        if (!fs::exists(file)) continue;
        const std::string text = ReadFile(file.string());
        const bool summed = std::string(name) == "precipitation" || std::string(name) == "global_radiation";
        WriteFile(file.string(), Restep(text, minutes, summed));
    }
    // Copied after the loop, so the night file already holds records of the new step, with the
    // same means as the day's.
    if (minutes > kHalfDayMinutes)
        fs::copy_file(dir / "stations" / "temperature.dat", dir / "stations" / "temperature_night.dat",
                      fs::copy_options::overwrite_existing);
    for (const char* name : {"demo.ctl", "topmodel.ctl", "glacier.ctl"}) {
        const fs::path path = dir / name;
        if (fs::exists(path)) WriteFile(path.string(), RestepControl(ReadFile(path.string()), minutes));
    }
}

void ChangeStationValues(const fs::path& file, const std::function<double(double)>& change) {
    const std::string text = ReadFile(file.string());
    // Records of steps that are not whole hours carry the minute.
    const std::size_t dateWords = text.find("\nYY MM DD HH mm") != std::string::npos ? 5 : 4;
    std::string changed;
    for (const std::string& line : SplitLines(text)) {
        if (line.empty() || !std::isdigit(static_cast<unsigned char>(line[0]))) {
            changed += line + "\n";
            continue;
        }
        std::istringstream fields(line);
        std::string word;
        for (std::size_t k = 0; k < dateWords && fields >> word; ++k) changed += word + " ";
        // Values are written with three decimals, so a changed value below 0.0005 in size ends up
        // as zero.
        for (double v; fields >> v;) changed += Number(" %.3f", change(v));
        changed += "\n";
    }
    WriteFile(file.string(), changed);
}

}  // namespace fluvor::test
