// The order in which a run calls its models, observed through models that
// record every call: the application is given them by a factory of its own and
// otherwise runs as the program runs it (a real control file, the real
// configuration, the real model classes underneath).
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "app/data_assimilation.h"
#include "app/model_factory.h"
#include "app/modell_application.h"
#include "app/signal_handlers.h"
#include "app/special_output.h"
#include "config/defaultini.h"
#include "config/tracer_ini_class.h"
#include "evapo/expokorrklasse.h"
#include "evapo/interzeptionsmodellklasse.h"
#include "evapo/irrigationclass.h"
#include "evapo/verdunstungsmodellklasse.h"
#include "groundwater/gwflowclass.h"
#include "meteo/meteointerpol.h"
#include "meteo/precicorrclass.h"
#include "meteo/regional_superposition.h"
#include "routing/abflussmodellklasse.h"
#include "snow/schneemodellklasse.h"
#include "surface/siltingupclass.h"
#include "surface/surfaceroutingclass.h"
#include "support/small_basin.h"
#include "support/test_support.h"
#include "unit/framework/diag_capture.h"
#include "unsatzone/unsatzonmodellklasse.h"

namespace fluvor {
namespace {

using Log = std::vector<std::string>;

// What a test asks of the models beyond recording.
struct Script {
    // Interception method reported by a switched-on interception model; 0
    // leaves the model as its section says (off).
    int interceptionMethod = 0;
    // Models that report themselves switched on (their calls stay recorded
    // no-ops).
    bool routingOn = false;
    // MakeSpecialOutput applies this flag, so the unsaturated zone is still built as its section
    // says. routingOn is applied later still, after init has returned. Neither flag can therefore
    // change what the real constructors do.
    bool unsatZoneOn = false;
    // Steps after which each meteorological input reports the end of its
    // data, and the date of its record at step s: day s of the month of the
    // input's number.
    std::vector<int> meteoSteps;
    // The step at which each input has no record for the next step although
    // the run's end date is later (0: never).
    std::vector<int> runsOutAtStep;
    // Spin-up settings the configuration reports: switch, repetitions, the
    // temperature pre-spin-up (input 1 is then named temperature).
    int spinUpSwitch = 0;
    // Counts the passes in total, not the additional ones. With switch 1 a value of 3 gives three
    // passes and two rewinds, 1 gives a single pass without a rewind, and 0 gives no step.
    int repeatCnt = 0;
    int preSpinUp = 0;
    // A Ctrl-C pressed before the run starts, or (a step number) pressed
    // while input 1 dates that step, and the answer to its menu.
    bool ctrlCAtStart = false;
    // Compared with RecMeteo::step, which starts at 1, so the default 0 matches no dated step.
    int ctrlCAtStep = 0;
    // Becomes the content of a file that replaces stdin, and this happens only if one of the two
    // Ctrl-C settings above is in use.
    std::string menuAnswer;
    // Channel routing alone (-mode:routing).
    bool routingMode = false;
    // [soil_surface_groundwater_substeps].
    int subSteps = 3;
};

// Writes the calls of one model into the log shared by the whole run, which is what makes the
// order between different models visible. It has no log until Made assigns one after construction.
// Virtual calls made inside a base constructor go to the base versions, so they never reach the
// null pointer.
struct Recorder {
    Log* log = nullptr;
    std::string tag;
    void operator()(const std::string& call) const { log->push_back(tag + "." + call); }
};

// Takes the parts in the order of the models' arguments, minute first, but prints the year first
// and pads nothing. Minute 0, hour 0, day 2, month 1 of 2025 reads "2025-1-2 0:0", and the
// expected logs have to spell dates the same way.
std::string DateText(long minute, long hour, long day, long month, long year) {
    std::ostringstream out;
    out << year << '-' << month << '-' << day << ' ' << hour << ':' << minute;
    return out.str();
}

// Every model keeps the base behaviour underneath except where it records.
#define RECORDED_STEP(Op) \
    void Op(long mi, long h, long d, long mo, long y) override { rec(#Op " " + DateText(mi, h, d, mo, y)); }
// Drops the five date arguments and keeps the sub-step number, as in "RouteSubStep 2". The Begin
// and Finish calls around the sub-step loop have the same signature and are expected with the
// number 0.
#define RECORDED_SUBSTEP(Op) \
    void Op(long, long, long, long, long, int k) override { rec(#Op " " + std::to_string(k)); }
// The three recording macros above do not call the base, so the model's own computation is
// skipped. The override keyword turns a changed base signature into a compile error; otherwise the
// call would silently go unrecorded.
#define RECORDED(Op) \
    void Op() override { rec(#Op); }
// Unlike the recording macros this one does run the base version. flowControl is cleared first, so
// a model that the script merely declared switched on is torn down as one that is off, without
// relying on state it never built up.
#define RECORDED_DELETE(Base)  \
    void DeleteModule() override { \
        rec("DeleteModule");       \
        flowControl = 0;           \
        Base::DeleteModule();      \
    }

// Keeps the base constructor, so the control file is really read, and replaces the grid input and
// output of a step by log entries. SetupSpinUp leaves no entry, so the expected logs do not
// mention it.
struct RecConfig : defaultini {
    using defaultini::defaultini;
    Recorder rec;
    Script script;
    void SetupSpinUp(int& spinUp, int& preSpinUp, int& repeat, HRUList& list) override {
        // The base runs first because it receives the same references and the HRU list. Assigning
        // the script's three values afterwards makes them win over whatever the base left there.
        defaultini::SetupSpinUp(spinUp, preSpinUp, repeat, list);
        spinUp = script.spinUpSwitch;
        repeat = script.repeatCnt;
        preSpinUp = script.preSpinUp;
    }
    void ReadPeriodicGrids(long mi, long h, long d, long mo, long y, long interval) override {
        rec("ReadPeriodicGrids " + DateText(mi, h, d, mo, y) + " " + std::to_string(interval));
    }
    RECORDED_STEP(WriteStandardGrids)
    RECORDED_STEP(WriteVariableGrids)
    void UpdateLanduseParameterGrids(long mi, long h, long d, long mo, long y, int interval) override {
        rec("UpdateLanduseParameterGrids " + DateText(mi, h, d, mo, y) + " " + std::to_string(interval));
    }
    // Written out by hand here and in the inputs, tracer settings and precipitation correction:
    // these versions record and call the base but, unlike RECORDED_DELETE, leave flowControl
    // alone.
    void DeleteModule() override {
        rec("DeleteModule");
        defaultini::DeleteModule();
    }
};

// An input whose records are just a counter. step is the number of the current record, counted
// from 1, and lastStep the last one that is valid. Reading, rewinding and ending the input move
// these two numbers, while the date and the end-of-data answer are derived from them, so the
// contents of the station file do not decide how long a run is.
struct RecMeteo : meteointerpol {
    using meteointerpol::meteointerpol;
    Recorder rec;
    int input = 0;
    int lastStep = 1;
    int step = 1;
    int ctrlCAtStep = 0;
    // The date encodes its origin: step 2 of input 1 gives 2025-1-2 0:0, while the same step of
    // input 2 would give 2025-2-2 0:0. A log entry thus shows which input dated the step. The
    // SIGINT goes to the test process itself, so RecordedRun must have armed the handler before;
    // the default action would end the process.
    void GetCurrentDate(long& mi, long& h, long& d, long& mo, long& y) override {
        rec("GetCurrentDate");
        // The date is taken after the processes agreed on the step's action.
        if (step == ctrlCAtStep) ::kill(::getpid(), SIGINT);
        mi = 0;
        h = 0;
        d = step;
        mo = input;
        y = 2025;
    }
    // Strictly greater, so the last record itself is still processed. With lastStep 3 the answer
    // turns true when the third ReadNextRecord raises step to 4. The query is not recorded, so how
    // often the application asks has no effect on the expected logs.
    bool IsEndOfData() override { return step > lastStep; }
    int runsOutAtStep = 0;
    // Reports that no further record follows at the one step the script names, independently of
    // lastStep. This lets a test present missing data and the regular end of the period as two
    // different conditions. It leaves no log entry.
    Continuation LookAhead() override {
        return step == runsOutAtStep ? Continuation::RunsOut : Continuation::Follows;
    }
    RECORDED_STEP(InterpolateStep)
    RECORDED(WriteResultGrid)
    void ReadNextRecord() override {
        rec("ReadNextRecord");
        ++step;
    }
    // The next ReadNextRecord makes the first record current again.
    void RewindInput() override {
        rec("RewindInput");
        // Zero, not one, because ReadNextRecord increments before the record is used; starting
        // from one would skip day 1. lastStep is left untouched, so the new pass covers the same
        // records as the one before.
        step = 0;
    }
    // Makes the current record the last one. Called at step 1 of an input with three records it
    // sets lastStep to 1; the next ReadNextRecord then raises step to 2 and IsEndOfData answers
    // true.
    void SetDateToCurrentRecord() override {
        rec("SetDateToCurrentRecord");
        lastStep = step;
    }
    RECORDED(FlushStatistics)
    void DeleteModule() override {
        rec("DeleteModule");
        meteointerpol::DeleteModule();
    }
};

struct RecTracers : tracer_ini_class {
    using tracer_ini_class::tracer_ini_class;
    Recorder rec;
    void DeleteModule() override {
        rec("DeleteModule");
        tracer_ini_class::DeleteModule();
    }
};

struct RecSuperposition : RegionalSuperposition {
    using RegionalSuperposition::RegionalSuperposition;
    Recorder rec;
    RECORDED_STEP(SuperposeStep)
    RECORDED(WriteOutputs)
    RECORDED(FlushStatistics)
    RECORDED(DeleteTracerGrids)
    RECORDED_DELETE(RegionalSuperposition)
};

// CorrectGrid is recorded although no expected log contains it: an unexpected call would show up
// as an additional entry and fail the comparison of a whole step.
struct RecPrecipitation : precicorrclass {
    using precicorrclass::precicorrclass;
    Recorder rec;
    RECORDED(CorrectStationValues)
    RECORDED(CorrectGrid)
    void DeleteModule() override {
        rec("DeleteModule");
        precicorrclass::DeleteModule();
    }
};

struct RecRadiation : expokorrklasse {
    using expokorrklasse::expokorrklasse;
    Recorder rec;
    RECORDED_STEP(CorrectRadiation)
    RECORDED_DELETE(expokorrklasse)
};

// The first two calls belong to the step as a whole and are logged with its date. The three calls
// for the real evapotranspiration surround and fill the sub-step loop and are logged with a number
// only.
struct RecEvapo : verdunstungsmodellklasse {
    using verdunstungsmodellklasse::verdunstungsmodellklasse;
    Recorder rec;
    RECORDED_STEP(ComputeEvapotranspiration)
    RECORDED_STEP(ComputeSnowEvaporation)
    RECORDED_SUBSTEP(BeginRealEvapotranspiration)
    RECORDED_SUBSTEP(ProcessSubStep)
    RECORDED_SUBSTEP(FinishRealEvapotranspiration)
    RECORDED(FlushStatistics)
    RECORDED_DELETE(verdunstungsmodellklasse)
};

// The snow model is called at two places of a step: ComputeSnow before the sub-steps,
// FinishSnowStep after the last of them. Both are recorded so that a test notices if the second
// one moves into or ahead of the loop.
struct RecSnow : schneemodellklasse {
    using schneemodellklasse::schneemodellklasse;
    Recorder rec;
    RECORDED_STEP(ComputeSnow)
    RECORDED_STEP(FinishSnowStep)
    RECORDED(FlushStatistics)
    RECORDED(DeleteTracerGrids)
    RECORDED_DELETE(schneemodellklasse)
};

struct RecInterception : interzeptionsmodellklasse {
    using interzeptionsmodellklasse::interzeptionsmodellklasse;
    Recorder rec;
    int method = 0;
    // Not recorded, since it is a query and no step of the model. The tests pin the boundary at
    // 11: with that value the application calls interception before snow, with 10 or with the
    // model off it calls snow first.
    int GetMethod() override { return method; }
    RECORDED_STEP(ComputeInterception)
    RECORDED(FlushStatistics)
    RECORDED(DeleteTracerGrids)
    RECORDED_DELETE(interzeptionsmodellklasse)
};

struct RecSiltingUp : siltingupclass {
    using siltingupclass::siltingupclass;
    Recorder rec;
    RECORDED_STEP(ComputeSiltingUp)
    RECORDED(FlushStatistics)
    RECORDED(DeleteTracerGrids)
    RECORDED_DELETE(siltingupclass)
};

struct RecUnsatZone : unsatzonmodellklasse {
    using unsatzonmodellklasse::unsatzonmodellklasse;
    Recorder rec;
    // Set by MakeSpecialOutput. ComputeStorageCapacityGrid calls made earlier, while the
    // application is still being set up, therefore leave no entry; the base computation is skipped
    // in either case.
    bool recording = false;
    RECORDED_SUBSTEP(BeginSoilStep)
    RECORDED_SUBSTEP(ComputeSoilSubStep)
    RECORDED_SUBSTEP(FinishSoilStep)
    void ComputeStorageCapacityGrid() override {
        if (recording) rec("ComputeStorageCapacityGrid");
    }
    RECORDED(FlushStatistics)
    RECORDED_STEP(AccumulatePreSpinUp)
    RECORDED(FinishPreSpinUp)
    void Shutdown(bool append) override {
        // The append argument becomes part of the entry because it decides whether the storage
        // file is started or continued; comparing the log then checks the file handling together
        // with the order. flowControl is cleared afterwards for the same reason as in
        // RECORDED_DELETE.
        rec(std::string("Shutdown append=") + (append ? "1" : "0"));
        flowControl = 0;
        unsatzonmodellklasse::Shutdown(append);
    }
};

struct RecSurface : surfaceroutingclass {
    using surfaceroutingclass::surfaceroutingclass;
    Recorder rec;
    RECORDED_SUBSTEP(BeginRoutingStep)
    RECORDED_SUBSTEP(RouteSubStep)
    RECORDED_SUBSTEP(FinishRoutingStep)
    RECORDED(FlushStatistics)
    void Shutdown(bool append) override {
        // Same entry as for the unsaturated zone, but flowControl stays as it is: Script has no
        // switch that turns surface routing on artificially, so there is nothing to take back.
        rec(std::string("Shutdown append=") + (append ? "1" : "0"));
        surfaceroutingclass::Shutdown(append);
    }
};

struct RecIrrigation : irrigationclass {
    using irrigationclass::irrigationclass;
    Recorder rec;
    RECORDED_STEP(ComputeIrrigation)
    RECORDED(FlushStatistics)
    RECORDED(DeleteTracerGrids)
    RECORDED_DELETE(irrigationclass)
};

struct RecGroundwater : gwflowclass {
    using gwflowclass::gwflowclass;
    Recorder rec;
    RECORDED_SUBSTEP(BeginGroundwaterStep)
    RECORDED_SUBSTEP(ComputeGroundwaterSubStep)
    RECORDED_SUBSTEP(FinishGroundwaterStep)
    RECORDED(FlushStatistics)
    RECORDED(DeleteTracerGrids)
    RECORDED_DELETE(gwflowclass)
};

struct RecRouting : abflussmodellklasse {
    using abflussmodellklasse::abflussmodellklasse;
    Recorder rec;
    // Records the call and then lets the base supply the date. This matters for the routing mode,
    // where no meteorological input dates the step and the -9999 parts in the expected log come
    // from the real routing class.
    void GetCurrentDate(long& mi, long& h, long& d, long& mo, long& y) override {
        rec("GetCurrentDate");
        abflussmodellklasse::GetCurrentDate(mi, h, d, mo, y);
    }
    RECORDED(ReadNextRecord)
    RECORDED_STEP(RouteStep)
    RECORDED(FlushStatistics)
    RECORDED_DELETE(abflussmodellklasse)
};

struct RecSpecialOutput : SpecialOutputClass {
    using SpecialOutputClass::SpecialOutputClass;
    Recorder rec;
    // The flag tells the two uses apart: "RecordStep 1 2" is the call at the end of sub-step 2,
    // "RecordStep 0 0" the one that closes the step. The date is dropped.
    void RecordStep(long, long, long, long, long, bool subStepCall, int k) override {
        rec("RecordStep " + std::to_string(subStepCall ? 1 : 0) + " " + std::to_string(k));
    }
    RECORDED(FlushAll)
    RECORDED_DELETE(SpecialOutputClass)
};

struct RecAssimilation : data_assimilation {
    using data_assimilation::data_assimilation;
    Recorder rec;
    RECORDED_STEP(Assimilate)
    RECORDED(Flush)
    RECORDED(DeleteTracerGrids)
    RECORDED_DELETE(data_assimilation)
};

#undef RECORDED_STEP
#undef RECORDED_SUBSTEP
#undef RECORDED
#undef RECORDED_DELETE

// Builds a recording model and connects it to the log. Forwarding keeps reference arguments, such
// as the error code, as references, so what a constructor writes there arrives in the
// application's variables. T must have a member named rec, which is filled after the constructor
// has finished.
template <typename T, typename... Args>
std::unique_ptr<T> Made(Log& log, const char* tag, Args&&... args) {
    auto model = std::make_unique<T>(std::forward<Args>(args)...);
    model->rec = Recorder{&log, tag};
    return model;
}

// Hands the application recording subclasses in place of the plain models. The application owns
// the factory and the models, while the test keeps a plain pointer to look at them. The log is
// held by reference and must outlive both the factory and the models, because releasing a model
// still writes entries.
class RecordingFactory : public ModelFactory {
public:
    RecordingFactory(Log& logIn, Script scriptIn) : log(logIn), script(std::move(scriptIn)) {}

    std::unique_ptr<defaultini> MakeConfiguration(int& e, DiagWriter* w, const std::string& f,
                                                  StatisticsRegistryEntry* r, int c, int v, GridTable* t) override {
        auto config = Made<RecConfig>(log, "config", e, w, f, r, c, v, t);
        // Assigned after construction, so the script has no influence on how the control file is
        // read; it takes effect when the application calls SetupSpinUp later.
        config->script = script;
        return config;
    }
    std::unique_ptr<meteointerpol> MakeMeteoInput(int& e, const ModuleContext& x, StatisticsRegistryEntry* r, int c,
                                                  const std::string& n, int g) override {
        // Inputs are numbered in the order the application asks for them. The number selects the
        // tag, the month of the dates and the entry in the script's vectors, which start at 0,
        // hence the subtraction of one below. A third input would share the tag meteo2, so scripts
        // use two at most.
        const int number = ++meteoMade;
        auto input = Made<RecMeteo>(log, number == 1 ? "meteo1" : "meteo2", e, x, r, c, n, g);
        input->input = number;
        // at() throws if the application asks for more inputs than the script describes.
        // runsOutAtStep may be shorter or left out; inputs without an entry keep 0.
        input->lastStep = script.meteoSteps.at(static_cast<std::size_t>(number - 1));
        if (script.runsOutAtStep.size() >= static_cast<std::size_t>(number))
            input->runsOutAtStep = script.runsOutAtStep[static_cast<std::size_t>(number - 1)];
        if (number == 1) input->ctrlCAtStep = script.ctrlCAtStep;
        return input;
    }
    std::unique_ptr<tracer_ini_class> MakeTracerSettings(int& e, const ModuleContext& x, int& n,
                                                         TracerSpec*& s) override {
        return Made<RecTracers>(log, "tracers", e, x, n, s);
    }
    std::unique_ptr<RegionalSuperposition> MakeRegionalSuperposition(int& e, const ModuleContext& x,
                                                                     StatisticsRegistryEntry* r, int c,
                                                                     const std::string& s, int n, int m,
                                                                     const int* i) override {
        return Made<RecSuperposition>(log, "superposition", e, x, r, c, s, n, m, i);
    }
    std::unique_ptr<precicorrclass> MakePrecipitationCorrection(int& e, const ModuleContext& x,
                                                                meteointerpol* const* i, const std::string* n,
                                                                int c) override {
        return Made<RecPrecipitation>(log, "precipitation", e, x, i, n, c);
    }
    std::unique_ptr<expokorrklasse> MakeRadiationCorrection(int& e, const ModuleContext& x,
                                                            StatisticsRegistryEntry* r, int c,
                                                            const std::string& s) override {
        return Made<RecRadiation>(log, "radiation", e, x, r, c, s);
    }
    std::unique_ptr<verdunstungsmodellklasse> MakeEvapotranspiration(int& e, const ModuleContext& x,
                                                                     StatisticsRegistryEntry* r, int c,
                                                                     const std::string& s) override {
        return Made<RecEvapo>(log, "evapo", e, x, r, c, s);
    }
    std::unique_ptr<schneemodellklasse> MakeSnow(int& e, const ModuleContext& x, StatisticsRegistryEntry* r, int c,
                                                 const std::string& s) override {
        return Made<RecSnow>(log, "snow", e, x, r, c, s);
    }
    std::unique_ptr<interzeptionsmodellklasse> MakeInterception(int& e, const ModuleContext& x,
                                                                StatisticsRegistryEntry* r, int c,
                                                                const std::string& s) override {
        auto model = Made<RecInterception>(log, "interception", e, x, r, c, s);
        // Switched on after the constructor has run, so the base has been built as its section
        // says. Both values are needed: flowControl makes the model count as on, and method
        // decides whether it comes before the snow.
        if (script.interceptionMethod != 0) {
            model->flowControl = 1;
            model->method = script.interceptionMethod;
        }
        return model;
    }
    std::unique_ptr<siltingupclass> MakeSiltingUp(int& e, const ModuleContext& x, StatisticsRegistryEntry* r, int c,
                                                  const std::string& s) override {
        return Made<RecSiltingUp>(log, "silting", e, x, r, c, s);
    }
    std::unique_ptr<unsatzonmodellklasse> MakeUnsatZone(int& e, const ModuleContext& x, StatisticsRegistryEntry* r,
                                                        int c, const std::string& s,
                                                        const std::vector<RiverLink*>* l,
                                                        const unsatzonmodellklasse::LinkCellLists* a,
                                                        const unsatzonmodellklasse::LinkCellLists* b,
                                                        int n) override {
        auto model = Made<RecUnsatZone>(log, "unsat", e, x, r, c, s, l, a, b, n);
        // Kept so that MakeSpecialOutput can change the model later. The pointer does not own it
        // and is valid only as long as the application holds the model.
        unsat = model.get();
        // The lists must be the configuration's own, whole.
        const defaultini* config = app ? app->config.get() : nullptr;
        // Compares the two cell lists by address, since a copy with equal contents would not be
        // the configuration's own. It needs app to be set and its config to be in place when the
        // unsaturated zone is made; otherwise the result is false.
        linksOfConfiguration = config && l && a == &config->CellsInRegionByLink &&
                               b == &config->CellsOfLinksByRegion && l->size() == config->riverLinks.size();
        // Checks link by link that the vector points to the very objects the configuration owns,
        // and stops at the first difference. The flag comes first in the condition because it is
        // false if l is null, so l is not dereferenced then.
        for (std::size_t k = 0; linksOfConfiguration && k < l->size(); ++k)
            linksOfConfiguration = (*l)[k] == config->riverLinks[k].get();
        return model;
    }
    std::unique_ptr<surfaceroutingclass> MakeSurfaceRouting(int& e, const ModuleContext& x,
                                                            StatisticsRegistryEntry* r, int c, const std::string& s,
                                                            int n) override {
        return Made<RecSurface>(log, "surface", e, x, r, c, s, n);
    }
    std::unique_ptr<irrigationclass> MakeIrrigation(int& e, const ModuleContext& x, StatisticsRegistryEntry* r,
                                                    int c, const std::string& s) override {
        return Made<RecIrrigation>(log, "irrigation", e, x, r, c, s);
    }
    std::unique_ptr<gwflowclass> MakeGroundwater(int& e, const ModuleContext& x, StatisticsRegistryEntry* r, int c,
                                                 const std::string& s, int n) override {
        return Made<RecGroundwater>(log, "groundwater", e, x, r, c, s, n);
    }
    std::unique_ptr<abflussmodellklasse> MakeRouting(int& e, const ModuleContext& x, StatisticsRegistryEntry* r,
                                                     int c, const std::string& s, int n, TracerSpec* t,
                                                     int f) override {
        return Made<RecRouting>(log, "routing", e, x, r, c, s, n, t, f);
    }
    // Needs unsat to be set, so MakeUnsatZone must have been called before.
    std::unique_ptr<SpecialOutputClass> MakeSpecialOutput(const ModuleContext& x, int& e, int n) override {
        // The models that report themselves on do so from here on: their
        // links at construction need what a real model of theirs would make.
        if (script.unsatZoneOn) unsat->flowControl = 1;
        unsat->recording = true;
        return Made<RecSpecialOutput>(log, "special", x, e, n);
    }
    std::unique_ptr<data_assimilation> MakeDataAssimilation(const ModuleContext& x, int& e, int n,
                                                            const ReservoirList* r, std::int64_t* l) override {
        return Made<RecAssimilation>(log, "assimilation", x, e, n, r, l);
    }

    RecUnsatZone* unsat = nullptr;
    // Set by RecordedRun after the application exists and before init, because the factory has to
    // be built first and handed over to the application's constructor.
    const ModellApplication* app = nullptr;
    // Starts as false, so the test that reads it also fails if MakeUnsatZone is never called.
    bool linksOfConfiguration = false;

private:
    Log& log;
    Script script;
    int meteoMade = 0;
};

// The small basin with the script's inputs and sub-steps per step.
void WriteBasin(const test::ScratchDir& dir, const Script& script, const std::string& missingSection) {
    test::SmallBasin basin;
    // Adds as many inputs as meteoSteps has entries, which keeps the lookup in MakeMeteoInput
    // within range. Sizes {2, 2} with a pre-spin-up give inputs named temperature and input2. They
    // all share one station file, since their dates and lengths come from RecMeteo.
    for (std::size_t k = 1; k <= script.meteoSteps.size(); ++k)
        basin.AddMeteoInput(k == 1 && script.preSpinUp ? "temperature" : "input" + std::to_string(k), "stations.dat");
    basin.control.Set("[soil_surface_groundwater_substeps]", std::to_string(script.subSteps) + "\n");
    // The section has to be taken out before basin.Write puts the control file on disk.
    basin.control.Drop(missingSection);
    basin.Write(dir);
    test::WriteFile(dir.file("stations.dat"), test::HourlyStationFile(3));
}

// Performs a complete run in its constructor: write the basin, init, run, ClearMemory. Tests then
// only inspect the outcome. The member order matters: members are destroyed in reverse, so the
// application with its models goes before the log and the diagnostics they write to.
struct RecordedRun {
    test::DiagCapture diag;
    Log log;
    std::unique_ptr<ModellApplication> app;
    // Points into the application, which owns the factory, and is no longer valid once app has
    // been reset.
    RecordingFactory* factory = nullptr;
    // A run that throws keeps the result -1, which no test takes for a completed run, and stores
    // the code in thrown.
    int result = -1;
    int thrown = 0;
    // Indexes into log where run and ClearMemory began.
    std::size_t runStart = 0;
    std::size_t clearStart = 0;

    // A run whose control file lacks missingSection fails; any other failure
    // is one of the test.
    explicit RecordedRun(Script script, const std::string& missingSection = "") {
        // The control file is passed by its bare name, so the run has to start inside the scratch
        // directory. The working directory belongs to the whole process; it is put back after the
        // catch block, so later tests find it unchanged on both paths.
        const auto cwd = std::filesystem::current_path();
        WriteBasin(diag.dir, script, missingSection);
        auto owned = std::make_unique<RecordingFactory>(log, script);
        // Taken before the move in the next line, after which owned is empty.
        factory = owned.get();
        app = std::make_unique<ModellApplication>(std::move(owned));
        factory->app = app.get();
        std::filesystem::current_path(diag.dir.path());
        // init takes writable char pointers, so the arguments live in strings rather than
        // literals. The mode is in the array every time and becomes visible only through the
        // argument count, 3 in place of 2.
        std::string program = "fluvorvzo64";
        std::string control = "basin.ctl";
        std::string mode = "-mode:routing";
        char* argv[] = {program.data(), control.data(), mode.data(), nullptr};
        try {
            app->init(&diag.writer, script.routingMode ? 3 : 2, argv, 1);
            // Has to wait for init, which creates the routing model. Setting it before run makes
            // the application treat routing as on when it later chooses the append flags.
            if (script.routingOn) app->routing->flowControl = 1;
            if (script.ctrlCAtStart || script.ctrlCAtStep != 0) {
                // stdin is redirected before the run because the menu reads its answer there;
                // otherwise the test would wait for the keyboard.
                test::WriteFile(diag.dir.file("answer.txt"), script.menuAnswer);
                EXPECT_NE(std::freopen(diag.dir.file("answer.txt").c_str(), "r", stdin), nullptr);
                // A press before the start is simulated by setting the flag directly. For a press
                // at a given step the flag stays 0 and RecMeteo raises a real SIGINT;
                // RunningApplication must be set and the handler armed by then.
                app->ctrlCPressed = script.ctrlCAtStart ? 1 : 0;
                RunningApplication = app.get();
                ArmCtrlCHandler();
            }
            // Entries made during init lie before this index and so are not part of Run().
            runStart = log.size();
            result = app->run();
            // Undone whether or not it was armed. The global pointer must not outlive the
            // application, and a real Ctrl-C should act on the test program normally again.
            RunningApplication = nullptr;
            ResetCtrlCHandler();
            clearStart = log.size();
            app->ClearMemory();
        } catch (int code) {
            // The same clean-up as after a regular run, since an exception leaves the try block
            // before those lines are reached.
            RunningApplication = nullptr;
            ResetCtrlCHandler();
            thrown = code;
            if (missingSection.empty()) ADD_FAILURE() << "the run threw " << code << "\n" << diag.Console();
        }
        std::filesystem::current_path(cwd);
    }
    // Half-open range from the start of run to the start of ClearMemory. If init threw, both
    // indexes are still 0 and the range is empty.
    Log Run() const { return Log(log.begin() + static_cast<long>(runStart), log.begin() + static_cast<long>(clearStart)); }
    Log Clear() const { return Log(log.begin() + static_cast<long>(clearStart), log.end()); }
};

// Puts one entry on a line, so that googletest shows a failed comparison of two logs as a line by
// line difference instead of two long vectors.
std::string Joined(const Log& log) {
    std::string text;
    for (const std::string& entry : log) text += entry + "\n";
    return text;
}

// The calls of one step as the time loop makes them, without meteorological
// inputs (the step is then dated -9999), for the canopy before or after the
// snow cover.
Log OneStep(bool interceptionFirst, int subSteps = 3) {
    // This is what DateText makes of five parts that are all -9999: the separators follow directly
    // on the minus signs, hence the double dashes.
    const std::string d = " -9999--9999--9999 -9999:-9999";
    Log step = {"precipitation.CorrectStationValues", "superposition.SuperposeStep" + d,
                "config.ReadPeriodicGrids" + d + " 1440", "config.UpdateLanduseParameterGrids" + d + " 1440",
                "assimilation.Assimilate" + d,
                "superposition.WriteOutputs", "radiation.CorrectRadiation" + d,
                "evapo.ComputeEvapotranspiration" + d, "irrigation.ComputeIrrigation" + d,
                "evapo.ComputeSnowEvaporation" + d};
    // The position of these two calls is the sole difference between the two variants.
    if (interceptionFirst) {
        step.push_back("interception.ComputeInterception" + d);
        step.push_back("snow.ComputeSnow" + d);
    } else {
        step.push_back("snow.ComputeSnow" + d);
        step.push_back("interception.ComputeInterception" + d);
    }
    step.push_back("silting.ComputeSiltingUp" + d);
    step.insert(step.end(), {"unsat.BeginSoilStep 0", "surface.BeginRoutingStep 0",
                             "evapo.BeginRealEvapotranspiration 0", "groundwater.BeginGroundwaterStep 0"});
    // Inside a sub-step the soil comes first, then surface, evapotranspiration and groundwater,
    // and the special output last, after the four models have run. With subSteps 0 the loop adds
    // nothing, but the Begin calls before it and the Finish calls after it remain.
    for (int k = 1; k <= subSteps; ++k) {
        const std::string n = std::to_string(k);
        step.insert(step.end(), {"unsat.ComputeSoilSubStep " + n, "surface.RouteSubStep " + n,
                                 "evapo.ProcessSubStep " + n, "groundwater.ComputeGroundwaterSubStep " + n,
                                 "special.RecordStep 1 " + n});
    }
    step.insert(step.end(), {"snow.FinishSnowStep" + d, "unsat.ComputeStorageCapacityGrid", "unsat.FinishSoilStep 0",
                             "surface.FinishRoutingStep 0", "evapo.FinishRealEvapotranspiration 0",
                             "groundwater.FinishGroundwaterStep 0", "routing.RouteStep" + d,
                             "config.WriteStandardGrids" + d, "config.WriteVariableGrids" + d,
                             "special.RecordStep 0 0"});
    return step;
}

TEST(RunSequence, OneStepWithThreeSubStepsCallsTheModelsInTheirOrder) {
    for (const bool canopySnow : {false, true}) {
        Script script;
        // 0 leaves the interception model off, 11 is the lowest value that moves it ahead of the
        // snow; its neighbour 10 has a test of its own below.
        script.interceptionMethod = canopySnow ? 11 : 0;
        RecordedRun run(script);
        EXPECT_EQ(run.result, 0);
        EXPECT_EQ(run.app->interceptionFirst, canopySnow);
        EXPECT_EQ(Joined(run.Run()), Joined(OneStep(canopySnow))) << "interception method "
                                                                  << script.interceptionMethod;
    }
}

TEST(RunSequence, TheUnsaturatedZoneReceivesTheRiverLinksOfTheConfiguration) {
    RecordedRun run(Script{});
    EXPECT_TRUE(run.factory->linksOfConfiguration);
}

TEST(RunSequence, ZeroSubStepsRunNoSubStep) {
    Script script;
    script.subSteps = 0;
    RecordedRun run(script);
    EXPECT_EQ(run.result, 0);
    EXPECT_EQ(Joined(run.Run()), Joined(OneStep(false, 0)));
}

TEST(RunSequence, InterceptionMethodsBelowElevenKeepTheSnowFirst) {
    Script script;
    script.interceptionMethod = 10;
    RecordedRun run(script);
    EXPECT_FALSE(run.app->interceptionFirst);
    EXPECT_EQ(Joined(run.Run()), Joined(OneStep(false)));
}

TEST(RunSequence, ShutdownFlushesThenWritesTheStorageFileInItsOrder) {
    struct Case {
        bool routingOn;
        bool unsatZoneOn;
        const char* unsatAppend;
        const char* surfaceAppend;
    };
    // The storage file is started by the first of routing, unsaturated zone
    // and surface routing that is on; every later one appends.
    for (const Case c : {Case{false, false, "0", "0"}, Case{true, false, "1", "1"}, Case{false, true, "0", "1"},
                         Case{true, true, "1", "1"}}) {
        Script script;
        script.routingOn = c.routingOn;
        script.unsatZoneOn = c.unsatZoneOn;
        RecordedRun run(script);
        // Three phases follow each other: first the statistics are flushed, then the tracer grids
        // are deleted, then the modules. The configuration goes last; the unsaturated zone, for
        // one, was handed pointers to lists and river links that it owns. No meteo entries appear
        // because the script defines no inputs.
        const Log expected = {"superposition.FlushStatistics",
                              "evapo.FlushStatistics",
                              "snow.FlushStatistics",
                              "interception.FlushStatistics",
                              "irrigation.FlushStatistics",
                              "silting.FlushStatistics",
                              "unsat.FlushStatistics",
                              "surface.FlushStatistics",
                              "groundwater.FlushStatistics",
                              "routing.FlushStatistics",
                              "special.FlushAll",
                              "assimilation.Flush",
                              "snow.DeleteTracerGrids",
                              "interception.DeleteTracerGrids",
                              "silting.DeleteTracerGrids",
                              "irrigation.DeleteTracerGrids",
                              "groundwater.DeleteTracerGrids",
                              "superposition.DeleteTracerGrids",
                              "assimilation.DeleteTracerGrids",
                              "routing.DeleteModule",
                              std::string("unsat.Shutdown append=") + c.unsatAppend,
                              "silting.DeleteModule",
                              std::string("surface.Shutdown append=") + c.surfaceAppend,
                              "interception.DeleteModule",
                              "irrigation.DeleteModule",
                              "snow.DeleteModule",
                              "evapo.DeleteModule",
                              "radiation.DeleteModule",
                              "superposition.DeleteModule",
                              "precipitation.DeleteModule",
                              "groundwater.DeleteModule",
                              "tracers.DeleteModule",
                              "special.DeleteModule",
                              "assimilation.DeleteModule",
                              "config.DeleteModule"};
        EXPECT_EQ(Joined(run.Clear()), Joined(expected)) << "routing " << c.routingOn << ", soil " << c.unsatZoneOn;
        const std::string console = run.diag.Console();
        const auto reached = console.find("reached end of simulation sucessfully\n");
        const auto deleting = console.find("deleting modules...\n");
        EXPECT_NE(reached, std::string::npos);
        // find returns npos, the largest value, for a text that is absent, so this line alone
        // would accept a missing "deleting module defaults". The next comparison has the same
        // search on its left side and fails in that case.
        EXPECT_LT(reached, console.find("deleting module defaults\n"));
        EXPECT_LT(console.find("deleting module defaults\n"), console.find("o.k.\n\ndeleting modules...\n"));
        EXPECT_NE(deleting, std::string::npos);
    }
}

TEST(RunSequence, AnInputThatEndsFirstEndsTheRunWithItsLastStep) {
    // Input 1 has one record, input 2 three: the first step is the last, and
    // it ends as the end date does (every input and every model ends there).
    Script script;
    script.meteoSteps = {1, 3};
    // Input 1 announces at step 1 that nothing follows; input 2 never does, although it has two
    // more records.
    script.runsOutAtStep = {1, 0};
    RecordedRun run(script);
    EXPECT_EQ(run.result, 0);
    std::vector<std::string> dated;
    std::vector<std::string> routed;
    std::vector<std::string> ended;
    for (const std::string& entry : run.Run()) {
        if (entry.find(".GetCurrentDate") != std::string::npos) dated.push_back(entry);
        if (entry.rfind("routing.RouteStep", 0) == 0) routed.push_back(entry);
        if (entry.find(".SetDateToCurrentRecord") != std::string::npos) ended.push_back(entry);
    }
    // Dating is asked of input 1 alone, twice in this single step, and not of input 2.
    EXPECT_EQ(dated, (std::vector<std::string>{"meteo1.GetCurrentDate", "meteo1.GetCurrentDate"}));
    EXPECT_EQ(routed, (std::vector<std::string>{"routing.RouteStep 2025-1-1 0:0"}));
    // Input 2 is ended as well, which sets its lastStep from 3 to 1; without this it would still
    // report data after input 1 is finished.
    EXPECT_EQ(ended, (std::vector<std::string>{"meteo1.SetDateToCurrentRecord", "meteo2.SetDateToCurrentRecord"}));
}

TEST(RunSequence, EveryInputIsInterpolatedAndAdvancedInEveryStep) {
    Script script;
    script.meteoSteps = {1, 1};
    RecordedRun run(script);
    Log meteoCalls;
    for (const std::string& entry : run.Run())
        if (entry.rfind("meteo", 0) == 0 || entry.rfind("precipitation.", 0) == 0 ||
            entry.rfind("superposition.", 0) == 0)
            meteoCalls.push_back(entry);
    // Both inputs are interpolated for the date of input 1. Input 2 taken by itself would date the
    // step 2025-2-1, so a mix-up would show in the month.
    const std::string d = " 2025-1-1 0:0";
    EXPECT_EQ(Joined(meteoCalls),
              Joined({"meteo1.GetCurrentDate", "precipitation.CorrectStationValues", "meteo1.InterpolateStep" + d,
                      "meteo2.InterpolateStep" + d, "superposition.SuperposeStep" + d, "meteo1.WriteResultGrid",
                      "meteo2.WriteResultGrid", "superposition.WriteOutputs", "meteo1.ReadNextRecord",
                      "meteo2.ReadNextRecord"}));
    // The inputs are flushed first at the end and deleted last first.
    const Log clear = run.Clear();
    // Stops the test here if the log is too short for the fixed indexes below.
    ASSERT_GE(clear.size(), 4u);
    EXPECT_EQ(clear[0], "meteo1.FlushStatistics");
    EXPECT_EQ(clear[1], "meteo2.FlushStatistics");
    const auto second = std::find(clear.begin(), clear.end(), "meteo2.DeleteModule");
    ASSERT_NE(second, clear.end());
    EXPECT_EQ(*(second + 1), "meteo1.DeleteModule");
}

// The calls of the run that begin with one of the prefixes.
Log Calls(const RecordedRun& run, const std::vector<std::string>& prefixes) {
    // Keeps the order of the run. An entry is added once for each prefix it begins with, so the
    // prefixes passed in must not overlap or calls are counted twice.
    Log chosen;
    for (const std::string& entry : run.Run())
        for (const std::string& prefix : prefixes)
            if (entry.rfind(prefix, 0) == 0) chosen.push_back(entry);
    return chosen;
}

TEST(RunSequence, SpinUpRepeatsThePeriodFromRewoundInputs) {
    struct Case {
        int spinUpSwitch;
        int repeatCnt;
        int passes;
    };
    // Only switch 1 repeats; below one repetition no step is made at all.
    for (const Case c : {Case{1, 3, 3}, Case{1, 1, 1}, Case{1, 0, 0}, Case{2, 3, 1}, Case{0, 3, 1}}) {
        Script script;
        script.meteoSteps = {2};
        script.spinUpSwitch = c.spinUpSwitch;
        script.repeatCnt = c.repeatCnt;
        RecordedRun run(script);
        EXPECT_EQ(run.result, 0);
        const Log routed = Calls(run, {"routing.RouteStep"});
        // Two records per pass: switch 1 with 3 repetitions gives 6 routing calls and 2 rewinds,
        // switch 2 with the same count gives 2 calls and none. The first pass needs no rewind, and
        // the condition below keeps zero passes from turning into -1.
        EXPECT_EQ(routed.size(), static_cast<std::size_t>(2 * c.passes)) << c.spinUpSwitch << " " << c.repeatCnt;
        EXPECT_EQ(Calls(run, {"meteo1.RewindInput"}).size(), static_cast<std::size_t>(c.passes > 1 ? c.passes - 1 : 0));
        // Every pass starts again at the first record.
        for (std::size_t k = 0; k < routed.size(); ++k)
            EXPECT_EQ(routed[k], "routing.RouteStep 2025-1-" + std::to_string(1 + k % 2) + " 0:0");
    }
    Script script;
    script.meteoSteps = {1};
    script.spinUpSwitch = 1;
    script.repeatCnt = 3;
    RecordedRun run(script);
    const std::string console = run.diag.Console();
    EXPECT_NE(console.find("SpinUp reached end of defined time range for run #1, resetting inputs and starting again "
                           "now (repetition 2 of 3)\n"),
              std::string::npos);
    EXPECT_NE(console.find("SpinUp reached end of defined time range for run #2, resetting inputs and starting again "
                           "now (repetition 3 of 3)\n"),
              std::string::npos);
    // The message announces a repetition, so it follows the first and second pass but not the
    // third, after which nothing is repeated.
    EXPECT_EQ(console.find("run #3"), std::string::npos);
}

TEST(RunSequence, TemperaturePreSpinUpStepsTheTemperatureAloneThenRewindsIt) {
    Script script;
    script.meteoSteps = {2, 2};
    script.spinUpSwitch = 1;
    script.repeatCnt = 1;
    script.preSpinUp = 1;
    RecordedRun run(script);
    EXPECT_EQ(run.result, 0);
    const Log calls = Calls(run, {"meteo", "unsat.AccumulatePreSpinUp", "unsat.FinishPreSpinUp",
                                  "config.WriteStandardGrids", "routing.RouteStep"});
    // FinishPreSpinUp separates the two periods: entries before it belong to the pre-spin-up,
    // those after it to the rewind and the model period. The assertion guards the iterator
    // arithmetic below.
    const auto finish = std::find(calls.begin(), calls.end(), "unsat.FinishPreSpinUp");
    ASSERT_NE(finish, calls.end()) << Joined(calls);
    // Only input 1 steps through its period, and no model and no grid output
    // runs in it: the standard grids and their statistics belong to the
    // model period that follows.
    const Log pre(calls.begin(), finish);
    Log expected;
    for (const char* d : {" 2025-1-1 0:0", " 2025-1-2 0:0"})
        expected.insert(expected.end(), {"meteo1.GetCurrentDate", std::string("meteo1.InterpolateStep") + d,
                                         "meteo1.WriteResultGrid", std::string("unsat.AccumulatePreSpinUp") + d,
                                         "meteo1.ReadNextRecord"});
    EXPECT_EQ(Joined(pre), Joined(expected));
    // The rewind alone leaves the input before its first record; the read that follows makes day 1
    // current, and the model period can begin there.
    EXPECT_EQ(*(finish + 1), "meteo1.RewindInput");
    EXPECT_EQ(*(finish + 2), "meteo1.ReadNextRecord");
    // The period then runs once from its first record.
    EXPECT_EQ(Calls(run, {"routing.RouteStep"}),
              (Log{"routing.RouteStep 2025-1-1 0:0", "routing.RouteStep 2025-1-2 0:0"}));
    EXPECT_NE(run.diag.Console().find("pre-SpinUp reached end of defined time range. Soil-temperatures are "
                                      "going to be set now."),
              std::string::npos);
}

TEST(RunSequence, CancelWithNextIntervalInThePreSpinUpEndsTheRunAfterIt) {
    Script script;
    script.meteoSteps = {3};
    script.spinUpSwitch = 1;
    script.repeatCnt = 2;
    script.preSpinUp = 1;
    script.ctrlCAtStart = true;
    script.menuAnswer = "1\n";
    RecordedRun run(script);
    // The cancelled run reports 99 instead of 0. Of three records just one is accumulated, yet
    // FinishPreSpinUp still runs, and neither of the two requested repetitions makes a routing
    // step.
    EXPECT_EQ(run.result, 99);
    EXPECT_EQ(Calls(run, {"unsat.AccumulatePreSpinUp", "unsat.FinishPreSpinUp", "routing.RouteStep"}),
              (Log{"unsat.AccumulatePreSpinUp 2025-1-1 0:0", "unsat.FinishPreSpinUp"}));
}

TEST(RunSequence, CtrlCMenuAnswers) {
    // The order is not quite that of the shutdown: here silting is flushed before irrigation, in
    // ClearMemory after it. The two lists therefore cannot be shared.
    const Log flushed = {"meteo1.FlushStatistics",        "superposition.FlushStatistics", "evapo.FlushStatistics",
                         "snow.FlushStatistics",          "interception.FlushStatistics",  "silting.FlushStatistics",
                         "irrigation.FlushStatistics",    "unsat.FlushStatistics",         "surface.FlushStatistics",
                         "groundwater.FlushStatistics",   "routing.FlushStatistics",       "special.FlushAll",
                         "assimilation.Flush"};
    {
        // 3: flush every buffer, then go on to the end.
        Script script;
        script.meteoSteps = {3};
        script.ctrlCAtStart = true;
        // The leading blanks check that white space before the digit is skipped.
        script.menuAnswer = "  3\n";
        RecordedRun run(script);
        EXPECT_EQ(run.result, 0);
        // The shortened prefixes match FlushStatistics, FlushAll and Flush alike, so one call of
        // any of these too many would be noticed. Run() ends before ClearMemory, which keeps the
        // regular flush at the end out of the comparison.
        EXPECT_EQ(Joined(Calls(run, {"meteo1.Flush", "superposition.Flush", "evapo.Flush", "snow.Flush",
                                     "interception.Flush", "silting.Flush", "irrigation.Flush", "unsat.Flush",
                                     "surface.Flush", "groundwater.Flush", "routing.Flush", "special.Flush",
                                     "assimilation.Flush"})),
                  Joined(flushed));
        EXPECT_EQ(Calls(run, {"routing.RouteStep"}).size(), 3u);
        EXPECT_NE(run.diag.Console().find("Ctrl-C: cancel the model? \n0 = no (continue)\n"), std::string::npos);
    }
    for (const char* answer : {"1", "x", "7", ""}) {
        // 1: this step is the last; anything but a digit 1 to 3 goes on.
        Script script;
        script.meteoSteps = {3};
        script.ctrlCAtStart = true;
        script.menuAnswer = answer;
        RecordedRun run(script);
        const bool cancel = std::string(answer) == "1";
        EXPECT_EQ(run.result, cancel ? 99 : 0) << answer;
        EXPECT_EQ(Calls(run, {"routing.RouteStep"}).size(), cancel ? 1u : 3u) << answer;
        // Cancelling works by making the current record the last one, so this call is the trace of
        // an accepted "1" and must be absent for the other answers.
        EXPECT_EQ(Calls(run, {"meteo1.SetDateToCurrentRecord"}).size(), cancel ? 1u : 0u) << answer;
        // Cancelling with the next interval does not flush within the run; the buffers are flushed
        // later in ClearMemory. During the run this call belongs to answer 3.
        EXPECT_TRUE(Calls(run, {"special.FlushAll"}).empty()) << answer;
    }
}

TEST(RunSequence, ACtrlCAfterTheStepsActionWasAgreedOpensTheMenuAtTheNextStep) {
    // Pressed while step 2 is dated: it must not read as the answer "cancel"
    // to a menu never shown; step 3 shows the menu, and "0" goes on.
    Script script;
    script.meteoSteps = {3};
    script.ctrlCAtStep = 2;
    script.menuAnswer = "0\n";
    RecordedRun run(script);
    EXPECT_EQ(run.result, 0);
    EXPECT_EQ(Calls(run, {"routing.RouteStep"}).size(), 3u);
    // No input was ended early, so the key press was not taken for a cancel.
    EXPECT_TRUE(Calls(run, {"meteo1.SetDateToCurrentRecord"}).empty());
    const std::string console = run.diag.Console();
    EXPECT_EQ(test::Occurrences(console, "Ctrl-C: cancel the model?"), 1) << console;
}

TEST(RunSequence, RoutingModeMakesOneStepOfTheModelsAlone) {
    Script script;
    script.meteoSteps = {3};
    script.routingMode = true;
    RecordedRun run(script);
    EXPECT_EQ(run.result, 0);
    EXPECT_TRUE(run.app->routingOnly);
    // No input, no grids of the day, no grid output: the routing model dates
    // the one step its (missing) former run gives.
    Log step = OneStep(false);
    // The routing mode makes no call to the configuration during the step, so its four entries are
    // removed from the regular sequence; the calls of the models stay in their usual order.
    std::erase_if(step, [](const std::string& call) { return call.rfind("config.", 0) == 0; });
    step.insert(step.begin(), "routing.GetCurrentDate");
    step.push_back("routing.ReadNextRecord");
    EXPECT_EQ(Joined(run.Run()), Joined(step));
}

TEST(RunSequence, AFailedConstructionReleasesTheModelsItMadeSilently) {
    Script script;
    script.meteoSteps = {1};
    // Without this section the groundwater model cannot be built, which stops init after
    // irrigation, unsaturated zone and surface routing have been made.
    RecordedRun run(script, "[groundwater_flow]");
    EXPECT_EQ(run.thrown, 17);
    const std::string console = run.diag.Console();
    EXPECT_NE(console.find("exceptions in ModellApplication::init() caught!"), std::string::npos);
    // Destroys the application and with it the models built so far. The console text was copied
    // before, so the last check can show that the release printed nothing. The log belongs to
    // RecordedRun and can still be read.
    run.app.reset();
    // Every model made before the failure, and only those, released itself
    // without a word after the failure was reported.
    Log released;
    for (const std::string& entry : run.log)
        if (entry.find(".DeleteModule") != std::string::npos || entry.find(".Shutdown") != std::string::npos)
            released.push_back(entry);
    // Groundwater, routing, special output and assimilation are absent because they were not made.
    // The unsaturated zone and surface routing come after the configuration here, unlike in a
    // regular shutdown, and both get append=0.
    EXPECT_EQ(Joined(released), Joined({"meteo1.DeleteModule", "tracers.DeleteModule", "superposition.DeleteModule",
                                        "precipitation.DeleteModule", "radiation.DeleteModule",
                                        "evapo.DeleteModule", "snow.DeleteModule", "interception.DeleteModule",
                                        "silting.DeleteModule", "irrigation.DeleteModule", "config.DeleteModule",
                                        "unsat.Shutdown append=0", "surface.Shutdown append=0"}));
    EXPECT_EQ(run.diag.Console(), console);
}

}  // namespace
}  // namespace fluvor
