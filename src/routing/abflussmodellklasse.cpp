/*
 * Builds, serves and takes down the channel network of the routing model. The constructor reads
 * the control file section, collects the routing descriptions and turns each one into a
 * routingclass element, then gives the elements pointers to arrays that this object owns. The
 * elements share the tributary order, receiver and irrigation arrays, so these must keep their
 * place in memory while elements exist. The network stands on process 0; the other processes hold
 * at most copies of the network tables and irrigation arrays, and their flowControl of 0 turns the
 * methods that work on the network into no-ops. DeleteModule writes the closing results before it
 * releases what they are made from.
 */
#include "routing/abflussmodellklasse.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include "framework/key_spelling.h"
#include "framework/minute_column.h"
#include "framework/out_of_range.h"
#include "framework/rout_statistic.h"
#include "framework/time_series_table.h"
#include "framework/tracer_settings.h"
#include "framework/zonal_statistic.h"
#include "framework/zone_sum.h"
#include "parallel/process.h"
#include "routing/description_values.h"
#include "routing/routingclass.h"

namespace fluvor {

namespace {

// Stands in each date field that GetCurrentDate sends out when there is no routing-only table to
// take a date from.
constexpr long kUnknownDate = -9999;
constexpr const char* kSourceName = "abfluss";
// Longest line of a routing description and longest joined description.
constexpr std::size_t kMaxLine = 2399;
// Twice this count plus one is exactly the largest int: with 32 bits, 2 * 1073741823 + 1 =
// 2147483647.
constexpr int kMostSubIntervals = (std::numeric_limits<int>::max() - 1) / 2;
constexpr int kMemoryError = 81;
constexpr std::size_t kMaxDescription = 24000;
// BuildDescription keeps the codes in a ten-slot list whose slot 0 is the count, which leaves
// slots 1 to 9 for codes.
constexpr int kMaxAmpCodes = 9;

// Called while the base class argument is being formed, so errorCode is already 0 when the first
// constructor body runs. The caller's context stays unchanged; only the copy carries this model's
// section name.
ModuleContext OwnContext(int& errorCode, const ModuleContext& context, const std::string& sectionName) {
    errorCode = 0;
    ModuleContext own = context;
    own.sectionName = sectionName;
    return own;
}

// CountDescriptions takes the first line for which this is false, a blank one for instance, as the
// end of the descriptions.
bool HasKeyword(const std::string& line) { return NextEntryStart(line, 0) < line.size(); }

// The text of a description read as a stream: every value is the number after
// the next "=" from the current position; what lies between is free text.
struct DescriptionStream {
    // Only a reference: the description text must outlive the stream.
    const std::string& text;
    // NextValue and NextWord both continue from here, so mixed reads follow the order of the text.
    // BuildDescription sets it by hand to jump to an entry.
    std::size_t pos = 0;

