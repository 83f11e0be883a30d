/*
 * Holds the arithmetic of the queues, of the linear storage behind them, and their set-up across
 * processes. Set-up depends on its order: the largest zone numbers are agreed first, then cells
 * are counted into queues of equal size, the counts summed, the shares taken and the weights
 * primed. The field n changes meaning on the way, because Prime overwrites the cell counts that
 * SetShares divides. During the run, Add fills zones, Arrival reads zone 1 and Shift overwrites
 * it.
 */
#include "framework/flow_time_queue.h"

#include <cmath>
#include <cstdio>

#include "framework/diag_writer.h"

#include "parallel/process.h"

namespace fluvor {

int FlowTimeZoneOf(double flowTimeValue) {
    // The negated comparison also catches NaN, which must not reach the integer conversion below.
    if (!(flowTimeValue >= 0.0)) return -1;
    // The fraction is cut off, so 3.9 gives zone 3, while 0.4 gives 0 and is raised to 1.
    const int zone = static_cast<int>(flowTimeValue);
    return zone < 1 ? 1 : zone;
}

void FlowTimeQueue::Reset(int zoneCount) {
    // The extra record lets zone numbers serve directly as indexes, and the minimum of one zone
    // keeps zone 1 valid for Arrival. Earlier contents are discarded.
    records.assign(static_cast<std::size_t>(zoneCount < 1 ? 1 : zoneCount) + 1, FlowTimeZone{0, 0, 0, 0, 0});
}

double FlowTimeQueue::CountedCells() const {
    double total = 0.0;
    for (int z = 1; z <= ZoneCount(); ++z) total += (*this)[z].n;
    return total;
}

void FlowTimeQueue::SetShares(double total) {
    for (int z = 1; z <= ZoneCount(); ++z) {
        (*this)[z].zonenwert = z;
        (*this)[z].rel = total > 0.0 ? (*this)[z].n / total : 0.0;
    }
}

void FlowTimeQueue::CopyShares(const FlowTimeQueue& other) {
    // Stops at the shorter queue; further zones here keep their old values.
    for (int z = 1; z <= ZoneCount() && z <= other.ZoneCount(); ++z) {
        (*this)[z].zonenwert = other[z].zonenwert;
        (*this)[z].rel = other[z].rel;
    }
}

void FlowTimeQueue::Prime(bool ownsPrimedWeights, double contributionsPerStep) {
    const int last = ZoneCount();
    if (!ownsPrimedWeights) {
        for (int z = 1; z <= last; ++z) (*this)[z].n = (*this)[z].RelCellSum = 0.0;
        return;
    }
    // Going from the last zone down builds the running totals in place: counts 2, 3, 5 become 10,
    // 8, 5. Going upwards would pass on only the neighbour's count.
    for (int z = last; z >= 2; --z) {
        (*this)[z - 1].n += (*this)[z].n;
        (*this)[z - 1].RelCellSum += (*this)[z].RelCellSum;
    }
    for (int z = 1; z <= last; ++z) {
        (*this)[z].n *= contributionsPerStep;
        (*this)[z].RelCellSum *= contributionsPerStep;
    }
}

void FlowTimeQueue::Shift() {
    const int last = ZoneCount();
    // Ascending order matters, since each zone must be read before it is overwritten. Zone 1's old
    // contents are lost here.
    for (int z = 1; z < last; ++z) {
        (*this)[z].n = (*this)[z + 1].n;
        (*this)[z].sx = (*this)[z + 1].sx;
        (*this)[z].RelCellSum = (*this)[z + 1].RelCellSum;
    }
    (*this)[last].n = (*this)[last].sx = (*this)[last].RelCellSum = 0.0;
}

double FlowTimeQueue::Arrival() const {
    const FlowTimeZone& first = (*this)[1];
    return first.RelCellSum > 0.0 ? first.sx / first.RelCellSum : 0.0;
}

double LinearStorageFactor(double dtMinutes, double kMinutes) {
    if (!(kMinutes > 0.0)) return 0.0;
    return std::exp(-dtMinutes / kMinutes);
}

double LinearStorageConcentration(double previousOutflow, double previousConcentration, double inflow,
                                  double inflowConcentration, double h, double newOutflow) {
    if (!(newOutflow > 0.0)) return 0.0;
    // The weights match LinearStorageOutflow with the same h. With old outflow 2 at 10, inflow 4
    // at 1 and h 0.5, the new outflow is 3 and the result (2 + 10) / 3 = 4.
    return (inflow * inflowConcentration * (1.0 - h) + previousOutflow * previousConcentration * h) / newOutflow;
}

void SumFlowTimeZones(const FlowTimeZone* in, FlowTimeZone* inout, int count) {
    for (int k = 0; k < count; ++k) {
        inout[k].n += in[k].n;
        inout[k].RelCellSum += in[k].RelCellSum;
    }
}

void AllReduceZoneCounts(FlowTimeQueue& queue) {
    const int records = queue.ZoneCount() + 1;
    // Zone z puts n at 2z and RelCellSum at 2z + 1. The length follows from the zone count, so
    // that must be equal on all processes.
    std::vector<double> sums(static_cast<std::size_t>(2 * records));
    for (int z = 0; z < records; ++z) {
        sums[static_cast<std::size_t>(2 * z)] = queue[z].n;
        sums[static_cast<std::size_t>(2 * z + 1)] = queue[z].RelCellSum;
    }
    parallel::allReduceSum(sums.data(), sums.size());
    for (int z = 0; z < records; ++z) {
        queue[z].n = sums[static_cast<std::size_t>(2 * z)];
        queue[z].RelCellSum = sums[static_cast<std::size_t>(2 * z + 1)];
    }
}

std::vector<FlowTimeQueue> SetupFlowTimeQueues(DiagWriter& diag, const std::vector<int>& zoneCodes,
                                               const std::vector<FlowTimeCell>* cells,
                                               const std::string& flowTimesFile, std::ostream* log,
                                               const FlowTimeTexts& texts, double contributionsPerStep) {
    const std::size_t m = zoneCodes.empty() ? 0 : zoneCodes.size() - 1;
    std::vector<FlowTimeQueue> queues(m + 1);
    if (cells == nullptr) {
        for (std::size_t i = 1; i <= m; ++i) {
            queues[i].Reset(1);
            queues[i][1].zonenwert = 1;
            queues[i][1].rel = 1;
        }
        return queues;
    }
    std::vector<int> zoneCount(m + 1, 1);
    for (const FlowTimeCell& cell : *cells) {
        const int zone = FlowTimeZoneOf(cell.flowTime);
        if (zone < 0) {
            diag << "FATAL: invalid flow time " << cell.flowTime << " in " << flowTimesFile << ", row " << cell.row
                 << ", column " << cell.column << "[end-entry]";
            throw 6;
        }
        int& count = zoneCount[static_cast<std::size_t>(cell.subbasin)];
        if (zone > count) count = zone;
    }
    // Must come before Reset, so that a process with few or no cells in a sub-basin still gets the
    // same number of zones. The offset skips the unused entry 0.
    if (m > 0) parallel::allReduceMax(zoneCount.data() + 1, m);
    for (std::size_t i = 1; i <= m; ++i) queues[i].Reset(zoneCount[i]);
    for (const FlowTimeCell& cell : *cells)
        queues[static_cast<std::size_t>(cell.subbasin)].CountCell(FlowTimeZoneOf(cell.flowTime), cell.weight);
    for (std::size_t i = 1; i <= m; ++i) AllReduceZoneCounts(queues[i]);
    if (log) *log << texts.logHeading;
    char text[64];
    for (std::size_t i = 1; i <= m; ++i) {
        FlowTimeQueue& queue = queues[i];
        if (log) {
            std::snprintf(text, sizeof text, "TG\t%4d\t(%3d\tZonen):", zoneCodes[i], queue.ZoneCount());
            *log << text;
        }
        const double total = queue.CountedCells();
        // The total comes from the summed counts, so a sub-basin with no cells on this process
        // alone passes.
        if (!(total > 0.0)) {
            diag << "FATAL: " << texts.noCells << flowTimesFile << texts.subbasinWord << zoneCodes[i]
                 << " are NODATA!" << "[end-entry]";
            throw 6;
        }
        queue.SetShares(total);
        if (log) {
            for (int z = 1; z <= queue.ZoneCount(); ++z) {
                std::snprintf(text, sizeof text, "\t%5.3f", queue[z].rel);
                *log << text;
            }
        }
        // Only zone 1 must be filled: flow times of 2.5 and 3.1 alone end here, whereas a gap in a
        // later zone is accepted.
        if (!(queue[1].rel > 0.0)) {
            if (log) *log << "\n";
            diag << "FATAL: " << texts.firstZoneEmpty
                 << (texts.firstZoneNamesIndex ? static_cast<int>(i) : zoneCodes[i]) << " has no cells!"
                 << "[end-entry]";
            throw 61;
        }
        if (log) *log << "\n";
        queue.Prime(parallel::rank() == 0, contributionsPerStep);
    }
    return queues;
}

}  // namespace fluvor
