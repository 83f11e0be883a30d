// The statistics file of the routing model: routed discharge per gauge (one
// zone record per gauge, filled by the owner each step) as a tab-separated time
// series without a total column, the simulated and the observed series entered
// in the statistics registry for the external coupling, and at the end of the
// run a block of goodness-of-fit measures for 21 time shifts between the two
// series. Whoever owns the object writes: no reduction, no process test.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "framework/zonal_statistic.h"

namespace fluvor {

class routstatistic : public zonalstatistic {
public:
    static constexpr int kObservedNameSize = 500;
    // Shifts -10..10 between the series, array s standing for shift s - 10.
    static constexpr int kShiftCount = 21;
    static constexpr int kUnshifted = 10;

    // As zonalstatistic, with gaugeShares (index 1..zoneCount) the area share
    // of every gauge, shown in the third header line.
    routstatistic(int& errorCode, DiagWriter* writer, const double* const* relCellArea, int gridRows, int gridCols,
                  ZoneSum* zones, const double* gaugeShares, int zoneCount, int writeCode, int precision,
                  const std::string& fileName, const std::string& outputDir, int listedCount, const int* listedCodes,
                  int withMinute);
    ~routstatistic() override;

    // Creates the file with its header and registers the simulated series and,
    // in the entry right after it, the observed one. Returns the index of the
    // observed entry, into whose values the owner writes the observed
    // discharge of every column; -1 when it could not be registered (inactive,
    // or no two consecutive free entries).
    int WriteHeader(const std::string& description, const std::string& modelName, StatisticsRegistryEntry* registry,
                    int entryCount) override;
    // Writes the pending rows, then appends the efficiency block. Each table has
    // kShiftCount arrays; gauge k has six sums from index 6 k on: pairs,
    // sum of differences, sum of squared differences, observed count, sum and
    // sum of squares of the observed values (of their logarithms in the
    // logarithmic table). A measure that cannot be formed (fewer than three
    // pairs, no variance of the observed values) is written as -9999. The
    // gauge records receive the unshifted linear explained variance of every
    // gauge as their valueSum (weightSum 1).
    virtual void WriteEfficiency(const double* const* linearTable, const double* const* logTable);
    // Ends the step: the row of gauge discharges when the interval is complete.
    virtual void CompleteRunoffStep(std::int64_t year, std::int64_t month, std::int64_t day, std::int64_t hour,
                                    std::int64_t minute);

private:
    // The discharge of gauge record i over the interval: 0 without values,
    // -9999 when its area sum is 0.
    double GaugeDischarge(int i) const;
    double GaugeShare(int i) const { return gaugeShares != nullptr ? gaugeShares[i] : 0.0; }
    StatisticsRegistryEntry ObservedEntry() const;
    // One block of 21 lines of a measure, then the separator line.
    template <typename Measure>
    void WriteMeasureBlock(RowText& text, const char* label, const char* unshiftedLabel, const double* const* table,
                           Measure measure, bool keepUnshifted);

    const double* gaugeShares = nullptr;
    std::int64_t obsDate[4] = {0, 0, 0, 0};
    std::int64_t obsMinute = 0;
    std::int64_t obsSlots = 0;
    std::unique_ptr<double[]> obsValues;
    std::unique_ptr<double[]> obsAccumulator;
    std::unique_ptr<double[]> obsAreaShares;
    std::unique_ptr<char[]> obsName;
    std::unique_ptr<std::int64_t[]> obsCodes;
};

}  // namespace fluvor
