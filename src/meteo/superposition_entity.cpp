// One entity of the regional superposition: the reading of its block, the
// weighted sum of every step and its output.
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <string_view>

#include "framework/grid_table.h"
#include "framework/key_spelling.h"
#include "framework/row_column_range.h"
#include "framework/string_helpers.h"
#include "framework/thread_share.h"
#include "meteo/regional_superposition.h"

namespace fluvor {

namespace {

// Thrown as plain ints once the message has been reported, so code that handles these failures
// must catch int.
constexpr int kControlFileError = 17;
constexpr int kNoFreeGrid = 12;
constexpr int kRegionListError = 134;
constexpr int kWeightListError = 135;
const char* const kListDelimiters = "\n\t ;,";
const char* const kBlanks = " \t\r\n";

// A null writer turns the report off but not the failure: the throw after a fatal report still
// happens.
template <typename... Parts>
void Report(DiagWriter* writer, const Parts&... parts) {
    if (writer) (*writer << ... << parts);
}

// Yields an empty string for blank text, which the callers use to detect a missing name or value.
// Further words are dropped, so " out.grd  x" gives "out.grd".
std::string FirstWord(std::string_view text) {
    const std::size_t start = text.find_first_not_of(kBlanks);
    if (start == std::string_view::npos) return {};
    const std::size_t end = text.find_first_of(kBlanks, start);
    return std::string(text.substr(start, end == std::string_view::npos ? end : end - start));
}

}  // namespace

// Reads the "key = value;" settings of a block one after the other: each key
// is searched from just after the key read before it, so that the settings of
// the inputs are read in their order. A key counts where it is followed by
// its '=' (blanks between them allowed, none needed); the value runs from the
// '=' to the next ';' or to the end of the block.
class EntityKeyReader {
public:
    explicit EntityKeyReader(std::string textIn) : text(std::move(textIn)) {}

    // Finds the bare key text without asking for an '='. A key that is named but not assigned
    // therefore still enters the loop in ReadInputs and ends there in the fatal report.
    bool Contains(std::string_view key) const { return text.find(key, position) != std::string::npos; }