    // The number after the next "=" (0 when the text holds no further "=").
    // False, with the word found there, when that is no number or no finite
    // one (a decimal beyond the range of double included).
    bool NextValue(double& value, std::string& found) {
        value = 0;
        const std::size_t eq = text.find('=', pos);
        // With the position at the end of the text, later reads find no "=" either: an entry that
        // is cut short yields zeros, not an error.
        if (eq == std::string::npos) {
            pos = text.size();
            return true;
        }
        return ReadDescriptionNumber(text, eq + 1, value, pos, found) == DescriptionNumber::kFinite;
    }
    // The word after the next "=", up to white space, a comma or a ")".
    std::string NextWord() {
        const std::size_t eq = text.find('=', pos);
        if (eq == std::string::npos) {
            pos = text.size();
            return {};
        }
        return DescriptionWord(text, eq + 1, text.size(), pos);
    }
    // The integer that starts at position at; false when there is none.
    bool IntegerAt(std::size_t at, int& value, std::size_t& after) const {
        if (at >= text.size()) return false;
        const char* start = text.c_str() + at;
        char* end = nullptr;
        // strtol skips leading blanks, so "OL12" and "OL 12" give the same code. Without digits
        // value keeps what the caller put there, which is why callers preset it to a code that
        // their checks refuse.
        const long v = std::strtol(start, &end, 10);
        if (end == start) return false;
        value = static_cast<int>(v);
        after = static_cast<std::size_t>(end - text.c_str());
        return true;
    }
};

}  // namespace

// The steps depend on each other: the section gives the sub-intervals, the counting gives the
// number of elements, and the lake section gives the switches that the elements copy when they are
// built. Any failure leaves as a thrown int that is also stored in errorCode.
abflussmodellklasse::abflussmodellklasse(int& errorCode, const ModuleContext& context,
                                         StatisticsRegistryEntry* statisticsRegistry, int statisticsCapacity,
                                         const std::string& sectionName, int tracerCountIn,
                                         TracerSpec* tracerSettingsIn, int readStatesFlagIn) try
    : teilmodellklasse(OwnContext(errorCode, context, sectionName)) {
    registry = statisticsRegistry;
    registryCapacity = statisticsCapacity;
    readStatesFlag = readStatesFlagIn;
    // The soil model's state grids without the storage file: the ponds on
    // the lake cells are the only lake state the run reads.
    pondStateOnly = readStatesFlagIn == 2;
    nSub = context.zoneCount;
    zoneRecords = context.zoneRecords;
    zoneIndex = context.zoneIndex;
    maxZoneCode = context.maxZoneCode;
    routingOnly = context.routingOnly;
    progressText.reserve(255);
    lakeTracerCount = tracerCountIn;
    // The routing mode is derived from the switch, and the other processes
    // run the lake exchange only for a positive one while process 0 routes
    // for any other than 0: a switch beyond the four meanings is refused on
    // every process.
    if (flowControl < 0 || flowControl > 3)
        Fail(17, "[" + sectionName + "] in " + controlFile.Path() + ": flow control parameter " +
                     std::to_string(flowControl) +
                     " is none of 0 (off), 1 (routing), 2 (routing, observed discharges in mm as channel input) "
                     "and 3 (routing, observed discharges in m3/s as channel input)");
    if (processNumber != 0) {
        // The network lives on process 0; here only the lake exchange runs.
        routingRequested = flowControl;
        // From here on the object looks switched off to the methods that test flowControl, so they
        // do nothing on this process; the configured switch survives in routingRequested.
        flowControl = 0;
        controlFile.Close();
        // The irrigation model of every process settles the same supply: it
        // receives process 0's arrays into these copies each step.
        if (routingRequested != 0 && !context.routingOnly) {
            AllocateNetworkTables();
            // The argument is used because the member tracerCount is set by CreateTracerGrids,
            // which this process does not reach.
            AllocateIrrigationArrays(tracerCountIn);
        }
        return;
    }
    routingRequested = 1;
    if (flowControl == 0) return;

    WriteEntry("DEBUG: ", kSourceName, ": built ", __DATE__, "[end-entry]");
    // Maps the switch 1, 2, 3 to mode 0, 1, 2, the form in which BuildWqTable receives it.
    routingMode = flowControl - 1;
    // Subbasin indices run from 1 to nSub, and 0 means "no such subbasin"; hence one slot more
    // than there are subbasins.
    const auto n = static_cast<std::size_t>(nSub + 1);
    AllocateNetworkTables();
    // A subbasin without a column descriptor keeps the 0.
    ObservedColumn.assign(n, 0);

    // Both calls read on from the current position of the control file, so the section's own
    // values have to be consumed before the description lines.
    ReadSection();
    CountDescriptions();

    int code = 0;
    // Reports failure through code instead of throwing. It must follow ReadSection, as the decay
    // per sub-interval divides by subIntervals, and precede AllocateIrrigationArrays, which needs
    // the tracerCount set here.
    CreateTracerGrids(code, tracerCountIn, tracerSettingsIn, registry, registryCapacity);
    if (code != 0) throw code;
    AllocateIrrigationArrays(tracerCount);
    zeroArray.assign(n, 0.0);
    // Elements are numbered from 1 to nD like their descriptions; slot 0 stays empty.
    elements.resize(static_cast<std::size_t>(nD + 1));

    // Has to come before BuildDescriptions: each element receives lakeSwitch and readStatesFlag by
    // value in its context.
    ReadLakeModelSection("[lake_model]");
    RegisterPrecOnLakes();
    for (auto& sums : FitSums)
        for (auto& offset : sums) offset.assign(6 * n, 0.0);
    BindReservoirGrids();
    // The elements' and the step's arrays of the sub-intervals grow with
    // their count, which may fit the routing's arithmetic and still not the
    // memory.
    const auto sizedBySubIntervals = [this](auto build) {
        // Without this translation the bad_alloc would end in the catch-all handler as a bare 103,
        // with no hint that the number of sub-intervals is the value to reduce.
        try {
            build();
        } catch (const std::bad_alloc&) {
            WriteEntry("FATAL: memory allocation error in ", name, ": the arrays of ", subIntervals,
                       " sub-intervals per time step (control file ", subIntervalsPlace, ") do not fit in memory",
                       "[end-entry]");
            throw kMemoryError;
        }
    };
    sizedBySubIntervals([this] { BuildDescriptions(); });
    SetUpReservoirs();
    // Reads further from the control file, which therefore stays open until after this loop, and
    // needs all elements to be built.
    for (int e = 1; e <= nD; ++e) elements[static_cast<std::size_t>(e)]->ReadAbstractionRules(controlFile);

    // Sized once before its address goes to every element below; a later resize could leave them
    // with a dangling pointer.
    irrigationTaken.assign(static_cast<std::size_t>(nSub) + 1, 0);
    for (int e = 1; e <= nD; ++e) {
        routingclass& element = *elements[static_cast<std::size_t>(e)];
        element.CheckArea();
        element.WriteWqTables();
        element.SetMaxIrrigationArrays(maxirrigRows.data(), maxirrigReservoirRows.data());
        element.SetIrrigationTaken(irrigationTaken.data());
        element.connectionMap = &ConnectionMap;
    }
    sizedBySubIntervals([this] { SetUpStatistics(); });
    controlFile.Close();
} catch (int code) {
    // This handler belongs to a constructor's function try block, so the int is thrown on
    // automatically when it ends. Members and base are already destroyed at this point, so only
    // the parameters may be touched.
    errorCode = code;
} catch (...) {
    errorCode = 103;
    throw 103;
}

abflussmodellklasse::~abflussmodellklasse() = default;

// Holds pointers to the grid and to its bounds, so it frees what they hold when the scope ends,
// not when the guard was made. A null grid means there is nothing to free, and the reset to null
// keeps the owner from using the released grid.
abflussmodellklasse::LakeGridGuard::~LakeGridGuard() {
    if (*grid != nullptr) memory_handling().free_matrix(*grid, 1, *rows, 1, *cols);
    *grid = nullptr;
}

// Does not return. During construction the thrown code ends up in the constructor's int handler,
// so a caller needs no return after a call.
void abflussmodellklasse::Fail(int code, const std::string& message) {
    WriteEntry("FATAL: ", message, "[end-entry]");
    throw code;
}

// The search resumes one character after each hit, so overlapping hits count: "aa" occurs twice in
// "aaa". An empty pattern would match at every position and is counted as 0 instead.
int abflussmodellklasse::CountOccurrences(const std::string& text, const std::string& pattern) {
    if (pattern.empty()) return 0;
    int count = 0;
    for (std::size_t at = text.find(pattern); at != std::string::npos; at = text.find(pattern, at + 1)) ++count;
    return count;
}

// Reads the values strictly in the order they have in the file and leaves the position at the
// first description line for CountDescriptions. lineBuffer holds the remainder of the line read
// last and goes into the messages of the reads after it.
void abflussmodellklasse::ReadSection() {
    // Fewer than four converted values are refused below. The comparisons there are written as !(a
    // > b) so that a NaN, for which every comparison is false, is refused as well.
    int got = controlFile.Scan("%lf%lf%lf%d", {&qminSpec, &qmaxSpec, &tableIntervals, &subIntervals});
    controlFile.ReadRestOfLine(lineBuffer);
    // The table ladder needs 0 < qmin < qmax and at least one interval, and the
    // step at least one sub-interval.
    if (got < 4 || !(qminSpec > 0) || !(qmaxSpec > qminSpec) || !(tableIntervals >= 1) ||
        !std::isfinite(qmaxSpec) || !std::isfinite(tableIntervals) || tableIntervals > 1e6)
        Fail(17, "values for min/max specific discharge and/or discharge and time interval splitting   \n"
                 "not found in control file");
    // A channel's flow array holds a step of sub-intervals besides at least
    // one of travel (its storage elements), indexed with int: the count may
    // not reach half of what an int holds.
    if (subIntervals < 1 || subIntervals > kMostSubIntervals)
        RefuseOutOfRange(writer, controlFile, "[routing_model] the number of sub-intervals per time step",
                         subIntervals, "it must lie between 1 and " + std::to_string(kMostSubIntervals));
    // The rest of the line has been read, so the file already stands on the next one; hence the
    // minus 1. The place is kept for the constructor's message when the arrays do not fit in
    // memory.
    subIntervalsPlace = ControlFilePlace(controlFile.Path(), controlFile.LineNumber() - 1);
    ReadTwoValues(controlFile, "%s%d", &qstatFile, &qstatWriteCode, "name of the Qstatfiles for ", lineBuffer);
    ReadValue(controlFile, "%s", &observedFile, "name of spec.discharge files for ", lineBuffer);
    int descriptors = 0;
    ReadValue(controlFile, "%d", &descriptors, "number column descriptors for", lineBuffer);
    if (descriptors > nSub)
        Fail(17, "too much column descriptors (" + std::to_string(descriptors) +
                     ") in routing model (more than sub basins: " + std::to_string(nSub) + ")");
    for (int d = 0; d < descriptors; ++d) {
        int code = 0, column = 0;
        if (controlFile.Scan("%d", {&code}) != 1)
            Fail(17, "error reading a subbasin index for column indexing in routing model");
        if (controlFile.Scan("%d", {&column}) != 1)
            Fail(17, "error reading a column number for column indexing in routing model");
        controlFile.ReadRestOfLine(lineBuffer);
        // The code is checked against 0 and maxZoneCode before it serves as an array index; a code
        // outside that range becomes index 0, which the next test refuses.
        const int index = code >= 0 && code <= maxZoneCode ? zoneIndex[code] : 0;
        if (index < 1 || index > nSub)
            Fail(17, "column descriptor of the routing model: there is no subbasin with code " +
                         std::to_string(code));
        // When the same code is listed twice, the later column replaces the earlier one.
        ObservedColumn[static_cast<std::size_t>(index)] = column;
    }
    ReadValue(controlFile, "%d", &rSquareOffset, "Zeitoffset fuer Beginn der R-square-Berechnung fuer ",
              lineBuffer);
}

void abflussmodellklasse::RefuseOtherCaseEntryLine(const std::string& line, long lineNumber) {
    // An entry key in another letter case ("sp 1 (...)") makes no entry: the
    // line would end the descriptions and lose every one after it unsaid.
    const std::size_t begin = std::min(line.find_first_not_of(" \t"), line.size());
    // For "  sp 1 (...)" begin is 2 and end is 4, which cuts out "sp". The minimum with the line
    // length turns "not found" into the end of the line, so a blank line gives an empty word.
    const std::size_t end = std::min(line.find_first_of(" \t(", begin), line.size());
    const std::string written = line.substr(begin, end - begin);
    const std::string_view key = KnownKeyInOtherCase(written, kEntryKeys);
    if (!key.empty())
        Fail(38, "routing description line in " + ControlFilePlace(controlFile.Path(), lineNumber) + ": " +
                     DescribeKeyInOtherCase({written, std::string(key)}) + ":\n" + line);
}

// Works in two passes: the first reads lines, checks them and adds up the entries of the whole
// basin; the second joins the lines of each description into one text and notes where each file
// line begins in it.
void abflussmodellklasse::CountDescriptions() {
    // The description lines are kept for the build that follows, with the
    // line of the file each stands on.
    std::vector<std::string> lines;
    std::vector<long> lineNumbers;
    for (;;) {
        std::string line;
        // Taken before the read, while the number still belongs to the line about to be read.
        const long lineNumber = controlFile.LineNumber();
        if (!controlFile.ReadRestOfLine(line) && controlFile.AtEnd()) {
            if (nD == 0 && lines.empty()) break;  // a section that ends the file without descriptions
            Fail(38, "error reading a routing description from control file! (eof reached).");
        }
        if (line.size() >= kMaxLine)
            Fail(40, "string is too long (max. " + std::to_string(kMaxLine + 1) + " chars):\n" + line);
        // Must run before the keyword test below, which would take such a line for the regular end
        // of the descriptions.
        RefuseOtherCaseEntryLine(line, lineNumber);
        if (!HasKeyword(line)) break;
        // The entry keys count where they stand as words of their own, so that
        // a file name such as SPEICHER_1.txt or OLD/x.txt holds none.
        if (FindEntryKey(line, "TG") != std::string::npos) ++nD;
        // These totals cover all descriptions. BuildDescription counts again for its own text, but
        // uses totalZL as the upper limit for inflow codes.
        totalOL += CountEntryKeys(line, "OL");
        // Counted as a bare character, since "&" is attached to the codes around it and is no word
        // of its own.
        totalAmp += CountOccurrences(line, "&");
        totalSUM += CountEntryKeys(line, "SUMTRIB");
        totalZL += CountEntryKeys(line, "ZL");
        totalAL += CountEntryKeys(line, "AL");
        totalSP += CountEntryKeys(line, "SP");
        lines.push_back(std::move(line));
        lineNumbers.push_back(lineNumber);
        // A description line may not be the last thing in the file: the list has to be closed by a
        // line without an entry.
        if (controlFile.AtEnd()) Fail(38, "error reading a routing description from control file! (eof reached).");
    }
    WriteEntry("number inbetween areas (routings)    : ", nD, "[end-entry]");
    // The "&" codes of a SUMTRIB share its one channel, so tributaries and channels differ: 3 OL
    // entries and 1 SUMTRIB with 2 "&" codes make 6 tributaries but 4 channels.
    WriteEntry("number tributaries  total      (OL)  : ", totalAmp + totalOL + totalSUM, "[end-entry]");
    WriteEntry(" - flowing into another at the end   : ", totalOL, "[end-entry]");
    WriteEntry(" - flowing into another at the start : ", totalSUM + totalAmp, "[end-entry]");
    WriteEntry("so the total of routingchannels is   : ", totalSUM + totalOL, "[end-entry]");
    WriteEntry("number of inflows              (ZL)  : ", totalZL, "[end-entry]");
    WriteEntry("number of abstractions         (AL)  : ", totalAL, "[end-entry]");
    WriteEntry("number reservoirs              (SP)  : ", totalSP, "[end-entry]");

    // Join the lines of every description.
    descriptionTexts.clear();
    descriptionLines.clear();
    for (std::size_t k = 0; k < lines.size(); ++k) {
        const std::string& line = lines[k];
        // The same test raised nD in the first pass, so there are exactly nD joined texts, as
        // BuildDescriptions expects.
        if (FindEntryKey(line, "TG") != std::string::npos) {
            descriptionTexts.emplace_back();
            descriptionLines.emplace_back();
        } else if (descriptionTexts.empty()) {
            Fail(38, "routing description line before the first TG line:\n" + line);
        } else {
            // A blank where the lines meet: a key at the start of a line stays
            // a word of its own after a line that ends in a value.
            descriptionTexts.back() += ' ';
        }
        descriptionLines.back().emplace_back(descriptionTexts.back().size(), lineNumbers[k]);
        descriptionTexts.back() += line;
        // The joining blanks count towards the length; a text of exactly the maximum still passes.
        if (descriptionTexts.back().size() > kMaxDescription)
            Fail(40, "routing description " + std::to_string(descriptionTexts.size()) + " is too long (max. " +
                         std::to_string(kMaxDescription) + " chars)");
    }
}

// Element numbers start at 1 and the texts at 0. Texts and line positions are dropped afterwards
// because they serve only this build.
void abflussmodellklasse::BuildDescriptions() {
    for (int d = 1; d <= nD; ++d) BuildDescription(d, descriptionTexts[static_cast<std::size_t>(d - 1)]);
    descriptionTexts.clear();
    descriptionLines.clear();
}

// Creates the element for one description and then fills it type by type: OL, SUMTRIB, ZL, AL, SP.
// The running counter continues across the types, so entries are numbered by type and not by their
// place in the text: with 2 OL, 1 SUMTRIB and 1 ZL, the ZL is number 4 even if it is written
// first.
void abflussmodellklasse::BuildDescription(int number, const std::string& text) {
    WriteEntry("reading routing description ", number, "[end-entry]");
    RoutingElementCounts counts;
    counts.nOL = CountEntryKeys(text, "OL");
    counts.nSUM = CountEntryKeys(text, "SUMTRIB");
    counts.nAmp = CountOccurrences(text, "&");
    counts.nZL = CountEntryKeys(text, "ZL");
    counts.nAL = CountEntryKeys(text, "AL");
    counts.nSP = CountEntryKeys(text, "SP");
    DescriptionStream in{text};
    // Turns a zone code into a subbasin index from 1 to nSub, or 0 for a code that is out of range
    // or belongs to no subbasin.
    const auto indexOf = [&](int code) {
        if (code < 0 || code > maxZoneCode) return 0;
        const int i = zoneIndex[code];
        return i >= 1 && i <= nSub ? i : 0;
    };

    int ownCode = 0;
    std::size_t after = 0;
    // Each text begins with the line that holds its TG key, so the key is found; the 2 added below
    // steps over its two letters.
    const std::size_t tg = FindEntryKey(text, "TG");
    if (!in.IntegerAt(tg + 2, ownCode, after) || indexOf(ownCode) == 0)
        Fail(41, "there is no subbasin with code " + std::to_string(ownCode));
    in.pos = after;
    // Every value of a description is checked as it is read: one that is no
    // number would otherwise be taken as 0, one that is no finite number
    // makes the channel's table and every discharge routed through it
    // non-finite.
    // A value is named with the control file as its user wrote it and the
    // line its entry stands on.
    const auto& lineStarts = descriptionLines[static_cast<std::size_t>(number - 1)];
    const auto placeAt = [&](std::size_t offset) {
        long line = lineStarts.empty() ? 0 : lineStarts.front().second;
        for (const auto& [start, fileLine] : lineStarts)
            if (start <= offset) line = fileLine;
        return "routing description " + std::to_string(number) + " (subbasin " + std::to_string(ownCode) + ") in " +
               ControlFilePlace(controlFile.Path(), line);
    };
    const std::string place = placeAt(tg);
    // Reads the next value in text order. A word that is no finite number is refused under the
    // name given in what, but a missing "=" gives 0 without complaint.
    const auto value = [&](const std::string& what) {
        double v = 0;
        std::string found;
        if (!in.NextValue(v, found)) RefuseDescriptionWord(writer, placeAt(in.pos), what, found);
        return v;
    };
    // Called right after the value is read: the read position is on its line.
    const auto outOfRange = [&](const std::string& what, double v, const char* range) {
        RefuseDescriptionValue(writer, placeAt(in.pos), what, v, range);
    };
    const double tgArea = value("catchment area (TG)");
    const double tgDivisor = value("area divisor (TG)");
    const auto checkArea = [&](const std::string& what, double v) {
        if (v < 0) outOfRange(what, v, "is negative");
        if (v > kEarthSurfaceKm2) outOfRange(what, v, "km2 is larger than the Earth's surface");
    };
    checkArea("catchment area (TG)", tgArea);
    // A missing divisor arrives as 0 and is refused here too; a missing area of 0 passes.
    if (!(tgDivisor > 0)) outOfRange("area divisor (TG)", tgDivisor, "is not positive");
    const int own = indexOf(ownCode);

    // Several fields point at members of this object, such as abfrel and reservoirGrids, so the
    // elements must not outlive it.
    RoutingElementContext ec;
    ec.writer = writer;
    ec.nSub = nSub;
    ec.timeStep = timeInterval;
    ec.subIntervals = subIntervals;
    ec.nodata = nodata;
    ec.abfrel = &abfrel;
    ec.zoneIndex = zoneIndex;
    ec.maxZoneCode = maxZoneCode;
    ec.tracerCount = tracerCount;
    ec.startYear = startYear;
    ec.startMonth = startMonth;
    ec.startDay = startDay;
    ec.startHour = startHour;
    ec.startMinute = startMinute;
    ec.tracerSettings = tracerSettings;
    ec.lakeFlag = lakeSwitch;
    // May differ from the flag given to the constructor, because ReadLakeModelSection can replace
    // or clear it; pondStateOnly still reflects the constructor's argument.
    ec.lakeStateFlag = readStatesFlag;
    ec.pondStateRead = pondStateOnly;
    ec.deferLakeLevelling = processCount > 1;
    ec.outputDirectory = DefaultOutputDirectory;
    ec.reservoirGrids = &reservoirGrids;
    ec.descriptionPlace = place;
    int code = 0;
    auto element = std::make_unique<routingclass>(code, ec, counts, ownCode, tgArea, tgDivisor);
    if (code != 0) throw code;
    routingclass& el = *element;
    // Moving the unique_ptr moves only the ownership, so the reference el taken just before stays
    // valid for the rest of the method.
    elements[static_cast<std::size_t>(number)] = std::move(element);
    // Leads from a subbasin index to its element number; the 0 from the allocation remains for
    // subbasins without a description.
    elementStore[static_cast<std::size_t>(own)] = number;

    // The order list is shared by all descriptions, with 0 marking a free slot. If earlier
    // descriptions filled slots 1 and 2, this one goes on at 3, which keeps the order of the
    // control file.
    int order = 1;
    while (order <= 2 * nSub && tributaryOrderStore[static_cast<std::size_t>(order)] >= 1) ++order;
    // The order list takes entries up to slot 2 * nSub. The receiver is a single value per
    // tributary, so a subbasin named again gets the latest receiver.
    const auto appendTributary = [&](int index) {
        if (order <= 2 * nSub) tributaryOrderStore[static_cast<std::size_t>(order++)] = index;
        receiverStore[static_cast<std::size_t>(index)] = own;
    };
    // Runs before the code is used as an index by appendTributary, so that index 0 does not get
    // into the network tables.
    const auto checkTributary = [&](int tributaryCode, int counter, const char* end) {
        if (indexOf(tributaryCode) == 0)
            Fail(41, "there cant be a tributary with code " + std::to_string(tributaryCode) +
                         " for no subbasin (according to zones)" + end);
        if (tributaryCode == ownCode)
            Fail(41, "subbasin " + std::to_string(ownCode) + ": code of tributary " + std::to_string(counter) + " (" +
                         std::to_string(tributaryCode) +
                         ") is equal to subbasin code!\nIt is not allowed to rout the outflow of a subbasin back "
                         "into \nthe same subbasin. Use a reservoir instead." +
                         end);
    };
    int counter = 0;
    // Values are recognised purely by position: the next ten "=" are taken in the order of the
    // names below, whatever text stands before them. Reordering an entry in the control file would
    // swap its values unnoticed.
    const auto readValues = [&](double values[10]) {
        static const char* const kChannelValues[10] = {
            "storage constant of the main channel", "storage constant of the flood plains",
            "width of the main channel",            "width of the flood plains",
            "bankfull depth of the main channel",   "Strickler coefficient of the main channel",
            "Strickler coefficient of the flood plains", "slope",
            "channel length",                       "catchment area"};
        for (int v = 0; v < 10; ++v)
            values[v] = value(std::string(kChannelValues[v]) + " of channel " + std::to_string(counter));
        checkArea("catchment area of channel " + std::to_string(counter), values[9]);
    };

    // Slot 0 holds the number of "&" codes and the slots after it the codes; for OL entries the
    // list stays all zero.
    int codeList[10] = {};
    double values[10];
    for (int e = 1; e <= counts.nOL; ++e) {
        std::fill(codeList, codeList + 10, 0);
        ++counter;
        const std::size_t at = NthEntryKey(text, "OL", e);
        int tributary = -1;
        // Without a readable code tributary keeps its -1, which belongs to no subbasin and is
        // refused by checkTributary.
        if (!in.IntegerAt(at + 2, tributary, after)) after = at + 2;
        checkTributary(tributary, counter, "\n");
        in.pos = after;
        readValues(values);
        el.BuildWqTable(counter, tributary, codeList, subIntervals, routingMode, values, qminSpec, qmaxSpec,
                        tableIntervals, 1);
        appendTributary(indexOf(tributary));
    }
    for (int e = 1; e <= counts.nSUM; ++e) {
        std::fill(codeList, codeList + 10, 0);
        ++counter;
        const std::size_t at = NthEntryKey(text, "SUMTRIB", e);
        int first = -1;
        // 7 is the length of the key "SUMTRIB".
        if (!in.IntegerAt(at + 7, first, after)) after = at + 7;
        checkTributary(first, counter, "");
        appendTributary(indexOf(first));
        // The "&" codes follow the first code up to a blank, "(" or "k".
        std::size_t listEnd = text.find_first_of(" (k", after);
        if (listEnd == std::string::npos) listEnd = text.size();
        for (std::size_t amp = text.find('&', after); amp != std::string::npos && amp < listEnd;
             amp = text.find('&', amp + 1)) {
            int extra = -1;
            std::size_t end = 0;
            if (!in.IntegerAt(amp + 1, extra, end)) extra = -1;
            // Tested before the code is stored: with 9 codes present, the next one would be
            // written past the tenth slot.
            if (codeList[0] == kMaxAmpCodes)
                Fail(41, "subbasin " + std::to_string(ownCode) + ": more than " + std::to_string(kMaxAmpCodes) +
                             " \"&\" codes in a SUMTRIB entry");
            checkTributary(extra, counter, "");
            // Raises the count and stores the code in that slot. "SUMTRIB 5&7&9 (" gives first = 5
            // and a list that starts 2, 7, 9.
            codeList[++codeList[0]] = extra;
            appendTributary(indexOf(extra));
        }
        in.pos = after;
        readValues(values);
        el.BuildWqTable(counter, first, codeList, subIntervals, routingMode, values, qminSpec, qmaxSpec,
                        tableIntervals, 1);
    }
    for (int e = 1; e <= counts.nZL; ++e) {
        ++counter;
        const std::size_t at = NthEntryKey(text, "ZL", e);
        int inflow = 0;
        if (!in.IntegerAt(at + 2, inflow, after)) after = at + 2;
        // Inflow codes are numbered across the whole basin, not per description. A missing code
        // leaves the 0, which is refused here as well.
        if (inflow < 1 || inflow > totalZL)
            Fail(42, "there is/are only " + std::to_string(totalZL) +
                         " inflow(s) for the entire basin,\n but the codes ranges from 1 to at least " +
                         std::to_string(inflow) + "! in " + name);
        in.pos = after;
        // The first word after "=" decides what follows: "constant" is followed by one value,
        // "extern" by file, start row and column, and "intern" by nothing of its own. The ten
        // channel values come after that in each case.
        const std::string word = in.NextWord();
        int mode = 0;
        double constant = 0;
        std::string file;
        int startRow = 0, column = 0;
        if (word == "constant") {
            mode = 1;
            constant = value("constant inflow " + std::to_string(inflow));
        } else if (word == "extern") {
            mode = 4;
            file = in.NextWord();
            // The range is checked on the double because converting a value beyond int would be
            // undefined. Fractions are cut off, so 3.7 becomes 3.
            const auto count = [&](const char* what) {
                const std::string name = std::string(what) + " of inflow " + std::to_string(inflow);
                const double v = value(name);
                if (v < 0 || v > std::numeric_limits<int>::max()) outOfRange(name, v, "is no row or column number");
                return static_cast<int>(v);
            };
            startRow = count("start row");
            column = count("column");
        } else if (word == "intern") {
            mode = 3;
        } else {
            Fail(42, "the modus \"" + word + "\" is not supported for inflow " + std::to_string(inflow));
        }
        // What the chosen mode does not read is passed as 0 or as an empty file name.
        el.SetInflow(counter, inflow, mode, file, startRow, constant, column);
        readValues(values);
        // An inflow has no tributary list, hence the null pointer and the final 0 where OL and
        // SUMTRIB channels pass a 1.
        el.BuildWqTable(counter, inflow, nullptr, subIntervals, routingMode, values, qminSpec, qmaxSpec,
                        tableIntervals, 0);
    }
    for (int e = 1; e <= counts.nAL; ++e) {
        const std::size_t at = NthEntryKey(text, "AL", e);
        // The mode and the values of an abstraction are read by position; these
        // keys are looked for by name.
        RefuseEntryKeyInOtherCase(writer, placeAt(at), "abstraction entry " + std::to_string(e), text, at,
                                  NextEntryStart(text, at + 2),
                                  {"input_file", "externalAbstractionFile", "replaced_Abstractions"});
        el.SetAblaufModus(++counter, text, at, GetTimeShiftHours(), DefaultOutputDirectory);
    }
    // A reservoir's entry holds all its options (each bounded by the next
    // entry): it stands anywhere in the description, before the channels too.
    for (int e = 1; e <= counts.nSP; ++e) {
        std::size_t at = NthEntryKey(text, "SP", e);
        // Set before the parameters are read, so the reservoir already knows its place in the
        // control file while its entry is evaluated.
        el.reservoirs[static_cast<std::size_t>(e)]->SetDescriptionPlace(placeAt(at));
        el.SetSpeicherParams(++counter, text, at);
    }
    // Waits until every abstraction of this description has been set up.
    if (counts.nAL > 0) el.LinkReplacedAbstractions();
}

// Creates the grid and enters it in the grid table; without a table or with an empty raster
// precOnLakes stays untouched. The memory belongs to this object and is released in DeleteModule.
void abflussmodellklasse::RegisterPrecOnLakes() {
    if (gridTable == nullptr || nrows < 1 || ncols < 1) return;
    const int index = gridTable->FirstFreeEntry();
    if (index >= 999 || index == GridTable::kFull)
        Fail(12, "no more free grids in memory, (max. 1000)!");
    precOnLakes = matrix(1, nrows, 1, ncols, nrows);
    precOnLakesIndex = index;
    RegisterGrid(index, "PrecOnLakes", precOnLakes, nullptr, 0, "PrecOnLakes", 0, 1, nrows);
}

// Without a grid of lake codes the section is not read at all and the flags keep their values.
// Otherwise it ends with the rule that readStatesFlag is nonzero only if lakeSwitch is.
void abflussmodellklasse::ReadLakeModelSection(const std::string& section) {
    if (FindGrid("lake_codes", true) == 0) {
        WriteEntry("INFO: no LAKE-grid was found in ", name, "\nLake modelling is switched off for ", name, ".\n",
                   "[end-entry]");
        return;
    }
    FindSection(section, true);
    ReadValue(controlFile, "%d", &lakeSwitch, "flow control parameter for ", lineBuffer);
    // Spin-up and routing-only runs do without lakes, whatever the section says.
    if (spinUpSwitch != 0 || routingOnly) {
        lakeSwitch = 0;
        readStatesFlag = 0;
    } else if (lakeSwitch != 0) {
        // Three lines stand between the switch and the read flag; they are passed over by count,
        // so a change to the section's layout must be matched here.
        for (int skip = 0; skip < 3; ++skip) controlFile.ReadRestOfLine(lineBuffer);
        ReadValue(controlFile, "%d", &readStatesFlag, "readgrids for ", lineBuffer);
    }
    if (lakeSwitch == 0) readStatesFlag = 0;
}

// Fills the stores first and takes their addresses afterwards, because assign may move the memory.
// Process 0 and, when the irrigation exchange needs them, the other processes both use it.
void abflussmodellklasse::AllocateNetworkTables() {
    const auto n = static_cast<std::size_t>(nSub + 1);
    areaFactorStore.assign(n, 0.0);
    // A divisor of 1 leaves an area unchanged when it is divided.
    areaDivisorStore.assign(n, 1.0);
    if (zoneRecords != nullptr)
        for (int i = 0; i <= nSub; ++i) areaFactorStore[static_cast<std::size_t>(i)] = zoneRecords[i].areaShare;
    abfrel.areaFactors = areaFactorStore.data();
    abfrel.areaDivisors = areaDivisorStore.data();
    // Larger than the 2 * nSub slots that are filled: for nSub = 10 there are 23 slots, of which 1
    // to 20 can be used, so a 0 follows even a full list.
    tributaryOrderStore.assign(2 * n + 1, 0);
    receiverStore.assign(n, 0);
    elementStore.assign(n, 0);
    routingTarget.tributaryOrder = tributaryOrderStore.data();
    routingTarget.receiver = receiverStore.data();
    routingTarget.element = elementStore.data();
}

// Makes one row per tracer plus row 0, each with a slot per subbasin index; a negative tracer
// count is treated as 0. Calling it again invalidates row pointers already handed out, so it has
// to run before the elements get them.
void abflussmodellklasse::AllocateIrrigationArrays(int tracers) {
    const auto n = static_cast<std::size_t>(nSub + 1);
    maxirrigStore.assign(static_cast<std::size_t>(std::max(tracers, 0) + 1), std::vector<double>(n, 0.0));
    maxirrigReservoirStore = maxirrigStore;
    maxirrigRows.clear();
    maxirrigReservoirRows.clear();
    for (auto& row : maxirrigStore) maxirrigRows.push_back(row.data());
    for (auto& row : maxirrigReservoirStore) maxirrigReservoirRows.push_back(row.data());
}

// The second condition covers the processes without a network: their flowControl is 0, yet they
// hold irrigation arrays when routing was requested. The getters below return null if neither
// holds.
bool abflussmodellklasse::HandsOverIrrigationArrays() const { return flowControl != 0 || !maxirrigRows.empty(); }

RoutingTarget* abflussmodellklasse::GetRoutingTarget() { return HandsOverIrrigationArrays() ? &routingTarget : nullptr; }

AbfrelRecord* abflussmodellklasse::GetAbfrel() { return HandsOverIrrigationArrays() ? &abfrel : nullptr; }

void abflussmodellklasse::SetDischargeMeasure(int measureIn) {
    if (flowControl != 0) measure = measureIn;
}

double** abflussmodellklasse::GetMaxIrrigation() {
    return HandsOverIrrigationArrays() ? maxirrigRows.data() : nullptr;
}

double** abflussmodellklasse::GetMaxIrrigationFromReservoirs() {
    return HandsOverIrrigationArrays() ? maxirrigReservoirRows.data() : nullptr;
}

void abflussmodellklasse::SetIrrigationRecords(ZoneSum* records) {
    if (flowControl == 0) return;
    irrigationRecords = records;
    for (int e = 1; e <= nD; ++e) elements[static_cast<std::size_t>(e)]->SetIrrigationRecords(records);
}

// Each element gets its own number along with the shared records. The list of row pointers is a
// local that ends with this call, so an element must not keep the address of the list itself.
void abflussmodellklasse::SetRiverStorageRecords(RiverStorageRecord* records) {
    if (flowControl == 0) return;
    riverRecords = records;
    std::vector<double*> river;
    for (auto& row : setUpRiver) river.push_back(row.data());
    for (int e = 1; e <= nD; ++e)
        elements[static_cast<std::size_t>(e)]->SetRiverStorageRecords(records, e, river.empty() ? nullptr : river.data());
}

void abflussmodellklasse::CollectReservoirs(ReservoirList& reservoirs) {
    if (flowControl == 0) return;
    for (int e = 1; e <= nD; ++e) elements[static_cast<std::size_t>(e)]->CollectReservoirs(reservoirs);
}

// Lets no exception out: a thrown int becomes errorCode and anything else 103, which the
// constructor then throws on. Tracers count from 1, so the vectors have an unused slot 0.
void abflussmodellklasse::CreateTracerGrids(int& errorCode, int tracerCountIn, TracerSpec* tracerSettingsIn,
                                            StatisticsRegistryEntry* statisticsRegistry, int registryCount) {
    errorCode = 0;
    if (flowControl == 0) return;
    try {
        tracerCount = tracerCountIn;
        tracerSettings = tracerSettingsIn;
        subDecay.assign(static_cast<std::size_t>(tracerCount + 1), 0.0);
        tracerZones.assign(static_cast<std::size_t>(tracerCount + 1), {});
        tracerStatistics.clear();
        tracerStatistics.resize(static_cast<std::size_t>(tracerCount + 1));
        for (int i = 1; i <= tracerCount; ++i) {
            TracerSpec& tracer = tracerSettings[i];
            if (tracer.radioactive == 1) {
                const double h = tracer.halfTime;
                // The factor is 1 / ln 2, which turns a half-life into the mean lifetime that exp
                // needs. A step as long as the half-life thus gives a decay factor of 0.5.
                // Dividing by 60 and 24 below converts minutes to days, so halfTime counts in
                // days.
                const double tau = h * 1.442695041111;
                // A half-life of 0 or less gives the factor 0, meaning nothing remains after a
                // step, and avoids dividing by zero.
                tracer.decayFactor = h > 0 ? std::exp(-(timeInterval / 60 / 24) / tau) : 0.0;
                subDecay[static_cast<std::size_t>(i)] =
                    h > 0 ? std::exp(-(timeInterval / subIntervals / 60 / 24) / tau) : 0.0;
            }
            char title[200];
            std::snprintf(title, sizeof title, "tracer concentration for tracer %d (%s) ", i, tracer.name.c_str());
            // The statistic is given the address of the zone data in tracerZones, which is
            // therefore sized before this loop and must not be resized while the statistics exist.
            tracerStatistics[static_cast<std::size_t>(i)] = MakeTracerStatistic(
                i, "routing_model", tracerZones[static_cast<std::size_t>(i)], title, statisticsRegistry, registryCount);
        }
    } catch (int code) {
        errorCode = code;
    } catch (...) {
        errorCode = 103;
    }
}

std::unique_ptr<zonalstatistic> abflussmodellklasse::MakeTracerStatistic(int i, const char* part,
                                                                         std::vector<ZoneSum>& zones,
                                                                         const char* title,
                                                                         StatisticsRegistryEntry* statisticsRegistry,
                                                                         int registryCount) {
    const TracerSpec& tracer = tracerSettings[i];
    zones.assign(static_cast<std::size_t>(nSub + 1), ZoneSum{0, 0, 0, 0, 0});
    // Slot 0 is copied too. Without zone records the loop does not run and codes and areas stay 0.
    for (int z = 0; z <= nSub && zoneRecords != nullptr; ++z) {
        zones[static_cast<std::size_t>(z)].code = zoneRecords[z].code;
        zones[static_cast<std::size_t>(z)].areaShare = zoneRecords[z].areaShare;
        zones[static_cast<std::size_t>(z)].areaSum = zoneRecords[z].areaSum;
    }
    char file[2600];
    // Joins the path, three characters of the tracer name, five of the part, a dot and three of
    // the extension: "out/", "tritium", "routing_model" and "stat" give "out/trirouti.sta".
    std::snprintf(file, sizeof file, "%s%.3s%.5s.%.3s", tracer.path.c_str(), tracer.name.c_str(), part,
                  tracer.statExt.c_str());
    int code = 0;
    auto statistic = std::make_unique<zonalstatistic>(code, writer, nullptr, nrows, ncols, zones.data(), nSub,
                                                      tracer.statCode, 99, file, DefaultOutputDirectory,
                                                      outputListCount, outputListCodes,
                                                      StepsNeedMinuteColumn(timeInterval));
    if (code != 0) throw code;
    statistic->WriteHeader(title, name, statisticsRegistry, registryCount);
    return statistic;
}

// Statistics go before the zone vectors, whose data they were given by address.
void abflussmodellklasse::DeleteTracerGrids() {
    tracerStatistics.clear();
    tracerZones.clear();
    lakeSoluteStatistics.clear();
    lakeSoluteZones.clear();
}

// Empty slots such as slot 0 are skipped.
void abflussmodellklasse::FlushStatistics() {
    if (flowControl == 0) return;
    if (qstat) qstat->Flush();
    for (auto* statistics : {&tracerStatistics, &lakeSoluteStatistics})
        for (auto& statistic : *statistics)
            if (statistic) statistic->Flush();
    for (int e = 1; e <= nD; ++e) elements[static_cast<std::size_t>(e)]->FlushOutputs();
}

// The order matters: the efficiency needs qstat and the fit sums, and the storage file is written
// while the elements still exist. The base class cleanup comes last.
void abflussmodellklasse::DeleteModule() {
    if (flowControl != 0) {
        DeleteTracerGrids();
        if (initialised != 0 && qstat && observedTable) {
            std::vector<const double*> linear, logarithmic;
            // Collects the sums for the 21 time offsets, with the linear ones under index 0 and
            // the logarithmic ones under index 1.
            for (int j = 0; j < 21; ++j) {
                linear.push_back(FitSums[0][j].data());
                logarithmic.push_back(FitSums[1][j].data());
            }
            qstat->WriteEfficiency(linear.data(), logarithmic.data());
        }
        observedTable.reset();
        qstat.reset();
        if (initialised != 0 && FlowArrayTable != nullptr && static_cast<int>(elements.size()) > nD)
            WriteStorageFile();
        for (int e = 1; e <= nD; ++e)
            if (elements[static_cast<std::size_t>(e)]) elements[static_cast<std::size_t>(e)]->DeleteModule();
        elements.clear();
        routingOnlyTable.reset();
    }
    if (precOnLakes != nullptr) {
        // The table entry is given up by its index before the memory behind it is freed.
        FreeGrid(precOnLakesIndex);
        free_matrix(precOnLakes, 1, nrows, 1, ncols);
        precOnLakes = nullptr;
    }
    lakeCellsPerMPIRank.reset();
    modelobject::DeleteModule();
}

// A collective call: every process has to make it in the same step, or the broadcast does not
// complete. Without a routing-only table on the sending process, all receive -9999 in each field.
void abflussmodellklasse::GetCurrentDate(long& minute, long& hour, long& day, long& month, long& year) {
    // Fixed 64-bit values are sent because the width of long depends on the platform.
    std::int64_t date[5] = {kUnknownDate, kUnknownDate, kUnknownDate, kUnknownDate, kUnknownDate};
    if (routingOnlyTable) {
        date[0] = inMinute;
        date[1] = inHour;
        date[2] = inDay;
        date[3] = inMonth;
        date[4] = inYear;
    }
    // Only process 0 reads the input; every process steps with its dates.
    parallel::broadcast(date, 5);
    minute = static_cast<long>(date[0]);
    hour = static_cast<long>(date[1]);
    day = static_cast<long>(date[2]);
    month = static_cast<long>(date[3]);
    year = static_cast<long>(date[4]);
}

}  // namespace fluvor
