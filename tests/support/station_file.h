// The text of a station file as the meteorological inputs read it: a title,
// the altitude, x and y of every station on three header lines, a line of
// names, then one row of hourly records after another. Header-only, so that
// the benchmarks can write their inputs with it too.
#pragma once

#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace fluvor::test {

struct Station {
    double altitude, x, y;
};

// Records k = 0..records-1, hour by hour from the given start within its
// month; value(k, i) is the value of station i (from 0) in record k.
inline std::string StationFile(const std::vector<Station>& stations, int records,
                               const std::function<double(int, int)>& value, int year = 2025, int month = 1,
                               int day = 1, int hour = 0) {
    std::ostringstream out;
    out.precision(17);
    out << "stations\nYY MM DD HH";
    for (const Station& s : stations) out << ' ' << s.altitude;
    out << "\nYY MM DD HH";
    for (const Station& s : stations) out << ' ' << s.x;
    out << "\nYY MM DD HH";
    for (const Station& s : stations) out << ' ' << s.y;
    out << "\nYY MM DD HH names\n";
    for (int k = 0; k < records; ++k) {
        out << year << ' ' << month << ' ' << day + (hour + k) / 24 << ' ' << (hour + k) % 24;
        for (std::size_t i = 0; i < stations.size(); ++i) out << ' ' << value(k, static_cast<int>(i));
        out << '\n';
    }
    return out.str();
}

}  // namespace fluvor::test
