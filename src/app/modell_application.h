// The model run of one control file: built by init, stepped by run, taken down by
// ClearMemory. The process models join in as their subsystems land; until then the
// application checks its control file and reports that no model run exists.
#pragma once

#include <array>
#include <csignal>
#include <string>

namespace fluvor {

class DiagWriter;

class ModellApplication {
public:
    ModellApplication() = default;
    ~ModellApplication() = default;

    // Builds the model for the control file argv[index]. Throws an int code.
    void init(DiagWriter* writer, int argc, char** argv, int index);
    // Runs the time loop; returns the final pending action (0 after a normal end).
    int run();
    // Flushes statistics, writes state files, removes the models.
    void ClearMemory();

    // 0 nothing, 1 Ctrl-C pressed or "Finish" commanded, 2 stop now, 3 flush
    // buffers, 99 the run was stopped at this step by request. Written by the
    // SIGINT handler, hence sig_atomic_t.
    volatile std::sig_atomic_t pendingAction = 0;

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

private:
    DiagWriter* writer = nullptr;
    std::string controlFile;
};

}  // namespace fluvor
