#include "framework/rout_statistic.h"

#include <cmath>
#include <cstdio>
#include <new>

#include "framework/ctrl_c_shield.h"

namespace fluvor {

namespace {

constexpr double kNoValue = -9999.0;
constexpr const char* kSeparator = "----------------------\n";

// The six sums of one gauge and shift.
struct PairSums {
    double pairs;        // a0
    double diffSum;      // a1: sum of (simulated - observed)
    double diffSquares;  // a2: sum of (simulated - observed)^2
    double obsCount;     // a3
    double obsSum;       // a4
    double obsSquares;   // a5

    explicit PairSums(const double* a) : pairs(a[0]), diffSum(a[1]), diffSquares(a[2]), obsCount(a[3]),
                                         obsSum(a[4]), obsSquares(a[5]) {}

    bool Enough() const { return obsCount > 2 && pairs > 2; }

    // Sample variance of the observed values, 0 when they do not vary. The
    // sums give it as the difference of two nearly equal numbers for a series
    // that hardly varies, so a spread within the rounding noise of the sum of
    // squares counts as none: dividing by that noise would give a measure of
    // any size.
    double ObservedVariance() const {
        const double spread = obsSquares - obsSum * obsSum / obsCount;
        if (spread <= 1e-10 * std::fabs(obsSquares)) return 0;
        return spread / (obsCount - 1);
    }
};

// Nash-Sutcliffe efficiency: 1 - mean squared error / variance of the observed.
double RSquare(const double* sums) {
    const PairSums a(sums);
    if (!a.Enough()) return kNoValue;
    const double v = a.ObservedVariance();
    if (v == 0) return kNoValue;
    return 1 - a.diffSquares / (a.pairs - 1) / v;
}

// Explained variance: 1 - variance of the errors / variance of the observed.
double ExplainedVariance(const double* sums) {
    const PairSums a(sums);
    if (!a.Enough()) return kNoValue;
    const double v = a.ObservedVariance();
    if (v == 0) return kNoValue;
    const double w = (a.diffSquares - a.diffSum * a.diffSum / a.pairs) / (a.pairs - 1);
    return 1 - w / v;
}

}  // namespace

routstatistic::routstatistic(int& errorCode, DiagWriter* writerIn, const double* const* relCellAreaIn,
                             int gridRowsIn, int gridColsIn, ZoneSum* zonesIn, const double* gaugeSharesIn,
                             int zoneCountIn, int writeCode, int precisionIn, const std::string& fileName,
                             const std::string& outputDir, int listedCountIn, const int* listedCodesIn,
                             int withMinuteIn)
    : zonalstatistic(errorCode, writerIn, relCellAreaIn, gridRowsIn, gridColsIn, zonesIn, zoneCountIn, writeCode,
                     precisionIn, fileName, outputDir, listedCountIn, listedCodesIn, withMinuteIn),
      gaugeShares(gaugeSharesIn) {
    if (type < 0) return;
    // A discharge file has no total column, yet its registry entries count
    // the columns plus one like those of every other statistics file: a
    // reader of the registry takes the columns 1 to valueSlots - 1, and one
    // less would drop the last gauge.
    const bool domainOnly = type == 1 || type == 3;
    obsSlots = (domainOnly ? 1 : zoneColumns) + 1;
    const auto n = static_cast<std::size_t>(zoneColumns + 2);
    try {
        obsValues = std::make_unique<double[]>(n);
        obsAccumulator = std::make_unique<double[]>(n);
        obsAreaShares = std::make_unique<double[]>(n);
        obsCodes = std::make_unique<std::int64_t[]>(n);
        obsName = std::make_unique<char[]>(kObservedNameSize);
    } catch (const std::bad_alloc&) {
        if (writer) *writer << "FATAL: no free memory in zonalstatistik::zonalstatistik " << "[end-entry]";
        errorCode = 1;
        constructed = 0;
        type = -1;
        return;
    }
    std::snprintf(obsName.get(), kObservedNameSize, "%s", "observed Runoff");
}

// The observed arrays go with their unique pointers; the base destructor then
// writes the pending rows.
routstatistic::~routstatistic() = default;

StatisticsRegistryEntry routstatistic::ObservedEntry() const {
    return StatisticsRegistryEntry{{obsDate[0], obsDate[1], obsDate[2], obsDate[3]},
                                   obsMinute,
                                   obsSlots,
                                   obsValues.get(),
                                   obsAccumulator.get(),
                                   obsAreaShares.get(),
                                   obsName.get(),
                                   obsCodes.get()};
}

int routstatistic::WriteHeader(const std::string& description, const std::string& modelName,
                               StatisticsRegistryEntry* registry, int entryCount) {
    if (type < 0) return -1;
    CtrlCShield shield;
    OpenFile("wt");

    // The owner writes the observed values through the returned index, so the
    // two series take a pair of consecutive free entries; without such a pair
    // the simulated series takes a single free entry and no index is returned.
    int observedIndex = -1;
    if (registry != nullptr) {
        for (int a = 0; a + 1 < entryCount && observedIndex < 0; ++a)
            if (!registry[a].InUse() && !registry[a + 1].InUse()) observedIndex = a + 1;
        if (observedIndex > 0) {
            registry[observedIndex - 1] = OwnEntry();
            registry[observedIndex] = ObservedEntry();
        } else if (const int single = FirstFreeRegistryEntry(registry, entryCount); single >= 0) {
            registry[single] = OwnEntry();
        }
    }

    WriteDateCaption(false);
    for (int j = 1; j <= zoneColumns; ++j) {
        const double code = zones[ColumnZone(j)].code;
        std::fprintf(file, "\t\"%.0lf\"", code);
        currentValues[j] = 0;
        obsValues[j] = 0;
        zoneCodes[j] = static_cast<std::int64_t>(code);
        obsCodes[j] = zoneCodes[j];
    }
    std::fputc('\n', file);

    std::fprintf(file, "%s_submodel:%s\n", description.c_str(), modelName.c_str());
    SetNameText(description, modelName);

    WriteDateCaption(true);
    for (int j = 1; j <= zoneColumns; ++j) {
        const double share = GaugeShare(ColumnZone(j));
        std::fprintf(file, "\t%.7lf", share);
        areaShares[j] = share;
        obsAreaShares[j] = share;
    }
    std::fputc('\n', file);

    CloseFile();
    return observedIndex;
}

double routstatistic::GaugeDischarge(int i) const {
    const ZoneSum& gauge = zones[i];
    if (!(gauge.weightSum > 0)) return 0;
    if (gauge.areaSum == 0) return nodata;
    return (gauge.valueSum / gauge.weightSum) * (gauge.weightSum / gauge.areaSum);
}

void routstatistic::CompleteRunoffStep(std::int64_t year, std::int64_t month, std::int64_t day, std::int64_t hour,
                                       std::int64_t minute) {
    if (type < 0) return;
    const bool complete = stepsPerRow > 0 && stepCount == stepsPerRow;
    if (stepsPerRow > 1) {
        AddIntervalSums(1);
        if (!complete) {
            SaveIntervalSums();
            return;
        }
    } else if (!complete) {
        return;
    }

    BufferedRow& row = StartRow(year, month, day, hour, minute);
    obsDate[0] = year;
    obsDate[1] = month;
    obsDate[2] = day;
    obsDate[3] = hour;
    obsMinute = minute;
    for (int j = 1; j <= zoneColumns; ++j) {
        lastValue = GaugeDischarge(ColumnZone(j));
        PutColumn(row, lastValue);
    }
    FinishRow();
}

template <typename Measure>
void routstatistic::WriteMeasureBlock(RowText& text, const char* label, const char* unshiftedLabel,
                                      const double* const* table, Measure measure, bool keepUnshifted) {
    for (int s = 0; s < kShiftCount; ++s) {
        text.Printf("%s\t%d", s == kUnshifted ? unshiftedLabel : label, s - kUnshifted);
        for (int j = 1; j <= zoneColumns; ++j)
            text.Printf("\t%.*lf", precision - 1, measure(table[s] + 6 * ColumnZone(j)));
        if (keepUnshifted && s == kUnshifted) {
            for (int k = 1; k <= zoneCount; ++k) {
                zones[k].weightSum = 1;
                zones[k].valueSum = measure(table[s] + 6 * k);
            }
        }
        text.Put('\n');
    }
    text.Put(kSeparator);
}

void routstatistic::WriteEfficiency(const double* const* linearTable, const double* const* logTable) {
    if (type < 0) return;
    Flush();
    CtrlCShield shield;
    RowText text;
    text.Put(kSeparator);
    WriteMeasureBlock(text, "lin. R-square", "LIN. R-SQUARE", linearTable, RSquare, false);
    WriteMeasureBlock(text, "log. R-square", "LOG. R-SQUARE", logTable, RSquare, false);
    WriteMeasureBlock(text, "coeff.var.lin", "COEFF.VAR.LIN", linearTable, ExplainedVariance, true);
    WriteMeasureBlock(text, "coeff.var.log", "COEFF.VAR.LOG", logTable, ExplainedVariance, false);
    AppendRows(text);
}

}  // namespace fluvor
