/*
 * Tests a soil column for implausible values, names and writes its dump files, and sets bad values
 * back into range. The Find functions stop at the first failing layer, which the file name then
 * carries as a tag. ClaimSoilDump decides whether a dump gets files, and its count also steers the
 * note given after a repair. Checks and repairs use the same limits and the same comparison with
 * neighbours, so a change to one has to be made in the other.
 */
#include "unsatzone/soil_dump.h"

#include <algorithm>
#include <cstdio>
#include <fstream>

namespace fluvor {
namespace {

// Lies just above the missing value -9999, so that one comparison tells missing from real values
// without testing doubles for equality.
constexpr double kMissing = -9998.9;
constexpr double kTolerance = 0.001;
constexpr double kTemperatureLimit = 70;

// The values layer l is compared with: its old value and the old and new
// values of the layers above and below (the surface value in place of the
// layer above for the top layer); missing values and absent layers left out.
struct Neighbours {
    double values[5];
    int count = 0;
    void Add(double v) {
        if (v > kMissing) values[count++] = v;
    }
    // Needs a count above 0, as an empty range would give an element never set; callers test count
    // first.
    double Max() const { return *std::max_element(values, values + count); }
    double Min() const { return *std::min_element(values, values + count); }
};

// With N = 3, layer 1 as the top is compared with Told[1], surface, Told[2] and T[2], the bottom
// layer 3 with Told[3], Told[2] and T[2].
Neighbours Compared(const double* T, const double* Told, int l, int top, int N, double surface) {
    Neighbours n;
    n.Add(Told[l]);
    if (l == top) {
        n.Add(surface);
    } else {
        n.Add(Told[l - 1]);
        n.Add(T[l - 1]);
    }
    if (l < N) {
        n.Add(Told[l + 1]);
        n.Add(T[l + 1]);
    }
    return n;
}

void Put(std::ofstream& f, const void* p, std::size_t bytes) { f.write(static_cast<const char*>(p), bytes); }
template <class T>
void Put(std::ofstream& f, T v) {
    Put(f, &v, sizeof v);
}
// Written without a length, so a reader has to know the layer counts. A vector takes this overload
// rather than the template, which would write the vector object's own bytes.
void Put(std::ofstream& f, const std::vector<double>& v) { Put(f, v.data(), v.size() * sizeof(double)); }

}  // namespace

bool BaseflowOutOfRange(double baseflow) { return baseflow < -10 || baseflow > 10; }

bool FindThetaOutOfRange(const double* theta, const double* thetaSat, int S, int N, int& layer) {
    for (int l = 1 - S; l <= N; ++l)
        if ((theta[l] < 0 && theta[l] > kMissing) || theta[l] > thetaSat[l] + kTolerance) {
            layer = l;
            return true;
        }
    return false;
}

// Starts at 2 - S because the uppermost snow index has nothing above it; with S below 2 there is
// no pair to test and the result is false.
bool FindMissingSnowLayer(const double* theta, int S, int& layer) {
    for (int l = 2 - S; l <= 0; ++l)
        if (theta[l - 1] > 0 && theta[l] <= kMissing) {
            layer = l;
            return true;
        }
    return false;
}

bool FindHeatOutOfRange(const double* T, const double* Told, int S, int N, int first, double surface, int& layer) {
    for (int l = 1 - S; l <= N; ++l) {
        if (T[l] <= kMissing) continue;
        bool failed = T[l] < -kTemperatureLimit || T[l] > kTemperatureLimit;
        if (!failed) {
            // With compared values from 4 to 6 a new 6.0005 passes and 6.01 fails; without any
            // compared value only the fixed limits count.
            const Neighbours n = Compared(T, Told, l, first + 1, N, surface);
            failed = n.count > 0 && (T[l] > n.Max() + kTolerance || T[l] < n.Min() - kTolerance);
        }
        if (failed) {
            layer = l;
            return true;
        }
    }
    return false;
}

// The tags keep a fixed order: heat failing in layer 3 together with the baseflow on process 0
// gives MPI_0_heat(3)_dgw_dump_row_ and so on. The ending has to bring its own dot.
std::string SoilDumpFileName(int process, const SoilDumpChecks& checks, int row, int col, int innerStep, int year,
                             int month, int day, int hour, const char* ending) {
    std::string name = "MPI_" + std::to_string(process) + "_";
    if (checks.heat) name += "heat(" + std::to_string(checks.heatLayer) + ")_";
    if (checks.theta) name += "theta(" + std::to_string(checks.thetaLayer) + ")_";
    if (checks.dgw) name += "dgw_";
    if (checks.thetaSnow) name += "thetasnow(" + std::to_string(checks.thetaSnowLayer) + ")_";
    char date[64];
    std::snprintf(date, sizeof date, "%d%02d%02d%02d", year, month, day, hour);
    return name + "dump_row_" + std::to_string(row) + "_col_" + std::to_string(col) + "_substep_" +
           std::to_string(innerStep) + "_" + date + ending;
}

SoilDumpDecision ClaimSoilDump(std::atomic<int64_t>& counter, int64_t maxFiles) {
    // fetch_add returns the count before this dump: with maxFiles 2 the callers get 0, 1, 2 and
    // only the first two write. The count runs on past the limit, and 0 sets no limit.
    const int64_t before = counter.fetch_add(1, std::memory_order_relaxed);
    return {maxFiles == 0 || before < maxFiles, before + 1};
}

// With maxFiles 3 the counts 1 and 2 give kRepaired, 3 gives kLastNote and 4 gives kNone; without
// a file limit no note is given at all.
RepairNote RepairNoteFor(int64_t countAfter, int64_t maxFiles) {
    if (maxFiles == 0 || countAfter > maxFiles) return RepairNote::kNone;
    return countAfter == maxFiles ? RepairNote::kLastNote : RepairNote::kRepaired;
}

std::string RepairNoteText(RepairNote note) {
    if (note == RepairNote::kNone) return "";
    std::string text =
        "DEBUG: \n ---- command line option -repairAfterDump active! --------\n"
        "setting the misbehaving parameter back to what is expected of it :-)";
    if (note == RepairNote::kLastNote) text += "\n continuing from now on without that message...";
    return text;
}

std::string CloseAfterDumpMessage() {
    return "FATAL: \n\n -------- command line option -closeAfterDump active! "
           "---------------------------------------------\n\n"
           " a dumpfile has been written and Fluvor aborts now.\n"
           "-------------------------------------------------------------\n\n";
}

// Only for a value BaseflowOutOfRange has reported: one within the range would become 10.
double RepairBaseflow(double baseflow) { return baseflow < -10 ? -10 : 10; }

void RepairTheta(double* theta, const double* thetaSat, int N) {
    for (int l = 1; l <= N; ++l) {
        if (theta[l] < 0) theta[l] = 0;
        else if (theta[l] > thetaSat[l] + kTolerance) theta[l] = thetaSat[l];
    }
}

// Works top down in place, so the new value above that a layer is compared with is already the
// repaired one. With compared values 4, 5 and 6 a temperature of 9 becomes 6.
void RepairHeat(double* T, const double* Told, int N, double surface) {
    for (int l = 1; l <= N; ++l) {
        if (T[l] <= kMissing) continue;
        if (T[l] < -kTemperatureLimit) {
            T[l] = -kTemperatureLimit;
        } else if (T[l] > kTemperatureLimit) {
            T[l] = kTemperatureLimit;
        } else {
            const Neighbours n = Compared(T, Told, l, 1, N, surface);
            if (n.count == 0) continue;
            if (T[l] > n.Max() + kTolerance) T[l] = n.Max();
            else if (T[l] < n.Min() - kTolerance) T[l] = n.Min();
        }
    }
}

// heatOn and snowOn must be set first, as they decide whether their arrays get any length. Layer l
// sits at offset l + S: N = 10 and S = 2 give 13 values for -2..10. Every array is zeroed, so a
// reused snapshot keeps no old array values.
void SoilDumpSnapshot::Resize(int N, int S, int landuseLayers) {
    const std::size_t n = static_cast<std::size_t>(N + 1 + S);
    for (auto& v : column) v.assign(n, 0.0);
    for (auto& v : heat) v.assign(heatOn ? n : 0, 0.0);
    for (auto& v : snow) v.assign(snowOn ? static_cast<std::size_t>(S + 1) : 0, 0.0);
    realTranspiration.assign(static_cast<std::size_t>(landuseLayers + 1), 0.0);
    landuse.assign(static_cast<std::size_t>(landuseLayers), 0.0);
}

// Has to follow WriteSoilDumpBinary field by field. One soil layer, no snow levels, one land-use
// layer and both switches off give 28 + 16 + 14 * 16 + 48 = 316 bytes.
std::size_t SoilDumpSnapshot::BinarySize() const {
    std::size_t bytes = 4 + 3 * 8 + realTranspiration.size() * 8;
    for (const auto& v : column) bytes += v.size() * 8;
    if (heatOn) {
        for (const auto& v : heat) bytes += v.size() * 8;
        bytes += 8;
    }
    if (snowOn) {
        for (const auto& v : snow) bytes += v.size() * 8;
        bytes += 4 * 8;
    }
    bytes += 4 + landuse.size() * 8 + 4 * 4 + 8 + 8 + 4;
    if (heatOn) bytes += 8 + 4 + 8 + 8;
    return bytes;
}

bool WriteSoilDumpBinary(const std::string& path, const SoilDumpSnapshot& d) {
    std::ofstream f(path, std::ios::binary);
    if (!f) return false;
    // The order of these calls is the file format; the values follow each other without padding,
    // in the machine's own byte order.
    Put(f, d.rootLayers), Put(f, d.meanSuction), Put(f, d.surfaceInflow), Put(f, d.baseflow);
    Put(f, d.realTranspiration);
    for (const auto& v : d.column) Put(f, v);
    if (d.heatOn) {
        for (const auto& v : d.heat) Put(f, v);
        Put(f, d.heatStep);
    }
    if (d.snowOn) {
        for (const auto& v : d.snow) Put(f, v);
        Put(f, d.upperIndexSnow), Put(f, d.snowSolid), Put(f, d.snowLiquid), Put(f, d.snowTotal);
    }
    Put(f, d.soilType);
    Put(f, d.landuse);
    Put(f, d.hour), Put(f, d.day), Put(f, d.month), Put(f, d.year);
    Put(f, d.innerSteps), Put(f, d.innerStepLength), Put(f, d.first);
    if (d.heatOn) Put(f, d.heatH), Put(f, d.heatStepsPerInnerStep), Put(f, d.airTemperature), Put(f, d.surfaceTemperature);
    return static_cast<bool>(f);
}

bool WriteSoilDumpText(const std::string& path, const SoilDumpSnapshot& now, const SoilDumpSnapshot& old, int S,
                       int N) {
    std::ofstream f(path);
    if (!f) return false;
    f << "this file contains some values in human readabel format for layered snow model and heat transfer model\n";
    // Prints two lines per label, the current values and below them the snapshot's with the prefix
    // "dump.". The test against v.size() covers an array left empty because its switch was off.
    const auto pair = [&](const char* label, const std::vector<double>& a, const std::vector<double>& b,
                          std::size_t from, std::size_t to) {
        for (int which = 0; which < 2; ++which) {
            const std::vector<double>& v = which == 0 ? a : b;
            f << (which == 0 ? "     " : "dump.") << label << ' ';
            for (std::size_t i = from; i < to && i < v.size(); ++i) f << v[i] << '\t';
            f << '\n';
        }
    };
    // Snow levels 1..S; column arrays from index 1-S (offset 1 in -S..N).
    const std::size_t snowEnd = static_cast<std::size_t>(S) + 1;
    if (now.snowOn) {
        pair("swes", now.snow[0], old.snow[0], 1, snowEnd);
        pair("swel", now.snow[1], old.snow[1], 1, snowEnd);
        pair("thickSnow", now.snow[3], old.snow[3], 1, snowEnd);
        pair("densSnow", now.snow[2], old.snow[2], 1, snowEnd);
    }
    if (now.heatOn) {
        const std::size_t end = static_cast<std::size_t>(N + 1 + S);
        pair("theta_sl", now.column[13], old.column[13], 1, end);
        pair("SE_sl", now.heat[0], old.heat[0], 1, end);
        pair("temper_sl", now.heat[1], old.heat[1], 1, end);
        pair("lambda_sl", now.heat[2], old.heat[2], 1, end);
        pair("dEOverdT_sl", now.heat[3], old.heat[3], 1, end);
        pair("heatcap_sl", now.heat[4], old.heat[4], 1, end);
        f << "    Tsurf " << now.surfaceTemperature << '\t' << '\n';
        f << "dump.Tsurf " << old.surfaceTemperature << '\t' << '\n';
    }
    return static_cast<bool>(f);
}

}  // namespace fluvor
