// The rule tables of the rule-driven abstractions: for each rule a curve of
// abstraction against discharge (or, indexed by flow, of discharge against
// abstraction); the rules are chosen and blended by the day of the year,
// restricted to week days and hours for the abstractions that reservoirs
// drive, and bounded by the capacity of the receiving channel.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "framework/control_file.h"
#include "framework/diag_writer.h"
#include "framework/key_spelling.h"
#include "framework/local_time.h"
#include "framework/out_of_range.h"
#include "routing/abstractions.h"

namespace fluvor {

namespace {

constexpr int kMonthLengths[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

// The blank- or tab-separated fields of a line; false when one of them is
// not a whole number or no finite one.
bool NumberFields(const std::string& line, std::vector<double>& values) {
    values.clear();
    std::size_t at = 0;
    for (;;) {
        at = line.find_first_not_of(" \t\r", at);
        if (at == std::string::npos) return true;
        std::size_t end = line.find_first_of(" \t\r", at);
        if (end == std::string::npos) end = line.size();
        const std::string field = line.substr(at, end - at);
        char* stop = nullptr;
        const double v = std::strtod(field.c_str(), &stop);
        if (stop != field.c_str() + field.size() || !std::isfinite(v)) return false;
        values.push_back(v);
        at = end;
    }
}

// The values of a key line: after its first "=", every run of the characters
// in allowed is one value, at most count of them; the rest stay as they are.
// A "-" right before a run belongs to it, so that "-1" is the default -1 a
// rule has without the key (every day, no hour window) and not Monday or 1 h.
template <typename T, typename Parse>
void KeyValues(const std::string& line, const char* allowed, int count, std::vector<T>& target, Parse parse) {
    const std::size_t eq = line.find('=');
    if (eq == std::string::npos) return;
    std::size_t at = eq + 1;
    for (int r = 1; r <= count; ++r) {
        at = line.find_first_of(allowed, at);
        if (at == std::string::npos) return;
        std::size_t end = line.find_first_not_of(allowed, at);
        if (end == std::string::npos) end = line.size();
        const std::size_t from = at > eq + 1 && line[at - 1] == '-' ? at - 1 : at;
        target[static_cast<std::size_t>(r)] = parse(line.substr(from, end - from));
        at = end;
    }
}

}  // namespace

std::string RuleRowsRange() {
    return "it must not be above " + std::to_string(kMostRuleRows) +
           " (the rows are the points of the rules' curves, of which a rule needs tens or hundreds)";
}

void AL_class::FindSection(ControlFile& file, const std::string& section) {
    file.Rewind();
    std::string word, rest;
    for (;;) {
        if (!file.ReadWord(word)) break;
        file.ReadRestOfLine(rest);
        if (word == section) return;
        if (file.AtEnd()) break;
    }
    Fatal(34, "section " + section + " not found in control file");
}

void AL_class::ReadAbstractionRules(ControlFile& file) {
    if (mode != kAbstractionInternWithRule && mode != kAbstractionExternWithRule &&
        mode != kAbstractionInternWithRuleFromReservoir)
        return;
    char section[64];
    std::snprintf(section, sizeof section, "[abstraction_rule_abstraction_%d]", code);
    FindSection(file, section);
    ReadRuleLines(file, section);
}

void AL_class::ReadRuleLines(ControlFile& file, const std::string& section) {
    AbstractionRuleTable& t = ruleTable;
    // The line last read is the one a refusal names.
    const auto place = [&] { return ControlFilePlace(file.Path(), file.LineNumber() - (file.AtEnd() ? 0 : 1)); };
    const auto fail = [&](const std::string& what, const std::string& line) {
        Fatal(17, "the rule table of section " + section + " in " + place() + " " + what + ":\n" + line);
    };
    std::string line;
    std::vector<double> values;
    if (!file.ReadRestOfLine(line) && file.AtEnd()) fail("ends before its first line", "");
    // First line: the number of rows and the last day of the year of every rule.
    if (!NumberFields(line, values) || values.empty())
        fail("needs the number of rows and the day limits of the rules as numbers on its first line", line);
    if (values[0] > kMostRuleRows)
        Fatal(17, DescribeOutOfRange(place(), section + " the number of table rows", values[0], RuleRowsRange()));
    if (values[0] < 0 || values[0] != static_cast<double>(static_cast<int>(values[0])))
        fail("needs a whole number of rows that is not negative", line);
    t.rows = static_cast<int>(values[0]);
    t.rules = values.size() > 1 ? static_cast<int>(values.size()) - 1 : 1;
    const auto rules = static_cast<std::size_t>(t.rules + 1);
    const auto rows = static_cast<std::size_t>(t.rows + 1);
    t.dayLimits.assign(rules, 0);
    if (values.size() == 1)
        t.dayLimits[1] = 1;
    else
        for (int r = 1; r <= t.rules; ++r) t.dayLimits[static_cast<std::size_t>(r)] = static_cast<int>(values[static_cast<std::size_t>(r)]);
    t.q.assign(rows, 0.0);
    t.a.assign(rules, std::vector<double>(rows, 0.0));
    t.s.assign(rules, std::vector<double>(rows, 0.0));
    for (int j = 1; j <= t.rows; ++j) {
        if (!file.ReadRestOfLine(line) && file.AtEnd())
            fail("ends after " + std::to_string(j - 1) + " of its " + std::to_string(t.rows) + " rows", "");
        if (!NumberFields(line, values)) fail("holds text in row " + std::to_string(j), line);
        // Discharges, reference volumes and abstractions: a negative
        // abstraction would run the water backwards, into the channel from
        // nowhere or out of the receiving inflow.
        for (std::size_t r = 0; r < values.size() && r < rules; ++r)
            if (values[r] < 0)
                RefuseOutOfRange(writer, file,
                                 section + " row " + std::to_string(j) +
                                     (r == 0 ? ", first value" : ", rule " + std::to_string(r)),
                                 values[r], "it must not be below 0", 17);
        // A row with fewer values leaves the rules without one at 0.
        values.resize(rules, 0.0);
        t.q[static_cast<std::size_t>(j)] = values[0];
        for (std::size_t r = 1; r < rules; ++r) t.a[r][static_cast<std::size_t>(j)] = values[r];
    }
    t.targetCaps.assign(rules, -1.0);
    t.weekDays.assign(rules, -1);
    t.startHours.assign(rules, -1);
    t.stopHours.assign(rules, -1);
    t.flowIndexed = false;
    const auto toDouble = [](const std::string& s) { return std::strtod(s.c_str(), nullptr); };
    const auto toInt = [](const std::string& s) { return static_cast<int>(std::strtol(s.c_str(), nullptr, 10)); };
    const auto toLong = [](const std::string& s) { return static_cast<std::int64_t>(std::strtoll(s.c_str(), nullptr, 10)); };
    for (;;) {
        if (!file.ReadRestOfLine(line)) break;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line.find('[') != std::string::npos) break;
        if (const auto key = FindKeyInOtherCase(line, {"TargetCap", "WeekDays", "start_hour", "stop_hour", "TableIndex"}))
            fail(DescribeKeyInOtherCase(*key), line);
        if (line.find("TargetCap") != std::string::npos)
            KeyValues(line, "0123456789.eE+-", t.rules, t.targetCaps, toDouble);
        else if (line.find("WeekDays") != std::string::npos)
            KeyValues(line, "1234567", t.rules, t.weekDays, toLong);
        else if (line.find("start_hour") != std::string::npos)
            KeyValues(line, "1234567890", t.rules, t.startHours, toInt);
        else if (line.find("stop_hour") != std::string::npos)
            KeyValues(line, "1234567890", t.rules, t.stopHours, toInt);
        else if (line.find("TableIndex") != std::string::npos) {
            const std::size_t eq = line.find('=');
            t.flowIndexed = eq != std::string::npos && line.find("Flow", eq) != std::string::npos;
        }
        if (file.AtEnd()) break;
    }
    t.weekDayText.assign(rules, std::string());
    for (std::size_t r = 1; r < rules; ++r) t.weekDayText[r] = std::to_string(t.weekDays[r]);
    for (std::size_t r = 1; r < rules; ++r)
        for (int j = 1; j < t.rows; ++j) {
            const auto J = static_cast<std::size_t>(j);
            const double dq = t.q[J + 1] - t.q[J];
            const double da = t.a[r][J + 1] - t.a[r][J];
            const double num = t.flowIndexed ? dq : da;
            const double den = t.flowIndexed ? da : dq;
            t.s[r][J] = den != 0 ? num / den : 0.0;
        }
}

void AL_class::ChooseRule(long month, long day, int& H, double& h, double& l) const {
    const AbstractionRuleTable& t = ruleTable;
    double d = static_cast<double>(day);
    for (long m = 1; m < std::min(month, 13L); ++m) d += kMonthLengths[m - 1];
    const auto L = [&](int r) { return static_cast<double>(t.dayLimits[static_cast<std::size_t>(r)]); };
    H = 1;
    h = 1;
    l = 0;
    if (t.rules < 1 || d <= L(1)) return;
    int found = 0;
    for (int r = 2; r <= t.rules && found == 0; ++r)
        if (L(r) >= d) found = r;
    if (found == 0) {
        if (t.rules == 1) return;
        found = t.rules;
    }
    H = found;
    const double span = L(H) - L(H - 1);
    // Equal limits leave no span to blend over: the later rule stands alone.
    h = span != 0 ? (d - L(H - 1)) / span : 1.0;
    l = 1 - h;
}

double AL_class::TableValue(int H, double h, double l, double Q) const {
    const AbstractionRuleTable& t = ruleTable;
    const int n = t.rows;
    const auto& q = t.q;
    const auto& aH = t.a[static_cast<std::size_t>(H)];
    const auto& sH = t.s[static_cast<std::size_t>(H)];
    if (!t.flowIndexed) {
        if (n >= 1 && Q > q[static_cast<std::size_t>(n)]) return aH[static_cast<std::size_t>(n)];
        if (n < 2) return 0;
        for (int j = n - 1; j >= 1; --j) {
            const auto J = static_cast<std::size_t>(j);
            if (!(Q > q[J])) continue;
            const double u = (Q - q[J]) * sH[J] + aH[J];
            if (H == 1) return u;
            const auto P = static_cast<std::size_t>(H - 1);
            return ((Q - q[J]) * t.s[P][J] + t.a[P][J]) * l + u * h;
        }
        return 0;
    }
    if (n < 2) return 0;
    for (int j = n - 1; j >= 1; --j) {
        const auto J = static_cast<std::size_t>(j);
        double c = aH[J];
        double s = sH[J];
        if (H > 1) {
            const auto P = static_cast<std::size_t>(H - 1);
            c = h * aH[J] + l * t.a[P][J];
            s = l * t.s[P][J] + h * sH[J];
        }
        if (Q > c) return (Q - c) * s + q[J];
    }
    return 0;
}

double AL_class::CapacityBound(int H, double w, const double* boundingDischarge) const {
    const double cap = ruleTable.targetCaps[static_cast<std::size_t>(H)];
    // A rule without a capacity (the default -1, or any value not above 0)
    // is not bounded, as the reservoirs' rules treat the same default.
    if (!(cap > 0) || receivingIndex <= 0 || boundingIndex <= 0 || boundingDischarge == nullptr) return w;
    const double u = boundingArea * *boundingDischarge * 16.6666667 / timeStep;
    return w + u > cap ? std::max(0.0, cap - u) : w;
}

double AL_class::EvaluateRules(double** S, long year, long month, long day, long hour, double Q) {
    evalDate[0] = static_cast<int>(year);
    evalDate[1] = static_cast<int>(month);
    evalDate[2] = static_cast<int>(day);
    evalDate[3] = static_cast<int>(hour);
    if (ruleTable.rules < 1) return 0;
    int H;
    double h, l;
    const StepDate date = DateOfStepInterval(year, month, day, hour, evalDate[4], 60.0 * intervalEndOffset);
    ChooseRule(date.month, date.day, H, h, l);
    double w = TableValue(H, h, l, Q);
    w = CapacityBound(H, w, S != nullptr && boundingIndex > 0 ? &S[0][boundingIndex] : nullptr);
    return w * 0.06 * timeStep / (area1 / area2);
}

double AL_class::EvaluateRulesForReservoir(double** F0, long year, long month, long day, long hour, double key,
                                           long minute) {
    evalDate[0] = static_cast<int>(year);
    evalDate[1] = static_cast<int>(month);
    evalDate[2] = static_cast<int>(day);
    evalDate[3] = static_cast<int>(hour);
    evalDate[4] = static_cast<int>(minute);
    if (month < 1 || ruleTable.rules < 1) return 0;
    int H;
    double h, l;
    const StepDate date = DateOfStepInterval(year, month, day, hour, minute, 60.0 * intervalEndOffset);
    ChooseRule(date.month, date.day, H, h, l);
    const auto R = static_cast<std::size_t>(H);
    // A rule without week days (the default -1) is open on every day and hour.
    if (ruleTable.weekDays[R] != -1) {
        // The week day of the day the step's interval lies in; the last step
        // of a day stamped 00 h of the next is hour 24 of that day.
        const int weekDay = WeekDay(date.year, date.month, date.day, 0, 0);
        const char digit = static_cast<char>('0' + weekDay);
        if (ruleTable.weekDayText[R].find(digit) == std::string::npos) return 0;
        const int start = ruleTable.startHours[R];
        const int stop = ruleTable.stopHours[R];
        const long at = date.hour;
        const bool inWindow = start <= stop ? (start <= at && at <= stop) : (at >= start || at <= stop);
        if (!inWindow) return 0;
    }
    const double w = TableValue(H, h, l, key);
    const double* bound = F0 != nullptr && boundingIndex > 0 && F0[boundingIndex] != nullptr ? &F0[boundingIndex][1] : nullptr;
    return CapacityBound(H, w, bound);
}

}  // namespace fluvor
