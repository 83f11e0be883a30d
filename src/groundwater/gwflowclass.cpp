// Construction of the groundwater model: its section and tuning section, the
// grids it binds and registers, the control-point file, the lake check, the
// tracer grids and the clean-up.
#include "groundwater/gwflowclass.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <exception>

#include "config/keyed_lines.h"
#include "framework/grid_table.h"
#include "framework/key_spelling.h"
#include "framework/minute_column.h"
#include "framework/process_model_support.h"
#include "framework/regular_file.h"
#include "framework/state_file_draft.h"
#include "framework/state_file_section.h"
#include "framework/tracer_settings.h"
#include "gridio/netcdf_variable_names.h"
#include "gridio/prefix_directory.h"
#include "gridio/row_exchange.h"
#include "tables/soil_table_entry.h"

namespace fluvor {

namespace {

// The codes below are thrown as plain int values. The constructor's int handler stores the thrown
// code in errorCode, and CreateTracerGrids does the same, so each number is what the caller gets
// to see.
constexpr int kRowOutOfRange = 8;
constexpr int kColumnOutOfRange = 9;
constexpr int kNoFreeGrid = 12;
constexpr int kControlFileValue = 17;
constexpr int kOpenError = 28;
constexpr int kLakeWithoutPond = 28;
constexpr int kControlPointFile = 62;
constexpr int kLakeSettings = 214;
// A heads grid of the state missing, as any input grid that cannot be opened.
constexpr int kMissingHeads = 21;
// Bytes of control-point rows buffered before they are written.
constexpr std::uint64_t kControlPointBuffer = 2097152;
// About 1 / ln 2. The mean life of a decaying substance is its half-time divided by ln 2, so
// multiplying a half-time by this factor turns the base-2 decay into the exponent that std::exp
// needs.
constexpr double kMeanLifePerHalfTime = 1.442695041111;

// Runs as the argument of the base class initialiser, so errorCode is 0 before the base
// constructor can set or throw anything. The section name goes into a copy because the context
// arrives as a const reference.
ModuleContext WithSection(int& errorCode, const ModuleContext& context, const std::string& sectionName) {
    errorCode = 0;
    ModuleContext own = context;
    own.sectionName = sectionName;
    return own;
}

std::string Numbered(const char* prefix, int layer) { return prefix + std::to_string(layer); }

// Indexed by the LayerGrid value, so the order here must follow that enum. Numbered appends the
// layer, which makes the fields of layer 2 "gw_head_2", "gw_leakage_2" and, where the prefix has
// no trailing underscore, "gw_balance2".
const char* const kLayerGridNames[gwflowclass::kLayerGrids] = {
    "gw_head_",        "gw_head_old_", "gw_head_old_old_", "gw_head_old_old_", "gw_transmissivity_x_",
    "gw_transmissivity_y_", "gw_flow_x_", "gw_flow_y_", "gw_balance", "gw_leakage_", "aquifer_upper_limit"};

}  // namespace

// The suffix goes in front of the last dot, so the extension survives: "head1.grd" becomes
// "head1_old.grd", and "head1" without a dot becomes "head1_old".
std::string OldHeadsFileName(const std::string& headsFile) {
    const std::size_t dot = headsFile.rfind('.');
    if (dot == std::string::npos) return headsFile + "_old";
    return headsFile.substr(0, dot) + "_old" + headsFile.substr(dot);
}

// The try block also covers the base initialiser. C++ rethrows at the end of a constructor's
// function-try handler, so the int case sets errorCode and the exception still reaches the caller.
// A failed constructor gets no destructor call, which is why the inner try releases the grids
// itself while the members still exist.
gwflowclass::gwflowclass(int& errorCode, const ModuleContext& context, StatisticsRegistryEntry*, int,
                         const std::string& sectionName, int subStepCount) try
    : teilmodellklasse(WithSection(errorCode, context, sectionName)) {
    // A count of 0 is kept: such a run makes no sub-step.
    teilmodellklasse::SetSubSteps(subStepCount);
    // Routing-only and spin-up runs do not compute groundwater. The switch is cleared here, before
    // anything is bound, because the other methods decide by flowControl whether this model owns
    // grids.
    if ((context.routingOnly || context.spinUpSwitch != 0) && flowControl != 0) {
        flowControl = 0;
        controlFile.Close();
    }
    // A switched-off model stops here with no layers and no grids of its own, so later methods
    // must test flowControl before they use them.
    if (flowControl == 0) return;
    BindMpiGrids();
    WriteEntry("file gwflow, compiled at ", __DATE__, ", ", __TIME__, "[end-entry]");
    // One neighbour row on each side, cut off at the edge of the grid: own rows 11 to 20 of 40
    // give 10 to 21, own rows 1 to 20 give 1 to 21. NewGrid and the free_matrix calls use these
    // bounds, so they must not change after the first allocation.
    haloFirstRow = std::max(1, firstOwnRow - 1);
    haloLastRow = std::min(nrows, lastOwnRow + 1);
    ReadSection();
    ReadTuningSection();
    BindGrids();
    // Must come before RegisterLayerGrids, which uses the thickness of layer 1 for its
    // transmissivities and for the upper limit of layer 2.
    LayerOneThicknessFromSoil();
    try {
        RegisterLayerGrids();
        // Starts as the storage coefficient of layer 1 on the own rows. The halo rows get nodata,
        // as this grid is not exchanged here.
        specificYield = NewGrid();
        for (int r = haloFirstRow; r <= haloLastRow; ++r)
            for (int c = 1; c <= ncols; ++c)
                specificYield[r][c] = r >= firstOwnRow && r <= lastOwnRow ? layers[1].storage[r][c] : nodata;
        // A copy of the soil model's baseflow grid, held separately so that the rate of this model
        // can differ from it. ReadStorageContent fills it again once the state is known.
        baseflowRate = NewGrid();
        for (int r = haloFirstRow; r <= haloLastRow; ++r)
            for (int c = 1; c <= ncols; ++c)
                baseflowRate[r][c] = r >= firstOwnRow && r <= lastOwnRow ? baseflow[r][c] : nodata;
        CreateControlPointFile();
        // DeleteModule writes the state and the buffered control-point rows when this is not 0, so
        // a model deleted right after construction writes neither.
        initialised = 0;
        // Needs pondFlag from ReadSection, and opens the control file anew because both section
        // readers have closed it.
        InitLakeModel("[lake_model]");
    } catch (...) {
        // Frees what was allocated before the failure. Pointers still null are skipped, so this
        // works from whichever step threw.
        ReleaseLayerGrids();
        throw;
    }
} catch (int code) {
    errorCode = code;
} catch (...) {
    errorCode = kUnexpectedConstructionError;
    throw kUnexpectedConstructionError;
}

// After DeleteModule the layers are gone and the grid pointers are null, so both releases then
// find nothing left to free.
gwflowclass::~gwflowclass() {
    // A switched-off model's tracer grids are the base's.
    if (flowControl != 0) ReleaseTracerLayers();
    ReleaseLayerGrids();
}

// Values are taken strictly in file order from the current position of the open control file; the
// quoted texts do not select a value. Adding or moving a read shifts the ones after it. Bad input
// leaves by throwing an int code.
void gwflowclass::ReadSection() {
    ReadValue(controlFile, "%d", &method, "method in ", scratch2);
    ReadValue(controlFile, "%d", &maxiter, "maxiter in ", scratch2);
    ReadValue(controlFile, "%lf", &maxErrorAllowed, "maxerror_allowed in ", scratch2);
    ReadValue(controlFile, "%lf", &alpha, "alpha in ", scratch2);
    ReadValue(controlFile, "%lf", &sorParameter, "sor-parameter in ", scratch2);
    ReadValue(controlFile, "%d", &readGrids, "grid read parameter in ", scratch2);
    ReadValue(controlFile, "%d", &layerCount, "number of layers in ", scratch2);
    // A relaxation parameter of 0 or less is not used as a number but selects the adaptive mode:
    // 1.2 leaves it off, 0 or -1 turns it on.
    adaptiveRelaxation = sorParameter <= 0.0;
    // Layer 1 is used without further checks, for example for the soil thickness and the specific
    // yield, so a count of 0 has to stop here.
    if (layerCount < 1) {
        WriteEntry("FATAL: in modul ", name, ": the number of layers (", layerCount, ") must be at least 1",
                   "[end-entry]");
        throw kControlFileValue;
    }
    ReadTwoValues(controlFile, "%d%d", &controlRow, &controlColumn, "control_row/column for control point fluxes in ",
                  scratch2);
    ReadValue(controlFile, "%s", &controlPointFileName, "name of the control point file  ", scratch2);
    // Changes the name in place, so CreateControlPointFile can open it as it stands.
    PrefixDirectory(DefaultOutputDirectory, controlPointFileName);
    // The cell is "0 0" (none) or lies inside the grid.
    if (controlRow < 0 || controlRow > nrows || (controlRow == 0 && controlColumn != 0)) {
        WriteEntry("FATAL: in modul ", name, ":\n", "row index (", controlRow, ") for output-cell must be between ", 1,
                   " and ", nrows, " (Input as row col) or 0 0 ", "[end-entry]");
        throw kRowOutOfRange;
    }
    // Together with the row test this leaves "0 0" or a full cell: "0 5" has already been refused
    // for its row, and "5 0" is refused here for its column.
    if (controlColumn < 0 || controlColumn > ncols || (controlRow > 0 && controlColumn == 0)) {
        WriteEntry("FATAL: in modul ", name, ":\n", "column index (", controlColumn,
                   ") for output-cell must be between ", 1, " and ", ncols, " (Input as row col) ", "[end-entry]");
        throw kColumnOutOfRange;
    }
    // The optional flag stands between the control-point file name and the first layer's entries,
    // so it must be looked for exactly here.
    ReadPondFlag();
    // Layers count from 1 and element 0 is a placeholder: three layers give four elements.
    // Clearing first makes each element start from its defaults, with null grids.
    layers.clear();
    layers.resize(static_cast<std::size_t>(layerCount) + 1);
    for (int l = 1; l <= layerCount; ++l) {
        Layer& L = layers[static_cast<std::size_t>(l)];
        ReadValue(controlFile, "%s", &L.headFile, "name of grid with hydraulic heads in ", scratch2);
        ReadValue(controlFile, "%d", &L.headCode, "Writegrid (hydraulic heads) in ", scratch2);
        ReadValue(controlFile, "%s", &L.flowXFile, "name of grid with x-transmissivities in ", scratch2);
        ReadValue(controlFile, "%d", &L.flowXCode, "Writegrid x-transmissivities in ", scratch2);
        ReadValue(controlFile, "%s", &L.flowYFile, "name of grid with y-transmissivities in ", scratch2);
        ReadValue(controlFile, "%d", &L.flowYCode, "Writegrid y-transmissivities in ", scratch2);
        ReadValue(controlFile, "%s", &L.balanceFile, "name of grid with balances in ", scratch2);
        ReadValue(controlFile, "%d", &L.balanceCode, "Writegrid balances in ", scratch2);
        // The old heads have no entry in the section; their file name is derived from that of the
        // heads.
        L.headOldFile = OldHeadsFileName(L.headFile);
    }
    // ReadTuningSection and InitLakeModel open the file again to look for their own sections.
    controlFile.Close();
}

// The optional flag is the first character of its line: '1' uses the ponding
// grid when there is one, '0' uses none; either way the rest of the line is
// its description. Any other character belongs to the next value.
void gwflowclass::ReadPondFlag() {
    // Peeking does not consume the character. When the flag is missing, it is still there for the
    // name of the first layer's heads file.
    const int flag = controlFile.PeekChar();
    pondFlag = 0;
    usePond = 0;
    if (flag == '1') {
        pondFlag = 1;
        controlFile.ReadRestOfLine(scratch2);
        // usePond needs the grid, while pondFlag records just the request. With the flag at 1 and
        // no grid the two differ: the heads ignore ponding, and InitLakeModel passes its flag test
        // but then fails on the missing grid.
        if (const int i = FindGrid("ponding_storage", false)) {
            usePond = 1;
            pondingIndex = i;
            ponding = (*gridTable)[i].grid;
            WriteEntry("INFO: in modul ", name, ": Use-Pond-Flag is ", 1,
                       "\n POND-Grid was found --> PONDs will be used in GW-Model", "[end-entry]");
        } else {
            WriteEntry("INFO: in modul ", name, ": Use-Pond-Flag is ", 1,
                       "\n POND-Grid was not found --> no PONDs will be used in GW-Model", "[end-entry]");
        }
    } else if (flag == '0') {
        controlFile.ReadRestOfLine(scratch2);
        WriteEntry("INFO: in modul ", name, ": Use-Pond-Flag is ", 0, "; --> no PONDs will be used in GW-Model",
                   "[end-entry]");
    } else {
        WriteEntry("INFO: in modul ", name, ": no POND-Grid will be used because Use-Pond-Flag is not present",
                   "[end-entry]");
    }
}

// [groundwater_tuning]: key = value lines up to the next section or the end
// of the file, with LF or CRLF line ends.
void gwflowclass::ReadTuningSection() {
    // The open starts a new search, so the tuning section may stand before or after the model's
    // own section.
    if (!controlFile.Open(controlFilePath)) {
        WriteEntry("FATAL: error opening ", controlFilePath, "[end-entry]");
        throw kOpenError;
    }
    // The section is optional. Without it, or without the key, frozenDepthScaling keeps the value
    // it had.
    if (FindSection("[groundwater_tuning]", false)) {
        std::string line;
        while (!controlFile.AtEnd() && controlFile.ReadRestOfLine(line)) {
            // A line of spaces and tabs is skipped here. One that holds just a carriage return
            // passes, is emptied by the trimming below and then drops out at the key search;
            // line[0] of an empty std::string is a null character, so the bracket test is well
            // defined.
            const std::size_t start = line.find_first_not_of(" \t");
            if (start == std::string::npos) continue;
            line.erase(0, start);
            while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
            // The next section header ends this one, so a key of the same name further down is not
            // picked up.
            if (line[0] == '[') break;
            // Comes before the exact search, which is case-sensitive and would otherwise pass over
            // a key in other spelling without a message.
            RefuseKeyInOtherCase(writer, line, {"frozenDepthScaling"}, "[groundwater_tuning]");
            if (line.find("frozenDepthScaling") == std::string::npos) continue;
            // A line that names the key but yields no number is reported as an error in the
            // control file instead of being ignored. The loop goes on after a match, so a repeated
            // key is read again.
            if (!KeyedDouble(line, frozenDepthScaling))
                ControlFileError("frozenDepthScaling = value", "[groundwater_tuning]");
        }
    }
    controlFile.Close();
}

// Collects pointers to grids that belong to the grid table. They are borrowed: ReleaseLayerGrids
// does not free them. Grids fetched with GetGridIndex are taken as present, while optional ones
// are first looked up with FindGrid, where 0 means absent.
void gwflowclass::BindGrids() {
    auto grid = [this](const std::string& gridName) { return (*gridTable)[GetGridIndex(gridName)].grid; };
    elevation = grid("[elevation_model]");
    recharge = grid("groundwater_recharge");
    // The index is kept beside the pointer for the grids that are later addressed by table entry
    // as well as by cell.
    groundwaterDistanceIndex = GetGridIndex("groundwater_distance");
    groundwaterDistance = (*gridTable)[groundwaterDistanceIndex].grid;
    soilTypes = grid("soil_types");
    baseflowIndex = GetGridIndex("baseflow");
    baseflow = (*gridTable)[baseflowIndex].grid;
    for (int l = 1; l <= layerCount; ++l) {
        Layer& L = layers[static_cast<std::size_t>(l)];
        L.thickness = grid(Numbered("aquifer_thickness_", l));
        L.kx = grid(Numbered("gw_k_x_", l));
        L.ky = grid(Numbered("gw_k_y_", l));
        L.storage = grid(Numbered("gw_storage_coeff_", l));
        L.fixedHead = grid(Numbered("gw_boundary_fix_h_", l));
        L.fixedFlux = grid(Numbered("gw_boundary_fix_q_", l));
        // This grid belongs to the boundary between a layer and the one below, so the lowest layer
        // has none: with three layers, numbers 1 and 2 are bound.
        if (l < layerCount) L.kolmation = grid(Numbered("gw_kolmation_", l));
    }
    // Cell sizes per cell are bound when the relative cell areas exist; otherwise both pointers
    // keep their initial value.
    if (FindGrid("RelCellArea", false)) {
        cellSizeX = grid("CellSizeX");
        cellSizeY = grid("CellSizeY");
    }
    // GlacierizedCells takes precedence, and ice_firn is used when it is absent. With neither grid
    // the pointer is left alone.
    if (const int i = FindGrid("GlacierizedCells", false))
        glacier = (*gridTable)[i].grid;
    else if (const int j = FindGrid("ice_firn", false))
        glacier = (*gridTable)[j].grid;
    // Thaw depth has two sources. The first counts when its three grids are all present; otherwise
    // ThawDepthTMod is tried, and that choice also requires frozenSoilInGroundwater. frozenSoil is
    // bound in the second case alone.
    if (FindGrid("PermafrostThawDepth", false) && FindGrid("SnowFreeDaysGrid", false) &&
        FindGrid("ThawCoeffPermaFrost", false)) {
        frozenDepthIndex = GetGridIndex("PermafrostThawDepth");
        frozenDepth = (*gridTable)[frozenDepthIndex].grid;
    } else if (const int i = FindGrid("ThawDepthTMod", false)) {
        frozenDepthIndex = i;
        frozenDepth = (*gridTable)[i].grid;
        frozenSoilIndex = GetGridIndex("frozenSoilInGroundwater");
        frozenSoil = (*gridTable)[frozenSoilIndex].grid;
    }
    // Silting-up storage is used when it is present without the direct runoff grid beside it;
    // SoilHead falls back on it where ponds are not in use.
    if (FindGrid("SurfStorSiltingUp", false) && !FindGrid("DirectRunoffSiltingUp", false))
        siltingUpStorage = grid("SurfStorSiltingUp");
}

// Layer 1 is the soil column: its thickness is the depth of the cell's soil.
void gwflowclass::LayerOneThicknessFromSoil() {
    double** b = layers[1].thickness;
    // Entry 0 of the soil table holds the number of soil types in its code field, and the types
    // themselves start at 1. Without a table the count is 0, so each active cell gets nodata.
    const int count = soilTable != nullptr ? soilTable[0].code : 0;
    for (int r = firstOwnRow; r <= lastOwnRow; ++r)
        for (int c = rowColumnRange[r].firstColumn; c <= rowColumnRange[r].lastColumn; ++c) {
            // Cells outside the zones, or belonging to another process, keep the thickness they
            // were read with.
            if (!(zoneGrid[r][c] != nodata && (mpiRegions == nullptr || static_cast<int>(mpiRegions[r][c]) ==
                                                                            processNumber)))
                continue;
            // A missing soil type becomes 0, which the range test below rejects. This avoids
            // converting nodata to a table index.
            const int k = soilTypes[r][c] > nodata ? static_cast<int>(soilTypes[r][c]) : 0;
            // With 5 soil types, type 3 gives soilTable[3].totalDepth and type 7 gives nodata. A
            // cell whose thickness was already nodata on input stays so, whatever its soil.
            b[r][c] = b[r][c] > nodata && k >= 1 && k <= count ? soilTable[k].totalDepth : nodata;
        }
    // The loop above changed own rows only, so the neighbours' copies of the edge rows must be
    // renewed before they are read.
    MPIExchangeHalo(*this, GetGridIndex("aquifer_thickness_1"));
}

// Every grid of the model covers the own rows and the neighbour rows it reads.
double** gwflowclass::NewGrid() { return matrix(haloFirstRow, haloLastRow, 1, ncols, nrows); }

// The distance is added, so a water table below the surface is negative: elevation 100 and
// distance -2.5 give a head of 97.5.
double gwflowclass::SoilHead(int r, int c) const {
    const double distance = groundwaterDistance[r][c];
    double head = elevation[r][c] + distance;
    // Water ponded on a soil saturated to the surface stands on the aquifer.
    if (std::abs(distance) < 0.001) {
        // The division by 1000 brings the stored water to the unit of the elevation: at elevation
        // 100 with distance 0, 50 ponded give 100.05. When ponds are in use the silting-up storage
        // is not looked at, even where the pond is empty.
        if (usePond)
            head += ponding[r][c] / 1000;
        else if (siltingUpStorage != nullptr && siltingUpStorage[r][c] > 0)
            head += siltingUpStorage[r][c] / 1000;
    }
    return head;
}

// Works in two passes over the layers: first the current and old heads, then the remaining grids,
// which are filled from those heads. A throw from either pass is cleaned up by the constructor.
void gwflowclass::RegisterLayerGrids() {
    auto freeEntry = [this]() {
        // Asked for immediately before the registration that occupies the entry. Collecting
        // several numbers in advance could return the same entry twice.
        const int f = gridTable->FirstFreeEntry();
        if (f >= GridTable::kFull) {
            WriteEntry("FATAL: no free grid (gridmaxanzahl must be larger than ", GridTable::kFull, ")!\n",
                       "[end-entry]");
            throw kNoFreeGrid;
        }
        return f;
    };
    auto active = [this](int r, int c) {
        return zoneGrid[r][c] != nodata && (mpiRegions == nullptr || static_cast<int>(mpiRegions[r][c]) == processNumber);
    };
    // Registers a grid that is already allocated and filled. An empty file name is replaced by the
    // grid name. The entry is kept in L.index, where a value above 0 tells DeleteModule that there
    // is something to give back.
    auto registerGrid = [&](Layer& L, int l, LayerGrid k, const std::string& file, int code) {
        const int index = freeEntry();
        const std::string gridName = Numbered(kLayerGridNames[k], l);
        RegisterGrid(index, file.empty() ? gridName : file, L.grids[k], nullptr, 0, gridName, code, firstOwnRow,
                     lastOwnRow);
        L.index[k] = index;
    };
    // The head pair of every layer first.
    for (int l = 1; l <= layerCount; ++l) {
        Layer& L = layers[static_cast<std::size_t>(l)];
        // A switch of 1 continues from stored heads; any other value starts each layer from the
        // soil's water table.
        if (readGrids == 1) {
            // A state written without this model (a spin-up's: the spin-up
            // does not compute it) holds no heads; said as such, not as a
            // missing input grid.
            for (const std::string& file : {L.headFile, L.headOldFile}) {
                std::string path = file;
                PrefixDirectory(InitialStateDirectory, path);
                // A name containing '<' skips the check on disk and goes straight to ReadGridFile.
                // For other names a NetCDF copy counts as well as the file itself.
                if (file.find('<') != std::string::npos || IsRegularFile(FileOrItsNetcdfCopy(path))) continue;
                WriteEntry("FATAL: the groundwater model ([groundwater_flow], heads read from the state) finds no ",
                           path, ": a state written without the groundwater model, such as a spin-up's (the spin-up "
                           "does not compute it), holds no heads; start them from the soil's groundwater table "
                           "(heads switch 0) or continue from the state of a run with the groundwater model",
                           "[end-entry]");
                throw kMissingHeads;
            }
            // Into the model's own rows (with their halo), which the release
            // frees: a single process reads a file's every row otherwise.
            L.grids[kHead] = NewGrid();
            L.grids[kHeadOld] = NewGrid();
            ReadGridFile(L.headFile, L.grids[kHead], 0, false, false, 0.0, false, false, false, true);
            ReadGridFile(L.headOldFile, L.grids[kHeadOld], 0, false, false, 0.0, false, false, false, true);
        } else {
            L.grids[kHead] = NewGrid();
            L.grids[kHeadOld] = NewGrid();
            // nodata goes in first, halo included, because the next loop touches active cells
            // alone. The neighbour rows get their heads from the exchange after registration.
            for (int r = haloFirstRow; r <= haloLastRow; ++r)
                for (int c = 0; c <= ncols; ++c) L.grids[kHead][r][c] = L.grids[kHeadOld][r][c] = nodata;
            // Current and old head start equal, and SoilHead does not depend on the layer, so the
            // column begins with the same head in each layer.
            for (int r = firstOwnRow; r <= lastOwnRow; ++r)
                for (int c = rowColumnRange[r].firstColumn; c <= rowColumnRange[r].lastColumn; ++c)
                    if (active(r, c)) L.grids[kHead][r][c] = L.grids[kHeadOld][r][c] = SoilHead(r, c);
        }
        registerGrid(L, l, kHead, L.headFile, L.headCode);
        registerGrid(L, l, kHeadOld, L.headOldFile, L.headCode);
        // The exchange addresses a grid by its table entry, so it has to follow the registration.
        // Heads read from file were loaded into the rows with their halo and need none here.
        if (readGrids != 1) {
            MPIExchangeHalo(*this, L.index[kHead]);
            MPIExchangeHalo(*this, L.index[kHeadOld]);
        }
    }
    // Layers must go from top to bottom, since the upper limit of each one is taken from the
    // finished grid of the layer above.
    for (int l = 1; l <= layerCount; ++l) {
        Layer& L = layers[static_cast<std::size_t>(l)];
        // Starts behind the head pair allocated in the first pass. kHead and kHeadOld must stay in
        // front of kHeadOldOld in the enum, or their grids would be replaced here.
        for (int k = kHeadOldOld; k < kLayerGrids; ++k) {
            L.grids[k] = NewGrid();
            for (int r = haloFirstRow; r <= haloLastRow; ++r)
                for (int c = 0; c <= ncols; ++c) L.grids[k][r][c] = nodata;
        }
        double** h = L.grids[kHead];
        for (int r = firstOwnRow; r <= lastOwnRow; ++r)
            for (int c = rowColumnRange[r].firstColumn; c <= rowColumnRange[r].lastColumn; ++c) {
                if (!active(r, c)) continue;
                // The older heads and the previous iterate start as copies of the current head, so
                // no change in time or between iterations is recorded at the start.
                L.grids[kHeadOldOld][r][c] = L.grids[kPreviousIterate][r][c] = h[r][c];
                // Saturated thickness times conductivity: in layer 1, a thickness of 10 with the
                // water table at -2 and a conductivity of 0.00001 give 0.00008.
                L.grids[kTransmissivityX][r][c] = (L.thickness[r][c] + groundwaterDistance[r][c]) * L.kx[r][c];
                L.grids[kTransmissivityY][r][c] = (L.thickness[r][c] + groundwaterDistance[r][c]) * L.ky[r][c];
                L.grids[kFlowX][r][c] = L.grids[kFlowY][r][c] = 0;
                L.grids[kBalance][r][c] = L.grids[kLeakage][r][c] = 0;
                // For layer 1 this refers to the placeholder element, whose null grids are not
                // read because the choice below takes the elevation.
                const Layer& above = layers[static_cast<std::size_t>(l - 1)];
                // With elevation 100, a first layer of 10 and a second of 20, the upper limits are
                // 100, 90 and 70.
                L.grids[kUpperLimit][r][c] =
                    l == 1 ? elevation[r][c] : above.grids[kUpperLimit][r][c] - above.thickness[r][c];
            }
        registerGrid(L, l, kHeadOldOld, "", 0);
        registerGrid(L, l, kPreviousIterate, "", 0);
        registerGrid(L, l, kTransmissivityX, "", 0);
        registerGrid(L, l, kTransmissivityY, "", 0);
        registerGrid(L, l, kFlowX, L.flowXFile, L.flowXCode);
        registerGrid(L, l, kFlowY, L.flowYFile, L.flowYCode);
        registerGrid(L, l, kBalance, L.balanceFile, L.balanceCode);
        registerGrid(L, l, kLeakage, "", 0);
        registerGrid(L, l, kUpperLimit, "", 0);
        // Balance, leakage and the previous iterate are left out, so their halo rows keep nodata.
        for (const LayerGrid k : {kHeadOldOld, kTransmissivityX, kTransmissivityY, kFlowX, kFlowY, kUpperLimit})
            MPIExchangeHalo(*this, L.index[k]);
    }
}

// Prepares the row buffer and writes the header. The file is closed again at the end, so no handle
// stays open between here and later writes.
void gwflowclass::CreateControlPointFile() {
    // Only the process that owns the cell writes the file; the others may
    // not hold the cell's row at all.
    if (controlRow <= 0 || controlRow < firstOwnRow || controlRow > lastOwnRow) return;
    // The row test alone is not enough when several processes share a row; the region grid then
    // decides which of them owns the cell.
    if (mpiRegions != nullptr && static_cast<int>(mpiRegions[controlRow][controlColumn]) != processNumber) return;
    // Six values of 8 bytes for each layer plus a fixed part. With 3 layers a row takes 184 bytes,
    // so 11397 rows fit into the buffer. A row larger than the buffer still gets a capacity of 1.
    const std::uint64_t rowSize = 48 * static_cast<std::uint64_t>(layerCount) + 40;
    controlPointCapacity = rowSize <= kControlPointBuffer ? kControlPointBuffer / rowSize : 1;
    // The records get their full size now, so later steps can fill them in place: 3 layers mean 19
    // values each.
    controlPointRows.assign(controlPointCapacity + 1, ControlPointRecord{});
    for (ControlPointRecord& record : controlPointRows)
        record.values.assign(6 * static_cast<std::size_t>(layerCount) + 1, 0.0);
    controlPointCount = 0;
    // Opening with "w" drops the content of an earlier run, and a path that cannot be written
    // stops the set-up instead of a later time step.
    std::FILE* file = std::fopen(controlPointFileName.c_str(), "w");
    if (file == nullptr) {
        WriteEntry("FATAL: error opening file for gw-fluxes (single point) \n-> check disk space or user rights\n",
                   "[end-entry]");
        throw kControlPointFile;
    }
    // The header has six columns per layer, 1 to 4, up and down, matching the six values per layer
    // in a record.
    std::fprintf(file, "YY\tMM\tDD\tHH\tcontrol_point_fluxes[%d][%d]", controlRow, controlColumn);
    for (int l = 1; l <= layerCount; ++l)
        std::fprintf(file, "[lr: %d, 1]\t[lr: %d, 2]\t[lr: %d, 3]\t[lr: %d, 4]\t[lr: %d, up]\t[lr: %d, down]\t", l, l,
                     l, l, l, l);
    std::fprintf(file, "\n");
    // Buffered text may reach the disk only on closing, so a full disk can show up here although
    // the writes above seemed to succeed.
    if (std::fclose(file) != 0) {
        WriteEntry("FATAL: error opening file for gw-fluxes (single point) \n-> check disk space or user rights\n",
                   "[end-entry]");
        throw kControlPointFile;
    }
}

// Lakes need the lake grid, a flag other than 0 in this section, the pond flag of the model's own
// section and the ponding grid. A missing lake grid or a flag of 0 switches lakes off quietly; the
// other gaps are fatal.
void gwflowclass::InitLakeModel(const std::string& section) {
    if (!FindGrid("lake_codes", false)) {
        WriteEntry("INFO: no LAKE-grid was found in ", name, "\n", "Lake modelling is switched off for ", name, ".\n",
                   "[end-entry]");
        return;
    }
    if (!controlFile.Open(controlFilePath)) {
        WriteEntry("FATAL: error opening ", controlFilePath, "[end-entry]");
        throw kOpenError;
    }
    // Looked for with true, unlike the optional tuning section: once a lake grid exists, the
    // control file is expected to have this section.
    FindSection(section, true);
    ReadValue(controlFile, "%d", &lakeFlag, "flow control parameter for ", scratch2);
    if (lakeFlag == 0) {
        controlFile.Close();
        return;
    }
    const std::string rule = "FATAL: \n=======================================\n";
    const std::string ruleEnd = "\n\n=======================================\n";
    // Tests the request read by ReadPondFlag, not usePond, so the message can tell a flag that was
    // not set from a grid that is missing.
    if (pondFlag == 0) {
        controlFile.Close();
        WriteEntry(rule, "!!!! ERROR !!!! \n\n", "Error in initialization method for ", section, ".\n",
                   "pond_use must be set in ", name, "\n", "for using the ", section, ruleEnd, "[end-entry]");
        throw kLakeSettings;
    }
    ReadValue(controlFile, "%d", &lakeInitializationMethod, "initialization method for ", scratch2);
    // Closed before the remaining checks, so their throws do not leave the file open.
    controlFile.Close();
    lakeCodes = (*gridTable)[GetGridIndex("lake_codes")].grid;
    const int pond = FindGrid("ponding_storage", false);
    if (!pond) {
        WriteEntry(rule, "!!!! ERROR !!!! \n\n", "\nLAKE-grid was found, but no POND-Grid. For using lakes,",
                   "\nboth grids must be present.", ruleEnd, "[end-entry]");
        throw kLakeWithoutPond;
    }
    // Binds the same grid as ReadPondFlag does.
    ponding = (*gridTable)[pond].grid;
    pondingIndex = pond;
    if (lakeInitializationMethod != 1 && lakeInitializationMethod != 2) {
        WriteEntry(rule, "!!!! ERROR !!!! \n\n ", "Error in initialization method for ", section, ".\n",
                   "Lake initialization method (", lakeInitializationMethod, ") not valid.\n",
                   "Allowed values are 1 (no change of grids) or 2 (adjust DEM, SLOPE, DRAIN).\n",
                   "In either case, theta_soil will be set to saturation,\n",
                   "if the cell is marked as lake and POND is > 0. Also, the groudwater level\n",
                   "will be set to 0.", ruleEnd, "[end-entry]");
        throw kLakeSettings;
    }
}

// Reports int codes and standard exceptions through errorCode instead of throwing. Grids made
// before a failure stay in the members, from which DeleteTracerGrids or the destructor releases
// them. Tracers count from 1, as layers do, and element 0 of each vector is a placeholder.
void gwflowclass::CreateTracerGrids(int& errorCode, int tracerCountIn, TracerSpec* tracerSettingsIn,
                                    StatisticsRegistryEntry* statisticsRegistry, int statisticsCapacity) {
    errorCode = 0;
    // Switched off, the model keeps what every switched-off model keeps: the
    // tracer statistics file and the concentration grid of the base.
    if (flowControl == 0) {
        teilmodellklasse::CreateTracerGrids(errorCode, tracerCountIn, tracerSettingsIn, statisticsRegistry,
                                            statisticsCapacity);
        return;
    }
    if (tracerCountIn < 1) return;
    try {
        tracerCount = tracerCountIn;
        // Borrowed from the caller: it is read here and not freed by this class.
        tracerSettings = tracerSettingsIn;
        tracerGrids.clear();
        tracerGrids.resize(static_cast<std::size_t>(tracerCount) + 1);
        soluteExchange.assign(static_cast<std::size_t>(tracerCount) + 1, nullptr);
        soluteExchangeIndex.assign(static_cast<std::size_t>(tracerCount) + 1, 0);
        // Length of a sub-step in days, from an interval in minutes: 1440 minutes in 4 sub-steps
        // give 0.25. The lower bound of 1 avoids a division by zero, since a count of 0 is
        // accepted by the constructor.
        const double subStepDays = timeInterval / std::max(subSteps, 1) / 60.0 / 24.0;
        auto freeEntry = [this]() {
            const int f = gridTable->FirstFreeEntry();
            if (f >= GridTable::kFull) {
                WriteEntry("FATAL: no free grid left ", GridTable::kFull, "[end-entry]");
                throw kNoFreeGrid;
            }
            return f;
        };
        char text[2401];
        for (int l = 1; l <= layerCount; ++l) {
            Layer& L = layers[static_cast<std::size_t>(l)];
            // Sized for the tracers before any grid is made, so the release loops find null or a
            // valid grid at each position, even after a failure halfway.
            L.concentration.assign(static_cast<std::size_t>(tracerCount) + 1, nullptr);
            L.concentrationIndex.assign(static_cast<std::size_t>(tracerCount) + 1, 0);
            L.zoneSums.assign(static_cast<std::size_t>(tracerCount) + 1, {});
            L.statistics.clear();
            L.statistics.resize(static_cast<std::size_t>(tracerCount) + 1);
        }
        for (int t = 1; t <= tracerCount; ++t) {
            const TracerSpec& s = tracerSettings[t];
            TracerGridRecord& g = tracerGrids[static_cast<std::size_t>(t)];
            // The share left after one sub-step. With a half-time of 10 days and a sub-step of 10
            // days the exponent is about -0.693 and the factor 0.5. Tracers that are not
            // radioactive keep the record's initial factor.
            if (s.radioactive) g.decayFactor = std::exp(-subStepDays / (kMeanLifePerHalfTime * s.halfTime));
            for (int l = 1; l <= layerCount; ++l) {
                Layer& L = layers[static_cast<std::size_t>(l)];
                const std::size_t k = static_cast<std::size_t>(t);
                std::vector<ZoneSum>& sums = L.zoneSums[k];
                // Sized in full before sums.data() is handed to the statistic, because a later
                // resize could move the elements and leave that pointer dangling.
                sums.assign(static_cast<std::size_t>(zoneCount) + 1, ZoneSum{0, 0, 0, 0, 0});
                for (int z = 0; z <= zoneCount && zoneRecords != nullptr; ++z) {
                    sums[static_cast<std::size_t>(z)].code = zoneRecords[z].code;
                    sums[static_cast<std::size_t>(z)].areaShare = zoneRecords[z].areaShare;
                }
                // Three letters of the tracer, four of the model, then the layer: tracer "tritium"
                // in model "gwflow", layer 1, extension "stat" gives "trigwfl1.stat" behind the
                // path.
                std::snprintf(text, sizeof text, "%s%.3s%.4s%.1d.%s", s.path.c_str(), s.name.c_str(), name.c_str(),
                              l, s.statExt.c_str());
                int statisticsError = 0;
                L.statistics[k] = std::make_unique<zonalstatistic>(
                    statisticsError, writer, relCellArea, nrows, ncols, sums.data(), zoneCount, s.statCode, 99, text,
                    DefaultOutputDirectory, outputListCount, outputListCodes, StepsNeedMinuteColumn(timeInterval) ? 1 : 0);
                // The statistic reports its failure through an argument; throwing it hands the
                // code to the caller by the same handler as the other errors.
                if (statisticsError != 0) throw statisticsError;
                char description[300];
                std::snprintf(description, sizeof description, "tracer concentration for tracer %d in layer %d (%s) ",
                              t, l, name.c_str());
                L.statistics[k]->WriteHeader(description, name, statisticsRegistry, statisticsCapacity);
                // In the grid file name the layer comes before the model letters: "tri1gwfl" where
                // the statistics file has "trigwfl1".
                std::snprintf(text, sizeof text, "%s%.3s%.1d%.4s.%s", s.path.c_str(), s.name.c_str(), l, name.c_str(),
                              s.gridExt.c_str());
                // Copied because text is reused for the grid name below, while the registration
                // needs both names.
                const std::string fileName = text;
                double** grid = nullptr;
                // Follows the same switch as the heads, so a continued run needs concentration
                // files too. Otherwise cells inside the zones start with the tracer's initial
                // groundwater value.
                if (readGrids == 1) {
                    grid = NewGrid();
                    ReadGridFile(fileName, grid, 0, false, false, 0.0, false, false, false, true);
                } else {
                    grid = NewGrid();
                    for (int r = haloFirstRow; r <= haloLastRow; ++r)
                        for (int c = 0; c <= ncols; ++c)
                            grid[r][c] = zoneGrid[r][c] == nodata ? nodata : s.gwIni;
                }
                // Stored before a table entry is requested. If the table is full, the grid is
                // already known to ReleaseTracerLayers and can be freed.
                L.concentration[k] = grid;
                std::snprintf(text, sizeof text, "concstor_tracer_%d_layer_%d_%s", t, l, name.c_str());
                const int entry = freeEntry();
                RegisterGrid(entry, fileName, grid, nullptr, 0, text, s.gridCode, firstOwnRow, lastOwnRow);
                L.concentrationIndex[k] = entry;
                MPIExchangeHalo(*this, entry);
            }
            // The flux grid exists once per tracer, not per layer, and so does the exchange grid
            // that follows.
            g.fluxGrid = NewGrid();
            for (int r = haloFirstRow; r <= haloLastRow; ++r)
                for (int c = 0; c <= ncols; ++c) g.fluxGrid[r][c] = nodata;
            std::snprintf(text, sizeof text, "concflux_tracer_%d_%s", t, name.c_str());
            const int entry = freeEntry();
            RegisterGrid(entry, text, g.fluxGrid, nullptr, 0, text, 0, firstOwnRow, lastOwnRow);
            g.fluxIndex = entry;
            // Starts at 0 and not at nodata, so that without a stored section the soil columns get
            // no solute in the first sub-step.
            double** exchange = NewGrid();
            for (int r = haloFirstRow; r <= haloLastRow; ++r)
                for (int c = 0; c <= ncols; ++c) exchange[r][c] = 0;
            soluteExchange[static_cast<std::size_t>(t)] = exchange;
            std::snprintf(text, sizeof text, "soluteexchange_tracer_%d_layer_1_%s", t, name.c_str());
            const int exchangeEntry = freeEntry();
            RegisterGrid(exchangeEntry, text, exchange, nullptr, 0, text, 0, firstOwnRow, lastOwnRow);
            soluteExchangeIndex[static_cast<std::size_t>(t)] = exchangeEntry;
        }
    } catch (int code) {
        // The code arrives either from this method's own checks or from a framework call that
        // throws int values.
        errorCode = code;
    } catch (const std::exception&) {
        // Covers standard exceptions such as a failed allocation. Exceptions of other types are
        // not caught here.
        errorCode = kUnexpectedConstructionError;
    }
}

// Frees the memory of the concentration and flux grids and destroys the statistics, but leaves the
// table entries to DeleteTracerGrids and the solute exchange to ReleaseLayerGrids. The vectors end
// up empty, so a second call does nothing.
void gwflowclass::ReleaseTracerLayers() {
    for (Layer& L : layers) {
        for (std::size_t k = 1; k < L.concentration.size(); ++k) {
            if (L.concentration[k] == nullptr) continue;
            free_matrix(L.concentration[k], haloFirstRow, haloLastRow, 1, ncols);
            L.concentration[k] = nullptr;
        }
        L.concentration.clear();
        for (double**& grid : L.outflowConcentration)
            if (grid != nullptr) free_matrix(grid, haloFirstRow, haloLastRow, 1, ncols);
        L.outflowConcentration.clear();
        L.statistics.clear();
    }
    for (std::size_t t = 1; t < tracerGrids.size(); ++t)
        if (tracerGrids[t].fluxGrid != nullptr) {
            free_matrix(tracerGrids[t].fluxGrid, haloFirstRow, haloLastRow, 1, ncols);
            tracerGrids[t].fluxGrid = nullptr;
        }
    tracerGrids.clear();
}

// Gives back the table entries first, then the memory. The order matters because
// ReleaseTracerLayers clears tracerGrids, and with it the flux entries needed here.
void gwflowclass::DeleteTracerGrids() {
    if (flowControl == 0) {
        teilmodellklasse::DeleteTracerGrids();
        return;
    }
    if (gridTable != nullptr)
        for (Layer& L : layers)
            for (std::size_t k = 1; k < L.concentrationIndex.size(); ++k)
                if (L.concentrationIndex[k] > 0) FreeGrid(L.concentrationIndex[k]);
    for (std::size_t t = 1; t < tracerGrids.size(); ++t)
        if (tracerGrids[t].fluxIndex > 0 && gridTable != nullptr) FreeGrid(tracerGrids[t].fluxIndex);
    // Only the table entries go; the exchange grids themselves stay until ReleaseLayerGrids, so
    // that WriteStorageContent can still read them.
    for (const int index : soluteExchangeIndex)
        if (index > 0 && gridTable != nullptr) FreeGrid(index);
    // With the indices cleared, the call from DeleteModule is harmless when the tracer grids were
    // deleted before.
    soluteExchangeIndex.clear();
    for (Layer& L : layers) L.concentrationIndex.clear();
    ReleaseTracerLayers();
}

// Called after a failed set-up, from DeleteModule and from the destructor. Pointers are set to
// null or their vector is cleared after the release, so repeated calls do not free anything twice.
void gwflowclass::ReleaseLayerGrids() {
    if (specificYield != nullptr) free_matrix(specificYield, haloFirstRow, haloLastRow, 1, ncols);
    specificYield = nullptr;
    if (baseflowRate != nullptr) free_matrix(baseflowRate, haloFirstRow, haloLastRow, 1, ncols);
    baseflowRate = nullptr;
    if (keptOutflow != nullptr) free_matrix(keptOutflow, haloFirstRow, haloLastRow, 1, ncols);
    if (keptOutflowNext != nullptr) free_matrix(keptOutflowNext, haloFirstRow, haloLastRow, 1, ncols);
    keptOutflow = keptOutflowNext = nullptr;
    // The solute exchange is state like the baseflow rate: it is written
    // after the tracer grids have gone.
    for (double**& exchange : soluteExchange)
        if (exchange != nullptr) free_matrix(exchange, haloFirstRow, haloLastRow, 1, ncols);
    soluteExchange.clear();
    for (Layer& L : layers)
        for (int k = 0; k < kLayerGrids; ++k) {
            if (L.grids[k] == nullptr) continue;
            free_matrix(L.grids[k], haloFirstRow, haloLastRow, 1, ncols);
            L.grids[k] = nullptr;
        }
}

// Saves first and frees afterwards: the state comes from baseflowRate and the solute exchange, and
// the last control-point rows from the buffer cleared just below.
void gwflowclass::DeleteModule() {
    if (flowControl != 0) {
        if (initialised != 0) WriteStorageContent();
        if (initialised != 0 && controlRow > 0) FlushControlPointRows();
        controlPointRows.clear();
        // The layers' tracer grids go with the layers: when a later model's
        // set-up fails, the run ends without the tracer grids' own release.
        DeleteTracerGrids();
        for (Layer& L : layers)
            for (int k = 0; k < kLayerGrids; ++k)
                if (L.index[k] > 0) {
                    // The table entry is dropped before ReleaseLayerGrids frees the memory, so the
                    // table is not left pointing to a freed grid.
                    FreeGrid(L.index[k]);
                    L.index[k] = 0;
                }
        ReleaseLayerGrids();
        layers.clear();
    }
    // Runs for a switched-off model too.
    modelobject::DeleteModule();
}

void gwflowclass::SetSubSteps(int n) { teilmodellklasse::SetSubSteps(n); }

// Like the two setters below, this keeps a pointer to memory owned elsewhere, and ignores it when
// the model is switched off.
void gwflowclass::SetQg(double** qgIn) {
    if (flowControl != 0) qg = qgIn;
}

void gwflowclass::SetRiverStorageRecords(RiverStorageRecord* records) {
    if (flowControl != 0) riverStorageRecords = records;
}

void gwflowclass::SetColumnWater(double** water) {
    if (flowControl != 0) columnWater = water;
}

namespace {

constexpr const char* kBaseflowSection = "[groundwater_baseflow_rate]";

// The section of a tracer's solute exchange with the soil columns.
std::string SoluteExchangeSection(int tracer) {
    // Reading and writing both build the name here, so they cannot drift apart. Tracer 2 gives
    // "[groundwater_solute_exchange_tracer_2]", which ties a stored grid to the tracer's number:
    // reordering the tracers between runs would mix them up.
    return "[groundwater_solute_exchange_tracer_" + std::to_string(tracer) + "]";
}
constexpr int kStorageMismatch = 71;

}  // namespace

// Chooses the baseflow rate for the first sub-step: the model's own section if the state has it, 0
// if the state is a spin-up's, and otherwise the baseflow grid as read. CreateTracerGrids must
// have run before, or there are no exchange grids to fill.
void gwflowclass::ReadStorageContent(const std::optional<std::string>& fileName, int readFlag) {
    if (flowControl == 0 || !fileName) return;
    // Kept even when nothing is to be read, because WriteStorageContent takes its file name from
    // here and writes nothing without it.
    storageFileName = fileName;
    // Without the section the rate is what the soil model read as its
    // baseflow state: a file written before the section existed holds the
    // rate there (a cold start holds 0).
    for (int r = firstOwnRow; r <= lastOwnRow; ++r)
        for (int c = 1; c <= ncols; ++c) baseflowRate[r][c] = baseflow[r][c];
    if (readFlag != 1) return;
    std::string path = *fileName;
    PrefixDirectory(InitialStateDirectory, path);
    std::FILE* file = OpenStateSection(path, kBaseflowSection);
    // The spin-up marker is searched for only when the model's own section is missing, so a state
    // that has both uses the stored rate.
    if (std::FILE* spinUp = file ? nullptr : OpenStateSection(path, kSpinUpStateSection)) {
        // The baseflow of a spin-up's state is the soil model's own, in mm:
        // taken as a rate it would ask the columns for metres of water.
        std::fclose(spinUp);
        // Cells with nodata already received it from the copy above and keep it; the others are
        // set to 0.
        for (int r = firstOwnRow; r <= lastOwnRow; ++r)
            for (int c = 1; c <= ncols; ++c)
                if (baseflow[r][c] != nodata) baseflowRate[r][c] = 0;
        WriteEntry("INFO: the state in ", path, " is a spin-up's, which does not compute the groundwater model: its "
                   "baseflow rate of the first sub-step is 0",
                   "[end-entry]");
        // The solute sections are looked up on each path, since they are independent of where the
        // baseflow rate came from.
        ReadSoluteExchange(path);
        return;
    }
    if (!file) {
        WriteEntry("INFO: no section ", kBaseflowSection, " in ", path,
                   ": the groundwater model's baseflow rate of the first sub-step is the grid baseflow as read",
                   "[end-entry]");
        ReadSoluteExchange(path);
        return;
    }
    // Closes the file both on a normal return and when the throw below leaves the method.
    struct Closer {
        std::FILE* file;
        ~Closer() { std::fclose(file); }
    } closer{file};
    if (!ReadStateGridRows(file, baseflowRate, firstOwnRow, lastOwnRow, ncols, writer, kBaseflowSection, path,
                           {mpiRegions, processNumber, nodata})) {
        WriteEntry("FATAL: (groundwater model) error in storage file content reading ", kBaseflowSection, " in ",
                   path, ": its values do not fit the rows and columns of this run", "[end-entry]");
        throw kStorageMismatch;
    }
    ReadSoluteExchange(path);
}

// Element 0 is skipped. Without tracers the vector is empty and the loop does not run.
void gwflowclass::ReadSoluteExchange(const std::string& path) {
    for (int t = 1; t < static_cast<int>(soluteExchange.size()); ++t) {
        const std::string section = SoluteExchangeSection(t);
        std::FILE* file = OpenStateSection(path, section.c_str());
        if (!file) {
            WriteEntry("INFO: no section ", section, " in ", path,
                       ": the soil columns take no solute from the groundwater model's flow in the first sub-step",
                       "[end-entry]");
            // A missing section is not an error: the grid keeps the zeros set by
            // CreateTracerGrids, and the next tracer is tried.
            continue;
        }
        const bool read = ReadStateGridRows(file, soluteExchange[static_cast<std::size_t>(t)], firstOwnRow,
                                            lastOwnRow, ncols, writer, section, path,
                                            {mpiRegions, processNumber, nodata});
        // Closed before the result is tested, so the throw does not leave the file open.
        std::fclose(file);
        if (!read) {
            WriteEntry("FATAL: (groundwater model) error in storage file content reading ", section, " in ", path,
                       ": its values do not fit the rows and columns of this run", "[end-entry]");
            throw kStorageMismatch;
        }
    }
}

// Each section is its header, the own rows and an empty line, in the form ReadStorageContent looks
// up by name. Must run before the grids are released.
void gwflowclass::WriteStorageContent() {
    if (!storageFileName || baseflowRate == nullptr) return;
    std::string path = *storageFileName;
    PrefixDirectory(DefaultOutputDirectory, path);
    path = StateFileWritePath(path);
    // Appends, so that sections already in the file are kept.
    std::FILE* file = std::fopen(path.c_str(), "a");
    if (!file) WriteError(path, 18);
    std::fprintf(file, "%s\n", kBaseflowSection);
    WriteStateGridRows(file, baseflowRate, firstOwnRow, lastOwnRow, ncols);
    std::fputs("\n", file);
    for (int t = 1; t < static_cast<int>(soluteExchange.size()); ++t) {
        std::fprintf(file, "%s\n", SoluteExchangeSection(t).c_str());
        WriteStateGridRows(file, soluteExchange[static_cast<std::size_t>(t)], firstOwnRow, lastOwnRow, ncols);
        std::fputs("\n", file);
    }
    // The error flag has to be read before fclose, after which the stream may not be used. The
    // result of fclose counts too, as the last buffered rows may fail only then.
    const bool failed = std::ferror(file) != 0;
    if (std::fclose(file) != 0 || failed) WriteError(path, 18);
}

}  // namespace fluvor
