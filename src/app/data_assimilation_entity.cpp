#include "app/data_assimilation_entity.h"

#include <cmath>

#include "framework/diag_writer.h"

namespace fluvor {

namespace {

// Days from 1970-01-01 to the first day of the month (proleptic Gregorian).
std::int64_t DaysToMonth(std::int64_t year, std::int64_t month) {
    // Months outside 1..12 move into the neighbouring years.
    const std::int64_t monthIndex = month - 1;
    const std::int64_t years = monthIndex >= 0 ? monthIndex / 12 : -((11 - monthIndex) / 12);
    year += years;
    month = monthIndex - 12 * years + 1;
    const std::int64_t y = month <= 2 ? year - 1 : year;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const std::int64_t yearOfEra = y - era * 400;
    const std::int64_t shiftedMonth = month > 2 ? month - 3 : month + 9;
    const std::int64_t dayOfYear = (153 * shiftedMonth + 2) / 5;
    const std::int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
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
    referenceTime = TimeOf(startYear, startMonth, startDay, startHour);
}

std::int64_t data_assimilation_entity::TimeOf(long year, long month, long day, long hour) const {
    const auto shift = static_cast<std::int64_t>(std::trunc((stepLength - minToIntEnd) / 60.0));
    const std::int64_t days = DaysToMonth(year, month) + (day - 1);
    return days * 86400 + (hour - shift) * 3600;
}

bool data_assimilation_entity::Advance() {
    if (listEnded) return false;
    switch (ReadEntry()) {
        case EntryRead::ok:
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

void data_assimilation_entity::Apply(long, long hour, long day, long month, long year) {
    if (!hasEntry) return;
    stepTime = TimeOf(year, month, day, hour);
    while (hasEntry && !listEnded && entryTime < stepTime) {
        *writer << "WARNING: data assimilation, " << RuleName() << ": the entry " << entryYear << "-" << entryMonth
                << "-" << entryDay << " hour " << entryHour << " of " << listFileName
                << " is dated between two time steps and is skipped" << "[end-entry]";
        Advance();
    }
    if (!hasEntry || entryTime != stepTime) return;
    ApplyEntry();
    Advance();
}

}  // namespace fluvor
