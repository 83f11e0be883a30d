// The time loop: one pass per model time step, every model called in a fixed
// order, the Ctrl-C menu answered at the start of a step, and the period
// repeated for a spin-up.
#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "app/data_assimilation.h"
#include "app/modell_application.h"
#include "app/signal_handlers.h"
#include "app/special_output.h"
#include "config/defaultini.h"
#include "evapo/expokorrklasse.h"
#include "evapo/interzeptionsmodellklasse.h"
#include "evapo/irrigationclass.h"
#include "evapo/verdunstungsmodellklasse.h"
#include "framework/diag_writer.h"
#include "framework/local_time.h"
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

constexpr int kCancelledNow = 98;
constexpr int kStoppedByRequest = 99;
constexpr long kUnknownDate = -9999;
constexpr int kDayMinutes = 1440;

// Indexes of RunTimings::modelPhases.
enum ModelPhase {
    kMeteorology, kAssimilation, kRadiation, kEvapotranspiration, kIrrigation, kSnowCanopy, kSiltingUp, kSoil,
    kSurfaceRouting, kGroundwater, kChannelRouting
};

// Charges the time since the last switch to the phase that was running.
class PhaseClock {
public:
    explicit PhaseClock(double& first) : phase(&first), start(parallel::wallTime()) {}
    ~PhaseClock() { Switch(nullptr); }
    void Switch(double* next) {
        const double now = parallel::wallTime();
        if (phase) *phase += now - start;
        phase = next;
        start = now;
    }

private:
    double* phase;
    double start;
};

bool UsesElevationRegression(const meteointerpol& input) {
    return input.interpolationMethod == 10 || input.interpolationMethod == 11;
}

// One non-blank character from standard input as a digit; anything else, or
// no input at all, is 0.
int ReadMenuChoice() {
    int c = std::getchar();
    while (c != EOF && std::isspace(c)) c = std::getchar();
    return (c != EOF && std::isdigit(c)) ? c - '0' : 0;
}

}  // namespace

int ModellApplication::run() {
    try {
        StartState(unsatZone->GetStorageContentFileName());
        return RunLoop();
    } catch (int code) {
        WriteEntry("FATAL: Exception in Modellapplication::run() caught!", "[end-entry]");
        // The rows of the steps made so far reach their files; a cancel
        // without saving (98) keeps its promise. The state files written so
        // far are drafts, and the earlier state stays.
        if (code != kCancelledNow) FlushStatisticsAfterFailure();
        stateDrafts.reset();
        throw;
    } catch (...) {
        FlushStatisticsAfterFailure();
        stateDrafts.reset();
        throw;
    }
}

void ModellApplication::FlushStatisticsAfterFailure() noexcept {
    // Only the statistics files: each process writes its own, so no other
    // process is waited for, whatever step they have reached.
    const auto flush = [](auto& model) {
        try {
            if (model) model->FlushStatistics();
        } catch (...) {
            // The failure that ends the run is the one to report.
        }
    };
    for (int k = 1; k <= meteoCount; ++k) flush(meteo[static_cast<std::size_t>(k)]);
    flush(regionalSuperposition);
    flush(evapotranspiration);
    flush(snow);
    flush(interception);
    flush(siltingUp);
    flush(irrigation);
    flush(unsatZone);
    flush(surfaceRouting);
    flush(groundwater);
    flush(routing);
    try {
        if (config) config->WriteStandardGridStatistics();
    } catch (...) {
    }
}

int ModellApplication::RunLoop() {
    // Prologue of a spin-up run.
    if (!routingOnly && spinUpSwitch > 0) {
        if (doTemperaturePreSpinUp > 0) TemperaturePreSpinUp();
        // "Cancel with next interval" in the pre-spin-up ends the run there:
        // the period would otherwise run up to the date of the cancel, and
        // the request would be forgotten at its first step.
        if (repeatCnt < 1 || pendingAction == kStoppedByRequest) {
            endOfRun = 1;
            return pendingAction;
        }
    }
    int repetition = 1;
    while (endOfRun == 0) RunStep(repetition);
    return pendingAction;
}

