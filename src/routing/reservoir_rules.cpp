// Operating rules of a lake or reservoir: the rule section, the release of a
// step from a rule table, through a channel to another reservoir or from the
// file of an abstraction, and the withdrawals of the abstractions that take
// their water from the reservoir by rule.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "framework/control_file.h"
#include "framework/key_spelling.h"
#include "framework/local_time.h"
#include "framework/out_of_range.h"
#include "framework/time_series_table.h"
#include "routing/abstractions.h"
#include "routing/reservoir_kernels.h"
#include "routing/sp_class.h"
#include "routing/table_values.h"

namespace fluvor {

namespace {

// The numbers of a line separated by blanks or tabs; false when other text
// stands between them or one is no finite number.
bool NumbersOfLine(const std::string& line, std::vector<double>& numbers) {
    // A blank line is valid and yields no numbers, so callers check the count themselves. After a
    // false return the vector still holds the numbers read before the offending text.
    numbers.clear();
    const char* p = line.c_str();
    for (;;) {
        while (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n') ++p;
        if (*p == '\0') return true;
        char* end = nullptr;
        const double v = std::strtod(p, &end);
        // The character after a number must be a separator, so "12abc" is refused. strtod also
        // accepts "nan" and "inf" and turns an overflow into infinity, which the finite test
        // catches.
        if (end == p || (*end != '\0' && *end != ' ' && *end != '\t' && *end != '\r' && *end != '\n') ||
            !std::isfinite(v))
            return false;
        numbers.push_back(v);
        p = end;
    }
}

bool BlankLine(const std::string& line) { return line.find_first_not_of(" \t\r\n") == std::string::npos; }

}  // namespace

// Starts from the top of the file each time, so sections may stand in any order. The whole word is
// compared, so reservoir 1 does not match the section of reservoir 10. On return the reader stands
// behind the heading line; a missing section ends in a throw.
void SP_class::FindSection(ControlFile& controlFile, const std::string& section) {
    controlFile.Rewind();
    std::string word, rest;
    while (controlFile.ReadWord(word)) {
        controlFile.ReadRestOfLine(rest);
        if (word == section) return;
    }
    Write("FATAL: section ", section, " not found in control file", "[end-entry]");
    throw 34;
}

// The first number of the section picks its form: a positive count is followed by a rule table and
// optional keyword lines, 0 or less by a "HydraulicConnection" block. ComputeOutflow later
// branches on what is set here, hydraulicConnection or ruleRows. Malformed input is reported and
// thrown as 17.
void SP_class::ReadOperatingRules(ControlFile& controlFile) {
    char section[80];
    std::snprintf(section, sizeof section, "[abstraction_rule_reservoir_%d]", reservoirCode);
    FindSection(controlFile, section);
    // The line last read is the one a refusal names.
    const auto place = [&] {
        return ControlFilePlace(controlFile.Path(), controlFile.LineNumber() - (controlFile.AtEnd() ? 0 : 1));
    };
    // Does not return: the code after each call relies on the check having passed, such as
    // numbers[0] below on a vector that is not empty.
    const auto bad = [&](const std::string& what) {
        Write("FATAL: reservoir ", reservoirCode, ", section ", section, " in ", place(), ": ", what, "[end-entry]");
        throw 17;
    };
    std::string line;
    std::vector<double> numbers;
    if (!controlFile.ReadRestOfLine(line) || !NumbersOfLine(line, numbers) || numbers.empty())
        bad("the first line must hold the number of table rows and the column days, numbers only");
    const auto refuseRows = [&](const std::string& range) {
        Write("FATAL: ", DescribeOutOfRange(place(), std::string(section) + " the number of table rows", numbers[0], range),
              "[end-entry]");
        throw 17;
    };
    // A count of 0 or less announces a hydraulic connection.
    if (numbers[0] > kMostRuleRows) refuseRows(RuleRowsRange());
    // A fraction would be cut to the rows below it, or to none (then a
    // hydraulic connection), without a word.
    if (numbers[0] != std::trunc(numbers[0])) refuseRows("it must be a whole number");
    const int n = numbers[0] < 0 ? 0 : static_cast<int>(numbers[0]);
    if (n > 0) {
        const int count = static_cast<int>(numbers.size());
        // A first line "12 90 180 365" means 12 rows and 3 columns for the days 90, 180 and 365.
        // With one column its day is not kept, because ComputeOutflow then uses that column all
        // year.
        const int m = count > 1 ? count - 1 : 1;
        ruleRows = n;
        ruleColumns = m;
        columnKeys.assign(static_cast<std::size_t>(m + 1), 0);
        if (m == 1)
            columnKeys[1] = 1;
        else
            for (int j = 1; j <= m; ++j) columnKeys[static_cast<std::size_t>(j)] = static_cast<int>(numbers[static_cast<std::size_t>(j)]);
        rowKeys.assign(static_cast<std::size_t>(n + 1), 0.0);
        // Indexed as values[column][row], both counted from 1; index 0 is left unused.
        values.assign(static_cast<std::size_t>(m + 1), std::vector<double>(static_cast<std::size_t>(n + 1), 0.0));
        // Copied for its shape only. The slopes are filled after the keyword lines, because
        // TableIndex decides which way they are taken.
        slopes = values;
        for (int i = 1; i <= n; ++i) {
            // A "[" means the next section has begun, so a table that is too short is refused
            // instead of running into it. Numbers beyond the m + 1 needed are ignored.
            if (!controlFile.ReadRestOfLine(line) || line.find('[') != std::string::npos ||
                !NumbersOfLine(line, numbers) || static_cast<int>(numbers.size()) < m + 1)
                bad("table line " + std::to_string(i) + " of " + std::to_string(n) + " must hold " +
                    std::to_string(m + 1) + " numbers");
            rowKeys[static_cast<std::size_t>(i)] = numbers[0];
            for (int j = 1; j <= m; ++j)
                values[static_cast<std::size_t>(j)][static_cast<std::size_t>(i)] = numbers[static_cast<std::size_t>(j)];
        }
        // Rows must come in ascending order of their key: the last one stands for the largest
        // here, and RuleRelease searches downwards from the end.
        largestRowKey = rowKeys[static_cast<std::size_t>(n)];
        // The -1 defaults mean no cap and a window that is open on all days and at all hours.
        targetCap.assign(static_cast<std::size_t>(m + 1), -1.0);
        weekDays.assign(static_cast<std::size_t>(m + 1), -1);
        startHour.assign(static_cast<std::size_t>(m + 1), -1);
        stopHour.assign(static_cast<std::size_t>(m + 1), -1);
        // Keyword lines may come in any order and all be absent. A blank line, a "[" or the end of
        // the file closes them; a line without a known key is skipped.
        while (controlFile.ReadRestOfLine(line)) {
            if (line.find('[') != std::string::npos || BlankLine(line)) break;
            if (const auto key =
                    FindKeyInOtherCase(line, {"TargetCap", "WeekDays", "start_hour", "stop_hour", "TableIndex"}))
                bad(DescribeKeyInOtherCase(*key));
            const char* keys[] = {"TargetCap", "WeekDays", "start_hour", "stop_hour", "TableIndex"};
            int key = -1;
            for (int k = 0; k < 5 && key < 0; ++k)
                if (line.find(keys[k]) != std::string::npos) key = k;
            if (key < 0) continue;
            const std::size_t at = line.find(keys[key]);
            const std::size_t eq = line.find('=', at);
            if (key == 4) {
                // With "Flow" the row keys are releases and the columns hold volumes; without it
                // the keys are volumes and the columns hold releases.
                flowKeyed = line.find("Flow", at + std::strlen(keys[key])) != std::string::npos;
                continue;
            }
            if (eq == std::string::npos) continue;
            const char* p = line.c_str() + eq + 1;
            // One number per column, in column order. Where the list ends early the remaining
            // columns keep their defaults: "TargetCap = 5 7" with three columns leaves the third
            // without a cap.
            for (int j = 1; j <= m; ++j) {
                char* end = nullptr;
                const double v = std::strtod(p, &end);
                if (end == p || !std::isfinite(v)) break;
                p = end;
                const auto J = static_cast<std::size_t>(j);
                if (key == 0) targetCap[J] = v;
                else if (key == 1) weekDays[J] = static_cast<std::int64_t>(v);
                else if (key == 2) startHour[J] = static_cast<int>(v);
                else stopHour[J] = static_cast<int>(v);
            }
            if (controlFile.AtEnd()) break;
        }
        for (int j = 1; j <= m; ++j) {
            auto& Y = values[static_cast<std::size_t>(j)];
            auto& S = slopes[static_cast<std::size_t>(j)];
            for (int i = 1; i < n; ++i) {
                const auto I = static_cast<std::size_t>(i);
                const double dx = rowKeys[I + 1] - rowKeys[I];
                const double dy = Y[I + 1] - Y[I];
                // Either way the slope is release per volume. Releases 2 and 4 at volumes 100 and
                // 200 give 0.02 in both layouts. Equal neighbours get 0 instead of a division by
                // zero.
                S[I] = flowKeyed ? (dy != 0 ? dx / dy : 0.0) : (dx != 0 ? dy / dx : 0.0);
            }
            S[static_cast<std::size_t>(n)] = 0;
        }
        return;
    }
    if (!controlFile.ReadRestOfLine(line) || line.find("HydraulicConnection") == std::string::npos)
        bad("neither a rule table (a positive number of rows) nor a \"HydraulicConnection\" block");
    hydraulicConnection = true;
    // The lines are joined up to the closing brace, so the keys may share a line or stand on
    // several, in any order.
    std::string block = line;
    while (block.find('}') == std::string::npos) {
        if (!controlFile.ReadRestOfLine(line) || (controlFile.AtEnd() && line.empty()))
            bad("the \"HydraulicConnection\" block has no closing \"}\"");
        block += "\n" + line;
        if (line.find('[') != std::string::npos && line.find('}') == std::string::npos)
            bad("the \"HydraulicConnection\" block has no closing \"}\"");
    }
    if (const auto key = FindKeyInOtherCase(block.substr(0, block.find('}')),
                                            {"TargetReservoir", "ChannelWidth", "ChannelBottom", "ChannelLength",
                                             "RoughnessCoeff"}))
        bad("the \"HydraulicConnection\" block: " + DescribeKeyInOtherCase(*key));
    // The "=" must come before the closing brace, so a key without a value cannot pick up one from
    // text behind the block. All five keys are required.
    const auto value = [&](const char* key) {
        const std::size_t at = block.find(key);
        const std::size_t eq = at == std::string::npos ? at : block.find('=', at);
        if (eq == std::string::npos || eq > block.find('}'))
            bad(std::string("the \"HydraulicConnection\" block has no \"") + key + " =\"");
        const char* start = block.c_str() + eq + 1;
        char* end = nullptr;
        const double v = std::strtod(start, &end);
        if (end == start || !std::isfinite(v)) bad(std::string("the value of \"") + key + "\" is not a number");
        return v;
    };
    // Only the code is stored. The target is looked up in ComputeOutflow, since reservoirs of
    // later elements are registered after this section is read.
    targetReservoir = static_cast<int>(value("TargetReservoir"));
    channelWidth = value("ChannelWidth");
    channelBottom = value("ChannelBottom");
    channelLength = value("ChannelLength");
    roughness = value("RoughnessCoeff");
}

// Works on the date members and timeShift, so ComputeOutflow must have set them for the step
// before it calls this.
bool SP_class::RuleWindowOpen(int column) const {
    if (month < 1) return false;
    const auto J = static_cast<std::size_t>(column);
    // The week day of the day the step's interval lies in, as its day of the
    // year; the last step of a day stamped 00 h of the next is hour 24 of it.
    const StepDate date = DateOfStepInterval(year, month, day, hour, minute, 60 * timeShift);
    const int weekday = WeekdayOf(static_cast<int>(date.year), static_cast<int>(date.month),
                                  static_cast<int>(date.day), 0, 0);
    return ReleaseWindowOpen(weekDays[J], startHour[J], stopHour[J], weekday, static_cast<int>(date.hour));
}

// Two volumes come in: u, which may be a running average, is looked up in the table, while v, the
// current volume, decides whether a volume-keyed table is exceeded. Columns j and j - 1 are mixed
// with the weights wj and wj1; for j = 1 the first column stands alone. The result is neither
// capped nor checked against the water present; the caller does both.
double SP_class::RuleRelease(double u, double v, double inflow, int j, double wj, double wj1, bool windowOpen) {
    const int n = ruleRows;
    const auto J = static_cast<std::size_t>(j);
    const auto column = [&](std::size_t c, std::size_t i, double x) {
        return values[c][i] + (x - rowKeys[i]) * slopes[c][i];
    };
    if (!flowKeyed) {
        if (v <= largestRowKey) {
            if (!windowOpen || n <= 1) return 0;
            // Finds the highest row whose key lies below u and follows its slope: rows 100 -> 2
            // and 200 -> 4 give 2 + 50 * 0.02 = 3 at u = 150. At or below the first key nothing is
            // released.
            for (int i = n - 1; i >= 1; --i) {
                const auto I = static_cast<std::size_t>(i);
                if (!(rowKeys[I] < u)) continue;
                double q = wj * column(J, I, u);
                if (j > 1) q += wj1 * column(J - 1, I, u);
                return q;
            }
            return 0;
        }
        // Above the table the window does not apply; a single-row table has
        // no slope to extend.
        const auto N = static_cast<std::size_t>(n);
        const auto upper = [&](std::size_t c) {
            // The last row's own slope is 0, so the segment before it is extended: with 200 -> 4
            // as the last row and a slope of 0.02, v = 250 gives 5.
            return values[c][N] + (n > 1 ? (v - rowKeys[N]) * slopes[c][N - 1] : 0.0);
        };
        double q = wj * upper(J);
        if (j > 1) q += wj1 * upper(J - 1);
        // A lake keeps the extended table value and is raised to the inflow only when its level
        // stands more than 0.5 m above the chosen table level. Without a level table the extended
        // value stands.
        if (lakeFlag != 0 && !tableLevels.empty()) {
            const std::size_t index = std::min(static_cast<std::size_t>(n), tableLevels.size() - 1);
            if (GetLevelFromVolume(v) > tableLevels[index] + 0.5) q = std::max(q, inflow);
        } else if (lakeFlag == 0) {
            // A reservoir that is no lake passes its inflow on instead of the table value, which
            // keeps an overfull volume from rising further unless the caller's cap cuts the
            // release.
            q = inflow;
        }
        return q;
    }
    if (!windowOpen || n <= 1) return 0;
    // The reverse lookup: the volumes of the two columns are mixed first, then the row is searched
    // in them. Releases 2 and 4 at volumes 100 and 200 give 2 + (150 - 100) * 0.02 = 3 at u = 150.
    // Above the last row the top segment is simply extended, with no switch to the inflow.
    for (int i = n - 1; i >= 1; --i) {
        const auto I = static_cast<std::size_t>(i);
        const double yb = j > 1 ? wj * values[J][I] + wj1 * values[J - 1][I] : values[J][I];
        if (!(yb < u)) continue;
        const double sb = j > 1 ? wj * slopes[J][I] + wj1 * slopes[J - 1][I] : slopes[J][I];
        return rowKeys[I] + (u - yb) * sb;
    }
    return 0;
}

// Returns the mean release of the step in m3/s, averaged over N sub-steps of dTmin seconds. It
// works on local copies of volume and level; storage[0] and waterLevel stay as they are. The
// abstractions need a fixed order: BeginRuleAbstractions clears their totals, the sub-steps add to
// them, and EndRuleAbstractions turns them into rates, on every path that returns.
double SP_class::ComputeOutflow(double*** flowTable, AL_class** abstractions, int count, int yearIn, int monthIn,
                                int dayIn, int hourIn, int minuteIn, double Qin, int dt, double timeShiftHours) {
    const double T = 60.0 * dt;
    const double d = dTmin;
    const int N = d > 0 ? static_cast<int>(T / d) : 0;
    year = yearIn;
    month = monthIn;
    day = dayIn;
    hour = hourIn;
    minute = minuteIn;
    timeShift = timeShiftHours;
    for (int n = 1; n <= count && abstractions != nullptr; ++n)
        if (abstractions[n]->mode == kAbstractionInternFromFileFromReservoir)
            abstractions[n]->CheckInputRow(yearIn, monthIn, dayIn, hourIn, minuteIn);
    BeginRuleAbstractions(abstractions, count);
    if (N == 0) {
        // The year -1 keeps the file tables on their current row, as no sub-step has used it.
        EndRuleAbstractions(abstractions, count, T, -1);
        return 0;
    }
    double fixed = 0;
    // Asked once, since the tables do not move to the next row before EndRuleAbstractions: the
    // fixed release holds for all sub-steps.
    const bool hasFixed = ExternalRelease(abstractions, count, fixed);
    double release = 0;

    if (hydraulicConnection) {
        if (reservoirMap == nullptr || reservoirMap->find(targetReservoir) == reservoirMap->end()) {
            Write("FATAL: reservoir ", reservoirCode, ": the target reservoir ", targetReservoir,
                  " of its \"HydraulicConnection\" is no reservoir of the routing descriptions", "[end-entry]");
            throw 17;
        }
        // The target's level is read once and held for the whole step; only the own level moves
        // with the sub-steps.
        targetLevel = *reservoirMap->at(targetReservoir).level;
        double w = waterLevel;
        double v = storage[0];
        const double inflow = Qin;
        for (int s = 0; s < N; ++s) {
            if (area > 0) w += d * inflow / area;
            double q = hasFixed ? fixed
                                : ConnectionFlow(w, targetLevel, channelBottom, channelWidth, channelLength, roughness);
            if (area > 0) {
                w -= d * q / area;
                // Outflow cannot draw the level below the channel bottom. With 0.01 m too much
                // over 10000 m2 and d = 50 s, q is cut by 0.01 * 10000 / 50 = 2 m3/s.
                if (w < channelBottom && waterLevel > channelBottom) {
                    q -= (channelBottom - w) * area / d;
                    w = channelBottom;
                }
            }
            v = v + d * inflow - d * q;
            if (v < 0) {
                // The missing water comes off the release: v = -30 m3 with d = 60 s lowers q by
                // 0.5 m3/s and leaves the volume at 0.
                q += v / d;
                v = 0;
            }
            release += q / N;
            // v is passed twice on purpose: the reference volume is a copy that keeps the value
            // before the takes, while the volume itself is reduced by them.
            RuleAbstractionsOfSubStep(abstractions, count, v, v, d, true, yearIn, monthIn, dayIn, hourIn, minuteIn,
                                      flowTable);
        }
        EndRuleAbstractions(abstractions, count, T, yearIn);
        return release;
    }

    // Without a rule table only a file can cause a release.
    if (ruleRows < 1) {
        EndRuleAbstractions(abstractions, count, T, yearIn);
        return hasFixed ? fixed : 0.0;
    }
    const int m = ruleColumns;
    // The day of the year of the step's interval: the last step of a day
    // stamped 00 h of the next is that day's.
    const StepDate stepDate = DateOfStepInterval(yearIn, monthIn, dayIn, hourIn, minuteIn, 60 * timeShiftHours);
    const int doy = DayOfYear(static_cast<int>(stepDate.month), static_cast<int>(stepDate.day));
    int j = 1;
    double wj = 1, wj1 = 0;
    // Column days 90, 180 and 365 on day 120 give j = 2, wj = 30 / 90 and wj1 = 60 / 90. Up to the
    // first day, column 1 counts alone. Past the last day the weights leave the range 0..1 and
    // extend the last pair; a last column at day 365 prevents that.
    if (!(columnKeys[1] >= doy || m == 1)) {
        j = m;
        for (int c = 1; c <= m; ++c)
            if (columnKeys[static_cast<std::size_t>(c)] >= doy) {
                j = c;
                break;
            }
        const double k1 = columnKeys[static_cast<std::size_t>(j - 1)];
        const double k2 = columnKeys[static_cast<std::size_t>(j)];
        wj = k2 != k1 ? (doy - k1) / (k2 - k1) : 1.0;
        wj1 = 1 - wj;
    }
    // The period is in hours and dt in minutes: 24 hours at 60 minutes keep 24 volumes. Each call
    // that gets here adds one entry, that of the initial outflow included, so an extra call within
    // a step would shift the average.
    const int nh = std::max(1, static_cast<int>(runningAveragePeriod * 60 / dt));
    volumeHistory.push_back(storage[0]);
    while (static_cast<int>(volumeHistory.size()) > nh) volumeHistory.pop_front();
    double mean = storage[0];
    if (volumeHistory.size() > 1) {
        double sum = 0;
        for (const double h : volumeHistory) sum += h;
        mean = sum / static_cast<double>(volumeHistory.size());
    }
    // Window and cap come from column j alone; unlike the releases they are not mixed with the
    // column before.
    const bool open = RuleWindowOpen(j);
    const bool useMean = runningAveragePeriod >= 2;
    const double cap = targetCap[static_cast<std::size_t>(j)];
    double v = storage[0];
    for (int s = 0; s < N; ++s) {
        // With a year below 1 the volume is held, so each sub-step sees the starting volume and
        // the result is the rule's plain answer to it.
        if (yearIn >= 1) v += Qin * d;
        const double u = useMean ? mean : v;
        double q = hasFixed ? fixed : RuleRelease(u, v, Qin, j, wj, wj1, open);
        // Applies to a release fixed by a file as well. A cap of 0 or less means no limit.
        if (cap > 0) q = std::min(q, cap);
        if (yearIn >= 1) {
            v -= q * d;
            if (v < 0) {
                q += v / d;
                v = 0;
            }
        }
        q = std::max(0.0, q);
        release += q / N;
        // When the running average is in use it is also the reference for the withdrawals, so the
        // 90 % that LimitRuleTake keeps refer to the average.
        RuleAbstractionsOfSubStep(abstractions, count, useMean ? mean : v, v, d, false, yearIn, monthIn, dayIn,
                                  hourIn, minuteIn, flowTable);
    }
    EndRuleAbstractions(abstractions, count, T, yearIn);
    return release;
}

// Year 0, no inflow and no abstractions: the release that the rules or the channel give for the
// state as it stands. InitReservoirOutflows then limits it to the water held.
double SP_class::ComputeInitialOutflow(int monthIn, int dayIn, int hourIn, int minuteIn, int dt,
                                       double timeShiftHours) {
    return ComputeOutflow(nullptr, nullptr, 0, 0, monthIn, dayIn, hourIn, minuteIn, 0.0, dt, timeShiftHours);
}

// Position 0 in a replaced list stands for the reservoir's own release; other positions are
// indices of abstractions, handled in RuleAbstractionsOfSubStep. The first file in order with a
// valid value wins. Its column counts from 1, the table's from 0.
bool SP_class::ExternalRelease(AL_class** abstractions, int count, double& release) const {
    for (int n = 1; n <= count && abstractions != nullptr; ++n) {
        const AL_class& al = *abstractions[n];
        if (al.mode != kAbstractionInternFromFileFromReservoir || al.inputTable == nullptr) continue;
        if (std::find(al.replacedPositions.begin(), al.replacedPositions.end(), 0) == al.replacedPositions.end())
            continue;
        // A missing record prescribes nothing: the rules release.
        const double value = al.inputTable->GetValue(al.column - 1);
        if (IsMissingTableValue(value)) continue;
        release = value;
        return true;
    }
    return false;
}

// Element 0 of a result is the water. It holds m3 while the sub-steps add to it and m3/s after
// EndRuleAbstractions, so a total not cleared here would carry the last step's rate into the sum.
void SP_class::BeginRuleAbstractions(AL_class** abstractions, int count) {
    for (int n = 1; n <= count && abstractions != nullptr; ++n) {
        AL_class& al = *abstractions[n];
        if (al.mode == kAbstractionInternWithRuleFromReservoir && !al.result.empty()) al.result[0] = 0;
    }
}

void SP_class::RuleAbstractionsOfSubStep(AL_class** abstractions, int count, double referenceVolume,
                                         double& volume, double d, bool connection, int yearIn, int monthIn,
                                         int dayIn, int hourIn, int minuteIn, double*** flowTable) {
    if (abstractions == nullptr) return;
    const double nodata = grids != nullptr ? grids->nodata : -9999;
    double** waterPlane = flowTable != nullptr ? flowTable[0] : nullptr;
    for (int i = 1; i <= count; ++i) {
        AL_class& al = *abstractions[i];
        if (al.mode != kAbstractionInternWithRuleFromReservoir || al.result.empty()) continue;
        double take = al.EvaluateRulesForReservoir(waterPlane, yearIn, monthIn, dayIn, hourIn, referenceVolume,
                                                   minuteIn) *
                      d;
        // A file that replaces this abstraction sets its take instead: the
        // whole value for the first abstraction of its list, none for the rest.
        for (int n = 1; n <= count; ++n) {
            // All files are tried without stopping, so the last one with a valid value decides. A
            // file listing 2 and 5 with the value 3 and d = 60 gives abstraction 2 a take of 180
            // m3 and abstraction 5 none.
            const AL_class& file = *abstractions[n];
            if (file.mode != kAbstractionInternFromFileFromReservoir || file.inputTable == nullptr) continue;
            const auto at = std::find(file.replacedPositions.begin(), file.replacedPositions.end(), i);
            if (at == file.replacedPositions.end()) continue;
            const double value = file.inputTable->GetValue(file.column - 1);
            if (value == nodata || IsMissingTableValue(value)) continue;
            take = at == file.replacedPositions.begin() ? value * d : 0.0;
        }
        // The full take comes off first, because LimitRuleTake expects the volume after it:
        // reference 1000, take 150 and volume 850 give a cut of 900 - 850 = 50, so 100 remains.
        volume -= take;
        take = LimitRuleTake(take, volume, referenceVolume, connection);
        al.result[0] = take + std::max(0.0, al.result[0]);
    }
}

// Must run once per step, after the last table value was read: a second call would divide the
// rates again and skip a row. A total of 360 m3 over 3600 s becomes 0.1 m3/s.
void SP_class::EndRuleAbstractions(AL_class** abstractions, int count, double stepSeconds, int yearIn) {
    for (int n = 1; n <= count && abstractions != nullptr; ++n) {
        AL_class& al = *abstractions[n];
        if (al.mode == kAbstractionInternWithRuleFromReservoir && !al.result.empty())
            al.result[0] = stepSeconds > 0 ? al.result[0] / stepSeconds : 0.0;
        else if (al.mode == kAbstractionInternFromFileFromReservoir && al.inputTable != nullptr && yearIn >= 1)
            al.inputTable->NextRow();
    }
}

// Expects rates, so EndRuleAbstractions must have run. Lower indices are served first: with 100 m3
// stored and takes of 80 and 50 m3, the second is cut to 20 and its rate rewritten to match. A
// stored volume of 0 or less sets the rates to 0.
double SP_class::RuleAbstractionTakes(AL_class** abstractions, int count, double stepSeconds, double storedVolume) {
    double taken = 0;
    for (int n = 1; n <= count && abstractions != nullptr; ++n) {
        AL_class& al = *abstractions[n];
        if (al.mode != kAbstractionInternWithRuleFromReservoir || al.result.empty()) continue;
        // What the rules asked for on the working volume of the sub-steps may
        // be more than the reservoir holds now: the later takes are cut, and
        // the rate that the receiving inflow gets is cut with them.
        const double take = std::min(stepSeconds * al.result[0], std::max(0.0, storedVolume - taken));
        al.result[0] = stepSeconds > 0 ? take / stepSeconds : 0.0;
        taken += take;
    }
    return taken;
}

}  // namespace fluvor
