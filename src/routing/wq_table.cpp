// The water-level/discharge tables of the channels: for a logarithmic ladder
// of specific discharges the depth, velocity and travel time of a rectangular
// main channel with rectangular flood plains after Manning-Strickler, built
// once at set-up so that the routing only looks rows up.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>

#include "framework/abfrel_record.h"
#include "framework/zone_sum.h"
#include "routing/routingclass.h"

namespace fluvor {

namespace {

// Largest change in velocity, in m/s, between two passes at which ManningIteration takes its
// result as settled.
constexpr double kVelocityTolerance = 0.005;
// Bounds both loops, the velocity iteration and the exchange between channel and flood plain. When
// it is reached, the last values are used as they are.
constexpr int kMaxPasses = 50;
// Water surfaces of main channel and flood plain that differ by no more than
// this are taken as one level.
constexpr double kLevelTolerance = 0.01;
// Travel time through one channel at most, in time steps, and in hours: a
// year is far beyond the slowest flow of any river channel, and the set-up
// routes the start discharges once per step of travel time through every
// storage element, so its work grows with the square of that time (a
// channel of 9 km over 1 m2, 19 000 h, took minutes).
constexpr double kMaxTravelSteps = 1000000;
// With time steps longer than about 31.5 s this limit is the tighter one, because 8760 h are then
// fewer than kMaxTravelSteps steps.
constexpr double kMaxTravelHours = 8760;

// The comparison is also false for a NaN, so zero, negative and NaN input all end in the fallback.
double PositiveOr(double value, double fallback) { return value > 0 ? value : fallback; }

// Neighbouring doubles, for walking to a threshold.
double Below(double x) { return std::nextafter(x, -std::numeric_limits<double>::infinity()); }
double Above(double x) { return std::nextafter(x, std::numeric_limits<double>::infinity()); }

}  // namespace

// Fixed-point iteration for the flow in a rectangular section: the velocity gives the area, depth
// and hydraulic radius, and these give a new velocity. v is both the start value and the result, h
// and R are only results. With Q = 10, b = 10, kst = 30, a root of slope of 0.0316 and v = 1, the
// first pass finds h = 1, R = 10/12 and a velocity near 0.84, and the next pass starts from there.
double routingclass::ManningIteration(double Q, double b, double& h, double& R, double& v, double kst,
                                      double sqrtSlopeValue, double tolerance, int maxPasses) {
    double vold = v;
    for (int pass = 1;; ++pass) {
        // A start velocity of 0 gives area 0, radius 0 and again velocity 0, which counts as
        // settled. Callers therefore have to start above 0 if water is to flow.
        const double A = vold > 0 ? Q / vold : 0.0;
        h = A / b;
        const double P = 2 * h + b;
        double vnew = 0;
        if (P > 0) {
            R = A / P;
            vnew = R > 0 ? kst * std::pow(R, 0.66667) * sqrtSlopeValue : 0.0;
        } else {
            R = 0;
        }
        v = vnew;
        // h and R belong to the velocity that entered this pass, so h * b * v meets Q only as
        // closely as the tolerance allows.
        if (pass >= maxPasses || std::fabs(vold - vnew) <= tolerance) break;
        vold = vnew;
    }
    return v;
}

// Sets up channel k completely and returns its number of storage elements. The order matters: the
// parameters feed the rows, the rows are checked before any integer is made from them, the travel
// times then fix the sub-channels and array sizes, and the row thresholds come last because they
// call GetTableRow, which reads the ladder stored here.
int routingclass::BuildWqTable(int k, int code, const int* codeList, int subIntervals, int mode,
                               const double values[10], double qmin, double qmax, double intervalsIn,
                               int areaDivisorFlag) {
    const auto K = static_cast<std::size_t>(k);
    tributaryCode[K] = code;
    // codeList starts with its own count, so count + 1 values are copied and sumCodes[K][0] stays
    // the count that WriteWqTables reads.
    if (k > nOL && k <= nOL + nSUM && codeList != nullptr)
        sumCodes[K].assign(codeList, codeList + codeList[0] + 1);
    const double kMain = PositiveOr(values[0], 0.01);
    const double kFlood = PositiveOr(values[1], 0.01);
    mainWidth[K] = PositiveOr(values[2], 0.1);
    floodWidth[K] = PositiveOr(values[3], 0.1);
    bankfullDepth[K] = PositiveOr(values[4], 0.1);
    mainStrickler[K] = PositiveOr(values[5], 1);
    floodStrickler[K] = PositiveOr(values[6], 1);
    // The fallback is the root of a slope of about 0.001. Only the root is kept, so outputs square
    // it again.
    sqrtSlope[K] = values[7] > 0 ? std::sqrt(values[7]) : 0.0316;
    length[K] = PositiveOr(values[8], 1);
    catchmentArea[K] = PositiveOr(values[9], 0.000001);
    qminSpec[K] = qmin;
    qmaxSpec[K] = qmax;
    intervals[K] = intervalsIn;
    routingMode = mode;
    EnsureOutletSeries(subIntervals);
    channelIndices[K] = MakeChannelIndices(k);

    // Rows run from 1 to n + 1 and entry 0 stays unused, hence n + 2 entries.
    const int n = static_cast<int>(intervalsIn);
    const auto rows = static_cast<std::size_t>(n + 2);
    wqtab& w = tables[K];
    for (auto* v : {&w.q, &w.qmm, &w.Q, &w.v, &w.vm, &w.vf, &w.t, &w.Rm, &w.Rf, &w.dm, &w.df, &w.qf})
        v->assign(rows, 0.0);
    w.delta.assign(rows, 0);

    // The step of the ladder in the logarithm. With qmin = 1, qmax = 100 and 2 intervals L is ln
    // 10, and the rows hold 1, 10 and 100.
    const double L = std::log(qmax / qmin) / intervalsIn;
    logStep[K] = L;
    const double b = mainWidth[K];
    const double bf = floodWidth[K];
    const double d = bankfullDepth[K];
    double vm = 1.0;  // start of the first row; later rows start from the row above
    // Runs from the largest discharge down, so that each row starts its iteration from the
    // velocity of the neighbouring row above.
    for (int i = n + 1; i >= 1; --i) {
        const auto I = static_cast<std::size_t>(i);
        w.q[I] = std::exp(std::log(qmax) - (n + 1 - i) * L);
        // 1 l/s/km2 is a depth of 0.0036 mm per hour, scaled here to the length of a time step.
        w.qmm[I] = w.q[I] * 0.0036 * timeStepMinutes / 60;
        w.Q[I] = w.q[I] / 1000 * catchmentArea[K];
        if (areaDivisorFlag == 1) w.Q[I] /= areaDivisor;
        double Qm = w.Q[I], Qf = 0, vf = 0, hm = 0, hf = 0, Rm = 0, Rf = 0;
        // A row whose main channel ran dry (all water on the flood plains)
        // must not hand its zero velocity on: the iteration would stay at 0.
        if (!(vm > 0)) vm = 1.0;
        ManningIteration(Qm, b, hm, Rm, vm, mainStrickler[K], sqrtSlope[K], kVelocityTolerance, kMaxPasses);
        // All water was first put into the main channel. Only if it stands above the banks is part
        // of it moved to the flood plains, whose bed lies d above the channel bed.
        if (hm > d) {
            // The flood plain needs a start velocity above 0, otherwise its iteration would stay
            // at 0.
            vf = vm;
            for (int pass = 0; pass < kMaxPasses; ++pass) {
                const double H = hm;
                // Mean of the two water surfaces, both measured from the channel bed. With H = 3,
                // d = 2 and a dry flood plain it is 2.5, so water goes from the channel to the
                // plain.
                const double mid = (H + hf + d) / 2;
                hf = mid - d;
                if (H <= mid) {
                    // The smaller of the two possible exchanges is moved, which damps the steps.
                    // What one part loses the other gains, so Qm + Qf stays the discharge of the
                    // row.
                    const double dQ = std::min((mid - H) * b * vm, (mid - H) * bf * vf);
                    Qm += dQ;
                    Qf -= dQ;
                } else {
                    const double dQ = std::min((H - mid) * b * vm, (H - mid) * bf * vf);
                    Qm -= dQ;
                    Qf += dQ;
                }
                ManningIteration(Qm, b, hm, Rm, vm, mainStrickler[K], sqrtSlope[K], kVelocityTolerance,
                                 kMaxPasses);
                ManningIteration(Qf, bf, hf, Rf, vf, floodStrickler[K], sqrtSlope[K], kVelocityTolerance,
                                 kMaxPasses);
                if (std::fabs(hm - hf - d) <= kLevelTolerance) break;
            }
        }
        const double total = Qm + Qf;
        w.vm[I] = vm;
        w.vf[I] = vf;
        // Mean velocity weighted by discharge, which then sets the travel time of the whole row.
        w.v[I] = Qm / total * vm + Qf / total * vf;
        w.Rm[I] = Rm;
        w.Rf[I] = Rf;
        w.dm[I] = hm;
        w.df[I] = hf;
        // Share of the flood plains in the discharge, 0 while the main channel holds all the
        // water.
        w.qf[I] = Qf / (Qf + Qm);
        w.t[I] = length[K] / w.v[I] / 3600;
    }

    // Sub-channels: each spreads the travel times of the table over at most
    // one time step.
    const double stepHours = timeStepMinutes / 60;
    // Travel time at the lowest discharge less that at the highest, which is what the sub-channels
    // have to share.
    const double spread = w.t[1] - w.t[static_cast<std::size_t>(n + 1)];
    // Has to come before the divisions and integer conversions below, since it throws on rows they
    // could not handle.
    CheckWqTable(k, stepHours);
    double nsub = 1;
    if (!(w.t[1] <= stepHours + w.t[static_cast<std::size_t>(n + 1)])) {
        // With hourly steps and travel times from 5.5 h down to 2 h the spread is 3.5 h, giving 4
        // sub-channels of 0.875 h each. The two loops after it correct a rounding error of the
        // division in either direction.
        nsub = std::max(2.0, std::ceil(spread / stepHours));
        while (spread / nsub > stepHours) nsub += 1;
        while (nsub > 2 && spread / (nsub - 1) <= stepHours) nsub -= 1;
    }
    w.nsub = nsub;
    // Every sub-channel's segment holds the slowest row's travel time, in
    // sub-intervals; the flow arrays are indexed with int.
    double slowest = 0;
    // The same formula as for delta below, but kept in double so that the size can be tested
    // before anything is converted to int.
    for (int i = 1; i <= n + 1; ++i)
        slowest = std::max(slowest, std::trunc(w.t[static_cast<std::size_t>(i)] / nsub / timeStepMinutes * 60 * a));
    // Written as a negated comparison so that a NaN is refused too.
    if (!((a + slowest) * nsub + a + 1 <= std::numeric_limits<int>::max()))
        RefuseChannel(k, "its " + std::to_string(static_cast<long>(nsub)) + " sub-channels of up to " +
                             std::to_string(static_cast<long long>(slowest)) + " sub-intervals of travel time " +
                             "need more storage elements than the routing can hold (" +
                             std::to_string(std::numeric_limits<int>::max()) + ")");
    int D = 0;
    for (int i = 1; i <= n + 1; ++i) {
        const auto I = static_cast<std::size_t>(i);
        // Delay of one sub-channel in sub-intervals, cut to a whole number. 5.5 h over 4
        // sub-channels with hourly steps and a = 10 gives 13.75, stored as 13.
        w.delta[I] = static_cast<int>(w.t[I] / nsub / timeStepMinutes * 60 * a);
        D = std::max(D, w.delta[I]);
    }
    w.maxDelta = D;
    // Each sub-channel gets a elements beyond the longest delay: (10 + 13) * 4 = 92 in the example
    // above.
    w.nstore = static_cast<int>((a + D) * nsub);
    const auto ns = static_cast<std::size_t>(nsub);
    w.Qaus.assign(ns + 2, std::vector<double>(static_cast<std::size_t>(a + 2), 0.0));
    w.qvzuq.assign(ns + 2, 0.0);
    w.ptr.assign(ns + 2, 0);
    w.stor.assign(static_cast<std::size_t>(nt + 1), std::vector<double>(ns + 2, 0.0));
    w.Caus.assign(static_cast<std::size_t>(nt + 1),
                  std::vector<std::vector<double>>(ns + 2, std::vector<double>(static_cast<std::size_t>(a + 2), 0.0)));

    // Recession factors over one unit of the storage constant, so a constant of 10 gives about
    // 0.905. WriteWqTables turns them back.
    rm[K] = std::exp(-1 / kMain);
    rf[K] = std::exp(-1 / kFlood);

    // The row rises with x, so each row has a lowest x. Start from the
    // inverse of the row formula and walk to the exact double, so the
    // thresholds reproduce GetTableRow bit for bit.
    const int last = n + 1;
    // Must stay the same factor as in GetTableRow, or the estimate below starts far from the
    // threshold.
    const double scale = 16666.668 / timeStepMinutes;
    w.rowFloor.assign(static_cast<std::size_t>(last + 2), -std::numeric_limits<double>::infinity());
    w.rowHint.assign(2 * (ns + 2), 1);
    for (int r = 2; r <= last; ++r) {
        double& floor = w.rowFloor[static_cast<std::size_t>(r)];
        // GetTableRow lifts tiny discharges to a lower bound. If even that bound reaches row r,
        // every x does, and the threshold stays at minus infinity.
        if (!(L > 0) || GetTableRow(k, -std::numeric_limits<double>::infinity()) >= r) continue;
        // GetTableRow rounds up, so row r begins just above r - 1 steps of the ladder. In the
        // ladder 1, 10, 100 row 2 begins just above 10.
        double x = qmin * std::exp((r - 1) * L) / scale;
        double lower = w.rowFloor[static_cast<std::size_t>(r - 1)], upper = std::numeric_limits<double>::max();
        // Moves one double at a time and narrows lower and upper on the way, so the bisection can
        // go on from there.
        for (int walk = 0; walk < 64; ++walk) {
            if (GetTableRow(k, x) >= r) {
                upper = x;
                // Found once x reaches the row and its lower neighbour does not.
                if (GetTableRow(k, Below(x)) < r) break;
                x = Below(x);
            } else {
                lower = x;
                x = Above(x);
            }
        }
        // Far from the estimate (it never is for sane tables): bisect.
        if (!(GetTableRow(k, x) >= r && GetTableRow(k, Below(x)) < r)) {
            // A mean with minus infinity would never move, so the search starts at the lowest
            // finite number.
            if (!std::isfinite(lower)) lower = -std::numeric_limits<double>::max();
            // lower stays below row r and upper reaches it, until the two are neighbouring
            // doubles.
            while (Above(lower) < upper) {
                // Halving before adding keeps the sum of two huge values from overflowing.
                const double mid = lower / 2 + upper / 2;
                const double m = mid <= lower ? Above(lower) : (mid >= upper ? Below(upper) : mid);
                (GetTableRow(k, m) >= r ? upper : lower) = m;
            }
            x = upper;
        }
        floor = x;
    }
    return w.nstore;
}

// Logs the channel with the values in use, fallbacks included, and throws. It never returns, and
// callers rely on that to stop before the bad table is used.
void routingclass::RefuseChannel(int k, const std::string& what) {
    const auto K = static_cast<std::size_t>(k);
    WriteEntry("FATAL: routing description of subbasin ", ownCode, ", channel ", k, " (width ", mainWidth[K],
               " m, flood plains ", floodWidth[K], " m, length ", length[K], " m, slope ",
               sqrtSlope[K] * sqrtSlope[K], ", catchment area ", catchmentArea[K], " km2): ", what, "[end-entry]");
    throw 17;
}

// Refuses the channel at the first row that breaks a limit. It starts at row 1 because entry 0 is
// unused, and its comparisons are negated so that a NaN fails them.
void routingclass::CheckWqTable(int k, double stepHours) {
    const wqtab& w = tables[static_cast<std::size_t>(k)];
    const auto fail = [&](const std::string& what) { RefuseChannel(k, what); };
    for (std::size_t i = 1; i < w.t.size(); ++i) {
        // A row that is no finite number would send the routing's delays
        // (integers made of the travel times) anywhere.
        if (!std::isfinite(w.Q[i]) || !std::isfinite(w.v[i]) || !std::isfinite(w.t[i]) || !(w.t[i] >= 0))
            fail("its water-level/discharge table holds no finite discharge, velocity or travel time (row " +
                 std::to_string(i) + ")");
        // The sub-channels and storage elements grow with the travel time in
        // steps, and each costs memory and work in every step.
        if (!(w.t[i] / stepHours <= kMaxTravelSteps))
            fail("its travel time of " + std::to_string(w.t[i]) + " h (row " + std::to_string(i) +
                 ") is longer than " + std::to_string(static_cast<long>(kMaxTravelSteps)) +
                 " time steps: no river channel is that slow");
        if (!(w.t[i] <= kMaxTravelHours))
            fail("its travel time of " + std::to_string(w.t[i]) + " h (row " + std::to_string(i) +
                 ") is longer than a year: no river channel is that slow");
    }
}

// Finds the row from the stored thresholds without a logarithm, walking up or down from the row
// found last time. That takes few steps when x changes little between calls. hint indexes the
// thresholds unchecked, so it has to start between 1 and the last row.
int routingclass::TableRowNear(int k, double x, int& hint) const {
    const wqtab& w = tables[static_cast<std::size_t>(k)];
    const int last = static_cast<int>(w.rowFloor.size()) - 2;
    // A NaN has no place on the ladder: GetTableRow takes it as the smallest
    // discharge.
    if (x != x) x = -std::numeric_limits<double>::infinity();
    const double* floor = w.rowFloor.data();
    int r = hint;
    while (r < last && x >= floor[r + 1]) ++r;
    while (r > 1 && x < floor[r]) --r;
    hint = r;
    return r;
}

// Computes the row directly from the logarithm. In the ladder 1, 10, 100 a discharge of 50 gives
// ln 50 / ln 10 = 1.7, rounded up to row 2, whose own discharge is 10. Values beyond the ends fall
// into the first or last row.
int routingclass::GetTableRow(int k, double x) {
    const auto K = static_cast<std::size_t>(k);
    // The bound keeps the logarithm finite for zero and negative x. It has to be the first
    // argument, because std::max then returns it for a NaN as well.
    const double qs = std::max(0.0000001, 16666.668 / timeStepMinutes * x);
    const int last = static_cast<int>(intervals[K]) + 1;
    int row = 1;
    if (logStep[K] > 0) {
        const double r = std::ceil(std::log(qs / qminSpec[K]) / logStep[K]);
        // Clamped while still a double, since converting a value outside the range of int is
        // undefined.
        row = r < 1 ? 1 : (r > last ? last : static_cast<int>(r));
    }
    return std::min(row, last);
}

// m is the value to start from, so a maximum found elsewhere can be carried on.
int routingclass::GetMaxStorageElements(int m) {
    for (int k = 1; k <= ChannelCount(); ++k) m = std::max(m, tables[static_cast<std::size_t>(k)].nstore);
    return m;
}

double routingclass::LargestTravelTime() const {
    double largest = 0;
    for (int k = 1; k <= ChannelCount(); ++k)
        for (const double t : tables[static_cast<std::size_t>(k)].t) largest = std::max(largest, t);
    return largest;
}

// Writes one text file per channel. The index k tells its kind: up to nOL a single subbasin, up to
// nOL + nSUM a group of subbasins, above that an inflow.
void routingclass::WriteWqTables() {
    for (int k = 1; k <= ChannelCount(); ++k) {
        const auto K = static_cast<std::size_t>(k);
        const wqtab& w = tables[K];
        const bool inflow = k > nOL + nSUM;
        char fileName[64];
        if (inflow)
            std::snprintf(fileName, sizeof fileName, "wq_tabZL.%.3d", tributaryCode[K]);
        else
            std::snprintf(fileName, sizeof fileName, "wq_table.%.3d", IndexOf(tributaryCode[K]));
        std::FILE* out = std::fopen(fileName, "wt");
        if (out == nullptr) {
            WriteEntry("FATAL: error opening file ", fileName, " (check user rights or disk space)", "[end-entry]");
            throw 18;
        }
        if (k <= nOL) {
            std::fprintf(out, "waterlevel-discharge-table for the channel of subbasin %d to the outlet of subbasin %d\n",
                         tributaryCode[K], ownCode);
        } else if (!inflow) {
            const auto& list = sumCodes[K];
            std::fprintf(out, "waterlevel-discharge-table for the channel of subbasins %d", tributaryCode[K]);
            // The group is written as a sentence: code 5 with the list 2, 7, 9 (a count of 2 and
            // two codes) becomes "5, 7 and 9".
            const int count = list.empty() ? 0 : list[0];
            for (int m = 1; m < count; ++m) std::fprintf(out, ", %d", list[static_cast<std::size_t>(m)]);
            if (count >= 1)
                std::fprintf(out, " and %d to the outlet of subbasin %d\n", list[static_cast<std::size_t>(count)],
                             ownCode);
            else
                std::fprintf(out, " to the outlet of subbasin %d\n", ownCode);
        } else {
            std::fprintf(out, "waterlevel-discharge-table for the channel of inflow %d to the outlet of subbasin %d\n",
                         tributaryCode[K], ownCode);
        }
        // Inverse of exp(-1 / k). A factor of 1 would divide by a logarithm of 0, and a factor of
        // 0, left when a tiny constant underflows, has no inverse and shows as -9999.
        const auto storageConstant = [](double r) { return r == 1 ? 0.0 : (r <= 0 ? -9999.0 : -1 / std::log(r)); };
        std::fprintf(out, "input parameters from the control file:\n%s\n", std::string(42, '-').c_str());
        std::fprintf(out, "storage constant mean channel [h] : %7.2f\n", storageConstant(rm[K]));
        std::fprintf(out, "storage constant flood plain [h]  : %7.2f\n", storageConstant(rf[K]));
        std::fprintf(out, "width of the mean channel [m]     : %7.2f\n", mainWidth[K]);
        std::fprintf(out, "width of flood plains  [m]        : %7.2f\n", floodWidth[K]);
        std::fprintf(out, "depth of mean channel  [m]        : %7.2f\n", bankfullDepth[K]);
        std::fprintf(out, "Manning-coef. mean chan[m^(1/3)/s]: %7.2f\n", mainStrickler[K]);
        std::fprintf(out, "Manning-ceof. flood pl.[m^(1/3)/s]: %7.2f\n", floodStrickler[K]);
        std::fprintf(out, "slope angle            [1/1]      : %7.4f\n", sqrtSlope[K] * sqrtSlope[K]);
        std::fprintf(out, "channel length         [m]        : %7.1f\n", length[K]);
        std::fprintf(out, "catchment area         [km^2]     : %7.2f\n", catchmentArea[K]);
        std::fprintf(out, "min. spec. discharge   [l/s/km^2] : %7.1f\n", qminSpec[K]);
        std::fprintf(out, "max. spec. discharge   [l/s/km^2] : %7.1f\n", qmaxSpec[K]);
        std::fprintf(out, "intervals for w-q-table[-]        : %7.0f\n", intervals[K] + 1);
        std::fprintf(out, "sub-intervals (time)   [-]        : %7d  \n", a);
        std::fprintf(out, "number of sub-channels            : %7.0f\n", w.nsub);
        std::fprintf(out, "total number of storage elements  : %7d  \n", a + w.nstore);
        const std::string rule(79, '-');
        std::fprintf(out, "%s\n", rule.c_str());
        std::fprintf(out, "  #    q      q       Q     dm    df     v      vm     vf     t   delta   Qm/Q \n");
        std::fprintf(out, "     [mm]  l/s/km2 [m^3/s]  [m]   [m]   [m/s]  [m/s]  [m/s]  [h]  [Int]   [1/1]\n");
        std::fprintf(out, "%s\n", rule.c_str());
        const int n = static_cast<int>(intervals[K]);
        for (int i = 1; i <= n + 1; ++i) {
            const auto I = static_cast<std::size_t>(i);
            std::fprintf(out, "%3d  %5.3f %6.1f %7.2f  %5.2f %5.2f %5.2f  %5.2f  %5.2f  %5.2f  %3d   %5.3f\n", i,
                         w.qmm[I], w.q[I], w.Q[I], w.dm[I], w.df[I], w.v[I], w.vm[I], w.vf[I], w.t[I], w.delta[I],
                         w.qf[I]);
        }
        // Buffered text may reach the disk only on closing, so a full disk can show up here first.
        if (std::fclose(out) != 0) {
            WriteEntry("FATAL: error opening file ", fileName, " (check user rights or disk space)", "[end-entry]");
            throw 18;
        }
    }
}

}  // namespace fluvor
