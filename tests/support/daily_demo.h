// A copy of the demo basin made by its generator in hourly steps, turned into
// one of daily steps: the same weather, each day's records summed
// (precipitation, radiation) or averaged (the others) into one record dated
// at the day's first hour; the night temperature of a daily step as a station
// input of its own (the day's mean, as in the generator's daily demo); the
// control files' step, the limits and the lapse rate of the summed inputs,
// and the daily statistics codes made those of daily steps. The generator's
// own daily demo leaves the soil model and the models on it out.
#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace fluvor::test {

// One value of a station out of its consecutive records.
using CombineRecords = std::function<double(const std::vector<double>&)>;

inline double SumOfRecords(const std::vector<double>& v) {
    double s = 0;
    for (const double x : v) s += x;
    return s;
}

inline double MeanOfRecords(const std::vector<double>& v) { return v.empty() ? 0.0 : SumOfRecords(v) / v.size(); }

// A station file (or the inflow file of the routing: a title, a line of
// names) whose records, taken count at a time, become one record dated as
// the first of them, each station's values combined. The lines before the
// first record stay.
inline void CombineStationRecords(const std::filesystem::path& file, int count, const CombineRecords& combine) {
    std::string text;
    std::vector<std::string> date;
    std::vector<std::vector<double>> values;
    int taken = 0;
    const auto flush = [&] {
        text += date[0] + " " + date[1] + " " + date[2] + " " + date[3];
        for (const auto& station : values) {
            char value[40];
            std::snprintf(value, sizeof value, " %.10g", combine(station));
            text += value;
        }
        text += "\n";
        values.clear();
        taken = 0;
    };
    for (const std::string& line : SplitLines(ReadFile(file.string()))) {
        if (line.empty()) continue;
        if (!std::isdigit(static_cast<unsigned char>(line[0]))) {
            text += line + "\n";
            continue;
        }
        std::istringstream fields(line);
        std::vector<std::string> words(4);
        for (std::string& w : words) fields >> w;
        if (taken == 0) date = words;
        std::size_t k = 0;
        for (double v; fields >> v; ++k) {
            if (values.size() <= k) values.emplace_back();
            values[k].push_back(v);
        }
        if (++taken == count) flush();
    }
    WriteFile(file.string(), text);
}

// Multiplies the number that starts the line holding label (the first after
// section), and that of the lines lines after it, by factor.
inline void ScaleLines(std::string& control, const std::string& section, const std::string& label, double factor,
                       int lines = 1) {
    const std::size_t at = control.find(section);
    EXPECT_NE(at, std::string::npos) << section;
    const std::size_t found = at == std::string::npos ? at : control.find(label, at);
    EXPECT_NE(found, std::string::npos) << label;
    if (found == std::string::npos) return;
    std::size_t line = control.rfind('\n', found) + 1;
    for (int k = 0; k < lines; ++k) {
        const std::size_t end = control.find_first_of(" \t\n", line);
        char value[40];
        std::snprintf(value, sizeof value, "%g", std::stod(control.substr(line, end - line)) * factor);
        control.replace(line, end - line, value);
        line = control.find('\n', line) + 1;
    }
}

// A demo control file text of hourly steps turned into one of daily steps.
inline std::string DailyDemoControl(std::string control) {
    const auto replace = [&control](const std::string& from, const std::string& to) {
        const std::size_t at = control.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        if (at != std::string::npos) control.replace(at, from.size(), to);
    };
    replace("$set $time = 60\n", "$set $time = 1440\n");
    const std::size_t count = control.find("[meteo_data_count]\n") + 19;
    control.replace(count, 1, std::to_string(std::stoi(control.substr(count, 1)) + 1));
    replace("global_radiation\n\n", "global_radiation\ntemperature_night\n\n");
    const std::size_t temperature = control.find("\n[temperature]\n");
    EXPECT_NE(temperature, std::string::npos);
    if (temperature == std::string::npos) return control;
    const std::size_t end = control.find("\n\n", temperature + 1) + 2;
    std::string night = control.substr(temperature + 1, end - temperature - 1);
    night = std::regex_replace(night, std::regex("temperature\\]"), "temperature_night]");
    night = std::regex_replace(night, std::regex("stations/temperature\\.dat"), "stations/temperature_night.dat");
    night = std::regex_replace(night, std::regex("\ntemp\\.asc"), "\ntnight.asc");
    night = std::regex_replace(night, std::regex("\ntemp\\.sta [0-9]+"), "\ntnight.sta 0");
    control.insert(end, night);
    // A day's precipitation and radiation are 24 hours' sums: the upper
    // limit of each and its replacement, the lapse rate of precipitation.
    for (const char* section : {"\n[precipitation]\n", "\n[global_radiation]\n"})
        ScaleLines(control, section, "# upper limit of results", 24, 2);
    ScaleLines(control, "\n[precipitation]\n", "P-type", 24);
    // A statistics code's last three digits count steps: a row a day.
    for (const char* code : {"2", "4"})
        control = std::regex_replace(control, std::regex(std::string("(\\.sta|statcode =) ") + code + "024\\b"),
                                     std::string("$1 ") + code + "001");
    return control;
}

// The generated basin in dir (made by GenerateDemoBasin or the generator)
// turned into daily steps, in place: its station files, the transfer
// gallery's inflows where it has them, and each control file it holds.
inline void MakeDemoBasinDaily(const std::filesystem::path& dir) {
    const std::filesystem::path stations = dir / "stations";
    for (const char* name : {"precipitation", "global_radiation"})
        CombineStationRecords(stations / (std::string(name) + ".dat"), 24, SumOfRecords);
    for (const char* name : {"temperature", "air_humidity", "wind_speed", "transfer"})
        if (std::filesystem::exists(stations / (std::string(name) + ".dat")))
            CombineStationRecords(stations / (std::string(name) + ".dat"), 24, MeanOfRecords);
    std::filesystem::copy_file(stations / "temperature.dat", stations / "temperature_night.dat",
                               std::filesystem::copy_options::overwrite_existing);
    for (const char* name : {"demo.ctl", "topmodel.ctl"})
        if (std::filesystem::exists(dir / name))
            WriteFile((dir / name).string(), DailyDemoControl(ReadFile((dir / name).string())));
}

}  // namespace fluvor::test
