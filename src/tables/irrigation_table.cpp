// Reading [irrigation] and [irrigation_table], and the check of the grid
// "irrigation_codes" against the table.
#include <cmath>
#include <string>

#include "config/defaultini.h"
#include "framework/out_of_range.h"
#include "tables/irrigation_table_entry.h"
#include "tables/table_section.h"

namespace fluvor {

namespace {

// Thrown for a faulty row of the table itself; a grid code that the table lacks throws 31 instead.
constexpr int kEntryError = 29;

// Variants 1 and 2 of this help are both written as text under method 2 of the table; method 1
// lists its events as plain numbers.
const char* const kRuleHelp =
    "there are 4 possible ways to define irrigation rules:\n"
    "two schedule variants:\n"
    "1.: \"starting from MM DD with XX mm to MM DD with YY mm every ZZ day\"\n"
    "2.: \"starting from MM DD with XX mm AA times every ZZ days\"\n"
    " where MM and DD are Month and day, XX is the first irrigation amount \n"
    " per irrigation event in mm/day, ZZ is the time step (e.g. every 4 days..),\n"
    " YY is the last irrigation amount in mm/day (it is linearly interpolated)\n"
    " and AA is a repeat counter (only in the secound format).\n"
    " The model recognises both formats by the different formats by analysing the\n"
    " key-words \"starting from\", \"to\" and \"times\"\n"
    " note: there may be defined multiple irrigation schemes in one row,\n"
    " but they have to be of the same type (1. or 2.) \n"
    " and they have to be seperated by a semicolon (;)\n"
    " 3.: irrigation control by demand (1): suction (psi) for start and end of irrigation must be provided\n"
    " 4.: irrigation control by demand (2): ratio between ETR and ETP for irrigation start must be provided\n";

}  // namespace

// The position is the row's place in the table, counted from 1, which can differ from the code
// written in that row.
void defaultini::ReportIrrigationRuleError(int position) {
    WriteEntry("FATAL: irrigation description for irrigation type ", position, " is wrong ", kRuleHelp,
               "[end-entry]");
    throw kEntryError;
}

// Clears the members first and fills them only after the rows have been read and checked in a
// local table. A row that throws therefore leaves an empty list, a null irrigationTable and a
// count of 0.
void defaultini::ReadIrrigationTable() {
    irrigationEntries.clear();
    irrigationTable = nullptr;
    irrigationCount = 0;
    FindSection("[irrigation]", true);
    int irrigationSwitch = 0;
    ReadValue(controlFile, "%d", &irrigationSwitch, "irrigation flag in ", scratch2);
    if (irrigationSwitch == 0) return;
    FindSection("[irrigation_table]", true);
    const int count = ReadTableCount(controlFile, writer, "[irrigation_table]", kEntryError);
    // Entry 0 is a placeholder, so that rule i stands at index i; three rules give a vector of
    // four entries.
    std::vector<IrrigationTableEntry> table(1);
    // Entries are made as they are read: a count far beyond the lines that
    // follow ends at the first missing entry, not in one huge allocation.
    for (int i = 1; i <= count; ++i) {
        IrrigationTableEntry& e = table.emplace_back();
        e.code = i;
        const auto fail = [&](const std::string& text) {
            WriteEntry("FATAL: for irrigation code ", i, text, "[end-entry]");
            throw kEntryError;
        };
        if (controlFile.Scan("%d%50s%d%d", {&e.code, &e.name, &e.method, &e.origin}) != 4)
            fail(": code, name, method, or origin could not be read correctly\n");
        // The water comes from the groundwater or from the rivers: any other
        // origin would irrigate from no store at all. A rule of method 0 never
        // irrigates, so its origin does not matter (a placeholder row).
        const std::string key = "[irrigation_table] irrigation code " + std::to_string(e.code) + ": ";
        if (e.method >= 1 && e.origin != 1 && e.origin != 2)
            RefuseOutOfRange(writer, controlFile, key + "origin", e.origin,
                             "it must be 1 (groundwater) or 2 (surface water)", kEntryError, true);
        // Rows of method 4 hold the ratio of ETR to ETP and no suctions, so both get fixed values.
        // Rows of the other methods, schedules and method 0 included, must give psi_dry and
        // psi_wet before anything else.
        if (e.method == 4) {
            if (controlFile.Scan("%lf", {&e.minRatioETRtoETP}) != 1) fail(": min(ETR/ETP) could not be read correctly\n");
            e.psi_dry = 20;
            e.psi_wet = 3.45;
        } else if (controlFile.Scan("%lf%lf", {&e.psi_dry, &e.psi_wet}) != 2) {
            fail(": psi_dry or psi_wet could not be read correctly\n");
        }
        if (e.method == 1) {
            int n = 0;
            if (controlFile.Scan("%d", {&n}) != 1 || n < 0) fail(": tabcnt could not be read correctly\n");
            for (int k = 1; k <= n; ++k) {
                long m = 0, d = 0;
                double a = 0;
                const std::string ks = std::to_string(k);
                if (controlFile.Scan("%ld%ld%lf", {&m, &d, &a}) != 3)
                    fail(" month[" + ks + "] or day[" + ks + "] or amount[" + ks + "] could not be read\n");
                // A date no year has would never irrigate, and a negative
                // amount would take water from the cell that nothing receives.
                if (m < 1 || m > 12)
                    RefuseOutOfRange(writer, controlFile, key + "month[" + ks + "]", static_cast<double>(m),
                                     "it must lie between 1 and 12", kEntryError, true);
                // 29 February passes, as leap years have it. The month is checked before this line
                // because it is the index here.
                const long days = m == 2 ? 29 : kIrrigationMonthDays[m];
                if (d < 1 || d > days)
                    RefuseOutOfRange(writer, controlFile, key + "day[" + ks + "]", static_cast<double>(d),
                                     "it must lie between 1 and " + std::to_string(days) + " in month " +
                                         std::to_string(m),
                                     kEntryError, true);
                // Written as a negation so that a NaN, for which a >= 0 is false, is refused as
                // well.
                if (!(a >= 0))
                    RefuseOutOfRange(writer, controlFile, key + "amount[" + ks + "]", a, "it must not be below 0",
                                     kEntryError, true);
                e.AddEvent(static_cast<int>(m), static_cast<int>(d), a);
            }
        } else if (e.method == 2) {
            std::string rules;
            // The schedules of method 2 are free text after the two suctions, so all rules of one
            // code have to stand in the same row.
            controlFile.ReadRestOfLine(rules);
            if (!e.AppendScheduleRules(writer, rules)) ReportIrrigationRuleError(i);
            // The parser takes negative amounts, so the events are checked here once they are
            // expanded. They count from 1 to tabcnt; index 0 is no event.
            for (int k = 1; k <= e.tabcnt; ++k)
                if (!(e.amount[static_cast<std::size_t>(k)] >= 0))
                    RefuseOutOfRange(writer, controlFile, key + "the amount of its rules",
                                     e.amount[static_cast<std::size_t>(k)], "it must not be below 0", kEntryError);
        }
    }
    // Entry 0 carries the number of rules: the models read the table through
    // the bare pointer and stop at it.
    table[0].code = count;
    irrigationOn = true;
    irrigationCount = count;
    irrigationEntries = std::move(table);
    // Taken after the move; the pointer holds only until irrigationEntries is resized or replaced.
    irrigationTable = irrigationEntries.data();
}

// Replaces the codes in the grid by the row positions of their rules: with codes 10 and 20 in rows
// 1 and 2, a cell of 20 becomes 2. ReadIrrigationTable has to run first, as the codes and their
// count come from it.
void defaultini::check_irrig_Codes(int index) {
    GridEntry& entry = (*gridTable)[index];
    const std::string fileName = entry.fileName.value_or("");
    const std::string gridName = entry.gridName.value_or("");
    WriteEntry("1.: checking codes in irrigation grid", "[end-entry]");
    // The braces make a vector of one element, the count, not one of that many elements. It fills
    // slot 0 so that the code of rule k stands at codes[k]; CheckAndReplaceCodes does not compare
    // slot 0.
    std::vector<int> codes{irrigationCount};
    for (int k = 1; k <= irrigationCount; ++k) codes.push_back(irrigationEntries[static_cast<std::size_t>(k)].code);
    // The argument true exempts cells of 0 or below from the check, so a cell without irrigation
    // may hold 0.
    CheckAndReplaceCodes(entry.grid, codes, true, [&](double v) {
        WriteEntry("FATAL: \n-----------------------------------------------------------------------\n"
                   "irrigation type ",
                   v, " in grid ", fileName, " (", gridName,
                   ")\nis not present in the irrigation table in the control file \n"
                   "-----------------------------------------------------------------------\n\n",
                   "[end-entry]");
        // Ends the check at the first unknown code, so one run reports one value.
        throw 31;
    }, "2.:replacing codes in irrigation grid " + fileName);
}

}  // namespace fluvor
