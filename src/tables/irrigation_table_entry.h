// One irrigation type of [irrigation_table]: where its water comes from, when
// irrigation starts and stops, and for the scheduled methods the list of
// irrigation events (month, day, amount in mm per day).
#pragma once

#include <string>
#include <vector>

#include "framework/diag_writer.h"

namespace fluvor {

class IrrigationTableEntry {
public:
    static constexpr int kMaxNameLength = 50;
    // Events one rule may add: every day of a year and one more.
    static constexpr int kMaxRuleEvents = 366;

    // Methods: 1 dates with amounts, 2 schedule rules, 3 by suction, 4 by the
    // ratio ETR/ETP.
    int code = 0;
    std::string name;
    int method = 0;
    int origin = 0;
    double psi_dry = 0;
    double psi_wet = 0;
    double minRatioETRtoETP = 0;
    int tabcnt = 0;
    // Events 1..tabcnt (index 0 unused).
    std::vector<int> month{0};
    std::vector<int> day{0};
    std::vector<double> amount{0};

    // Appends the events of the schedule rules in text ("starting from MM DD
    // with XX mm to MM DD with YY mm every ZZ day" or "starting from MM DD with
    // XX mm AA times every ZZ days", several separated by ';'). False when a
    // rule cannot be read (after "none of the keywords" when a rule has
    // neither form); the events read so far stay.
    bool AppendScheduleRules(DiagWriter* writer, const std::string& text);
    void AddEvent(int eventMonth, int eventDay, double eventAmount);
};

// Days of the months 1..12 (February 28), index 0 unused.
inline constexpr int kIrrigationMonthDays[13] = {0, 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

}  // namespace fluvor
