// The model run of one control file: init builds the configuration and every
// model in a fixed order and links them, run steps through the model time
// calling every model in a fixed order per step and sub-step, ClearMemory
// flushes the buffers, has the models write their states and removes them.
//
// Every model always exists; a model switched off in the control file answers
// every call as a no-op, so the loop never asks whether a model is on except
// where the order of the calls depends on it. Every MPI process makes the same
// calls in the same order: the models' collective operations rely on it.
#pragma once

#include <array>
#include <csignal>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/model_classes.h"
#include "app/run_options.h"
#include "config/model_settings.h"
#include "framework/memory_handling.h"
#include "framework/model_types.h"
#include "framework/state_file_draft.h"
#include "framework/statistics_registry.h"
#include "routing/reservoir_list.h"

namespace fluvor {

class ModelFactory;
struct StepDate;

// Wall-clock seconds a run spent in its phases, for the whole-run benchmark.
struct RunTimings {
    // init: the configuration and the construction of every model.
    double configuration = 0;
    // Per step: the step's date and actions, reading the inputs and the grids
    // of the day.
    double inputOutput = 0;
    // Per step: the result grids of the inputs and the standard and variable
    // grids written.
    double output = 0;
    // Per step: the statistics of the standard grids.
    double statistics = 0;
    // Per step: the meteorological forcing, data assimilation and the process
    // models.
    double models = 0;
    double shutdown = 0;
    long steps = 0;
    // The models' share split by model (their begin, sub-step and finish
    // calls together), in the order of kModelPhaseNames.
    std::array<double, 11> modelPhases{};
};

// The names of RunTimings::modelPhases, as a benchmark prints them.
inline constexpr std::array<const char*, 11> kModelPhaseNames = {
    "meteorology", "assimilation", "radiation", "evapotranspiration", "irrigation", "snow+canopy",
    "silting-up",  "soil",         "surface routing", "groundwater", "channel routing"};

class ModellApplication : public memory_handling {
public:
    // The models are made by the program's own factory.
    ModellApplication();
    // The models are made by the given factory (tests observe the calls
    // through models of their own).
    explicit ModellApplication(std::unique_ptr<ModelFactory> factory);
    ~ModellApplication() override;

    // Builds the model for the control file argv[index]. Throws an int code.
    void init(DiagWriter* writer, int argc, char** argv, int index);
    // Runs the time loop; returns the final pending action (0 after a normal
    // end, 99 when a request made the last step the end of the run).
    virtual int run();
    // Flushes statistics, writes state files, removes the models.
    virtual void ClearMemory();

    // Blocks until the file at path can be read, looking every intervalMs
    // milliseconds; the command in its first line may set pendingAction.
    // Ctrl-C while waiting opens a menu; its answer 2 throws 98, 1 and 3 are
    // left in pendingAction for the time loop (a partner's command replaces
    // them, and a stop pending when the wait began, only by stopping at once,
    // or 3 by ending). Returns 1, or 0 when a stop signal (StopRequested)
    // ended the wait before the file came.
    int WaitForFile(const std::string& path, std::int64_t intervalMs);
    // Writes text into a temporary file beside target and renames it over
    // target, so that the partner never sees a half-written file. A failure
    // ends the run with 1001, naming the file.
    void WriteSemaphoreFile(const std::string& target, const std::string& text);
    // Busy-waits until the processor clock advanced by ticks; returns the
    // last clock value read.
    std::int64_t WaitTicks(std::int64_t ticks);

    // 0 nothing, 1 "cancel with next interval" (chosen in the menu or
    // "Finish" commanded), 2 stop now, 3 flush buffers, 99 the run was stopped
    // at this step by request.
    volatile std::sig_atomic_t pendingAction = 0;
    // Set by the SIGINT handler, cleared when its menu is shown. Kept apart
    // from pendingAction: a Ctrl-C that came after the step's action was
    // agreed would otherwise read as the answer "cancel" to a menu never shown.
    volatile std::sig_atomic_t ctrlCPressed = 0;
    // Set on every process once the processes agreed to stop for a SIGTERM
    // (seen by any of them): the run ends with that step, and the program
    // runs no further control file.
    bool stoppedBySignal = false;

    // The floating-point-error words of the process models, in the order the
    // SIGFPE handler sets them; null where a model does not exist.
    enum FpeModel {
        kFpeRadiationCorrection,
        kFpeEvapotranspiration,
        kFpeSnow,
        kFpeInterception,
        kFpeUnsatZone,
        kFpeIrrigation,
        kFpeGroundwater,
        kFpeRouting,
        kFpeModelCount
    };
    std::array<volatile std::sig_atomic_t*, kFpeModelCount> fpeStates{};

