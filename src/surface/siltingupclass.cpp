// Construction of the silting-up model: its section (with the optional method
// line, the minimum rain pauses of groups of sub-basins and, for method 3, the
// block of expressions), the grids it binds and the grids and statistics it
// registers.
#include "surface/siltingupclass.h"

#include <omp.h>

#include <cctype>
#include <string_view>

#include "framework/grid_table.h"
#include "framework/process_model_support.h"
#include "framework/tracer_grid_record.h"
#include "framework/tracer_settings.h"
#include "tables/landuse_entry_lookup.h"

namespace fluvor {

namespace {

// Thrown as a plain int, so the handler for int at the end of the constructor stores it in
// errorCode.
constexpr int kGlacierModel = 2;
constexpr int kSubbasinCode = 10;
constexpr int kCloseError = 11;
constexpr int kNoFreeGrid = 12;
constexpr int kExpressionError = 403;

// Indexed by the Grid enum, so the order here must follow the enum. RegisterGrids enters these
// names in the grid table, where other code can look the grids up.
constexpr const char* kGridNames[siltingupclass::kGrids] = {"SiltingUpDisposition", "RainPause", "KineticEnergy",
                                                            "TimeSinceLastSoilTillage", "DirectRunoffSiltingUp"};

constexpr const char* kErrorHead = "FATAL: \n-----------------error------------\n";
constexpr const char* kGroupHelp =
    "\npossible error by using the same parameters\nfor groups of subbasins:\nat least the first AND the last "
    "subbasin code have\nto be specified with all their parameters like this:\n(if the smallest code is 1 and the "
    "largest code is 8)\n1\t8\n3\t3\n8\t8\n14\t14\n0.4\t0.4\n0.01\t0.01\n0.1\t0.1\n..\t..\nThen, to all "
    "subcatchments with zone-codes ranging from 1 to 7 the \nparameters of subbasin 1 will be assigned!";

// The integer a line begins with, as "%d" would read it.
bool LeadingInteger(std::string_view text, int& value) {
    std::size_t k = 0;
    while (k < text.size() && std::isspace(static_cast<unsigned char>(text[k]))) ++k;
    const std::size_t start = k;
    if (k < text.size() && (text[k] == '+' || text[k] == '-')) ++k;
    // Marks the place after an optional sign, so that a lone "+" or a word is recognised as having
    // no digits.
    const std::size_t digits = k;
    while (k < text.size() && text[k] >= '0' && text[k] <= '9') ++k;
    // The length limit, which counts the sign, keeps std::stoll well inside the range of long
    // long, so it cannot throw. Text after the digits is ignored: "12 abc" gives 12.
    if (k == digits || k - start > 10) return false;
    const long long v = std::stoll(std::string(text.substr(start, k - start)));
    // Ten digits can still exceed an int: 9999999999 passes the length limit and is refused here
    // instead of being cut. The caller's value is written only on success.
    if (v < -2147483648LL || v > 2147483647LL) return false;
    value = static_cast<int>(v);
    return true;
}

}  // namespace

// The function try block also covers the base class. By the time its handlers run, the members are
// already destroyed, so the handlers may touch only the parameter errorCode and no member.
siltingupclass::siltingupclass(int& errorCode, const ModuleContext& context,
                               StatisticsRegistryEntry* statisticsRegistry, int statisticsCapacity,
                               const std::string& sectionName) try
    : teilmodellklasse(ContextWithSection(errorCode, context, sectionName)) {
    SwitchOffInRoutingOnlyMode();
    // A switched-off model keeps its default members: no grid bound, no section read.
    // DeleteModule, SelectWaterInputGrid, CreateTracerGrids and FlushStatistics test flowControl
    // for that reason.
    if (flowControl == 0) return;
    WriteEntry("DEBUG: file ", "siltingup", ", compiled at ", __DATE__, ", ", __TIME__, "[end-entry]");
    BindMpiGrids();
    if (spinUpSwitch != 0) {
        hruGrid = (*gridTable)[GetGridIndex("HydrologicResponseUnits")].grid;
        masterHruGrid = (*gridTable)[GetGridIndex("MasterHydrologicResponseUnits")].grid;
    }
    if (FindGrid("GlacierizedCells", false) || FindGrid("GlacierCodes", false)) {
        WriteEntry("FATAL: error: Silting-Up module cannot be used when glacier model is active. Remove grids for "
                   "glacier codes and glaciated cell fractions from the grid list",
                   "[end-entry]");
        throw kGlacierModel;
    }
    // Must come before BindGrids, which sizes its vectors and builds the grid names from this
    // count.
    layers = LanduseLayerCount(multiLayerLanduseTable);
    BindGrids();
    ReadSection();
    // Needs the expressions that ReadSection creates. The slots of all threads lie in one block,
    // allocated once: 8 threads with 12 slots each take 96 doubles.
    if (method == 3)
        scratch.assign(static_cast<std::size_t>(omp_get_max_threads()) *
                           static_cast<std::size_t>(expressions->SlotCount()),
                       0.0);
    controlFile.Close();
    // The destructor does not run for an object whose constructor throws. Grids already entered in
    // the table must therefore be taken out here, while the members still exist; otherwise the
    // table would keep entries of a dead model.
    try {
        dispositionStat.Open(*this, timeInterval, dispositionStatName, dispositionStatCode, "Silting_up_disposition_",
                             name, 4, statisticsRegistry, statisticsCapacity);
        runoffStat.Open(*this, timeInterval, runoffStatName, runoffStatCode, "Direct_Discharge_Silting_Up", name, 4,
                        statisticsRegistry, statisticsCapacity);
        RegisterGrids();
    } catch (...) {
        ReleaseGrids(true);
        throw;
    }
} catch (int code) {
    // Reaching the end of a constructor's handler rethrows the exception, so the caller gets the
    // code both in errorCode and as a thrown int.
    errorCode = code;
} catch (...) {
    errorCode = kUnexpectedConstructionError;
    throw kUnexpectedConstructionError;
}

// The grid table may be gone by now: only the model's own memory goes.
siltingupclass::~siltingupclass() { ReleaseGrids(false); }

void siltingupclass::BindGrids() {
    // These pointers are borrowed from the grid table. ReleaseGrids leaves them alone and frees
    // only the model's own grids.
    auto grid = [this](const std::string& gridName) { return (*gridTable)[GetGridIndex(gridName)].grid; };
    elevation = grid("[elevation_model]");
    // One element more than there are layers, so that layers count from 1 as in the grid names:
    // two layers give three elements, with index 0 left null.
    landuse.assign(static_cast<std::size_t>(layers) + 1, nullptr);
    coverage.assign(static_cast<std::size_t>(layers) + 1, nullptr);
    for (int l = 1; l <= layers; ++l) {
        landuse[static_cast<std::size_t>(l)] = grid("landuse" + std::to_string(l));
        coverage[static_cast<std::size_t>(l)] = grid("vegetation_coverage_degree" + std::to_string(l));
    }
    soilTypes = grid("soil_types");
    surfaceStore = grid("SurfStorSiltingUp");
}

void siltingupclass::ReadSection() {
    // The method line is optional: a first line that does not begin with an
    // integer is already the line of the disposition statistics.
    std::string line;
    controlFile.ReadRestOfLine(line);
    int leading = 0;
    // A view into line, not a copy: line must stay unchanged until the name has been copied out of
    // it below.
    std::string_view rest = line;
    // A first line "2" selects method 2 and the statistics are read after it. A first line "sdisp
    // 4" selects method 1 and is itself the statistics line, so a statistics name must not begin
    // with a number when the method line is left out.
    if (LeadingInteger(line, leading)) {
        method = leading;
        ReadTwoValues(controlFile, "%s%d", &dispositionStatName, &dispositionStatCode,
                      "name of the statistics for silting disposition SDISP ", scratch2);
    } else {
        method = 1;
        // The words of the line already read: the name, then the code.
        std::size_t k = rest.find_first_not_of(" \t\r");
        // For "sdisp 4" the name starts at 0 and ends at 5, and the code is read from " 4". A line
        // with nothing after the name has no end position and is refused; testing that first keeps
        // substr from being called with npos, which would throw.
        const std::size_t nameEnd = k == std::string_view::npos ? k : rest.find_first_of(" \t\r", k);
        int code = 0;
        if (k == std::string_view::npos || nameEnd == std::string_view::npos ||
            !LeadingInteger(rest.substr(nameEnd), code))
            ControlFileError("name of the statistics for silting disposition SDISP ", name);
        dispositionStatName = std::string(rest.substr(k, nameEnd - k));
        dispositionStatCode = code;
    }
    ReadTwoValues(controlFile, "%s%d", &runoffStatName, &runoffStatCode,
                  "name of the statistics for direct runoff from silting up model (QDSU) ", scratch2);
    const char* const gridTexts[kGrids] = {"silting-up-disposition-grid, ", "RAINPAUSE-grid, ", "EKIN-grid, ",
                                           "TSBB-grid, ", "QDSU-grid, "};
    // The section holds a name and a write code per grid, in the order of the Grid enum. Changing
    // the enum therefore changes the file format too.
    for (int g = 0; g < kGrids; ++g) {
        ReadValue(controlFile, "%s", &output[g].fileName, std::string("name of the ") + gridTexts[g], scratch2);
        ReadValue(controlFile, "%d", &output[g].writeCode, std::string("Writegrid for ") + gridTexts[g], scratch2);
    }
    ReadSubbasinPauses();
    ReadValue(controlFile, "%d", &readgrid, "read control parameter for storage grids for ", scratch2);
    // Only methods 2 and 3 have further input, and it stands last in the section; for other
    // numbers reading ends with the storage grid switch.
    if (method == 2) {
        double* const targets[8] = {&parameters.A, &parameters.B, &parameters.C, &parameters.D,
                                    &parameters.E, &parameters.F, &parameters.G, &parameters.H};
        const char* const texts[8] = {"parameter A for method 2 (I_0) ",  "parameter B for method 2 (I_inf) ",
                                      "parameter C for method 2 (I_inf) ", "parameter D for method 2 (I_inf) ",
                                      "parameter E for method 2 (C_v) ",  "parameter F for method 2 (C_v) ",
                                      "parameter G for method 2 (C_v) ",  "parameter H for method 2 (C_v) "};
        for (int k = 0; k < 8; ++k) ReadValue(controlFile, "%lf", targets[k], texts[k], scratch2);
    } else if (method == 3) {
        ReadExpressions();
    }
}

void siltingupclass::SubbasinCodeError(const std::string& text) {
    WriteEntry(kErrorHead, text, kGroupHelp, "[end-entry]");
    throw kSubbasinCode;
}

// Reads the sub-basin codes up to the last sub-basin, then one value per group, and carries each
// value forward to the sub-basins that are not listed. With five sub-basins coded 1 to 5, codes "1
// 3 5" and values "0.4 0.6 0.2" give 0.4, 0.4, 0.6, 0.6, 0.2. Values are taken in index order, so
// the codes must be listed in that order.
void siltingupclass::ReadSubbasinPauses() {
    const int m = zoneCount;
    std::vector<char> listed(static_cast<std::size_t>(m) + 1, 0);
    int previous = 0;
    while (m > 0) {
        int code = 0;
        if (controlFile.Scan("%d", {&code}) != 1)
            SubbasinCodeError("error reading code[" + std::to_string(previous + 1) + "] for " + name);
        // The range tests come first because the code is used as an index into zoneIndex; an entry
        // below 1 there means that no sub-basin has this code.
        if (code > maxZoneCode || code <= 0 || zoneIndex[code] < 1)
            SubbasinCodeError("error! there is no code " + std::to_string(code) + " (from " + controlFilePath +
                              ") for a subbasin in " + name);
        const int i = zoneIndex[code];
        listed[static_cast<std::size_t>(i)] = 1;
        // A group starts at its first listed sub-basin; the first group always
        // starts at sub-basin 1, whose value the first one read is.
        if (previous == 0 && i > 1) {
            // With five sub-basins and codes "3 5", the first value goes to 1 to 4 and the second
            // to 5. Unlisting 3 keeps the number of values equal to the number of codes.
            listed[1] = 1;
            listed[static_cast<std::size_t>(i)] = 0;
        }
        previous = i;
        // Only the last sub-basin ends the list, so a list without its code runs on until a read
        // or a code check fails.
        if (i == m) break;
    }
    controlFile.ReadRestOfLine(scratch2);
    minimumRainPause.assign(static_cast<std::size_t>(m) + 1, 0.0);
    for (int i = 1; i <= m; ++i) {
        if (listed[static_cast<std::size_t>(i)]) {
            if (controlFile.Scan("%lf", {&minimumRainPause[static_cast<std::size_t>(i)]}) != 1)
                SubbasinCodeError("error reading RainPause[" + std::to_string(static_cast<long>(zoneRecords[i].code)) +
                                  "] for " + name + " (minimum rainpause)");
        } else {
            // Index 0 is not reached here: with at least one sub-basin, the loop above leaves
            // sub-basin 1 listed.
            minimumRainPause[static_cast<std::size_t>(i)] = minimumRainPause[static_cast<std::size_t>(i) - 1];
        }
    }
    controlFile.ReadRestOfLine(scratch2);
}

void siltingupclass::ReadExpressions() {
    std::vector<std::string> texts;
    // The block reader draws its lines through the lambda, so it continues in the control file
    // where ReadSection stopped.
    const int code = ReadSiltingUpExpressionBlock(
        [this](std::string& line) { return controlFile.ReadRestOfLine(line); }, texts);
    const std::string path = "\"" + controlFilePath + "\"";
    if (code == 402) {
        WriteEntry("FATAL: no SiltingUpExpressios found (at least X, Y and Z must be initialized) in control file ",
                   path, "[end-entry]");
        throw code;
    }
    if (code == 400 || code == 401) {
        WriteEntry(code == 400 ? "FATAL: error looking for opening bracket \"{\"" : "FATAL: error looking for closing bracket \"}\"",
                   " of the keyword \"SiltingUpExpressions\" in control file ", path, "[end-entry]");
        throw code;
    }
    expressions = std::make_unique<SiltingUpExpressions>(std::move(texts));
    if (!expressions->AssignsDisposition()) {
        WriteEntry(kErrorHead, "in instance ", name,
                   "\nthe expressions do not assign Z (the silting-up disposition) before the expression that "
                   "assigns V=; Z must be assigned",
                   "[end-entry]");
        throw kExpressionError;
    }
}

void siltingupclass::RegisterGrids() {
    // Entry 0 is left out because a gridIndex of 0 means "not registered" to ReleaseGrids.
    int next = 1;
    for (int g = 0; g < kGrids; ++g) {
        // Only free entries: one without a file name (and without a name).
        while (next < GridTable::kFull && ((*gridTable)[next].fileName || (*gridTable)[next].gridName)) ++next;
        if (next >= GridTable::kFull) {
            WriteEntry("FATAL: no free grid left, allowed number of grids is (contact the author)", GridTable::kFull,
                       "!", "[end-entry]");
            throw kNoFreeGrid;
        }
        // With readgrid 1 the state grids continue from their files. The runoff grid is not read
        // back and starts at 0 like the others in a fresh run, with nodata outside the zones.
        if (readgrid == 1 && g != kRunoff) {
            grids[g] = ReadOwnRowsGrid(output[g].fileName);
        } else {
            grids[g] = matrix(firstOwnRow, lastOwnRow, 1, ncols, nrows);
            for (int r = firstOwnRow; r <= lastOwnRow; ++r)
                for (int c = 1; c <= ncols; ++c)
                    grids[g][r][c] = (zoneGrid == nullptr || zoneGrid[r][c] == nodata) ? nodata : 0.0;
        }
        // The grid and its index are both recorded before the registration, so ReleaseGrids finds
        // them if that call throws.
        gridIndex[g] = next;
        RegisterGrid(next, output[g].fileName, grids[g], nullptr, 0, kGridNames[g], output[g].writeCode, firstOwnRow,
                     lastOwnRow);
        ++next;
    }
}

// May run more than once: pointers and indices are reset after freeing, so the destructor finds
// nothing left after DeleteModule. The row and column bounds must be those of the allocation in
// RegisterGrids.
void siltingupclass::ReleaseGrids(bool freeEntries) {
    for (int g = 0; g < kGrids; ++g) {
        if (grids[g] == nullptr) continue;
        if (freeEntries && gridIndex[g] != 0) FreeGrid(gridIndex[g]);
        free_matrix(grids[g], firstOwnRow, lastOwnRow, 1, ncols);
        grids[g] = nullptr;
        gridIndex[g] = 0;
    }
    dispositionStat.writer.reset();
    runoffStat.writer.reset();
}

// Runs while the grid table still exists, hence the entries are cleared too. The base is called
// last, also for a model that is off.
void siltingupclass::DeleteModule() {
    if (flowControl != 0) {
        ReleaseGrids(true);
        minimumRainPause.clear();
        landuse.clear();
        coverage.clear();
        expressions.reset();
    }
    modelobject::DeleteModule();
}

void siltingupclass::SelectWaterInputGrid(bool interceptionFirstIn) {
    if (flowControl == 0) return;
    interceptionFirst = interceptionFirstIn;
    // The first binding stays: a later call changes interceptionFirst but not the grid.
    if (waterInput != nullptr) return;
    const int index = interceptionFirst
                          ? GetOneOfThreeGrids("snowcover_outflow", "throughfall0", "precipitation")
                          : GetOneOfThreeGrids("throughfall0", "snowcover_outflow", "precipitation");
    waterInput = (*gridTable)[index].grid;
}

void siltingupclass::CreateTracerGrids(int& errorCode, int tracerCountIn, TracerSpec* tracerSettingsIn,
                                       StatisticsRegistryEntry* statisticsRegistry, int registryCount) {
    // The tracer records of the base are made as for every process model,
    // on or off (each tracer has its statistics file); a model that is off
    // moves no tracer and binds no inflow.
    teilmodellklasse::CreateTracerGrids(errorCode, tracerCountIn, tracerSettingsIn, statisticsRegistry, registryCount);
    // The base reports failure through errorCode; throwing it stops the binding of inflows to
    // tracer records that may be incomplete.
    if (errorCode != 0) throw errorCode;
    if (flowControl == 0) return;
    if (readsLandSolute && FindNamedGrid("SurfaceRoutingWeights") > 0) ReadLandSolute();
    tracerInflow.assign(static_cast<std::size_t>(tracerCount) + 1, nullptr);
    for (int t = 1; t <= tracerCount; ++t) {
        const std::string prefix = "concflux_tracer_" + std::to_string(t) + "_";
        tracerInflow[static_cast<std::size_t>(t)] =
            (*gridTable)[GetOneOfFourGrids(prefix + "interception_model", prefix + "snow_model", prefix + "irrigation",
                                           prefix + "input")]
                .grid;
    }
}

void siltingupclass::ReadLandSolute() {
    for (int t = 1; t <= tracerCount; ++t) {
        TracerGridRecord& g = tracerGrids[static_cast<std::size_t>(t)];
        // Tracers with evaporating 0 get a lower bound of 0. The others get one just above nodata,
        // for example -9998 for -9999, which leaves room for negative concentrations.
        const double least = tracerSettings[t].evaporating == 0 ? 0.0 : nodata + 1;
        ReadStateGridIfWritten(g.gridFileName, g.concentrationGrid, least, "the tracer in the water standing on the land",
                               "that water starts without solute");
    }
}

void siltingupclass::DeleteTracerGrids() {
    // Drops only borrowed pointers; the grids stay with their owners.
    tracerInflow.clear();
    teilmodellklasse::DeleteTracerGrids();
}

void siltingupclass::FlushStatistics() {
    if (flowControl == 0) return;
    for (ModelStatistic* s : {&dispositionStat, &runoffStat})
        if (s->writer) s->writer->Flush();
    // The size test covers calls made while the tracer records do not exist, when tracerCount
    // alone would lead past the end of the vector.
    for (int t = 1; t <= tracerCount && static_cast<std::size_t>(t) < tracerGrids.size(); ++t)
        if (const auto& statistics = tracerGrids[static_cast<std::size_t>(t)].statistics) statistics->Flush();
}

}  // namespace fluvor
