// The geometry every grid of a run shares, taken from the header of the zone
// grid's file, and the ranking of the zone grid's codes.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#include "config/defaultini.h"
#include "framework/ctrl_c_shield.h"
#include "gridio/ascii_grid_header.h"
#include "gridio/grid_file_header.h"
#include "gridio/grid_input_file.h"
#include "gridio/grid_io_report.h"

namespace fluvor {

namespace {

constexpr double kBinaryNodata = -9999.0;
constexpr const char* kNoValidCellHead = "FATAL: all cells in the zone grid ";
// The code of a grid that cannot be read as the model needs it.
constexpr int kElevationVoidCode = 22;

// Reads the twelve header values (six for ASCII files) from the start of the
// file; reports and throws 22 when it cannot or the format is none of ASCII,
// float32 and float64.
void ReadHeaderValues(GridInputFile& file, const std::string& fileName, GridFileHeader& values,
                      DiagWriter* writer) {
    const auto fail = [&](const char* text, int number) {
        if (writer) {
            *writer << text;
            if (number > 0) *writer << number << " from the header of ";
            *writer << fileName << "[end-entry]";
        }
        throw 22;
    };
    char start[kAsciiGridSignatureBytes] = {};
    const std::size_t got = file.ReadBytes(start, sizeof start);
    // A file whose reading fails is no file of an unknown format.
    if (file.ReadFailed()) fail("FATAL: error reading ", 0);
    file.Rewind();
    if (StartsWithAsciiGridKeyword(start, got)) {
        ReadAsciiGridHeader(file, fileName, writer, values);
        return;
    }
    const std::size_t doubles = file.ReadValues(values.data(), 12);
    if (doubles >= 6 && values[5] == kBinaryNodata) {
        if (doubles < 12) fail("FATAL: error reading double value from the header of ", 0);
        return;
    }
    float floats[6] = {};
    file.Rewind();
    if (file.ReadValues(floats, 6) < 6 || floats[5] != static_cast<float>(kBinaryNodata))
        fail("FATAL: could not recognise file format (ascii, float or double) for ", 0);
    file.Rewind();
    for (int k = 0; k < 12; ++k) {
        float value = 0;
        if (file.ReadValues(&value, 1) != 1) fail("FATAL: error reading double value #", k + 1);
        values[static_cast<std::size_t>(k)] = value;
    }
}

// Puts the initial-state directory in front of a relative file name, as every
// grid reader does.
std::string InputPath(const std::string& directory, const std::string& fileName) {
    if (directory.empty() || fileName.empty() || fileName[0] == '/' || fileName[0] == '~') return fileName;
    return directory + fileName;
}

}  // namespace

void defaultini::ReadReferenceGridHeader(int& ncolsOut, int& nrowsOut, double& xllOut, double& yllOut,
                                         double& cellsizeOut, double& nodataOut) {
    // Read while the models are built: Ctrl-C is ignored meanwhile and then
    // gets back its default action of that time.
    CtrlCShield noInterrupt;
    // The zone grid itself is read below the initial-state directory; its
    // header must come from the same file.
    const std::string fileName = InputPath(InitialStateDirectory, (*gridTable)[1].fileName.value_or(""));

    GridInputFile file;
    if (!file.Open(fileName)) {
        WriteEntry("FATAL: error opening ", fileName, "[end-entry]");
        throw 21;
    }
    GridFileHeader values{};
    ReadHeaderValues(file, fileName, values, writer);

    // A header must describe a grid: at least one row and column, a positive
    // cell size and finite corners; anything else would size every grid of
    // the run wrongly. A cell wider than 1000 km is no cell of a basin: its
    // area (cell size squared, in every balance) leaves the range of double
    // long before the cell size does. A cell narrower than a millimetre is
    // none either; at 1e-300 its area became 0 and the groundwater's flows per
    // area NaN.
    const double maxCount = std::numeric_limits<int>::max();
    constexpr double kWidestCell = 1e6;
    constexpr double kNarrowestCell = 1e-3;
    const bool usable = values[0] >= 1 && values[0] < maxCount && values[1] >= 1 && values[1] < maxCount &&
                        std::floor(values[0]) * std::floor(values[1]) < maxCount && std::isfinite(values[2]) &&
                        std::isfinite(values[3]) && values[4] >= kNarrowestCell && values[4] <= kWidestCell &&
                        !std::isinf(values[5]);
    if (!usable) {
        WriteEntry("FATAL: error reading ", fileName, ": the header describes no grid (columns ", values[0],
                   ", rows ", values[1], ", cell size ", values[4], ")", "[end-entry]");
        throw 22;
    }
    ncolsOut = static_cast<int>(std::floor(values[0]));
    nrowsOut = static_cast<int>(std::floor(values[1]));
    xllOut = values[2];
    yllOut = values[3];
    cellsizeOut = values[4];
    // The zone grid's no-data cells mark the cells outside the model area and
    // nothing more. Byte and integer rasters mark them with 0, 255 or -1,
    // float rasters with NaN: as the run's no-data value, below which every
    // value is missing, such a number would make ordinary values of other
    // grids (a zone 0, a dry 0 mm, a temperature of -1) missing. The run then
    // takes -9999, into which every reader turns its file's own no-data
    // cells; a number at or below -9999 (-32768) stays the run's.
    nodataOut = values[5] <= kBinaryNodata ? values[5] : kBinaryNodata;

    // The areas of the cells, the sub-basins and the discharges take the
    // cell size in metres. A header of cells below 0.1 whose corners lie
    // within -180..180 and -90..90 reads as a grid in degrees of longitude
    // and latitude; the run goes on, but says so.
    constexpr double kDegreeCellsBelow = 0.1;
    const double east = xllOut + ncolsOut * cellsizeOut, north = yllOut + nrowsOut * cellsizeOut;
    if (cellsizeOut < kDegreeCellsBelow && xllOut >= -180 && east <= 180 && yllOut >= -90 && north <= 90)
        WriteEntry("WARNING: the zone grid ", fileName, " reads as a grid in degrees (cell size ",
                   ExactText(cellsizeOut), ", lower-left corner ", ExactText(xllOut), " ", ExactText(yllOut),
                   "): the model takes every grid in a projected coordinate system in metres, and this run's cell, "
                   "sub-basin and river areas and its discharges are those of cells ", ExactText(cellsizeOut),
                   " m wide", "[end-entry]");

    if (!file.Close()) {
        WriteEntry("FATAL: error closing grid ", fileName, "[end-entry]");
        throw 23;
    }
}

void defaultini::LoadReferenceGrid(int index) {
    GridEntry& entry = (*gridTable)[index];
    const std::string fileName = entry.fileName.value_or("");
    double** grid = nullptr;
    // Process 0 alone reads, all rows; the rows reach the other processes
    // with the domain decomposition.
    ReadGridFile(fileName, grid, 0, true, true, entry.defaultValue, false, true, true, false);
    RegisterGrid(index, fileName, grid, nullptr, 0, entry.gridName.value_or(""), 0, 1, nrows);
    Own(index);
}

// A grid of another extent is mapped onto the zone grid by its coordinates,
// and a cell beyond the elevation model's extent would take the height of its
// nearest border cell: a height the file does not hold. Such a cell of the
// model area is a void of the elevation model, as one its file marks.
void defaultini::VoidElevationsBeyondItsExtent() {
    double** const zones = (*gridTable)[1].grid;
    double** const heights = (*gridTable)[2].grid;
    const ReadGridExtent extent = LastReadGridExtent();
    if (zones == nullptr || heights == nullptr || extent.zoneGeometry) return;
    for (int r = 1; r <= nrows; ++r)
        for (int c = 1; c <= ncols; ++c)
            if (ValidZoneCell(zones[r][c], nodata) && !extent.Covers(r, c)) heights[r][c] = nodata;
}

// The elevation model is read without hole filling, and every lapse rate,
// regression and gradient takes a cell's height as it stands: a void in the
// model area would enter them as a height of the no-data value. Such a model
// is refused before anything is computed from it; outside the model area the
// elevation model is free to have no value.
void defaultini::RefuseElevationVoids() {
    double** const zones = (*gridTable)[1].grid;
    double** const heights = (*gridTable)[2].grid;
    if (zones == nullptr || heights == nullptr) return;
    // A void holds the run's no-data value, its file's own, or, in a grid
    // mapped from another geometry, the value the mapping gives a cell without
    // a source; none of them is a height.
    const auto isVoid = [&](double v) { return v == nodata || v == elevationFileNodata || v == kFileNodata; };
    long count = 0;
    int firstRow = 0, firstCol = 0;
    for (int r = 1; r <= nrows; ++r)
        for (int c = 1; c <= ncols; ++c) {
            if (!ValidZoneCell(zones[r][c], nodata) || !isVoid(heights[r][c])) continue;
            if (count++ == 0) {
                firstRow = r;
                firstCol = c;
            }
        }
    if (count == 0) return;
    WriteEntry("FATAL: the elevation model ", (*gridTable)[2].fileName.value_or(""), " has no value in ", count,
               count == 1 ? " cell" : " cells", " of the model area (where the zone grid ",
               (*gridTable)[1].fileName.value_or(""),
               " has a value); the first of them, counting rows from the top and columns from the left, is row ",
               firstRow, ", col ", firstCol, "[end-entry]");
    throw kElevationVoidCode;
}

void defaultini::RankZones(GridTable* table, double** relCellAreaIn, int ncolsIn, int nrowsIn, double nodataIn) {
    const std::string fileName = (*table)[1].fileName.value_or("");
    ZoneRanking ranking;
    std::vector<RowColumnRange> ranges;
    if (processNumber == 0) {
        WriteEntry("ranking zones from ", fileName, " for ", name, "[end-entry]");
        const ZoneGridView view{(*table)[1].grid, nrowsIn, ncolsIn, nodataIn, cellsize, nullptr, relCellAreaIn};
        RankZoneGridOrThrow(writer, view, ranking, &ranges, fileName,
                            {"FATAL: invalid zone code in ", "!\n (codes has to be between 0 and ", ")!", ")!",
                             kNoValidCellHead});
    }
    BroadcastZoneRanking(ranking, &ranges, nrowsIn);
    if (processNumber != 0) {
        // Only the own rows are computed here.
        for (int row = 0; row <= nrowsIn; ++row)
            if (row < firstOwnRow || row > lastOwnRow) ranges[static_cast<std::size_t>(row)] = RowColumnRange{};
    }

    zones = std::move(ranking);
    columnRanges = std::move(ranges);
    zoneRecords = zones.records.data();
    zoneIndex = zones.index.data();
    zoneCount = zones.count;
    maxZoneCode = zones.maxCode;
    rowColumnRange = columnRanges.data();
}

void defaultini::ZoneGridWithoutValidCell() {
    ReportNoValidZoneCell(writer, kNoValidCellHead, (*gridTable)[1].fileName.value_or(""));
}

void defaultini::ReadRadiationCorrectionSwitch() {
    FindSection("[radiation_correction]", true);
    // An unreadable switch is left as it is; the radiation model reads it
    // again and reports it there.
    controlFile.Scan("%d", {&radiationCorrectionSwitch});
}

}  // namespace fluvor
