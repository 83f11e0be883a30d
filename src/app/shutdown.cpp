// The end of a run: the last buffers, the state (storage) file written by four
// models in a fixed order, and the release of every model.
#include <optional>
#include <string>

#include "app/data_assimilation.h"
#include "app/modell_application.h"
#include "app/special_output.h"
#include "config/defaultini.h"
#include "config/hru_record.h"
#include "config/tracer_ini_class.h"
#include "evapo/expokorrklasse.h"
#include "evapo/interzeptionsmodellklasse.h"
#include "evapo/irrigationclass.h"
#include "evapo/verdunstungsmodellklasse.h"
#include "framework/grid_table.h"
#include "framework/state_file_draft.h"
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

void ModellApplication::ClearMemory() {
    shutdownStarted = true;
    try {
        const double start = parallel::wallTime();
        Shutdown();
        timings.shutdown = parallel::wallTime() - start;
    } catch (int) {
        WriteEntry("FATAL: Exception in Modellapplication::ClearMemory() caught!", "[end-entry]");
        // The drafts of the state go; the earlier state stays whole.
        stateDrafts.reset();
        throw;
    }
}

void ModellApplication::Shutdown() {
    // 1.
    WriteEntry("reached end of simulation sucessfully", "[end-entry]");

    // 2. The last buffers of a run that was built completely; otherwise no
    // model may write final files.
    if (initialised == 1) {
        for (int k = 1; k <= meteoCount; ++k) meteo[static_cast<std::size_t>(k)]->FlushStatistics();
        regionalSuperposition->FlushStatistics();
        evapotranspiration->FlushStatistics();
        snow->FlushStatistics();
        interception->FlushStatistics();
        irrigation->FlushStatistics();
        siltingUp->FlushStatistics();
        unsatZone->FlushStatistics();
        surfaceRouting->FlushStatistics();
        groundwater->FlushStatistics();
        routing->FlushStatistics();
        specialOutput->FlushAll();
        dataAssimilation->Flush();
        config->WriteStandardGridStatistics();
    } else {
        for (int k = 1; k <= meteoCount; ++k)
            if (meteo[static_cast<std::size_t>(k)]) meteo[static_cast<std::size_t>(k)]->SetInitialised(0);
        for (modelobject* model : std::initializer_list<modelobject*>{
                 regionalSuperposition.get(), evapotranspiration.get(), snow.get(), interception.get(),
                 irrigation.get(), surfaceRouting.get(), unsatZone.get(), siltingUp.get(), groundwater.get(),
                 routing.get(), radiationCorrection.get(), precipitationCorrection.get(), tracerIni.get(),
                 specialOutput.get(), dataAssimilation.get(), config.get()})
            if (model) model->SetInitialised(0);
    }

    // 3. Meteorological inputs, last first.
    for (int k = meteoCount; k >= 1; --k) meteo[static_cast<std::size_t>(k)]->DeleteModule();

    // 4. Tracer grids.
    snow->DeleteTracerGrids();
    interception->DeleteTracerGrids();
    siltingUp->DeleteTracerGrids();
    irrigation->DeleteTracerGrids();
    groundwater->DeleteTracerGrids();
    regionalSuperposition->DeleteTracerGrids();
    dataAssimilation->DeleteTracerGrids();

    // 5. States and release. The storage file was started anew with the
    // drafts of the state (it takes its place once whole), so that no section
    // of an earlier run stays in it; the first of routing, unsaturated zone
    // and surface routing that is on starts it again, the others append.
    // Whether a model is on is noted before it releases itself.
    const bool routingOn = routing->GetFlowControl() != 0;
    const bool unsatZoneOn = unsatZone->GetFlowControl() != 0;
    const std::optional<std::string> storageFileName = unsatZone->GetStorageContentFileName();
    StartState(storageFileName);
    routing->DeleteModule();
    bool append = routingOn;
    unsatZone->Shutdown(append);
    append = append || unsatZoneOn;
    siltingUp->DeleteModule();
    surfaceRouting->Shutdown(append);
    WriteForcingCarryOver(storageFileName);
    if (initialised == 1 && storageFileName) config->WriteDecompositionState(*storageFileName);
    for (modelobject* model : std::initializer_list<modelobject*>{
             interception.get(), irrigation.get(), snow.get(), evapotranspiration.get(), radiationCorrection.get(),
             regionalSuperposition.get(), precipitationCorrection.get(), groundwater.get(), tracerIni.get(),
             specialOutput.get(), dataAssimilation.get(), config.get()})
        model->DeleteModule();
    PutStateInPlace();

    // 6. The tables of the run.
    gridTable.reset();
    controlFilePath.clear();
    internPath.clear();

    // 7.
    WriteEntry("o.k.\n", "[end-entry]");
    WriteEntry("deleting modules...", "[end-entry]");

    // 8. The objects; the SIGFPE handler must no longer reach them.
    fpeStates = {};
    DeleteMeteoInputs();
    tracerIni.reset();
    tracerSettings = nullptr;
    routing.reset();
    groundwater.reset();
    irrigation.reset();
    siltingUp.reset();
    surfaceRouting.reset();
    unsatZone.reset();
    interception.reset();
    snow.reset();
    evapotranspiration.reset();
    radiationCorrection.reset();
    regionalSuperposition.reset();
    precipitationCorrection.reset();
    specialOutput.reset();
    dataAssimilation.reset();
    config.reset();

    // 9. What the configuration handed over.
    statisticsRegistry.reset();
    settings = ModelSettings{};
    ClearHRUList(hruList);
}

void ModellApplication::ReleaseUnfinishedRun() noexcept {
    // Every model that exists releases its memory, silently and without final
    // files: the run has already reported why it ends.
    std::vector<modelobject*> models(meteo.begin(), meteo.end());
    for (modelobject* model : std::initializer_list<modelobject*>{
             tracerIni.get(), regionalSuperposition.get(), precipitationCorrection.get(), radiationCorrection.get(),
             evapotranspiration.get(), snow.get(), interception.get(), siltingUp.get(), irrigation.get(),
             groundwater.get(), routing.get(), specialOutput.get(), dataAssimilation.get(), config.get()})
        models.push_back(model);
    for (modelobject* model : models) {
        if (!model) continue;
        model->writer = nullptr;
        model->SetInitialised(0);
        try {
            model->DeleteModule();
        } catch (...) {
            // Nothing more can be released from it.
        }
    }
    for (teilmodellklasse* model : std::initializer_list<teilmodellklasse*>{unsatZone.get(), surfaceRouting.get()}) {
        if (!model) continue;
        model->writer = nullptr;
        model->SetInitialised(0);
    }
    try {
        if (unsatZone) unsatZone->Shutdown(false);
        if (surfaceRouting) surfaceRouting->Shutdown(false);
    } catch (...) {
    }
}

void ModellApplication::DeleteMeteoInputs() {
    for (int k = meteoCount; k >= 1; --k) {
        delete meteo[static_cast<std::size_t>(k)];
        meteo[static_cast<std::size_t>(k)] = nullptr;
    }
    meteo.clear();
    meteoCount = 0;
}

}  // namespace fluvor
