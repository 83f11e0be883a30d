// Construction of the TOPMODEL soil model: the section "soil_model", the
// grids it binds and makes, the flow-time zones, the statistics, the
// sub-basin parameter table and the initial TOPMODEL state; the lake and
// slope-stability options and the links the application uses.
#include "topmodel/bodenmodellklasse.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <memory>
#include <sstream>

#include "framework/grid_table.h"
#include "framework/out_of_range.h"
#include "framework/process_model_support.h"
#include "framework/subbasin_grouping_hint.h"
#include "tables/multilayer_landuse_entry.h"
#include "tables/soil_table_entry.h"

namespace fluvor {

namespace {

// The error codes are thrown as plain int. During construction the constructor's handler copies
// them into errorCode; RequireGlacierModel has no handler of its own, so kConfigurationError
// reaches its caller as an exception.
constexpr int kRecessionError = 1;
constexpr int kLogError = 5;
constexpr int kNoCellsError = 6;
constexpr int kRequiredGridError = 33;
constexpr double kLargestTopographicIndex = 100;
constexpr int kParameterTableError = 10;
constexpr int kNoFreeGrid = 12;
constexpr int kConfigurationError = 17;
constexpr int kOpenError = 28;
constexpr int kLakeMethodError = 211;

// The largest runoff a sub-basin may form in a step. The runoff is later
// multiplied by areas and step factors and the products are squared in the
// goodness-of-fit sums: a runoff below the cube root of the largest number
// keeps all of them finite for any factor below its sixth root (about 2e51).
const double kLargestRunoff = std::cbrt(std::numeric_limits<double>::max());

// Called in the argument of the base-class constructor, so errorCode is 0 before the base is built
// and a failure there can still set it. The context is copied because this model needs its own
// section name while the caller's context stays as it was.
ModuleContext ContextFor(int& errorCode, const ModuleContext& context, const std::string& sectionName) {
    errorCode = 0;
    ModuleContext own = context;
    own.sectionName = sectionName;
    return own;
}

}  // namespace

// The function try block also catches what the base-class constructor throws. Its handlers may use
// the parameters but not the members, which are gone by then; that is why the inner try releases
// the grids. In C++ such a handler rethrows when it ends, so the creator gets errorCode and the
// exception as well.
bodenmodellklasse::bodenmodellklasse(int& errorCode, const ModuleContext& context, StatisticsRegistryEntry* registry,
                                     int capacity, const std::string& sectionName) try
    : teilmodellklasse(ContextFor(errorCode, context, sectionName)) {
    // With the model switched off Construct does not run, so no settings are read and no grids
    // made. RequireGlacierModel, SetInterceptionFirst and GetStorageFileName test flowControl
    // again for that reason.
    if (flowControl == 0) return;
    try {
        Construct(registry, capacity);
    } catch (...) {
        // The destructor does not run for an object whose constructor throws, so the matrices have
        // to be freed here. The table entries are given back too, or they would go on pointing at
        // freed memory.
        ReleaseGrids(true);
        throw;
    }
} catch (int code) {
    errorCode = code;
} catch (...) {
    errorCode = kUnexpectedConstructionError;
}

// A finished model leaves its grid-table entries as they are and frees just the matrices, so the
// table must not be asked for these grids once the model is gone.
bodenmodellklasse::~bodenmodellklasse() { ReleaseGrids(false); }

// The order of the steps matters. The control file is read forwards from ReadSettings to the
// storage file name. RankZones comes before whatever looks up zoneIndex or sizes an array by
// subbasinCount, BindInputs before the flow times and field capacity are used, and MakeGrids
// before InitialiseTopmodel, which averages the SD and SIF grids.
void bodenmodellklasse::Construct(StatisticsRegistryEntry* registry, int capacity) {
    WriteEntry("DEBUG: file ", "bodenmod", ", compiled at ", __DATE__, ", ", __TIME__, "[end-entry]");
    std::vector<GridName> grids, stats;
    ReadSettings(grids, stats);

    ZoneSum* records = nullptr;
    int* index = nullptr;
    RankZones(subbasinGrid, records, index, subbasinCount, maxSubbasinCode);
    zoneRecords = records;
    zoneIndex = index;
    zoneCount = subbasinCount;
    // Zones count from 1, so the arrays are one element longer than the number of sub-basins and
    // element 0 stands for no zone.
    const std::size_t n1 = static_cast<std::size_t>(subbasinCount) + 1;
    // The copies keep the sub-basin codes of the ranked records; their sums are cleared so that
    // accumulation starts from nothing.
    for (std::vector<ZoneSum>* sums : {&deficitSums, &interflowSums, &slowSums, &rechargeSums}) {
        sums->assign(records, records + n1);
        for (ZoneSum& z : *sums) z.weightSum = z.valueSum = z.areaSum = 0;
    }

    BindInputs();
    SetupFlowTimeZones();
    OpenStatistics(stats, registry, capacity);

    subbasins.assign(n1, Subbasin{});
    for (std::size_t i = 1; i < n1; ++i) subbasins[i].code = records[i].code;
    // Two rows, with a column for each zone and a spare one at either end. InitialiseTopmodel puts
    // the first total runoff into row 0. ReleaseGrids frees the matrix with the same bounds, so
    // subbasinCount must not change in between.
    Qg = matrix(0, 1, 0, subbasinCount + 1, 2);
    for (int r = 0; r <= 1; ++r)
        for (int c = 0; c <= subbasinCount + 1; ++c) Qg[r][c] = 0;

    ReadParameterTable();
    // readGrids acts in several places: the value 1 makes MakeGrids read the state grids and
    // InitialiseTopmodel keep their deficits, while a value other than 0 also has the storage file
    // read below.
    ReadValue(controlFile, "%d", &readGrids, "read control parameter for storage grids for ", scratch2);
    ReadValue(controlFile, "%s", &storageFileName, "name of the storage content file ", scratch2);
    controlFile.Close();

    MakeGrids(grids);
    // Turns m/s into mm per time step: 1000 mm per m times 60 s per minute times the step in
    // minutes. With a 60-minute step 0.00001 m/s becomes 36 mm. The grid belongs to the grid table
    // and is changed in place, so this must happen once, and later readers of the table see the
    // converted values.
    for (int r = firstOwnRow; r <= lastOwnRow; ++r) {
        const RowColumnRange range = rowColumnRange ? rowColumnRange[r] : RowColumnRange{1, ncols};
        for (int c = range.firstColumn; c <= range.lastColumn; ++c)
            conductivity[r][c] = HasZone(r, c) ? 60000.0 * timeInterval * conductivity[r][c] : nodata;
    }
    InitialiseTopmodel();
    BindGlacierFlags();
    ReadLakeParameters("[lake_model]");
    if (readGrids != 0) ReadStorageFile();
    BindSlopeStability();
    RestGlacierAndLakeCells();
    PrepareBlocks();
}

// The position of a line is its meaning: MakeGrids and OpenStatistics pick their file names from
// the two lists by index. A line added or moved here has to be followed there.
void bodenmodellklasse::ReadSettings(std::vector<GridName>& grids, std::vector<GridName>& stats) {
    std::string& rest = scratch2;
    ReadValue(controlFile, "%d", &method, "Methode fuer ", rest);
    // Any other method would run as method 1 without saying so.
    if (method != 1 && method != 2)
        RefuseOutOfRange(writer, controlFile, "Methode fuer " + name, method,
                         "it must be 1 (without) or 2 (with the slow base-flow storage)");
    struct GridRow {
        const char* nameText;
        const char* codeText;
    };
    // Rows 0 to 5 are the state grids, 6 to 8 the flow grids direct flow, interflow and peak flow.
    // The last row has no code text, so no write code is read for it and its GridName keeps the
    // default one; MakeGrids registers that grid with a fixed code.
    static const GridRow kGrids[] = {
        {"Name des Saettigungsdefizit-Grids fuer ", "Writegrid Saettigungsdefizit in "},
        {"Name des SUZ-Grids fuer ", "Writegrid Drainage in "},
        {"Name des SIF-Grids fuer ", "Writegrid Drainage in "},
        {"Name des SBia-Grids fuer ", "Writegrid SBia-Grid in "},
        {"Name des nFKia-Grids fuer ", "Writegrid nFKia-Grid in "},
        {"Name des SSP-Grids fuer ", "Writegrid SSP-Grid in "},
        {"Name des QD-Grids fuer ", "Writegrid QD-Grid in "},
        {"Name des QI-Grids fuer ", "Writegrid QI-Grid in "},
        {"Name des Peakflow-Grids fuer ", nullptr}};
    for (const GridRow& row : kGrids) {
        GridName g;
        ReadValue(controlFile, "%s", &g.fileName, row.nameText, rest);
        if (row.codeText) ReadValue(controlFile, "%d", &g.writeCode, row.codeText, rest);
        grids.push_back(g);
    }
    // The third and fourth texts are the same. OpenStatistics tells the lines apart by position,
    // QB first and then QBB.
    static const char* const kStats[] = {"Name des QDstatfiles fuer ", "Name des QIstatfiles fuer ",
                                         "Name des QBstatfiles fuer ", "Name des QBstatfiles fuer ",
                                         "Name des Qgstatfiles fuer ", "Name des SBstatfiles fuer ",
                                         "Name des SUZstatfiles fuer ", "Name des SIFstatfiles fuer ",
                                         "Name des SDstatfiles fuer "};
    for (const char* text : kStats) {
        GridName s;
        ReadTwoValues(controlFile, "%s%d", &s.fileName, &s.writeCode, text, rest);
        stats.push_back(s);
    }
}

// Reads a line of sub-basin codes and then one row per parameter, with a value for each listed
// column. Zones without a column copy the zone before them. With codes 5, 8 and 12 in the grid and
// the line "8 12", column one serves 5 and 8 and column two serves 12.
void bodenmodellklasse::ReadParameterTable() {
    const int n = subbasinCount;
    const auto fail = [&](const std::string& what) {
        WriteEntry("FATAL: \n-----------------error------------\n", what, kSubbasinGroupingHint, "[end-entry]");
        throw kParameterTableError;
    };
    // listed: reads its own column; otherwise it copies the zone before it.
    std::vector<char> listed(static_cast<std::size_t>(n) + 1, 0);
    // This start value shows up only in the message when the very first code cannot be read; a
    // later failure names the code read before it.
    int code = n + 1;
    bool first = true;
    // The loop ends when the largest code of the grid has been read, as a larger one is refused
    // inside. That code must therefore be listed, and listed last; without it the scan runs on
    // into the text that follows and fails there.
    do {
        int read = 0;
        if (controlFile.Scan("%d", {&read}) != 1) fail("error reading code[" + std::to_string(code) + "] for " + name);
        code = read;
        // The range is tested before the lookup because zoneIndex is used for codes from 1 to
        // maxSubbasinCode. An entry of 0 means that the code has no zone in the sub-basin grid.
        const int zone = code >= 1 && code <= maxSubbasinCode ? zoneIndex[code] : 0;
        if (zone == 0)
            fail("error! there is no code " + std::to_string(code) + " (from " + controlFilePath +
                 ") for a subbasin in " + name);
        // The first column serves every zone from the smallest code up to it.
        listed[first ? 1 : static_cast<std::size_t>(zone)] = 1;
        first = false;
    } while (code < maxSubbasinCode);
    // The scan stops within the line. Dropping what is left of it lets ReadTableRow start on a
    // fresh line instead of taking a trailing remark as the first row.
    controlFile.ReadRestOfLine(scratch2);

    const double dt = timeInterval;
    // Where each row is kept, in its converted form.
    const auto slot = [](Subbasin& s, int row) -> double& {
        TopmodelParameters& p = s.p;
        // kRowQDsnow has no case of its own and is served by the default, as would be a new row
        // added without one, which would then overwrite QDsnow.
        switch (row) {
            case kRowM: return p.m;
            case kRowTkorr: return p.Tkorr;
            case kRowKkorr: return p.Kkorr;
            case kRowQD: return p.kQD;
            case kRowSHmax: return p.SHmax;
            case kRowQI: return p.rQI;
            case kRowQBB: return p.kQBB;
            case kRowAlpha: return p.alpha;
            case kRowQBBini: return s.QBBini;
            case kRowSUZini: return s.SUZini;
            // A share of the usable field capacity; below 0 the water table
            // starts above the surface, which the cell balance provides for.
            // How far below 0 it may lie depends on the base flow it gives,
            // checked with the initial state.
            case kRowSDini: return s.SDini;
            case kRowPgrenz: return p.Pgrenz;
            case kRowRrueck: return p.Rrueck;
            default: return p.QDsnow;
        }
    };
    // The rows must stand in the file in the order of kTableRowNames, since a row is known by its
    // position and not by the name written behind it.
    for (int row = 0; row < kTableRows; ++row) {
        const auto at = static_cast<std::size_t>(row);
        const std::vector<double> values = ReadTableRow(kTableRowNames[at], listed, parameterPlaces[at]);
        std::size_t next = 0;
        for (int i = 1; i <= n; ++i) {
            Subbasin& s = subbasins[static_cast<std::size_t>(i)];
            // Zone 1 is marked as listed by the first code, so there is a zone before this one.
            // The copied value is already converted and checked, and must not pass through the
            // conversion below again.
            if (!listed[static_cast<std::size_t>(i)]) {
                slot(s, row) = slot(subbasins[static_cast<std::size_t>(i) - 1], row);
                s.written[at] = subbasins[static_cast<std::size_t>(i) - 1].written[at];
                continue;
            }
            const std::string key =
                std::string(kTableRowNames[at]) + "[" + std::to_string(static_cast<int>(s.code)) + "] for " + name;
            // ReadTableRow returns exactly as many values as there are listed zones, so next stays
            // within the list as long as it moves on for listed zones alone.
            const double x = values[next++];
            // Shares of a water input or of a storage, and the storages,
            // scalings and rates the step adds, takes or multiplies with:
            // outside these a storage runs negative or water is made.
            if ((row == kRowQDsnow || row == kRowRrueck) && !(x >= 0 && x <= 1))
                RefuseOutOfRange(writer, controlFile, key, x, "it must lie between 0 and 1", kParameterTableError);
            if ((row == kRowSHmax || row == kRowTkorr || row == kRowKkorr || row == kRowAlpha || row == kRowQBBini ||
                 row == kRowSUZini || row == kRowPgrenz) &&
                !(x >= 0))
                RefuseOutOfRange(writer, controlFile, key, x, "it must not be below 0", kParameterTableError);
            // A storage constant below 0.001 h stands for an hour, 0 as well
            // as one below 0; the latter is most likely a slip, so the run
            // says what it takes.
            if ((row == kRowQD || row == kRowQI || row == kRowQBB) && x < 0)
                WriteEntry("WARNING: control file ", parameterPlaces[at], ": ", key, " ", x,
                           " h is below 0.001 h, so the storage constant is taken as 1 h", "[end-entry]");
            // The value as written is kept beside the converted one, which slot stores further
            // down.
            s.written[at] = x;
            double stored = x;
            // Rows without a case are stored as they stand. For the others, m of 0.02 m becomes 20
            // mm, and an alpha of 0.4 per hour becomes 0.1 per step with a 15-minute step.
            // Messages that quote m in metres later have to divide by 1000 again.
            switch (row) {
                case kRowM:
                    // The deficits spread over m: without a positive
                    // one the base flow is no number.
                    if (!(x > 0)) RefuseOutOfRange(writer, controlFile, key, x, "it must be above 0 m", kRecessionError);
                    stored = x * 1000;
                    break;
                case kRowQD: stored = StorageConstantMinutes(x); break;
                case kRowQI: stored = RetentionFactor(dt, x); break;
                case kRowQBB: stored = StorageConstantMinutes(x); break;
                case kRowAlpha: stored = x * dt / 60; break;
                case kRowPgrenz: stored = ScaledThreshold(x, dt); break;
                default: break;
            }
            // A value the conversion takes beyond the largest number would
            // carry an infinity into every balance. The amounts the runoff
            // starts from and the slow recharge per step, which the slow base
            // flow approaches, are bounded as the base flow is.
            const bool runoffAmount = row == kRowQBBini || row == kRowSUZini || row == kRowAlpha;
            if (!std::isfinite(stored) || (runoffAmount && std::fabs(stored) > kLargestRunoff)) {
                WriteEntry("FATAL: \n-----------------error------------\n", key, " is too large: ", x);
                if (runoffAmount)
                    WriteEntry(" (", stored, " mm per step), more than ", kLargestRunoff, " mm", "[end-entry]");
                else
                    WriteEntry(" gives no finite number in the model's units", "[end-entry]");
                throw kParameterTableError;
            }
            slot(s, row) = stored;
        }
    }
    // The slow base flow starts from its initial value here, because InitialiseTopmodel works out
    // QB but leaves QBB alone.
    for (int i = 1; i <= n; ++i) {
        Subbasin& s = subbasins[static_cast<std::size_t>(i)];
        s.code = zoneRecords[i].code;
        s.QBB = s.QBBini;
    }
}

// Returns the leading numbers of the next line that is not blank and stores the place of that line
// in place, which later messages about the row quote. Anything but one number for each listed zone
// ends in the fatal message and kParameterTableError.
std::vector<double> bodenmodellklasse::ReadTableRow(const char* rowName, const std::vector<char>& listed,
                                                    std::string& place) {
    std::vector<std::string> listedCodes;
    for (std::size_t i = 1; i < listed.size(); ++i)
        if (listed[i]) listedCodes.push_back(std::to_string(static_cast<int>(zoneRecords[i].code)));
    // Blank lines between the rows are passed over.
    std::string line;
    // LineNumber is asked before each read, so when the loop stops lineNumber belongs to the line
    // just taken and not to the one after it.
    long lineNumber = controlFile.LineNumber();
    while (controlFile.ReadWholeLine(line) && line.find_first_not_of(" \t\r") == std::string::npos)
        lineNumber = controlFile.LineNumber();
    place = ControlFilePlace(controlFile.Path(), lineNumber);
    // A row is one line: its values, one for each listed code, then its
    // description. A row that ends early would take the next row's values
    // as its own, and a number more is a value without a sub-basin.
    std::vector<double> values;
    std::string notANumber;
    std::istringstream words(line);
    // The first word that is no number ends the values and begins the description. With two codes
    // listed, "0.02 0.03 recession" gives two values, while "0.02 recession" gives one and names
    // "recession" in the message. A description that opens with a number counts as a value too
    // many.
    for (std::string word; words >> word;) {
        char* end = nullptr;
        const double v = std::strtod(word.c_str(), &end);
        // A number as a scan of the file takes it: the whole word, finite.
        if (end == word.c_str() || *end != '\0' || !std::isfinite(v)) {
            if (values.size() < listedCodes.size()) notANumber = word;
            break;
        }
        values.push_back(v);
    }
    if (values.size() == listedCodes.size()) return values;
    std::string codes;
    for (const std::string& c : listedCodes) codes += (codes.empty() ? "" : " ") + c;
    std::ostringstream what;
    what << "error reading " << rowName;
    // The values fill the columns from the left, so their number is also the index of the first
    // code left without one.
    if (values.size() < listedCodes.size()) what << "[" << listedCodes[values.size()] << "]";
    what << " for " << name << "\nerror in control file " << place << ": the row " << rowName << " holds "
         << values.size() << (values.size() == 1 ? " value" : " values") << " where " << listedCodes.size()
         << " are expected, one for each sub-basin code listed (" << codes << ")";
    if (!notANumber.empty()) what << "; \"" << notANumber << "\" is no number";
    WriteEntry("FATAL: \n-----------------error------------\n", what.str(), kSubbasinGroupingHint, "[end-entry]");
    throw kParameterTableError;
}

// Returns the first entry that has both this name and a grid, or 0 when there is none; 0 can serve
// as that answer because the search starts at entry 1.
int bodenmodellklasse::FindAnyEntry(const std::string& gridName) const {
    for (int i = 1; i < GridTable::kFull; ++i) {
        const GridEntry& e = (*gridTable)[i];
        if (e.gridName && *e.gridName == gridName && e.grid) return i;
    }
    return 0;
}

// Binds pointers into the grid table, not copies. Later steps rescale conductivity, topoIndex and
// flowTimes in place and so change the table's own grids; ReleaseGrids leaves these grids alone.
void bodenmodellklasse::BindInputs() {
    conductivity = (*gridTable)[GetGridIndex("hydraulic_conductivity")].grid;
    topoIndex = (*gridTable)[GetGridIndex("topographic_faktor")].grid;
    soilStorage = (*gridTable)[GetGridIndex("soil_storage")].grid;
    fieldCapacity = (*gridTable)[GetGridIndex("available_soil_moisture")].grid;
    // The layer count of the table's entry 1 stands for the whole table. With three layers
    // root_depth1 to root_depth3 are bound; without a multilayer table just root_depth1. Element 0
    // of rootDepth stays null, as layers count from 1.
    const int layers = multiLayerLanduseTable != nullptr && multiLayerLanduseTable[0].code >= 1
                           ? multiLayerLanduseTable[1].GetLayerCount()
                           : 1;
    rootDepth.assign(static_cast<std::size_t>(layers) + 1, nullptr);
    for (int l = 1; l <= layers; ++l)
        rootDepth[static_cast<std::size_t>(l)] = (*gridTable)[GetGridIndex("root_depth" + std::to_string(l))].grid;
    soilTypes = (*gridTable)[GetGridIndex("soil_types")].grid;
    // The water balance computes with these in every cell of the domain: a
    // no-data index becomes a deficit of thousands of metres, a no-data soil
    // type an entry far outside the soil table.
    for (const char* required : {"topographic_faktor", "hydraulic_conductivity", "soil_types"}) {
        const GridEntry& entry = (*gridTable)[GetGridIndex(required)];
        for (int r = firstOwnRow; r <= lastOwnRow; ++r) {
            const RowColumnRange range = rowColumnRange ? rowColumnRange[r] : RowColumnRange{1, ncols};
            for (int c = range.firstColumn; c <= range.lastColumn; ++c) {
                // NaN and infinities are tested for separately, since a grid may hold them without
                // their being equal to nodata.
                if (!HasZone(r, c) || (entry.grid[r][c] != nodata && std::isfinite(entry.grid[r][c]))) continue;
                WriteEntry("FATAL: the grid ", required, " (", entry.fileName ? *entry.fileName : std::string(required),
                           ") holds no value in row ", r, ", column ", c, ", a cell of sub basin ",
                           static_cast<int>(subbasinGrid[r][c]), " of ", name, "[end-entry]");
                throw kRequiredGridError;
            }
        }
    }
    // ln(a / tan b) of real terrain lies well within +-100; the baseflow grows
    // with the exponent of the sub-basin's mean index, which a value such as
    // -1e30 makes infinite.
    const GridEntry& index = (*gridTable)[GetGridIndex("topographic_faktor")];
    // This test needs the index as read from the grid, so it has to come before InitialiseTopmodel
    // overwrites topoIndex with deficit offsets. A bound of 100 on the cells bounds the area mean
    // as well, which keeps e^-mean below about 2.7e43 and hence finite.
    for (int r = firstOwnRow; r <= lastOwnRow; ++r) {
        const RowColumnRange range = rowColumnRange ? rowColumnRange[r] : RowColumnRange{1, ncols};
        for (int c = range.firstColumn; c <= range.lastColumn; ++c) {
            if (!HasZone(r, c) || std::fabs(topoIndex[r][c]) <= kLargestTopographicIndex) continue;
            WriteEntry("FATAL: the grid topographic_faktor (", index.fileName ? *index.fileName : "topographic_faktor",
                       ") holds ", topoIndex[r][c], " in row ", r, ", column ", c,
                       ": a topographic index ln(a / tan b) lies between -", kLargestTopographicIndex, " and ",
                       kLargestTopographicIndex, "[end-entry]");
            throw kRequiredGridError;
        }
    }
    // These two may stand behind an entry without a name: every entry counts.
    if (const int i = FindAnyEntry("snowstorage_solid")) snowSolid = (*gridTable)[i].grid;
    // The flow times are optional. Without the grid flowTimes stays null, and SetupFlowTimeZones
    // passes that on as an absent cell list.
    if (const int i = FindAnyEntry("flow_times")) {
        flowTimes = (*gridTable)[i].grid;
    } else {
        WriteEntry("INFO: \n------------------------------------------------------------------------\n\nWarning! "
                   "There was no flow travel time grid for surface runoff read in\nAll surface runoof will be "
                   "routed immediately to the outlet of the sub-basin\n(except the effects of a linear reservoir).\n"
                   "A flow travel time grid may be created by GRADIX, writing the\nflow travel times for each grid "
                   "cell to the sub basins outlet in secounds\nwhich are reclassified into model time steps in "
                   "Fluvor.\n\n------------------------------------------------------------------------\n",
                   "[end-entry]");
    }
}

// Collects the flow time of each cell in model steps, together with its zone and area, and lets
// SetupFlowTimeQueues build the queues from them. Without a flow-time grid it passes a null cell
// list, which is not the same as an empty one.
void bodenmodellklasse::SetupFlowTimeZones() {
    WriteEntry("looking for longest flow travel time", "[end-entry]");
    std::vector<int> codes(static_cast<std::size_t>(subbasinCount) + 1, 0);
    for (int i = 1; i <= subbasinCount; ++i) codes[static_cast<std::size_t>(i)] = static_cast<int>(zoneRecords[i].code);
    std::unique_ptr<std::vector<FlowTimeCell>> cells;
    if (flowTimes) {
        cells = std::make_unique<std::vector<FlowTimeCell>>();
        for (int r = firstOwnRow; r <= lastOwnRow; ++r) {
            const RowColumnRange range = rowColumnRange ? rowColumnRange[r] : RowColumnRange{1, ncols};
            for (int c = range.firstColumn; c <= range.lastColumn; ++c) {
                if (!HasZone(r, c) || flowTimes[r][c] == nodata) continue;
                // A started step counts as a whole one. With a 60-minute step 3600 s give 1, 3700
                // s give 2, and 0 s stay 0. The result replaces the seconds in the table's grid,
                // so a second pass would take steps for seconds.
                const double seconds = flowTimes[r][c];
                // Negative times are left for the set-up below to report.
                const double zone = seconds >= 0 ? std::ceil(seconds / 60.0 / timeInterval) : seconds;
                flowTimes[r][c] = zone;
                cells->push_back({zoneIndex[static_cast<int>(subbasinGrid[r][c])], zone, CellArea(r, c), r, c});
            }
        }
    }
    // The log is opened for appending, so earlier text in it is kept. It is needed even without a
    // flow-time grid, because that case writes a line of its own at the end.
    std::ofstream log("modell.log", std::ios::app);
    if (!log) {
        WriteEntry("FATAL: logdatei laesst sich nicht oeffnen", "[end-entry]");
        throw kLogError;
    }
    // The grid's name stands in for the file name when the entry has none.
    std::string fileName = "flow_times";
    if (flowTimes)
        if (const int i = FindAnyEntry("flow_times"); (*gridTable)[i].fileName) fileName = *(*gridTable)[i].fileName;
    flowTimeZones = SetupFlowTimeQueues(*writer, codes, cells.get(), fileName, &log, kTopmodelFlowTimeTexts);
    if (!flowTimes) log << "Fliesszeitverteilung wird nicht berechnet (kein FZT-Grid eingelesen)\n";
}

void bodenmodellklasse::OpenStatistics(const std::vector<GridName>& stats, StatisticsRegistryEntry* registry,
                                       int capacity) {
    // The headers are indexed by Statistic, the stats list by the line in the control file; kOrder
    // below links the two.
    static const char* const kHeaders[kStatisticCount] = {
        "gebildeter Direktabfluss in mm je Zone (QD)",
        "gebildeter Interflow in mm je Zone (Summe aus QBB, QB und QI)",
        "gebildeter schneller Basisabfluss in mm je Zone (Summe aus QBB und QB)",
        "gebildeter verzoegerter Basisabfluss in mm je Zone (QBB)",
        "gebildeter Gesamtabfluss in mm je Zone (Summe aus QBB, QB, QI und QD)",
        "Bodenspeicher in 1/1 je Zone ",
        "Drainspeicher in mm je Zone ",
        "Interflowspeicher in mm je Zone ",
        "Saettigungsdefizit in mm je Zone  "};
    // The file lines stand in the order QD, QI, QB, QBB, Qg, SB, SUZ, SIF, SD.
    static const Statistic kOrder[kStatisticCount] = {kQD, kQI, kQB, kQBB, kQg, kSB, kSUZ, kSIF, kSD};
    for (int k = 0; k < kStatisticCount; ++k) {
        const Statistic s = kOrder[k];
        // The QBB line is read under both methods, so the lines after it keep their positions, but
        // its file is opened only when the slow base-flow storage is in use.
        if (s == kQBB && method != 2) continue;
        statistics[s].Open(*this, timeInterval, stats[static_cast<std::size_t>(k)].fileName,
                           stats[static_cast<std::size_t>(k)].writeCode, kHeaders[s], name, 5, registry, capacity);
    }
}

// Returns a usable position from 1 to kFull - 1. An answer outside that range means that the table
// is full and ends the construction.
int bodenmodellklasse::NextFreeEntry() {
    const int f = gridTable->FirstFreeEntry();
    if (f < 1 || f >= GridTable::kFull) {
        WriteEntry("FATAL: no free grid left in memory at position ", GridTable::kFull, "[end-entry]");
        throw kNoFreeGrid;
    }
    return f;
}

// The matrix covers this process's own rows and columns from 1 to ncols. The caller must keep the
// pointer in an OwnGrid, where ReleaseGrids frees it with these same bounds.
double** bodenmodellklasse::NewGrid(double inside) {
    double** g = matrix(firstOwnRow, lastOwnRow, 1, ncols, nrows);
    for (int r = firstOwnRow; r <= lastOwnRow; ++r)
        for (int c = 1; c <= ncols; ++c) g[r][c] = HasZone(r, c) ? inside : nodata;
    return g;
}

// The grid's data must exist before this call. If the table is full, index still holds 0 and
// ReleaseGrids frees the data without giving back an entry.
void bodenmodellklasse::Register(OwnGrid& g, const std::string& fileName, const std::string& gridName,
                                 int writeCode) {
    g.index = NextFreeEntry();
    RegisterGrid(g.index, fileName, g.data, nullptr, 0, gridName, writeCode, firstOwnRow, lastOwnRow);
}

// Makes the six state grids, either read from file or filled from the parameter table, and then
// the old soil storage and the flow grids. It needs readGrids and the sub-basin parameters, so it
// runs after both have been read.
void bodenmodellklasse::MakeGrids(const std::vector<GridName>& grids) {
    struct Own {
        OwnGrid* grid;
        std::size_t line;
        const char* name;
    };
    const Own states[] = {{&SD, 0, "saturation_deficite"},       {&SUZ, 1, "unsaturated_zone_storage"},
                          {&SIF, 2, "interflow_storage"},        {&SBia, 3, "inaktive_soil_moisture"},
                          {&nFKia, 4, "inaktive_field_capacity"}, {&SSP, 5, "saturated_soil_partition"}};
    for (const Own& o : states) {
        const GridName& g = grids[o.line];
        o.grid->data = NewGrid(0);
        if (readGrids == 1) {
            // NewGrid has put 0 into the zone cells. Clearing them to nodata means that a cell the
            // file does not fill cannot pass for a storage of 0.
            for (int r = firstOwnRow; r <= lastOwnRow; ++r)
                for (int c = 1; c <= ncols; ++c) o.grid->data[r][c] = nodata;
            ReadGridFile(g.fileName, o.grid->data, 1, false, true, 0.0, false, false, false, false);
        } else {
            for (int r = firstOwnRow; r <= lastOwnRow; ++r)
                for (int c = 1; c <= ncols; ++c) {
                    if (!HasZone(r, c)) continue;
                    const Subbasin& s = subbasins[static_cast<std::size_t>(zoneIndex[static_cast<int>(subbasinGrid[r][c])])];
                    double v = 0;
                    // The usable field capacity times the starting share: 0.3 of 200 mm gives a
                    // deficit of 60 mm. InitialiseTopmodel takes the sub-basin mean of these
                    // values and then spreads it over the cells by their index.
                    if (o.grid == &SD) v = s.SDini * fieldCapacity[r][c];
                    if (o.grid == &SIF) v = s.SUZini;
                    if (o.grid == &SBia) v = 1;
                    o.grid->data[r][c] = v;
                }
        }
        Register(*o.grid, g.fileName, o.name, g.writeCode);
    }
    SBold.data = NewGrid(0);
    // The old soil storage starts as a copy of the present one, so the two agree when the run
    // begins.
    for (int r = firstOwnRow; r <= lastOwnRow; ++r)
        for (int c = 1; c <= ncols; ++c)
            if (HasZone(r, c)) SBold.data[r][c] = soilStorage[r][c];
    Register(SBold, "$$sbold_grid$$", "soil_storage_old", 0);
    directflow.data = NewGrid(0);
    Register(directflow, grids[6].fileName, "directflow", grids[6].writeCode);
    interflow.data = NewGrid(0);
    Register(interflow, grids[7].fileName, "interflow", grids[7].writeCode);
    peakflow.data = NewGrid(0);
    // The control file gives a name but no write code for this grid, hence the fixed one.
    Register(peakflow, grids[8].fileName, "peakflow", 3);
}

// Works in passes that build on one another: the first sums area, index and deficit by zone, the
// next forms the means and the base flow, the third spreads the mean deficit over the cells, and
// the last adds up the first runoff.
void bodenmodellklasse::InitialiseTopmodel() {
    const std::size_t n1 = subbasins.size();
    std::vector<double> area(n1, 0.0), indexSum(n1, 0.0), deficitSum(n1, 0.0);
    // Starting at minus infinity lets the first cell of a zone set the maximum, even when its
    // indexes are negative.
    std::vector<double> largestIndex(n1, -std::numeric_limits<double>::infinity());
    for (int r = firstOwnRow; r <= lastOwnRow; ++r)
        for (int c = 1; c <= ncols; ++c) {
            if (!HasZone(r, c)) continue;
            const std::size_t i = static_cast<std::size_t>(zoneIndex[static_cast<int>(subbasinGrid[r][c])]);
            const double a = CellArea(r, c);
            area[i] += a;
            indexSum[i] += a * topoIndex[r][c];
            largestIndex[i] = std::max(largestIndex[i], topoIndex[r][c]);
            deficitSum[i] += a * SD.data[r][c];
        }
    for (std::size_t i = 1; i < n1; ++i) {
        Subbasin& s = subbasins[i];
        // The means below divide by the sub-basin's area.
        if (!(area[i] > 0)) {
            WriteEntry("FATAL: sub basin ", static_cast<int>(s.code), " of ", name,
                       " has no cell with an area (relative cell areas all 0)", "[end-entry]");
            throw kNoCellsError;
        }
        s.meanIndex = indexSum[i] / area[i];
        // The scale is checked before TopmodelBaseflow uses it, so a bad Tkorr is reported as such
        // and does not turn up as a base flow that is no number.
        s.QB0 = BaseflowScale(timeInterval, s.p.Tkorr, s.meanIndex);
        CheckBaseflowScale(s);
        s.meanDeficit = deficitSum[i] / area[i];
        s.QB = TopmodelBaseflow(s.QB0, s.meanDeficit, s.p.m);
        // The message of this check blames SDini, which fits only when the mean deficit came from
        // it and not from a deficit grid that was read.
        if (readGrids != 1) CheckInitialBaseflow(s);
    }
    for (ZoneSum& z : interflowSums) z.weightSum = z.valueSum = z.areaSum = 0;
    for (int r = firstOwnRow; r <= lastOwnRow; ++r)
        for (int c = 1; c <= ncols; ++c) {
            if (!HasZone(r, c)) continue;
            const int i = zoneIndex[static_cast<int>(subbasinGrid[r][c])];
            const Subbasin& s = subbasins[static_cast<std::size_t>(i)];
            const double a = CellArea(r, c);
            // From here on topoIndex holds an offset in mm, no longer an index. With m = 20 mm, a
            // mean index of 7 and a cell index of 9 it is 40 mm, so a mean deficit of 60 mm leaves
            // 20 mm in that cell. The offsets average to 0 over the area, which preserves the
            // mean. The pass must run once.
            topoIndex[r][c] = s.p.m * (topoIndex[r][c] - s.meanIndex);
            RefuseDeficitSpread(s, r, c, largestIndex[static_cast<std::size_t>(i)]);
            // A read state keeps the deficits it was written with.
            if (readGrids != 1) SD.data[r][c] = s.meanDeficit - topoIndex[r][c];
            ZoneSum& z = interflowSums[static_cast<std::size_t>(i)];
            z.weightSum += 1;
            // rQI is the share the interflow storage keeps over a step, so the rest flows out: 10
            // mm with rQI 0.9 yields 1 mm. Weighting by area makes the quotient below a sub-basin
            // mean.
            z.valueSum += (1 - s.p.rQI) * SIF.data[r][c] * a;
            z.areaSum += a;
        }
    for (std::size_t i = 1; i < n1; ++i) {
        const ZoneSum& z = interflowSums[i];
        // The divisor sums the same cell areas that were found to be above 0 before. An interflow
        // of 1 mm and a base flow of 0.5 mm give a first runoff of 1.5 mm.
        Qg[0][i] = z.valueSum / z.areaSum + subbasins[i].QB;
    }
}

// Expects topoIndex to hold the cell's offset in mm already. The test relies on nodata being
// negative, so that -nodata is the largest offset allowed.
void bodenmodellklasse::RefuseDeficitSpread(const Subbasin& s, int r, int c, double largestIndex) {
    // A cell's deficit lies m times its index above the sub-basin's mean
    // below the mean deficit. A spread of the no-data value's size puts the
    // water table of a wet cell ten metres and more above the surface, a
    // deficit the deficit grid and its state file hold as no value at all.
    if (topoIndex[r][c] < -nodata) return;
    // Solves m x (largest index - mean) = -nodata for m, in metres. With a nodata of -9999, a mean
    // of 7 and a largest index of 17 the limit is 0.9999 m. The divisor is above 0, because a cell
    // that gets here has an index above the mean.
    std::ostringstream range;
    range << "it must lie below " << -nodata / (largestIndex - s.meanIndex) / 1000
          << " m with the sub-basin's topographic indexes (mean " << s.meanIndex << ", largest " << largestIndex
          << "): it puts the deficit of row " << r << ", column " << c << " " << topoIndex[r][c]
          << " mm below the sub-basin's mean, at or beyond the deficit grid's no-data value " << nodata;
    WriteEntry("FATAL: ",
               DescribeOutOfRange(parameterPlaces[kRowM], "m[" + std::to_string(static_cast<int>(s.code)) + "] for " + name,
                                  s.p.m / 1000, range.str()),
               "[end-entry]");
    throw kParameterTableError;
}

// By the formula in the message, a 60-minute step, a Tkorr of 0.0001 and a mean index of 7 give
// about 328 mm per step. A Tkorr below 0 has been refused by ReadParameterTable before.
void bodenmodellklasse::CheckBaseflowScale(const Subbasin& s) {
    // QB0 is the base flow of the saturated sub-basin (a mean deficit of 0):
    // a transmissivity scaling so large, or negative, that it is no finite
    // runoff below the bound would make every base flow of the run one.
    if (std::isfinite(s.QB0) && s.QB0 <= kLargestRunoff) return;
    WriteEntry("FATAL: \n-----------------error------------\n", "Tkorr[", static_cast<int>(s.code), "] for ", name,
               " gives no base-flow scale: ", s.p.Tkorr, " (QB0 = ", timeInterval, " min x 6e7 x Tkorr x e^-",
               s.meanIndex, " is ", s.QB0, " mm per step, not a number from 0 to ", kLargestRunoff, ")",
               "[end-entry]");
    throw kParameterTableError;
}

// A mean deficit of 0 or more cannot lift the base flow above QB0, which CheckBaseflowScale has
// bounded. Below 0 it grows as e^(-deficit / m): -40 mm with m = 20 mm already gives 7.4 times
// QB0.
void bodenmodellklasse::CheckInitialBaseflow(const Subbasin& s) {
    // The base flow grows with the exponent of the water table above the
    // surface: a deficit far enough below 0 overflows it into an infinite
    // runoff.
    if (!(s.meanDeficit < 0) || s.QB <= kLargestRunoff) return;
    WriteEntry("FATAL: \n-----------------error------------\n", "SDini[", static_cast<int>(s.code), "] for ", name,
               " is too far below 0: ", s.SDini, " (a mean deficit of ", s.meanDeficit, " mm with m = ", s.p.m,
               " mm gives a base flow of ", s.QB, " mm per step, more than ", kLargestRunoff, ")", "[end-entry]");
    throw kParameterTableError;
}

// One glacier cell is enough to flag its whole sub-basin. The grid is optional, and without it the
// flags stay unset, so RequireGlacierModel has nothing to object to.
void bodenmodellklasse::BindGlacierFlags() {
    const int i = FindGrid("ice_firn", false);
    if (i <= 0 || !(*gridTable)[i].grid) return;
    iceFirn = (*gridTable)[i].grid;
    for (int r = firstOwnRow; r <= lastOwnRow; ++r)
        for (int c = 1; c <= ncols; ++c)
            if (HasZone(r, c) && IsGlacierCell(iceFirn[r][c], nodata))
                subbasins[static_cast<std::size_t>(zoneIndex[static_cast<int>(subbasinGrid[r][c])])].glacier = true;
}

// Relies on the flags BindGlacierFlags set during construction. It stops at the first flagged
// sub-basin, so the message names that one even if there are more.
void bodenmodellklasse::RequireGlacierModel(bool snowModelOn) {
    if (flowControl == 0 || snowModelOn) return;
    for (std::size_t i = 1; i < subbasins.size(); ++i) {
        if (!subbasins[i].glacier) continue;
        WriteEntry("FATAL: the grid ice_firn marks glacier cells in sub-basin ", subbasins[i].code, " of ", name,
                   ", but the snow model is switched off: the runoff of glaciers comes from the snow and glacier "
                   "model. Switch on [snow_model] with its [ice_firn] section, or leave the grid ice_firn out.",
                   "[end-entry]");
        throw kConfigurationError;
    }
}

// Leaves the lake members unbound when there is no lake grid or the section's flow control is 0.
// Construct has closed the control file by now, so it is opened again here and closed on each of
// the ways out that follow a successful read.
void bodenmodellklasse::ReadLakeParameters(const std::string& sectionText) {
    if (flowControl == 0) return;
    if (FindGrid("lake_codes", false) <= 0) {
        WriteEntry("INFO: --> no LAKE-grid was found in ", name, "\n", "Lake modelling is switched off for ", name,
                   "[end-entry]");
        return;
    }
    if (!controlFile.Open(controlFilePath)) {
        WriteEntry("FATAL: error opening ", controlFilePath, "[end-entry]");
        throw kOpenError;
    }
    FindSection(sectionText, true);
    ReadValue(controlFile, "%d", &lakeFlowControl, "flow control parameter for ", scratch2);
    if (lakeFlowControl == 0) {
        controlFile.Close();
        return;
    }
    ReadValue(controlFile, "%d", &lakeMethod, "initialization method for ", scratch2);
    controlFile.Close();
    lakeCodes = (*gridTable)[GetGridIndex("lake_codes")].grid;
    if (lakeMethod != 1 && lakeMethod != 2) {
        WriteEntry("\n\n=======================================\n", "!!!! ERROR !!!! \n\n ",
                   "Error in initialization method for ", sectionText, ".\n",
                   "Allowed values are 1 (no change of grids) or 2 (adjust DEM, SLOPE, DRAIN).\n",
                   "In either case, theta_soil will be set to saturation,\n",
                   "if the cell is marked as lake and POND is > 0. Also, the groudwater level\n",
                   "will be set to 0.", "\n\n=======================================\n", "[end-entry]");
        throw kLakeMethodError;
    }
    pondingTop = (*gridTable)[GetGridIndex("ponding_storage_top")].grid;
    maxPonding = (*gridTable)[GetGridIndex("max_ponding_storage")].grid;
    // Metres become millimetres in the table's own grid: 2.5 becomes 2500. A second call would
    // multiply once more.
    for (int r = firstOwnRow; r <= lastOwnRow; ++r) {
        const RowColumnRange range = rowColumnRange ? rowColumnRange[r] : RowColumnRange{1, ncols};
        for (int c = range.firstColumn; c <= range.lastColumn; ++c)
            if (HasZone(r, c)) maxPonding[r][c] *= 1000;
    }
    // Method 2 lowers the elevation of lake cells by their ponding depth, divided by 1000 because
    // that grid now holds mm. The elevation grid is taken by its fixed position 2 in the table and
    // not by name, so it depends on the order of the entries.
    if (lakeMethod == 2) {
        double** elevation = (*gridTable)[2].grid;
        for (int r = firstOwnRow; r <= lastOwnRow; ++r)
            for (int c = 1; c <= ncols; ++c)
                if (HasZone(r, c) && lakeCodes[r][c] >= 0) elevation[r][c] -= maxPonding[r][c] / 1000;
    }
}

void bodenmodellklasse::BindSlopeStability() {
    static const char* const kNames[] = {"root_cohesion", "soil_cohesion", "wet_soil_density",
                                         "internal_friction_angle", "soil_depth", "soil_stability_index",
                                         "slope_angle"};
    // The grids are gathered here first and handed to the members when the last one is found. A
    // single missing grid thus leaves the members unbound and slopeStability unset.
    double** bound[7] = {};
    for (int k = 0; k < 7; ++k) {
        const int i = FindGrid(kNames[k], false);
        if (i <= 0 || !(*gridTable)[i].grid) return;
        bound[k] = (*gridTable)[i].grid;
    }
    rootCohesion = bound[0];
    soilCohesion = bound[1];
    wetDensity = bound[2];
    frictionAngle = bound[3];
    soilDepth = bound[4];
    stabilityIndex = bound[5];
    slopeAngle = bound[6];
    slopeStability = true;
}

void bodenmodellklasse::SetInterceptionFirst(int flag) {
    if (flowControl != 0) SelectWaterInputGrid(flag);
}

// The flag decides the order in which the candidate grids are named. The first call binds the
// grid; a later one still changes interceptionFirst but keeps the grid already bound.
void bodenmodellklasse::SelectWaterInputGrid(int flag) {
    interceptionFirst = flag;
    if (waterInput) return;
    const int i = flag ? GetOneOfThreeGrids("snowcover_outflow", "throughfall0", "precipitation")
                       : GetOneOfThreeGrids("throughfall0", "snowcover_outflow", "precipitation");
    waterInput = (*gridTable)[i].grid;
}

// Unlike the constructor, this hands failures back through errorCode alone and lets no exception
// out. A code the base class sets without throwing is kept as well.
void bodenmodellklasse::CreateTracerGrids(int& errorCode, int tracerCountIn, TracerSpec* tracerSettingsIn,
                                          StatisticsRegistryEntry* statisticsRegistry, int registryCount) {
    errorCode = 0;
    try {
        teilmodellklasse::CreateTracerGrids(errorCode, tracerCountIn, tracerSettingsIn, statisticsRegistry,
                                            registryCount);
    } catch (int code) {
        errorCode = code;
    } catch (...) {
        errorCode = kUnexpectedConstructionError;
    }
}

void bodenmodellklasse::DeleteTracerGrids() { teilmodellklasse::DeleteTracerGrids(); }

// No name is given for a model that is switched off, since its section was not read that far.
std::optional<std::string> bodenmodellklasse::GetStorageFileName() {
    if (flowControl == 0) return std::nullopt;
    return storageFileName;
}

// The matrix remains the model's own and is freed with it. A flow control other than 1 gives null,
// even where the model has been built.
double** bodenmodellklasse::GetSubbasinRunoff() { return flowControl == 1 ? Qg : nullptr; }

// Serves the destructor and the clean-up after a failed construction, hence noexcept. Pointers and
// indexes are reset, so a second call finds nothing left to free, and a grid that was not yet made
// is passed over. The bounds must match those the matrices were made with.
void bodenmodellklasse::ReleaseGrids(bool freeEntries) noexcept {
    for (OwnGrid* g : {&peakflow, &interflow, &directflow, &SD, &SUZ, &SIF, &SBia, &nFKia, &SSP, &SBold}) {
        // The entry is given back while its matrix still exists, so the table does not refer to
        // freed memory in between.
        if (freeEntries && g->index > 0) FreeGrid(g->index);
        g->index = 0;
        if (g->data) free_matrix(g->data, firstOwnRow, lastOwnRow, 1, ncols);
        g->data = nullptr;
    }
    if (Qg) free_matrix(Qg, 0, 1, 0, subbasinCount + 1);
    Qg = nullptr;
    if (fieldCapacityRootDepth) free_matrix(fieldCapacityRootDepth, firstOwnRow, lastOwnRow, 1, ncols);
    fieldCapacityRootDepth = nullptr;
}

}  // namespace fluvor