void ModellApplication::RunStep(int& repetition) {
    PhaseClock clock(timings.inputOutput);
    ++timings.steps;
    // 1. Ctrl-C, whichever process saw it.
    ReduceCtrlC();
    // 2. Date of the step.
    TakeStepDate();
    // 3. Handshake with a coupled partner model.
    if (!WaitForPartner()) return;
    // 4. The action chosen in the menu or commanded by the partner.
    HandleAction(true);
    // Inputs without a record for the next step end the run with this one.
    EndWhereInputsEnd();
    // 5. Meteorological forcing.
    clock.Switch(&timings.models);
    {
        PhaseClock phase(timings.modelPhases[kMeteorology]);
        MeteorologicalForcing();
    }
    // 6. Grids of the day.
    clock.Switch(&timings.inputOutput);
    PerStepConfiguration();
    // 7. Observations replace model states.
    clock.Switch(&timings.models);
    {
        PhaseClock phase(timings.modelPhases[kAssimilation]);
        dataAssimilation->Assimilate(minute, hour, day, month, year);
    }
    // 8. Meteorological result grids.
    clock.Switch(&timings.output);
    for (int k = 1; k <= meteoCount; ++k) meteo[static_cast<std::size_t>(k)]->WriteResultGrid();
    regionalSuperposition->WriteOutputs();
    // 9 to 14. The process models.
    clock.Switch(&timings.models);
    ProcessModels();
    // 15. Grid output and statistics.
    clock.Switch(&timings.output);
    GridOutput();
    clock.Switch(&timings.statistics);
    StandardGridStatistics();
    clock.Switch(&timings.output);
    specialOutput->RecordStep(minute, hour, day, month, year, false, 0);
    clock.Switch(&timings.inputOutput);
    // The coupling output moves the date on to the next record.
    const bool dayEnds = StepEndsModelDay();
    lastStepDate = std::array<long, 5>{minute, hour, day, month, year};
    // 16. End test.
    EndTest();
    // 17. Coupling output.
    CouplingOutput(repetition);
    // 18. Spin-up repetition.
    SpinUpRepeats(repetition);
    // The rows of the day reach their files; the run's end writes its own.
    if (dayEnds && endOfRun == 0) {
        clock.Switch(&timings.statistics);
        WriteRowsOfTheDay(true);
    }
    // 19. The loop goes on while endOfRun is 0.
}

bool ModellApplication::StepEndsModelDay() const {
    if (hour == kUnknownDate) return false;
    return StepEndsDay(hour, minute, settings.context.minToIntEnd, recordStepMinutes);
}

void ModellApplication::WriteRowsOfTheDay(bool withDataAssimilation) {
    // Every statistics file (and every other file of buffered rows) is
    // appended to at the end of each model day, so that a run ended from
    // outside (killed, or its machine gone) loses at most a day of rows, and
    // a long run can be followed in its files. Once a day, without the
    // entries a flush makes otherwise.
    DiagWriter::RoutineSilence quiet(writer);
    FlushAll(withDataAssimilation);
}

void ModellApplication::ReduceCtrlC() {
    // A Ctrl-C that comes from here on stays in ctrlCPressed for the next step.
    const bool pressed = ctrlCPressed != 0;
    int action = pendingAction;
    if (pressed && action == 0) action = 1;
    // A SIGTERM seen by any process stops every process with this step: the
    // processes agree on it here, where each has ended the step before.
    int request[2] = {action, StopRequested.load()};
    parallel::allReduceMax(request, 2);
    action = request[0];
    if (request[1] != 0 && !stoppedBySignal) {
        stoppedBySignal = true;
        if (pressed) ctrlCPressed = 0;
        WriteEntry("WARNING: ", StopSignalName(request[1]),
                   " received: the run ends with this step, writing all grids and buffers", "[end-entry]");
        // The menu's answer "cancel with next interval", without the menu:
        // no one may be there to answer it.
        pendingAction = 1;
        return;
    }
    const bool menu = action == 1;
    if (pressed) ctrlCPressed = 0;
    if (menu && parallel::rank() == 0) {
        WriteEntry("SKIP: \n\nCtrl-C: cancel the model? \n0 = no (continue)\n1 = cancel with next interval "
                   "(writing all grids and buffers)\n2 = cancel now without saving buffers!\n3 = flush buffers "
                   "and go on\n\nchoose one of the above options: ",
                   "[end-entry]");
        action = ReadMenuChoice();
    } else {
        // A 99 of the previous step, and a 1 on the other processes, end here.
        action = 0;
    }
    parallel::allReduceMax(&action, 1);
    pendingAction = action;
    // After the answer "continue" no action re-arms the handler: without this
    // a second Ctrl-C would end the program at once.
    if (menu && pendingAction == 0) ArmCtrlCHandler();
}

