// The tracer settings of a run: the substances the water carries, read from
// [substance_transport] once after the configuration. Every process model
// receives the count and the array.
#pragma once

#include <string>
#include <vector>

#include "framework/model_object.h"
#include "framework/module_context.h"

namespace fluvor {

struct TracerSpec {
    // First three characters of the name, lower case, padded with '_'.
    std::string name;
    int radioactive = 0;
    int evaporating = 0;
    double minConc = 0;
    double maxConc = 0;
    // Days; -9999 when not radioactive.
    double halfTime = -9999;
    double gwIni = 0;
    double soilIni = 0;
    // Share left after one time step.
    double decayFactor = 0;
    double spare = 0;
    std::string path;
    std::string statExt;
    std::string gridExt;
    int statCode = 0;
    int gridCode = 0;
};

class tracer_ini_class : public modelobject {
public:
    static constexpr int kMaxTracers = 9;

    // errorCode 0 on success, else the exit code of the failure (103 for an
    // unexpected one). The section is required; on success tracerCountOut and
    // tracerSpecsOut (entries 1..count, none without tracers) are filled.
    tracer_ini_class(int& errorCode, const ModuleContext& context, int& tracerCountOut,
                     TracerSpec*& tracerSpecsOut);
    ~tracer_ini_class() override = default;

    void DeleteModule() override;

    int tracerCount = 0;
    // Entry 0 unused.
    std::vector<TracerSpec> tracerSpecs;

private:
    void ReadSection();
};

}  // namespace fluvor
