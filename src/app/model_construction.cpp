// Construction and linking of every model of a run. The order matters: each
// setter receives what an earlier constructor made (the radiation-correction
// grid before evapotranspiration and snow, the snow storage before the
// evapotranspiration link, the runoff arrays of the unsaturated zone before
// surface routing, routing, irrigation, groundwater and snow, the routing
// arrays before irrigation, the reservoirs before data assimilation).
#include <new>

#include "app/data_assimilation.h"
#include "app/model_factory.h"
#include "app/modell_application.h"
#include "app/special_output.h"
#include "config/defaultini.h"
#include "config/hru_record.h"
#include "config/tracer_ini_class.h"
#include "evapo/expokorrklasse.h"
#include "evapo/interzeptionsmodellklasse.h"
#include "evapo/irrigationclass.h"
#include "evapo/verdunstungsmodellklasse.h"
#include "framework/diag_writer.h"
#include "framework/grid_table.h"
#include "groundwater/gwflowclass.h"
#include "meteo/meteointerpol.h"
#include "meteo/precicorrclass.h"
#include "meteo/regional_superposition.h"
#include "parallel/process.h"
#include "routing/abflussmodellklasse.h"
#include "snow/schneemodellklasse.h"
#include "surface/siltingupclass.h"
#include "surface/surfaceroutingclass.h"
#include "unsatzone/unsatzonmodellklasse.h"