    // The date of the coupling partner's last handshake.
    std::int64_t lastWaitHour = -1;
    std::int64_t lastWaitDay = -1;
    std::int64_t lastWaitMonth = -1;
    std::int64_t lastWaitYear = -1;
    char couplingPeriod = 'I';
    bool routingOnly = false;
    int actionCounter = 0;
    // What the configuration hands to every model.
    ModelSettings settings;
    // Set when every input is at its end.
    std::int16_t endOfRun = 0;
    int interceptionMethod = 0;
    // The interception model runs before the snow model.
    bool interceptionFirst = false;
    // The control file as given on the command line, and its preprocessed copy.
    std::string controlFilePath;
    std::string internPath;
    // Date of the step; -9999 when unknown.
    long minute = -9999;
    long day = -9999;
    long month = -9999;
    long hour = -9999;
    long year = -9999;
    // The date of the last step made (minute, hour, day, month, year); none
    // before the first.
    std::optional<std::array<long, 5>> lastStepDate;
    // Date of the last step begun (year, month, day, hour, minute): the date
    // of the state the run writes at its end. The step's date above moves on
    // to the next record where a coupled run writes its output.
    std::array<long, 5> stepDate{-9999, -9999, -9999, -9999, -9999};
    std::unique_ptr<StatisticsRegistry> statisticsRegistry;
    int statisticsCapacity = StatisticsRegistry::kCapacity;
    std::unique_ptr<GridTable> gridTable;
    int tracerCount = 0;
    TracerSpec* tracerSettings = nullptr;
    int spinUpSwitch = 0;
    int doTemperaturePreSpinUp = 0;
    int repeatCnt = 0;
    HRUList hruList;
    DumpOptions dumpOptions;
    int subStepCount = 1;
    // Minutes between two records of the inputs (the model's time step).
    int recordStepMinutes = 0;
    RunTimings timings;
    // The drafts of the state this run writes, open from the start of its
    // steps until they are put in place at its end.
    std::unique_ptr<StateFileDrafts> stateDrafts;

    // The models. Meteorological inputs are indexed 1..meteoCount (entry 0 is
    // none), as the precipitation correction expects.
    std::unique_ptr<defaultini> config;
    ReservoirList reservoirList;
    std::int64_t* lakeCellsPerMPIRank = nullptr;
    int meteoCount = 0;
    std::vector<meteointerpol*> meteo;
    std::unique_ptr<precicorrclass> precipitationCorrection;
    std::unique_ptr<data_assimilation> dataAssimilation;
    std::unique_ptr<RegionalSuperposition> regionalSuperposition;
    std::unique_ptr<schneemodellklasse> snow;
    std::unique_ptr<interzeptionsmodellklasse> interception;
    std::unique_ptr<siltingupclass> siltingUp;
    std::unique_ptr<surfaceroutingclass> surfaceRouting;
    std::unique_ptr<unsatzonmodellklasse> unsatZone;
    // The configuration's river links as the unsaturated-zone model reads them;
    // the links themselves stay the configuration's.
    std::vector<RiverLink*> riverLinks;
    std::unique_ptr<irrigationclass> irrigation;
    std::unique_ptr<abflussmodellklasse> routing;
    std::unique_ptr<verdunstungsmodellklasse> evapotranspiration;
    std::unique_ptr<expokorrklasse> radiationCorrection;
    std::unique_ptr<gwflowclass> groundwater;
    std::unique_ptr<SpecialOutputClass> specialOutput;
    std::unique_ptr<tracer_ini_class> tracerIni;

protected:
    // What the program of the TOPMODEL variant builds on: the shared tables and
    // the configuration of the given soil-model variant (1 TOPMODEL, 2
    // Richards), the meteorological inputs, and the models of the forcing
    // (tracer settings, superposition, precipitation and radiation
    // correction, evapotranspiration, snow and interception), the soil storage
    // of the configuration bound into the evapotranspiration when asked.
    void ConstructConfiguration(int soilModelVariant);
    void ConstructMeteoInputs();
    void ConstructForcingModels(bool bindSoilStorage);
    // What a step of the forcing takes from the step before beyond the
    // models' grids: the night-time sunshine memory of the evapotranspiration
    // and the day of the land-use parameters, both kept in the run's storage
    // content file. Reading binds the file to the evapotranspiration (which
    // writes its memory there when it is released) and reads both when
    // readFlag is 1; writing appends the day once the file is started.
    void ReadForcingCarryOver(const std::optional<std::string>& storageFileName, int readFlag);
    void WriteForcingCarryOver(const std::optional<std::string>& storageFileName);
    // The state as a whole. From the start of the steps every file of the
    // state (the grids and stacks written at the end, the storage content
    // file, whose sections each model writes into a draft started anew so
    // that no section of an earlier run stays behind, and the record of the
    // split of the cells) is written as a draft, and the drafts take the
    // places of their files once every process has written all of them, so
    // that a run that fails or is killed while writing its end leaves the
    // earlier state whole. A run that reads a state refuses one its writer
    // left half replaced (ended between its renames), naming the file.
    // Once the models have written theirs, [state_date] records the date of
    // the last step, and a run that reads the file warns when that is not the
    // step before its start (a state of another date, as a spin-up's, is still
    // taken).
    void StartState(const std::optional<std::string>& storageFileName);
    void PutStateInPlace();
    void CheckStateWhole(const std::optional<std::string>& storageFileName, bool storageRead);
    void WriteStateDate(const std::string& storageFileName);
    // A spin-up's state says so: the models it leaves out then start afresh
    // rather than read their parts of it as a file of earlier runs.
    void WriteSpinUpMark(const std::string& storageFileName);
    void CheckStateDate(const std::optional<std::string>& storageFileName);

