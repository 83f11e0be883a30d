// A station feed that fails for some steps: in the records of the outage every
// station of an input's file is -9999, against the same run whose outage
// records repeat the last record before it. Both runs start from one copy of
// the demo basin (the coarse valley of split_run.h or the daily demo), with
// one meteorological input switched to another interpolation method (station
// lattices and a regression file written for the methods that need them) and
// its section changed as a case asks. The runs must write the same bytes.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "mpi/split_run.h"
#include "support/test_support.h"
#include "support/time_limit.h"

namespace fluvor::test {

// The station-file rows of a text: the four header lines after the title,
// then records "YYYY MM DD HH v1 .. vn".
struct StationRows {
    std::vector<std::string> head;  // title and the header lines
    std::vector<std::vector<std::string>> rows;
};

inline StationRows ParseStationRows(const std::string& text, std::size_t headLines = 5) {
    StationRows s;
    for (const std::string& line : SplitLines(text)) {
        if (s.head.size() < headLines) {
            s.head.push_back(line);
            continue;
        }
        std::istringstream words(line);
        std::vector<std::string> row;
        for (std::string w; words >> w;) row.push_back(w);
        if (!row.empty()) s.rows.push_back(row);
    }
    return s;
}

inline std::string JoinStationRows(const StationRows& s) {
    std::string text;
    for (const std::string& line : s.head) text += line + "\n";
    for (const auto& row : s.rows) {
        for (std::size_t k = 0; k < row.size(); ++k) text += (k ? " " : "") + row[k];
        text += "\n";
    }
    return text;
}

// The index of the record dated at (of 2025), or -1.
inline int RecordAt(const StationRows& s, SplitDate at) {
    for (std::size_t k = 0; k < s.rows.size(); ++k) {
        const auto& r = s.rows[k];
        if (r.size() >= 4 && std::stoi(r[0]) == 2025 && std::stoi(r[1]) == at.month && std::stoi(r[2]) == at.day &&
            std::stoi(r[3]) == at.hour)
            return static_cast<int>(k);
    }
    return -1;
}

// The steps records from the one dated first on: every value -9999 (the
// outage), or with copy the values of the record before them. A regression
// file has one line of header.
inline std::string WithOutage(const std::string& text, SplitDate first, int steps, bool copy,
                              std::size_t headLines = 5) {
    StationRows s = ParseStationRows(text, headLines);
    const int at = RecordAt(s, first);
    EXPECT_GT(at, 0) << "no record before the outage";
    if (at <= 0) return text;
    for (int k = at; k < at + steps && k < static_cast<int>(s.rows.size()); ++k)
        for (std::size_t v = 4; v < s.rows[static_cast<std::size_t>(k)].size(); ++v)
            s.rows[static_cast<std::size_t>(k)][v] = copy ? s.rows[static_cast<std::size_t>(at - 1)][v] : "-9999";
    return JoinStationRows(s);
}

// A 3 x 3 lattice of stations around the coarse valley (600 to 626 km east,
// 5200 to 5220 km north) made from a demo station file: the stations of a
// lattice column take the values of one demo station, scaled by 1, 1.1 and
// 1.2 from south to north and by factor; -9999 stays -9999.
inline std::string LatticeFile(const std::string& demoStations, double factor) {
    const StationRows demo = ParseStationRows(demoStations);
    const std::vector<double> xs = {598000, 613000, 628000}, ys = {5198000, 5210000, 5222000};
    std::ostringstream out;
    out << "station lattice\nYY MM DD HH";
    for (std::size_t k = 0; k < 9; ++k) out << " 1000";
    out << "\nYY MM DD HH";
    for (std::size_t i = 0; i < ys.size(); ++i)
        for (double x : xs) out << ' ' << static_cast<long>(x);
    out << "\nYY MM DD HH";
    for (double y : ys)
        for (std::size_t j = 0; j < xs.size(); ++j) out << ' ' << static_cast<long>(y);
    out << "\nYY MM DD HH";
    for (int k = 1; k <= 9; ++k) out << " L" << k;
    out << "\n";
    for (const auto& row : demo.rows) {
        out << row[0] << ' ' << row[1] << ' ' << row[2] << ' ' << row[3];
        for (int r = 0; r < 3; ++r)
            for (std::size_t j = 0; j < 3; ++j) {
                const std::string& v = row[4 + j];
                if (v == "-9999")
                    out << " -9999";
                else
                    out << ' ' << std::stod(v) * (1 + 0.1 * r) * factor;
            }
        out << "\n";
    }
    return out.str();
}

// The lines of a section from its first line after the header on: the
// interpolation method, the station lines and the parameter line of the
// demo (method 12) replaced by lines.
inline void SetMethodLines(std::string& control, const std::string& input, const std::string& lines) {
    const std::size_t at = control.find("\n[" + input + "]\n");
    ASSERT_NE(at, std::string::npos) << input;
    std::size_t end = control.find('\n', at + 1) + 1;
    const std::size_t from = end;
    for (int k = 0; k < 3; ++k) end = control.find('\n', end) + 1;
    control.replace(from, end - from, lines);
}

// Replaces the first line of section [input] that holds what.
inline void SetSectionLine(std::string& control, const std::string& input, const std::string& what,
                           const std::string& line) {
    const std::size_t section = control.find("\n[" + input + "]\n");
    ASSERT_NE(section, std::string::npos) << input;
    const std::size_t at = control.find(what, section);
    ASSERT_NE(at, std::string::npos) << what;
    const std::size_t begin = control.rfind('\n', at) + 1;
    control.replace(begin, control.find('\n', at) - begin, line);
}

// One case: the input that fails, its interpolation method and what else
// the case changes in the control file text.
struct OutageCase {
    std::string name;
    std::string input;
    int method = 12;
    std::function<void(const std::filesystem::path& dir, std::string& control)> change = {};
    // Hourly: the coarse valley, the run from start to end, the outage of
    // three records from first. daily: the daily demo.
    SplitDate start{6, 17, 1}, first{10, 17, 1}, end{14, 17, 1};
    std::string control = "demo.ctl";
};

// The method's lines of the section and the files they read, written into
// the basin at dir from the input's (already changed) station file.
inline std::string MethodLines(const std::filesystem::path& dir, const OutageCase& c) {
    const std::string stations = "stations/" + c.input + ".dat";
    const std::string text = ReadFile((dir / stations).string());
    const std::string lattice = "stations/" + c.input + "_lattice.dat";
    const std::string gradient = "stations/" + c.input + "_gradient.dat";
    if (c.method >= 5 && c.method <= 8) WriteFile((dir / lattice).string(), LatticeFile(text, 1));
    if (c.method == 6 || c.method == 8) WriteFile((dir / gradient).string(), LatticeFile(text, 1e-4));
    const std::string method = std::to_string(c.method) + "\n";
    switch (c.method) {
        case 3: {
            // A regression of the elevation alone, the same every hour.
            std::string regression = "jr mo tt hh a1 b1 H1 a2 b2 H2 a3 b3 c0 cx cy\n";
            for (int h = 0; h < 24; ++h)
                regression += "2025 1 17 " + std::to_string(h) + " 1 -0.0005 1000 1 -0.0005 2000 1 -0.0005 0 0 0\n";
            WriteFile((dir / "stations" / "regression.txt").string(), regression);
            return method + stations + "\nstations/regression.txt\n";
        }
        case 5:
        case 7:
            return method + lattice + "\nnone\n";
        case 6:
        case 8:
            return method + lattice + "\n" + gradient + "\nnone\n";
        case 10:
        case 11:
            return method + stations + "\n2000 3000 100 0 10\n";
        case 12:
            return "";
        default:
            return method + stations + "\nnone\n";
    }
}

// The basin at dir (a copy of basin) made for the case: the outage, or its
// records copying the record before (copy), and the control file.
inline void PrepareOutage(const std::filesystem::path& basin, const std::filesystem::path& dir, const OutageCase& c,
                          bool copy) {
    namespace fs = std::filesystem;
    fs::copy(basin, dir, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    fs::create_directories(dir / "output" / "grids");
    const fs::path stations = dir / "stations" / (c.input + ".dat");
    WriteFile(stations.string(), WithOutage(ReadFile(stations.string()), c.first, 3, copy));
    std::string t = ReadFile((dir / c.control).string());
    split_detail::SetNumberBefore(t, "start hour", c.start.hour);
    split_detail::SetNumberBefore(t, "start day", c.start.day);
    split_detail::SetNumberBefore(t, "start month", c.start.month);
    split_detail::SetNumberBefore(t, "end hour", c.end.hour);
    split_detail::SetNumberBefore(t, "end day", c.end.day);
    split_detail::SetNumberBefore(t, "end month", c.end.month);
    if (const std::string lines = MethodLines(dir, c); !lines.empty()) SetMethodLines(t, c.input, lines);
    if (c.change) c.change(dir, t);
    WriteFile((dir / c.control).string(), t);
}

// Runs program on the control file in dir on two threads.
inline RunResult RunOutageProgram(const std::filesystem::path& dir, const std::string& program,
                                  const std::string& control) {
    return RunCommand("OMP_NUM_THREADS=2 " + TimeLimit(600) + ShellQuote(ProgramPath(program)) + " " +
                          ShellQuote(control) + " </dev/null",
                      dir);
}

// Radiation on a clear morning: its correction changes the radiation where
// the sun shines (under the clouds of 17 January it would not).
inline OutageCase RadiationCase(int method) {
    OutageCase c{"radiation, method " + std::to_string(method), "global_radiation", method};
    c.start = {6, 14, 1};
    c.first = {11, 14, 1};
    c.end = {15, 14, 1};
    return c;
}

// ---- Changes of a case ----

// A monthly scenario change of the input: +3 in February, nothing in
// January. Method 5 takes it from a grid of every month, method 1 from a
// table (one record in the valley's middle), whose value of a day lies
// between the months' middles.
inline std::function<void(const std::filesystem::path&, std::string&)> FebruaryWarmer(int method,
                                                                                      const std::string& input) {
    return [=](const std::filesystem::path& dir, std::string& control) {
        std::string lines = "1         # SzenUse\n" + std::to_string(method) + "\n";
        if (method == 5) {
            // Grids like the zone grid, a value in every cell.
            const std::vector<std::string> zones = SplitLines(ReadFile((dir / "grids/zones.asc").string()));
            for (const double change : {0.0, 3.0}) {
                std::string grid;
                for (std::size_t k = 0; k < 6; ++k) grid += zones[k] + "\n";
                for (int r = 0; r < 10; ++r) {
                    for (int c = 0; c < 13; ++c) grid += (c ? " " : "") + std::to_string(static_cast<int>(change));
                    grid += "\n";
                }
                WriteFile((dir / ("grids/change_" + std::to_string(static_cast<int>(change)) + ".asc")).string(),
                          grid);
            }
            for (int month = 1; month <= 12; ++month)
                lines += std::string(month == 2 ? "grids/change_3.asc" : "grids/change_0.asc") + "\n";
        } else {
            lines += "1\n613000 5210000 0 3 0 0 0 0 0 0 0 0 0 0\n";
        }
        lines.pop_back();
        SetSectionLine(control, input, "# SzenUse", lines);
    };
}

// Irrigation of 1 mm an hour from the rivers on 17 January on the demo's
// irrigated cells.
inline void IrrigateOnTheSeventeenth(const std::filesystem::path&, std::string& control) {
    const std::string table = "10 sprinkler 3 2 1.5 0.6";
    const std::size_t at = control.find(table);
    ASSERT_NE(at, std::string::npos);
    control.replace(at, table.size(), "10 sprinkler 1 2 1.5 0.6 1 1 17 24");
}

}  // namespace fluvor::test
