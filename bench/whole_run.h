// One whole run of a generated basin inside the benchmark's process.
#pragma once

#include <filesystem>
#include <string>

#include "app/modell_application.h"
#include "framework/diag_writer.h"

namespace fluvor::bench {

// Runs dir/<control> from dir at the thread count already set; its timings
// go to timings. Returns 0, or the code the run ended with.
inline int RunBasin(const std::string& dir, DiagWriter* diag, RunTimings& timings,
                    const std::string& controlName = "demo.ctl") {
    const auto home = std::filesystem::current_path();
    std::filesystem::current_path(dir);
    ModellApplication app;
    std::string program = "fluvorvzo64";
    std::string control = controlName;
    char* argv[] = {program.data(), control.data(), nullptr};
    int failed = 0;
    try {
        app.init(diag, 2, argv, 1);
        app.run();
        app.ClearMemory();
    } catch (int code) {
        failed = code;
    }
    timings = app.timings;
    std::filesystem::current_path(home);
    return failed;
}

}  // namespace fluvor::bench
