#include "app/data_assimilation_entity.h"

#include <cmath>

#include "framework/diag_writer.h"
#include "framework/record_date.h"

namespace fluvor {

namespace {

constexpr int kListFileFailure = 1200;

// Days from 1970-01-01 to the first day of the month (proleptic Gregorian).
AssimilationTime DaysToMonth(AssimilationTime year, AssimilationTime month) {
    // Months outside 1..12 move into the neighbouring years.
    const AssimilationTime monthIndex = month - 1;
    const AssimilationTime years = monthIndex >= 0 ? monthIndex / 12 : -((11 - monthIndex) / 12);
    year += years;
    month = monthIndex - 12 * years + 1;
    const AssimilationTime y = month <= 2 ? year - 1 : year;
    const AssimilationTime era = (y >= 0 ? y : y - 399) / 400;
    const AssimilationTime yearOfEra = y - era * 400;
    const AssimilationTime shiftedMonth = month > 2 ? month - 3 : month + 9;
    const AssimilationTime dayOfYear = (153 * shiftedMonth + 2) / 5;
    const AssimilationTime dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + dayOfEra - 719468;
}

}  // namespace

data_assimilation_entity::data_assimilation_entity(data_assimilation& ownerIn, DiagWriter* writerIn,
                                                   const std::string& ruleTextIn, GridTable* gridTableIn, int ncolsIn,
                                                   double xllIn, double yllIn, double cellsizeIn,
                                                   double minToIntEndIn, int nrowsIn, int firstOwnRowIn,
                                                   int lastOwnRowIn, long startMinuteIn, long startHourIn,
                                                   long startDayIn, long startMonthIn, long startYearIn,
                                                   int stepLengthIn)
    : writer(writerIn),
      owner(&ownerIn),
      ruleText(ruleTextIn),
      gridTable(gridTableIn),
      xll(xllIn),
      yll(yllIn),
      cellsize(cellsizeIn),
      ncols(ncolsIn),
      nrows(nrowsIn),
      firstOwnRow(firstOwnRowIn),
      lastOwnRow(lastOwnRowIn),
      startMinute(startMinuteIn),
      startHour(startHourIn),
      startDay(startDayIn),
      startMonth(startMonthIn),
      startYear(startYearIn),
      minToIntEnd(minToIntEndIn),
      stepLength(stepLengthIn) {
    // Entries up to a day before the start (no step is longer) are passed
    // over while the list is set up; those the first step does not hold are
    // passed over at that step, when the run's step is known.
    referenceTime = TimeOf(startYear, startMonth, startDay, startHour, startMinute) - 86400;
}

AssimilationTime data_assimilation_entity::TimeOf(long year, long month, long day, long hour, long minute) const {
    // The shift is at most the step length: every module refuses a larger one.
    const auto shift = static_cast<AssimilationTime>(std::trunc((stepLength - minToIntEnd) / 60.0));
    const AssimilationTime days = DaysToMonth(year, month) + (AssimilationTime{day} - 1);
    return days * 86400 + (AssimilationTime{hour} - shift) * 3600 + AssimilationTime{minute} * 60;
}

void data_assimilation_entity::StopOnReadFailure() const {
    if (!listFile.bad()) return;
    *writer << "FATAL: data assimilation, " << RuleName() << ": error reading the list file " << listFileName
            << "[end-entry]";
    throw kListFileFailure;
}

void data_assimilation_entity::RefuseEntryDate() const {
    // Month 13 or 31 April would otherwise count on into the next month or
    // year and apply the observation at a date nobody gave. Any year is
    // counted exactly, so far entries just never apply.
    const auto fault = CheckCalendarDate(entryYear, entryMonth, entryDay, entryHour, 0);
    if (!fault) return;
    *writer << "FATAL: data assimilation, " << RuleName() << ": "
            << DescribeDateFault(listFileName + ", entry " + std::to_string(entriesRead), 0, *fault) << "[end-entry]";
    throw dateFaultCode;
}

data_assimilation_entity::EntryRead data_assimilation_entity::ReadNextEntry() {
    readStart = listFile.tellg();
    return ReadEntry();
}

void data_assimilation_entity::KeepStart() {
    startHasEntry = hasEntry;
    startListEnded = listEnded;
    startEntriesRead = entriesRead;
    startEntry = entryStart;
}

void data_assimilation_entity::RewindList() {
    // The pass's first step passes over the entries before it, as the run's.
    stepMet = false;
    // A rule without an entry at its set-up never gets one.
    if (!startHasEntry || startEntry < 0) return;
    listFile.clear();
    listFile.seekg(startEntry);
    listEnded = false;
    entriesRead = startEntriesRead - 1;
    Advance();
    // A list that ended while the rule was set up ends again.
    if (startListEnded) Advance();
}

bool data_assimilation_entity::Advance() {
    if (listEnded) return false;
    const EntryRead read = ReadNextEntry();
    StopOnReadFailure();
    switch (read) {
        case EntryRead::ok:
            entryStart = readStart;
            ++entriesRead;
            RefuseEntryDate();
            entryTime = TimeOf(entryYear, entryMonth, entryDay, entryHour);
            hasEntry = true;
            return true;
        case EntryRead::end:
            listEnded = true;
            return false;
        case EntryRead::malformed:
            break;
    }
    *writer << "WARNING: data assimilation, " << RuleName() << ": a line of the list file " << listFileName
            << " cannot be read as an entry; the rule applies no further entries" << "[end-entry]";
    listEnded = true;
    hasEntry = false;
    return false;
}

void data_assimilation_entity::Apply(long minute, long hour, long day, long month, long year) {
    stepTime = TimeOf(year, month, day, hour, minute);
    const int stepMinutes = runStepMinutes > 0 ? runStepMinutes : stepLength;
    const AssimilationTime stepBefore = stepTime - AssimilationTime{stepMinutes} * 60;
    const bool firstStep = !stepMet;
    stepMet = true;
    while (hasEntry && entryTime <= stepTime) {
        if (entryTime > stepBefore)
            ApplyEntry();
        else if (!firstStep)
            *writer << "WARNING: data assimilation, " << RuleName() << ": the entry " << entryYear << "-"
                    << entryMonth << "-" << entryDay << " hour " << entryHour << " of " << listFileName
                    << " is dated between two time steps and is skipped" << "[end-entry]";
        // Applied or passed, the entry is done with: at the end of the list
        // none is left.
        if (!Advance()) hasEntry = false;
    }
}

}  // namespace fluvor
