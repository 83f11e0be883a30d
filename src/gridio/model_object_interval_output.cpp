// The interval output of modelobject: what is written of a registered grid or
// stack, and when, following the digits of its write code. Every step the
// interval grids are accumulated; the date of the step decides whether the
// field, a sum, a mean, the minimum, the maximum or a vegetation-period grid
// is due, under which name, and which accumulation starts again.
#include <optional>
#include <string>

#include "framework/model_object.h"
#include "framework/state_file_draft.h"
#include "gridio/dated_output_names.h"
#include "gridio/grid_file_writer.h"
#include "gridio/grid_io_report.h"
#include "gridio/interval_ends.h"
#include "gridio/interval_grids.h"
#include "gridio/model_object_io_support.h"
#include "gridio/netcdf_grid_writer.h"
#include "gridio/row_distribution.h"
#include "gridio/row_exchange.h"

namespace fluvor {

namespace {

constexpr int kMissingGridCode = 33;

bool InTable(const modelobject& object, int n) { return object.gridTable && n >= 1 && n <= GridTable::kFull; }

bool HasWriteCode(const GridEntry& e) {
    return e.writeOnes != 0 || e.writeTens != 0 || e.writeMin != 0 || e.writeMax != 0 || e.writeVegPeriod != 0;
}

bool WritesDatedStack(const GridEntry& e) { return e.stack && e.fileName && (e.writeOnes == 2 || e.writeOnes == 5); }

// The decomposition grids, bound on first use when they are registered.
void BindDecomposition(modelobject& object) {
    const auto bind = [&](double**& member, const char* gridName) {
        if (member) return;
        if (const int index = object.FindGrid(gridName, true)) member = (*object.gridTable)[index].grid;
    };
    bind(object.mpiRegions, "MPIRegions");
    bind(object.mpiStripTable, "MPIHelper");
}

CountedCells CountedCellsOf(const modelobject& object, const GridEntry& e, bool distributed) {
    CountedCells cells;
    cells.firstRow = e.firstRow < 1 ? 1 : e.firstRow;
    cells.lastRow = e.lastRow > object.nrows ? object.nrows : e.lastRow;
    cells.ncols = object.ncols;
    cells.ranges = object.rowColumnRange;
    cells.reference = (*object.gridTable)[1].grid;
    cells.owners = distributed ? object.mpiRegions : nullptr;
    cells.ownNumber = object.processNumber;
    cells.nodata = object.nodata;
    return cells;
}

// Process 0 writes a grid whole.
void WriteWholeGrid(modelobject& object, const std::string& name, double** grid, bool distributed, bool masked) {
    // Several processes share the grid: process 0 writes a whole copy.
    const GatheredGrid whole(object, distributed ? GatherWholeGrid(object, grid) : nullptr);
    if (object.processNumber != 0) return;
    if (whole.get()) grid = whole.get();
    WriteOwnCellsOfGrid(object, name, grid, masked, distributed && !whole.get() ? OwnersToMask(object) : nullptr);
}

// The sum or mean a tens digit asks for and whether its interval ends now:
// 1 to 4 sums, 5 to 8 means, over the run, a year, a month or a day.
struct SumOutput {
    IntervalOutput output = IntervalOutput::RunSum;
    bool mean = false;
    bool due = false;
};

SumOutput SumOutputOf(int tens, const IntervalEnds& ends) {
    if (tens < 1 || tens > 8) return {};
    constexpr IntervalOutput kSums[] = {IntervalOutput::RunSum, IntervalOutput::YearSum, IntervalOutput::MonthSum,
                                        IntervalOutput::DaySum};
    constexpr IntervalOutput kMeans[] = {IntervalOutput::RunMean, IntervalOutput::YearMean,
                                         IntervalOutput::MonthMean, IntervalOutput::DayMean};
    const bool ended[] = {ends.run, ends.year, ends.month, ends.day};
    const int period = (tens - 1) % 4;
    const bool mean = tens > 4;
    return {mean ? kMeans[period] : kSums[period], mean, ended[period]};
}

// The layer a grid's vegetation period belongs to: the text after "_Layer_" in
// its name up to the next '.', "1" without one.
std::string VegetationLayer(const std::string& baseFileName) {
    static const std::string kMarker = "_Layer_";
    const std::size_t at = baseFileName.find(kMarker);
    if (at == std::string::npos) return "1";
    const std::size_t from = at + kMarker.size();
    return baseFileName.substr(from, baseFileName.find('.', from) - from);
}

double** RequiredGrid(modelobject& object, const std::string& gridName) {
    double** grid = (*object.gridTable)[object.GetGridIndex(gridName)].grid;
    if (!grid)
        ReportFatal(object.writer, kMissingGridCode, "FATAL: ", gridName, " is registered without a grid, ",
                    object.name, " needs its values");
    return grid;
}

// Vegetation-period sums: accumulated inside the period, written (as means
// for the thousands digit 2) when the entry's write flag is set, restarted
// when its reset flag is set. Both flags are set elsewhere and cleared here.
void VegetationPeriodOutput(modelobject& object, GridEntry& e, const CountedCells& cells, bool distributed,
                            bool accumulateOnly, const OutputDate& date) {
    if (!e.vegStartGrid || !e.vegStopGrid || !e.vegDurationGrid) {
        const std::string layer = VegetationLayer(e.baseFileName.value_or(""));
        e.vegStartGrid = RequiredGrid(object, "VegetationStart" + layer);
        e.vegStopGrid = RequiredGrid(object, "VegetationStop" + layer);
        e.vegDurationGrid = RequiredGrid(object, "VegetationDuration" + layer);
    }
    AddVegetationPeriod(cells, e.grid, e.vegPeriodGrid, e.vegStartGrid, e.vegStopGrid);
    if (accumulateOnly) return;
    if (e.vegWriteFlag) {
        e.vegWriteFlag = 0;
        const bool mean = e.writeVegPeriod == 2;
        if (mean) DivideCountedByGrid(cells, e.vegPeriodGrid, e.vegDurationGrid);
        const std::string name =
            IntervalFileName(e.vegPeriodFileName, mean ? IntervalOutput::VegetationMean : IntervalOutput::VegetationSum,
                             date);
        WriteWholeGrid(object, name, e.vegPeriodGrid, distributed, true);
    }
    if (e.vegResetFlag) {
        ResetCounted(cells, e.vegPeriodGrid, 0, true);
        e.vegResetFlag = 0;
    }
}

// The date the netCDF records written while it lives carry (none: their
// index), cleared again however the write ends.
class DatedNetcdfRecords {
public:
    DatedNetcdfRecords(modelobject& object, const std::optional<OutputDate>& date)
        : netcdf(date ? &NetcdfWriterOf(object) : nullptr) {
        if (netcdf) netcdf->SetRecordDate(date);
    }
    ~DatedNetcdfRecords() {
        if (netcdf) netcdf->SetRecordDate(std::nullopt);
    }
    DatedNetcdfRecords(const DatedNetcdfRecords&) = delete;
    DatedNetcdfRecords& operator=(const DatedNetcdfRecords&) = delete;

private:
    NetcdfGridWriter* netcdf;
};

// The field itself, when the ones digit says it is due. runEndOnly: for a
// step already written, only what is due because the run ends with it.
void WriteField(modelobject& object, GridEntry& e, const IntervalEnds& ends, bool distributed, bool runEndOnly) {
    const std::string plain = e.baseFileName.value_or(e.fileName.value_or(""));
    bool due = true;
    bool dated = false;
    switch (e.writeOnes) {
        case 1: break;
        case 2: dated = true; break;
        case 3: due = ends.run; break;
        case 4: due = ends.day; break;
        case 5: due = ends.day; dated = true; break;
        case 6: due = ends.month; dated = true; break;
        case 7: due = ends.year; dated = true; break;
        case 8: break;
        default: return;
    }
    if (!due) return;
    if (runEndOnly) {
        const StateFileWrites state;
        if (ends.run && (e.writeOnes == 3 || dated)) WriteWholeGrid(object, plain, e.grid, distributed, false);
        return;
    }
    std::string name = plain;
    std::optional<OutputDate> recordDate;
    if (dated) {
        const OutputDate date = StepDateOf(object);
        const long repeat = NextRepeat(e.lastWriteDate, e.repeatCount, date, true);
        name = DatedGridName(plain, date, repeat, object.WriteNetcdfGrids);
        // A year's records share one netCDF file: each carries its date.
        if (object.WriteNetcdfGrids) recordDate = date;
    } else if (e.writeOnes == 8) {
        // The grid as it was loaded, holes filled, once.
        name += ".filled";
        e.writeOnes = 0;
    }
    {
        const DatedNetcdfRecords dating(object, recordDate);
        // Written at the end of the run only, the grid is state.
        const StateFileWrites state(e.writeOnes == 3);
        WriteWholeGrid(object, name, e.grid, distributed, false);
    }
    // The last state of the run also goes under the plain name.
    if (ends.run && name != plain) {
        const StateFileWrites state;
        WriteWholeGrid(object, plain, e.grid, distributed, false);
    }
}

// The part before the date of entry n's dated stack names. Two stacks whose
// shortened names coincide would overwrite each other's files: the stack of
// the earlier entry keeps the name, a later one has its entry number added
// ("soil-12"), announced by a WARNING at its first dated write.
std::string StackPrefix(modelobject& object, int n, bool firstWrite) {
    const GridTable& table = *object.gridTable;
    const std::string& fileName = *table[n].fileName;
    const std::string prefix = DatedStackPrefix(fileName);
    for (int i = 1; i < n; ++i) {
        const GridEntry& other = table[i];
        if (!WritesDatedStack(other) || DatedStackPrefix(*other.fileName) != prefix) continue;
        const std::string distinct = prefix + "-" + std::to_string(n);
        if (firstWrite)
            ReportEntry(object.writer, "WARNING: the dated names of stack ", fileName,
                        " would coincide with those of stack ", *other.fileName, "; its dated files are named ",
                        distinct, "_YYYYMMDD.HHH instead");
        return distinct;
    }
    return prefix;
}

}  // namespace

void WriteWholeStack(modelobject& object, const std::string& name, double*** stack, int lastLevel) {
    const GridFormat format =
        ChooseOutputFormat(object.WriteAsciiGrids, object.WriteDoubleGrids, object.WriteNetcdfGrids);
    // Process 0 writes ASCII and netCDF stacks from a whole copy; binary ones
    // of several processes are written by each for its own cells.
    const bool shared = IsBinary(format) && RowsAreDistributed(object);
    const GatheredStack whole(object, shared ? nullptr : GatherWholeStack(object, stack, lastLevel));
    WriteOwnCellsOfStack(object, name, whole.get() ? whole.get() : stack, lastLevel,
                         shared || whole.get() ? nullptr : OwnersToMask(object));
}

void WriteWholeGrid(modelobject& object, const std::string& name, double** grid) {
    // Several processes share the grid: process 0 writes a whole copy.
    const GatheredGrid whole(object, GatherWholeGrid(object, grid));
    if (object.processNumber != 0) return;
    WriteOwnCellsOfGrid(object, name, whole.get() ? whole.get() : grid, false,
                        whole.get() ? nullptr : OwnersToMask(object));
}

namespace {

// Minimum, maximum and the sums and means whose interval ends with the step.
// runEndOnly: for a step already written, only those over the run.
void WriteRunExtremesAndSums(modelobject& object, GridEntry& e, const IntervalEnds& ends, bool distributed,
                             bool runEndOnly) {
    const CountedCells cells = CountedCellsOf(object, e, distributed);
    const OutputDate date = StepDateOf(object);
    if (ends.run) {
        if (e.writeMin != 0 && e.minGrid)
            WriteWholeGrid(object, IntervalFileName(e.minFileName, IntervalOutput::Minimum, date), e.minGrid,
                           distributed, true);
        if (e.writeMax != 0 && e.maxGrid)
            WriteWholeGrid(object, IntervalFileName(e.maxFileName, IntervalOutput::Maximum, date), e.maxGrid,
                           distributed, true);
    }
    const SumOutput sum = SumOutputOf(e.writeTens, ends);
    const bool overRun = sum.output == IntervalOutput::RunSum || sum.output == IntervalOutput::RunMean;
    if (e.writeTens == 0 || !e.intervalGrid || !sum.due || (runEndOnly && !overRun)) return;
    if (sum.mean) DivideCounted(cells, e.intervalGrid, e.stepCount);
    // A day's, month's or year's sum is named after the day that ends, also
    // where the step that ends it is stamped 00 h of the next.
    WriteWholeGrid(object, IntervalFileName(e.intervalFileName, sum.output, overRun ? date : ends.endedDay),
                   e.intervalGrid, distributed, true);
    e.stepCount = 0;
    ResetCounted(cells, e.intervalGrid, 0, false);
}

}  // namespace

void modelobject::WriteIntervalOutput(int n, bool distributed, bool accumulateOnly) {
    if (!InTable(*this, n)) return;
    GridEntry& e = (*gridTable)[n];
    if (!HasWriteCode(e) || !e.grid) return;
    e.intervalWriter = this;
    BindDecomposition(*this);
    e.stepCount += 1;
    const CountedCells cells = CountedCellsOf(*this, e, distributed);
    const bool sums = e.writeTens != 0 && e.intervalGrid;
    const bool extremes = (e.writeMin != 0 && e.minGrid) || (e.writeMax != 0 && e.maxGrid);

    if (e.stack && !e.keepGridOverStack && e.levels >= 1 && (sums || extremes)) TakeStackLevel(cells, e.grid, e.stack);
    if (sums) AddToSum(cells, e.grid, e.intervalGrid);
    if (extremes) {
        UpdateExtremes(cells, e.grid, e.writeMin ? e.minGrid : nullptr, e.writeMax ? e.maxGrid : nullptr,
                       e.minMaxInitialised == 0);
        e.minMaxInitialised = 1;
    }
    const IntervalEnds ends = IntervalEndsOf(*this);
    // Named after the year of the day that ends, as the sums below.
    if (e.writeVegPeriod != 0 && e.vegPeriodGrid)
        VegetationPeriodOutput(*this, e, cells, distributed, accumulateOnly, ends.day ? ends.endedDay : StepDateOf(*this));

    WriteField(*this, e, ends, distributed, false);
    if (accumulateOnly) return;
    WriteRunExtremesAndSums(*this, e, ends, distributed, false);
}

void modelobject::WriteRegisteredStack(int n) {
    if (!InTable(*this, n)) return;
    GridEntry& e = (*gridTable)[n];
    if (!e.stack || !e.fileName) return;
    e.stackWriter = this;
    const IntervalEnds ends = IntervalEndsOf(*this);
    bool dated = false;
    switch (e.writeOnes) {
        case 1: break;
        case 2: dated = true; break;
        case 3: if (!ends.run) return; break;
        case 4: if (!ends.day) return; break;
        case 5: if (!ends.day) return; dated = true; break;
        default: return;
    }
    const int lastLevel = static_cast<int>(e.levels);
    if (!dated) {
        const StateFileWrites state(e.writeOnes == 3);
        WriteWholeStack(*this, *e.fileName, e.stack, lastLevel);
        return;
    }
    const OutputDate date = StepDateOf(*this);
    const bool firstWrite = e.lastWriteDate == std::array<long, 5>{};
    const std::string prefix = StackPrefix(*this, n, firstWrite);
    const long repeat = NextRepeat(e.lastWriteDate, e.repeatCount, date, false);
    WriteWholeStack(*this, DatedStackName(prefix, date, repeat), e.stack, lastLevel);
    if (ends.run) {
        const StateFileWrites state;
        WriteWholeStack(*this, *e.fileName, e.stack, lastLevel);
    }
}

void modelobject::WriteRunEndOutputs(GridTable& table) {
    for (int n = 1; n < GridTable::kFull; ++n) {
        GridEntry& e = table[n];
        // Each writer judges the end by its own step's date, as in the step.
        if (modelobject* writer = e.intervalWriter; writer && e.grid) {
            const IntervalEnds ends = IntervalEndsOf(*writer);
            WriteField(*writer, e, ends, true, true);
            WriteRunExtremesAndSums(*writer, e, ends, true, true);
        }
        if (modelobject* writer = e.stackWriter; writer && e.stack && e.fileName) {
            const IntervalEnds ends = IntervalEndsOf(*writer);
            const bool plainAtEnd = e.writeOnes == 2 || e.writeOnes == 3 || (e.writeOnes == 5 && ends.day);
            if (ends.run && plainAtEnd) {
                const StateFileWrites state;
                WriteWholeStack(*writer, *e.fileName, e.stack, static_cast<int>(e.levels));
            }
        }
    }
}

}  // namespace fluvor
