// A statistics run shared by the MPI worker and the test that checks it: a 9 x 7
// grid of three zones (and cells of no zone), every statistics type over 48
// hourly steps, each process adding the cells of its own band of rows. Values
// and relative areas are decimal fractions that floating-point sums round
// differently in every order, so the files are the same to the byte between
// one process and several only when the sums do not depend on the order (17
// decimals show every bit of a value).
#pragma once

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "framework/diag_writer.h"
#include "framework/zonal_statistic.h"
#include "parallel/process.h"

namespace fluvor::test {

inline const std::vector<int>& ScenarioWriteCodes() {
    static const std::vector<int> codes = {1001, 2001, 3024, 4024, 5005, 6005, 2024, 1007};
    return codes;
}

inline std::string ScenarioFileName(int writeCode) { return "stat_" + std::to_string(writeCode) + ".txt"; }

// Writes every scenario file into directory (which ends with '/'); collective.
inline void RunStatisticsScenario(const std::string& directory, DiagWriter& writer) {
    constexpr int kRows = 9, kCols = 7, kZones = 3, kSteps = 48;
    // Contiguous bands of rows, the last process taking the remainder.
    const int processes = parallel::size();
    const int rank = parallel::rank();
    const int firstRow = 1 + rank * kRows / processes;
    const int lastRow = (rank + 1) * kRows / processes;

    std::vector<double> areaStorage((kRows + 1) * (kCols + 1), 0.0);
    std::vector<double*> relArea(kRows + 1, nullptr);
    for (int r = 1; r <= kRows; ++r) {
        relArea[r] = areaStorage.data() + r * (kCols + 1);
        for (int c = 1; c <= kCols; ++c) relArea[r][c] = 0.3 * (1 + (r * 3 + c) % 5) + 0.01 * std::sin(r + 0.1 * c);
    }
    relArea[4][4] = -9999;  // counts with area 1

    const int listed[] = {0, 7, 12};
    std::vector<std::vector<ZoneSum>> zones;
    std::vector<std::unique_ptr<zonalstatistic>> statistics;
    for (int code : ScenarioWriteCodes()) {
        zones.push_back({{0, 0, 0, 0, 0}, {0, 0, 3, 0.25, 0}, {0, 0, 7, 0.25, 0}, {0, 0, 12, 0.5, 0}});
        int error = 0;
        statistics.push_back(std::make_unique<zonalstatistic>(error, &writer, relArea.data(), kRows, kCols,
                                                              zones.back().data(), kZones, code, 17,
                                                              ScenarioFileName(code), directory, 2, listed, 0));
        if (error != 0) throw error;
        statistics.back()->WriteHeader("scenario", "stats", nullptr, 0);
    }

    for (int t = 0; t < kSteps; ++t) {
        for (auto& statistic : statistics) {
            statistic->ResetZones();
            for (int r = firstRow; r <= lastRow; ++r)
                for (int c = 1; c <= kCols; ++c) {
                    const int zone = (r + 2 * c) % 7 == 0 ? 0 : 1 + (r * c + t / 12) % kZones;
                    const double value = 0.1 * ((r * 7 + c * 3 + t) % 11) - 0.37 + 1e-3 * std::sin(r * c + t);
                    const double weight = (r + c) % 4 == 0 ? 0.5 : 1.0;
                    statistic->AddValue(r, c, zone, value, weight);
                }
            statistic->CompleteStep(2015, 7, 1 + t / 24, t % 24, 0, 1);
        }
    }
    // Releasing the statistics writes their last rows.
}

}  // namespace fluvor::test
