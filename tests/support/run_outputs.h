// What a run wrote, for tests that compare two runs of one basin byte for
// byte: every file below the run's directory that is no input, by relative
// name. The diagnostics and the model log carry the time of the run and are
// left out.
#pragma once

#include <filesystem>
#include <map>
#include <string>

#include "support/test_support.h"

namespace fluvor::test {

// The files below dir by relative name (contents left empty): the inputs a
// run starts from.
inline std::map<std::string, std::string> FileNames(const std::filesystem::path& dir) {
    std::map<std::string, std::string> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir))
        if (entry.is_regular_file()) files[std::filesystem::relative(entry.path(), dir).string()] = "";
    return files;
}

// The files below dir that are not among inputs, with their contents.
inline std::map<std::string, std::string> RunOutputs(const std::filesystem::path& dir,
                                                     const std::map<std::string, std::string>& inputs) {
    std::map<std::string, std::string> outputs;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir)) {
        if (!entry.is_regular_file()) continue;
        const std::string name = std::filesystem::relative(entry.path(), dir).string();
        const std::string base = entry.path().filename().string();
        if (inputs.count(name) || base.rfind("Fluvor_Diag", 0) == 0 || base.rfind("modell_", 0) == 0) continue;
        outputs[name] = ReadFile(entry.path().string());
    }
    return outputs;
}

// One line per file that differs, is missing from outputs or was written
// only there; empty when the runs wrote the same.
inline std::string OutputDifferences(const std::map<std::string, std::string>& expected,
                                     const std::map<std::string, std::string>& outputs) {
    std::string differences;
    for (const auto& [name, content] : expected) {
        const auto found = outputs.find(name);
        if (found == outputs.end())
            differences += name + " not written\n";
        else if (found->second != content)
            differences += name + " differs\n";
    }
    for (const auto& [name, content] : outputs)
        if (!expected.count(name)) differences += name + " written only in this run\n";
    return differences;
}

}  // namespace fluvor::test
