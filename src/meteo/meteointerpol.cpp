// A meteorological input: construction and the records of the steps.
#include "meteo/meteointerpol.h"

#include <cmath>

#include "framework/grid_table.h"
#include "framework/unavailable_model.h"
#include "meteo/meteo_input_files.h"

namespace fluvor {

namespace {

constexpr int kNoRelCellArea = 74;
constexpr int kRegressionDateDiffers = 52;
constexpr int kMethodOutOfRange = 53;
constexpr int kStationDatesDiffer = 73;
constexpr int kGridListMethod = 9;

}  // namespace

meteointerpol::meteointerpol(int& errorCode, const ModuleContext& context, StatisticsRegistryEntry*, int,
                             const std::string& variableName, int gridIndex) try
    : modelobject(context.writer, context.controlFilePath, context.WriteAsciiGrids, context.WriteDoubleGrids,
                  context.WriteNetcdfGrids, context.InitialStateDirectory, context.DefaultOutputDirectory,
                  context.cellsPerProcess, context.sendStrips, context.receiveStrips, context.spinUpSwitch,
                  context.hruList),
      resultGridIndex(gridIndex) {
    errorCode = 0;
    WriteEntry("file ", "meteoint", ", compiled at ", __DATE__, ", ", __TIME__, "[end-entry]");
    name = variableName;
    WriteEntry("DEBUG: initializing interpolator for ", name, "[end-entry]");

    gridTable = context.gridTable;
    runStart = Date{context.startYear, context.startMonth, context.startDay, context.startHour, context.startMinute};
    SetEndTime(context.endYear, context.endMonth, context.endDay, context.endHour, context.endMinute);

    if (FindGrid("RelCellArea", false) == 0) {
        WriteEntry(
            "FATAL: \n-----------------------------------------------------------\nFluvor no longer works "
            "without a RelCellArea-Grid.\nIf this message appears, then something is wrong with the code,\n"
            "so please contact the author.\n-----------------------------------------------------------\n\n",
            "[end-entry]");
        throw kNoRelCellArea;
    }
    ReadSection();
    // Where the interpolating model registers its result grid, this input
    // registers nothing: a model or output that needs the field then fails on
    // its missing grid instead of receiving one that was never computed.
    RefuseRequestedOutputs();

    current = Date{Unread(), Unread(), Unread(), Unread(), Unread()};
    if (IsStationMethod()) {
        for (std::size_t k = 0; k < stationFiles.size(); ++k) {
            ReadStationHeader(*stationFiles[k]);
            if (k == 1) CompareStations();
            SeekStationStart(*stationFiles[k]);
        }
        CheckAnisotropy();
        current = stationFiles[0]->date;
    }
    if (IsRegressionMethod()) SeekRegressionStart();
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
        current = gridList->date;
    }
    endOfData = false;
    if (interpolationMethod < 1 || interpolationMethod > 12) {
        WriteEntry("FATAL: error! interpolation method has to range from 1..12 (here: ", interpolationMethod, ")\n",
                   "[end-entry]");
        throw kMethodOutOfRange;
    }
} catch (int code) {
    errorCode = code;
} catch (...) {
    errorCode = kUnexpectedConstructionError;
    throw kUnexpectedConstructionError;
}

meteointerpol::~meteointerpol() = default;

void meteointerpol::DeleteModule() {
    WriteEntry("DEBUG: deleting interpolator for ", name, "[end-entry]");
    stationFiles.clear();
    regression.reset();
    gridList.reset();
    modelobject::DeleteModule();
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

void meteointerpol::InterpolateStep(long, long, long, long, long) {}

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
}

bool meteointerpol::IsEndOfData() { return endOfData; }

void meteointerpol::SetDateToCurrentRecord() {
    SetEndTime(current.year, current.month, current.day, current.hour, current.minute);
}

void meteointerpol::FlushStatistics() {}

void meteointerpol::RewindInput() {
    endOfData = false;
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
        gridList->date = start;
    }
}

void meteointerpol::ComputeElevationRegression(int) {}

void meteointerpol::WriteResultGrid() {}

void meteointerpol::TakeStationRecord(StationFile& station) {
    if (Key(station.date) >= EndKey()) {
        endOfData = true;
        return;
    }
    if (station.records.NeedsRefill()) FillStationBlock(station);
    if (endOfData) return;
    station.date = station.records.block[station.records.nextRow];
    // A row of year, month and day 0 marks the end of the data; the file keeps
    // its date.
    if (station.date.year == 0 && station.date.month == 0 && station.date.day == 0) {
        endOfData = true;
        return;
    }
    if (station.date.year < 100) station.date.year += 1900;
    ++station.records.nextRow;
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
    current = row;
    current.minute = 0;
    if (row.year == 0 && row.month == 0 && row.day == 0) {
        endOfData = true;
        return;
    }
    if (current.year <= 999) current.year += 1900;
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
