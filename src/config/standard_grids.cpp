// The standard grids: their descriptions in [zone_grid], [elevation_model] and
// [standard_grids], their loading, their periodic re-reading and their
// per-step output.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "config/defaultini.h"
#include "config/period_counter.h"
#include "config/standard_grid_line.h"
#include "framework/physical_range.h"
#include "framework/zone_ranking.h"
#include "gridio/grid_file_header.h"
#include "gridio/grid_file_reader.h"
#include "gridio/grid_io_report.h"
#include "gridio/row_distribution.h"
#include "parallel/process.h"

namespace fluvor {

namespace {

// The code of a grid that cannot be read as the model needs it.
constexpr int kUncoveredZoneCells = 22;
// A value a meteorological grid's quantity cannot take, as for the
// interpolated inputs.
constexpr int kUnphysicalValue = 75;

// A grid of another size or position is mapped onto the zone grid by its
// coordinates, and a cell beyond its extent takes the value of its nearest
// border cell: values the file does not hold would enter the models as if
// measured. A grid that does not reach every cell of the zone grid is refused
// with its measures.
void RefuseUncoveredZoneCells(defaultini& ini, const std::string& gridName, const std::string& fileName) {
    const auto& h = ini.gridFileHeader;
    const defaultini::ReadGridExtent extent = ini.LastReadGridExtent();
    double** const zones = (*ini.gridTable)[1].grid;
    if (extent.zoneGeometry || zones == nullptr) return;
    for (int r = ini.firstOwnRow; r <= ini.lastOwnRow; ++r) {
        const RowColumnRange range = ini.rowColumnRange ? ini.rowColumnRange[r] : RowColumnRange{1, ini.ncols};
        for (int c = range.firstColumn; c <= range.lastColumn; ++c) {
            if (zones[r] == nullptr || !ValidZoneCell(zones[r][c], ini.nodata) || extent.Covers(r, c)) continue;
            ReportFatal(ini.writer, kUncoveredZoneCells, "FATAL: standard grid ", gridName, " (", fileName,
                        ") does not cover the zone grid: its cell of row ", r, ", col ", c, " lies outside",
                        "\nits measures:  ncols ", ExactText(h[kHeaderNcols]), " nrows ", ExactText(h[kHeaderNrows]),
                        " xllcorner ", ExactText(h[kHeaderXll]), " yllcorner ", ExactText(h[kHeaderYll]),
                        " cellsize ", ExactText(h[kHeaderCellsize]), "\nthe zone grid: ncols ", ini.ncols,
                        " nrows ", ini.nrows, " xllcorner ", ExactText(ini.xll), " yllcorner ",
                        ExactText(ini.yll), " cellsize ", ExactText(ini.cellsize));
        }
    }
}

}  // namespace

defaultini::ReadGridExtent defaultini::LastReadGridExtent() const {
    const auto& h = gridFileHeader;
    ReadGridExtent e;
    // In place as its reader takes it: the zone grid's corner and cell size as
    // the file's format holds them (the header read tells no format, and a
    // binary or ASCII grid may have held either). Otherwise the grid was
    // mapped with its corner's whole units, and reaches as far as the mapping
    // takes it.
    const auto inPlaceAs = [&](GridFormat format) {
        return SameCorner(h[kHeaderXll], xll, cellsize, format) && SameCorner(h[kHeaderYll], yll, cellsize, format) &&
               SameCellsize(h[kHeaderCellsize], cellsize, format);
    };
    e.zoneGeometry = std::floor(h[kHeaderNcols]) == ncols && std::floor(h[kHeaderNrows]) == nrows &&
                     (inPlaceAs(GridFormat::Float64) || inPlaceAs(GridFormat::Float32) ||
                      inPlaceAs(GridFormat::Ascii));
    e.west = std::floor(h[kHeaderXll]);
    e.east = e.west + std::floor(h[kHeaderNcols]) * h[kHeaderCellsize];
    e.south = std::floor(h[kHeaderYll]);
    e.north = e.south + std::floor(h[kHeaderNrows]) * h[kHeaderCellsize];
    e.xll = xll;
    e.yll = yll;
    e.cellsize = cellsize;
    e.nrows = nrows;
    return e;
}

void defaultini::ReadGridSections() {
    const std::pair<int, const char*> sections[] = {{1, "[zone_grid]"}, {2, "[elevation_model]"}};
    for (const auto& [index, section] : sections) {
        FindSection(section, true);
        std::string fileName;
        ReadValue(controlFile, "%s", &fileName, " Name for ", scratch2);
        GridEntry& entry = (*gridTable)[index];
        entry.fileName = fileName;
        entry.gridName = section;
    }

    FindSection("[standard_grids]", true);
    int count = 0;
    ReadValue(controlFile, "%d", &count, "counter/number of grids ", scratch2);
    standardGridCount = 0;
    // The entries of the standard grids follow the zone grid and the
    // elevation model; the table ends at entry 999.
    if (count > GridTable::kFull - 3) {
        WriteEntry("FATAL: error in control file, [standard_grids]: ", count,
                   " standard grids do not fit into the grid table (at most ", GridTable::kFull - 3, ")",
                   "[end-entry]");
        throw 17;
    }
    for (int k = 1; k <= count; ++k) {
        ReadStandardGridLine(k);
        standardGridCount = k;
    }
}

void defaultini::ReadStandardGridLine(int k) {
    // Blank lines between the grid lines are passed over.
    std::string line;
    bool read = false;
    long lineNumber = 0;
    while ((lineNumber = controlFile.LineNumber(), read = controlFile.ReadRestOfLine(line)) &&
           line.find_first_not_of(" \t\r") == std::string::npos) {
    }
    const std::string place = ControlFilePlace(controlFile.Path(), lineNumber);
    StandardGridLine grid;
    const StandardGridLineResult result =
        read ? ParseStandardGridLine(line, grid)
             : StandardGridLineResult{StandardGridLineError::NoNameOrIdentifier, "", 0};
    const std::string number = std::to_string(k);
    if (result.error == StandardGridLineError::NoNameOrIdentifier)
        ControlFileError("\nerror reading a grid name or identifier " + number + " in\n", name);
    if (result.error == StandardGridLineError::NoFillCode)
        ControlFileError("\nerror reading the fillcode for standard grid " + number +
                             " (found neither in old nor in new style standard grid definition) in\n",
                         name);
    if (result.error == StandardGridLineError::UnreadableValue) {
        WriteEntry("FATAL: error in control file ", place, ": [standard_grids]: no readable value for ", result.what,
                   " after the \"=\" of the line of standard grid ", k, "\n", line, "[end-entry]");
        throw 17;
    }
    if (result.error == StandardGridLineError::KeyInOtherCase) {
        WriteEntry("FATAL: error in control file ", place, ": [standard_grids]: ", result.what, " in the line of standard grid ",
                   k, "\n", line, "[end-entry]");
        throw 17;
    }
    if (result.error == StandardGridLineError::TooLong) {
        WriteEntry("FATAL: error in control file ", place, ": [standard_grids]: the ", result.what, " of standard grid ", k,
                   " is longer than ", static_cast<long>(result.limit), " characters", "[end-entry]");
        throw 17;
    }

    GridEntry& entry = (*gridTable)[k + 2];
    entry.fileName = grid.fileName;
    entry.gridName = grid.gridName;
    entry.fillCode = grid.fillCode;
    entry.readCode = grid.readCode;
    entry.defaultValue = grid.defaultValue;
    // Until the grid is registered its entry keeps the whole write code.
    entry.writeOnes = grid.writeCode;
    entry.baseFileName = grid.outName.value_or(grid.fileName);
    entry.ownsBaseFileName = 1;
    entry.statisticsFileName = grid.statFile;
    entry.statisticsCode = grid.statCode;
    entry.periodCount = grid.periodCount;
    entry.periodUnit = grid.periodUnit;
    entry.periodStep = grid.periodStep;
    entry.datedFileName.reset();
    if (grid.periodUnit) entry.datedFileName = std::string();
    entry.persistent = grid.persistent;
    entry.persistenceSteps = grid.persistenceSteps;
    entry.temporaryGrid = false;
    entry.periodsCounted = 0;
    entry.periodStepsCounted = 0;
    entry.lastDateValue = 9999;
    entry.lastPeriod.reset();

    GridEntry& zone = (*gridTable)[1];
    if (grid.gridName == "latitude") {
        WriteEntry("found latitude grid on position: ", k, "[end-entry]");
        zone.latitudeRegistered = true;
        zone.latitudeIndex = k + 2;
    } else if (grid.gridName == "longitude") {
        WriteEntry("found longitude grid on position: ", k, "[end-entry]");
        zone.longitudeRegistered = true;
        zone.longitudeIndex = k + 2;
    }
}

void defaultini::LoadStandardGrids() {
    parallel::barrier();
    // The river links are loaded with the zone grid, before the others.
    const int riverLinks = FindGrid("river_links", true);
    // The run's no-data value is known from here on: a default value that
    // means none becomes it, for the created grids and the filled holes alike.
    for (int index = 3; index <= standardGridCount + 2; ++index)
        (*gridTable)[index].defaultValue = DefaultCellValue((*gridTable)[index].defaultValue);
    for (int index = 3; index <= standardGridCount + 2; ++index) {
        if ((*gridTable)[index].grid || index == riverLinks) continue;
        LoadStandardGrid(index);
    }

    WriteEntry("before reading variable grids", processNumber, "[end-entry]");
    parallel::barrier();
    ReadVariableGrids();

    for (int index = 1; index <= standardGridCount + 2; ++index)
        if ((*gridTable)[index].writeOnes == 8) WriteIntervalOutput(index, true, false);
}

void defaultini::LoadStandardGrid(int index) {
    GridEntry& entry = (*gridTable)[index];
    const std::string fileName = entry.fileName.value_or("");
    const std::string gridName = entry.gridName.value_or("");
    const int writeCode = entry.writeOnes;
    int firstRow = 0, lastRow = 0;
    LoadingRows(firstRow, lastRow);
    if (entry.readCode >= 1) {
        double** grid = nullptr;
        ReadGridFile(fileName, grid, entry.fillCode, true, true, entry.defaultValue, true, true, false, true);
        RegisterGrid(index, fileName, grid, nullptr, 0, gridName, writeCode, firstRow, lastRow);
        Own(index);
        RefuseUncoveredZoneCells(*this, gridName, fileName);
        RefuseUnphysicalValues(entry, fileName);
    } else {
        // No file: the default value on the domain.
        double** grid = ZoneMaskedGrid(firstRow, lastRow, entry.defaultValue);
        RegisterGrid(index, gridName, grid, nullptr, 0, gridName, writeCode, firstRow, lastRow);
        Own(index);
        ExchangeGridHalo(*this, grid);
    }
    if (!entry.persistent) {
        // The loaded state, brought back after each temporary re-read.
        entry.savedGrid = matrix(firstRow, lastRow, 1, ncols, nrows);
#pragma omp parallel for schedule(runtime)
        for (int row = firstRow; row <= lastRow; ++row)
            std::copy(entry.grid[row], entry.grid[row] + ncols + 1, entry.savedGrid[row]);
    }
}

void defaultini::RefuseUnphysicalValues(const GridEntry& entry, const std::string& fileName) {
    const PhysicalRange* range = PhysicalRangeOf(entry.gridName.value_or(""));
    double** const zones = (*gridTable)[1].grid;
    // Process 0 holds every row: it names the first cell whatever the number
    // of processes.
    if (range == nullptr || processNumber != 0 || zones == nullptr || entry.grid == nullptr) return;
    for (int r = 1; r <= nrows; ++r)
        for (int c = 1; c <= ncols; ++c) {
            const double v = entry.grid[r][c];
            if (!ValidZoneCell(zones[r][c], nodata) || range->Holds(v)) continue;
            ReportFatal(writer, kUnphysicalValue, "FATAL: standard grid ", entry.gridName.value_or(""), " (",
                        fileName, "): the value ", v, " at row ", r, ", column ", c, " is ", range->quantity,
                        "; a grid that stands for a meteorological input needs a value its quantity can take in "
                        "every cell of the model area (fillcode = 1 fills its holes, cells of its no-data value, "
                        "from the nearest cells with a value)");
        }
}

void defaultini::ReadPeriodicGrids(long /*minute*/, long hour, long day, long month, long year,
                                   long /*timeInterval*/) {
    for (int index = 3; index <= standardGridCount + 2; ++index) {
        GridEntry& entry = (*gridTable)[index];
        if (entry.periodCount <= 0 || !entry.grid) continue;
        const PeriodUnit unit = PeriodUnitOf(entry.periodUnit.value_or(""));
        CountPeriodStep(entry, unit, hour, day, month, year);
        if (unit != PeriodUnit::None && PeriodicReadDue(entry)) {
            char date[64];
            std::snprintf(date, sizeof date, "_%04ld%02ld%02ld%02ld", year, month, day, hour);
            entry.datedFileName = entry.fileName.value_or("") + date;
            ReadGridFile(*entry.datedFileName, entry.grid, entry.fillCode, false, true, entry.defaultValue, true,
                         true, false, true);
            RefuseUnphysicalValues(entry, *entry.datedFileName);
            // The file holds land-use codes, the models read table positions.
            // A single-layer land-use grid is called "landuse1" by now: only a
            // multilayer land use has layer grids of its own to refill.
            if (IsLanduseGrid(entry)) {
                CheckLanduseGridCodes(index, *entry.datedFileName);
                if (multiLayerLanduseTable && landuseLayerCount > 0) FillLanduseLayerGrids();
            }
            entry.periodsCounted = 0;
            entry.periodStepsCounted = 0;
            if (!entry.persistent) {
                entry.stepsSinceReading = 0;
                entry.temporaryGrid = true;
            }
        } else if (entry.temporaryGrid) {
            if (++entry.stepsSinceReading == entry.persistenceSteps) RestorePeriodicGrid(entry);
        }
    }
}

void defaultini::RestorePeriodicGrid(GridEntry& entry) {
    if (entry.savedGrid) {
        for (int row = firstOwnRow; row <= lastOwnRow; ++row) {
            const RowColumnRange& range = rowColumnRange[row];
            for (int col = range.firstColumn; col <= range.lastColumn; ++col)
                entry.grid[row][col] = entry.savedGrid[row][col];
        }
        ExchangeGridHalo(*this, entry.grid);
        if (IsLanduseGrid(entry) && multiLayerLanduseTable && landuseLayerCount > 0) FillLanduseLayerGrids();
    }
    entry.temporaryGrid = false;
}

void defaultini::WriteStandardGrids(long minute, long hour, long day, long month, long year) {
    stepMinute = minute;
    stepHour = hour;
    stepDay = day;
    stepMonth = month;
    stepYear = year;
    const int last = variableGridCount > 0 ? firstVariableGrid - 1 : standardGridCount + 2;
    for (int index = 2; index <= last; ++index) WriteIntervalOutput(index, true, false);
}

}  // namespace fluvor
