// Plain computations of lakes and reservoirs: the level-volume table of a
// lake, its lookups, the calendar of the operating rules, the channel flow
// between two reservoirs and the limits of a withdrawal.
#pragma once

#include <cstdint>
#include <vector>

namespace fluvor {

// The levels of a lake's table from top level zmax down to its lowest cell
// zmin: 1 cm steps over the top 4 m, 2 cm steps down to 14 m, 5 cm below,
// and zmin itself as the last entry.
std::vector<double> LakeTableLevels(double zmax, double zmin);

// Volume (m3) below every level (descending) over cells of the given bottom
// elevations: the sum of cellArea * (h - z) over the cells with z < h. Sorts
// the elevations and walks their prefix sums, so the cost is that of the sort.
std::vector<double> LakeTableVolumes(const std::vector<double>& levels, std::vector<double> elevations,
                                     double cellArea);

// Removes the entries of a level-volume table (both descending, the last
// entry the lake's bottom) that lie no higher or hold no more than an entry
// below them, so that no segment of either column has zero width.
void DropFlatSegments(std::vector<double>& levels, std::vector<double>& volumes);

// The straight line through the table segment that holds x; keys descend
// strictly. Above the table the first segment extrapolates; at or below its
// last key (the lake's bottom) the last result stands. At least two entries.
double LakeTableLookup(const std::vector<double>& keys, const std::vector<double>& results, double x);

// Day of the year with February of 28 days.
int DayOfYear(int month, int day);
// 1 Monday .. 7 Sunday of the date; hour and minute may lie outside their
// range and move the date (a negative hour falls on the day before).
int WeekdayOf(int year, int month, int day, int hour, int minute);
// Whether the release window of a rule column is open: weekDays -1 always;
// else the weekday's digit must stand in weekDays and the hour lie in
// start..stop (wrapping past midnight when stop < start).
bool ReleaseWindowOpen(std::int64_t weekDays, int startHour, int stopHour, int weekday, int hour);

// Manning-Strickler flow (m3/s) through a rectangular channel of width b,
// bottom zb, length L and roughness k between the reservoir at level w and
// the target at level wt; negative when the water flows back.
double ConnectionFlow(double w, double wt, double zb, double b, double L, double k);

// A rule withdrawal cut so that it never takes more than the volume holds
// after it (v is the volume after the full take) and is never negative:
// under a connection the whole volume may go, under a rule table 90 % of
// the reference volume stays.
double LimitRuleTake(double take, double v, double referenceVolume, bool connection);

}  // namespace fluvor
