/*
 * Builds the parts of a run on the heap and hands them over as unique_ptr, so the construction
 * code has one place to ask for them. Each method passes its arguments on, unchanged and in the
 * same order, to a single constructor; the methods share no state and do not check the result. A
 * failure comes back through errorCode, which the caller sets to 0 beforehand and tests after
 * storing the object. The order of calls is therefore the caller's duty: later calls take counts,
 * grids and pointers that earlier objects supplied.
 */
#include "app/model_factory.h"

#include "app/data_assimilation.h"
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

namespace fluvor {

// Takes no ModuleContext because none can be filled yet: ContextFor copies settings.context, which
// the caller gets from this very object through GetModelSettings. controlFile may be empty; with
// argc 2, index 1 yields argv[1], but index 0 yields "".
std::unique_ptr<defaultini> ModelFactory::MakeConfiguration(int& errorCode, DiagWriter* writer,
                                                            const std::string& controlFile,
                                                            StatisticsRegistryEntry* registry, int capacity,
                                                            int soilModelVariant, GridTable* table) {
    // make_unique forwards errorCode as an lvalue, so a constructor taking int& writes straight
    // into the caller's variable. Passing a copy here would hide the failure from ThrowIfFailed.
    return std::make_unique<defaultini>(errorCode, writer, controlFile, registry, capacity, soilModelVariant, table);
}

// gridIndex is a grid-table entry the caller has found unnamed, searching upwards from 1: with
// entries 1 to 4 named, it passes 5. The caller releases the returned pointer into its meteo array
// before testing errorCode, so an input that reports a failure is still deleted by the
// application's destructor.
std::unique_ptr<meteointerpol> ModelFactory::MakeMeteoInput(int& errorCode, const ModuleContext& context,
                                                            StatisticsRegistryEntry* registry, int capacity,
                                                            const std::string& variableName, int gridIndex) {
    return std::make_unique<meteointerpol>(errorCode, context, registry, capacity, variableName, gridIndex);
}

// Both tracerCount and tracerSettings are references, the second to a pointer, so the constructor
// can set the caller's own variables. The same two variables later go into CreateTracerGrids and
// MakeRouting, hence the call comes before these.
std::unique_ptr<tracer_ini_class> ModelFactory::MakeTracerSettings(int& errorCode, const ModuleContext& context,
                                                                   int& tracerCount, TracerSpec*& tracerSettings) {
    return std::make_unique<tracer_ini_class>(errorCode, context, tracerCount, tracerSettings);
}

// The last three arguments describe the regions together. regionCount and maxRegionCode are
// neighbouring ints, so swapping them would compile without a complaint.
std::unique_ptr<RegionalSuperposition> ModelFactory::MakeRegionalSuperposition(
    int& errorCode, const ModuleContext& context, StatisticsRegistryEntry* registry, int capacity,
    const std::string& section, int regionCount, int maxRegionCode, const int* regionRank) {
    return std::make_unique<RegionalSuperposition>(errorCode, context, registry, capacity, section, regionCount,
                                                   maxRegionCode, regionRank);
}

// inputs is filled from index 1, with a null pointer in slot 0: an inputCount of 3 means four
// slots, of which 1 to 3 hold inputs. In routing-only mode the count is 0 and the lone slot is
// null. inputNames may be null when the settings carry no names.
std::unique_ptr<precicorrclass> ModelFactory::MakePrecipitationCorrection(int& errorCode,
                                                                          const ModuleContext& context,
                                                                          meteointerpol* const* inputs,
                                                                          const std::string* inputNames,
                                                                          int inputCount) {
    return std::make_unique<precicorrclass>(errorCode, context, inputs, inputNames, inputCount);
}

std::unique_ptr<expokorrklasse> ModelFactory::MakeRadiationCorrection(int& errorCode, const ModuleContext& context,
                                                                      StatisticsRegistryEntry* registry, int capacity,
                                                                      const std::string& section) {
    return std::make_unique<expokorrklasse>(errorCode, context, registry, capacity, section);
}

// Has no sub-step count, since the caller reads that number later and supplies it through
// SetSubSteps.
std::unique_ptr<verdunstungsmodellklasse> ModelFactory::MakeEvapotranspiration(int& errorCode,
                                                                               const ModuleContext& context,
                                                                               StatisticsRegistryEntry* registry,
                                                                               int capacity,
                                                                               const std::string& section) {
    return std::make_unique<verdunstungsmodellklasse>(errorCode, context, registry, capacity, section);
}

std::unique_ptr<schneemodellklasse> ModelFactory::MakeSnow(int& errorCode, const ModuleContext& context,
                                                           StatisticsRegistryEntry* registry, int capacity,
                                                           const std::string& section) {
    return std::make_unique<schneemodellklasse>(errorCode, context, registry, capacity, section);
}

// Called after MakeSnow: for a method number of 11 or more the caller copies transzone and T0R
// from the snow model into the new object; for 10 it does not.
std::unique_ptr<interzeptionsmodellklasse> ModelFactory::MakeInterception(int& errorCode,
                                                                          const ModuleContext& context,
                                                                          StatisticsRegistryEntry* registry,
                                                                          int capacity, const std::string& section) {
    return std::make_unique<interzeptionsmodellklasse>(errorCode, context, registry, capacity, section);
}

std::unique_ptr<siltingupclass> ModelFactory::MakeSiltingUp(int& errorCode, const ModuleContext& context,
                                                            StatisticsRegistryEntry* registry, int capacity,
                                                            const std::string& section) {
    return std::make_unique<siltingupclass>(errorCode, context, registry, capacity, section);
}

// The link vector and both cell lists are passed by address and stay the caller's. The links
// themselves belong to the configuration, which must have been read before, as must subStepCount.
std::unique_ptr<unsatzonmodellklasse> ModelFactory::MakeUnsatZone(
    int& errorCode, const ModuleContext& context, StatisticsRegistryEntry* registry, int capacity,
    const std::string& section, const std::vector<RiverLink*>* riverLinks,
    const unsatzonmodellklasse::LinkCellLists* cellsInRegionByLink,
    const unsatzonmodellklasse::LinkCellLists* cellsOfLinksByRegion, int subStepCount) {
    return std::make_unique<unsatzonmodellklasse>(errorCode, context, registry, capacity, section, riverLinks,
                                                  cellsInRegionByLink, cellsOfLinksByRegion, subStepCount);
}

std::unique_ptr<surfaceroutingclass> ModelFactory::MakeSurfaceRouting(int& errorCode, const ModuleContext& context,
                                                                      StatisticsRegistryEntry* registry, int capacity,
                                                                      const std::string& section, int subStepCount) {
    return std::make_unique<surfaceroutingclass>(errorCode, context, registry, capacity, section, subStepCount);
}

// The caller takes the geometry in context from the unsaturated zone, which must exist by then:
// given a null pointer, ContextFor keeps the run's own grid without reporting an error.
std::unique_ptr<irrigationclass> ModelFactory::MakeIrrigation(int& errorCode, const ModuleContext& context,
                                                              StatisticsRegistryEntry* registry, int capacity,
                                                              const std::string& section) {
    return std::make_unique<irrigationclass>(errorCode, context, registry, capacity, section);
}

std::unique_ptr<gwflowclass> ModelFactory::MakeGroundwater(int& errorCode, const ModuleContext& context,
                                                           StatisticsRegistryEntry* registry, int capacity,
                                                           const std::string& section, int subStepCount) {
    return std::make_unique<gwflowclass>(errorCode, context, registry, capacity, section, subStepCount);
}

// Tracers enter through the constructor here, not through a later CreateTracerGrids call as in the
// soil or snow model. readStatesFlag is the soil model's read flag, but 0 in routing-only mode,
// whatever that flag says.
std::unique_ptr<abflussmodellklasse> ModelFactory::MakeRouting(int& errorCode, const ModuleContext& context,
                                                               StatisticsRegistryEntry* registry, int capacity,
                                                               const std::string& section, int tracerCount,
                                                               TracerSpec* tracerSettings, int readStatesFlag) {
    return std::make_unique<abflussmodellklasse>(errorCode, context, registry, capacity, section, tracerCount,
                                                 tracerSettings, readStatesFlag);
}

std::unique_ptr<SpecialOutputClass> ModelFactory::MakeSpecialOutput(const ModuleContext& context, int& errorCode,
                                                                    int subStepCount) {
    return std::make_unique<SpecialOutputClass>(context, errorCode, subStepCount);
}

// lakeCellsPerMPIRank is null when the routing model's lakeSwitch is 0; otherwise it points into
// an array the routing model owns. Both it and the reservoir list are taken from the routing model
// first, so this call follows MakeRouting.
std::unique_ptr<data_assimilation> ModelFactory::MakeDataAssimilation(const ModuleContext& context, int& errorCode,
                                                                      int subStepCount,
                                                                      const ReservoirList* reservoirs,
                                                                      std::int64_t* lakeCellsPerMPIRank) {
    return std::make_unique<data_assimilation>(context, errorCode, subStepCount, reservoirs, lakeCellsPerMPIRank);
}

}  // namespace fluvor
