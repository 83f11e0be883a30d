// ASCII grid files as the tests write and read them: the six header values
// by position and the cells, row 1 (the northern one) first; and the binary
// grids and stacks the program writes.
#pragma once

#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace fluvor::test {

// The text of an ASCII grid of 100 m cells with its lower-left corner at
// (1000, 2000); values row by row.
inline std::string AsciiGridText(int ncols, int nrows, const std::vector<double>& values, double nodata = -9999) {
    std::ostringstream out;
    out.precision(17);
    out << "ncols " << ncols << "\nnrows " << nrows << "\nxllcorner 1000\nyllcorner 2000\ncellsize 100\n"
        << "NODATA_value " << nodata << "\n";
    for (int r = 0; r < nrows; ++r) {
        for (int c = 0; c < ncols; ++c) out << values[static_cast<std::size_t>(r * ncols + c)] << ' ';
        out << '\n';
    }
    return out.str();
}

struct AsciiGrid {
    int ncols = 0;
    int nrows = 0;
    double xll = 0;
    double yll = 0;
    double cellsize = 0;
    double nodata = 0;
    std::vector<double> values;

    // 1-based, as the program's grids.
    double At(int row, int col) const {
        return values.at(static_cast<std::size_t>((row - 1) * ncols + (col - 1)));
    }
};

inline AsciiGrid ReadAsciiGrid(const std::string& path) {
    std::ifstream in(path);
    if (!in) throw std::runtime_error("cannot open " + path);
    AsciiGrid grid;
    std::string word;
    double header[6] = {};
    for (double& value : header)
        if (!(in >> word >> value)) throw std::runtime_error("bad header in " + path);
    grid.ncols = static_cast<int>(header[0]);
    grid.nrows = static_cast<int>(header[1]);
    grid.xll = header[2];
    grid.yll = header[3];
    grid.cellsize = header[4];
    grid.nodata = header[5];
    grid.values.resize(static_cast<std::size_t>(grid.ncols) * static_cast<std::size_t>(grid.nrows));
    for (double& value : grid.values)
        if (!(in >> value)) throw std::runtime_error("too few values in " + path);
    return grid;
}

// A binary grid of float64 values, as the program writes it with
// WriteDoubleGrids: twelve header values (geometry and statistics), then the
// rows from the north.
inline AsciiGrid ReadDoubleGrid(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot open " + path);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    AsciiGrid grid;
    double header[12] = {};
    if (bytes.size() < sizeof header) throw std::runtime_error("not a float64 grid: " + path);
    std::memcpy(header, bytes.data(), sizeof header);
    grid.ncols = static_cast<int>(header[0]);
    grid.nrows = static_cast<int>(header[1]);
    grid.nodata = header[5];
    grid.values.resize(static_cast<std::size_t>(grid.ncols) * static_cast<std::size_t>(grid.nrows));
    if (bytes.size() != sizeof header + grid.values.size() * sizeof(double))
        throw std::runtime_error("not a float64 grid: " + path);
    std::memcpy(grid.values.data(), bytes.data() + sizeof header, grid.values.size() * sizeof(double));
    return grid;
}

// A binary grid or stack as the program writes it: twelve header values
// (float64 or float32, told apart by the model's no-data value in place 6,
// -9999 unless the zone grid has another), then
// the rows; a stack holds its levels 0..L (L in place 12, where a grid has its
// standard deviation) one cell after the other.
struct BinaryGrid {
    std::vector<double> header;
    std::vector<double> cells;  // levels values per cell
    std::size_t levels = 1;
};

template <typename T>
inline bool ParseBinaryAs(const std::string& bytes, BinaryGrid& grid, double nodata) {
    if (bytes.size() < 12 * sizeof(T)) return false;
    T header[12];
    std::memcpy(header, bytes.data(), sizeof header);
    if (header[5] != static_cast<T>(nodata)) return false;
    const auto count = static_cast<std::size_t>(header[0]) * static_cast<std::size_t>(header[1]);
    grid.levels = 1;
    if (bytes.size() != (12 + count) * sizeof(T)) {
        if (!(header[11] >= 1 && header[11] < 10000)) return false;
        grid.levels = static_cast<std::size_t>(header[11]) + 1;
        if (bytes.size() != (12 + count * grid.levels) * sizeof(T)) return false;
    }
    grid.header.assign(header, header + 12);
    grid.cells.resize(count * grid.levels);
    for (std::size_t i = 0; i < grid.cells.size(); ++i) {
        T v;
        std::memcpy(&v, bytes.data() + (12 + i) * sizeof(T), sizeof(T));
        grid.cells[i] = v;
    }
    return true;
}

inline bool ParseBinaryGrid(const std::string& bytes, BinaryGrid& grid, double nodata = -9999) {
    return ParseBinaryAs<double>(bytes, grid, nodata) || ParseBinaryAs<float>(bytes, grid, nodata);
}

// The same, whatever no-data value the header holds: the precision is the one
// whose size fits the file.
inline bool ParseBinaryGridOfAnyNodata(const std::string& bytes, BinaryGrid& grid) {
    double wide[6];
    float narrow[6];
    if (bytes.size() < sizeof wide) return false;
    std::memcpy(wide, bytes.data(), sizeof wide);
    std::memcpy(narrow, bytes.data(), sizeof narrow);
    return ParseBinaryAs<double>(bytes, grid, wide[5]) || ParseBinaryAs<float>(bytes, grid, narrow[5]);
}

}  // namespace fluvor::test
