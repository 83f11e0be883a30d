// The river water of one sub-basin as the channel routing, the soil model's
// re-infiltration and the irrigation model share it. The soil model owns an
// array of these (sub-basins 0..m, record 0 unused) and hands it to the other
// models once after construction; it exists only while the groundwater model
// runs.
//
// The sub-basin runoff that the soil model owns beside it (Qg, and likewise QD,
// QI and QBb) is a plain array runoff[tracer][subbasin] of doubles: tracer 0 is
// water, 1..n the solutes; sub-basins 1..m in the order of the zone list.
#pragma once

#include <cstddef>
#include <cstdint>

#include "parallel/process.h"

namespace fluvor {

struct RiverStorageRecord {
    // Routed flow of the sub-basin's channel per tracer 0..9 (0 = water), in the
    // routing model's depth unit (mm per time step).
    double routedFlow[10];
    // The water flow of routedFlow[0] as a discharge, m3/s.
    double discharge;
    // Flow velocity of the channel at that discharge, m/s.
    double velocity;
    // Sub-basin area used between the two units, km2.
    double area;
    // River water withdrawn by re-infiltration in the current sub-step, m3/s.
    double withdrawal;
    // Running mean of withdrawal over the sub-steps of the step.
    double meanWithdrawal;
    // Routing element (1..) owning the channel; 0 when no element fills it.
    std::int32_t routingElement;
    // Channel within that element.
    std::int32_t channel;
};

// The record as it travels between processes: the ten routed flows, the five
// further doubles one block each, the two ints.
parallel::RecordLayout RiverStorageRecordLayout();
// Folds the re-infiltration withdrawals (word 13) of count records of `in`
// into `inout`; every other field keeps the value of `inout`.
void SumRiverWithdrawalOp(const void* in, void* inout, std::size_t count);

}  // namespace fluvor
