// The configuration object: construction, the reading sequence, the hand-over
// of the settings and the clean-up.
#include "config/defaultini.h"

#include <algorithm>
#include <exception>
#include <filesystem>
#include <system_error>

#include "framework/output_folder_lock.h"
#include "framework/state_file_draft.h"
#include "gridio/grid_file_header.h"
#include "gridio/row_distribution.h"
#include "gridio/row_exchange.h"
#include "parallel/process.h"

namespace fluvor {

namespace {

constexpr int kUnexpectedError = 103;
constexpr int kOutputFolderInUse = 76;

}  // namespace

defaultini::defaultini(int& errorCode, DiagWriter* writerIn, const std::string& controlFile,
                       StatisticsRegistryEntry* registry, int capacity, int variant, GridTable* table)
    : modelobject(writerIn, controlFile, false, false, false, "", "", nullptr, nullptr, nullptr, 0, nullptr) {
    errorCode = 0;
    try {
        statisticsRegistry = registry;
        statisticsCapacity = capacity;
        soilModelVariant = variant;
        gridTable = table;
        name = "defaults";
        WriteEntry("file ", "defltuzr", ", compiled at ", __DATE__, ", ", __TIME__, "[end-entry]");
        readingStep = 0;
    } catch (int code) {
        errorCode = code;
    } catch (...) {
        errorCode = kUnexpectedError;
    }
}

defaultini::~defaultini() {
    // The writer the reads of the state report to goes with this run.
    StopWatchingStateFileReads();
}

void defaultini::ReadConfiguration(char& done) {
    done = 0;
    // Steps whose subsystem is not part of this build yet do nothing until it
    // comes (marked at their definitions).
    switch (readingStep) {
    case 0: PreprocessAndReadGeneralSections(); break;
    case 1: OpenControlFileAndReadGridSections(); break;
    case 2: ReadModelTimeStep(); break;
    case 3: ReadLanduseTables(); break;
    case 4: ReadSoilTableStep(); break;
    case 5: ReadIrrigationAndRadiation(); break;
    case 6: ReadReferenceGrids(); break;
    case 7: RankZonesStep(); break;
    case 8: LoadStandardGridsStep(); break;
    case 9: KeepRelCellArea(); break;
    case 10: MakeCellSizeGridsStep(); break;
    case 11: MakeCoordinateGridsStep(); break;
    case 12: MaxElevationStep(); break;
    case 13: LanduseLayersStep(); break;
    case 14: LanduseParameterGridsStep(); break;
    case 15: IrrigationCodesStep(); break;
    case 16: SoilCodesStep(); break;
    case 17: TopmodelSoilGridsStep(); break;
    case 18: SlopeAndAspectStep(); break;
    case 19: IceFirnStep(); break;
    case 20: RegionWeightsStep(); break;
    case 21: NoAction(); break;
    case 22: CouplingStep(); break;
    default: break;
    }
    if (readingStep < kFinalStep) {
        ++readingStep;
        return;
    }
    CloseControlFile();
    initialised = 1;
    done = 1;
}

void defaultini::CompileSymbols(const std::string& controlFileIn, std::string& internNameOut) {
    if (!writer) throw kUnexpectedError;
    fluvor::CompileSymbols(*writer, controlFileIn, internNameOut);
}

std::string& defaultini::SubstituteSymbols(std::string& text, long lineNumber, const SymbolTable& symbols) {
    if (!writer) throw kUnexpectedError;
    return fluvor::SubstituteSymbols(*writer, text, lineNumber, symbols);
}

// Step 0. Process 0 writes the preprocessed copy; every process then reads
// only that copy.
void defaultini::PreprocessAndReadGeneralSections() {
    const std::string givenControlFile = controlFilePath;
    internName = controlFilePath;
    if (processNumber == 0) {
        CompileSymbols(internName, controlFilePath);
        internName = controlFilePath;
    } else {
        RecordLinesOfCopy(controlFilePath);
        internName = controlFilePath + ".intern";
        controlFilePath = internName;
    }
    parallel::barrier();
    ReadGeneralSections(controlFilePath);
    timeShiftHours = minToIntEnd / 60.0;
    HoldOutputFolder(givenControlFile);
    // Any file of the state read from here on is known to be of a state
    // wholly in place before it is read.
    WatchStateFileReads(InitialStateDirectory, writer);
}

void defaultini::HoldOutputFolder(const std::string& controlFile) {
    // Process 0 holds the folder for every process of the run: the processes
    // of one run write into it together.
    int inUse = 0;
    std::string holder;
    if (processNumber == 0) {
        OutputFolderLock::Outcome outcome = OutputFolderLock::Outcome::NotLockable;
        std::error_code error;
        const std::string given = std::filesystem::absolute(controlFile, error).lexically_normal().string();
        outputFolderLock = OutputFolderLock::Take(DefaultOutputDirectory,
                                                  OutputFolderLock::DescribeRun(error ? controlFile : given),
                                                  outcome, holder);
        inUse = outcome == OutputFolderLock::Outcome::HeldByAnother ? 1
                : outcome == OutputFolderLock::Outcome::NotItsOwn   ? 2
                                                                    : 0;
    }
    parallel::broadcast(&inUse, 1, 0);
    if (inUse == 2) {
        const std::string folder = DefaultOutputDirectory.empty() ? std::string(".") : DefaultOutputDirectory;
        WriteEntry("FATAL: the output folder ", folder, " cannot be held for this run: ",
                   OutputFolderLock::PathIn(DefaultOutputDirectory), " is ", holder,
                   ", not a lock file of this program, and the lock never writes through a link nor into a file "
                   "that is not its own; this run ends before it writes anything there and leaves it as it is: "
                   "remove it (the program makes its lock file itself), or give this run a DefaultOutputDirectory "
                   "of its own",
                   "[end-entry]");
        throw kOutputFolderInUse;
    }
    if (inUse != 0) {
        const std::string folder = DefaultOutputDirectory.empty() ? std::string(".") : DefaultOutputDirectory;
        WriteEntry("FATAL: the output folder ", folder, " is in use by another run (",
                   holder.empty() ? std::string("a run that has just started") : holder,
                   "): two runs writing into one folder at once would mix their states and outputs; this run ends "
                   "before it writes anything there: let the other run end first, or give this run a "
                   "DefaultOutputDirectory of its own",
                   "[end-entry]");
        throw kOutputFolderInUse;
    }
}

// Step 1.
void defaultini::OpenControlFileAndReadGridSections() {
    OpenControlFile();
    if (const auto blank = name.find(' '); blank != std::string::npos) name.resize(blank);
    ReadGridSections();
}

void defaultini::OpenControlFile() {
    if (controlFile.Open(controlFilePath)) return;
    WriteEntry("FATAL: error opening ", controlFilePath, "[end-entry]");
    throw 28;
}

// Step 2.
void defaultini::ReadModelTimeStep() {
    ReadModelTime();
    SetEndTime(endYear, endMonth, endDay, endHour, endMinute);
}

// Step 3.
void defaultini::ReadLanduseTables() {
    ReadMultiLayerLanduseTable(soilModelVariant);
    ReadLanduseTable(soilModelVariant);
}

// Step 4.
void defaultini::ReadSoilTableStep() { ReadSoilTable(soilModelVariant); }

// Step 5. The irrigation table belongs to the Richards variant only.
void defaultini::ReadIrrigationAndRadiation() {
    irrigationOn = false;
    if (soilModelVariant > 1) ReadIrrigationTable();
    ReadRadiationCorrectionSwitch();
    // Held in memory: closing cannot fail.
    controlFile.Close();
}

// Step 6. The reference header, then the zone grid and the elevation model on
// process 0.
void defaultini::ReadReferenceGrids() {
    zoneGrid = nullptr;
    elevationModel = nullptr;
    relCellAreaGrid = nullptr;
    if (processNumber == 0) ReadReferenceGridHeader(ncols, nrows, xll, yll, cellsize, nodata);
    int counts[2] = {ncols, nrows};
    parallel::broadcast(counts, 2);
    ncols = counts[0];
    nrows = counts[1];
    double geometry[4] = {xll, yll, cellsize, nodata};
    parallel::broadcast(geometry, 4);
    xll = geometry[0];
    yll = geometry[1];
    cellsize = geometry[2];
    nodata = geometry[3];

    if (processNumber == 0) {
        LoadReferenceGrid(1);
        zoneGrid = (*gridTable)[1].grid;
        LoadReferenceGrid(2);
        elevationModel = (*gridTable)[2].grid;
        elevationFileNodata = gridFileHeader[kHeaderNodata];
        VoidElevationsBeyondItsExtent();
        if (const int riverLinksIndex = FindGrid("river_links", true); riverLinksIndex > 0)
            LoadReferenceGrid(riverLinksIndex);
    }
    CreateMPIRegions();
}

// Step 7.
void defaultini::RankZonesStep() {
    RankZones(gridTable, relCellAreaGrid, ncols, nrows, nodata);
    // Process 0 still holds both grids whole: it finds every void, whichever
    // process would own its cell.
    if (processNumber == 0) RefuseElevationVoids();
    // The decomposition is worth a file only where there is one to look at.
    if (processNumber == 0 && parallel::isMpiBuild())
        WriteDecompositionFile();
    DistributeFirstGrids();
}

void defaultini::DistributeFirstGrids() {
    std::vector<int> entries = {1, 2};
    if (const int riverLinksIndex = FindGrid("river_links", true); riverLinksIndex > 0)
        entries.push_back(riverLinksIndex);
    if (processNumber != 0) {
        int firstRow = 0, lastRow = 0;
        LoadingRows(firstRow, lastRow);
        for (const int index : entries) {
            GridEntry& entry = (*gridTable)[index];
            double** grid = matrix(firstRow, lastRow, 1, ncols, nrows);
            for (int row = firstRow; row <= lastRow; ++row) std::fill(grid[row], grid[row] + ncols + 1, nodata);
            RegisterGrid(index, entry.fileName.value_or(""), grid, nullptr, 0, entry.gridName.value_or(""), 0,
                         firstRow, lastRow);
            Own(index);
        }
        zoneGrid = (*gridTable)[1].grid;
        elevationModel = (*gridTable)[2].grid;
    }
    for (const int index : entries) {
        MPIScatterGrid(*this, index);
        if (processNumber != 0) {
            MPIExchangeHalo(*this, index);
            continue;
        }
        // Process 0 holds these grids whole as read: the exchange brings it
        // nothing new, but a halo strip that bridges cells of no owner would
        // bring the workers' no-data into them, where the slopes of the cells
        // beside them are taken from the elevations. It exchanges a copy.
        double** const grid = (*gridTable)[index].grid;
        const GatheredGrid copy(*this, processCount > 1 ? matrix(1, nrows, 1, ncols, nrows) : nullptr);
        for (int row = 1; copy.get() && row <= nrows; ++row)
            std::copy(grid[row] + 1, grid[row] + ncols + 1, copy.get()[row] + 1);
        MPIExchangeHalo(*this, index, copy.get() ? copy.get() : grid);
    }
}

// Step 8.
void defaultini::LoadStandardGridsStep() { LoadStandardGrids(); }

// Step 9.
void defaultini::KeepRelCellArea() {
    const int index = FindGrid("RelCellArea", false);
    relCellAreaGrid = index > 0 ? (*gridTable)[index].grid : nullptr;
}

// Step 10.
void defaultini::MakeCellSizeGridsStep() { MakeCellSizeGrids(); }

// Step 11.
void defaultini::MakeCoordinateGridsStep() { MakeCoordinateGrids(); }

// Step 12.
void defaultini::MaxElevationStep() {
    elevationModel = (*gridTable)[2].grid;
    maxElevation = GetGlobalGridMaximum(2);
}

// Step 13. A single land-use layer is the "landuse" grid itself, renamed as
// layer grid 1.
void defaultini::LanduseLayersStep() {
    landuseLayerGrids.clear();
    landuseLayerCount = 0;
    const int index = FindGrid("landuse", false);
    if (index <= 0) return;
    CheckLanduseCodes(index);
    // A temporary re-read brings back the saved grid: it holds the table
    // positions from now on, as the grid does.
    if (GridEntry& loaded = (*gridTable)[index]; loaded.savedGrid) {
        int firstRow = 0, lastRow = 0;
        LoadingRows(firstRow, lastRow);
        for (int row = firstRow; row <= lastRow; ++row)
            std::copy(loaded.grid[row], loaded.grid[row] + ncols + 1, loaded.savedGrid[row]);
    }
    if (multiLayerLanduseTable) {
        CreateLanduseLayerGrids();
        return;
    }
    GridEntry& entry = (*gridTable)[index];
    landuseLayerGrids = {entry.grid, entry.grid};
    entry.gridName = "landuse1";
    landuseLayerCount = 1;
}

// Step 14.
void defaultini::LanduseParameterGridsStep() {
    if (landuseLayerGrids.empty()) return;
    WriteEntry("generateMultiLayerParameterGrids...", "[end-entry]");
    generateMultiLayerParameterGrids(landuseLayerCount);
    WriteEntry("...ok", "[end-entry]");
}

// Step 16.
void defaultini::SoilCodesStep() {
    const int index = FindGrid("soil_types", false);
    if (index <= 0) return;
    WriteEntry("check_SOIL_Codes...", "[end-entry]");
    check_SOIL_Codes(index);
    WriteEntry("...ok", "[end-entry]");
}

// Step 17: the soil grids of the TOPMODEL variant.
void defaultini::TopmodelSoilGridsStep() {
    if (soilModelVariant != 1) return;
    WriteEntry("make_nFK_kWert_and_Na...", "[end-entry]");
    make_nFK_kWert_and_Na();
    WriteEntry("...ok", "[end-entry]");
}

// Step 15. Without irrigation the table is dropped.
void defaultini::IrrigationCodesStep() {
    if (!irrigationOn) {
        irrigationEntries.clear();
        irrigationTable = nullptr;
        irrigationCount = 0;
        return;
    }
    WriteEntry("check_irrig_Codes", "[end-entry]");
    if (const int index = FindGrid("irrigation_codes", false); index > 0) check_irrig_Codes(index);
    WriteEntry("...ok", "[end-entry]");
}

// Step 18.
void defaultini::SlopeAndAspectStep() {
    WriteEntry("make_Slope_and_Aspect...", "[end-entry]");
    make_Slope_and_Aspect();
    WriteEntry("...ok", "[end-entry]");
}

// Step 19.
void defaultini::IceFirnStep() {
    WriteEntry("check_ice_firn_grid...", "[end-entry]");
    check_ice_firn_grid();
    WriteEntry("...ok", "[end-entry]");
}

// Step 20.
void defaultini::RegionWeightsStep() {
    WriteEntry("MakeRegionWeightGrids...", "[end-entry]");
    MakeRegionWeightGrids();
    WriteEntry("...ok", "[end-entry]");
}

// Step 21.
void defaultini::NoAction() {}

// Step 22: the external coupling settings (external_coupling.cpp).

// The call after the last step. The file is held in memory, so closing it
// cannot fail.
void defaultini::CloseControlFile() { controlFile.Close(); }

int defaultini::GetModelSettings(ModelSettings& settings) {
    ModuleContext& c = settings.context;
    c.controlFilePath = internName;
    internName.clear();
    c.logInterval = outputControl;
    c.latitude = latitude;
    c.longitude = longitude;
    c.referenceMeridian = referenceMeridian;
    c.minToIntEnd = minToIntEnd;
    c.xll = xll;
    c.yll = yll;
    c.cellsize = cellsize;
    c.nodata = nodata;
    c.outputListCount = outputListCount;
    c.outputListCodes = outputListCodes;
    c.zoneIndex = zoneIndex;
    c.zoneRecords = zoneRecords;
    c.rowColumnRange = rowColumnRange;
    c.zoneCount = zoneCount;
    c.maxZoneCode = maxZoneCode;
    c.ncols = ncols;
    c.nrows = nrows;
    c.firstOwnRow = firstOwnRow;
    c.lastOwnRow = lastOwnRow;
    c.startMinute = startMinute;
    c.startHour = startHour;
    c.startDay = startDay;
    c.startMonth = startMonth;
    c.startYear = startYear;
    c.endMinute = endMinute;
    c.endHour = endHour;
    c.endDay = endDay;
    c.endMonth = endMonth;
    c.endYear = endYear;
    c.localTimeShift = localTimeShift;
    c.minutesPerStep = timeStep;
    c.landuseTable = landuseTable;
    c.soilTable = soilTable;
    c.multiLayerLanduseTable = multiLayerLanduseTable;
    c.WriteAsciiGrids = WriteAsciiGrids;
    c.WriteDoubleGrids = WriteDoubleGrids;
    c.WriteNetcdfGrids = WriteNetcdfGrids;
    c.InitialStateDirectory = InitialStateDirectory;
    c.DefaultOutputDirectory = DefaultOutputDirectory;
    c.cellsPerProcess = cellsPerProcess;
    c.sendStrips = sendStrips;
    c.receiveStrips = receiveStrips;
    settings.warningSwitch = warningSwitch;
    settings.thirdOutputSwitch = thirdOutputSwitch;
    settings.timestep = timeStep;
    settings.meteoCount = meteoCount;
    settings.meteoNames = &meteoNames;
    settings.standardGridCount = standardGridCount;
    settings.regionCount = regions.count;
    settings.maxRegionCode = regions.maxCode;
    settings.regionIndex = regions.index.empty() ? nullptr : regions.index.data();
    settings.regionList = regions.list.empty() ? nullptr : regions.list.data();
    settings.irrigationTable = soilModelVariant > 1 && irrigationOn ? irrigationTable : nullptr;
    settings.context.irrigationTable = settings.irrigationTable;
    return 0;
}

void defaultini::DeleteModule() {
    ReleaseCoupling();
    // The per-cell sample days as the run leaves them, for a later start;
    // each process holds those of its own cells.
    if (landuseGrids.startTimesIndex > 0) {
        const GridEntry& entry = (*gridTable)[landuseGrids.startTimesIndex];
        const StateFileWrites state;
        WriteWholeStack(*this, entry.fileName.value_or("") + "_End", entry.stack, static_cast<int>(entry.levels));
    }
    for (const OwnedRows& s : ownedStacks) free_matrix3d(static_cast<double***>(s.data), s.firstRow, s.lastRow);
    for (const OwnedRows& m : ownedMatrices) free_matrix(static_cast<double**>(m.data), m.firstRow, m.lastRow, 1, ncols);
    ownedStacks.clear();
    ownedMatrices.clear();
    landuseGrids = LanduseParameterGrids{};
    landuseLayerGrids.clear();
    ReleaseGrids();
    zones = ZoneRanking{};
    columnRanges.clear();
    zoneRecords = nullptr;
    zoneIndex = nullptr;
    rowColumnRange = nullptr;
    outputList.clear();
    outputListCodes = nullptr;
    meteoNames.clear();
    InitialStateDirectory.clear();
    DefaultOutputDirectory.clear();
    // Entries last to first, as they were built first to last.
    while (!landuseEntries.empty()) landuseEntries.pop_back();
    while (!multiLayerEntries.empty()) multiLayerEntries.pop_back();
    irrigationEntries.clear();
    while (!soilEntries.empty()) soilEntries.pop_back();
    soilTable = nullptr;
    landuseTable = nullptr;
    multiLayerLanduseTable = nullptr;
    irrigationTable = nullptr;
    modelobject::DeleteModule();
}

}  // namespace fluvor
