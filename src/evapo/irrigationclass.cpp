// Construction and step of the irrigation model. Each process works on its own
// cells; the zone sums of the surface-water demand are summed over all
// processes before the supply is settled, so every process cuts its cells by
// the same fractions and the outputs do not depend on the process count.
#include "evapo/irrigationclass.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>

#include "evapo/irrigation_kernels.h"
#include "framework/abfrel_record.h"
#include "framework/exact_sum.h"
#include "framework/grid_table.h"
#include "framework/process_model_support.h"
#include "framework/river_storage_record.h"
#include "framework/routing_target.h"
#include "framework/row_column_range.h"
#include "framework/tracer_grid_record.h"
#include "framework/zone_ranking.h"
#include "framework/zone_sum_blocks.h"
#include "gridio/row_exchange.h"
#include "parallel/process.h"
#include "tables/irrigation_table_entry.h"

namespace fluvor {

namespace {

// Error code thrown when the routing model hands over null for an array or record this model
// depends on.
constexpr int kNoRouting = 60;
constexpr const char* kNoRoutingText = "FATAL: if irrigation is modelled, also routing has to be modelled!";

// The format must take the tracer number first and the model name second. A name beyond 127
// characters is cut off, and the lookup would then search for the shortened name.
std::string TracerGridName(const char* format, int tracer, const char* model) {
    char buffer[128];
    std::snprintf(buffer, sizeof buffer, format, tracer, model);
    return buffer;
}

}  // namespace

// The try block encloses the base class construction too, so a code thrown while the section is
// read also reaches the handlers below.
irrigationclass::irrigationclass(int& errorCode, const ModuleContext& context,
                                 StatisticsRegistryEntry* statisticsRegistry, int statisticsCapacity,
                                 const std::string& sectionName) try
    : teilmodellklasse(ContextWithSection(errorCode, context, sectionName)) {
    // A spin-up with switch 1 leaves the model inert whatever its switch.
    if (spinUpSwitch == 1) {
        // With flowControl at 0 the grid pointers stay unbound and the statistics unopened. The
        // step, the setters and the flush therefore test it before they touch anything.
        flowControl = 0;
        return;
    }
    SwitchOffInRoutingOnlyMode();
    if (flowControl == 0) return;
    WriteEntry("DEBUG: file ", "irrigate", ", compiled at ", __DATE__, ", ", __TIME__, "[end-entry]");
    BindMpiGrids();
    // The rules come with the run's tables; without them no cell would ever
    // be irrigated.
    irrigationTable = context.irrigationTable;
    // Entry 0 of the table holds the number of rules in its code field; the rules themselves start
    // at index 1. Without a table the count is 0, so Rule finds no valid code in any cell.
    tableCount = irrigationTable != nullptr ? irrigationTable[0].code : 0;
    // Both pairs are read one after the other from the same open file, so the groundwater
    // statistic has to stand before the surface-water statistic there.
    ReadTwoValues(controlFile, "%s%d", &groundwaterStatName, &groundwaterStatCode, "Name des GWSTANDstatfiles fuer ",
                  scratch2);
    ReadTwoValues(controlFile, "%s%d", &surfaceStatName, &surfaceStatCode, "Name des GWSTANDstatfiles fuer ",
                  scratch2);
    controlFile.Close();
    auto grid = [this](const std::string& gridName) { return (*gridTable)[GetGridIndex(gridName)].grid; };
    precipitation = grid("precipitation");
    codes = grid("irrigation_codes");
    maxPumping = grid("Max_Pumping");
    // The index is kept beside the pointer because the output routine at the end of the step
    // addresses the grid by its index.
    amountsIndex = GetGridIndex("irrigation_amounts");
    amounts = (*gridTable)[amountsIndex].grid;
    soilMoisture = grid("SB_1_grid");
    soilLow = grid("SBLOW_grid");
    soilHigh = grid("SBHIGH_grid");
    etRatio = grid("ETR2ETP");
    rootDepth = grid("root_depth1");
    // Seven decimals, as the soil model's exchange with the rivers: the
    // withdrawals of a step are often below 1e-4 mm, and with five a year's
    // sum of hourly rows misses 1e-5 of what the rivers gave.
    groundwaterStat.Open(*this, timeInterval, groundwaterStatName, groundwaterStatCode,
                         "irrigation water amount from groundwater [mm]", name, 7, statisticsRegistry,
                         statisticsCapacity);
    surfaceStat.Open(*this, timeInterval, surfaceStatName, surfaceStatCode,
                     "irrigation water amount from  surface water [mm]", name, 7, statisticsRegistry,
                     statisticsCapacity);
    // The zone records are copied whole to bring along areaShare, which ApplySupply needs,
    // including the total in entry 0. Just the three sums are then cleared, as SumSurfaceWater
    // refills them in the step.
    surfaceRecords.assign(zoneRecords, zoneRecords + zoneCount + 1);
    for (ZoneSum& z : surfaceRecords) z.weightSum = z.valueSum = z.areaSum = 0;
} catch (int code) {
    // A handler of a constructor's try block rethrows when it ends, so the caller gets the code
    // both in errorCode and as the exception.
    errorCode = code;
} catch (...) {
    // Exceptions of other types are turned into an int code, so callers that catch int see these
    // failures as well.
    errorCode = kUnexpectedConstructionError;
    throw kUnexpectedConstructionError;
}

// The writers are closed before the base class cleans up. Resetting the pointers makes a second
// call skip them.
void irrigationclass::DeleteModule() {
    if (flowControl != 0) {
        for (ModelStatistic* s : {&groundwaterStat, &surfaceStat})
            if (s->writer) {
                s->writer->CloseFile();
                s->writer.reset();
            }
    }
    modelobject::DeleteModule();
}

void irrigationclass::CreateTracerGrids(int& errorCode, int tracerCountIn, TracerSpec* tracerSettingsIn,
                                        StatisticsRegistryEntry* statisticsRegistry, int registryCount) {
    teilmodellklasse::CreateTracerGrids(errorCode, tracerCountIn, tracerSettingsIn, statisticsRegistry, registryCount);
    if (flowControl == 0) return;
    // Sized after the base call, which takes in the tracer count. Slot 0 stays null so that tracer
    // numbers can serve directly as indices.
    inputConcentration.assign(static_cast<std::size_t>(tracerCount) + 1, nullptr);
    for (int t = 1; t <= tracerCount; ++t)
        inputConcentration[static_cast<std::size_t>(t)] =
            (*gridTable)[GetGridIndex(TracerGridName("concflux_tracer_%1d_%s", t, "input"))].grid;
}

void irrigationclass::DeleteTracerGrids() {
    teilmodellklasse::DeleteTracerGrids();
    // With the vector empty, MixTracersAndApply takes the concentration of well water as 0 instead
    // of reading released grids.
    storageConcentration.clear();
}

// The grids are looked up by name in the grid table, so the models that register them must have
// done so before this call.
void irrigationclass::BindTracerStorageGrids() {
    if (flowControl == 0) return;
    storageConcentration.assign(static_cast<std::size_t>(tracerCount) + 1, nullptr);
    for (int t = 1; t <= tracerCount; ++t) {
        storageConcentration[static_cast<std::size_t>(t)] =
            (*gridTable)[GetGridIndex(TracerGridName("concstor_tracer_%d_%s", t, "unsatzon_model"))].grid;
        // With the groundwater model the wells draw the water of its first
        // layer, which the soil columns hold: the water carries that
        // layer's concentration, with which the columns give it up.
        const int layer = FindNamedGrid(TracerGridName("concstor_tracer_%d_layer_1_%s", t, "groundwater_flow"));
        // The groundwater layer is optional: an index of 0 or less keeps the grid of the soil
        // model bound above.
        if (layer > 0) storageConcentration[static_cast<std::size_t>(t)] = (*gridTable)[layer].grid;
    }
}

void irrigationclass::SetQg(double** runoff) {
    if (flowControl != 0) qg = runoff;
}

// The pointer leads into the vector's own storage and stays valid while the vector is neither
// resized nor destroyed. Its sums are those of the last SumSurfaceWater, so after a shortage they
// describe the water delivered, not the demand.
ZoneSum* irrigationclass::GetIrrigationRecords() {
    return flowControl != 0 ? surfaceRecords.data() : nullptr;
}

// The records stay with the caller, but ApplySupply writes the reduced flow and discharge back
// into them. Null is accepted and leaves out that bookkeeping.
void irrigationclass::SetRiverStorageRecords(RiverStorageRecord* records) {
    if (flowControl != 0) riverRecords = records;
}

// Both arrays are indexed by tracer, then zone, with row 0 for the water. ApplySupply reads row 0
// as available water in mm and then overwrites it with results, so the routing side must refill it
// before the next step; otherwise a supplied fraction would be read as river water.
void irrigationclass::SetMaxIrrigationArrays(double** maxirrigIn, double** fromReservoirs) {
    if (flowControl == 0) return;
    if (maxirrigIn == nullptr) {
        WriteEntry(kNoRoutingText, "\n(Adress of array maxirrig[] is NULL\n", "[end-entry]");
        throw kNoRouting;
    }
    if (fromReservoirs == nullptr) {
        WriteEntry(kNoRoutingText, "\n(Adress of array maxirrigFromReservoirs[] is NULL\n", "[end-entry]");
        throw kNoRouting;
    }
    maxirrig = maxirrigIn;
    maxirrigFromReservoirs = fromReservoirs;
}

void irrigationclass::SetRoutingTarget(RoutingTarget* target) {
    if (flowControl == 0) return;
    if (target == nullptr) {
        WriteEntry(kNoRoutingText, " ", "\n(Adress of array routing-target is NULL)\n", "[end-entry]");
        throw kNoRouting;
    }
    routingTarget = target;
}

void irrigationclass::SetAbfrel(AbfrelRecord* record) {
    if (flowControl == 0) return;
    if (record == nullptr) {
        WriteEntry(kNoRoutingText, " \n(Adress of array abfrel is NULL)\n", "[end-entry]");
        throw kNoRouting;
    }
    abfrel = record;
}

void irrigationclass::FlushStatistics() {
    if (flowControl == 0) return;
    groundwaterStat.writer->Flush();
    surfaceStat.writer->Flush();
    for (int t = 1; t <= tracerCount; ++t)
        if (tracerGrids[static_cast<std::size_t>(t)].statistics)
            tracerGrids[static_cast<std::size_t>(t)].statistics->Flush();
}

// The row range alone does not settle ownership: where a region grid exists it decides cell by
// cell, so that no cell is summed by two processes. Without one, each cell with a valid zone
// counts as own.
bool irrigationclass::OwnCell(int r, int c) const {
    if (zoneGrid == nullptr || !ValidZoneCell(zoneGrid[r][c], nodata)) return false;
    return mpiRegions == nullptr || static_cast<int>(mpiRegions[r][c]) == processNumber;
}

const IrrigationTableEntry* irrigationclass::Rule(int r, int c) const {
    const double code = codes[r][c];
    // The negated test also rejects NaN, and it runs before the cast to an index. Fractions are
    // cut off: with 5 rules a code of 5.9 selects rule 5, while 6.0 selects none.
    if (!(code >= 1 && code < tableCount + 1.0)) return nullptr;
    const IrrigationTableEntry& rule = irrigationTable[static_cast<int>(code)];
    // A rule with a method below 1 counts as no irrigation, the same as a code without a rule.
    return rule.method < 1 ? nullptr : &rule;
}

// The amounts pass through the step in a fixed order: the rules set them, the zone sums turn them
// into demand, the supply cuts them, and the mixing adds them to the precipitation. The amounts
// grid is also the memory from one step to the next.
void irrigationclass::ComputeIrrigation(long minute, long hour, long day, long month, long year) {
    if (flowControl == 0) return;
    SetStepTime(minute, hour, day, month, year);
    groundwaterStat.writer->ResetZones();
    surfaceStat.writer->ResetZones();
    for (int t = 1; t <= tracerCount; ++t) tracerGrids[static_cast<std::size_t>(t)].statistics->ResetZones();
    const double dt = timeInterval;
    // An irrigation day of the table is the day the step's interval lies in.
    const StepDate date = StepIntervalDate();
    {
        ZoneSumBlocks blocks(rowColumnRange, firstOwnRow, lastOwnRow, ncols, {groundwaterStat.writer.get()});
        blocks.ForEachRow([&](int r) {
            for (int c = rowColumnRange[r].firstColumn; c <= rowColumnRange[r].lastColumn; ++c) {
                if (zoneGrid == nullptr || !ValidZoneCell(zoneGrid[r][c], nodata)) {
                    // Cells outside the zones are marked before the ownership test, which would
                    // reject them as well and leave the old value standing.
                    amounts[r][c] = nodata;
                    continue;
                }
                if (!OwnCell(r, c)) continue;
                const int z = zoneIndex[static_cast<int>(zoneGrid[r][c])];
                const IrrigationTableEntry* rule = Rule(r, c);
                if (rule == nullptr) {
                    amounts[r][c] = 0;
                    // A cell without a rule enters with 0 mm and weight 1, so the zone value
                    // refers to the whole counted zone and not just to its irrigated cells.
                    groundwaterStat.writer->AddValue(r, c, z, 0.0, 1.0);
                    continue;
                }
                IrrigationCell cell;
                // The grid still holds the previous step's amount, including any cut by
                // ApplySupply. A running irrigation of method 3 or 4 thus goes on with the reduced
                // amount; if it was cut to 0, it is computed afresh once the start condition
                // holds.
                cell.amount = amounts[r][c];
                cell.soilMoisture = soilMoisture[r][c];
                cell.low = soilLow[r][c];
                cell.high = soilHigh[r][c];
                cell.etRatio = etRatio[r][c];
                cell.rootDepth = rootDepth[r][c];
                cell.maxPumping = maxPumping[r][c];
                const double A = IrrigationAmount(*rule, date.month, date.day, dt, cell);
                // Surface-water cells count here with 0 mm. Cells of any other origin stay out of
                // the statistic, the same selection SumSurfaceWater makes.
                if (rule->origin == 1 || rule->origin == 2)
                    groundwaterStat.writer->AddValue(r, c, z, rule->origin == 1 ? A : 0.0, 1.0);
                amounts[r][c] = A;
            }
        });
    }
    // The demand must be summed before the supply can be settled, and the mixing must follow the
    // cut, or the precipitation would receive water that was not delivered.
    SumSurfaceWater();
    ApplySupply();
    MixTracersAndApply();
    WriteIntervalOutput(amountsIndex, true, false);
    // The surface-water statistic writes the sums the supply settled.
    if (surfaceStat.zones.size() == surfaceRecords.size())
        for (std::size_t k = 0; k < surfaceRecords.size(); ++k) {
            // These sums already cover the cells of all processes, since SumSurfaceWater adds them
            // up across processes. They replace the zone values instead of being added cell by
            // cell.
            surfaceStat.zones[k].weightSum = surfaceRecords[k].weightSum;
            surfaceStat.zones[k].valueSum = surfaceRecords[k].valueSum;
            surfaceStat.zones[k].areaSum = surfaceRecords[k].areaSum;
        }
    groundwaterStat.writer->CompleteStep(year, month, day, hour, minute, 1);
    surfaceStat.writer->CompleteStep(year, month, day, hour, minute, 0);
    for (int t = 1; t <= tracerCount; ++t) {
        TracerGridRecord& g = tracerGrids[static_cast<std::size_t>(t)];
        g.statistics->CompleteStep(year, month, day, hour, minute, 1);
        WriteIntervalOutput(g.fluxIndex, true, false);
    }
}

void irrigationclass::SumSurfaceWater() {
    // Every counted cell of the sub-basin adds to its area, only cells of
    // surface-water origin add water. The sums are exact, so neither the
    // thread count nor the process count changes a digit.
    const std::size_t records = surfaceRecords.size();
    // One exact accumulator per zone record. The thread results are merged into it, and exact
    // addition makes the order in which threads arrive irrelevant.
    std::vector<ExactZoneSum> sums(records);
#pragma omp parallel
    {
        std::vector<ExactZoneSum> own(records);
#pragma omp for schedule(runtime)
        for (int r = firstOwnRow; r <= lastOwnRow; ++r)
            for (int c = rowColumnRange[r].firstColumn; c <= rowColumnRange[r].lastColumn; ++c) {
                if (!OwnCell(r, c)) continue;
                const IrrigationTableEntry* rule = Rule(r, c);
                if (rule != nullptr && rule->origin != 1 && rule->origin != 2) continue;
                const double A = rule != nullptr && rule->origin == 2 ? amounts[r][c] : 0.0;
                // A missing area grid or a nodata entry counts as one full cell.
                const double a = relCellArea != nullptr && relCellArea[r][c] > nodata ? relCellArea[r][c] : 1.0;
                ExactZoneSum& zone = own[static_cast<std::size_t>(zoneIndex[static_cast<int>(zoneGrid[r][c])])];
                zone.weight.Add(1.0);
                zone.area.Add(a);
                // Amounts are weighted by area, so value over area is the mean depth over the
                // zone. Two cells of area 1, one with 10 mm and one dry, give 10 / 2 = 5 mm of
                // demand.
                zone.value.Add(A * a);
            }
#pragma omp critical(irrigation_surface_sums)
        for (std::size_t k = 0; k < records; ++k) sums[k].Add(own[k]);
    }
    // Every process has to take part in this sum, including one that owns no cell of a zone.
    MPISumExactOverProcesses(*this, sums.data(), records);
    for (std::size_t k = 0; k < records; ++k) {
        surfaceRecords[k].weightSum = sums[k].weight.Value();
        surfaceRecords[k].valueSum = sums[k].value.Value();
        surfaceRecords[k].areaSum = sums[k].area.Value();
    }
}

// Translates zone sums, routing arrays and river records into the plain vectors of
// SupplySurfaceWater, then writes the results back and cuts the cells. Without zones or routing
// arrays the amounts stay as the rules set them.
void irrigationclass::ApplySupply() {
    const int n = zoneCount;
    if (n < 1 || maxirrig == nullptr || maxirrigFromReservoirs == nullptr) return;
    // Must come before the reads below, because the arrays and river records are current on
    // process 0 alone.
    ShareRoutingArrays();
    const ZoneSum* zones = surfaceRecords.data();
    SurfaceSupply s;
    s.n = n;
    s.dt = timeInterval;
    const std::size_t size = static_cast<std::size_t>(n) + 1;
    s.demand.assign(size, 0.0);
    s.share.assign(size, 0.0);
    s.reservoir.assign(size, 0.0);
    s.river.assign(size, 0.0);
    s.receiver.assign(size, 0);
    // Entry 0 carries the total area in km2; the kernel uses it to turn a withdrawal in mm into
    // m3/s.
    s.share[0] = zones[0].areaShare;
    for (int k = 1; k <= n; ++k) {
        const std::size_t i = static_cast<std::size_t>(k);
        // Both guards yield a demand of 0, which avoids a division by zero in zones without
        // counted cells.
        s.demand[i] = zones[k].areaSum > 0 && zones[k].valueSum > 0 ? zones[k].valueSum / zones[k].areaSum : 0.0;
        s.share[i] = zones[k].areaShare;
        s.reservoir[i] = maxirrigFromReservoirs[0][k];
        s.river[i] = maxirrig[0][k];
        // Without a routing target each zone counts as an outlet, so a withdrawal lowers its own
        // river and nothing downstream.
        s.receiver[i] = routingTarget != nullptr && routingTarget->receiver != nullptr ? routingTarget->receiver[k] : 0;
    }
    std::vector<char> routed;
    std::vector<double> flow, discharge, area;
    if (riverRecords != nullptr) {
        // The kernel expects flat arrays indexed by zone, so the record fields are copied out
        // here. Slot 0 is unused.
        routed.assign(size, 0);
        flow.assign(size, 0.0);
        discharge.assign(size, 0.0);
        area.assign(size, 0.0);
        for (int k = 1; k <= n; ++k) {
            const RiverStorageRecord& rec = riverRecords[k];
            routed[static_cast<std::size_t>(k)] = rec.routingElement != 0;
            flow[static_cast<std::size_t>(k)] = rec.routedFlow[0];
            discharge[static_cast<std::size_t>(k)] = rec.discharge;
            area[static_cast<std::size_t>(k)] = rec.area;
        }
        s.routed = reinterpret_cast<const bool*>(routed.data());
        s.flow = flow.data();
        s.discharge = discharge.data();
        s.area = area.data();
    }
    SupplySurfaceWater(s);
    if (riverRecords != nullptr)
        for (int k = 1; k <= n; ++k) {
            // Flow and discharge are the two record fields the kernel changes, for the withdrawing
            // zone and for those downstream of it.
            riverRecords[k].routedFlow[0] = flow[static_cast<std::size_t>(k)];
            riverRecords[k].discharge = discharge[static_cast<std::size_t>(k)];
        }
    reservoirShare.assign(size, 0.0);
    for (int k = 1; k <= n; ++k) {
        const std::size_t i = static_cast<std::size_t>(k);
        // Row 0 changes its meaning here, from water on offer to the fraction of the demand that
        // was met. A demand of 5 mm with 2 mm in the reservoir and 1 mm in the river takes 2 + 1 =
        // 3 mm and leaves 0.6.
        maxirrig[0][k] = s.fraction[i];
        maxirrigFromReservoirs[0][k] = s.fromReservoir[i];
        const double supplied = s.fromReservoir[i] + s.withdrawal[i];
        // Share of the reservoir in the delivered water, kept for the tracer mixing. For 2 mm from
        // the reservoir and 1 mm from the river it is 2/3; where nothing was delivered it is 0.
        reservoirShare[i] = supplied > 0 ? s.fromReservoir[i] / supplied : 0.0;
    }
    // All processes settle the supply from the same numbers and so agree on the shortage. They
    // need to, because the second SumSurfaceWater below is again a sum in which every process
    // takes part.
    if (!s.shortage) return;
    // Only the short zones are cut, and only their cells of surface-water
    // origin: reservoirs and groundwater delivered in full.
#pragma omp parallel for schedule(runtime)
    for (int r = firstOwnRow; r <= lastOwnRow; ++r)
        for (int c = rowColumnRange[r].firstColumn; c <= rowColumnRange[r].lastColumn; ++c) {
            if (!OwnCell(r, c)) continue;
            const IrrigationTableEntry* rule = Rule(r, c);
            if (rule == nullptr || rule->origin != 2) continue;
            // All surface-water cells of a zone are cut by the same factor: at a fraction of 0.6 a
            // cell with 8 mm keeps 4.8 mm.
            amounts[r][c] *= s.fraction[static_cast<std::size_t>(zoneIndex[static_cast<int>(zoneGrid[r][c])])];
        }
    // The records are summed again so that the statistic and the callers of GetIrrigationRecords
    // see the delivered water.
    SumSurfaceWater();
}

// Packs the data into one buffer and sends it in a single broadcast; the receivers unpack it into
// their own arrays. Packing and unpacking must use the same block order.
void irrigationclass::ShareRoutingArrays() {
    // The channels are routed on process 0: there the arrays and the river
    // records are current. Every process settles the supply from the same
    // numbers, so each cuts its own cells as a single process would.
    if (processCount <= 1) return;
    const int n = zoneCount;
    const std::size_t size = static_cast<std::size_t>(n) + 1;
    constexpr std::size_t kRecordWords = 4;  // routed, flow, discharge, area
    const std::size_t rows = static_cast<std::size_t>(tracerCount) + 1;
    // The reservoirs' concentrations follow the records.
    const std::size_t reservoirTracers = rows + 2 + kRecordWords;
    // The block count equals the layout above: 2 * 2 + 3 + 4 = 11 for 2 tracers. A further block
    // has to be added here as well, or the copies would run past the end.
    std::vector<double> packed((2 * static_cast<std::size_t>(tracerCount) + 3 + kRecordWords) * size, 0.0);
    auto block = [&](std::size_t b) { return packed.data() + b * size; };
    if (processNumber == 0) {
        // Whole rows are copied, index 0 included, so each row of the routing arrays must hold
        // zoneCount + 1 values.
        for (std::size_t t = 0; t < rows; ++t) std::copy(maxirrig[t], maxirrig[t] + size, block(t));
        std::copy(maxirrigFromReservoirs[0], maxirrigFromReservoirs[0] + size, block(rows));
        for (std::size_t t = 1; t < rows; ++t)
            std::copy(maxirrigFromReservoirs[t], maxirrigFromReservoirs[t] + size, block(reservoirTracers + t - 1));
        for (int k = 1; k <= n; ++k) {
            const std::size_t i = static_cast<std::size_t>(k);
            // Receivers travel as doubles, which represent a 32-bit integer exactly, so the cast
            // on the other side restores the same number.
            block(rows + 1)[i] = routingTarget != nullptr && routingTarget->receiver != nullptr
                                     ? routingTarget->receiver[k]
                                     : 0;
            if (riverRecords == nullptr) continue;
            const RiverStorageRecord& rec = riverRecords[k];
            block(rows + 2)[i] = rec.routingElement;
            block(rows + 3)[i] = rec.routedFlow[0];
            block(rows + 4)[i] = rec.discharge;
            block(rows + 5)[i] = rec.area;
        }
    }
    // The processes must agree on the tracer and zone counts, since these set the length of the
    // message and the position of its blocks.
    parallel::broadcast(packed.data(), packed.size());
    if (processNumber == 0) return;
    for (std::size_t t = 0; t < rows; ++t) std::copy(block(t), block(t) + size, maxirrig[t]);
    std::copy(block(rows), block(rows) + size, maxirrigFromReservoirs[0]);
    // The start of the next block serves as the end of the copy; for the last tracer that is the
    // end of the buffer.
    for (std::size_t t = 1; t < rows; ++t)
        std::copy(block(reservoirTracers + t - 1), block(reservoirTracers + t), maxirrigFromReservoirs[t]);
    for (int k = 1; k <= n; ++k) {
        const std::size_t i = static_cast<std::size_t>(k);
        if (routingTarget != nullptr && routingTarget->receiver != nullptr)
            routingTarget->receiver[k] = static_cast<int>(block(rows + 1)[i]);
        if (riverRecords == nullptr) continue;
        RiverStorageRecord& rec = riverRecords[k];
        rec.routingElement = static_cast<std::int32_t>(block(rows + 2)[i]);
        rec.routedFlow[0] = block(rows + 3)[i];
        rec.discharge = block(rows + 4)[i];
        rec.area = block(rows + 5)[i];
    }
}

// Sets the concentration of the water reaching each cell and then adds the irrigation to the
// precipitation grid. It relies on the final amounts and on reservoirShare from ApplySupply.
void irrigationclass::MixTracersAndApply() {
    std::vector<zonalstatistic*> statistics;
    for (int t = 1; t <= tracerCount; ++t) statistics.push_back(tracerGrids[static_cast<std::size_t>(t)].statistics.get());
    ZoneSumBlocks blocks(rowColumnRange, firstOwnRow, lastOwnRow, ncols, std::move(statistics));
    blocks.ForEachRow([&](int r) {
        for (int c = rowColumnRange[r].firstColumn; c <= rowColumnRange[r].lastColumn; ++c) {
            if (!OwnCell(r, c)) continue;
            const double code = codes[r][c];
            // Code 0 passes this test although Rule returns null for it: cells without irrigation
            // still need their concentration carried on and counted. Negative codes, NaN and codes
            // beyond the table are skipped.
            if (!(code >= 0 && code < tableCount + 1.0)) continue;
            const IrrigationTableEntry* rule = Rule(r, c);
            const int z = zoneIndex[static_cast<int>(zoneGrid[r][c])];
            const double P = precipitation[r][c];
            const double A = amounts[r][c];
            for (int t = 1; t <= tracerCount; ++t) {
                TracerGridRecord& g = tracerGrids[static_cast<std::size_t>(t)];
                const double cin = inputConcentration[static_cast<std::size_t>(t)][r][c];
                double& cout = g.fluxGrid[r][c];
                if (A <= 0) {
                    // Without irrigation the input concentration passes through unchanged; a dry
                    // cell gets 0.
                    cout = P <= 0 ? 0.0 : cin;
                } else if (rule != nullptr && rule->origin == 1) {
                    const double cs = storageConcentration.size() > static_cast<std::size_t>(t)
                                          ? storageConcentration[static_cast<std::size_t>(t)][r][c]
                                          : 0.0;
                    // A mean weighted by water: 4 mm of precipitation at 10 and 6 mm from the well
                    // at 50 give (40 + 300) / 10 = 34.
                    cout = IrrigationMixConcentration(cin, cs, P, A);
                } else if (rule != nullptr && rule->origin == 2) {
                    // The sub-basin's reservoir and its river each offered
                    // their water with their own concentrations.
                    const auto zone = static_cast<std::size_t>(z);
                    const double share = zone < reservoirShare.size() ? reservoirShare[zone] : 0.0;
                    // ApplySupply overwrites row 0 of these arrays, so the tracer rows still hold
                    // the concentrations offered. With a share of 2/3, a reservoir at 30 and a
                    // river at 60 give 20 + 20 = 40.
                    const double offered =
                        share > 0 ? share * maxirrigFromReservoirs[t][z] + (1 - share) * maxirrig[t][z]
                                  : maxirrig[t][z];
                    cout = IrrigationMixConcentration(cin, offered, P, A);
                }
                // Weighting by the water on the cell makes the zone value a mean concentration of
                // the water, in which dry cells have no weight.
                g.statistics->AddValue(r, c, z, cout, A + P);
            }
            // This follows the tracer loop because the mixing of each tracer needs the
            // precipitation without irrigation. From here on, readers of the precipitation grid
            // see both together.
            if (A > 0) precipitation[r][c] = P + A;
        }
    });
}

}  // namespace fluvor
