/*
 * Sets the water level and stored volume of one reservoir to observed values from a dated list
 * file. Construction parses the rule text, finds the reservoir by its code, opens the list, passes
 * the headings and reads entries on until one is no longer before the reference time. From then on
 * the base class works through two overrides: ReadEntry fills the entry date and observedLevel,
 * and ApplyEntry hands that level to the reservoir. Both share the open list stream, so the
 * position one call leaves is where the next begins. Fatal problems during construction are
 * written to the log and thrown as int codes.
 */
#include "app/data_assimilation_reservoir_entity.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include "app/braced_block.h"
#include "app/data_assimilation.h"
#include "framework/diag_writer.h"
#include "framework/key_spelling.h"
#include "framework/key_value_block.h"
#include "framework/missing_value.h"
#include "framework/record_date.h"
#include "framework/regular_file.h"
#include "framework/string_helpers.h"
#include "routing/sp_class.h"

namespace fluvor {

namespace {

constexpr int kOtherFailure = 1299;
constexpr int kDateFormat = 1205;
const char* const kRule = "FATAL: \n---------------------- error in data assimilation model ------------------- \n";
const char* const kRuleEnd = "\n-----------------------------------------------------------------------\n";

// Fixed columns of a "bafu" line, counted from 0.
constexpr std::size_t kDateLength = 33;
// The level takes characters 39 to 48; a line that ends at or before column 39 counts as having a
// blank level.
constexpr std::size_t kLevelStart = 39;
constexpr std::size_t kLevelWidth = 10;

// The decimal integer in characters first .. first + width - 1 (0 when they
// hold no number).
long FieldNumber(const std::string& line, std::size_t first, std::size_t width) {
    // substr throws when first lies beyond the end of the line, so the caller checks the length
    // beforehand. A field that starts exactly at the end is empty and gives 0: a line of 33
    // characters passes the check and gets hour 0.
    const std::string field = line.substr(first, width);
    return std::strtol(field.c_str(), nullptr, 10);
}

}  // namespace

data_assimilation_reservoir_entity::data_assimilation_reservoir_entity(
    data_assimilation& ownerIn, DiagWriter* writerIn, const std::string& block, GridTable* gridTableIn, int ncolsIn,
    double xllIn, double yllIn, double cellsizeIn, double minToIntEndIn, int nrowsIn, int firstOwnRowIn,
    int lastOwnRowIn, long startMinuteIn, long startHourIn, long startDayIn, long startMonthIn, long startYearIn,
    int stepLengthIn, const ReservoirList& reservoirs)
    : data_assimilation_entity(ownerIn, writerIn, block, gridTableIn, ncolsIn, xllIn, yllIn, cellsizeIn,
                               minToIntEndIn, nrowsIn, firstOwnRowIn, lastOwnRowIn, startMinuteIn, startHourIn,
                               startDayIn, startMonthIn, startYearIn, stepLengthIn) {
    kind = "reservoir";
    // Needed before Construct, which already reads the first entries and uses nodata as the level
    // of a blank field.
    nodata = owner->nodata;
    try {
        Construct(reservoirs);
    } catch (int) {
        // An int is a code whose message has already been written, so it passes unchanged; other
        // standard exceptions are reported below under 1299.
        throw;
    } catch (const std::exception& e) {
        throw RefuseBlock(writer, "data_assimilation", e, kOtherFailure);
    }
}

void data_assimilation_reservoir_entity::Construct(const ReservoirList& reservoirs) {
    std::string block = ruleText;
    ruleText = GetBracedText(block);
    RefuseKeyInOtherCase(writer, ruleText,
                         {"lake-ID", "AverageWaterTable", "listfilename", "options", "format", "skiprows"},
                         "[data_assimilation]");
    ReadKeyInt(ruleText, "lake-ID", lakeId, {writer, kOtherFailure});
    // The first reservoir with the code wins, and null entries in the list are passed over.
    for (SP_class* candidate : reservoirs)
        if (candidate && candidate->reservoirCode == lakeId) {
            reservoir = candidate;
            break;
        }
    if (!reservoir) {
        *writer << kRule << "reservoir " << lakeId
                << " as defined for data assimilation not found in the actual model configuration" << kRuleEnd
                << "[end-entry]";
        throw 1220;
    }
    // All three conditions must hold: a spin-up is on, the reservoir has no lake cells, and the
    // grid lake_codes is found. The flag only keeps ApplyEntry from setting levels; the list is
    // still opened, checked and read.
    if (owner->spinUpSwitch != 0 && reservoir->GetLakeCellCount() == 0 && owner->FindGrid("lake_codes", true) != 0) {
        lakeOutsideSpinUp = true;
        *writer << "WARNING: data assimilation, reservoir rule of [data_assimilation] on lake " << lakeId
                << ": the spin-up ([SpinUp]) does not compute the lakes of [lake_model], and lake " << lakeId
                << " is computed as a reservoir without cells; its observed levels apply nothing in this run"
                << "[end-entry]";
    }
    ReadKeyDouble(ruleText, "AverageWaterTable", averageWaterTable, {writer, kOtherFailure});
    ReadKeyString(ruleText, "listfilename", listFileName);
    // The options are optional. Without them format stays empty and skipRows 0, and an empty
    // format is read as the free table, just like "fluvor". The search works on a copy, so
    // ruleText keeps its full text.
    if (const std::size_t at = ruleText.find("options"); at != std::string::npos) {
        std::string rest = ruleText.substr(at);
        const std::string options = GetBracedText(rest);
        format = "fluvor";
        ReadKeyString(options, "format", format);
        // Both names are looked for as substrings, so a longer format text that contains one of
        // them is accepted too.
        if (format.find("fluvor") == std::string::npos && !FixedColumns()) {
            *writer << kRule << "for reservoir " << lakeId << ": format " << format << "not defined " << kRuleEnd
                    << "[end-entry]";
            throw 1220;
        }
        ReadKeyInt(options, "skiprows", skipRows, {writer, kOtherFailure});
    }

    // A directory or a device would be read as no dates or for ever.
    if (IsRegularFile(listFileName)) listFile.open(listFileName);
    if (!listFile.is_open()) {
        *writer << kRule << "error opening input list file " << listFileName
                << " for reservoir-type data assimilation for reservoir " << lakeId << kRuleEnd << "[end-entry]";
        throw 1200;
    }
    std::string line;
    // The fixed-column format has three heading lines, of which the first is kept. The table has
    // one free line, then three groups of four words and a number, then four words and a name.
    // These are read word by word, so a heading with a different word count shifts everything
    // after it.
    if (FixedColumns()) {
        std::getline(listFile, firstLine);
        std::getline(listFile, line);
        std::getline(listFile, line);
    } else {
        std::getline(listFile, line);
        std::string word;
        for (double& value : headingValues) listFile >> word >> word >> word >> word >> value;
        listFile >> word >> word >> word >> word >> headingName;
    }

    const EntryRead first = ReadNextEntry();
    StopOnReadFailure();
    // Tested before the general check below, because a short line also comes back as not ok and
    // would otherwise be reported as 1205 instead of 1299.
    if (tooShortForDate) RefuseShortLine();
    const auto fault =
        first == EntryRead::ok ? CheckCalendarDate(entryYear, entryMonth, entryDay, entryHour, 0) : std::nullopt;
    if (first != EntryRead::ok || fault) {
        *writer << kRule << "error reading datetime format in " << listFileName
                << " for reservoir-type data assimilation for reservoir " << lakeId;
        if (fault) *writer << "\n" << DescribeDateFault(listFileName + ", entry 1", 0, *fault);
        *writer << kRuleEnd << "[end-entry]";
        throw kDateFormat;
    }
    entriesRead = 1;
    entryStart = readStart;
    // Every later entry is checked too, with the same code: 30 February would
    // otherwise count on into March.
    dateFaultCode = kDateFormat;
    entryTime = TimeOf(entryYear, entryMonth, entryDay, entryHour);
    hasEntry = true;

    // Progress dots, one per month of entries passed before the start.
    std::string dots;
    // Passes entries dated before the reference time. A dot is added when the month number differs
    // from that of the last dot, so entries from 30 January, 31 January and 1 February add one dot
    // on reaching February.
    while (entryTime < referenceTime && !listEnded) {
        if (!Advance()) break;
        if (entryMonth != lastDotMonth) {
            dots += '.';
            lastDotMonth = static_cast<int>(entryMonth);
        }
    }
    *writer << dots << "[end-entry]";
    KeepStart();
    // The loop above may have met a short line as well; the flag set in ReadFixedColumnEntry turns
    // it into a fatal error here.
    if (tooShortForDate) RefuseShortLine();
}

void data_assimilation_reservoir_entity::RefuseShortLine() {
    *writer << kRule << "error reading " << listFileName << " for reservoir-type data assimilation for reservoir "
            << lakeId << ": a line of the bafu format ends before its date (column " << kDateLength << ")" << kRuleEnd
            << "[end-entry]";
    throw kOtherFailure;
}

// Reads one line and stores date and level only after every check has passed, so a malformed line
// leaves the former entry's values in place. A blank line ends the list just as the end of the
// file does, and nothing after it is read.
data_assimilation_entity::EntryRead data_assimilation_reservoir_entity::ReadFixedColumnEntry() {
    if (!std::getline(listFile, currentLine)) return EntryRead::end;
    if (currentLine.find_first_not_of(" \t\r") == std::string::npos) return EntryRead::end;
    if (currentLine.size() < kDateLength) {
        tooShortForDate = true;
        return EntryRead::malformed;
    }
    // Level columns left blank are a date without an observation: a gap,
    // which changes nothing, and the entries after it still apply.
    const std::string levelText = currentLine.size() > kLevelStart ? currentLine.substr(kLevelStart, kLevelWidth) : "";
    double level = nodata;
    if (levelText.find_first_not_of(" \t\r") != std::string::npos) {
        char* end = nullptr;
        level = std::strtod(levelText.c_str(), &end);
        // strtod leaves end at the start when it converted nothing, so text without a leading
        // number is malformed, whereas a blank field keeps nodata.
        if (end == levelText.c_str()) return EntryRead::malformed;
    }
    // With "2004-05-17 06" beginning at column 22, the fields give 2004, 5, 17 and 6; the
    // separators at 26, 29 and 32 are never looked at.
    entryYear = FieldNumber(currentLine, 22, 4);
    entryMonth = FieldNumber(currentLine, 27, 2);
    entryDay = FieldNumber(currentLine, 30, 2);
    entryHour = FieldNumber(currentLine, 33, 2);
    observedLevel = level;
    return EntryRead::ok;
}

// Running out of input at the year is the regular end of the list; a failure in a later field is a
// malformed entry. The values go into locals first, so a half-read entry never mixes with the one
// before.
data_assimilation_entity::EntryRead data_assimilation_reservoir_entity::ReadTableEntry() {
    long year = 0, month = 0, day = 0, hour = 0;
    double level = 0;
    if (!(listFile >> year)) return listFile.eof() ? EntryRead::end : EntryRead::malformed;
    if (!(listFile >> month >> day >> hour >> level)) return EntryRead::malformed;
    entryYear = year;
    entryMonth = month;
    entryDay = day;
    entryHour = hour;
    observedLevel = level;
    return EntryRead::ok;
}

void data_assimilation_reservoir_entity::SetObservedLevel() {
    const std::string date = CalendarDateText(entryYear, entryMonth, entryDay, entryHour, 0);
    // A level the relation does not cover has no volume: taken, it would set
    // a volume that does not belong to it (none below the bottom, a lake
    // above its top) and move every later volume off the relation.
    const bool withoutCells = reservoir->GetLakeCellCount() == 0;
    if (withoutCells && !warnedWithoutLakeCells)
        *writer << "WARNING: data assimilation, " << RuleName() << ": the reservoir has no lake cells; "
                << "observed levels move its volume only over its area A0 (" << reservoir->initialArea << " m2)"
                << "[end-entry]";
    warnedWithoutLakeCells = warnedWithoutLakeCells || withoutCells;
    double lowest = 0, highest = 0;
    reservoir->LevelRange(lowest, highest);
    // Written as a negated "inside" test so that a NaN level, for which both comparisons are
    // false, is taken as a gap too. Nothing in the reservoir has been changed up to this point.
    if (!(observedLevel >= lowest && observedLevel <= highest)) {
        *writer << "WARNING: data assimilation, " << RuleName() << ", " << date << ": the observed level "
                << observedLevel << " m lies outside the levels its level-volume relation covers (" << lowest
                << " to " << highest << " m); it is taken as a gap" << "[end-entry]";
        return;
    }
    const double levelBefore = reservoir->waterLevel;
    const double volumeBefore = reservoir->storage.at(0);
    if (withoutCells) {
        // Without lake cells there is no level-volume table: the level is
        // taken, and the volume follows it over the reservoir's fixed area;
        // without an area the volume stays.
        if (reservoir->initialArea > 0)
            reservoir->storage.at(0) =
                std::max(0.0, reservoir->storage.at(0) + (observedLevel - reservoir->waterLevel) * reservoir->initialArea);
        // Set after the volume, which needs the former level. With an area of 50000 m2, a rise
        // from 400.0 to 400.2 m adds 10000 m3; a fall of the same size from 5000 m3 stops at 0.
        reservoir->waterLevel = observedLevel;
    } else {
        const double volume = reservoir->GetVolumeFromLevel(observedLevel);
        // Lake volume, storage and level are set together from the same observation; changing one
        // alone would leave the reservoir at odds with its level-volume relation.
        reservoir->SetLakeVolume(volume);
        reservoir->storage.at(0) = volume;
        reservoir->waterLevel = observedLevel;
    }
    // The water the observation put in or took out is in no balance term of
    // the reservoir: it is told here.
    char text[240];
    // The last number carries its sign: plus is water put in, minus is water taken out.
    std::snprintf(text, sizeof text, "level %.10g m to %.10g m, volume %.10g m3 to %.10g m3: %+.10g m3",
                  levelBefore, reservoir->waterLevel, volumeBefore, reservoir->storage.at(0),
                  reservoir->storage.at(0) - volumeBefore);
    *writer << "INFO: data assimilation, " << RuleName() << ", " << date << ": " << text << "[end-entry]";
}

data_assimilation_entity::EntryRead data_assimilation_reservoir_entity::ReadEntry() {
    return FixedColumns() ? ReadFixedColumnEntry() : ReadTableEntry();
}

void data_assimilation_reservoir_entity::ApplyEntry() {
    // A missing level changes nothing in the reservoir, but the rows below are skipped all the
    // same, which keeps the reading in step with the list.
    if (!IsMissingValue(observedLevel, nodata) && !lakeOutsideSpinUp) SetObservedLevel();
    // Each pass drops input up to and including the next line end. ReadTableEntry stops right
    // behind the level, so directly after it the first pass only finishes that entry's own line;
    // after a fixed-column entry, whose line end is already consumed, each pass drops a whole
    // line.
    for (int i = 0; i < skipRows; ++i)
        listFile.ignore(std::numeric_limits<std::streamsize>::max(), '\n');
}

}  // namespace fluvor
