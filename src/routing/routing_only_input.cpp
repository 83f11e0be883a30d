// Routing-only mode: the per-sub-basin total runoff that an earlier run wrote
// to its statistics file is read back row by row as the routing model's own
// runoff input, and its dates drive the run.
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "framework/control_file.h"
#include "framework/date_key.h"
#include "framework/time_series_table.h"
#include "gridio/prefix_directory.h"
#include "parallel/process.h"
#include "routing/abflussmodellklasse.h"

namespace fluvor {

namespace {

// Finds the run's start date in the runoff table, copies that row into Qg and then hands out one
// record per step. After each take the table already stands on the following row, while the in...
// date fields and routingOnlyLine still describe the record in use, so the end and look-ahead
// tests can compare the two without moving anything. SetupRoutingOnlyInput has to come first,
// because it creates the table and the Qg rows. Reading happens only where routingOnlyTable
// exists; IsEndOfData and LookAhead broadcast the outcome to the other processes.
std::string Normal(const std::string& path) { return std::filesystem::path(path).lexically_normal().string(); }

}  // namespace

// Pads with zeros to a fixed layout: 1999, 3, 7, 6, 0 gives "1999-03-07 06:00".
std::string RoutingDateText(long year, long month, long day, long hour, long minute) {
    char text[128];
    std::snprintf(text, sizeof text, "%04ld-%02ld-%02ld %02ld:%02ld", year, month, day, hour, minute);
    return text;
}

// Throws 28 if the control file does not open, 1400 if the runoff file is refused, 1410 for a
// wrong column count and 1420 if the start date is not found. On return the start record is
// already in Qg.
void abflussmodellklasse::SetupRoutingOnlyInput() {
    // Sub-basins count from 1, so each row has an unused element 0. TakeRoutingOnlyRow fills row 0
    // only; the further rows, one per tracer, start at zero.
    ownQgStore.assign(static_cast<std::size_t>(tracerCount + 1), std::vector<double>(static_cast<std::size_t>(nSub + 1), 0.0));
    ownQgRows.clear();
    // Qg points into ownQgStore, so resizing the store later would leave these pointers dangling;
    // they must be rebuilt after each assign.
    for (auto& row : ownQgStore) ownQgRows.push_back(row.data());
    Qg = ownQgRows.data();

    if (!controlFile.Open(controlFilePath)) {
        WriteEntry("FATAL: error opening ", controlFilePath, " (in initialize routingmode)", "[end-entry]");
        throw 28;
    }
    FindSection("[unsatzon_model]", true);
    // The file name is found by its position alone, so a line added or removed above it in the
    // section would make another line be read as the name.
    for (int skip = 0; skip < 20; ++skip) controlFile.ReadRestOfLine(lineBuffer);
    int unused = 0;
    ReadTwoValues(controlFile, "%s%d", &routingOnlyFile, &unused, "name of the Qgstatfiles in ", lineBuffer);
    PrefixDirectory(DefaultOutputDirectory, routingOnlyFile);
    // This still reads from controlFile, so it must stay ahead of Close.
    const std::string channelsFile = SurfaceRoutingRunoffFile();
    controlFile.Close();
    // Both names carry the same directory prefix and are compared as normalized text, so
    // "out/./q.txt" and "out/q.txt" count as one file.
    if (!channelsFile.empty() && Normal(channelsFile) != Normal(routingOnlyFile))
        WriteEntry("WARNING: routing alone routes the runoff in ", routingOnlyFile,
                   " (the total-runoff line of [unsatzon_model]), the soil model's, but this control file has the "
                   "surface routing on ([SurfaceRoutingModel]): the channels of its run received the surface "
                   "routing's total runoff (",
                   channelsFile,
                   "), so the discharges routed here are not that run's. To route what the channels received, name "
                   "that file, written every step (statistics code 2001), on the total-runoff line of "
                   "[unsatzon_model] of a routing control file like the demo's routing.ctl (every model but the "
                   "routing off)",
                   "[end-entry]");

    routingOnlyTable = std::make_unique<TimeSeriesTable>(routingOnlyFile, 0, 1000000);
    const int state = routingOnlyTable->GetState();
    if (state == TimeSeriesTable::openFailed || state == TimeSeriesTable::readError) RefuseRoutingOnlyFile();
    WriteEntry("INFO: looking for starting date in ", routingOnlyFile);
    // With 3 sub-basins the count must be 4, and TakeRoutingOnlyRow then reads values 0 to 2.
    if (routingOnlyTable->GetColumnCount() != nSub + 1) {
        WriteEntry("[end-entry]");
        WriteEntry("ERROR: error: number of expected columns in ", routingOnlyFile,
                   " doesn't match the number of subbasins defined in the control file!", "[end-entry]");
        routingOnlyTable.reset();
        throw 1410;
    }
    inputEndCounter = 0;
    // The loop advances before it looks at a row, so the position starts one before the first.
    routingOnlyTable->SetRow(-1);
    int lastDay = 0;
    bool found = false;
    for (;;) {
        routingOnlyTable->NextRow();
        if (routingOnlyTable->GetState() == TimeSeriesTable::pastEnd) {
            ++inputEndCounter;
            break;
        }
        int y, mo, d, h, mi;
        routingOnlyTable->GetDate(y, mo, d, h, mi);
        // Years up to 999 count from 1900: 95 becomes 1995 and 105 becomes 2005.
        // TakeRoutingOnlyRow and NextRoutingOnlyRow apply the same rule, and the three must agree
        // or the dates would not compare.
        if (y <= 999) y += 1900;
        // The day of the month falls when a new month begins, as from 31 to 1, so the open log
        // entry gains about one dot per month searched.
        if (d < lastDay) WriteEntry(".");
        lastDay = d;
        // Kept for every row passed, so that the error below can name the last date reached.
        inYear = y;
        inMonth = mo;
        inDay = d;
        inHour = h;
        inMinute = mi;
        // The match is exact to the minute: in an hourly file with rows on the full hour, a start
        // at 06:30 is never found.
        if (y == startYear && mo == startMonth && d == startDay && h == startHour && mi == startMinute) {
            found = true;
            break;
        }
    }
    WriteEntry("[end-entry]");
    if (!found) {
        WriteEntry("ERROR: error looking for start date ",
                   RoutingDateText(startYear, startMonth, startDay, startHour, startMinute),
                   " (run into error at actual position: ", RoutingDateText(inYear, inMonth, inDay, inHour, inMinute),
                   ") in ", routingOnlyFile, "[end-entry]");
        routingOnlyTable.reset();
        throw 1420;
    }
    TakeRoutingOnlyRow();
    if (!InitialStateDirectory.empty())
        WriteEntry("WARNING: routing alone reads no stored state, none in InitialStateDirectory = ",
                   InitialStateDirectory, " either (it gives the grids read only): the channels start from the "
                   "runoff of the first record taken (",
                   RoutingDateText(inYear, inMonth, inDay, inHour, inMinute), " in ", routingOnlyFile,
                   ") as if it had lasted, not from the state an earlier run left; the state this run writes at "
                   "its end is read by no run that routes alone. To go on from a warm state, continue the full "
                   "model; to route alone, begin the runoff file early enough for the channels to fill before the "
                   "days that count",
                   "[end-entry]");
}

// Returns an empty name if the section is absent, its flow control is 0 or no number, or the name
// is missing. It moves the control file's reading position.
std::string abflussmodellklasse::SurfaceRoutingRunoffFile() {
    // [SurfaceRoutingModel]: its flow control, time interval and method,
    // then the statistics files of direct runoff, interflow, baseflow and
    // total runoff, each name first on its line.
    if (!FindSection("[SurfaceRoutingModel]", false)) return {};
    std::string word;
    if (!controlFile.ReadWord(word) || std::strtol(word.c_str(), nullptr, 10) == 0) return {};
    controlFile.ReadRestOfLine(lineBuffer);
    for (int skip = 2; skip <= 6; ++skip) controlFile.ReadRestOfLine(lineBuffer);
    if (!controlFile.ReadWord(word) || word.empty()) return {};
    PrefixDirectory(DefaultOutputDirectory, word);
    return word;
}

void abflussmodellklasse::RefuseRoutingOnlyFile() {
    // The text belongs to the table, so the message must be written before the reset below.
    const std::string& fault = routingOnlyTable->GetReadError();
    WriteEntry("ERROR: ", fault.empty() ? "error opening " + routingOnlyFile : "error reading " + fault,
               "\nseparate routing with -mode:routing can only be done with valid input data as result of a "
               "former model run (total runoff for each subbasin)!",
               "[end-entry]");
    routingOnlyTable.reset();
    throw 1400;
}

void abflussmodellklasse::TakeRoutingOnlyRow() {
    int y, mo, d, h, mi;
    routingOnlyTable->GetDate(y, mo, d, h, mi);
    inYear = y <= 999 ? y + 1900 : y;
    inMonth = mo;
    inDay = d;
    inHour = h;
    inMinute = mi;
    // Must be noted before NextRow: NextRoutingOnlyRow recognizes a new record by a line number
    // greater than this one.
    routingOnlyLine = routingOnlyTable->GetLine();
    for (int i = 1; i <= nSub; ++i) Qg[0][i] = routingOnlyTable->GetValue(i - 1);
    routingOnlyTable->NextRow();
}

// Looks at the waiting row without moving the table, so it can be called repeatedly. False means
// either the end or an unreadable row; GetReadError tells them apart.
bool abflussmodellklasse::NextRoutingOnlyRow(CalendarDate& date, std::int64_t& line) const {
    // A row that cannot be read leaves the table on the record taken.
    if (routingOnlyTable->GetState() == TimeSeriesTable::pastEnd || routingOnlyTable->GetLine() <= routingOnlyLine)
        return false;
    int y, mo, d, h, mi;
    routingOnlyTable->GetDate(y, mo, d, h, mi);
    date = CalendarDate{y <= 999 ? y + 1900 : y, mo, d, h, mi};
    line = routingOnlyTable->GetLine();
    return true;
}

void abflussmodellklasse::ReadNextRecord() {
    // A run that ends with this step reads no further record: one beyond its
    // end need not follow in step.
    if (!routingOnlyTable || EndOfDataOnRoot()) return;
    CalendarDate next;
    std::int64_t line = 0;
    if (!NextRoutingOnlyRow(next, line)) return;
    const CalendarDate previous{inYear, inMonth, inDay, inHour, inMinute};
    // Checked before the take, while the date fields still hold the previous record.
    if (const auto fault = OutOfStepFault(routingOnlyFile, "line", line, previous, next, routingOnlyStep)) {
        WriteEntry("FATAL: ", *fault, "[end-entry]");
        throw kRecordOutOfStepCode;
    }
    TakeRoutingOnlyRow();
}

Continuation abflussmodellklasse::LookAhead() {
    // Processes without a table put in a placeholder that the broadcast overwrites, so all of them
    // must make this call.
    int outcome = static_cast<int>(routingOnlyTable ? LookAheadOnRoot() : Continuation::Follows);
    parallel::broadcast(&outcome, 1);
    return static_cast<Continuation>(outcome);
}

Continuation abflussmodellklasse::LookAheadOnRoot() {
    CalendarDate next;
    std::int64_t line = 0;
    const bool found = NextRoutingOnlyRow(next, line);
    // A record dated exactly at dateKey still follows; once it is taken, EndOfDataOnRoot reports
    // the end.
    if (found && ClampedDateKey(next.year, next.month, next.day, next.hour, next.minute) <= dateKey)
        return Continuation::Follows;
    const CalendarDate current{inYear, inMonth, inDay, inHour, inMinute};
    const CalendarDate end{endYear, endMonth, endDay, endHour, endMinute};
    // Tested before the read error, so a damaged row after the run's last step does not stop the
    // run.
    if (EndsWithinStep(current, end, routingOnlyStep)) return Continuation::RunEnds;
    // The run needs the next record: a damaged row is no end of the data.
    if (!found && !routingOnlyTable->GetReadError().empty()) RefuseRoutingOnlyFile();
    if (found)
        WriteEntry("WARNING: ", BeyondRunWarning(name, next, routingOnlyFile, "line", line, end), "[end-entry]");
    WriteEntry("WARNING: ", InputEndsEarlyWarning(name, current, routingOnlyFile, "line", routingOnlyLine, end),
               "[end-entry]");
    return Continuation::RunsOut;
}

// Every process steps through the dates of the table that process 0 reads:
// the date and the end of the data go to all of them.
bool abflussmodellklasse::IsEndOfData() {
    int end = EndOfDataOnRoot() ? 1 : 0;
    parallel::broadcast(&end, 1);
    return end != 0;
}

bool abflussmodellklasse::EndOfDataOnRoot() {
    if (!routingOnlyTable) return true;
    CalendarDate next;
    std::int64_t line = 0;
    if (!NextRoutingOnlyRow(next, line)) return true;
    // The record in use, not the waiting one, is compared here.
    return ClampedDateKey(inYear, inMonth, inDay, inHour, inMinute) >= dateKey;
}

}  // namespace fluvor
