// One group of points of a special output file, all taken from one registered
// grid or stack: where the points lie on the model grid, which of them this
// process owns, and their values for one row of the file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "framework/control_file.h"

namespace fluvor {

class DiagWriter;
class GridTable;
class SpecialOutputFile;
struct SpecialOutputRow;

class SpecialOutputEntity {
public:
    // text: the keys of the entity ("ID", "Symbol", "Xcoords", "Ycoords",
    // "Level"). Throws 1006 (x and y counts differ), 1007 (levels neither absent
    // nor one per point), 1008 (a point outside the grid, or a coordinate
    // that is not wholly a finite number, named by its place in the control
    // file: place is where text begins), std::out_of_range for a missing "ID"
    // or "Symbol".
    SpecialOutputEntity(SpecialOutputFile& file, DiagWriter* writer, const std::string& text, GridTable* gridTable,
                        int ncols, double xll, double yll, double cellsize, int nrows, int subStepCount,
                        const ControlTextPlace& place = {});

    // Fills the values c .. c + pointCount - 1 of row r and returns the column
    // after the last one. A point this process cannot sample gets -9999 on
    // every call; a sub-step entity sums its sub-step values, any other entity
    // takes its value at the end-of-step call.
    int Sample(SpecialOutputRow* rows, std::uint64_t r, int c, bool subStepCall, int subStep);
    // Index of the first registered entry with that name; 0 when none.
    int FindGridIndex(const std::string& gridName) const;
    // Whether this process holds the cell of point k (0-based) and a value for
    // it: the owner of the cell, with a registered grid and a level the stack
    // has.
    bool SamplesPoint(int k) const { return sampled[static_cast<std::size_t>(k)] != 0; }

    DiagWriter* writer = nullptr;
    int pointCount = 0;
    int gridIndex = 0;
    double xll = 0;
    double yll = 0;
    double cellsize = 0;
    int ncols = 0;
    int nrows = 0;
    std::string gridName;
    std::string symbol;
    std::vector<double> xCoords;
    std::vector<double> yCoords;
    std::vector<int> levels;
    // 1-based grid position of every point.
    std::vector<int> columns;
    std::vector<int> rowIndices;
    GridTable* gridTable = nullptr;
    SpecialOutputFile* file = nullptr;
    bool subStepEntity = false;
    int subStepCount = 0;

private:
    // Grid position of a coordinate, or 0 when it lies outside (also for a
    // coordinate that is no finite number).
    int ColumnOf(double x) const;
    int RowOf(double y) const;
    [[noreturn]] void Outside(const char* axis, double coordinate, int k) const;
    // The coordinates of key, each of which must be wholly a finite number.
    std::vector<double> ReadCoordinates(const std::string& text, const char* key, const char* axis,
                                        const ControlTextPlace& place) const;
    double ValueAt(int k) const;

    std::vector<char> sampled;
};

}  // namespace fluvor
