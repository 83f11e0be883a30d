/*
 * Sets up one routing element of a river network and supplies it with external inflows. The
 * constructor sizes the arrays, CheckArea weights the element and its tributaries by area, and
 * SetInflow opens the inflow files at the model's start date. In each step ReadInflows writes file
 * values into the flow arrays, and FillRiverStorageRecords publishes the resulting river state per
 * subbasin. Flow arrays are indexed [quantity][column]: quantity 0 is water and 1 to nt are
 * tracers, while inflow columns lie behind the nSub subbasin columns. Fatal input errors are
 * logged and then thrown as int codes.
 */
#include "routing/routingclass.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "framework/abfrel_record.h"
#include "framework/river_storage_record.h"
#include "framework/time_series_table.h"
#include "framework/tracer_settings.h"
#include "framework/zone_sum.h"
#include "routing/abstractions.h"
#include "routing/table_values.h"

namespace fluvor {

// Failures reach the caller in two ways: an int thrown during set-up ends up in errorCode and any
// other exception becomes 103, but running out of memory leaves the constructor as std::bad_alloc.
// A caller therefore has to check errorCode and also be ready for that exception.
routingclass::routingclass(int& errorCode, const RoutingElementContext& context, const RoutingElementCounts& counts,
                           int ownCodeIn, double tgArea, double tgDivisor) {
    errorCode = 0;
    try {
        writer = context.writer;
        diag = context.writer;
        name = "routingmodel";
        nSub = context.nSub;
        timeStepMinutes = context.timeStep;
        timeStep = static_cast<int>(context.timeStep);
        nodataValue = context.nodata;
        abfrel = context.abfrel;
        zoneIndexTable = context.zoneIndex;
        maxCode = context.maxZoneCode;
        nt = context.tracerCount;
        tracers = context.tracerSettings;
        lakeFlag = context.lakeFlag;
        lakeStateFlag = context.lakeStateFlag;
        pondStateRead = context.pondStateRead;
        deferLakeLevelling = context.deferLakeLevelling;
        startYear = context.startYear;
        startMonth = context.startMonth;
        startDay = context.startDay;
        startHour = context.startHour;
        startMinute = context.startMinute;
        nOL = counts.nOL;
        nSUM = counts.nSUM;
        nAmp = counts.nAmp;
        nZL = counts.nZL;
        nAL = counts.nAL;
        nSP = counts.nSP;
        ownCode = ownCodeIn;
        // IndexOf reads zoneIndexTable, maxCode and nSub, so these must be set before this line.
        ownIndex = IndexOf(ownCode);
        area = tgArea;
        areaDivisor = tgDivisor;

        // Channels count from 1: first the nOL tributaries, then the nSUM sums, then the inflows.
        // Slot 0 stands for the element itself, hence the extra entry.
        const std::size_t n = static_cast<std::size_t>(ChannelCount() + 1);
        tributaryCode.assign(n, 0);
        sumCodes.assign(n, {});
        rm.assign(n, 0);
        rf.assign(n, 0);
        // The nAmp additional shares follow the channel slots; a negative count adds none.
        areaShare.assign(n + static_cast<std::size_t>(std::max(0, nAmp)), 0);
        for (auto* v : {&mainWidth, &floodWidth, &mainStrickler, &floodStrickler, &bankfullDepth, &sqrtSlope,
                        &length, &catchmentArea, &qminSpec, &qmaxSpec, &intervals, &logStep})
            v->assign(n, 0);
        tables.assign(n, wqtab{});
        channelIndices.assign(n, {});
        decayFactor.assign(static_cast<std::size_t>(nt + 1), 1.0);
        tributaryCode[0] = ownCode;
        if (abfrel != nullptr && ownIndex > 0) areaShare[0] = abfrel->areaFactors[ownIndex];

        if (nZL > 0) {
            inflowNumber.assign(static_cast<std::size_t>(nZL + 1), 0);
            inflowMode.assign(static_cast<std::size_t>(nZL + 1), 0);
            inflowConstant.assign(static_cast<std::size_t>(nZL + 1), 0);
            // The first index is the quantity, with 0 for the discharge and 1 to nt for the
            // tracers; the second is the inflow, counted from 1.
            inflowValue.assign(static_cast<std::size_t>(nt + 1), std::vector<double>(static_cast<std::size_t>(nZL + 1)));
            inflowTables.resize(static_cast<std::size_t>(nZL + 1));
            inflowFiles.assign(static_cast<std::size_t>(nZL + 1), std::string());
            inflowFirstColumn.assign(static_cast<std::size_t>(nZL + 1), 0);
            inflowStartRow.assign(static_cast<std::size_t>(nZL + 1), 0);
            inflowColumn.assign(static_cast<std::size_t>(nZL + 1), 0);
        }
        // Every element has an outlet series, also one without channels: its
        // own runoff still leaves through it.
        EnsureOutletSeries(std::max(1, context.subIntervals));
        CreateReservoirs(context);
    } catch (int code) {
        errorCode = code;
    } catch (const std::bad_alloc&) {
        // The routing model names what the memory could not hold.
        throw;
    } catch (...) {
        errorCode = 103;
    }
}

// Returns 0 for a code that is negative, above maxCode or mapped outside 1 to nSub, and also when
// there is no index table. Real subbasins start at 1, so callers can test for a value above 0.
int routingclass::IndexOf(int code) const {
    if (zoneIndexTable == nullptr || code < 0 || code > maxCode) return 0;
    const int index = zoneIndexTable[code];
    return index >= 1 && index <= nSub ? index : 0;
}

// Sub-intervals count from 1 to a, so each series has a + 1 entries. If the sizes already fit, the
// series keep their contents; otherwise both are rebuilt and filled with zeros.
void routingclass::EnsureOutletSeries(int subIntervals) {
    a = subIntervals;
    const std::size_t len = static_cast<std::size_t>(a + 1);
    if (outlet.size() == static_cast<std::size_t>(nt + 1) && outlet[0].size() == len) return;
    outlet.assign(static_cast<std::size_t>(nt + 1), std::vector<double>(len, 0.0));
    work.assign(static_cast<std::size_t>(nt + 1), std::vector<double>(len, 0.0));
}

// Maps a channel to its columns in the flow arrays. A tributary has one column, and a sum channel
// has one for each code in its list plus its own code, which comes last. An inflow gets a column
// behind the subbasins: with nSub = 40, inflow number 3 uses column 43.
std::vector<int> routingclass::MakeChannelIndices(int k) const {
    std::vector<int> indices;
    if (k <= nOL) {
        indices.push_back(IndexOf(tributaryCode[static_cast<std::size_t>(k)]));
    } else if (k <= nOL + nSUM) {
        const auto& list = sumCodes[static_cast<std::size_t>(k)];
        // Entry 0 of the list is not a subbasin code, so the loop starts at 1.
        for (std::size_t m = 1; m < list.size(); ++m) indices.push_back(IndexOf(list[m]));
        indices.push_back(IndexOf(tributaryCode[static_cast<std::size_t>(k)]));
    } else {
        indices.push_back(nSub + tributaryCode[static_cast<std::size_t>(k)]);
    }
    return indices;
}

// Turns zone-grid areas into shares that add up to areaDivisor, then stores the summed area as
// this element's factor. With an own factor of 20, one tributary of 60 and a divisor of 1, the
// shares are 0.25 and 0.75, and the stored factor is 80. Elements must be handled from upstream to
// downstream, so that a tributary's factor already covers its whole catchment. A second call for
// the same element would count the tributaries twice.
void routingclass::CheckArea() {
    const double* f = abfrel->areaFactors;
    areaShare[0] = f[ownIndex];
    for (int k = 1; k <= nOL + nSUM; ++k) {
        double share = 0;
        if (k <= nOL) {
            const int i = IndexOf(tributaryCode[static_cast<std::size_t>(k)]);
            // A tributary code that leads back to this element adds nothing, because its area is
            // already in areaShare[0].
            share = i == ownIndex ? 0.0 : f[i];
        } else {
            for (const int i : ChannelIndices(k)) share += f[i];
        }
        areaShare[static_cast<std::size_t>(k)] = share;
    }
    double total = 0;
    for (int k = 0; k <= nOL + nSUM; ++k) total += areaShare[static_cast<std::size_t>(k)];
    // Written as a negation so that a NaN total is rejected as well as zero or a negative one. The
    // division below relies on it.
    if (!(total > 0)) {
        WriteEntry("FATAL: routing description of subbasin ", ownCode,
                   ": the subbasin and its tributaries have no area in the zone grid", "[end-entry]");
        throw 17;
    }
    for (int k = 0; k <= nOL + nSUM; ++k)
        areaShare[static_cast<std::size_t>(k)] = areaShare[static_cast<std::size_t>(k)] / total * areaDivisor;
    // This overwrites the entry that areaShare[0] was read from, since f points to the same array.
    // It has to come after the shares are computed.
    abfrel->areaFactors[ownIndex] = total;
    abfrel->areaDivisors[ownIndex] = areaDivisor;
    if (f[0] > 0) {
        // Entry 0 of the factors is no subbasin but the scale from factor to area: 0.01 with a
        // total of 80 gives 0.8.
        const double zoneArea = f[0] * total;
        if (std::fabs(area - zoneArea) > 0.001)
            WriteEntry("INFO: Basin ", ownCode, ": area in contr.file: ", area, " <-> zone-grid ", zoneArea,
                       " (adjusted to the latter)", "[end-entry]");
        // The element's water in mm is over this area, and the elements below
        // take it by the zone grid's areas: a control-file area that differs
        // at all (one rounded to four decimals, say) would make or lose the
        // difference of every reservoir release and inflow passed down.
        if (area != zoneArea) {
            // Runs while the member area still holds the old value; it is replaced only
            // afterwards.
            RescaleAbstractions(zoneArea);
            area = zoneArea;
        }
    }
}

// Converts m³/s into mm of water over an area in km², with the time step in minutes. The factor
// 0.06 combines 60 s per minute, 1000 mm per m and 1e6 m² per km²: 10 m³/s for 60 minutes over 36
// km² gives 10 * 0.06 * 60 / 36 = 1 mm. The area must not be zero.
double routingclass::DischargeToMm(double Q, double areaKm2, double timeStepIn) {
    return Q * 0.06 * timeStepIn / areaKm2;
}

double routingclass::MmToDischarge(double mm, double areaKm2, double timeStepIn) {
    return mm * areaKm2 * 16.6666667 / timeStepIn;
}

double routingclass::TracerMass(double concentration, double volume) { return concentration * volume; }

// Withdrawals may leave negative water in the channels (a debt the water
// after it pays back), and the balance storage may owe the water it filled
// gaps with: such water owes its solute, so it mixes with its sign. Weighed
// by its size it would dilute the water paying it back instead of taking
// that solute from it, and the solute would be lost.
double routingclass::MixConcentration(double c1, double c2, double w1, double w2) {
    // A debt of 2 at concentration 10 mixed with 5 of water at 4 leaves 3 at (-20 + 20) / 3 = 0.
    // When the volumes cancel, 0 is returned instead of dividing by zero.
    const double sum = w1 + w2;
    return sum == 0 ? 0.0 : (c1 * w1 + c2 * w2) / sum;
}

// The lost water leaves its solute behind: 100 at concentration 2 losing 20 becomes 200 / 80 =
// 2.5. If everything is lost, the result is 0.
double routingclass::EnrichConcentration(double concentration, double volume, double loss) {
    return volume == loss ? 0.0 : concentration * volume / (volume - loss);
}

// Entry 0 of the series is ignored, and a must be at least 1 because series[1] is read
// unconditionally.
double routingclass::MaxOfSubIntervals(const double* series) {
    double m = series[1];
    for (int s = 2; s <= a; ++s) m = std::max(m, series[s]);
    return m;
}

routingclass::~routingclass() = default;

namespace {

// A missing value in an inflow file counts as no inflow.
double InflowValue(const TimeSeriesTable& table, std::int64_t column) {
    const double v = table.GetValue(column);
    return IsMissingTableValue(v) ? 0.0 : v;
}

}  // namespace

// Takes the channel number k, not the inflow number, and silently ignores a k outside the inflow
// channels. Mode 1 keeps the constant and mode 4 opens a file; other modes start at zero. The file
// settings are stored because RewindInflows opens the file again from them.
void routingclass::SetInflow(int k, int number, int mode, const std::string& file, int startRow, double constant,
                             int column) {
    const int z = k - nOL - nSUM;
    if (z < 1 || z > nZL) return;
    const auto Z = static_cast<std::size_t>(z);
    inflowNumber[Z] = number;
    inflowMode[Z] = mode;
    inflowConstant[Z] = mode == 1 ? constant : 0.0;
    inflowValue[0][Z] = inflowConstant[Z];
    if (mode != 4) return;

    inflowFiles[Z] = file;
    inflowStartRow[Z] = startRow;
    inflowColumn[Z] = column;
    OpenInflowFile(z);
}

void routingclass::OpenInflowFile(int z) {
    const auto Z = static_cast<std::size_t>(z);
    const std::string& file = inflowFiles[Z];
    const int startRow = inflowStartRow[Z];
    const int column = inflowColumn[Z];
    auto table = std::make_unique<TimeSeriesTable>();
    const int linesBefore = table->Open(file, 0, 100000);
    const int state = table->GetState();
    if (state == TimeSeriesTable::openFailed || state == TimeSeriesTable::readError) {
        WriteEntry("FATAL: error opening ", file, " for inflow ", z, "[end-entry]");
        throw 37;
    }
    int count = linesBefore;
    table->SetRow(-1);
    while (count < startRow - 1) {
        table->NextRow();
        if (table->GetState() == TimeSeriesTable::pastEnd) {
            WriteEntry("FATAL: error searching in ", file, " for row ", startRow, "\nactual reached row: ", count - 1,
                       "[end-entry]");
            throw 38;
        }
        ++count;
    }
    table->SetRow(-1);
    for (;;) {
        table->NextRow();
        if (table->GetState() == TimeSeriesTable::pastEnd) {
            WriteEntry("FATAL: starting date ", startDay, ".", startMonth, ".", startYear, ", ", startHour, ":",
                       startMinute, " h in ", file, " not found (search started at row ", startRow, ")",
                       "[end-entry]");
            throw 38;
        }
        int y, mo, d, h, mi;
        table->GetDate(y, mo, d, h, mi);
        // Years up to 999 are taken as offsets from 1900, so 85 means 1985 and 101 means 2001.
        // ReadInflows applies the same rule, and the two must stay alike.
        if (y <= 999) y += 1900;
        // The start must match to the minute; a row close to it is not accepted.
        if (y == startYear && mo == startMonth && d == startDay && h == startHour && mi == startMinute) break;
    }
    // The description names the column of the discharge, counted with the
    // four date columns; the tracer values follow it.
    const int first = std::max(0, column - 5);
    // Column 7 with two tracers gives first = 2, reads data columns 2 to 4 and so needs five. The
    // second condition matters for columns below 5, where first is held at 0 and the first
    // condition alone would ask for too few.
    if (table->GetColumnCount() < column - 4 + nt || table->GetColumnCount() < first + 1 + nt) {
        WriteEntry("FATAL: there is not the required number of columns in ", file, " for reading ZL[", z,
                   "] and the follwoing ", nt, " tracer values starting from column ", column, "[end-entry]");
        throw 38;
    }
    inflowFirstColumn[Z] = first;
    for (int t = 0; t <= nt; ++t) inflowValue[static_cast<std::size_t>(t)][Z] = InflowValue(*table, first + t);
    // The table stays on the start row: the first step reads it.
    table->MoveRow(-1);
    // Handed over only at the end, so a throw above leaves the previous table in place.
    inflowTables[Z] = std::move(table);
}

// Returns the inputs to the start date for another run. File inflows go through the full opening
// and date search again, so this can throw the same codes as SetInflow.
void routingclass::RewindInflows() {
    for (int z = 1; z <= nZL; ++z)
        if (inflowMode[static_cast<std::size_t>(z)] == 4 && inflowTables[static_cast<std::size_t>(z)]) OpenInflowFile(z);
    for (const auto& abstraction : abstractions)
        if (abstraction) abstraction->RewindInput();
}

void routingclass::ReadInflows(double** stepFlows, long year, long month, long day, long hour, long minute) {
    // Constant inflows are converted once when the flow arrays are bound and
    // internal ones are filled by their abstraction; only file inflows are read
    // per step.
    for (int z = 1; z <= nZL; ++z) {
        const auto Z = static_cast<std::size_t>(z);
        if (inflowMode[Z] != 4 || !inflowTables[Z]) continue;
        TimeSeriesTable& table = *inflowTables[Z];
        // Moves first and reads afterwards, which is why OpenInflowFile leaves the table one row
        // before the start date.
        table.NextRow();
        if (table.GetState() == TimeSeriesTable::pastEnd) {
            WriteEntry("FATAL: error reading from ", inflowFiles[Z], " (or from its buffer) for inflow ",
                       inflowNumber[Z], "\nreached end of file!", "[end-entry]");
            throw 39;
        }
        int y, mo, d, h, mi;
        table.GetDate(y, mo, d, h, mi);
        if (y <= 999) y += 1900;
        // Each step consumes exactly one row, so a file with a gap, a repeated row or another time
        // step stops the run here instead of shifting the inflow in time.
        if (y != year || mo != month || d != day || h != hour || mi != minute) {
            WriteEntry("FATAL: error comparing dates in ", inflowFiles[Z], ":\n     read: ", y, ".", mo, ".", d, ", ",
                       h, ":", mi, " h,\nshould be: ", year, ".", month, ".", day, ", ", hour, ":", minute, " h.\n",
                       "[end-entry]");
            throw 36;
        }
        const int first = inflowFirstColumn[Z];
        const int i = nSub + inflowNumber[Z];
        for (int t = 1; t <= nt; ++t) stepFlows[t][i] = InflowValue(table, first + t);
        // Discharge becomes mm over the catchment area of the inflow's own channel, so that area
        // must be set before the first step. Tracer values are passed on unconverted.
        stepFlows[0][i] = DischargeToMm(InflowValue(table, first), catchmentArea[static_cast<std::size_t>(nOL + nSUM + z)],
                                        timeStepMinutes);
    }
}

void routingclass::SetIrrigationRecords(ZoneSum* records) { irrigationRecords = records; }

// Keeps the caller's pointer, so the records must outlive their use here; null switches the
// records off. Area and channel are entered first because FillRecordsFrom computes the discharge
// from r.area. Subbasins joined in a sum channel all get that channel's area and number.
void routingclass::SetRiverStorageRecords(RiverStorageRecord* records, int number, double* const* river) {
    riverRecords = records;
    elementNumber = number;
    if (riverRecords == nullptr) return;
    for (int k = 1; k <= nOL + nSUM; ++k)
        for (const int i : ChannelIndices(k)) {
            RiverStorageRecord& r = riverRecords[i];
            r.area = catchmentArea[static_cast<std::size_t>(k)];
            r.routingElement = elementNumber;
            r.channel = k;
        }
    // The river as the set-up left it: re-infiltration in the first step of a
    // cold start sees this discharge, not a dry channel.
    FillRecordsFrom(river != nullptr ? river : S);
}

void routingclass::FillRiverStorageRecords() { FillRecordsFrom(S); }

// Inflow channels are left out, as they have no subbasin record. The withdrawals go back to zero
// with every fill, so anything that needs them must read them before the next one.
void routingclass::FillRecordsFrom(double* const* river) {
    if (riverRecords == nullptr || river == nullptr) return;
    for (int k = 1; k <= nOL + nSUM; ++k)
        for (const int i : ChannelIndices(k)) {
            RiverStorageRecord& r = riverRecords[i];
            // Copies at most ten quantities, water and nine tracers, however large nt is.
            for (int t = 0; t <= nt && t < 10; ++t) r.routedFlow[t] = river[t][i];
            r.discharge = MmToDischarge(river[0][i], r.area, timeStepMinutes);
            // The velocity comes from the channel's table, at the row GetTableRow selects for the
            // current water flow, so the tables must be filled by then.
            r.velocity =
                tables[static_cast<std::size_t>(k)].v[static_cast<std::size_t>(GetTableRow(k, river[0][i]))];
            r.withdrawal = 0;
            r.meanWithdrawal = 0;
        }
}

// Stores the pointers without copying the arrays, which remain the caller's.
void routingclass::SetMaxIrrigationArrays(double** maxIrrigation, double** maxIrrigationFromReservoirsIn) {
    maxirrig = maxIrrigation;
    maxirrigFromReservoirs = maxIrrigationFromReservoirsIn;
}

void routingclass::SetIrrigationTaken(char* taken) { irrigationTaken = taken; }

void routingclass::FlushOutputs() {
    FlushAbstractionOutputs();
    FlushReservoirOutputs();
}

// Writes one log entry piece by piece, closed by the end marker after the reservoirs. Abstractions
// and reservoirs are flushed while their objects still exist and cleared afterwards. Once this has
// run, the tables and outlet series are empty, so no step or record filling may follow.
void routingclass::DeleteModule() {
    WriteEntry(" free memory TG ", ownCode);
    for (int k = 1; k <= ChannelCount(); ++k) {
        if (k <= nOL + nSUM) {
            WriteEntry(", OL ", k, " (Subb. ", tributaryCode[static_cast<std::size_t>(k)]);
            const auto& list = sumCodes[static_cast<std::size_t>(k)];
            for (std::size_t m = 1; m < list.size(); ++m) WriteEntry(", ", list[m]);
            WriteEntry(")");
        } else {
            WriteEntry(", (only ZL's)");
        }
    }
    WriteEntry(", --> ZLs...");
    for (int z = 1; z <= nZL; ++z) WriteEntry(" ", inflowNumber[static_cast<std::size_t>(z)]);
    WriteEntry(", --> ALs...");
    FlushAbstractionOutputs();
    // The size is cast to int before 1 is subtracted, so an empty list gives -1 and the loop is
    // skipped instead of wrapping around.
    for (int n = 1; n <= static_cast<int>(abstractionNumber.size()) - 1; ++n)
        WriteEntry(" ", abstractionNumber[static_cast<std::size_t>(n)]);
    abstractions.clear();
    WriteEntry(", --> SPs...");
    FlushReservoirOutputs();
    for (int n = 1; n <= nSP; ++n) WriteEntry(" ", reservoirNumber[static_cast<std::size_t>(n)]);
    reservoirs.clear();
    WriteEntry(" Rest... ok", "[end-entry]");
    flowStore.clear();
    tables.clear();
    outlet.clear();
    work.clear();
    modelobject::DeleteModule();
}

}  // namespace fluvor
