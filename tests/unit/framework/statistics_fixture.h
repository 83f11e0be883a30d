// Small helpers of the statistics-file tests: zone records, a grid of doubles
// addressed [row][col] from 1, and the lines and fields of a written file.
#pragma once

#include <cstdlib>
#include <string>
#include <vector>

#include "framework/zone_sum.h"
#include "support/test_support.h"

namespace fluvor::test {

// Records 0..n: record 0 without code, records 1..n with the given codes and
// area shares.
inline std::vector<ZoneSum> MakeZones(const std::vector<int>& codes, const std::vector<double>& shares) {
    std::vector<ZoneSum> zones(codes.size() + 1, ZoneSum{0, 0, 0, 0, 0});
    for (std::size_t i = 0; i < codes.size(); ++i) {
        zones[i + 1].code = codes[i];
        zones[i + 1].areaShare = shares[i];
    }
    return zones;
}

// A rows x cols grid with row pointers 1..rows and columns 1..cols.
class TestGrid {
public:
    TestGrid(int rows, int cols, double fill = 0)
        : storage(static_cast<std::size_t>((rows + 1) * (cols + 1)), fill), pointers(rows + 1, nullptr) {
        for (int r = 1; r <= rows; ++r) pointers[r] = storage.data() + r * (cols + 1);
    }
    double** get() { return pointers.data(); }
    double* operator[](int row) { return pointers[row]; }

private:
    std::vector<double> storage;
    std::vector<double*> pointers;
};

// The tab-separated fields of a line.
inline std::vector<std::string> SplitFields(const std::string& line) {
    std::vector<std::string> fields;
    std::size_t start = 0;
    for (;;) {
        const auto tab = line.find('\t', start);
        fields.push_back(line.substr(start, tab - start));
        if (tab == std::string::npos) return fields;
        start = tab + 1;
    }
}

// The lines of a file without the empty piece after its last line feed.
inline std::vector<std::string> FileLines(const std::string& path) {
    auto lines = SplitLines(ReadFile(path));
    if (!lines.empty() && lines.back().empty()) lines.pop_back();
    return lines;
}

inline double Number(const std::string& field) { return std::strtod(field.c_str(), nullptr); }

}  // namespace fluvor::test
