// The value of a land-use parameter on a day: sample days shifted by
// altitude, the dynamic phenology start, per-cell sample days and the monthly
// resistances of the one-line form. Every evaluation depends only on its
// arguments and the entry (the models call it from parallel loops).
#include <algorithm>
#include <cmath>

#include "tables/landuse_table_entry.h"

namespace fluvor {

namespace {

constexpr int kMonthDays[13] = {31, 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

bool IsLeapYear(long year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int MonthLength(int month, long year) { return month == 2 && IsLeapYear(year) ? 29 : kMonthDays[month]; }

}  // namespace

// Adds the lengths of the full months before the date to the day: 1 March is 1 + 31 + 28 = 60 in
// 2001 and 61 in 2000. A month above 12 counts as 12, and a result outside 0..366 is thrown as
// 150.
int LanduseTableEntry::GetJulDay(long day, long month, long year) {
    long jd = day;
    const long last = std::min<long>(month, 12) - 1;
    for (int m = 1; m <= last; ++m) jd += MonthLength(m, year);
    if (jd > 366 || jd < 0) throw 150;
    return static_cast<int>(jd);
}

// DynamicPhenology_3 is not among them: PositionOnJulDay gives it days from the per-cell stack.
// For the listed methods the marked sample day takes the start as its date.
bool LanduseTableEntry::HasDynamicStart() const {
    return (method == DynamicPhenology_1 || method == DynamicPhenology_2 || method == DynamicPhenology_4) &&
           dynamicSampleIndex > 0;
}

namespace {

// A day far outside the year stays far outside it (the check refuses it)
// instead of overflowing an int: sample days such as 2147483647 or altitude
// dependencies such as 1e30 are read as they stand.
int SaturatedDay(double day) {
    // std::min returns its first argument when the second is NaN, so a NaN ends at 1e6 too and is
    // refused by the range check instead of reaching the cast.
    constexpr double kFar = 1e6;
    return static_cast<int>(std::max(-kFar, std::min(kFar, day)));
}

}  // namespace

// Index 0 is the last sample day one year earlier, without altitude shift: 300 gives -66. With a
// dynamic start the marked day is the start itself and the next one counts from it, so a start of
// 120 and a JulDays value of 30 give 150. The others move by altDep days per metre above 400 m,
// truncated: at 900 m a dependency of 0.025 adds 12 days.
int LanduseTableEntry::ShiftedDay(int i, int start, double altitude) const {
    const auto at = [this](int k) { return static_cast<std::size_t>(k); };
    if (i == 0) return SaturatedDay(static_cast<double>(julDays[at(sampleDayCount)]) - 366);
    if (HasDynamicStart()) {
        if (i == dynamicSampleIndex) return start;
        if (i == dynamicSampleIndex + 1) return SaturatedDay(static_cast<double>(start) + julDays[at(i)]);
    }
    return SaturatedDay(julDays[at(i)] + std::trunc((altitude - 400) * altDep[at(i)]));
}

// Fills shifted[0..sampleDayCount], so the caller must supply sampleDayCount + 1 elements.
void LanduseTableEntry::ApplyAltitudeCorrection(DiagWriter* writer, int start, double altitude, int* shifted,
                                                int row, int col) const {
    // Every day is checked, also those after the one a caller looks for.
    for (int i = 1; i <= sampleDayCount; ++i) {
        const int day = ShiftedDay(i, start, altitude);
        // A day of -1 has to pass, since that is the start CellStart gives when there is no
        // phenology start grid.
        if (day < -1 || day > 366) {
            if (writer) {
                const auto at = static_cast<std::size_t>(i);
                *writer << "FATAL: \n---ERROR--\naltitude correction resulted in a Julian day of " << day
                        << " for fix point " << i << " (JD should be between -1 and 366)\nin land use " << code << " ("
                        << name << "): sample day " << i << " of JulDays (" << julDays[at] << ", AltDep "
                        << altDep[at] << ")";
                if (row > 0) *writer << " in the cell of row " << row << ", col " << col;
                *writer << " at an altitude of " << altitude << " m" << "[end-entry]";
            }
            throw 152;
        }
        shifted[i] = day;
    }
    shifted[0] = ShiftedDay(0, start, altitude);
}

namespace {
// Entries with more sample days than this take their scratch from the heap;
// the usual ones need no allocation per cell and day.
constexpr int kSampleDaysOnStack = 32;
}  // namespace

// Brackets jd between two neighbouring shifted days. With days 110 and 150 at indices 2 and 3, day
// 130 gets fix point 3, lower 2 and upper 3. A negative shifted day ends the search as well, so a
// dynamic start of -1 keeps the cell on the interval before that start.
LanduseTableEntry::DayPosition LanduseTableEntry::SampleDayPosition(DiagWriter* writer, int jd, int start,
                                                                   double altitude, int row, int col) const {
    const int n = sampleDayCount;
    // The shifted days are private to the call: the models evaluate from
    // parallel loops.
    int onStack[kSampleDaysOnStack];
    std::vector<int> onHeap;
    int* shifted = onStack;
    // Index 0 needs a place too, so the stack array serves at most 31 sample days.
    if (n >= kSampleDaysOnStack) {
        onHeap.resize(static_cast<std::size_t>(n) + 1);
        shifted = onHeap.data();
    }
    ApplyAltitudeCorrection(writer, start, altitude, shifted, row, col);
    // The fix point is the first shifted day that is negative or not before jd.
    int fix = 1;
    while (fix <= n && shifted[fix] >= 0 && shifted[fix] < jd) ++fix;
    if (fix > n + 1) {
        if (writer)
            *writer << "FATAL: Julian-day-fixpoint at " << fix << " is outside of the allowed range of " << 1 << " to "
                    << n + 1 << "[end-entry]";
        throw 151;
    }
    DayPosition at;
    at.fixPoint = fix;
    // Before the first sample day, and after the last one, the curve runs
    // from the last sample day of the previous year (index 0) to the first.
    int x0 = shifted[0], x1 = shifted[1], day = jd - 366;
    if (fix <= n) {
        x0 = shifted[fix - 1];
        x1 = shifted[fix];
        day = jd;
        at.lower = fix - 1;
        at.upper = fix;
    } else {
        // Past the last sample day jd is counted back by a year to meet index 0: with a last day
        // of 300 and a first of 15, day 350 becomes -16 between -66 and 15.
        at.lower = 0;
        at.upper = 1;
    }
    // Up to the dynamic start the value of the sample day before it holds.
    at.holdsLower = HasDynamicStart() && at.upper == dynamicSampleIndex;
    at.Place(x0, x1, day);
    return at;
}

int LanduseTableEntry::FindFixPoint(DiagWriter* writer, int jd, int start, double altitude) const {
    return SampleDayPosition(writer, jd, start, altitude).fixPoint;
}

int LanduseTableEntry::CellStart(int layer, int row, int col) const {
    if (!HasDynamicStart() || phenologyStartGrids.empty()) return -1;
    double** grid = phenologyStartGrids[static_cast<std::size_t>(layer)];
    return grid ? static_cast<int>(std::trunc(grid[row][col])) : -1;
}

LanduseTableEntry::DayPosition LanduseTableEntry::PositionOnJulDay(DiagWriter* writer, int jd, int layer, int row,
                                                                  int col, double altitude) const {
    if ((method == DynamicPhenology_3 || method == DynamicPhenology_4) && !startTimeStacks.empty() &&
        startTimeStacks[static_cast<std::size_t>(layer)]) {
        double*** stack = startTimeStacks[static_cast<std::size_t>(layer)];
        const auto q = [&](int k) { return stack[row][col][k]; };
        DayPosition at;
        at.perCellDays = true;
        // The search stops at the first stage whose day is not positive or still ahead; upper
        // starts at 1 and is not raised beyond sampleDayCount.
        int upper = 1;
        while (jd >= q(upper) && upper < sampleDayCount && q(upper) > 0) ++upper;
        at.upper = upper;
        at.lower = upper - 1;
        at.lowerDay = q(at.lower);
        // Where a forcing threshold is given, the position is measured by the accumulated forcing
        // sum against that threshold and not by days; lower, upper and lowerDay still come from
        // the days.
        if (method == DynamicPhenology_3 && forcingThreshold[static_cast<std::size_t>(upper)] > 0 &&
            !forcingSumGrids.empty() && forcingSumGrids[static_cast<std::size_t>(layer)])
            at.Place(q(0), forcingThreshold[static_cast<std::size_t>(upper)],
                     forcingSumGrids[static_cast<std::size_t>(layer)][row][col]);
        else
            at.Place(q(at.lower), q(upper), jd);
        return at;
    }
    return SampleDayPosition(writer, jd, CellStart(layer, row, col), altitude, row, col);
}

double LanduseTableEntry::ValueOnJulDay(const std::vector<double>& value, DiagWriter* writer, int jd, int layer,
                                        int row, int col, double altitude) const {
    return LanduseCellDay(*this, writer, jd, layer, row, col, altitude).Value(value);
}

// Values stand for the 15th of each month and are interpolated between neighbours: 1 March 2001
// lies 14 of 28 days after 15 February, so both months count half. Early January reads index 0 and
// late December index 13, so value needs 14 elements. A month outside 1..12 is thrown as 154.
double LanduseTableEntry::MonthlyValue(const std::vector<double>& value, long day, long month, long year) {
    if (month < 1 || month > 12) throw 154;
    int c = static_cast<int>(month);
    long elapsed = day - 15;
    if (day <= 14) {
        c = static_cast<int>(month) - 1;
        elapsed = day + MonthLength(c == 0 ? 12 : c, year) - 15;
    }
    const int length = MonthLength(c == 0 ? 12 : c, year);
    const double v0 = value[static_cast<std::size_t>(c)], v1 = value[static_cast<std::size_t>(c + 1)];
    if (length == 0) return v0;
    return static_cast<double>(elapsed) / length * v1 + static_cast<double>(length - elapsed) / length * v0;
}

// Day 0 counts as day 1 and day 366 folds back to 1; a negative day is thrown as 153. Day 60
// leaves 29 after January and 1 after February, so 1 March.
double LanduseTableEntry::MonthlyValueOnJulDay(const std::vector<double>& value, int jd) {
    if (jd < 0) throw 153;
    int day = jd > 365 ? (jd - 1) % 365 + 1 : std::max(jd, 1);
    int month = 1;
    while (day > kMonthDays[month]) day -= kMonthDays[month++];
    // 2001 has no leap day, which matches the month lengths just subtracted.
    return MonthlyValue(value, day, month, 2001);
}

double LanduseTableEntry::ResistanceForDate(const std::vector<double>& value, DiagWriter* writer, long day,
                                            long month, long year, int layer, int row, int col,
                                            double altitude) const {
    if (method == OneLine) return MonthlyValue(value, day, month, year);
    return ValueOnJulDay(value, writer, GetJulDay(day, month, year), layer, row, col, altitude);
}

double LanduseTableEntry::ResistanceForJulDay(const std::vector<double>& value, DiagWriter* writer, int jd,
                                              int layer, int row, int col, double altitude) const {
    if (method == OneLine) return MonthlyValueOnJulDay(value, jd);
    return ValueOnJulDay(value, writer, jd, layer, row, col, altitude);
}

// Uses the table days as they stand, without altitude shift or dynamic start. Index 0 is read from
// julDays and nFactor directly, so both must hold a value there.
double LanduseTableEntry::GetNFactorForJulDay(DiagWriter* writer, int jd) const {
    const int n = sampleDayCount;
    int i = 1;
    while (i <= n && julDays[static_cast<std::size_t>(i)] >= 0 && julDays[static_cast<std::size_t>(i)] < jd) ++i;
    if (i < 1 || i > n + 1) {
        if (writer)
            *writer << "FATAL: Julian-day-fixpoint for n-factor at " << i << " is outside of the allowed range of "
                    << 1 << " to " << n + 1 << "[end-entry]";
        throw 151;
    }
    int lower = i - 1, upper = i, day = jd;
    if (i > n) {
        lower = 0;
        upper = 1;
        day = jd - 366;
    }
    const double x0 = julDays[static_cast<std::size_t>(lower)], x1 = julDays[static_cast<std::size_t>(upper)];
    const double y0 = nFactor[static_cast<std::size_t>(lower)], y1 = nFactor[static_cast<std::size_t>(upper)];
    return x0 == x1 ? y0 : Interpolate(x0, y0, x1, y1, day);
}

double LanduseTableEntry::GetNFactorForDate(DiagWriter* writer, long day, long month, long year) const {
    return GetNFactorForJulDay(writer, GetJulDay(day, month, year));
}

void LanduseTableEntry::SetPhenologyStart(long day, long month, long year) {
    if (!HasDynamicStart()) return;
    firstSeasonFlag = 1;
    const int jd = GetJulDay(day, month, year);
    // A run that begins after the latest start day gets a start from which the next sample day
    // falls exactly on that latest day: a limit of 150 and an offset of 30 give 120.
    if (jd > maxStartJDforDP1)
        initialPhenologyStart = maxStartJDforDP1 - julDays[static_cast<std::size_t>(dynamicSampleIndex + 1)];
}

int LanduseTableEntry::GetVegetationStartForJulDay(DiagWriter* writer, int jd, int layer, int row, int col,
                                                   double altitude) const {
    return LanduseCellDay(*this, writer, jd, layer, row, col, altitude).VegetationStart();
}

int LanduseTableEntry::GetVegetationStopForJulDay(DiagWriter* writer, int jd, int layer, int row, int col,
                                                  double altitude) const {
    return LanduseCellDay(*this, writer, jd, layer, row, col, altitude).VegetationStop();
}

// Gives 0 without a start index, -1 while nothing has started, else the day. A stop index below
// the start index leaves the period open. On calendar days the test holds on the sample day alone:
// a start at day 110 is reported on 110, not on 109 or 111. Per-cell days report each day inside
// the period, and the callers keep the first.
int LanduseTableEntry::VegetationStartAt(const DayPosition& at, int jd) const {
    const int s = startVegetationPeriodForBalance, e = stopVegetationPeriodForBalance;
    if (s == 0) return 0;
    if (at.perCellDays) return at.lower >= s && (at.lower < e || e < s) && jd >= at.lowerDay ? jd : -1;
    // After the last sample day the period is tested at the first one.
    const int d = at.upper, day = static_cast<int>(at.x);
    return d >= s && (d < e || e < s) && at.x1 > 0 && at.x1 <= day ? day : -1;
}

// Gives 0 without a stop index and otherwise the day only on the stop day itself, so a stop day
// that is not evaluated is not made up for later.
int LanduseTableEntry::VegetationStopAt(const DayPosition& at, int jd) const {
    const int e = stopVegetationPeriodForBalance;
    if (e == 0) return 0;
    if (at.perCellDays) return at.lower == e && jd == at.lowerDay ? jd : -1;
    const int day = static_cast<int>(at.x);
    return at.upper == e && at.x1 == day ? day : -1;
}

}  // namespace fluvor
