/*
 * Builds the rules of the section from their blocks and applies them at each time step. The
 * constructor reads the blocks into one list that holds both kinds of rule, and Assimilate walks
 * it twice: grid rules on every process, then reservoir rules on process 0, whose ponding water is
 * sent on to the other processes' lake cells. SetRunStep reaches only rules that already exist and
 * counts from the next step applied.
 */
#include "app/data_assimilation.h"

#include <cmath>
#include <string>

#include "app/braced_block.h"
#include "app/data_assimilation_grid_entity.h"
#include "app/data_assimilation_reservoir_entity.h"
#include "app/optional_section.h"
#include "framework/diag_writer.h"
#include "gridio/row_distribution.h"
#include "gridio/row_exchange.h"

namespace fluvor {

namespace {

const char* const kSection = "data_assimilation";
// A failure without a code of its own, such as the control file ending inside
// a rule block.
constexpr int kUnexpectedFailure = 103;

// Runs as the argument of the base's constructor, so errorCode is cleared before the base can fail
// and a code set later is not wiped.
ModuleContext AssimilationContext(int& errorCode, const ModuleContext& context) {
    errorCode = 0;
    ModuleContext own = WithOptionalSection(context);
    own.sectionName = kSection;
    return own;
}

}  // namespace

// The base may fail before this object exists; the function try block still
// reports its code through errorCode. Channel routing alone has no states to
// overwrite: routing-only mode keeps the module off.
data_assimilation::data_assimilation(const ModuleContext& context, int& errorCode, int subStepCountIn,
                                     const ReservoirList* reservoirsIn, std::int64_t* lakeCellsPerMPIRankIn) try
    : teilmodellklasse(AssimilationContext(errorCode, context)),
      subStepCount(subStepCountIn),
      reservoirs(reservoirsIn),
      lakeCellsPerMPIRank(lakeCellsPerMPIRankIn) {
    if (context.routingOnly) flowControl = 0;
    if (flowControl == 0) {
        controlFile.Close();
        return;
    }
    // Failures in here leave a finished object with errorCode set, and the control file is still
    // closed below.
    try {
        ReadRules(context);
    } catch (int code) {
        errorCode = code;
    } catch (const std::exception& e) {
        errorCode = RefuseBlock(writer, kSection, e, kUnexpectedFailure);
    }
    controlFile.Close();
} catch (int code) {
    // A constructor's function try block rethrows at its end, so the caller gets the exception as
    // well as the code.
    errorCode = code;
}

void data_assimilation::ReadRules(const ModuleContext& context) {
    *writer << "file dataassim, compiled at " << __DATE__ << ", " << __TIME__ << "[end-entry]";
    // Must come before the rules are built: a grid rule copies mpiRegions in its constructor and,
    // when it is null, counts every basin cell as its own.
    if (FindGrid("MPIRegions", true) != 0) {
        mpiRegions = (*gridTable)[GetGridIndex("MPIRegions")].grid;
        mpiStripTable = (*gridTable)[GetGridIndex("MPIHelper")].grid;
    }
    scratch1 = std::string("[") + kSection + "]";
    FindSection(scratch1, true);
    int ignoredSwitch = 0;
    double ignoredInterval = 0;
    ReadValue(controlFile, "%d", &ignoredSwitch, "", scratch2);
    ReadValue(controlFile, "%lf", &ignoredInterval, "", scratch2);
    ReadValue(controlFile, "%d", &ruleCount, "number of data-assimilation rules ", scratch2);

    const int stepLength = static_cast<int>(std::trunc(timeInterval));
    // ruleCount counts blocks, so the list can end up shorter than it.
    for (int i = 0; i < ruleCount; ++i) {
        const std::string block = ReadBracedBlock(controlFile);
        // Matches from the first character on: " grid" with a leading blank is not taken.
        if (block.rfind("grid", 0) == 0) {
            rules.push_back(std::make_unique<data_assimilation_grid_entity>(
                *this, writer, block, gridTable, ncols, xll, yll, cellsize, minToIntEnd, nrows, firstOwnRow,
                lastOwnRow, context.startMinute, context.startHour, context.startDay, context.startMonth,
                context.startYear, stepLength));
        } else if (block.rfind("reservoir", 0) == 0) {
            // Looked up ahead of the process test below, because every process needs the indices
            // for the scatter in Assimilate.
            if (pondingStorageIndex == 0) {
                pondingStorageIndex = GetGridIndex("ponding_storage");
                lakeCodesIndex = GetGridIndex("lake_codes");
            }
            // The block is already read, so the next one is found at the same place on every
            // process.
            if (processNumber != 0) continue;
            static const ReservoirList kNoReservoirs;
            rules.push_back(std::make_unique<data_assimilation_reservoir_entity>(
                *this, writer, block, gridTable, ncols, xll, yll, cellsize, minToIntEnd, nrows, firstOwnRow,
                lastOwnRow, context.startMinute, context.startHour, context.startDay, context.startMonth,
                context.startYear, stepLength, reservoirs ? *reservoirs : kNoReservoirs));
        }
        // A block that begins with anything else is not a rule.
    }
    // Reached only when no block has thrown.
    SetInitialised(1);
}

// Counts of {5, 0, 2} give true, {5, 0, 0} false.
bool data_assimilation::LakeCellsBeyondFirstProcess() const {
    if (!lakeCellsPerMPIRank) return false;
    for (int p = 1; p < processCount; ++p)
        if (lakeCellsPerMPIRank[p] > 0) return true;
    return false;
}

void data_assimilation::Assimilate(long minute, long hour, long day, long month, long year) {
    if (flowControl == 0) return;
    SetStepTime(minute, hour, day, month, year);
    // Each grid rule sums over all processes when it applies an entry, so the processes must walk
    // these rules in the same order.
    for (const auto& rule : rules)
        if (rule->kind == "grid") rule->Apply(minute, hour, day, month, year);
    if (processNumber == 0)
        for (const auto& rule : rules)
            if (rule->kind == "reservoir") rule->Apply(minute, hour, day, month, year);
    // Process 0 set the ponding water of every lake; the other processes'
    // lake cells get theirs. Nothing is sent when process 0 holds them all.
    if (pondingStorageIndex > 0 && LakeCellsBeyondFirstProcess())
        MPIScatterCellValues(*this, pondingStorageIndex, lakeCodesIndex, lakeCellsPerMPIRank);
}

// With 60, a step at 12:00 takes entries dated after 11:00 and up to 12:00.
void data_assimilation::SetRunStep(int minutes) {
    for (const auto& rule : rules) rule->runStepMinutes = minutes;
}

void data_assimilation::Flush() {}

void data_assimilation::DeleteTracerGrids() {}

// The rules point to this module and its grid table, so they go before the base is taken down.
void data_assimilation::DeleteModule() {
    rules.clear();
    teilmodellklasse::DeleteModule();
}

// Also makes the next step count as a first one, so entries dated before it are passed over
// without a warning.
void data_assimilation::RewindLists() {
    for (const auto& rule : rules) rule->RewindList();
}

}  // namespace fluvor