namespace fluvor {

namespace {

constexpr int kSoilModelVariant = 2;
// The first grid-table entry that means "no free entry".
constexpr int kGridEntries = 1000;
// Interception methods from this number on catch snow in the canopy and so
// run before the snow model.
constexpr int kFirstCanopySnowMethod = 11;

void ThrowIfFailed(int errorCode) {
    if (errorCode != 0) throw errorCode;
}

}  // namespace

ModellApplication::ModellApplication() : ModellApplication(std::make_unique<ModelFactory>()) {}

ModellApplication::ModellApplication(std::unique_ptr<ModelFactory> factoryIn) : factory(std::move(factoryIn)) {
    name = "ModellApplication";
}

ModellApplication::~ModellApplication() {
    if (!shutdownStarted) ReleaseUnfinishedRun();
    // Only what ClearMemory did not reach (a run whose init or shutdown
    // failed) is left here.
    for (meteointerpol*& input : meteo) {
        delete input;
        input = nullptr;
    }
    ClearHRUList(hruList);
}

ModuleContext ModellApplication::ContextFor(const std::string& sectionName, const teilmodellklasse* geometryOf) {
    ModuleContext context = settings.context;
    context.writer = writer;
    context.gridTable = gridTable.get();
    context.sectionName = sectionName;
    context.sectionRequired = true;
    context.subSteps = 1;
    context.spinUpSwitch = spinUpSwitch;
    context.hruList = &hruList;
    context.routingOnly = routingOnly;
    if (geometryOf != nullptr) {
        context.ncols = geometryOf->ncols;
        context.nrows = geometryOf->nrows;
        context.xll = geometryOf->xll;
        context.yll = geometryOf->yll;
        context.cellsize = geometryOf->cellsize;
        context.nodata = geometryOf->nodata;
        context.firstOwnRow = geometryOf->firstOwnRow;
        context.lastOwnRow = geometryOf->lastOwnRow;
    }
    return context;
}

void ModellApplication::init(DiagWriter* writerIn, int argc, char** argv, int index) {
    try {
        const double start = parallel::wallTime();
        Construct(writerIn, argc, argv, index);
        timings.configuration = parallel::wallTime() - start;
    } catch (int code) {
        if (writer) *writer << "FATAL: exceptions in ModellApplication::init() caught!" << "[end-entry]";
        throw;
    }
}

void ModellApplication::Construct(DiagWriter* writerIn, int argc, char** argv, int index) {
    // 1. Members start as declared; keep the writer.
    writer = writerIn;
    WriteEntry("file ", "modapuzr", ", compiled at ", __DATE__, ", ", __TIME__, "[end-entry]");

    // 2. Without a control file there is nothing to build.
    if (argc < 2) {
        WriteEntry("FATAL: \nusage: fluvorvzo<32|64> <1.cntrl-file> [<2.cntrl-file> ... [n.cntrl-file]] "
                   "[-mode:routing] [-diagfile:<diagnostics_file> [-diaglevel:<FATAL|ERROR|WARNING|INFO|DEBUG>]] "
                   "[-dumpmode[:<maxdumpfiles>]] [-closeAfterDump|-repairAfterDump]\n",
                   "[end-entry]");
        WriteEntry("INFO: \n-mode:routing: only channel routing is done after reading the given control file\n"
                   "-dumpmode: if soil moisture or soil temperatures or hydraulic head (all in Richards approach "
                   "only) leave the expected range, a dumpfile is written containing the actual internal registers "
                   "(can be used for debugging) ",
                   "\n-closeAfterDump: Fluvor stops the program execution immediately (usefull to prevent the hard "
                   "disk from beeing filled up with dumpfiles)",
                   "\n-repairAfterDump: let Fluvor try to repair the unexpected results, e.g. a soil temperature "
                   "that is higher or lower than that of both neighboring soil layers will be set to the "
                   "maxumum/minimum of the neighboring layers etc. Although the error is repaired it may well "
                   "happen that the hard disk is flooded with other dump files.",
                   "[end-entry]");
        throw 2;
    }

    // 3. The control file and the run mode, as long as the command line gives them.
    controlFilePath = (index > 0 && index < argc) ? argv[index] : "";
    routingOnly = SelectsRoutingOnly(argc, argv);

    ConstructConfiguration(kSoilModelVariant);

    // 6. Spin-up settings and the meteorological inputs; routing alone needs
    // neither.
    if (!routingOnly) {
        config->SetupSpinUp(spinUpSwitch, doTemperaturePreSpinUp, repeatCnt, hruList);
        ConstructMeteoInputs();
    } else {
        meteoCount = 0;
        meteo.assign(1, nullptr);
    }

    ConstructForcingModels(false);

    // 14. Silting-up.
    int errorCode = 0;
    siltingUp = factory->MakeSiltingUp(errorCode, ContextFor("SiltingUpModel"), statisticsRegistry->entries.data(),
                                       statisticsCapacity, "SiltingUpModel");
    ThrowIfFailed(errorCode);
    siltingUp->SelectWaterInputGrid(interceptionFirst);

    // 15. Sub-steps of the soil, surface and groundwater models.
    subStepCount = config->ReadGroundwaterSubsteps();

    // 16. Unsaturated zone, with the river links and link-cell lists of the
    // domain decomposition.
    riverLinks.clear();
    for (const auto& link : config->riverLinks) riverLinks.push_back(link.get());
    unsatZone = factory->MakeUnsatZone(errorCode, ContextFor("unsatzon_model"), statisticsRegistry->entries.data(),
                                       statisticsCapacity, "unsatzon_model", &riverLinks, &config->CellsInRegionByLink,
                                       &config->CellsOfLinksByRegion, subStepCount);
    ThrowIfFailed(errorCode);
    // The storage content file holds partial sums and rows of this process:
    // before any model reads it, it must have been written on this split.
    if (const auto name = unsatZone->GetStorageContentFileName();
        name && (unsatZone->GetReadGridFlag() == 1 || unsatZone->GetReadGridFlag() == 3))
        config->CheckDecompositionState(*name);
    unsatZone->SelectWaterInputGrid(interceptionFirst);

    // 17. Dump options.
    dumpOptions = ReadDumpOptions(writer, argc, argv);
    const DumpOptions& d = dumpOptions;
    unsatZone->SetDumpMode(d.dumpMode, d.closeAfterDump, d.repairAfterDump, d.maxDumpFiles);

    // 18. Lakes.
    evapotranspiration->InitLakeModel("[lake_model]");
    snow->InitLakeModel("[lake_model]");

    // 19. What the snow model takes from the soil model.
    snow->SetHeatTransferActive(unsatZone->IsHeatTransferActive());
    snow->BindLayeredSnowGrids(unsatZone->IsLayeredSnowActive(), unsatZone->GetLayeredSnowProperties(),
                               unsatZone->GetTOffsetFreshSnow());
    snow->SetDumpMode(d.dumpMode, d.closeAfterDump, d.repairAfterDump, d.maxDumpFiles);

    // 20. Surface routing.
    surfaceRouting = factory->MakeSurfaceRouting(errorCode, ContextFor("SurfaceRoutingModel"),
                                                 statisticsRegistry->entries.data(), statisticsCapacity,
                                                 "SurfaceRoutingModel", subStepCount);
    ThrowIfFailed(errorCode);
    surfaceRouting->SetDumpMode(d.dumpMode, d.closeAfterDump, d.repairAfterDump, d.maxDumpFiles);

    // 21. Irrigation, on the grid of the unsaturated zone.
    irrigation = factory->MakeIrrigation(errorCode, ContextFor("irrigation", unsatZone.get()),
                                         statisticsRegistry->entries.data(), statisticsCapacity, "irrigation");
    ThrowIfFailed(errorCode);

    // 22. Groundwater, on the same grid.
    groundwater = factory->MakeGroundwater(errorCode, ContextFor("groundwater_flow", unsatZone.get()),
                                           statisticsRegistry->entries.data(), statisticsCapacity,
                                           "groundwater_flow", subStepCount);
    ThrowIfFailed(errorCode);

    // 23. Sub-steps of the evapotranspiration; the soil model learns whether
    // the groundwater model runs.
    evapotranspiration->SetSubSteps(subStepCount);
    unsatZone->groundwaterModelOn = groundwater->GetFlowControl() != 0 ? 1 : 0;
    unsatZone->groundwaterConcentrationRead = unsatZone->groundwaterModelOn != 0 && groundwater->readGrids == 1;
    // With the groundwater model the pumping capacity is the water the
    // columns hold in the aquifer's first layer.
    unsatZone->ComputeStorageCapacityGrid();

    // 24. Tracer grids.
    StatisticsRegistryEntry* registry = statisticsRegistry->entries.data();
    // The tracers of the snow cover and the canopy belong to the state a run
    // restarts from, which the soil model's read switch names (the soil reads
    // its own tracers with it): a run that only takes its snow or canopy from
    // grids starts their tracers as a cold start does.
    if (unsatZone->GetReadGridFlag() != 1) {
        snow->readGrids = 0;
        interception->readGrids = 0;
    }
    // So is the solute of the water standing on the land, which the
    // silting-up model keeps, or without it the surface routing.
    siltingUp->readsLandSolute = surfaceRouting->readsLandSolute = unsatZone->GetReadGridFlag() == 1;
    irrigation->CreateTracerGrids(errorCode, tracerCount, tracerSettings, registry, statisticsCapacity);
    ThrowIfFailed(errorCode);
    snow->CreateTracerGrids(errorCode, tracerCount, tracerSettings, registry, statisticsCapacity);
    ThrowIfFailed(errorCode);
    interception->CreateTracerGrids(errorCode, tracerCount, tracerSettings, registry, statisticsCapacity);
    ThrowIfFailed(errorCode);
    interception->SetInitialised(1);
    siltingUp->CreateTracerGrids(errorCode, tracerCount, tracerSettings, registry, statisticsCapacity);
    ThrowIfFailed(errorCode);
    siltingUp->SetInitialised(1);
    groundwater->CreateTracerGrids(errorCode, tracerCount, tracerSettings, registry, statisticsCapacity);
    ThrowIfFailed(errorCode);
    unsatZone->CreateTracerGrids(errorCode, tracerCount, tracerSettings, registry, statisticsCapacity);
    ThrowIfFailed(errorCode);
    unsatZone->SetInitialised(1);
    surfaceRouting->CreateTracerGrids(errorCode, tracerCount, tracerSettings, registry, statisticsCapacity);
    ThrowIfFailed(errorCode);
    surfaceRouting->SetInitialised(1);

    // 25. Routing, on the grid of the unsaturated zone (of the run in
    // routing-only mode, where no soil states are read).
    routing = factory->MakeRouting(errorCode, ContextFor("routing_model", routingOnly ? nullptr : unsatZone.get()),
                                   registry, statisticsCapacity, "routing_model", tracerCount, tracerSettings,
                                   routingOnly ? 0 : unsatZone->GetReadGridFlag());
    ThrowIfFailed(errorCode);

    // 26. Links.
    const bool routingOn = routing->GetFlowControl() != 0;
    const int readFlag = unsatZone->GetReadGridFlag();
    if (surfaceRouting->GetFlowControl() == 0) {
        if (routingOn) routing->SetQg(unsatZone->GetQg());
    } else {
        surfaceRouting->SetBaseflowInput(unsatZone->GetQBb());
        surfaceRouting->SetDirectRunoffStorageConstants(unsatZone->GetDirectRunoffStorageConstants());
        surfaceRouting->SetInterflowStorageConstants(unsatZone->GetInterflowStorageConstants());
        surfaceRouting->ReadStorageContent(unsatZone->GetStorageContentFileName(), readFlag);
        unsatZone->SetSurfaceRoutingActive(true);
        if (routingOn) routing->SetQg(surfaceRouting->GetQg());
    }
    routing->BindLakeGrids();
    // A lake's water is the water standing on its cells: the models on the
    // land leave it to the lake.
    unsatZone->SetRoutedLakes(routing->GetRoutedLakes());
    surfaceRouting->SetRoutedLakes(routing->GetRoutedLakes());
    // The routing reads "baseflow" after the step: the soil model's depth of
    // its last sub-step, with the groundwater model too (that model hands its
    // rate over inside the step only).
    routing->SetBaseflowUnit(false, unsatZone->GetSubSteps(), unsatZone->GetFlowControl() != 0);
    if (routingOn) {
        routing->InitializeRouting();
        routing->SetIrrigationRecords(irrigation->GetIrrigationRecords());
        groundwater->SetRiverStorageRecords(unsatZone->GetRiverStorageRecords());
        routing->SetRiverStorageRecords(unsatZone->GetRiverStorageRecords());
        routing->ReadStorageFile(unsatZone->GetStorageContentFileName(), readFlag);
        routing->SetInitialised(1);
    }
    routing->ShareLakeCells();
    irrigation->SetRiverStorageRecords(unsatZone->GetRiverStorageRecords());
    irrigation->SetQg(unsatZone->GetQg());
    irrigation->BindTracerStorageGrids();
    irrigation->SetMaxIrrigationArrays(routing->GetMaxIrrigation(), routing->GetMaxIrrigationFromReservoirs());
    irrigation->SetRoutingTarget(routing->GetRoutingTarget());
    irrigation->SetAbfrel(routing->GetAbfrel());
    irrigation->SetInitialised(1);
    groundwater->SetQg(unsatZone->GetQg());
    groundwater->SetColumnWater(unsatZone->GetWaterAboveFieldCapacity());
    groundwater->SetInitialised(1);
    if (snow->GetFlowControl() != 0) {
        // The glacier runoff goes into the Qg the channels take: with the
        // surface routing on, the routing's.
        if (surfaceRouting->GetFlowControl() != 0) {
            snow->SetQg(surfaceRouting->GetQg());
            snow->SetGlacierRunoffFlags(surfaceRouting->GlacierRunoffFlags());
        } else {
            snow->SetQg(unsatZone->GetQg());
            if (!unsatZone->glacierRunoffWritten.empty())
                snow->SetGlacierRunoffFlags(unsatZone->glacierRunoffWritten.data());
        }
        snow->ReadStorageContent(unsatZone->GetStorageContentFileName(), readFlag);
        snow->SetInitialised(1);
    }
    // What a step takes from the step before beyond the models' grids: the
    // night-time sunshine memory and the day of the land-use parameters.
    ReadForcingCarryOver(unsatZone->GetStorageContentFileName(), readFlag);
    groundwater->ReadStorageContent(unsatZone->GetStorageContentFileName(), readFlag == 3 ? 1 : readFlag);
    snow->LimitRootsToThawDepth();
    snow->ReadAlbedoState();

    // 27. Special output.
    specialOutput = factory->MakeSpecialOutput(ContextFor("special_output"), errorCode, subStepCount);
    ThrowIfFailed(errorCode);

    // 28. Reservoirs and lake cells of the routing model.
    if (routingOn) routing->CollectReservoirs(reservoirList);
    lakeCellsPerMPIRank = routing->lakeSwitch != 0 ? routing->lakeCellsPerMPIRank.get() : nullptr;

    // 29. Data assimilation.
    dataAssimilation = factory->MakeDataAssimilation(ContextFor("data_assimilation"), errorCode, subStepCount,
                                                     &reservoirList, lakeCellsPerMPIRank);
    ThrowIfFailed(errorCode);
    dataAssimilation->snowModel = snow.get();

    // 30. Re-infiltration across processes.
    if (unsatZone->GetFlowControl() != 0) {
        WriteEntry("initializing re-infiltration in-order-processing...", "[end-entry]");
        unsatZone->prepareMPIReinfiltration();
    }

    // The run's step; the standard grids' statistics the coupling may
    // name are made with it.
    SettleRunStep({radiationCorrection.get(), evapotranspiration.get(), snow.get(), interception.get(),
                   siltingUp.get(), irrigation.get(), unsatZone.get(), surfaceRouting.get(), groundwater.get(),
                   routing.get()});

    // 31. The exchange grids and statistics of the external coupling.
    config->BindCouplingGrids(statisticsRegistry->entries.data(), statisticsCapacity);

    // The SIGFPE handler marks every model that computes on cells.
    fpeStates = {&radiationCorrection->fpeState, &evapotranspiration->fpeState, &snow->fpeState,
                 &interception->fpeState,        &unsatZone->fpeState,          &irrigation->fpeState,
                 &groundwater->fpeState,         &routing->fpeState};

    // Whatever part of the state was read (the snow's grids alone, too), it
    // must not be a part a run left half replaced.
    const bool storageRead = !routingOnly && (unsatZone->GetReadGridFlag() == 1 || unsatZone->GetReadGridFlag() == 3);
    CheckStateWhole(unsatZone->GetStorageContentFileName(), storageRead);
    if (storageRead) CheckStateDate(unsatZone->GetStorageContentFileName());

    // 32. Done.
    WriteEntry("end of initialization reached...", "[end-entry]");
    initialised = 1;
}

void ModellApplication::ConstructConfiguration(int soilModelVariant) {
    // 4. The shared tables.
    try {
        gridTable = std::make_unique<GridTable>();
        statisticsRegistry = std::make_unique<StatisticsRegistry>();
    } catch (const std::bad_alloc&) {
        // The two programs word this failure each in their own way.
        if (soilModelVariant == 1)
            WriteEntry("FATAL: no free grid found in memory(1) \n", "[end-entry]");
        else
            WriteEntry("FATAL: no free memory for creating grids ", "[end-entry]");
        throw 1;
    }

    // 5. The configuration.
    int errorCode = 0;
    config = factory->MakeConfiguration(errorCode, writer, controlFilePath, statisticsRegistry->entries.data(),
                                        statisticsCapacity, soilModelVariant, gridTable.get());
    ThrowIfFailed(errorCode);
    for (char done = 0; !done;) config->ReadConfiguration(done);
    config->GetModelSettings(settings);
    internPath = settings.context.controlFilePath;
    config->SetInitialised(1);
}

void ModellApplication::ConstructForcingModels(bool bindSoilStorage) {
    int errorCode = 0;
    // 7. Tracer settings.
    tracerIni = factory->MakeTracerSettings(errorCode, ContextFor("substance_transport"), tracerCount, tracerSettings);
    ThrowIfFailed(errorCode);
    tracerIni->SetInitialised(1);

    // 8. Regional superposition. A failing constructor stops the run like
    // every other: its grids would otherwise be missing without a word.
    regionalSuperposition = factory->MakeRegionalSuperposition(
        errorCode, ContextFor("RegionalSuperposition"), statisticsRegistry->entries.data(), statisticsCapacity,
        "RegionalSuperposition", settings.regionCount, settings.maxRegionCode, settings.regionIndex);
    ThrowIfFailed(errorCode);

    // 9. Precipitation correction.
    const std::string* meteoNames = settings.meteoNames ? settings.meteoNames->data() : nullptr;
    precipitationCorrection = factory->MakePrecipitationCorrection(
        errorCode, ContextFor("precipitation_correction"), meteo.data(), meteoNames, meteoCount);
    ThrowIfFailed(errorCode);
    precipitationCorrection->SetMaxElevation(config->GetMaxElevation());
    precipitationCorrection->SetInitialised(1);

    // 10. Radiation correction.
    radiationCorrection = factory->MakeRadiationCorrection(errorCode, ContextFor("radiation_correction"),
                                                           statisticsRegistry->entries.data(), statisticsCapacity,
                                                           "radiation_correction");
    ThrowIfFailed(errorCode);
    radiationCorrection->SetInitialised(1);

    // 11. Evapotranspiration.
    evapotranspiration = factory->MakeEvapotranspiration(errorCode, ContextFor("evapotranspiration"),
                                                         statisticsRegistry->entries.data(), statisticsCapacity,
                                                         "evapotranspiration");
    ThrowIfFailed(errorCode);
    if (bindSoilStorage) evapotranspiration->BindSoilStorageGrids();
    evapotranspiration->SetRadiationCorrectionGrid(radiationCorrection->GetCorrectionGrid());

    // 12. Snow.
    snow = factory->MakeSnow(errorCode, ContextFor("snow_model"), statisticsRegistry->entries.data(),
                             statisticsCapacity, "snow_model");
    ThrowIfFailed(errorCode);
    snow->SetRadiationCorrectionGrid(radiationCorrection->GetCorrectionGrid());
    evapotranspiration->SetSnowStorageInput(snow->GetSnowStorageGrid());
    evapotranspiration->SetSnowModelMethod(snow->GetMethod());
    evapotranspiration->SetInitialised(1);

    // 13. Interception; canopy snow puts it before the snow model.
    interception = factory->MakeInterception(errorCode, ContextFor("interception_model"),
                                             statisticsRegistry->entries.data(), statisticsCapacity,
                                             "interception_model");
    ThrowIfFailed(errorCode);
    if (interception->GetFlowControl() == 0) {
        interceptionMethod = 0;
        interceptionFirst = false;
    } else {
        interceptionMethod = interception->GetMethod();
        if (interceptionMethod >= kFirstCanopySnowMethod) {
            interception->transzone = snow->transzone;
            interception->T0R = snow->T0R;
            interceptionFirst = true;
        }
    }
    snow->BindPrecipitationInput(interceptionFirst);
}

void ModellApplication::ReadForcingCarryOver(const std::optional<std::string>& storageFileName, int readFlag) {
    evapotranspiration->ReadStorageContent(storageFileName, readFlag);
    if (storageFileName && readFlag == 1) config->ReadLanduseParameterDay(*storageFileName);
    if (storageFileName && readFlag == 1)
        for (int k = 1; k <= meteoCount; ++k) meteo[static_cast<std::size_t>(k)]->ReadLastRecords(*storageFileName);
}

void ModellApplication::WriteForcingCarryOver(const std::optional<std::string>& storageFileName) {
    if (initialised != 1 || !storageFileName) return;
    WriteStateDate(*storageFileName);
    WriteSpinUpMark(*storageFileName);
    config->WriteLanduseParameterDay(*storageFileName);
    // The inputs are released by now; what a record without a value repeats
    // is kept with them.
    for (int k = 1; k <= meteoCount; ++k)
        if (meteo[static_cast<std::size_t>(k)]) meteo[static_cast<std::size_t>(k)]->WriteLastRecords(*storageFileName);
}

void ModellApplication::ConstructMeteoInputs() {
    meteoCount = settings.meteoCount;
    meteo.assign(static_cast<std::size_t>(meteoCount) + 1, nullptr);
    for (int k = 1; k <= meteoCount; ++k) {
        int entry = 1;
        while (entry < kGridEntries - 1 && (*gridTable)[entry].gridName.has_value()) ++entry;
        if ((*gridTable)[entry].gridName.has_value()) {
            WriteEntry("FATAL: no more free grids in memeory, (max. ", kGridEntries, ")!", "[end-entry]");
            throw 12;
        }
        const std::string& inputName = (*settings.meteoNames)[static_cast<std::size_t>(k)];
        int errorCode = 0;
        meteo[static_cast<std::size_t>(k)] = factory
                                                 ->MakeMeteoInput(errorCode, ContextFor(inputName),
                                                                  statisticsRegistry->entries.data(),
                                                                  statisticsCapacity, inputName, entry)
                                                 .release();
        ThrowIfFailed(errorCode);
        meteointerpol& input = *meteo[static_cast<std::size_t>(k)];
        input.SetWarningsEnabled(settings.warningSwitch);
        input.SetTimeShiftHours(settings.context.minToIntEnd / 60.0);
        // Irrigation amounts are sparse by nature: warnings about them say
        // nothing, and where no station reaches nothing is irrigated.
        if (inputName.find("irrigation_amounts") != std::string::npos) {
            input.SetWarningsEnabled(0);
            input.SetCellsWithoutValueTakeZero();
        }
        input.SetInitialised(1);
    }
}

}  // namespace fluvor
