#include "app/topmodel_application.h"

#include <cerrno>
#include <cstdlib>
#include <initializer_list>

#include "app/data_assimilation.h"
#include "app/model_factory.h"
#include "app/signal_handlers.h"
#include "app/special_output.h"
#include "config/defaultini.h"
#include "config/tracer_ini_class.h"
#include "evapo/expokorrklasse.h"
#include "evapo/interzeptionsmodellklasse.h"
#include "evapo/verdunstungsmodellklasse.h"
#include "framework/diag_writer.h"
#include "framework/grid_table.h"
#include "framework/state_file_draft.h"
#include "framework/tracer_settings.h"
#include "meteo/meteointerpol.h"
#include "meteo/precicorrclass.h"
#include "meteo/regional_superposition.h"
#include "routing/abflussmodellklasse.h"
#include "snow/schneemodellklasse.h"
#include "topmodel/infiltrationsmodellklasse.h"

namespace fluvor {

namespace {

constexpr int kTopmodelVariant = 1;
constexpr int kCancelledNow = 98;
constexpr int kStoppedByRequest = 99;
// The code of the other models that cannot take the dynamic glaciers.
constexpr int kGlacierGrids = 2;

void ThrowIfFailed(int errorCode) {
    if (errorCode != 0) throw errorCode;
}

}  // namespace

int ReadTopmodelMenuChoice(std::FILE* in) {
    char word[301] = {};
    if (std::fscanf(in, "%300s", word) != 1) return 0;
    char* end = nullptr;
    errno = 0;
    const long value = std::strtol(word, &end, 10);
    if (end == word || errno != 0 || value < 0 || value > 3) return 0;
    return static_cast<int>(value);
}

TopmodelApplication::TopmodelApplication() = default;

TopmodelApplication::~TopmodelApplication() {
    if (shutdownStarted || !soil) return;
    // A run that never reached its shutdown: the soil model releases its
    // grids without writing final files; the base class does the rest.
    soil->writer = nullptr;
    soil->SetInitialised(0);
    try {
        soil->DeleteModule();
    } catch (...) {
    }
}

void TopmodelApplication::init(DiagWriter* writerIn, int argc, char** argv, int index) {
    try {
        Build(writerIn, argc, argv, index);
    } catch (int) {
        if (writer) WriteEntry("FATAL: exceptions in ModellApplication::init() caught!", "[end-entry]");
        throw;
    }
}

void TopmodelApplication::RefuseDynamicGlaciers() {
    // The soil model finds its glacier cells in "ice_firn" alone and takes
    // each as wholly glacier; the dynamic glaciers cover shares of cells that
    // change every year, so their runoff would reach no channel and the land
    // beside them would be lost or counted twice.
    if (!snow || snow->GetFlowControl() == 0 || snow->glacierMethod <= 10) return;
    WriteEntry("FATAL: error: the TOPMODEL soil model cannot take the glacier grids GlacierizedCells and "
               "GlacierCodes of the dynamic glaciers (Glacier-Method ",
               snow->glacierMethod,
               " in [ice_firn]): it finds glacier cells only in the grid ice_firn, and their runoff would reach "
               "no channel. Use Glacier-Method 1 or 2 with the grid ice_firn, or run the dynamic glaciers with "
               "fluvorvzo64 or fluvormpi64",
               "[end-entry]");
    throw kGlacierGrids;
}

void TopmodelApplication::Build(DiagWriter* writerIn, int argc, char** argv, int index) {
    writer = writerIn;
    WriteEntry("file ", "modappli", ", compiled at ", __DATE__, ", ", __TIME__, "[end-entry]");
    if (argc < 2) {
        WriteEntry("FATAL: \nusage: fluvorvcz<32|64> <1.cntrl-file> [<2.cntrl-file> ... [n.cntrl-file]] "
                   "[-diagfile:<diagnostics_file> [-diaglevel:<FATAL|ERROR|WARNING|INFO|DEBUG>]]\n",
                   "[end-entry]");
        throw 2;
    }
    controlFilePath = (index > 0 && index < argc) ? argv[index] : "";
    routingOnly = false;

    ConstructConfiguration(kTopmodelVariant);
    ConstructMeteoInputs();
    // Substance tracers are read but no model of this variant carries them.
    ConstructForcingModels(true);
    RefuseDynamicGlaciers();
    if (tracerCount > 0) {
        std::string names;
        for (int t = 1; t <= tracerCount; ++t) names += (t > 1 ? ", " : "") + tracerSettings[t].name;
        WriteEntry("WARNING: [substance_transport] switches on ", tracerCount,
                   tracerCount == 1 ? " tracer (" : " tracers (", names,
                   "), but the TOPMODEL program carries no substance tracers: they are read and ignored, and no "
                   "model writes their concentrations",
                   "[end-entry]");
    }
    tracerCount = 0;

    // The soil model, with the infiltration excess taken off its input.
    StatisticsRegistryEntry* registry = statisticsRegistry->entries.data();
    int errorCode = 0;
    soil = std::make_unique<infiltrationsmodellklasse>(errorCode, ContextFor("infiltration_model"), registry,
                                                       statisticsCapacity, "infiltration_model");
    ThrowIfFailed(errorCode);
    soil->FitRootZoneToState(config->fieldCapacityDerived);
    soil->SetInterceptionFirst(interceptionFirst ? 1 : 0);

    snow->CreateTracerGrids(errorCode, tracerCount, tracerSettings, registry, statisticsCapacity);
    ThrowIfFailed(errorCode);
    interception->CreateTracerGrids(errorCode, tracerCount, tracerSettings, registry, statisticsCapacity);
    ThrowIfFailed(errorCode);
    interception->SetInitialised(1);
    soil->CreateTracerGrids(errorCode, tracerCount, tracerSettings, registry, statisticsCapacity);
    ThrowIfFailed(errorCode);
    soil->SetInitialised(1);

    evapotranspiration->InitLakeModel("[lake_model]");
    snow->InitLakeModel("[lake_model]");

    // The routing model routes the sub-basins of the soil model.
    const bool soilOn = soil->GetFlowControl() != 0;
    ModuleContext routingContext = ContextFor("routing_model", soilOn ? soil.get() : nullptr);
    if (soilOn) {
        routingContext.zoneIndex = soil->zoneIndex;
        routingContext.zoneRecords = soil->zoneRecords;
        routingContext.zoneCount = soil->zoneCount;
        routingContext.maxZoneCode = soil->maxZoneCode;
    }
    routing = factory->MakeRouting(errorCode, routingContext, registry, statisticsCapacity, "routing_model",
                                   tracerCount, tracerSettings, soil->readGrids);
    ThrowIfFailed(errorCode);
    routing->BindLakeGrids();
    const bool routingOn = routing->GetFlowControl() != 0;
    if (routingOn) {
        routing->SetQg(soil->GetSubbasinRunoff());
        routing->InitializeRouting();
        routing->SetRiverStorageRecords(nullptr);
        routing->ReadStorageFile(soil->GetStorageFileName(), soil->readGrids);
        routing->SetInitialised(1);
    }
    routing->ShareLakeCells();
    soil->RequireGlacierModel(snow->GetFlowControl() != 0);
    if (snow->GetFlowControl() != 0) {
        snow->SetQg(soil->GetSubbasinRunoff());
        snow->ReadStorageContent(soil->GetStorageFileName(), soil->readGrids);
        snow->SetInitialised(1);
    }
    ReadForcingCarryOver(soil->GetStorageFileName(), soil->readGrids);

    specialOutput = factory->MakeSpecialOutput(ContextFor("special_output"), errorCode, 1);
    ThrowIfFailed(errorCode);
    if (routingOn) routing->CollectReservoirs(reservoirList);
    dataAssimilation =
        factory->MakeDataAssimilation(ContextFor("data_assimilation"), errorCode, 1, &reservoirList, nullptr);
    ThrowIfFailed(errorCode);
    dataAssimilation->snowModel = snow.get();
    // Last, after everything that sets the land-use parameters of the start.
    snow->ReadAlbedoState();
    SettleRunStep({radiationCorrection.get(), evapotranspiration.get(), snow.get(), interception.get(),
                   soil.get(), routing.get()});
    CheckStateWhole(soil->GetStorageFileName(), soil->readGrids != 0);
    if (soil->readGrids != 0) CheckStateDate(soil->GetStorageFileName());

    WriteEntry("end of initialization reached...", "[end-entry]");
    initialised = 1;
}

int TopmodelApplication::run() {
    try {
        StartState(soil ? soil->GetStorageFileName() : std::nullopt);
        while (endOfRun == 0) Step();
        return pendingAction;
    } catch (int code) {
        WriteEntry("FATAL: Exception in Modellapplication::run() caught!", "[end-entry]");
        // The rows of the steps made so far reach their files; a cancel
        // without saving (98) keeps its promise.
        if (code != kCancelledNow) FlushAfterFailure();
        stateDrafts.reset();
        throw;
    }
}

void TopmodelApplication::FlushAfterFailure() noexcept {
    // The models this variant shares with the Richards variant, then its own.
    FlushStatisticsAfterFailure();
    try {
        if (soil) soil->FlushStatistics();
    } catch (...) {
        // The failure that ends the run is the one to report.
    }
}

void TopmodelApplication::Step() {
    if (const int signalNumber = StopRequested.load(); signalNumber != 0 && !stoppedBySignal) {
        // As the menu's answer "cancel with next interval", without the menu.
        stoppedBySignal = true;
        ctrlCPressed = 0;
        WriteEntry("WARNING: ", StopSignalName(signalNumber),
                   " received: the run ends with this step, writing all grids and buffers", "[end-entry]");
        CancelWithNextStep();
    } else if (ctrlCPressed != 0) {
        CtrlCMenu();
    }
    TakeStepDate();
    EndWhereInputsEnd();
    MeteorologicalForcing();
    PerStepConfiguration();
    dataAssimilation->Assimilate(minute, hour, day, month, year);
    for (int k = 1; k <= meteoCount; ++k) meteo[static_cast<std::size_t>(k)]->WriteResultGrid();
    regionalSuperposition->WriteOutputs();

    radiationCorrection->CorrectRadiation(minute, hour, day, month, year);
    evapotranspiration->ComputeEvapotranspiration(minute, hour, day, month, year);
    evapotranspiration->ComputeSnowEvaporation(minute, hour, day, month, year);
    if (interceptionFirst) {
        interception->ComputeInterception(minute, hour, day, month, year);
        snow->ComputeSnow(minute, hour, day, month, year);
        snow->FinishSnowStep(minute, hour, day, month, year);
    } else {
        snow->ComputeSnow(minute, hour, day, month, year);
        snow->FinishSnowStep(minute, hour, day, month, year);
        interception->ComputeInterception(minute, hour, day, month, year);
    }
    soil->ComputeInfiltration(minute, hour, day, month, year);
    evapotranspiration->ComputeRealEvapotranspiration(minute, hour, day, month, year);
    routing->RouteStep(minute, hour, day, month, year);

    GridOutput();
    StandardGridStatistics();
    specialOutput->RecordStep(minute, hour, day, month, year, false, 0);
    const bool dayEnds = StepEndsModelDay();
    EndTest();
    // The rows of the day reach their files; the run's end writes its own.
    if (dayEnds && endOfRun == 0) WriteRowsOfTheDay(false);
}

void TopmodelApplication::CtrlCMenu() {
    ctrlCPressed = 0;
    pendingAction = 0;
    WriteEntry("SKIP: \nCtrl-C: cancel the model? \n0 = no (continue)\n1 = cancel with next interval (writing all "
               "grids and buffers)\n2 = cancel now without saving buffers!\n3 = flush buffers and go on with "
               "simulation\n\nchoose one of the above options: ",
               "[end-entry]");
    if (writer) writer->FlushConsole();
    pendingAction = ReadTopmodelMenuChoice(stdin);
    switch (pendingAction) {
    case 1:
        CancelWithNextStep();
        break;
    case 2:
        WriteEntry("WARNING: program manually killed by pressing Ctrl-C and selecting 2!", "[end-entry]");
        throw kCancelledNow;
    case 3:
        FlushAll(false);
        pendingAction = 0;
        break;
    default:
        break;
    }
    ArmCtrlCHandler();
}

void TopmodelApplication::CancelWithNextStep() {
    EndRunWithThisStep(false);
    pendingAction = kStoppedByRequest;
}

void TopmodelApplication::EndRunWithThisStep(bool withDataAssimilation) {
    for (int k = 1; k <= meteoCount; ++k) meteo[static_cast<std::size_t>(k)]->SetDateToCurrentRecord();
    if (meteoCount >= 1) meteo[1]->GetCurrentDate(minute, hour, day, month, year);
    for (modelobject* model : std::initializer_list<modelobject*>{
             radiationCorrection.get(), regionalSuperposition.get(), evapotranspiration.get(), snow.get(),
             interception.get(), soil.get(), routing.get(), config.get(), specialOutput.get()})
        model->SetEndTime(year, month, day, hour, minute);
    if (withDataAssimilation) dataAssimilation->SetEndTime(year, month, day, hour, minute);
}

void TopmodelApplication::FlushAll(bool) {
    for (int k = 1; k <= meteoCount; ++k) meteo[static_cast<std::size_t>(k)]->FlushStatistics();
    regionalSuperposition->FlushStatistics();
    evapotranspiration->FlushStatistics();
    snow->FlushStatistics();
    interception->FlushStatistics();
    soil->FlushStatistics();
    routing->FlushStatistics();
    specialOutput->FlushAll();
    config->WriteStandardGridStatistics();
}

void TopmodelApplication::ClearMemory() {
    shutdownStarted = true;
    try {
        TearDown();
    } catch (int) {
        if (writer) WriteEntry("FATAL: Exception in Modellapplication::ClearMemory() caught!", "[end-entry]");
        stateDrafts.reset();
        throw;
    }
}

void TopmodelApplication::TearDown() {
    WriteEntry("end of simulation reached successfully!", "[end-entry]");
    WriteEntry("free memory ...", "[end-entry]");
    if (initialised == 1) {
        for (int k = 1; k <= meteoCount; ++k) meteo[static_cast<std::size_t>(k)]->FlushStatistics();
        evapotranspiration->FlushStatistics();
        snow->FlushStatistics();
        interception->FlushStatistics();
        soil->FlushStatistics();
        routing->FlushStatistics();
        regionalSuperposition->FlushStatistics();
        specialOutput->FlushAll();
        dataAssimilation->Flush();
        config->WriteStandardGridStatistics();
    } else {
        for (int k = 1; k <= meteoCount; ++k)
            if (meteo[static_cast<std::size_t>(k)]) meteo[static_cast<std::size_t>(k)]->SetInitialised(0);
        for (modelobject* model : std::initializer_list<modelobject*>{
                 evapotranspiration.get(), snow.get(), interception.get(), soil.get(), routing.get(),
                 radiationCorrection.get(), regionalSuperposition.get(), precipitationCorrection.get(),
                 specialOutput.get(), dataAssimilation.get(), config.get()})
            if (model) model->SetInitialised(0);
    }

    for (int k = meteoCount; k >= 1; --k)
        if (meteo[static_cast<std::size_t>(k)]) meteo[static_cast<std::size_t>(k)]->DeleteModule();
    WriteEntry("meteointerpolators are freed...", "[end-entry]");
    if (snow) snow->DeleteTracerGrids();
    if (interception) interception->DeleteTracerGrids();
    if (soil) soil->DeleteTracerGrids();

    // The storage file, started anew: the routing model creates it, the soil
    // model, the land-use day, the snow model and the evapotranspiration
    // append their sections.
    const std::optional<std::string> storageFileName = soil ? soil->GetStorageFileName() : std::nullopt;
    StartState(storageFileName);
    for (modelobject* model : std::initializer_list<modelobject*>{routing.get(), soil.get()})
        if (model) model->DeleteModule();
    if (config) WriteForcingCarryOver(storageFileName);
    for (modelobject* model : std::initializer_list<modelobject*>{
             interception.get(), snow.get(), evapotranspiration.get(), radiationCorrection.get(),
             regionalSuperposition.get(), precipitationCorrection.get(), tracerIni.get(), specialOutput.get(),
             dataAssimilation.get(), config.get()})
        if (model) model->DeleteModule();
    PutStateInPlace();

    gridTable.reset();
    controlFilePath.clear();
    internPath.clear();
    WriteEntry("o.k.", "[end-entry]");
    WriteEntry("now removing modules...", "[end-entry]");

    DeleteMeteoInputs();
    tracerIni.reset();
    tracerSettings = nullptr;
    routing.reset();
    soil.reset();
    interception.reset();
    snow.reset();
    evapotranspiration.reset();
    radiationCorrection.reset();
    regionalSuperposition.reset();
    precipitationCorrection.reset();
    specialOutput.reset();
    dataAssimilation.reset();
    config.reset();
    statisticsRegistry.reset();
    settings = ModelSettings{};
    initialised = 0;
    WriteEntry("o.k.\n\nthe end.", "[end-entry]");
}

}  // namespace fluvor
