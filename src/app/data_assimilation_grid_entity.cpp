#include "app/data_assimilation_grid_entity.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string_view>

#include "app/braced_block.h"
#include "app/data_assimilation.h"
#include "framework/diag_writer.h"
#include "framework/exact_sum.h"
#include "framework/grid_list_cell.h"
#include "framework/grid_table.h"
#include "framework/key_spelling.h"
#include "framework/record_date.h"
#include "framework/key_value_block.h"
#include "framework/missing_value.h"
#include "framework/out_of_range.h"
#include "framework/regular_file.h"
#include "framework/string_helpers.h"
#include "framework/thread_share.h"
#include "gridio/row_exchange.h"
#include "meteo/meteo_input_files.h"
#include "snow/schneemodellklasse.h"

namespace fluvor {

namespace {

constexpr int kOtherFailure = 1299;
constexpr int kListFailure = 1200;
const char* const kRule = "FATAL: \n---------------------- error in data assimilation model ------------------- \n";
const char* const kRuleEnd = "\n-----------------------------------------------------------------------\n";
const char* const kNotAvailable = " not available as grid in the actual model configuration";
const char* const kGlacierHint = "\nset \"weighing-by-glacierized-fraction\" to false when glacier model is inactive ";

// The snow storages a grid may replace directly: a rule on one of them, or one
// that shares its observation out into them, puts water into the snow.
bool IsSnowStorage(const std::string& name) {
    for (const char* storage : {"snowstorage_solid", "snowstorage_liquid", "snow_storage_total",
                                "TotalSnowStorage_onGlacier", "SolidSnowStorage_onGlacier",
                                "LiquidSnowStorage_onGlacier"})
        if (name == storage) return true;
    return false;
}

// The sums of one observation over the process's cells of the basin, each
// cell weighed by its relative area as the statistics weigh it.
enum AssimilationSum { kBasin, kSnow, kGlacierSnow, kCount };


}  // namespace

data_assimilation_grid_entity::data_assimilation_grid_entity(
    data_assimilation& ownerIn, DiagWriter* writerIn, const std::string& block, GridTable* gridTableIn, int ncolsIn,
    double xllIn, double yllIn, double cellsizeIn, double minToIntEndIn, int nrowsIn, int firstOwnRowIn,
    int lastOwnRowIn, long startMinuteIn, long startHourIn, long startDayIn, long startMonthIn, long startYearIn,
    int stepLengthIn)
    : data_assimilation_entity(ownerIn, writerIn, block, gridTableIn, ncolsIn, xllIn, yllIn, cellsizeIn,
                               minToIntEndIn, nrowsIn, firstOwnRowIn, lastOwnRowIn, startMinuteIn, startHourIn,
                               startDayIn, startMonthIn, startYearIn, stepLengthIn) {
    kind = "grid";
    try {
        Construct();
    } catch (int) {
        throw;
    } catch (const std::exception& e) {
        throw RefuseBlock(writer, "data_assimilation", e, kOtherFailure);
    }
}

int data_assimilation_grid_entity::RequireGrid(const std::string& gridName, int code, const char* hint,
                                               double**& grid) {
    const int index = owner->FindGrid(gridName, true);
    if (index == 0) {
        *writer << kRule << "entity " << gridName << kNotAvailable << hint << kRuleEnd << "[end-entry]";
        throw code;
    }
    grid = (*gridTable)[index].grid;
    return index;
}

void data_assimilation_grid_entity::Construct() {
    const std::string asRead = ruleText;
    std::string block = ruleText;
    ruleText = GetBracedText(block);
    RefuseKeyInOtherCase(writer, ruleText,
                         {"grid-ID", "listfilename", "options", "split-into-liquid-and-solid",
                          "weighing-by-glacierized-fraction", "default-liquid-percentage"},
                         "[data_assimilation]");
    ReadKeyString(ruleText, "grid-ID", targetName);
    targetIndex = RequireGrid(targetName, 1210, "", target);
    ReadKeyString(ruleText, "listfilename", listFileName);

    rowColumnRange = owner->rowColumnRange;
    zoneGrid = (*gridTable)[1].grid;
    mpiRegions = owner->mpiRegions;
    processNumber = owner->processNumber;
    nodata = owner->nodata;

    if (const std::size_t at = ruleText.find("options"); at != std::string::npos) {
        std::string rest = ruleText.substr(at);
        const std::string options = GetBracedText(rest);
        std::string word;
        ReadKeyString(options, "split-into-liquid-and-solid", word);
        splitLiquidSolid = word == "true";
        word.clear();
        ReadKeyString(options, "weighing-by-glacierized-fraction", word);
        weighGlacier = word == "true";
        if (splitLiquidSolid) {
            ReadKeyDouble(options, "default-liquid-percentage", defaultLiquidPercentage, {writer, kOtherFailure});
            // The observed total is shared out as this percentage and the
            // rest: beyond 0..100 one of the two storages turns negative.
            const double p = defaultLiquidPercentage;
            if (!(p >= 0 && p <= 100)) {
                // The block has just been read: its lines end before the
                // control file's current one.
                const auto linesBefore = [](const std::string& text, std::size_t end) {
                    return static_cast<long>(std::count(text.begin(), text.begin() + static_cast<long>(end), '\n'));
                };
                const long firstLine = owner->controlFile.LineNumber() - 1 - linesBefore(asRead, asRead.size());
                const std::size_t key = asRead.find("default-liquid-percentage");
                const long line = firstLine + linesBefore(asRead, key == std::string::npos ? 0 : key);
                *writer << "FATAL: "
                        << DescribeOutOfRange(ControlFilePlace(owner->controlFile.Path(), line),
                                              "[data_assimilation] default-liquid-percentage", p,
                                              "it must lie between 0 and 100")
                        << "[end-entry]";
                throw kOtherFailure;
            }
            liquidIndex = RequireGrid("snowstorage_liquid", 1211, "", liquid);
            solidIndex = RequireGrid("snowstorage_solid", 1212, "", solid);
        }
        if (weighGlacier) {
            glacierTotalIndex = RequireGrid("TotalSnowStorage_onGlacier", 1214, kGlacierHint, glacierTotal);
            glacierSolidIndex = RequireGrid("SolidSnowStorage_onGlacier", 1215, kGlacierHint, glacierSolid);
            glacierLiquidIndex = RequireGrid("LiquidSnowStorage_onGlacier", 1216, kGlacierHint, glacierLiquid);
            glacierizedIndex = RequireGrid("GlacierizedCells", 1214, kGlacierHint, glacierized);
            massBalanceIndex = owner->FindGrid("GlacierMassBalance", true);
        }
    }

    // A rule on the snow storages carries water: its observations are
    // amounts, and the snow it puts in is told (and, with layered snow,
    // reaches the layers).
    waterRule = splitLiquidSolid || IsSnowStorage(targetName);
    if (waterRule && !splitLiquidSolid) {
        if (const int index = owner->FindGrid("snowstorage_liquid", true)) liquid = (*gridTable)[index].grid;
        if (const int index = owner->FindGrid("snowstorage_solid", true)) solid = (*gridTable)[index].grid;
    }

    // A directory or a device would be read as an empty list or for ever.
    if (IsRegularFile(listFileName)) listFile.open(listFileName);
    if (!listFile.is_open()) {
        *writer << kRule << "error opening input list file " << listFileName
                << " for grid-type data assimilation in entity " << targetName << kRuleEnd << "[end-entry]";
        throw 1200;
    }
    std::string line;
    std::getline(listFile, line);
    std::string word;
    bool headingRead = true;
    for (double& value : headingValues)
        headingRead = headingRead && static_cast<bool>(listFile >> word >> word >> word >> word >> value);
    headingRead = headingRead && static_cast<bool>(listFile >> word >> word >> word >> word >> headingName);
    StopOnReadFailure();
    if (!headingRead) {
        *writer << "WARNING: data assimilation, " << RuleName() << ": the heading of the list file "
                << listFileName << " cannot be read; the rule applies no entries" << "[end-entry]";
        listEnded = true;
        return;
    }
    PositionList([] {});
    KeepStart();
}

data_assimilation_entity::EntryRead data_assimilation_grid_entity::ReadEntry() {
    // An entry is a line of year, month, day, hour and the grid's file;
    // blank lines are passed over. Its words are those of the meteorological
    // grid lists: in a line that holds a tab (a spreadsheet's table) each tab
    // ends a cell, and the grid's cell names its file, blanks and all.
    std::string line;
    std::streampos lineStart;
    std::vector<std::string_view> words;
    do {
        lineStart = listFile.tellg();
        if (!std::getline(listFile, line)) return listFile.eof() ? EntryRead::end : EntryRead::malformed;
        words = LineFields(line);
    } while (words.empty());
    long date[4] = {};
    for (std::size_t k = 0; k < 4; ++k) {
        std::istringstream word(k < words.size() ? std::string(words[k]) : std::string());
        if (!(word >> date[k])) return EntryRead::malformed;
    }
    if (words.size() < 5 || words[4].empty())
        RefuseEmptyGridNameCell(writer, listFileName, LineAt(lineStart), 5, kListFailure);
    entryYear = date[0];
    entryMonth = date[1];
    entryDay = date[2];
    entryHour = date[3];
    entryFileName = std::string(words[4]);
    entryLineStart = lineStart;
    return EntryRead::ok;
}

long data_assimilation_grid_entity::LineAt(std::streampos position) const {
    std::ifstream file(listFileName, std::ios::binary);
    long line = 1;
    for (std::streamoff k = 0; k < static_cast<std::streamoff>(position) && file; ++k)
        if (file.get() == '\n') ++line;
    return line;
}

void data_assimilation_grid_entity::SplitTotal(double total, double& solidStorage, double& liquidStorage,
                                               double liquidPercentage) {
    if (solidStorage > 0) {
        const double liquidShare = liquidStorage / (solidStorage + liquidStorage);
        liquidStorage = liquidShare * total;
        solidStorage = (1 - liquidShare) * total;
    } else {
        liquidStorage = liquidPercentage / 100 * total;
        solidStorage = (100 - liquidPercentage) / 100 * total;
    }
}

void data_assimilation_grid_entity::ApplyEntry() {
    const GridEntry& entry = (*gridTable)[targetIndex];
    target = entry.grid;
    const auto at = [this](int r, int c) { return static_cast<std::size_t>(r - 1) * ncols + (c - 1); };
    modelValues.resize(static_cast<std::size_t>(nrows) * ncols);
    observed.assign(modelValues.size(), 0);
    // Every row the grid holds here (absent rows have no pointer).
    for (int r = 1; r <= nrows; ++r)
        if (target[r]) std::copy(target[r] + 1, target[r] + ncols + 1, modelValues.begin() + at(r, 1));
    // Refilled in place: the models that hold the grid keep their pointer.
    try {
        owner->ReadGridFile(entryFileName, target, entry.fillCode, false, true, entry.defaultValue, false, true,
                            false, false);
    } catch (int) {
        // The reader names the file; where its name came from is the list's.
        *writer << "FATAL: data assimilation, " << RuleName() << ": the observed grid " << entryFileName
                << " cannot be read; it is named in " << listFileName << ", line " << LineAt(entryLineStart)
                << "[end-entry]";
        throw;
    }
    // With the lake model on, a lake cell holds no snow: the lake takes the
    // water its cells receive. Snow put there would be a store the run does
    // not go on with, so a rule on the snow storages leaves lake cells as
    // the model holds them.
    double** lakes = nullptr;
    if (waterRule && (owner->lakeCellsPerMPIRank || (owner->snowModel && owner->snowModel->lakeSwitch != 0)))
        if (const int index = owner->FindGrid("lake_codes", true)) lakes = (*gridTable)[index].grid;
    // A cell the observation leaves without a value keeps the model's: a
    // missing value is no amount to put into a storage, and neither is a
    // negative amount of snow. Outside the basin the model's value stays as
    // well: no process owns those cells, and a grid gathered from the
    // processes holds none there, so the whole grid is the same for any
    // number of processes.
    for (int r = 1; r <= nrows; ++r) {
        if (!target[r]) continue;
        for (int c = 1; c <= ncols; ++c) {
            const double v = target[r][c];
            if ((zoneGrid[r] && zoneGrid[r][c] == nodata) || (lakes && lakes[r] && lakes[r][c] > nodata)) {
                target[r][c] = modelValues[at(r, c)];
            } else if (IsMissingValue(v, nodata) || (waterRule && v < 0)) {
                if (!IsMissingValue(v, nodata)) observed[at(r, c)] = 2;
                target[r][c] = modelValues[at(r, c)];
            } else {
                observed[at(r, c)] = 1;
            }
        }
    }
    ApplyToCells();
}

bool data_assimilation_grid_entity::OwnBasinCell(int r, int c) const {
    if (zoneGrid[r][c] == nodata) return false;
    return !mpiRegions || static_cast<int>(mpiRegions[r][c]) == processNumber;
}

void data_assimilation_grid_entity::ApplyToCells() {
    const double p = defaultLiquidPercentage;
    const bool layered = waterRule && solid && liquid && owner->snowModel && owner->snowModel->IsLayeredSnowActive();
    // With dynamic glaciers the snow storages hold the snow of the land
    // beside the glacier, in mm of that land: a cell holds 1 - its glacierized
    // fraction of what they gain, as the snow beside the glaciers is counted.
    double** const glacierShare =
        owner->snowModel && owner->snowModel->glacierMethod > 10 ? owner->snowModel->glacierFraction : nullptr;
    double** area = owner->relCellArea;
    double** const massBalance = massBalanceIndex ? (*gridTable)[massBalanceIndex].grid : nullptr;
    // Exact sums per row, added in row order: the same amounts for any number
    // of threads and processes.
    std::vector<std::array<ExactZoneSum, kCount>> rows(static_cast<std::size_t>(std::max(0, lastOwnRow - firstOwnRow + 1)));
#pragma omp parallel for schedule(runtime) num_threads(ThreadsForRows(rowColumnRange, firstOwnRow, lastOwnRow, ncols))
    for (int r = firstOwnRow; r <= lastOwnRow; ++r) {
        auto& sums = rows[static_cast<std::size_t>(r - firstOwnRow)];
        const int first = rowColumnRange ? rowColumnRange[r].firstColumn : 1;
        const int last = rowColumnRange ? rowColumnRange[r].lastColumn : ncols;
        for (int c = first; c <= last; ++c) {
            if (!OwnBasinCell(r, c)) continue;
            const double w = area && area[r][c] > nodata ? area[r][c] : 1.0;
            sums[kBasin].area.Add(w);
            const char seen = observed[static_cast<std::size_t>(r - 1) * ncols + (c - 1)];
            if (seen == 2) sums[kSnow].weight.Add(1);
            if (seen != 1) continue;
            sums[kBasin].weight.Add(1);
            const double modelValue = modelValues[static_cast<std::size_t>(r - 1) * ncols + (c - 1)];
            sums[kGlacierSnow].area.Add((target[r][c] - modelValue) * w);
            if (!waterRule) continue;
            // The snow before: the storages as the model held them (a target
            // that is one of them has just been overwritten), as the
            // statistics and the balances count it.
            double before = 0;
            if (solid && liquid)
                before = (solid == target ? modelValue : solid[r][c]) + (liquid == target ? modelValue : liquid[r][c]);
            const double glacierBefore = weighGlacier ? glacierSolid[r][c] + glacierLiquid[r][c] : 0.0;
            if (splitLiquidSolid) {
                const double total = target[r][c];
                SplitTotal(total, solid[r][c], liquid[r][c], p);
                if (weighGlacier) {
                    SplitTotal(total, glacierSolid[r][c], glacierLiquid[r][c], p);
                    glacierTotal[r][c] = total;
                    const double f = glacierized[r][c];
                    if (f >= 1) {
                        liquid[r][c] = 0;
                        solid[r][c] = 0;
                    } else if (f <= 0) {
                        glacierTotal[r][c] = 0;
                        glacierLiquid[r][c] = 0;
                        glacierSolid[r][c] = 0;
                    }
                }
            }
            // With layered snow the layers are the snow the run goes on with
            // where the soil column runs (it writes the storages back from
            // them): they take the observed ice and water. The storages are
            // what the snow statistics count, and on the cells without a
            // column (wholly glacierized) the snow itself.
            if (layered) owner->snowModel->SetLayeredSnowWater(r, c, solid[r][c], liquid[r][c]);
            const double beside = glacierShare ? 1 - std::clamp(glacierShare[r][c], 0.0, 1.0) : 1.0;
            if (solid && liquid) sums[kSnow].value.Add((solid[r][c] + liquid[r][c] - before) * beside * w);
            if (weighGlacier) {
                // The snow on a glacier is the glacier's water, per area of
                // the glacier: its mass balance, which the glacier
                // statistics and the annual update read, takes in what the
                // observation moved, as the snow falling on it.
                const double change = glacierSolid[r][c] + glacierLiquid[r][c] - glacierBefore;
                if (massBalance && glacierized[r][c] > 0) massBalance[r][c] += change;
                const double f = std::clamp(glacierized[r][c], 0.0, 1.0);
                sums[kGlacierSnow].value.Add(change * f * w);
            }
        }
    }
    std::array<ExactZoneSum, kCount> total;
    for (const auto& sums : rows)
        for (int k = 0; k < kCount; ++k) total[static_cast<std::size_t>(k)].Add(sums[static_cast<std::size_t>(k)]);
    MPISumExactOverProcesses(*owner, total.data(), total.size());
    if (processNumber != 0) return;
    Report(total[kBasin].area.Value(), total[kBasin].weight.Value(), total[kSnow].weight.Value(),
           total[kSnow].value.Value(), total[kGlacierSnow].value.Value(), total[kGlacierSnow].area.Value());
}

void data_assimilation_grid_entity::Report(double basinArea, double observedCells, double negativeCells,
                                          double snowChange, double glacierSnowChange, double targetChange) const {
    const std::string date = CalendarDateText(entryYear, entryMonth, entryDay, entryHour, 0);
    if (negativeCells > 0)
        *writer << "WARNING: data assimilation, " << RuleName() << ", " << date << ": the observed grid "
                << entryFileName << " holds negative values in " << static_cast<long long>(negativeCells)
                << " cells of the basin; they are no observation, and those cells keep the model's value"
                << "[end-entry]";
    const auto mm = [basinArea](double sum) { return basinArea > 0 ? sum / basinArea : 0.0; };
    char amount[200];
    if (waterRule)
        std::snprintf(amount, sizeof amount, "the snow cover took %+.6f mm over the basin", mm(snowChange));
    else
        std::snprintf(amount, sizeof amount, "the mean of %s over the basin changed by %+.6g", targetName.c_str(),
                      mm(targetChange));
    *writer << "INFO: data assimilation, " << RuleName() << ", " << date << ": " << entryFileName
            << " observed in " << static_cast<long long>(observedCells) << " cells of the basin; " << amount;
    if (waterRule && weighGlacier) {
        std::snprintf(amount, sizeof amount, "%+.6f mm", mm(glacierSnowChange));
        *writer << ", the snow on its glaciers " << amount << " (by their share of each cell)";
    }
    *writer << "[end-entry]";
}

}  // namespace fluvor