meteointerpol* ModellApplication::DatingInput() const { return meteoCount < 1 ? nullptr : meteo[1]; }

void ModellApplication::TakeStepDate() {
    if (routingOnly) {
        routing->GetCurrentDate(minute, hour, day, month, year);
    } else if (meteointerpol* input = DatingInput()) {
        input->GetCurrentDate(minute, hour, day, month, year);
    } else {
        minute = hour = day = month = year = kUnknownDate;
    }
    stepDate = {year, month, day, hour, minute};
}

bool ModellApplication::WaitForPartner() {
    if (!config->IsCouplingActive() || routingOnly) return true;
    couplingPeriod = config->GetCouplingPeriod();
    const StepDate period = CouplingPeriodDate(minute, hour, day, month, year);
    const bool wait = couplingPeriod == 'I' || (couplingPeriod == 'H' && hour != lastWaitHour) ||
                      (couplingPeriod == 'D' && period.day != lastWaitDay) ||
                      (couplingPeriod == 'M' && period.month != lastWaitMonth) ||
                      (couplingPeriod == 'Y' && period.year != lastWaitYear);
    if (!wait) return true;
    int found = 1;
    if (parallel::rank() == 0) found = WaitForFile(config->GetSemaphoreFileName(), config->GetWaitInterval());
    parallel::barrier();
    // Process 0's value, the partner's command or the choice made in the
    // menu while waiting, reaches every process, and so does a wait that a
    // stop signal ended. A Ctrl-C that another process saw meanwhile opens
    // the menu at the next step.
    int handshake[2] = {pendingAction, found};
    parallel::broadcast(handshake, 2, 0);
    pendingAction = handshake[0];
    if (handshake[1] == 0) {
        EndRunWithStepBefore();
        return false;
    }
    lastWaitHour = hour;
    lastWaitDay = period.day;
    lastWaitMonth = period.month;
    lastWaitYear = period.year;
    config->ReadCouplingGrids(year, month, day, hour);
    if (config->HasExternalGroundwaterTable()) unsatZone->ApplyExternalGroundwaterTable(config->GetExternalTimestep());
    return true;
}

StepDate ModellApplication::CouplingPeriodDate(long stepMinute, long stepHour, long stepDay, long stepMonth,
                                              long stepYear) const {
    // The day, month and year periods hold the steps whose interval lies in
    // them: data stamped at the end of the hour date the day's last step 00 h
    // of the next day, which would otherwise open the next day's period and
    // take the day's last hour into its total.
    return DateOfStepInterval(stepYear, stepMonth, stepDay, stepHour, stepMinute, settings.context.minToIntEnd);
}

void ModellApplication::EndRunWithStepBefore() {
    stoppedBySignal = true;
    endOfRun = 1;
    pendingAction = kStoppedByRequest;
    // Before the first step nothing was made, and nothing is due: the state
    // is the one read, of no step of this run.
    if (!lastStepDate) stepDate.fill(kUnknownDate);
    if (lastStepDate) {
        const auto& [m, h, d, mo, y] = *lastStepDate;
        minute = m, hour = h, day = d, month = mo, year = y;
        // The waiting step was begun but not made: the state is the step's before.
        stepDate = {y, mo, d, h, m};
        for (int k = 1; k <= meteoCount; ++k) meteo[static_cast<std::size_t>(k)]->SetEndTime(year, month, day, hour, minute);
        SetModelEndDates(true);
        modelobject::WriteRunEndOutputs(*gridTable);
    }
    // A partner that comes back finds the run ended, as at its end date.
    if (parallel::rank() == 0) {
        const std::string& inform = config->GetInformSemaphoreFileName();
        WriteSemaphoreFile(inform, "Command=Finish;");
        WriteSemaphoreFile(inform + "_Done", "Command=Finish;");
    }
    parallel::barrier();
}

