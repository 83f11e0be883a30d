// Runs that must end alike: a run whose station files end at a step before
// its end date, or lack the record of its end hour, ends as the run whose end
// date is that step, and writes the same files to the byte (the state at the
// end, the sums and means over the run, the last interval of every output).
// The coarse demo, every state written at the end of the run.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <utility>
#include <string>
#include <vector>

#include "mpi/split_run.h"
#include "support/test_support.h"

namespace fluvor::test {

// Drops every record after the one stamped last ("2025 01 16 11") from the
// station files of dir whose names are given (every file of stations/ when
// none is given).
inline void CutStationFiles(const std::filesystem::path& dir, const std::string& last,
                            const std::vector<std::string>& names = {}) {
    int cut = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir / "stations")) {
        const std::string name = entry.path().filename().string();
        if (!names.empty() && std::find(names.begin(), names.end(), name) == names.end()) continue;
        std::string text = ReadFile(entry.path().string());
        const std::size_t at = text.find("\n" + last + " ");
        if (at == std::string::npos) continue;
        text.resize(text.find('\n', at + 1) + 1);
        WriteFile(entry.path().string(), text);
        ++cut;
    }
    ASSERT_GT(cut, 0) << last;
}

// The files below output/ of two runs that differ: in bytes, or written by
// one run only. Counts the files compared.
inline std::vector<std::string> DifferentOutputs(const std::filesystem::path& a, const std::filesystem::path& b,
                                                 int& compared) {
    namespace fs = std::filesystem;
    std::vector<std::string> differ;
    compared = 0;
    for (const auto& [from, to] : {std::pair{a, b}, std::pair{b, a}})
        for (const auto& entry : fs::recursive_directory_iterator(from / "output")) {
            if (!entry.is_regular_file()) continue;
            const fs::path rel = fs::relative(entry.path(), from / "output");
            if (!fs::exists(to / "output" / rel)) {
                differ.push_back(rel.string() + " (in " + from.filename().string() + " only)");
            } else if (from == a) {
                ++compared;
                if (ReadFile(entry.path().string()) != ReadFile((to / "output" / rel).string()))
                    differ.push_back(rel.string());
            }
        }
    return differ;
}

// A run whose inputs end early against the run that ends where they do.
struct EarlyEnd {
    const char* what;
    const char* control;
    SplitDate start, end;
    // The last record the station files keep ("2025 01 16 11"), and the
    // files cut (all when empty).
    const char* lastRecord;
    std::vector<std::string> cutFiles;
    // The end date of the run to compare with.
    SplitDate reference;
    // The start of the WARNING of the run with the cut files.
    const char* warning;
};

// Runs both in copies of basin (run: a control file in a directory) and
// compares what they wrote.
inline void CheckEarlyEnd(const std::filesystem::path& basin, const EarlyEnd& e,
                          const std::function<RunResult(const std::filesystem::path&, const std::string&)>& run) {
    SCOPED_TRACE(e.what);
    ScratchDir cut("cut"), reference("reference");
    PrepareSplitRun(basin, cut.path(), e.control, e.start, e.end, false, false, false, true);
    PrepareSplitRun(basin, reference.path(), e.control, e.start, e.reference, false, false, false, true);
    CutStationFiles(cut.path(), e.lastRecord, e.cutFiles);
    const RunResult r = run(cut.path(), e.control);
    ASSERT_EQ(r.exitCode, 0) << r.output;
    // A WARNING is an entry of level 2.
    EXPECT_NE(Diagnostics(cut.path()).find(std::string("level=\"2\" description= \"") + e.warning),
              std::string::npos)
        << e.warning;
    const RunResult s = run(reference.path(), e.control);
    ASSERT_EQ(s.exitCode, 0) << s.output;
    int compared = 0;
    EXPECT_EQ(DifferentOutputs(cut.path(), reference.path(), compared), std::vector<std::string>{});
    EXPECT_GT(compared, 50);
}

}  // namespace fluvor::test