    // False when no setting of key follows.
    bool Next(std::string_view key, std::string& value) {
        // A hit without an '=' behind it, such as the key's text inside a file name, is passed
        // over and the search resumes one character later. On failure position stays where it was.
        for (std::size_t at = text.find(key, position); at != std::string::npos; at = text.find(key, at + 1)) {
            const std::size_t equals = text.find_first_not_of(kBlanks, at + key.size());
            if (equals == std::string::npos || text[equals] != '=') continue;
            const std::size_t semicolon = text.find(';', equals + 1);
            // For "weights = 1 2;" the '=' is at 8 and the ';' at 13, so four characters from 9
            // are taken: " 1 2". Blanks stay in, and callers split or trim them.
            value = text.substr(equals + 1, semicolon == std::string::npos ? semicolon : semicolon - equals - 1);
            position = at + key.size();
            return true;
        }
        return false;
    }

private:
    std::string text;
    std::size_t position = 0;
};

cSuperposition::cSuperposition(RegionalSuperposition& ownerIn, const std::string& entityTextIn)
    : owner(ownerIn), entityText(entityTextIn) {
    DiagWriter* const writer = owner.writer;
    // The closing brace is searched from behind the opening one, so a missing '{' leaves both
    // positions at npos and the single test below covers each case.
    const std::size_t open = entityText.find('{');
    const std::size_t close = open == std::string::npos ? open : entityText.find('}', open + 1);
    entityName = FirstWord(std::string_view(entityText).substr(0, open));
    if (open == std::string::npos || close == std::string::npos || entityName.empty()) {
        Report(writer, "FATAL: error in control file, an entity of section [", owner.name,
               "] is not a name followed by its settings in braces:\n", entityText, "[end-entry]");
        throw kControlFileError;
    }
    // The reader compares letters exactly, so a key in another case would go unseen; for an input
    // that would mean silently leaving it out. Hence this call comes before any key is read.
    RefuseKeyInOtherCase(writer, entityText.substr(open + 1, close - open),
                         {"entityinputgrid", "regions", "weights", "outputgrid", "writecode", "outputtable",
                          "statcode"},
                         "[" + owner.name + "]");
    // One reader serves the whole block and moves only forward. The inputs come first, so the four
    // output settings must stand behind the last input's weights, in the order in which they are
    // read below.
    EntityKeyReader keys(entityText.substr(open + 1, close - open));
    ReadInputs(keys);

    const auto setting = [&](const char* key) {
        std::string value;
        if (!keys.Next(key, value)) {
            Report(writer, "FATAL: error in control file, entity ", entityName, " of section [", owner.name,
                   "] has no setting \"", key, " = ...;\"", "[end-entry]");
            throw kControlFileError;
        }
        return value;
    };
    const auto unreadable = [&](const char* key, const std::string& value) {
        Report(writer, "FATAL: error in control file, entity ", entityName, " of section [", owner.name,
               "]: the value \"", value, "\" of ", key, " cannot be read", "[end-entry]");
        throw kControlFileError;
    };
    const auto word = [&](const char* key) {
        const std::string value = setting(key);
        std::string w = FirstWord(value);
        if (w.empty()) unreadable(key, value);
        return w;
    };
    const auto integer = [&](const char* key) {
        const std::string value = setting(key);
        int number = 0;
        if (!WholeInt(FirstWord(value), number)) unreadable(key, value);
        return number;
    };
    outputFileName = word("outputgrid");
    writeCode = integer("writecode");
    tableFileName = word("outputtable");
    statisticsCode = integer("statcode");

    // Claims the matrix and the table entry only after all settings have been read, so the throws
    // above have no grid to give back.
    RegisterOutput();
    // A constructor that throws never gets its destructor run, so the matrix and grid entry taken
    // by RegisterOutput must be released here before the exception goes on.
    try {
        // A run without a step of its own steps by its hourly data.
        const int stepMinutes = owner.minutesPerStep > 0 ? owner.minutesPerStep : 60;
        statistics.Open(owner, stepMinutes, tableFileName, statisticsCode, entityName, owner.name, 4,
                        owner.statisticsRegistry, owner.statisticsCapacity);
    } catch (...) {
        Release();
        throw;
    }
}

cSuperposition::~cSuperposition() {
    // Release sets output to null, so a matrix it has freed is not freed again. The owner must
    // still exist here, with the same row and column bounds as at allocation.
    if (output != nullptr) owner.free_matrix(output, owner.firstOwnRow, owner.lastOwnRow, 1, owner.ncols);
}

void cSuperposition::ReadInputs(EntityKeyReader& keys) {
    const auto read = [&](const char* key, std::string& value) {
        if (keys.Next(key, value)) return;
        Report(owner.writer, "FATAL: error in control file, entity ", entityName, " of section [", owner.name,
               "] has no setting \"", key, " = ...;\" for its input ", inputs.size() + 1, "[end-entry]");
        throw kControlFileError;
    };
    // Each pass consumes one input as the triple entityinputgrid, regions, weights in that order.
    // ReadWeights depends on the region codes that ReadRegions has just stored.
    while (keys.Contains("entityinputgrid")) {
        SuperpositionInput input;
        std::string value;
        read("entityinputgrid", value);
        input.gridName = FirstWord(value);
        input.gridIndex = owner.GetGridIndex(input.gridName);
        // The pointer is taken once, at construction. Superpose reads through this copy and does
        // not ask the table again.
        input.grid = (*owner.gridTable)[input.gridIndex].grid;
        read("regions", value);
        ReadRegions(value, input);
        read("weights", value);
        ReadWeights(value, input);
        inputs.push_back(std::move(input));
    }
    // Done after the loop, when inputs has stopped growing, because the weight pointers refer to
    // storage owned by its elements. Neither inputs nor its weight vectors may be changed
    // afterwards. Both arrays share the index k used in Superpose.
    for (const SuperpositionInput& input : inputs) {
        inputGrids.push_back(input.grid);
        inputWeights.push_back(input.weights.data());
    }
}

void cSuperposition::ReadRegions(const std::string& value, SuperpositionInput& input) {
    std::vector<std::string> fields;
    SplitString(value, kListDelimiters, fields, false);
    const int n = owner.regionCount;
    // Writes the start of an entry without "[end-entry]"; the Report that follows each call
    // completes it.
    const auto head = [&] {
        Report(owner.writer, "FATAL: \nerror reading regions in ", owner.name, " entity: ", entityName, ", inputgrid ",
               input.gridName);
    };
    // A region that should not contribute must still be listed, with weight 0, since the list has
    // to cover all regions of the grid.
    if (static_cast<int>(fields.size()) != n) {
        head();
        Report(owner.writer, "\nThe number of regions here (", static_cast<int>(fields.size()),
               ") does not equal the number of", "\nregions in the regiongrid (", n, ")\n", "[end-entry]");
        throw kRegionListError;
    }
    for (int p = 1; p <= n; ++p) {
        const std::string& field = fields[static_cast<std::size_t>(p - 1)];
        int code = 0;
        if (!WholeInt(field, code)) {
            head();
            Report(owner.writer, "\nregion on position ", p, " cannot be read as a region code: ", field, "\n",
                   "[end-entry]");
            throw kRegionListError;
        }
        // Position p must hold the code of rank p, which is what lets Superpose find a weight as
        // weights[rank - 1]. If codes 3, 7, 9 have ranks 1, 2, 3, the list "3 9 7" fails at
        // position 2 because 9 has rank 3.
        if (owner.RankOf(code) != p) {
            head();
            if (owner.RankOf(p) != 0)
                Report(owner.writer, "\nregion on position ", p, " in the region list should have value ",
                       owner.RankOf(p), "\nbut was read as ", code, "\nAll regions must be listet in ascending order here\n",
                       "regardless of their actual weight for this superposition instance\n", "[end-entry]");
            else
                Report(owner.writer, "\nregion on position ", p, " was read as ", code,
                       "\nThere is now region with this code in the region grid\n",
                       "\nOnly the region codes from the region grid must be listet in ascending order here\n",
                       "regardless of their actual weight for this superposition instance\n", "[end-entry]");
            throw kRegionListError;
        }
        input.regionCodes.push_back(code);
    }
}

void cSuperposition::ReadWeights(const std::string& value, SuperpositionInput& input) {
    std::vector<std::string> fields;
    SplitString(value, kListDelimiters, fields, false);
    // Weights pair with regions by position, so ReadRegions must have filled regionCodes first.
    if (fields.size() != input.regionCodes.size()) {
        Report(owner.writer, "FATAL: \nerror reading weights for regions in ", owner.name, " entity: ", entityName,
               ", inputgrid ", input.gridName, "\nThe number of regions (", static_cast<int>(input.regionCodes.size()),
               ") does not equal the number of weights (", static_cast<int>(fields.size()), ")\n", "[end-entry]");
        throw kWeightListError;
    }
    for (const std::string& field : fields) {
        double weight = 0;
        if (!WholeDouble(field, weight)) {
            Report(owner.writer, "FATAL: \nerror reading weights for regions in ", owner.name, " entity: ", entityName,
                   ", inputgrid ", input.gridName, "\nthe weight ", field, " cannot be read as a number\n",
                   "[end-entry]");
            throw kWeightListError;
        }
        // The sum and sign of the weights are not checked here, and nothing scales them to 1.
        input.weights.push_back(weight);
    }
}

void cSuperposition::RegisterOutput() {
    const int index = owner.gridTable->FirstFreeEntry();
    if (index >= GridTable::kFull) {
        Report(owner.writer, "FATAL: no free grid anymore, allowed number of grids is ", "1000", "!", "[end-entry]");
        throw kNoFreeGrid;
    }
    const int firstRow = owner.firstOwnRow, lastRow = owner.lastOwnRow, ncols = owner.ncols;
    output = owner.matrix(firstRow, lastRow, 1, ncols, owner.nrows);
    // Superpose skips cells outside the zones without writing them, so their no-data value is set
    // here once and has to last. Zone cells that belong to another process likewise keep this 0.
    for (int row = firstRow; row <= lastRow; ++row)
        for (int col = 1; col <= ncols; ++col)
            output[row][col] = owner.zoneGrid[row][col] == owner.nodata ? owner.nodata : 0.0;
    outputIndex = index;
    owner.RegisterGrid(index, outputFileName, output, nullptr, 0, entityName, writeCode, firstRow, lastRow);
}

void cSuperposition::Superpose(long minuteIn, long hourIn, long dayIn, long monthIn, long yearIn) {
    // The time is kept for WriteOutputs, which passes it to CompleteStep, so Superpose has to run
    // first in each step.
    minute = minuteIn;
    hour = hourIn;
    day = dayIn;
    month = monthIn;
    year = yearIn;
    statistics.writer->ResetZones();

    const RegionalSuperposition& o = owner;
    const int inputCount = static_cast<int>(inputs.size());
    const int n = o.regionCount;
    // Counts the leading levels that exist, at most three and at most the number of regions. With
    // two regions and three level grids, levels is 2.
    int levels = 0;
    while (levels < 3 && levels < n && o.levelRegions[levels] != nullptr) ++levels;
    double** const* const grids = inputGrids.data();
    const double* const* const weights = inputWeights.data();
    const double nodata = o.nodata;
    double** const zones = o.zoneGrid;
    double** const owners = o.mpiRegions;
    const double self = o.processNumber;
    const RowColumnRange* const columns = o.rowColumnRange;
    double** const out = output;
    // The first cell (in row order) whose region has no rank, for the warning.
    long firstUnranked = LONG_MAX;

#pragma omp parallel for schedule(runtime) \
    num_threads(ThreadsForRows(columns, o.firstOwnRow, o.lastOwnRow, o.ncols)) reduction(min : firstUnranked)
    for (int row = o.firstOwnRow; row <= o.lastOwnRow; ++row) {
        const int firstCol = columns ? columns[row].firstColumn : 1;
        const int lastCol = columns ? columns[row].lastColumn : o.ncols;
        for (int col = firstCol; col <= lastCol; ++col) {
            if (zones[row][col] == nodata || (owners && owners[row][col] != self)) continue;
            bool missing = false;
            // One input without data makes the whole cell no-data, even if that input's weight for
            // the region is 0.
            for (int k = 0; k < inputCount; ++k) missing = missing || grids[k][row][col] == nodata;
            if (missing) {
                out[row][col] = nodata;
                continue;
            }
            double sum = 0;
            // Adds value * region weight * level weight. With one input of 8, region weights 1 and
            // 0.5 and level weights 0.75 and 0.25, the sum is 8 * 1 * 0.75 + 8 * 0.5 * 0.25 = 7.
            for (int level = 0; level < levels; ++level) {
                const double code = std::trunc(o.levelRegions[level][row][col]);
                // Above the first level, a code that is not positive means no further region and
                // is skipped silently. On the first level it is still looked up and may trigger
                // the warning.
                if (level > 0 && !(code > 0)) continue;
                // The range is tested on the double before the cast and the lookup; a NaN fails it
                // too and gets rank 0.
                const int rank = code >= 0 && code <= o.maxRegionCode ? o.RankOf(static_cast<long>(code)) : 0;
                if (rank == 0) {
                    // Packs row and column into one number that sorts by row, then column. With
                    // 100 columns, row 7 and column 42 give 7 * 101 + 42 = 749; dividing by 101
                    // below returns 7, remainder 42.
                    firstUnranked = std::min(firstUnranked, static_cast<long>(row) * (o.ncols + 1) + col);
                    continue;
                }
                const double w = o.levelWeights[level][row][col];
                for (int k = 0; k < inputCount; ++k) sum += grids[k][row][col] * weights[k][rank - 1] * w;
            }
            out[row][col] = sum;
        }
    }
    // Reported after the parallel loop and once per entity, not in each step.
    if (firstUnranked != LONG_MAX && !unrankedWarned) {
        unrankedWarned = true;
        const int row = static_cast<int>(firstUnranked / (o.ncols + 1));
        const int col = static_cast<int>(firstUnranked % (o.ncols + 1));
        Report(o.writer, "WARNING: entity ", entityName, " of [", o.name, "]: cells whose region code is no region of ",
               "the region grid (first: row ", row, ", column ", col, ") get nothing from that region level",
               "[end-entry]");
    }
}

void cSuperposition::WriteOutputs() {
    owner.WriteIntervalOutput(outputIndex, true, false);
    // The step's cells must be added before CompleteStep closes it with the time stored by
    // Superpose.
    statistics.writer->AddGrid(ZoneGridCells{output, owner.zoneGrid, owner.zoneIndex, owner.rowColumnRange,
                                             owner.firstOwnRow, owner.lastOwnRow, owner.nodata, owner.mpiRegions,
                                             static_cast<double>(owner.processNumber)});
    statistics.writer->CompleteStep(year, month, day, hour, minute, 1);
}

void cSuperposition::FlushStatistics() {
    // The writer is null after Release, which makes a late flush harmless; Superpose and
    // WriteOutputs have no such test and must not be called then.
    if (statistics.writer) statistics.writer->Flush();
}

// Can be called repeatedly, as the null output marks the grid as already given back. The
// constructor also uses it to undo a failed start.
void cSuperposition::Release() {
    if (output != nullptr) {
        owner.free_matrix(output, owner.firstOwnRow, owner.lastOwnRow, 1, owner.ncols);
        output = nullptr;
        owner.FreeGrid(outputIndex);
        outputIndex = 0;
    }
    statistics.writer.reset();
    statistics.zones.clear();
}

}  // namespace fluvor