void ModellApplication::HandleAction(bool withDataAssimilation) {
    if (pendingAction <= 0) return;
    switch (pendingAction) {
    case 1:
        CancelWithNextInterval(withDataAssimilation);
        break;
    case 2:
        WriteEntry("WARNING: program manually killed by pressing Ctrl-C and selecting 2!", "[end-entry]");
        // Closing the diagnostics file is all that happens: no buffer is
        // written, as the menu promised.
        delete writer;
        writer = nullptr;
        std::exit(kCancelledNow);
    case 3:
        FlushAll(withDataAssimilation);
        pendingAction = 0;
        break;
    default:
        pendingAction = 0;
        break;
    }
    ArmCtrlCHandler();
}

void ModellApplication::CancelWithNextInterval(bool withDataAssimilation) {
    EndRunWithThisStep(withDataAssimilation);
    pendingAction = kStoppedByRequest;
}

void ModellApplication::EndRunWithThisStep(bool withDataAssimilation) {
    for (int k = 1; k <= meteoCount; ++k) meteo[static_cast<std::size_t>(k)]->SetDateToCurrentRecord();
    if (meteointerpol* input = DatingInput()) input->GetCurrentDate(minute, hour, day, month, year);
    SetModelEndDates(withDataAssimilation);
}

void ModellApplication::SetModelEndDates(bool withDataAssimilation) {
    // Every model's end becomes this step, so that it writes its interval
    // outputs as the last ones.
    for (modelobject* model : std::initializer_list<modelobject*>{
             radiationCorrection.get(), regionalSuperposition.get(), evapotranspiration.get(), snow.get(),
             interception.get(), siltingUp.get(), irrigation.get(), unsatZone.get(), surfaceRouting.get(),
             groundwater.get(), routing.get(), config.get(), specialOutput.get()})
        model->SetEndTime(year, month, day, hour, minute);
    if (withDataAssimilation) dataAssimilation->SetEndTime(year, month, day, hour, minute);
}

void ModellApplication::EndWhereInputsEnd() {
    // Routing alone runs on the former run's runoff file.
    bool ends = routingOnly && routing->LookAhead() != Continuation::Follows;
    // Every input looks ahead, so that each that runs out says so.
    for (int k = 1; k <= meteoCount; ++k)
        if (meteo[static_cast<std::size_t>(k)]->LookAhead() != meteointerpol::Continuation::Follows) ends = true;
    if (ends) EndRunWithThisStep(true);
}

void ModellApplication::SettleRunStep(std::initializer_list<teilmodellklasse*> models) {
    int step = std::max(0, settings.timestep);
    for (teilmodellklasse* model : models)
        if (step == 0 && model && model->GetFlowControl() != 0) step = model->GetTimeStep();
    recordStepMinutes = step;
    if (dataAssimilation) dataAssimilation->SetRunStep(step);
    for (int k = 1; k <= meteoCount; ++k) meteo[static_cast<std::size_t>(k)]->SetRecordStep(step);
    if (routingOnly) routing->SetRecordStep(step);
    config->CreateStandardGridStatistics(step);
    config->SetRunStep(step);
}

void ModellApplication::FlushAll(bool withDataAssimilation) {
    for (int k = 1; k <= meteoCount; ++k) meteo[static_cast<std::size_t>(k)]->FlushStatistics();
    regionalSuperposition->FlushStatistics();
    evapotranspiration->FlushStatistics();
    snow->FlushStatistics();
    interception->FlushStatistics();
    siltingUp->FlushStatistics();
    irrigation->FlushStatistics();
    unsatZone->FlushStatistics();
    surfaceRouting->FlushStatistics();
    groundwater->FlushStatistics();
    routing->FlushStatistics();
    config->WriteStandardGridStatistics();
    specialOutput->FlushAll();
    if (withDataAssimilation) dataAssimilation->Flush();
}