    // The construction and linking of every model, in its fixed order.
    void Construct(DiagWriter* writer, int argc, char** argv, int index);
    // The context every model constructor receives, for one section; the grid
    // geometry is that of geometryOf when one is given.
    ModuleContext ContextFor(const std::string& sectionName, const teilmodellklasse* geometryOf = nullptr);

    // The loop and its steps.
    int RunLoop();
    void RunStep(int& repetition);
    void ReduceCtrlC();
    void TakeStepDate();
    // False when a stop signal ended the wait: this step is not made.
    bool WaitForPartner();
    // The date by which the coupling's day, month and year periods take a
    // step: the day its interval lies in.
    StepDate CouplingPeriodDate(long stepMinute, long stepHour, long stepDay, long stepMonth, long stepYear) const;
    // Ends the run with the step before this one, already made (a stop while
    // waiting for the partner): it writes the end-of-run outputs that step
    // would have written as the last, as the run whose end date it is, and
    // the partner is told to finish.
    void EndRunWithStepBefore();
    void HandleAction(bool withDataAssimilation);
    void CancelWithNextInterval(bool withDataAssimilation);
    // Makes the step the last of the run: every input's and every model's end
    // date becomes the step's date, so that the step writes every end-of-run
    // output as the end date does.
    virtual void EndRunWithThisStep(bool withDataAssimilation);
    // Every model's end date (not the inputs') becomes the step's date.
    void SetModelEndDates(bool withDataAssimilation);
    // Ends the run with this step where an input (the runoff file of routing
    // alone) has no record for the next one (before or at the end date): no
    // input is taken past its last record.
    void EndWhereInputsEnd();
    // A control file without a time step of its own ("timestep" of
    // [output_interval]) steps by the time interval of its models: the first
    // model given that is switched on. The inputs' records (routing alone:
    // the runoff file's) follow each other by that step, and the standard
    // grids' statistics, made here, date their rows by it.
    void SettleRunStep(std::initializer_list<teilmodellklasse*> models);
    // The flush list: every statistics and other buffered file of the models.
    virtual void FlushAll(bool withDataAssimilation);
    // Whether the step ends a model day: the span of its interval reaches
    // or passes a midnight.
    bool StepEndsModelDay() const;
    // The flush list at the end of a model day, without its entries.
    void WriteRowsOfTheDay(bool withDataAssimilation);
    void MeteorologicalForcing();
    void PerStepConfiguration();
    void ProcessModels();
    void GridOutput();
    void StandardGridStatistics();
    void EndTest();
    void CouplingOutput(int repetition);
    // Whether the spin-up passes the period again after this step.
    bool PeriodRepeats(int repetition) const;
    bool SpinUpRepeats(int& repetition);
    void TemperaturePreSpinUp();
    // The input whose current record dates the step: input 1 (the inputs end
    // together). Null without inputs.
    meteointerpol* DatingInput() const;

    // The shutdown, in its fixed order.
    void Shutdown();
    void DeleteMeteoInputs();
    // Releases the models of a run that never reached its shutdown.
    void ReleaseUnfinishedRun() noexcept;
    // The statistics rows of a run that ends with a failure.
    void FlushStatisticsAfterFailure() noexcept;

    bool shutdownStarted = false;

    std::unique_ptr<ModelFactory> factory;
};

}  // namespace fluvor
