// The tracer settings of a run: the substances the water carries, read from
// [substance_transport] once after the configuration. Every process model
// receives the count and the array.
#pragma once

#include <string>
#include <vector>

#include "framework/model_object.h"
#include "framework/module_context.h"
#include "framework/tracer_settings.h"

namespace fluvor {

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
    // One tracer line into spec; fails with 56 naming tracer i.
    // place: where line stands in the control file (ControlFilePlace).
    void ReadTracerLine(int i, const std::string& line, TracerSpec& spec, const std::string& place);
};

}  // namespace fluvor