void ModellApplication::MeteorologicalForcing() {
    // 1. Elevation regressions from the station values.
    for (int k = 1; k <= meteoCount; ++k)
        if (UsesElevationRegression(*meteo[static_cast<std::size_t>(k)]))
            meteo[static_cast<std::size_t>(k)]->ComputeElevationRegression(0);
    // 2. Station values corrected before they are interpolated.
    const bool superpositionOn = regionalSuperposition->GetFlowControl() != 0;
    if (!superpositionOn) precipitationCorrection->CorrectStationValues();
    // 3. Interpolation.
    for (int k = 1; k <= meteoCount; ++k)
        meteo[static_cast<std::size_t>(k)]->InterpolateStep(minute, hour, day, month, year);
    // 4. Superposition.
    regionalSuperposition->SuperposeStep(minute, hour, day, month, year);
    // 5. Grids corrected after.
    if (superpositionOn || precipitationCorrection->gridMode) precipitationCorrection->CorrectGrid();
}

void ModellApplication::PerStepConfiguration() {
    if (routingOnly) return;
    const int interval = evapotranspiration->GetFlowControl() != 0 ? evapotranspiration->GetTimeStep() : kDayMinutes;
    // The evapotranspiration reads the albedo the snow model set for this
    // step where snow lies, whatever the day's grids put there.
    snow->HoldSnowAlbedo();
    config->ReadPeriodicGrids(minute, hour, day, month, year, interval);
    config->UpdateLanduseParameterGrids(minute, hour, day, month, year, interval);
    snow->RestoreSnowAlbedo();
}

void ModellApplication::ProcessModels() {
    std::array<double, kModelPhaseNames.size()>& t = timings.modelPhases;
    PhaseClock clock(t[kRadiation]);
    // 9. Radiation, evapotranspiration, irrigation, snow evaporation.
    radiationCorrection->CorrectRadiation(minute, hour, day, month, year);
    clock.Switch(&t[kEvapotranspiration]);
    evapotranspiration->ComputeEvapotranspiration(minute, hour, day, month, year);
    clock.Switch(&t[kIrrigation]);
    irrigation->ComputeIrrigation(minute, hour, day, month, year);
    clock.Switch(&t[kEvapotranspiration]);
    evapotranspiration->ComputeSnowEvaporation(minute, hour, day, month, year);
    // 10. Canopy and snow cover, in the order the canopy asks for.
    clock.Switch(&t[kSnowCanopy]);
    if (interceptionFirst) {
        interception->ComputeInterception(minute, hour, day, month, year);
        snow->ComputeSnow(minute, hour, day, month, year);
    } else {
        snow->ComputeSnow(minute, hour, day, month, year);
        interception->ComputeInterception(minute, hour, day, month, year);
    }
    // 11. Silting-up.
    clock.Switch(&t[kSiltingUp]);
    siltingUp->ComputeSiltingUp(minute, hour, day, month, year);
    // 12. Start of the sub-stepped models.
    clock.Switch(&t[kSoil]);
    unsatZone->BeginSoilStep(minute, hour, day, month, year, 0);
    clock.Switch(&t[kSurfaceRouting]);
    surfaceRouting->BeginRoutingStep(minute, hour, day, month, year, 0);
    clock.Switch(&t[kEvapotranspiration]);
    evapotranspiration->BeginRealEvapotranspiration(minute, hour, day, month, year, 0);
    clock.Switch(&t[kGroundwater]);
    groundwater->BeginGroundwaterStep(minute, hour, day, month, year, 0);
    // 13. Sub-steps.
    const int subSteps = unsatZone->GetSubSteps();
    for (int k = 1; k <= subSteps; ++k) {
        clock.Switch(&t[kGroundwater]);
        groundwater->HandBaseflowRateToSoil();
        clock.Switch(&t[kSoil]);
        unsatZone->ComputeSoilSubStep(minute, hour, day, month, year, k);
        clock.Switch(&t[kSurfaceRouting]);
        surfaceRouting->RouteSubStep(minute, hour, day, month, year, k);
        clock.Switch(&t[kEvapotranspiration]);
        evapotranspiration->ProcessSubStep(minute, hour, day, month, year, k);
        clock.Switch(&t[kGroundwater]);
        groundwater->ComputeGroundwaterSubStep(minute, hour, day, month, year, k);
        clock.Switch(nullptr);
        specialOutput->RecordStep(minute, hour, day, month, year, true, k);
    }
    // 14. End of the step, then the channels.
    clock.Switch(&t[kSnowCanopy]);
    snow->FinishSnowStep(minute, hour, day, month, year);
    clock.Switch(&t[kSoil]);
    unsatZone->ComputeStorageCapacityGrid();
    unsatZone->FinishSoilStep(minute, hour, day, month, year, 0);
    clock.Switch(&t[kSurfaceRouting]);
    surfaceRouting->FinishRoutingStep(minute, hour, day, month, year, 0);
    clock.Switch(&t[kEvapotranspiration]);
    evapotranspiration->FinishRealEvapotranspiration(minute, hour, day, month, year, 0);
    clock.Switch(&t[kGroundwater]);
    groundwater->FinishGroundwaterStep(minute, hour, day, month, year, 0);
    clock.Switch(&t[kChannelRouting]);
    routing->RouteStep(minute, hour, day, month, year);
}

