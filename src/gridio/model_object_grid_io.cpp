// The grid file operations of modelobject: reading any grid file onto the model
// grid (with hole filling and the distribution over the processes) and writing
// grids in the output format the switches choose.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <utility>
#include <vector>

#include "framework/ctrl_c_shield.h"
#include "framework/model_object.h"
#include "gridio/grid_buffer.h"
#include "gridio/grid_file_header.h"
#include "gridio/grid_file_reader.h"
#include "gridio/grid_file_writer.h"
#include "gridio/grid_io_report.h"
#include "gridio/hole_filling.h"
#include "gridio/model_object_io_support.h"
#include "gridio/netcdf_variable_names.h"
#include "gridio/prefix_directory.h"
#include "gridio/row_distribution.h"
#include "parallel/process.h"

namespace fluvor {

namespace {

constexpr int kReadCode = 22;

bool HoldsRows(double** grid, int fromRow, int toRow) {
    for (int r = fromRow; r <= toRow; ++r)
        if (!grid[r]) return false;
    return true;
}

// A grid the read allocated: freed when the read ends by a thrown code, handed
// to the caller when it succeeds.
class NewGrid {
public:
    NewGrid(memory_handling& memory, int ncols) : memory(memory), ncols(ncols) {}
    ~NewGrid() { memory.free_matrix(rows, fromRow, toRow, 1, ncols); }
    NewGrid(const NewGrid&) = delete;
    NewGrid& operator=(const NewGrid&) = delete;

