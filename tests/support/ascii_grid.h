// An ASCII grid file as the tests read it back: the six header values by
// position and the cells, row 1 (the northern one) first.
#pragma once

#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace fluvor::test {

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

}  // namespace fluvor::test
