// Shared by the benchmarks: a scratch directory and a silent diagnostics writer
// for one benchmark run.
#pragma once

#include <filesystem>
#include <ostream>
#include <string>

#include <unistd.h>

#include "framework/diag_writer.h"

namespace fluvor::bench {

// The demo's generator, which scales the demo basin up for the benchmarks.
inline std::string DemoGenerator() { return std::string(FLUVOR_SOURCE_DIR) + "/examples/demo/generate.py"; }

class Scratch {
public:
    explicit Scratch(const std::string& tag)
        : dir(std::filesystem::temp_directory_path() / ("fluvor-" + tag + "-" + std::to_string(::getpid()))),
          diag(MakeDir(dir) + "/diag.xml", 0, &silent) {}
    ~Scratch() {
        std::error_code ignored;
        std::filesystem::remove_all(dir, ignored);
    }
    std::string File(const std::string& name) const { return (dir / name).string(); }
    fluvor::DiagWriter* Diag() { return &diag; }

private:
    static std::string MakeDir(const std::filesystem::path& p) {
        std::filesystem::create_directories(p);
        return p.string();
    }
    std::filesystem::path dir;
    std::ostream silent{nullptr};
    fluvor::DiagWriter diag;
};

}  // namespace fluvor::bench