    // Rows fromRow..toRow with every cell fill, in place of what it held;
    // without filled, the cells are left for a read that writes them all.
    double** Allocate(int from, int to, int nrows, double fill, bool filled = true) {
        double** grid = memory.matrix(from, to, 1, ncols, nrows);
        if (filled)
            for (int r = from; r <= to; ++r) std::fill(grid[r] + 1, grid[r] + ncols + 1, fill);
        memory.free_matrix(rows, fromRow, toRow, 1, ncols);
        rows = grid;
        fromRow = from;
        toRow = to;
        return rows;
    }
    double** Release() { return std::exchange(rows, nullptr); }
    void Swap(NewGrid& other) {
        std::swap(rows, other.rows);
        std::swap(fromRow, other.fromRow);
        std::swap(toRow, other.toRow);
    }

private:
    memory_handling& memory;
    int ncols;
    double** rows = nullptr;
    int fromRow = 0;
    int toRow = -1;
};

// Process 0's reading of every row of an opened grid file into target, with
// the object's foreign-raster reference (which a GIF read completes).
void ReadWholeGridOnRoot(modelobject& object, GridFileReader& reader, double** target, std::vector<char>* holes) {
    ForeignRaster foreign{object.foreignXll, object.foreignYll, object.foreignCellsize, object.foreignMask};
    const GifMapping gif{object.gifF1, object.gifX1, object.gifThreshold, object.gifF2, object.gifX2};
    reader.ReadWholeGrid(target, foreign, gif, &NetcdfReaderOf(object), ZoneGridOf(object), holes);
    object.foreignXll = foreign.xll;
    object.foreignYll = foreign.yll;
    object.foreignCellsize = foreign.cellsize;
    reader.Close();
}

}  // namespace

void modelobject::SetInputGridGeoReference(double** mask, double xllcorner, double yllcorner,
                                           double cellsizeValue) {
    foreignMask = mask;
    foreignXll = xllcorner;
    foreignYll = yllcorner;
    foreignCellsize = cellsizeValue;
}

double** modelobject::ReadOwnRowsGrid(const std::string& fileName) {
    double** grid = matrix(firstOwnRow, lastOwnRow, 1, ncols, nrows);
    for (int r = firstOwnRow; r <= lastOwnRow; ++r)
        for (int c = 1; c <= ncols; ++c) grid[r][c] = nodata;
    try {
        ReadGridFile(fileName, grid, 0, false, false, 0.0, false, false, false, false);
    } catch (int) {
        free_matrix(grid, firstOwnRow, lastOwnRow, 1, ncols);
        throw;
    }
    return grid;
}

bool modelobject::ReadStateGridIfWritten(const std::string& fileName, double** grid, double least,
                                         const std::string& what, const std::string& missing) {
    constexpr int kStateMismatch = 71;
    std::string path = fileName;
    PrefixDirectory(InitialStateDirectory, path);
    if (!std::filesystem::exists(FileOrItsNetcdfCopy(path))) {
        WriteEntry("INFO: no grid ", path, " (", what, "): ", missing, "[end-entry]");
        return false;
    }
    // The cells the model computes are those that hold a value now.
    std::vector<char> computed;
    for (int r = firstOwnRow; r <= lastOwnRow; ++r)
        for (int c = 1; c <= ncols; ++c) computed.push_back(grid[r][c] != nodata);
    ReadGridFile(fileName, grid, 0, false, false, 0.0, false, false, false, false);
    int unfit = std::floor(gridFileHeader[kHeaderNcols]) != ncols || std::floor(gridFileHeader[kHeaderNrows]) != nrows;
    std::size_t i = 0;
    for (int r = firstOwnRow; r <= lastOwnRow; ++r)
        for (int c = 1; c <= ncols; ++c, ++i)
            if (computed[i] && !(grid[r][c] >= least)) unfit = 1;
    parallel::allReduceMax(&unfit, 1);
    if (unfit != 0) {
        WriteEntry("FATAL: error reading ", path, " (", what, "): its values do not fit the rows and columns of ",
                   "this run", "[end-entry]");
        throw kStateMismatch;
    }
    return true;
}

void modelobject::ReadGridFile(const std::string& fileName, double**& grid, int fillMode, bool allocate,
                               bool verbose, double defaultValue, bool nearestValue, bool keepWholeGrid,
                               bool rootOnly, bool withHalo) {
    CtrlCShield shield;
    const GridGeometry model = GeometryOf(*this);
    const bool root = processNumber == 0;
    const bool distributed = processCount > 1 && !rootOnly;

    // Process 0 recognises the file and tells the others what it found.
    GridFileReader reader(writer, model, name);
    std::string label = fileName;
    std::int64_t shape[2] = {0, 0};  // format code, 1 for the model geometry
    if (root) {
        reader.Open(fileName, InitialStateDirectory, verbose);
        label = reader.Name();
        gridFileHeader = reader.Header();
        shape[0] = static_cast<std::int64_t>(reader.Format());
        shape[1] = reader.HasModelGeometry() ? 1 : 0;
    }
    if (distributed) ShareFileFacts(label, shape, gridFileHeader);
    const auto format = static_cast<GridFormat>(shape[0]);
    // Binary grids of the model geometry that need no filling are read by
    // every process for its own rows; everything else passes through process 0.
    const bool direct = distributed && IsBinary(format) && shape[1] == 1 && fillMode == 0 && !keepWholeGrid;
    const bool readsWhole = root && !direct;
    int fromRow = 1, toRow = nrows;
    if (!readsWhole) {
        fromRow = withHalo ? std::max(1, firstOwnRow - 1) : firstOwnRow;
        toRow = withHalo ? std::min(nrows, lastOwnRow + 1) : lastOwnRow;
    }
    if (distributed) parallel::barrier();
    NewGrid allocated(*this, ncols);
    double** rows = grid;
    // A grid of the model geometry read by this one process gets every cell
    // from the file: filling it first would only be overwritten.
    const bool readsEveryCell = root && !distributed && shape[1] == 1 &&
                                (format == GridFormat::Ascii || IsBinary(format));
    if (allocate)
        rows = allocated.Allocate(fromRow, toRow, nrows, nodata, !readsEveryCell);
    else if (!rows)
        ReportFatal(writer, kReadCode, "FATAL: error reading grid ", label,
                    " no memory allocated (pointer given to function is NULL)");

    if (direct) {
        if (!root) reader.Open(fileName, InitialStateDirectory, false);
        reader.ReadBinaryRows(rows, fromRow, toRow);
        reader.Close();
        if (withHalo) ExchangeGridHalo(*this, rows);
        if (allocate) grid = allocated.Release();
        return;
    }

    // Process 0 reads every row. A grid handed in without all of them is read
    // through a whole copy, so that no row the file holds is lost.
    std::unique_ptr<GridBuffer> whole;
    double** target = rows;
    if (root) {
        if (!HoldsRows(rows, 1, nrows)) {
            whole = std::make_unique<GridBuffer>(writer, nrows, ncols, nodata);
            target = whole->Rows();
        }
        ReadWholeGridOnRoot(*this, reader, target, nullptr);
        if (fillMode == 1 || fillMode == 2) {
            HoleFillSettings settings;
            settings.fillMode = fillMode;
            settings.defaultValue = defaultValue;
            settings.nearestValue = nearestValue;
            settings.verbose = verbose;
            settings.logFileName = "modell_" + std::to_string(processNumber) + ".log";
            FillNodataHoles(target, nrows, ncols, nodata, nodata, ZoneGridOf(*this), label,
                            settings, writer);
        }
    }
    if (distributed) ScatterWholeGrid(*this, target);
    if (root && whole) {
        for (int r = 1; r <= nrows; ++r)
            if (rows[r]) std::copy(target[r] + 1, target[r] + ncols + 1, rows[r] + 1);
    } else if (root && distributed && allocate && !keepWholeGrid) {
        // Process 0 keeps only its own rows (and the halo rows) of what it read.
        const int ownFrom = withHalo ? std::max(1, firstOwnRow - 1) : firstOwnRow;
        const int ownTo = withHalo ? std::min(nrows, lastOwnRow + 1) : lastOwnRow;
        NewGrid own(*this, ncols);
        double** ownRows = own.Allocate(ownFrom, ownTo, nrows, nodata);
        for (int r = firstOwnRow; r <= lastOwnRow; ++r) std::copy(rows[r] + 1, rows[r] + ncols + 1, ownRows[r] + 1);
        allocated.Swap(own);  // the whole grid goes with own
        rows = ownRows;
    }
    if (distributed && withHalo) ExchangeGridHalo(*this, rows);
    if (allocate) grid = allocated.Release();
}

void modelobject::ReadWholeGridMarkingHoles(const std::string& fileName, double** grid, std::vector<char>& holes) {
    CtrlCShield shield;
    GridFileReader reader(writer, GeometryOf(*this), name);
    reader.Open(fileName, InitialStateDirectory, false);
    gridFileHeader = reader.Header();
    ReadWholeGridOnRoot(*this, reader, grid, &holes);
}

namespace {

void WriteGrid(modelobject& object, const std::string& fileName, double** grid, bool asciiSwitch, bool doubleSwitch,
               bool netcdfSwitch, bool masked, double** owners = nullptr) {
    CtrlCShield shield;
    const GridGeometry model = GeometryOf(object);
    std::string path = fileName;
    PrefixDirectory(object.DefaultOutputDirectory, path);
    if (masked && object.rowColumnRange) MaskOutsideValidColumns(grid, model, object.rowColumnRange);
    switch (ChooseOutputFormat(asciiSwitch, doubleSwitch, netcdfSwitch)) {
        case GridFormat::Netcdf:
            WriteNetcdfGrid(NetcdfWriterOf(object), path, grid, model, doubleSwitch, LatitudeGridOf(object),
                            LongitudeGridOf(object), owners);
            break;
        case GridFormat::Ascii:
            WriteAsciiGrid(path, grid, model, masked, object.writer, doubleSwitch, owners);
            break;
        default:
            object.gridFileHeader = WriteBinaryGrid(path, grid, model, doubleSwitch, object.rowColumnRange,
                                                    object.relCellArea, object, object.writer, owners);
    }
}

}  // namespace

void modelobject::WriteGridFile(const std::string& fileName, double** grid, bool asciiSwitch, bool doubleSwitch,
                                bool netcdfSwitch) {
    WriteGrid(*this, fileName, grid, asciiSwitch, doubleSwitch, netcdfSwitch, false);
}

void WriteOwnCellsOfGrid(modelobject& object, const std::string& fileName, double** grid, bool masked,
                         double** owners) {
    WriteGrid(object, fileName, grid, object.WriteAsciiGrids, object.WriteDoubleGrids, object.WriteNetcdfGrids, masked,
              owners);
}

void modelobject::WriteGridFileMasked(const std::string& fileName, double** grid, bool asciiSwitch,
                                      bool doubleSwitch, bool netcdfSwitch) {
    WriteGrid(*this, fileName, grid, asciiSwitch, doubleSwitch, netcdfSwitch, true);
}

}  // namespace fluvor
