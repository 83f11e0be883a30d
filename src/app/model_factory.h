// Makes the configuration and the model objects of a run. The program uses
// this class as it stands; a test derives from it to hand the application
// models of its own (derived from the real classes) and so observe every call.
// Each operation passes its arguments to the constructor unchanged; a failing
// constructor reports through errorCode or by throwing its int code.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "app/model_classes.h"
#include "framework/module_context.h"
#include "routing/reservoir_list.h"
#include "unsatzone/unsatzonmodellklasse.h"

namespace fluvor {

// A forward declaration is enough here because the links are only passed on through a pointer to a
// vector of pointers. The unsaturated-zone header, in contrast, has to be included in full for its
// nested type LinkCellLists.
class RiverLink;

// Every operation hands over a sole owner, typed as the real class, so an override can return an
// object of a derived class. Since failure may be reported through errorCode alone, a returned
// object is no proof of success: check the code after each call as well as catching a thrown int.
class ModelFactory {
public:
    // ModellApplication holds its factory as a unique_ptr to this base, so a test's derived
    // factory is destroyed through it.
    virtual ~ModelFactory() = default;

    // Takes the writer and control file directly where the other operations take a ModuleContext.
    // soilModelVariant is 1 for TOPMODEL and 2 for Richards.
    virtual std::unique_ptr<defaultini> MakeConfiguration(int& errorCode, DiagWriter* writer,
                                                          const std::string& controlFile,
                                                          StatisticsRegistryEntry* registry, int capacity,
                                                          int soilModelVariant, GridTable* table);
    // Makes one input per call. ModellApplication keeps its inputs as raw pointers, so ownership
    // has to be released from the returned pointer when it is stored there.
    virtual std::unique_ptr<meteointerpol> MakeMeteoInput(int& errorCode, const ModuleContext& context,
                                                          StatisticsRegistryEntry* registry, int capacity,
                                                          const std::string& variableName, int gridIndex);
    // Both tracer arguments are references that the constructor can set, whereas MakeRouting takes
    // them by value. Call this first, or routing receives the values from before, which in
    // ModellApplication start as 0 and null.
    virtual std::unique_ptr<tracer_ini_class> MakeTracerSettings(int& errorCode, const ModuleContext& context,
                                                                 int& tracerCount, TracerSpec*& tracerSettings);
    // regionRank arrives as a bare pointer without a length, so the caller must keep the array
    // consistent with the two region numbers passed beside it.
    virtual std::unique_ptr<RegionalSuperposition> MakeRegionalSuperposition(
        int& errorCode, const ModuleContext& context, StatisticsRegistryEntry* registry, int capacity,
        const std::string& section, int regionCount, int maxRegionCode, const int* regionRank);
    // The inputs are counted from 1 and entry 0 is none, so three inputs need an array of four
    // pointers. The const protects the pointers in the array, not the inputs they point to.
    virtual std::unique_ptr<precicorrclass> MakePrecipitationCorrection(int& errorCode, const ModuleContext& context,
                                                                        meteointerpol* const* inputs,
                                                                        const std::string* inputNames,
                                                                        int inputCount);
    virtual std::unique_ptr<expokorrklasse> MakeRadiationCorrection(int& errorCode, const ModuleContext& context,
                                                                    StatisticsRegistryEntry* registry, int capacity,
                                                                    const std::string& section);
    virtual std::unique_ptr<verdunstungsmodellklasse> MakeEvapotranspiration(int& errorCode,
                                                                             const ModuleContext& context,
                                                                             StatisticsRegistryEntry* registry,
                                                                             int capacity, const std::string& section);
    virtual std::unique_ptr<schneemodellklasse> MakeSnow(int& errorCode, const ModuleContext& context,
                                                         StatisticsRegistryEntry* registry, int capacity,
                                                         const std::string& section);
    virtual std::unique_ptr<interzeptionsmodellklasse> MakeInterception(int& errorCode, const ModuleContext& context,
                                                                        StatisticsRegistryEntry* registry,
                                                                        int capacity, const std::string& section);
    virtual std::unique_ptr<siltingupclass> MakeSiltingUp(int& errorCode, const ModuleContext& context,
                                                          StatisticsRegistryEntry* registry, int capacity,
                                                          const std::string& section);
    // The links stay the property of the configuration; the vector only refers to them.
    virtual std::unique_ptr<unsatzonmodellklasse> MakeUnsatZone(
        int& errorCode, const ModuleContext& context, StatisticsRegistryEntry* registry, int capacity,
        const std::string& section, const std::vector<RiverLink*>* riverLinks,
        const unsatzonmodellklasse::LinkCellLists* cellsInRegionByLink,
        const unsatzonmodellklasse::LinkCellLists* cellsOfLinksByRegion, int subStepCount);
    virtual std::unique_ptr<surfaceroutingclass> MakeSurfaceRouting(int& errorCode, const ModuleContext& context,
                                                                    StatisticsRegistryEntry* registry, int capacity,
                                                                    const std::string& section, int subStepCount);
    virtual std::unique_ptr<irrigationclass> MakeIrrigation(int& errorCode, const ModuleContext& context,
                                                            StatisticsRegistryEntry* registry, int capacity,
                                                            const std::string& section);
    virtual std::unique_ptr<gwflowclass> MakeGroundwater(int& errorCode, const ModuleContext& context,
                                                         StatisticsRegistryEntry* registry, int capacity,
                                                         const std::string& section, int subStepCount);
    // The tracer count and array must already be final here, since later changes to the caller's
    // variables do not reach this call.
    virtual std::unique_ptr<abflussmodellklasse> MakeRouting(int& errorCode, const ModuleContext& context,
                                                             StatisticsRegistryEntry* registry, int capacity,
                                                             const std::string& section, int tracerCount,
                                                             TracerSpec* tracerSettings, int readStatesFlag);
    // Here and in MakeDataAssimilation the context comes before errorCode, the reverse of the
    // other operations. An override has to keep that order; marking it override makes the compiler
    // reject a mismatch that would otherwise leave the base version in use.
    virtual std::unique_ptr<SpecialOutputClass> MakeSpecialOutput(const ModuleContext& context, int& errorCode,
                                                                  int subStepCount);
    // The reservoir list is read-only through its pointer, but the lake cell counts are passed as
    // writable memory.
    virtual std::unique_ptr<data_assimilation> MakeDataAssimilation(const ModuleContext& context, int& errorCode,
                                                                    int subStepCount, const ReservoirList* reservoirs,
                                                                    std::int64_t* lakeCellsPerMPIRank);
};

}  // namespace fluvor
