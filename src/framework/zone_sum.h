// The per-zone record every zonal statistic sums into. The zone ranking builds
// one array of these per statistic (record 0 first, records 1..n in ascending
// code order); the statistic only ever touches the three sums.
#pragma once

namespace fluvor {

struct ZoneSum {
    // Sum of the weights of the cells added in the step (the cell count when
    // every weight is 1).
    double weightSum;
    // Sum of value x weight x relative cell area.
    double valueSum;
    // Zone code, an integer held as a double.
    double code;
    // Share of the zone in the total area; printed in the statistics header.
    double areaShare;
    // Sum of weight x relative cell area.
    double areaSum;
};

// The MPI reduction ships records as five contiguous doubles.
static_assert(sizeof(ZoneSum) == 5 * sizeof(double));

}  // namespace fluvor