void ModellApplication::GridOutput() {
    if (routingOnly) return;
    config->WriteStandardGrids(minute, hour, day, month, year);
    config->WriteVariableGrids(minute, hour, day, month, year);
}

void ModellApplication::StandardGridStatistics() {
    if (routingOnly) return;
    config->ResetStandardGridStatistics();
    config->AccumulateStandardGridStatistics();
    config->StoreStandardGridStatistics(minute, hour, day, month, year);
}

void ModellApplication::EndTest() {
    if (routingOnly) {
        endOfRun = routing->IsEndOfData() ? 1 : 0;
        routing->ReadNextRecord();
    } else {
        for (int k = 1; k <= meteoCount; ++k) meteo[static_cast<std::size_t>(k)]->ReadNextRecord();
        endOfRun = 1;
        for (int k = 1; k <= meteoCount; ++k)
            if (!meteo[static_cast<std::size_t>(k)]->IsEndOfData()) endOfRun = 0;
    }
    // A request to end with this step ends it also where no input dates the
    // steps (routing alone, or no meteorological input).
    if (pendingAction == kStoppedByRequest && DatingInput() == nullptr) endOfRun = 1;
}

void ModellApplication::CouplingOutput(int repetition) {
    if (!config->IsCouplingActive() || routingOnly) return;
    // The period is judged by the date of the next record: the end of this
    // step.
    if (meteoCount >= 1) meteo[1]->GetCurrentDate(minute, hour, day, month, year);
    couplingPeriod = config->GetCouplingPeriod();
    const StepDate next = CouplingPeriodDate(minute, hour, day, month, year);
    const int hourEnded = hour != lastWaitHour || endOfRun ? 1 : 0;
    const int dayEnded = next.day != lastWaitDay || endOfRun ? 1 : 0;
    const int monthEnded = next.month != lastWaitMonth || endOfRun ? 1 : 0;
    const int yearEnded = next.year != lastWaitYear || endOfRun ? 1 : 0;
    const bool ends = couplingPeriod == 'I' || endOfRun == 1 || (couplingPeriod == 'H' && hourEnded) ||
                      (couplingPeriod == 'D' && dayEnded) || (couplingPeriod == 'M' && monthEnded) ||
                      (couplingPeriod == 'Y' && yearEnded);
    if (!ends) {
        config->AccumulateCouplingSums();
        return;
    }
    // The dated copies and the partner's statistics are named by the day and
    // hour at which the period's last step ends. The next record's date
    // named the day after it, and at the run's end, with no next record, the
    // last step's own date: that copy then replaced the one of the day
    // before, whose total was in no file any more.
    long endHour = hour, endDay = day, endMonth = month, endYear = year;
    if (lastStepDate && (*lastStepDate)[1] != kUnknownDate) {
        const auto [m, h, d, mo, y] = *lastStepDate;
        const LocalTime end =
            LocalStepEnd(y, mo, d, static_cast<double>(h) + (static_cast<double>(m) + settings.context.minToIntEnd) / 60,
                         0.0, recordStepMinutes);
        endHour = static_cast<long>(std::floor(end.hour)), endDay = end.day, endMonth = end.month, endYear = end.year;
    }
    config->WriteCouplingOutput(endHour, endDay, endMonth, endYear, hourEnded, dayEnded, monthEnded, yearEnded);
    // The end of a spin-up pass that is followed by another is the end of a
    // period, not of the run: a partner told to finish there would leave the
    // program waiting for it for ever.
    const bool runEnds = endOfRun == 1 && !PeriodRepeats(repetition);
    if (parallel::rank() == 0) {
        const std::string& inform = config->GetInformSemaphoreFileName();
        if (!runEnds) {
            WriteSemaphoreFile(inform, config->GetInformSemaphoreContent());
        } else {
            WriteSemaphoreFile(inform, "Command=Finish;");
            WriteSemaphoreFile(inform + "_Done", "Command=Finish;");
        }
    }
    parallel::barrier();
}

