// A meteorological input: construction and the records of the steps.
#include "meteo/meteointerpol.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <utility>

#include "framework/grid_table.h"
#include "framework/physical_range.h"
#include "framework/process_model_support.h"
#include "framework/record_date.h"
#include "framework/zonal_statistic.h"
#include "gridio/grid_file_header.h"
#include "gridio/row_exchange.h"
#include "meteo/meteo_input_files.h"
#include "meteo/tsplines.h"

namespace fluvor {

namespace {

constexpr int kNoRelCellArea = 74;
constexpr int kRecordDateInvalid = 49;
constexpr int kRegressionDateDiffers = 52;
constexpr int kMethodOutOfRange = 53;
constexpr int kStationDatesDiffer = 73;
constexpr int kGridListMethod = 9;
constexpr int kRegressionStepTooShort = 1302;
// A grid that cannot be read as the model needs it.
constexpr int kScalingGridError = 22;
constexpr double kDegreesToRadians = 0.017453292519944444;

}  // namespace

meteointerpol::meteointerpol(int& errorCode, const ModuleContext& context, StatisticsRegistryEntry* statisticsRegistry,
                             int statisticsCapacity, const std::string& variableName, int gridIndex) try
    : modelobject(context.writer, context.controlFilePath, context.WriteAsciiGrids, context.WriteDoubleGrids,
                  context.WriteNetcdfGrids, context.InitialStateDirectory, context.DefaultOutputDirectory,
                  context.cellsPerProcess, context.sendStrips, context.receiveStrips, context.spinUpSwitch,
                  context.hruList),
      resultGridIndex(gridIndex) {
    errorCode = 0;
    // The grids made so far go with a failed construction: the object is
    // never released by its owner then.
    try {
        Construct(context, statisticsRegistry, statisticsCapacity, variableName);
    } catch (...) {
        ReleaseGrids();
        throw;
    }
} catch (int code) {
    errorCode = code;
} catch (...) {
    errorCode = kUnexpectedConstructionError;
    throw kUnexpectedConstructionError;
}

void meteointerpol::Construct(const ModuleContext& context, StatisticsRegistryEntry* statisticsRegistry,
                              int statisticsCapacity, const std::string& variableName) {
    WriteEntry("file ", "meteoint", ", compiled at ", __DATE__, ", ", __TIME__, "[end-entry]");
    name = variableName;
    WriteEntry("DEBUG: initializing interpolator for ", name, "[end-entry]");

    gridTable = context.gridTable;
    ncols = context.ncols;
    nrows = context.nrows;
    xll = context.xll;
    yll = context.yll;
    cellsize = context.cellsize;
    nodata = context.nodata;
    firstOwnRow = context.firstOwnRow;
    lastOwnRow = context.lastOwnRow;
    rowColumnRange = context.rowColumnRange;
    zoneIndex = context.zoneIndex;
    zoneRecords = context.zoneRecords;
    zoneCount = context.zoneCount;
    maxZoneCode = context.maxZoneCode;
    outputListCount = context.outputListCount;
    outputListCodes = context.outputListCodes;
    logInterval = context.logInterval;
    timeStep = context.minutesPerStep;
    recordStep = std::max(0, timeStep);
    boxXmin = boxYmin = -std::numeric_limits<double>::infinity();
    boxXmax = boxYmax = std::numeric_limits<double>::infinity();
    runStart = Date{context.startYear, context.startMonth, context.startDay, context.startHour, context.startMinute};
    SetEndTime(context.endYear, context.endMonth, context.endDay, context.endHour, context.endMinute);
    // The list always holds the dummy record 0; units follow it.
    responseUnits = hruList != nullptr && hruList->size() > 1;

    if (FindGrid("RelCellArea", false) == 0) {
        WriteEntry(
            "FATAL: \n-----------------------------------------------------------\nFluvor no longer works "
            "without a RelCellArea-Grid.\nIf this message appears, then something is wrong with the code,\n"
            "so please contact the author.\n-----------------------------------------------------------\n\n",
            "[end-entry]");
        throw kNoRelCellArea;
    }
    relCellArea = (*gridTable)[FindGrid("RelCellArea", false)].grid;
    BindInputGrids();
    ReadSection();
    CreateResultGrid();
    if (scenarioUse == 1 && (scenarioMethod == 5 || scenarioMethod == 6)) LoadScenarioGrid(context.startMonth);

    current = Date{Unread(), Unread(), Unread(), Unread(), Unread()};
    lastRecords.input = name;
    if (IsStationMethod()) {
        for (std::size_t k = 0; k < stationFiles.size(); ++k) {
            ReadStationHeader(*stationFiles[k]);
            if (k == 1) CompareStations();
            SeekStationStart(*stationFiles[k]);
            WarnHumidityAboveOne(*stationFiles[k]);
            lastRecords.stationCounts.push_back(stationFiles[k]->stationCount);
            lastRecords.stationNames.push_back(stationFiles[k]->names);
            lastRecords.stationNamesMissing.push_back(stationFiles[k]->namesMissing);
            KeepOrRepeatStationRecord(k);
            // Flagged as every later record is, so that a run continued from
            // this record computes it as the run that reached it did.
            RefreshCommonValue(static_cast<int>(k));
        }
        DetectMeshOrientation();
        anisotropySlope *= kDegreesToRadians;
        MakeRotatedCoordinateGrids();
        PrepareAnisotropy();
        ComputeMeanStationDistances();
        if (interpolationMethod == 5 || interpolationMethod == 6) ChooseLookUpStations();
        if (interpolationMethod == 7 || interpolationMethod == 8) BuildStationMesh();
        current = stationFiles[0]->date;
    }
    PlacePointsWithoutCoordinates();
    if (IsRegressionMethod()) {
        // A control file without "timestep" (0) steps by its hourly data:
        // only a step given as shorter than an hour misses the records.
        if (timeStep > 0 && timeStep < 60) {
            WriteEntry("FATAL: interpolation method 2 or 3 with externally prepared regression files does not work "
                       "for time steps less than one hour - please use interpolation methods 10 or 11 instead",
                       "[end-entry]");
            throw kRegressionStepTooShort;
        }
        SeekRegressionStart();
        KeepOrRepeatRegressionRecord();
        TakeRegressionParameters(regression->parameters.data());
    }
    if (interpolationMethod == kGridListMethod) {
        // The station-file line names the grid list; its header has the layout
        // of a station file.
        StationFile& listHeader = *stationFiles[0];
        ReadStationHeader(listHeader);
        gridList = std::make_unique<GridList>();
        gridList->fileName = listHeader.fileName;
        gridList->additionalColumns = listHeader.additionalColumns;
        gridList->minuteColumn = listHeader.minuteColumn;
        SeekGridListStart();
        // The first "station" of the list places foreign rasters.
        if (listHeader.stationCount > 0)
            SetInputGridGeoReference(zoneGrid, listHeader.x[1], listHeader.y[1], listHeader.altitude[1]);
        listHeader.commonValue = false;
        current = gridList->date;
    }
    endOfData = false;
    if (interpolationMethod < 1 || interpolationMethod > 12) {
        WriteEntry("FATAL: error! interpolation method has to range from 1..12 (here: ", interpolationMethod, ")\n",
                   "[end-entry]");
        throw kMethodOutOfRange;
    }
    CreateStatistics(statisticsRegistry, statisticsCapacity);
    const int scaling = FindGrid("ScalingGrid_" + name, false);
    if (scaling > 0) scalingGrid = (*gridTable)[scaling].grid;
    CheckScalingGrid();
}

namespace {

// The mean of the values, added up in ascending order: the same to the bit
// for the same values in any order.
double OrderFreeMean(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    double sum = 0;
    for (const double v : values) sum += v;
    return sum / static_cast<double>(values.size());
}

}  // namespace

void meteointerpol::PlacePointsWithoutCoordinates() {
    if (IsStationMethod() && !stationFiles.empty()) {
        const StationFile& s = *stationFiles[0];
        meanStationX = OrderFreeMean(std::vector<double>(s.x.begin() + 1, s.x.begin() + 1 + s.stationCount));
        meanStationY = OrderFreeMean(std::vector<double>(s.y.begin() + 1, s.y.begin() + 1 + s.stationCount));
    }
    std::vector<double> xs, ys;
    for (const auto& record : scenarioTable) {
        xs.push_back(record[1]);
        ys.push_back(record[2]);
    }
    meanRecordX = OrderFreeMean(xs);
    meanRecordY = OrderFreeMean(ys);
}

void meteointerpol::CheckScalingGrid() const {
    if (!scalingGrid || !zoneGrid) return;
    // Every cell of the domain is multiplied by its factor. A cell without
    // one (a NODATA_value that equals a factor of the grid turns those cells
    // into no-data) or a negative factor would make the input negative.
    for (int row = firstOwnRow; row <= lastOwnRow; ++row) {
        if (!zoneGrid[row] || !scalingGrid[row]) continue;
        for (int col = 1; col <= ncols; ++col) {
            const double v = scalingGrid[row][col];
            if (zoneGrid[row][col] == nodata || (v >= 0 && std::isfinite(v))) continue;
            WriteEntry("FATAL: the scaling grid ScalingGrid_", name, " has no factor for row ", row, ", col ", col,
                       " of the domain (", v, v == nodata ? ", no-data: the grid's NODATA_value may equal one of its "
                                                            "factors)" : ", a factor must not be negative)",
                       "[end-entry]");
            throw kScalingGridError;
        }
    }
}

meteointerpol::~meteointerpol() { ReleaseGrids(); }

void meteointerpol::DeleteModule() {
    WriteEntry("DEBUG: deleting interpolator for ", name, "[end-entry]");
    ReleaseGrids();
    statistics.reset();
    stationFiles.clear();
    regression.reset();
    gridList.reset();
    mesh.reset();
    splines.reset();
    modelobject::DeleteModule();
}

void meteointerpol::ReleaseGrids() {
    if (gradientGrid) {
        free_matrix(gradientGrid, firstOwnRow, lastOwnRow, 0, ncols);
        gradientGrid = nullptr;
    }
    ReleaseScenarioGrid();
    if (result) {
        free_matrix(result, resultFirstRow, resultLastRow, 0, ncols);
        result = nullptr;
        FreeGrid(resultGridIndex);
    }
    for (auto [grid, index] : {std::pair{&rotatedX, &rotatedXIndex}, std::pair{&rotatedY, &rotatedYIndex}}) {
        if (*grid) {
            free_matrix(*grid, firstOwnRow, lastOwnRow, 0, ncols);
            *grid = nullptr;
        }
        if (*index > 0) FreeGrid(*index);
        *index = -1;
    }
}

void meteointerpol::BindInputGrids() {
    zoneGrid = (*gridTable)[1].grid;
    elevation = (*gridTable)[2].grid;
    const int x = FindGrid("CoordX", false);
    const int y = FindGrid("CoordY", false);
    coordX = interpX = x > 0 ? (*gridTable)[x].grid : nullptr;
    coordY = interpY = y > 0 ? (*gridTable)[y].grid : nullptr;
    const int regions = FindGrid("MPIRegions", false);
    mpiRegions = regions > 0 ? (*gridTable)[regions].grid : nullptr;
    const int helper = FindGrid("MPIHelper", false);
    mpiStripTable = helper > 0 ? (*gridTable)[helper].grid : nullptr;
    FindDomainRows();
    if (responseUnits) {
        hruGrid = (*gridTable)[GetGridIndex("HydrologicResponseUnits")].grid;
        masterHruGrid = (*gridTable)[GetGridIndex("MasterHydrologicResponseUnits")].grid;
    }
}

void meteointerpol::CreateResultGrid() {
    // The grid list is read whole by process 0, which keeps every row.
    const bool wholeGrid = interpolationMethod == kGridListMethod && processNumber == 0;
    resultFirstRow = wholeGrid ? 1 : firstOwnRow;
    resultLastRow = wholeGrid ? nrows : lastOwnRow;
    result = matrix(resultFirstRow, resultLastRow, 1, ncols, nrows);
    RegisterGrid(resultGridIndex, resultGridName, result, nullptr, 0, name, resultWriteCode, firstOwnRow, lastOwnRow);
    // The first touch of a new grid's pages costs more than the values: the
    // rows are shared among the threads.
#pragma omp parallel for schedule(runtime)
    for (int row = resultFirstRow; row <= resultLastRow; ++row) std::fill(result[row], result[row] + ncols + 1, nodata);
}

RowShares meteointerpol::CellShare() const {
    // A cell of the inverse distances or of the nearest station weighs every
    // station of the first set, each about the work of one cell of another
    // model's loop: with a national network of stations even a small basin's
    // interpolation is worth every thread. A common value (method 12 still
    // looks for the nearest station), a regression, the splines (evaluated
    // before the loop) and the station lattices cost a cell about the same
    // whatever the number of stations.
    const int method = interpolationMethod;
    const bool weighsEveryStation = method == 1 || method == 3 || method == 4 || method == 11 || method == 12;
    const StationFile* first = stationFiles.empty() ? nullptr : stationFiles[0].get();
    long stations = 1;
    if (weighsEveryStation && first && (!first->commonValue || method == 12)) stations = first->stationCount;
    return RowShares(rowColumnRange, firstOwnRow, lastOwnRow, ncols, stations);
}

void meteointerpol::LoadScenarioGrid(long month) {
    scenarioMonth = (month - 1) % 12 + 1;
    if (scenarioGridIndex == 0) scenarioGridIndex = resultGridIndex + 1;
    ReleaseScenarioGrid();
    const std::string& fileName = scenarioGridNames[static_cast<std::size_t>(scenarioMonth)];
    // The precipitation correction asks for values at its stations, which
    // lie in any process's rows: every process keeps the whole grid, which
    // process 0 reads.
    scenarioGrid = matrix(1, nrows, 1, ncols, nrows);
    for (int row = 1; row <= nrows; ++row) std::fill(scenarioGrid[row], scenarioGrid[row] + ncols + 1, nodata);
    // The cells the file gives no value are marked as it is read: their
    // number is the model's no-data value, which is also a change the file
    // may give (a factor 0 under a zone grid whose no-data value is 0).
    if (processNumber == 0) ReadWholeGridMarkingHoles(fileName, scenarioGrid, scenarioHoles);
    MPIBroadcastWholeGrid(*this, scenarioGrid);
    MPIBroadcastCellMarks(*this, scenarioHoles);
    RegisterGrid(scenarioGridIndex, fileName, scenarioGrid, nullptr, 0, "scenariogrid_" + name, 0, firstOwnRow,
                 lastOwnRow);
}

void meteointerpol::ReleaseScenarioGrid() {
    if (!scenarioGrid) return;
    free_matrix(scenarioGrid, 1, nrows, 0, ncols);
    scenarioGrid = nullptr;
    FreeGrid(scenarioGridIndex);
}

void meteointerpol::CreateStatistics(StatisticsRegistryEntry* registry, int capacity) {
    statisticsZones.assign(static_cast<std::size_t>(zoneCount) + 1, ZoneSum{});
    for (int z = 0; z <= zoneCount && zoneRecords; ++z) {
        statisticsZones[z].code = zoneRecords[z].code;
        statisticsZones[z].areaShare = zoneRecords[z].areaShare;
        statisticsZones[z].areaSum = zoneRecords[z].areaSum;
    }
    int error = 0;
    const int withMinute = stationFiles.empty() ? 0 : (stationFiles[0]->minuteColumn ? 1 : 0);
    statistics = std::make_unique<zonalstatistic>(error, writer, relCellArea, nrows, ncols, statisticsZones.data(),
                                                  zoneCount, statisticsWriteCode, 3, statisticsFileName,
                                                  DefaultOutputDirectory, outputListCount, outputListCodes, withMinute);
    if (error != 0) throw error;
    statistics->WriteHeader(Caption(), "", registry, capacity);
}

std::string meteointerpol::Caption() const {
    const std::string zoneFile = (*gridTable)[1].fileName.value_or("");
    const std::string stationFile = stationFiles.empty() ? "" : stationFiles[0]->fileName;
    const int columns = stationFiles.empty() ? 0 : stationFiles[0]->additionalColumns;
    char number[64];
    switch (interpolationMethod) {
        case 1: {
            std::string text = name + " interpolated with idw from " + stationFile + ", zones from " + zoneFile;
            std::snprintf(number, sizeof number, ", weighting = %4.1f,  maxentf = %8.0f", idw.weight, maxDistanceRead);
            return text + number + ", control file " + controlFilePath +
                   ", additional columns: " + std::to_string(columns);
        }
        case 4:
        case 5:
            return name + (interpolationMethod == 4 ? " interpolated with Thiessen from "
                                                    : " interpolated with bilinear interpolation from ") +
                   stationFile + ", zones from " + zoneFile + ", control file " + controlFilePath +
                   ", additional columns: " + std::to_string(columns);
        case 6:
            return name + " interpolated with bilinear interpolation of gradients (" + stationFile +
                   ", add. col.: " + std::to_string(columns) + ") and residuals (" + stationFiles[1]->fileName +
                   ", add. col.: " + std::to_string(stationFiles[1]->additionalColumns) +
                   "), linearly combined, zones from " + zoneFile + ", control file " + controlFilePath;
        case 9:
            return name + " read in from grids containing already interpolated data (" + stationFile +
                   ", add. col.: " + std::to_string(columns) + ") zones from " + zoneFile + ", control file " +
                   controlFilePath;
        case 12:
            return name + " interpolated with Thiessen plus elevation lapserate, all values taken from " + stationFile +
                   ", control file " + controlFilePath;
        default:
            return name;
    }
}

void meteointerpol::SetWarningsEnabled(int enabled) { warningsEnabled = enabled; }

void meteointerpol::SetTimeShiftHours(double hours) { timeShiftHours = hours; }

void meteointerpol::GetCurrentDate(long& minute, long& hour, long& day, long& month, long& year) {
    minute = current.minute;
    hour = current.hour;
    day = current.day;
    month = current.month;
    year = current.year;
}

void meteointerpol::ReadNextRecord() {
    if (IsStationMethod()) {
        for (std::size_t k = 0; k < stationFiles.size(); ++k) {
            TakeStationRecord(*stationFiles[k]);
            if (k == 0) current = stationFiles[0]->date;
        }
        // Files that end together end the input: the end row of the first
        // file is no date to compare with the last record of the second.
        if (!endOfData) CheckStationDates();
    }
    if (IsRegressionMethod()) {
        const Date stationDate = current;
        TakeRegressionRecord();
        if (interpolationMethod == 3 && (current.year != stationDate.year || current.month != stationDate.month ||
                                         current.day != stationDate.day || current.hour != stationDate.hour)) {
            WriteEntry(
                "FATAL: -----------------------------------------------------------------------------\n"
                "error in date column of ",
                name, " for IDW*Regress \n\nDate from station/regress file ", stationFiles[0]->fileName, ":\n",
                stationDate.day, ".", stationDate.month, ".", stationDate.year, " ", stationDate.hour,
                " h\n\nbut date from regres file ", regression->fileName, ":\n", current.day, ".", current.month, ".",
                current.year, " ", current.hour,
                " h\n\n-----------------------------------------------------------------------------\n", "[end-entry]");
            throw kRegressionDateDiffers;
        }
    }
    if (interpolationMethod == kGridListMethod) {
        ReadGridListLine();
        current = gridList->date;
    }
    rewound = false;
}

bool meteointerpol::IsEndOfData() { return endOfData; }

meteointerpol::Continuation meteointerpol::LookAhead() {
    // The files of the input whose next record the run would not take: the
    // first that has none names the input's last record.
    const std::string* endedFile = nullptr;
    const char* endedPlace = "line";
    long endedLine = 0;
    Peek beyond;
    const std::string* beyondFile = nullptr;
    const char* beyondPlace = "line";
    const auto consider = [&](const Peek& next, const std::string& fileName, const char* place, long line) {
        if (next.found && Key(next.date) <= EndKey()) return;
        if (endedFile == nullptr) {
            endedFile = &fileName;
            endedPlace = place;
            endedLine = line;
        }
        if (next.found && beyondFile == nullptr) {
            beyond = next;
            beyondFile = &fileName;
            beyondPlace = place;
        }
    };
    if (IsStationMethod())
        for (auto& station : stationFiles) consider(PeekStationRecord(*station), station->fileName, "line", station->line);
    if (IsRegressionMethod()) {
        Date reached = current;
        reached.minute = endMinute;
        const char* place = regression->textForm ? "line" : "record";
        // Without station files the regression's own date ends the input at
        // the end date.
        const bool atEnd = interpolationMethod == 2 && Key(reached) >= EndKey();
        consider(atEnd ? Peek{} : PeekRegressionRecord(), regression->fileName, place, regression->line);
    }
    if (interpolationMethod == kGridListMethod)
        consider(PeekGridListLine(), gridList->fileName, "line", gridList->nextLine - 1);
    if (endedFile == nullptr) return Continuation::Follows;
    // The end date, or the last step before it when the next step would pass
    // it, ends the run: that is no input running out.
    const Date end{endYear, endMonth, endDay, endHour, endMinute};
    if (EndsWithinStep(current, end, recordStep)) return Continuation::RunEnds;
    if (beyondFile != nullptr) WarnBeyondRun(*beyondFile, beyondPlace, beyond.line, beyond.date);
    WriteEntry("WARNING: ", InputEndsEarlyWarning(name, current, *endedFile, endedPlace, endedLine, end),
               "[end-entry]");
    return Continuation::RunsOut;
}

void meteointerpol::SetDateToCurrentRecord() {
    SetEndTime(current.year, current.month, current.day, current.hour, current.minute);
}

void meteointerpol::FlushStatistics() {
    if (statistics) statistics->Flush();
}

void meteointerpol::RewindInput() {
    endOfData = false;
    rewound = true;
    const Date start = StartDate();
    if (IsStationMethod()) {
        for (auto& station : stationFiles) {
            station->records.Rewind();
            station->date = start;
        }
    }
    if (IsRegressionMethod()) {
        regression->records.Rewind();
        // Without station files the end test of the regression reads the
        // input's own date, which must not stay at the end of the period.
        if (interpolationMethod == 2) current = start;
    }
    if (interpolationMethod == kGridListMethod) {
        gridList->file.reset();
        gridList->nextPosition = gridList->startPosition;
        gridList->nextLine = gridList->startLine;
        gridList->date = start;
    }
}

void meteointerpol::TakeStationRecord(StationFile& station) {
    if (Key(station.date) >= EndKey()) {
        endOfData = true;
        return;
    }
    if (station.records.NeedsRefill()) FillStationBlock(station);
    if (endOfData) return;
    Date date = station.records.block[station.records.nextRow];
    // A row of year, month and day 0 marks the end of the data; the file keeps
    // its date.
    if (date.year == 0 && date.month == 0 && date.day == 0) {
        station.date = date;
        endOfData = true;
        return;
    }
    if (date.year < 100) date.year += 1900;
    const long line = station.records.lines[station.records.nextRow];
    RefuseRecordDate(station.fileName, "line", line, date);
    if (EndsBeyondRun(station.fileName, "line", line, date)) return;
    RefuseOutOfStep(station.fileName, "line", line, station.date, date);
    station.date = date;
    station.line = line;
    const double* row = station.records.values.data() + station.records.nextRow * station.records.valuesPerRow;
    std::copy(row + 1, row + 1 + station.stationCount, station.values.begin() + 1);
    WarnHumidityAboveOne(station);
    const std::size_t k = &station == stationFiles[0].get() ? 0 : 1;
    KeepOrRepeatStationRecord(k);
    RefreshCommonValue(static_cast<int>(k));
    ++station.records.nextRow;
}

void meteointerpol::WarnHumidityAboveOne(const StationFile& station) {
    if (humidityAboveOneNamed || !IsRelativeHumidityInput(name)) return;
    int above = 0;
    for (int i = 1; i <= station.stationCount && above == 0; ++i) {
        const double v = station.values[static_cast<std::size_t>(i)];
        if (IsValid(v) && v * scalingFactor > 1) above = i;
    }
    if (above == 0) return;
    humidityAboveOneNamed = true;
    const double value = station.values[static_cast<std::size_t>(above)];
    const double scaled = value * scalingFactor;
    const std::string stationName =
        station.names.empty() ? std::string() : " (" + station.names[static_cast<std::size_t>(above)] + ")";
    char date[64];
    std::snprintf(date, sizeof date, "%02lld.%02lld.%04lld %02lld:%02lld", static_cast<long long>(station.date.day),
                  static_cast<long long>(station.date.month), static_cast<long long>(station.date.year),
                  static_cast<long long>(station.date.hour), static_cast<long long>(station.date.minute));
    const auto warn = [&](const auto&... fate) {
        WriteEntry("WARNING: ", name, ": station file ", station.fileName, ", line ", station.line, " (record ", date,
                   "): station ", above, stationName, " holds ", value);
        if (scalingFactor != 1) WriteEntry(" (", scaled, " after the scaling factor)");
        WriteEntry(", a relative humidity above 1; the model takes relative humidity as a fraction of saturation (0 "
                   "to 1), not in per cent: a file in per cent needs the scaling factor 0.01 in [",
                   name, "]; ", fate..., " (said once, at the input's first such record)", "[end-entry]");
    };
    // What becomes of such values: the limits of results replace them, or
    // they reach the models as they are.
    if (scaled > upperLimit)
        warn("the section's upper limit of results, ", upperLimit, ", replaces it by ", upperReplacement);
    else
        warn("the section's limits let it reach the models as it is");
}

bool meteointerpol::HasStationValue(const std::vector<double>& values, int count) const {
    for (int i = 1; i <= count; ++i)
        if (IsValid(values[static_cast<std::size_t>(i)])) return true;
    return false;
}

void meteointerpol::KeepOrRepeatStationRecord(std::size_t k) {
    StationFile& station = *stationFiles[k];
    std::vector<std::vector<double>>& stations = lastRecords.taken.stations;
    if (stations.size() < stationFiles.size()) stations.resize(stationFiles.size());
    std::vector<double>& kept = stations[k];
    // A station feed that fails for some steps writes records in which no
    // station has a value: they stand for the last record that had one, as
    // if it had been written again.
    if (HasStationValue(station.values, station.stationCount))
        kept = station.values;
    else if (!kept.empty())
        station.values = kept;
}

void meteointerpol::MarkMissingRegression(double* p) const {
    // -9999 and the grids' no-data value mark a missing regression or trend
    // plane whatever N, as in station files. The regression is missing with
    // any of its intercepts (a1, a2, a3): a segment without one would hand
    // its cells the marker as a value.
    const auto missing = [&](double v) { return v == kMissingMarker || v == nodata || !IsValid(v); };
    if (missing(p[1]) || missing(p[4]) || missing(p[7])) p[1] = Missing();
    if (p[9] == kMissingMarker || p[9] == nodata) p[9] = Missing();
}

void meteointerpol::KeepOrRepeatRegressionRecord() {
    std::array<double, 12>& p = regression->parameters;
    MarkMissingRegression(p.data());
    std::vector<double>& kept = lastRecords.taken.regression;
    if (IsValid(p[1]))
        kept.assign(p.begin(), p.end());
    else if (!kept.empty())
        std::copy(kept.begin(), kept.end(), p.begin());
}

void meteointerpol::RefreshCommonValue(int set) {
    StationFile& station = *stationFiles[static_cast<std::size_t>(set)];
    // With all valid values equal (or none valid) no cell needs interpolating.
    station.commonValue = true;
    double common = 0;
    bool seen = false;
    for (int i = 1; i <= station.stationCount && station.commonValue; ++i) {
        if (!IsValid(station.values[i])) continue;
        if (seen && station.values[i] != common) station.commonValue = false;
        common = station.values[i];
        seen = true;
    }
}

void meteointerpol::RefuseRecordDate(const std::string& fileName, const std::string& place, long line,
                                     const Date& date) const {
    const auto fault = CheckRecordDate(date.year, date.month, date.day, date.hour, date.minute);
    if (!fault) return;
    WriteEntry("FATAL: \nerror reading file ", fileName, ", ", place, " ", line, ": the ", fault->field, " ",
               fault->value, " of the date is outside ", fault->range, "[end-entry]");
    throw kRecordDateInvalid;
}

bool meteointerpol::EndsBeyondRun(const std::string& fileName, const std::string& place, long line,
                                  const Date& date) {
    if (Key(date) <= EndKey()) return false;
    WarnBeyondRun(fileName, place, line, date);
    endOfData = true;
    return true;
}

void meteointerpol::WarnBeyondRun(const std::string& fileName, const std::string& place, long line,
                                  const Date& date) const {
    const Date end{endYear, endMonth, endDay, endHour, endMinute};
    WriteEntry("WARNING: ", BeyondRunWarning(name, date, fileName, place, line, end), "[end-entry]");
}

void meteointerpol::RefuseOutOfStep(const std::string& fileName, const std::string& place, long line,
                                    const Date& previous, const Date& date) const {
    // The start record, taken again for a spin-up repetition, follows none.
    if (rewound) return;
    const auto fault = OutOfStepFault(fileName, place, line, previous, date, recordStep);
    if (!fault) return;
    WriteEntry("FATAL: ", *fault, "[end-entry]");
    throw kRecordOutOfStepCode;
}

void meteointerpol::CheckStationDates() const {
    bool agree = true;
    for (const auto& station : stationFiles) agree = agree && station->date == current;
    if (agree) return;
    WriteEntry("FATAL: error reading date from stationfiles:", "[end-entry]");
    for (const auto& station : stationFiles)
        WriteEntry("file ", station->fileName, ": YYYY=", station->date.year, ", MM=", station->date.month,
                   ", DD=", station->date.day, ", HH=", station->date.hour, " mm=", station->date.minute,
                   "[end-entry]");
    WriteEntry("[end-entry]");
    throw kStationDatesDiffer;
}

void meteointerpol::TakeRegressionRecord() {
    RegressionFile& input = *regression;
    Date reached = current;
    reached.minute = endMinute;
    if (Key(reached) >= EndKey() && interpolationMethod != 3) {
        endOfData = true;
        return;
    }
    if (endOfData) return;
    if (input.records.NeedsRefill()) FillRegressionBlock();
    const Date& row = input.records.block[input.records.nextRow];
    Date date = row;
    date.minute = 0;
    if (row.year == 0 && row.month == 0 && row.day == 0) {
        current = date;
        endOfData = true;
        return;
    }
    if (date.year <= 999) date.year += 1900;
    const char* place = input.textForm ? "line" : "record";
    const long line = input.records.lines[input.records.nextRow];
    RefuseRecordDate(input.fileName, place, line, date);
    // With station files (method 3) their dates end the input, and their
    // steps are checked.
    if (interpolationMethod != 3 && EndsBeyondRun(input.fileName, place, line, date)) return;
    if (interpolationMethod != 3) RefuseOutOfStep(input.fileName, place, line, current, date);
    current = date;
    input.line = line;
    const double* parameters = input.records.values.data() + input.records.nextRow * input.records.valuesPerRow;
    std::copy(parameters, parameters + input.parameters.size(), input.parameters.begin());
    KeepOrRepeatRegressionRecord();
    TakeRegressionParameters(input.parameters.data());
    ++input.records.nextRow;
}

bool meteointerpol::IsStationMethod() const {
    return interpolationMethod == 1 || (interpolationMethod >= 3 && interpolationMethod <= 8) ||
           (interpolationMethod >= 10 && interpolationMethod <= 12);
}

bool meteointerpol::IsRegressionMethod() const { return interpolationMethod == 2 || interpolationMethod == 3; }

meteointerpol::Date meteointerpol::StartDate() const { return runStart; }

std::int64_t meteointerpol::Key(const Date& date) {
    return date.year * kMinutesPerYear + date.month * kMinutesPerMonth + date.day * kMinutesPerDay +
           date.hour * kMinutesPerHour + date.minute;
}

std::int64_t meteointerpol::EndKey() const { return dateKey; }

std::int64_t meteointerpol::Unread() const {
    // A bound no date field reaches (or none at all) still marks every field
    // as not read; the truncation below is defined only for finite values.
    constexpr double kLargestBound = 1e15;
    if (!(std::fabs(validityBound) < kLargestBound)) return -static_cast<std::int64_t>(kLargestBound) - 1;
    return -static_cast<std::int64_t>(validityBound) - 1;
}

}  // namespace fluvor
