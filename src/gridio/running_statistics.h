// Weighted running statistics of the valid values of a grid, as binary grid
// files carry them in their header: only values above nodata + 1 count.
#pragma once

#include <cmath>

namespace fluvor {

struct RunningStatistics {
    double count = 0;
    double min = 0;
    double max = 0;
    double sum = 0;
    double sumSq = 0;
    double nodata = -9999;
    bool firstPending = true;

    void Reset(double nodataValue) { *this = RunningStatistics{0, 0, 0, 0, 0, nodataValue, true}; }

    void Add(double value, double weight) {
        if (!(value > nodata + 1)) return;
        count += weight;
        sum += value * weight;
        sumSq += value * value * weight;
        if (firstPending) {
            min = max = value;
            firstPending = false;
        } else if (value < min) {
            min = value;
        } else if (value > max) {
            max = value;
        }
    }

    // -9999 for the mean without values and for the standard deviation with a
    // count not above 2; otherwise the sample standard deviation (the variance
    // itself when rounding leaves it not above 0).
    double Mean() const { return count > 0 ? sum / count : -9999.0; }
    double StdDev() const {
        if (!(count > 2)) return -9999.0;
        const double variance = (sumSq - sum * sum / count) / (count - 1);
        return variance > 0 ? std::sqrt(variance) : variance;
    }
};

}  // namespace fluvor