bool ModellApplication::PeriodRepeats(int repetition) const {
    if (spinUpSwitch != 1 || endOfRun != 1) return false;
    // A request to end with this step ends the whole spin-up.
    if (pendingAction == kStoppedByRequest) return false;
    return !routingOnly && repetition < repeatCnt;
}

bool ModellApplication::SpinUpRepeats(int& repetition) {
    if (!PeriodRepeats(repetition)) return false;
    WriteEntry("INFO: SpinUp reached end of defined time range for run #", repetition,
               ", resetting inputs and starting again now (repetition ", repetition + 1, " of ", repeatCnt, ")",
               "[end-entry]");
    ++repetition;
    endOfRun = 0;
    // Every input read by date starts again at the start date: one left
    // where the pass ended would give the next pass its later records, or
    // end it at its first step.
    for (int k = 1; k <= meteoCount; ++k) {
        meteo[static_cast<std::size_t>(k)]->RewindInput();
        meteo[static_cast<std::size_t>(k)]->ReadNextRecord();
    }
    routing->RewindDatedInputs();
    dataAssimilation->RewindLists();
    return true;
}

void ModellApplication::TemperaturePreSpinUp() {
    if (meteoCount < 1 || settings.meteoNames == nullptr || (*settings.meteoNames)[1] != "temperature") {
        WriteEntry("FATAL: temperature interpolation not found. This is required for pre-SpinUp! (no regions "
                   "should be used for pre-SpinUp)",
                   "[end-entry]");
        throw 1035;
    }
    meteointerpol& temperature = *meteo[1];
    while (!temperature.IsEndOfData()) {
        ReduceCtrlC();
        HandleAction(false);
        temperature.GetCurrentDate(minute, hour, day, month, year);
        if (UsesElevationRegression(temperature)) temperature.ComputeElevationRegression(0);
        if (StepEndsModelDay()) {
            std::string head = "temperature pre-SpinUp ";
            if (head.size() < 20) head.insert(0, 20 - head.size(), ' ');
            WriteEntry(head, day, ".", month, ".", year, " ", hour, ":", minute, " h ", "[end-entry]");
        }
        temperature.InterpolateStep(minute, hour, day, month, year);
        temperature.WriteResultGrid();
        unsatZone->AccumulatePreSpinUp(minute, hour, day, month, year);
        const bool dayEnds = StepEndsModelDay();
        temperature.ReadNextRecord();
        endOfRun = temperature.IsEndOfData() ? 1 : 0;
        if (dayEnds && endOfRun == 0) WriteRowsOfTheDay(false);
    }
    WriteEntry("INFO: pre-SpinUp reached end of defined time range. Soil-temperatures are going to be set now.",
               "[end-entry]");
    unsatZone->FinishPreSpinUp();
    endOfRun = 0;
    temperature.RewindInput();
    temperature.ReadNextRecord();
}

}  // namespace fluvor
