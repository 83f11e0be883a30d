/*
 * Expands irrigation schedules written as text into single dated events. AppendScheduleRules cuts
 * the text at each "starting from", reads the fields with helpers that search from a position
 * onwards, and turns dates into days of the year so that events can be spaced by a plain interval.
 * Each day is then turned back into month and day and stored through AddEvent. The calendar has no
 * leap day, and a schedule that runs past December goes on in January.
 */
#include "tables/irrigation_table_entry.h"

#include <algorithm>
#include <string_view>

#include "tables/table_block.h"

namespace fluvor {

namespace {

// MonthDayOf needs the twelve month lengths to add up to this number; with a smaller sum its loop
// would run past December.
constexpr int kDaysPerYear = 365;

// Day of the year 1..365 of a month and day clamped into the calendar.
int DayOfYear(int& m, int& d) {
    // Out-of-range dates are moved, not refused: month 13, day 5 counts as 5 December. The month
    // comes first because the day's limit depends on it.
    m = std::clamp(m, 1, 12);
    d = std::clamp(d, 1, kIrrigationMonthDays[m]);
    int day = d;
    for (int k = 1; k < m; ++k) day += kIrrigationMonthDays[k];
    return day;
}

// Days beyond 365 wrap around: day 370 becomes 5 January.
void MonthDayOf(int dayOfYear, int& m, int& d) {
    d = (dayOfYear - 1) % kDaysPerYear + 1;
    m = 1;
    while (d > kIrrigationMonthDays[m]) d -= kIrrigationMonthDays[m++];
}

// The text after the first occurrence of word in rule, or npos.
std::size_t After(std::string_view rule, std::string_view word, std::size_t from = 0) {
    const std::size_t pos = rule.find(word, from);
    return pos == std::string_view::npos ? pos : pos + word.size();
}

// Moves pos behind the field it reads, so calls in a row read successive fields. A pos of npos
// gives false, which lets callers pass a failed keyword search straight in.
bool IntAfter(std::string_view rule, std::size_t& pos, int& value) {
    if (pos == std::string_view::npos || pos > rule.size()) return false;
    const std::size_t first = rule.find_first_not_of(" \t", pos);
    if (first == std::string_view::npos) return false;
    const std::size_t end = rule.find_first_of(" \t;", first);
    const std::string_view field = rule.substr(first, end == std::string_view::npos ? rule.size() - first : end - first);
    pos = first + field.size();
    return ParseIntField(field, value);
}

bool DoubleAfter(std::string_view rule, std::size_t pos, double& value) {
    return pos != std::string_view::npos && LeadingDouble(rule.substr(pos), value);
}

}  // namespace

// The count leaves out index 0, which is taken before the first event is added.
void IrrigationTableEntry::AddEvent(int eventMonth, int eventDay, double eventAmount) {
    month.push_back(eventMonth);
    day.push_back(eventDay);
    amount.push_back(eventAmount);
    tabcnt = static_cast<int>(month.size()) - 1;
}

// Returns false at the first malformed rule; events of the rules before it stay in the entry.
bool IrrigationTableEntry::AppendScheduleRules(DiagWriter* writer, const std::string& text) {
    constexpr std::string_view kStart = "starting from";
    const std::string_view all(text);
    std::size_t at = all.find(kStart);
    if (at == std::string_view::npos) return false;
    while (at != std::string_view::npos) {
        const std::size_t next = all.find(kStart, at + kStart.size());
        const std::string_view rule = all.substr(at, next == std::string_view::npos ? next : next - at);
        at = next;
        const bool form1 = rule.find("to") != std::string_view::npos;
        if (!form1 && rule.find("times") == std::string_view::npos) {
            if (writer) *writer << "FATAL: none of the keywords \"to\" or \"times\" could be found!\n" << "[end-entry]";
            return false;
        }
        std::size_t pos = kStart.size();
        int m1 = 0, d1 = 0;
        if (!IntAfter(rule, pos, m1) || !IntAfter(rule, pos, d1)) return false;
        const int first = DayOfYear(m1, d1);
        const std::size_t with = After(rule, "with", pos);
        double x = 0;
        if (!DoubleAfter(rule, with, x)) return false;
        double y = x;
        int count = 0, interval = 0;
        if (form1) {
            std::size_t to = After(rule, "to", with);
            int m2 = 0, d2 = 0;
            if (!IntAfter(rule, to, m2) || !IntAfter(rule, to, d2)) return false;
            int last = DayOfYear(m2, d2);
            // An end before the start lies in the next year.
            if (last < first) last += kDaysPerYear;
            const std::size_t with2 = After(rule, "with ", to);
            std::size_t every = After(rule, "every ", with2 == std::string_view::npos ? 0 : with2);
            if (!DoubleAfter(rule, with2, y) || !IntAfter(rule, every, interval) || interval < 1) return false;
            // Both ends count: 1 to 31 May every 4 days gives 30 / 4 + 1 = 8 events, the last on
            // 29 May with the full end amount.
            count = (last - first) / interval + 1;
        } else {
            std::size_t mm = After(rule, "mm", with);
            std::size_t every = After(rule, "every ", mm == std::string_view::npos ? 0 : mm);
            // The first form spans at most 364 days and so 365 events; here the count comes
            // straight from the text and needs a limit.
            if (!IntAfter(rule, mm, count) || !IntAfter(rule, every, interval) || interval < 1 || count < 1 ||
                count > kMaxRuleEvents)
                return false;
        }
        // Amounts of 10 and 20 over three events give 10, 15 and 20. In the second form y equals
        // x, so the amount stays constant.
        for (int k = 0; k < count; ++k) {
            int m = 0, d = 0;
            MonthDayOf(first + k * interval, m, d);
            // Linear from the first to the last amount; a single event gets the last.
            const double a = count == 1 ? y : ((count - 1 - k) * x + k * y) / (count - 1);
            AddEvent(m, d, a);
        }
    }
    return true;
}

}  // namespace fluvor
