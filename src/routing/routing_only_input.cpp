// Routing-only mode: the per-sub-basin total runoff that an earlier run wrote
// to its statistics file is read back row by row as the routing model's own
// runoff input, and its dates drive the run.
#include <cstdio>

#include "framework/control_file.h"
#include "framework/time_series_table.h"
#include "gridio/prefix_directory.h"
#include "parallel/process.h"
#include "routing/abflussmodellklasse.h"

namespace fluvor {

namespace {

std::string DateText(int year, int month, int day, int hour, int minute) {
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d", year, month, day, hour, minute);
    return text;
}

}  // namespace

void abflussmodellklasse::SetupRoutingOnlyInput() {
    ownQgStore.assign(static_cast<std::size_t>(tracerCount + 1), std::vector<double>(static_cast<std::size_t>(nSub + 1), 0.0));
    ownQgRows.clear();
    for (auto& row : ownQgStore) ownQgRows.push_back(row.data());
    Qg = ownQgRows.data();

    if (!controlFile.Open(controlFilePath)) {
        WriteEntry("FATAL: error opening ", controlFilePath, " (in initialize routingmode)", "[end-entry]");
        throw 28;
    }
    FindSection("[unsatzon_model]", true);
    for (int skip = 0; skip < 20; ++skip) controlFile.ReadRestOfLine(lineBuffer);
    int unused = 0;
    ReadTwoValues(controlFile, "%s%d", &routingOnlyFile, &unused, "name of the Qgstatfiles in ", lineBuffer);
    PrefixDirectory(DefaultOutputDirectory, routingOnlyFile);
    controlFile.Close();

    routingOnlyTable = std::make_unique<TimeSeriesTable>(routingOnlyFile, 0, 1000000);
    const int state = routingOnlyTable->GetState();
    if (state == TimeSeriesTable::openFailed || state == TimeSeriesTable::readError) {
        WriteEntry("ERROR: error opening ", routingOnlyFile,
                   "\nseparate routing with -mode:routing can only be done with valid input data as result of a "
                   "former model run (total runoff for each subbasin)!",
                   "[end-entry]");
        routingOnlyTable.reset();
        throw 1400;
    }
    WriteEntry("INFO: looking for starting date in ", routingOnlyFile);
    if (routingOnlyTable->GetColumnCount() != nSub + 1) {
        WriteEntry("[end-entry]");
        WriteEntry("ERROR: error: number of expected columns in ", routingOnlyFile,
                   " doesn't match the number of subbasins defined in the control file!", "[end-entry]");
        routingOnlyTable.reset();
        throw 1410;
    }
    inputEndCounter = 0;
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
        if (y <= 999) y += 1900;
        if (d < lastDay) WriteEntry(".");
        lastDay = d;
        inYear = y;
        inMonth = mo;
        inDay = d;
        inHour = h;
        inMinute = mi;
        if (y == startYear && mo == startMonth && d == startDay && h == startHour && mi == startMinute) {
            found = true;
            break;
        }
    }
    WriteEntry("[end-entry]");
    if (!found) {
        WriteEntry("ERROR: error looking for start date ",
                   DateText(static_cast<int>(startYear), static_cast<int>(startMonth), static_cast<int>(startDay),
                            static_cast<int>(startHour), static_cast<int>(startMinute)),
                   " (run into error at actual position: ", DateText(inYear, inMonth, inDay, inHour, inMinute),
                   ") in ", routingOnlyFile, "[end-entry]");
        routingOnlyTable.reset();
        throw 1420;
    }
    for (int i = 1; i <= nSub; ++i) Qg[0][i] = routingOnlyTable->GetValue(i - 1);
}

void abflussmodellklasse::ReadNextRecord() {
    if (!routingOnlyTable) return;
    routingOnlyTable->NextRow();
    if (routingOnlyTable->GetState() == TimeSeriesTable::pastEnd) return;
    int y, mo, d, h, mi;
    routingOnlyTable->GetDate(y, mo, d, h, mi);
    inYear = y <= 999 ? y + 1900 : y;
    inMonth = mo;
    inDay = d;
    inHour = h;
    inMinute = mi;
    for (int i = 1; i <= nSub; ++i) Qg[0][i] = routingOnlyTable->GetValue(i - 1);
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
    const int state = routingOnlyTable->GetState();
    // The row after the current one: buffered rows, or more left in the file.
    const bool lastRow = state > TimeSeriesTable::rowsPending &&
                         routingOnlyTable->GetCurrentRow() >= routingOnlyTable->GetRowCount() - 1;
    if (lastRow || state == TimeSeriesTable::pastEnd) return true;
    return inYear == endYear && inMonth == endMonth && inDay == endDay && inHour == endHour &&
           inMinute == endMinute;
}

}  // namespace fluvor
