/*
 * Sets a process model up from the run-wide settings and its control-file section, then serves it
 * at each step with date, progress line and sun data. The constructor copies the settings first,
 * because OpenSection needs them to find the section and check the interval against
 * min_to_int_end. flowControl decides what follows: at 0 the control file is closed and
 * SetStepTime does nothing. SetStepTime has to run before the solar methods and
 * ComputeDayNightShares, which take the step date from the fields it stores. RankZones stands
 * apart and gives a model zones of its own, ranked on process 0 and shared with the others.
 */
#include "framework/teilmodellklasse.h"

#include <omp.h>

#include <cmath>
#include <cstdlib>

#include "framework/local_time.h"
#include "framework/row_column_range.h"
#include "framework/zone_ranking.h"
#include "parallel/process.h"

namespace fluvor {

namespace {

constexpr std::size_t kMaxNameLength = 100;
constexpr int kMaxModelZones = 10000;
// min_to_int_end may exceed the interval by this many hours of rounding.
constexpr double kIntervalTolerance = 0.00001;
constexpr int kProgressHeadWidth = 20;

bool IsSubHourly(double minutes) { return minutes > 0 && minutes < 60; }

// Whether the whole minutes of an interval fit an int: an infinite or huge
// interval has no time step, and converting it would be undefined.
bool FitsInt(double minutes) { return minutes > -2147483649.0 && minutes < 2147483648.0; }

// Cuts the fraction off, so 90.5 gives 90. NaN fails both comparisons in FitsInt and gives 0, as
// an interval out of range does.
int WholeMinutes(double minutes) { return FitsInt(minutes) ? static_cast<int>(minutes) : 0; }

}  // namespace

teilmodellklasse::teilmodellklasse(const ModuleContext& context)
    : modelobject(context.writer, context.controlFilePath, context.WriteAsciiGrids, context.WriteDoubleGrids,
                  context.WriteNetcdfGrids, context.InitialStateDirectory, context.DefaultOutputDirectory,
                  context.cellsPerProcess, context.sendStrips, context.receiveStrips, context.spinUpSwitch,
                  context.hruList),
      routingOnly(context.routingOnly),
      subSteps(context.subSteps) {
    logInterval = context.logInterval;
    outputListCount = context.outputListCount;
    outputListCodes = context.outputListCodes;
    // Element 0 of the list carries the number of codes.
    if (outputListCodes) outputListCodes[0] = outputListCount;
    minToIntEnd = context.minToIntEnd;
    gridTable = context.gridTable;
    if (gridTable) zoneGrid = (*gridTable)[1].grid;
    rowColumnRange = context.rowColumnRange;
    zoneIndex = context.zoneIndex;
    zoneRecords = context.zoneRecords;
    zoneCount = context.zoneCount;
    maxZoneCode = context.maxZoneCode;
    ncols = context.ncols;
    nrows = context.nrows;
    firstOwnRow = context.firstOwnRow;
    lastOwnRow = context.lastOwnRow;
    xll = context.xll;
    yll = context.yll;
    cellsize = context.cellsize;
    nodata = context.nodata;
    startMinute = context.startMinute;
    startHour = context.startHour;
    startDay = context.startDay;
    startMonth = context.startMonth;
    startYear = context.startYear;
    SetEndTime(context.endYear, context.endMonth, context.endDay, context.endHour, context.endMinute);
    landuseTable = context.landuseTable;
    soilTable = context.soilTable;
    multiLayerLanduseTable = context.multiLayerLanduseTable;
    localTimeShift = context.localTimeShift;
    latitude = context.latitude;
    longitude = context.longitude;
    referenceMeridian = context.referenceMeridian;

    // Index 0 counts as not found; relCellArea is then left as it was.
    if (const int index = FindGrid("RelCellArea", false)) relCellArea = (*gridTable)[index].grid;

    // The section is looked up by this shortened name, so only the first 100 characters of a
    // longer one count.
    name = context.sectionName.substr(0, kMaxNameLength);
    WriteEntry("DEBUG: initializing module ", name, "[end-entry]");
    OpenSection(context);
}

// Runs inside the constructor, so a throw here means that no model object comes into being. The
// switch and the interval are read in the order they have in the section; the file then stands on
// the next line for the derived constructor.
void teilmodellklasse::OpenSection(const ModuleContext& context) {
    if (!controlFile.Open(controlFilePath)) {
        WriteEntry("FATAL: error opening ", controlFilePath, "[end-entry]");
        throw 28;
    }
    scratch1 = "[" + name + "]";
    if (!FindSection(scratch1, context.sectionRequired)) {
        // Only an optional section gets here (a required one has thrown 17). A
        // model without its section is simply not part of the run.
        WriteEntry("INFO: no section ", scratch1, " in ", controlFilePath, ": module ", name, " is switched off",
                   "[end-entry]");
        // Returning here skips the interval checks; timeInterval and stepsPerDay keep their
        // initial 0.
        flowControl = 0;
        controlFile.Close();
        return;
    }
    ReadValue(controlFile, "%d", &flowControl, "flow control parameter for ", scratch2);
    ReadValue(controlFile, "%lf", &timeInterval, "time interval for ", scratch2);
    timeStep = WholeMinutes(timeInterval);
    timeShiftHours = minToIntEnd / 60.0;

    // Written as a negated condition so that NaN, which fails every comparison, is refused along
    // with 0, negative and huge intervals.
    if (flowControl != 0 && !(timeInterval > 0 && FitsInt(timeInterval))) {
        WriteEntry("FATAL: error in control file, the time interval for ", name, " is ", timeInterval,
                   " minutes; an active module needs an interval above 0 minutes and below 2147483648 minutes",
                   "[end-entry]");
        throw 17;
    }
    // The work of a day (daily sums, the land-use parameters of the day, the
    // day and night parts of the weather) is done at the step that ends at
    // midnight: a step longer than a day, or one whose steps do not meet
    // midnight, would skip it or do it on the wrong days; the dates of the
    // records count whole minutes.
    if (flowControl != 0 && (timeInterval > kMinutesPerDay || timeInterval != std::floor(timeInterval) ||
                             kMinutesPerDay % static_cast<long>(timeInterval) != 0)) {
        // The interval's line lies before the file's position.
        WriteEntry("FATAL: error in control file ", ControlFilePlace(controlFile.Path(), controlFile.LineNumber() - 1),
                   ": the time interval for ", name, " is ", timeInterval,
                   " minutes; a model steps through each day in whole minutes: the interval must divide a day "
                   "(1440 minutes) without remainder, as 15, 60, 180 or 1440 do",
                   "[end-entry]");
        throw 17;
    }
    // A min_to_int_end that is no number fails too: the progress log turns the
    // shift into whole hours.
    if (std::isnan(minToIntEnd) || minToIntEnd / 60.0 > timeInterval / 60.0 + kIntervalTolerance) {
        // flowControl plays no part in this test, so a switched-off model with a section can fail
        // it too. With min_to_int_end 1440 and an interval of 60 the comparison is 24 > 1.00001
        // and 63 is thrown; equal values pass.
        WriteEntry("FATAL: \n-------- error --------\n\nthe time step ", timeInterval,
                   " minutes as given in the section for the module ", name, " \nis shorter than the parameter "
                   "min_to_int_end with ", minToIntEnd,
                   " minutes\nfrom the [program_output]-section which gives the shift from \nthe hour entry of "
                   "meteo-data to the time step end\nthis parameter (the 4-th in the section [program_output])\n"
                   "should be set to 0 if the hour markes the end of the time step\ne.g. like in \"1984 01 01 "
                   "24\" for daily time steps -> parameter set to 0\nand it should set to the variable $time, if "
                   "the hour marks the time step start\ne.g. like in \"1984 01 01 00\" for daily time steps -> "
                   "parameter set to 1440 or $time\n\n-------- error --------",
                   "[end-entry]");
        throw 63;
    }
    // A whole number for an active model, whose interval divides the day: 180 minutes give 8.
    stepsPerDay = 1440.0 / timeInterval;

    // A switched-off model reads no further; the file is held in memory, so
    // closing it cannot fail.
    if (flowControl == 0) controlFile.Close();
}

int teilmodellklasse::GetFlowControl() { return flowControl; }

// Worked out from timeInterval at each call; a model whose optional section is absent returns 0.
int teilmodellklasse::GetTimeStep() { return WholeMinutes(timeInterval); }

int teilmodellklasse::GetSubSteps() { return subSteps; }

void teilmodellklasse::SetSubSteps(int n) { subSteps = n; }

// Successive calls take the state from 1 to 2 and then to 0, so one signal gives one entry, and
// the handler has to set 1 again before another is written.
void teilmodellklasse::ReportFpe(int i1, int i2, int i3, int i4, double a1, double a2, double a3, double a4,
                                 double a5) {
    // Threads of a cell loop may all see state 1; the first one through
    // reports and the others find state 2.
#pragma omp critical(fluvor_report_fpe)
    {
        if (fpeState == 1) {
            WriteEntry("INFO: fpe in i1: ", i1, ", i2: ", i2, ", i3: ", i3, ", i4: ", i4, "\na1: ", a1, " a2: ", a2,
                       " a3: ", a3, " a4: ", a4, " a5: ", a5, " ", "[end-entry]");
            fpeState = 2;
        } else {
            fpeState = 0;
        }
    }
}

// Refills the single geometry object on every call, so it follows the latest step date, and the
// local-time values that ComputeDayNightShares puts into it do not reach later calls.
// CosIncidenceAngle uses the object without this refresh.
SolarGeometry& teilmodellklasse::Solar() {
    solar.writer = writer;
    solar.latitude = latitude;
    solar.longitude = longitude;
    solar.referenceMeridian = referenceMeridian;
    solar.pi = pi;
    solar.degreesPerRadian = degreesPerRadian;
    solar.timeInterval = timeInterval;
    solar.timeShiftHours = timeShiftHours;
    solar.stepHour = stepHour;
    solar.stepDay = stepDay;
    solar.stepMonth = stepMonth;
    return solar;
}

double teilmodellklasse::SolarDeclination(long day, int month) { return Solar().SolarDeclination(day, month); }

double teilmodellklasse::EquationOfTime(long day, int month) { return Solar().EquationOfTime(day, month); }

double teilmodellklasse::SunElevation(long day, int month, double lat, double lon, double hour) {
    return Solar().SunElevation(day, month, lat, lon, hour);
}

double teilmodellklasse::SunPosition(long day, int month, double& azimuth, double& elevation, double lat,
                                     double lon, double hour) {
    return Solar().SunPosition(day, month, azimuth, elevation, lat, lon, hour);
}

void teilmodellklasse::SunriseSunset(long day, int month, double& rise, double& set, double lat, double lon) {
    Solar().SunriseSunset(day, month, rise, set, lat, lon);
}

// The hour handed over is that of the step's end, before the local shift: 13:30 with a time shift
// of 0.5 hours gives 14.0.
LocalTime StepLocalTime(const teilmodellklasse& m) {
    return LocalStepEnd(m.stepYear, m.stepMonth, m.stepDay,
                        static_cast<double>(m.stepHour) + static_cast<double>(m.stepMinute) / 60.0 + m.timeShiftHours,
                        m.localTimeShift, m.timeInterval);
}

void teilmodellklasse::ComputeDayNightShares() {
    // Has to come before the assignments below: Solar() writes the step's own date, hour and shift
    // into the same object and would undo them.
    SolarGeometry& s = Solar();
    // The step ends at its local hour of its local day: hour 0 of that day
    // moved by the local hour.
    const LocalTime local = StepLocalTime(*this);
    s.stepDay = local.day;
    s.stepMonth = local.month;
    // The local hour goes in as the shift, which can hold a fraction such as 14.5, so the hour
    // itself must be 0 or the time would be counted twice.
    s.stepHour = 0;
    s.timeShiftHours = local.hour;
    s.ComputeDayNightShares();
    dayWeight = s.dayWeight;
    nightShare = s.nightShare;
    hoursBeforeSunrise = s.hoursBeforeSunrise;
    hoursAfterSunset = s.hoursAfterSunset;
    mostlyNight = s.mostlyNight;
    sunrise = s.sunrise;
    sunset = s.sunset;
}

void teilmodellklasse::SetStepTime(long minute, long hour, long day, long month, long year, const char* text,
                                   const char* extraText) {
    if (flowControl == 0) return;
    stepMinute = minute;
    stepHour = hour;
    stepDay = day;
    stepMonth = month;
    stepYear = year;
    // The date is already stored at this point; inside a parallel region only the progress line is
    // left out.
    if (omp_in_parallel()) return;
    // An interval of 0 hours asks for no progress lines.
    if (logInterval < 1) return;

    const bool subHourly = IsSubHourly(timeInterval);
    bool log = logInterval == 1;
    if (!log && subHourly) {
        // Minutes of the day at the step's end. With logInterval 6 and a shift of 0.25 hours, 5:45
        // gives 300 + 60 = 360, a multiple of 360, and is logged. Hour 0 is excluded, since 0:00
        // without a shift would give 0 and pass as well.
        const long minutes = hour * 60 + static_cast<long>(static_cast<double>(minute) + timeShiftHours * 60.0);
        log = minutes % (logInterval * 60L) == 0 && hour != 0;
    } else if (!log) {
        // Only whole hours of the shift count: hour 23 with a shift of 1 gives 24 and is logged
        // for logInterval 6.
        log = (hour + static_cast<long>(timeShiftHours)) % logInterval == 0;
    }
    if (!log) return;

    std::string head = text ? text : name;
    if (head.size() < kProgressHeadWidth) head.insert(0, kProgressHeadWidth - head.size(), ' ');
    // The progress line is put together from three calls, and only the last one passes the end
    // marker.
    WriteEntry(head, " ", day, ".", month, ".", year, " ", hour);
    if (subHourly)
        WriteEntry(":", minute, " h ");
    else
        WriteEntry(". h ");
    WriteEntry("(time of meteo data)", std::string(extraText ? extraText : ""), "[end-entry]");
}

void teilmodellklasse::RankZones(double**& zoneGridOut, ZoneSum*& zoneRecordsOut, int*& zoneIndexOut,
                                 int& zoneCountOut, int& maxZoneCodeOut) {
    const int index = GetGridIndex("zonegrid_soilmodel");
    const GridEntry& entry = (*gridTable)[index];
    zoneGridOut = entry.grid;
    const std::string fileName = entry.fileName.value_or("");

    ZoneRanking ranking;
    // Only process 0 ranks the grid and checks the number of zones; elsewhere ranking stays empty
    // until the broadcast fills it.
    if (processNumber == 0) {
        WriteEntry("ranking zones from ", fileName, " for ", name, "[end-entry]");
        const ZoneGridView view{zoneGridOut, nrows, ncols, nodata, cellsize, rowColumnRange, relCellArea};
        RankZoneGridOrThrow(writer, view, ranking, nullptr, fileName,
                            {"FATAL: wrong zone index in ", "!\n Zones have to range from 0 to ", "!", "!)",
                             "FATAL: all cells in "});
        if (ranking.count > kMaxModelZones) {
            WriteEntry("FATAL: too much subbasins (", ranking.count, ") in ", name, " (max. ", kMaxModelZones,
                       "). Ende!", "[end-entry]");
            throw 4;
        }
    }
    // A broadcast is collective, so every process has to call RankZones, not just the one that
    // ranks.
    BroadcastZoneRanking(ranking, nullptr, nrows);

    // The pointers handed out are taken after the moves, from the vectors this object now owns.
    // They hold until the object is destroyed or RankZones runs again, which replaces both arrays.
    // The count and the largest code are not moved and can still be read below.
    rankedZoneRecords = std::move(ranking.records);
    rankedZoneCodes = std::move(ranking.index);
    zoneRecordsOut = rankedZoneRecords.data();
    zoneIndexOut = rankedZoneCodes.data();
    zoneCountOut = ranking.count;
    maxZoneCodeOut = ranking.maxCode;
}


// A model that is already off needs nothing here, because OpenSection has closed its file. After
// this call a derived constructor must check flowControl before it reads on.
void teilmodellklasse::SwitchOffInRoutingOnlyMode() {
    if (routingOnly && flowControl != 0) {
        flowControl = 0;
        controlFile.Close();
    }
}

}  // namespace fluvor
