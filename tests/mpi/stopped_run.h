// A run ended by SIGTERM (a batch system's time limit, kill, a shutdown) or
// SIGUSR1 (what mpirun passes on) while it runs: it ends with the step it is at, as after the Ctrl-C menu's answer
// "cancel with next interval", with exit code 99. Its statistics files hold
// every row up to that step, equal to the first rows of the run that is not
// stopped, and every file it wrote (the state at the end, the storage content
// file, the sums over the run, the last interval) equals, to the byte, the file
// of the run whose end date is that step. The coarse demo.
#pragma once

#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "mpi/input_end_run.h"
#include "mpi/split_run.h"
#include "mpi/station_outage.h"
#include "support/running_program.h"
#include "support/test_support.h"

namespace fluvor::test {

namespace stopped_detail {

// The data lines of a statistics file: after its three header lines, up to the
// efficiency block of a discharge file.
inline std::vector<std::string> DataLines(const std::filesystem::path& file) {
    std::vector<std::string> rows;
    if (!std::filesystem::exists(file)) return rows;
    const std::vector<std::string> lines = SplitLines(ReadFile(file.string()));
    for (std::size_t k = 3; k < lines.size() && lines[k].rfind("---", 0) != 0; ++k)
        if (!lines[k].empty()) rows.push_back(lines[k]);
    return rows;
}

// Hour, day and month of a data line ("YY\tMM\tDD\tHH...").
inline SplitDate DateOf(const std::string& line) {
    std::istringstream in(line);
    int year = 0;
    SplitDate d{};
    in >> year >> d.month >> d.day >> d.hour;
    return d;
}

}  // namespace stopped_detail

struct StopCase {
    const char* what;
    const char* control;
    // Starts the program in the run's directory.
    std::function<std::unique_ptr<RunningProgram>(const std::filesystem::path& dir)> start;
    // Sends the stop signal to the running program (or its processes).
    std::function<void(RunningProgram&)> terminate;
    // Runs a control file in a directory to its end (the runs compared with).
    std::function<RunResult(const std::filesystem::path&, const std::string&)> run;
    // The signal terminate sends, as the program names it.
    const char* signalName = "SIGTERM";
};

// The run goes from 1 January 00:00 to 20 January 23:00 and is stopped once
// its daily statistics (temp.sta, a row at the end of each model day) show two
// days on disk; its discharge statistics (Qstat.tab) have a row every step.
inline void CheckStoppedRun(const std::filesystem::path& basin, const StopCase& c) {
    namespace fs = std::filesystem;
    using stopped_detail::DataLines;
    SCOPED_TRACE(std::string(c.what) + ", " + c.signalName);
    const SplitDate start{0, 1, 1}, end{23, 20, 1};
    ScratchDir stopped("stopped"), uncut("uncut"), reference("reference");
    PrepareSplitRun(basin, stopped.path(), c.control, start, end, false, false, false, true);
    PrepareSplitRun(basin, uncut.path(), c.control, start, end, false, false, false, true);

    std::unique_ptr<RunningProgram> program = c.start(stopped.path());
    const fs::path daily = stopped.path() / "output" / "temp.sta";
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(GuardSeconds(600));
    while (DataLines(daily).size() < 2 && program->Alive() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_TRUE(program->Alive()) << "the run ended before it was stopped:\n" << program->seen;
    ASSERT_GE(DataLines(daily).size(), 2u) << "no two days on disk in time";
    c.terminate(*program);
    EXPECT_EQ(program->Wait(), 99) << program->seen;
    EXPECT_NE(program->seen.find(std::string(c.signalName) + " received: the run ends with this step"),
              std::string::npos)
        << program->seen;
    // The program ended by its own hand: its diagnostics file is closed.
    int diagnostics = 0;
    for (const auto& entry : fs::directory_iterator(stopped.path())) {
        const std::string name = entry.path().filename().string();
        if (name.rfind("Fluvor_Diag", 0) != 0 || !name.ends_with(".xml")) continue;
        ++diagnostics;
        EXPECT_TRUE(ReadFile(entry.path().string()).ends_with("</Diag>\n")) << name;
    }
    EXPECT_EQ(diagnostics, 1);

    // The step it stopped at: the last row of the discharge, before the end.
    const std::vector<std::string> steps = DataLines(stopped.path() / "output" / "Qstat.tab");
    ASSERT_FALSE(steps.empty());
    const SplitDate last = stopped_detail::DateOf(steps.back());
    EXPECT_LT(last.day, end.day);
    EXPECT_EQ(steps.size(), static_cast<std::size_t>((last.day - 1) * 24 + last.hour + 1));
    const std::size_t wholeDays = static_cast<std::size_t>(last.hour == 23 ? last.day : last.day - 1);
    EXPECT_EQ(DataLines(daily).size(), wholeDays);

    // Every statistics row up to that step, as the run not stopped has it.
    const RunResult u = c.run(uncut.path(), c.control);
    ASSERT_EQ(u.exitCode, 0) << u.output;
    int statistics = 0;
    for (const auto& entry : fs::directory_iterator(stopped.path() / "output")) {
        const std::string name = entry.path().filename().string();
        if (!name.ends_with(".sta") && name != "Qstat.tab") continue;
        ++statistics;
        const std::vector<std::string> rows = DataLines(entry.path());
        const std::vector<std::string> full = DataLines(uncut.path() / "output" / name);
        ASSERT_LE(rows.size(), full.size()) << name;
        EXPECT_TRUE(std::equal(rows.begin(), rows.end(), full.begin())) << name;
    }
    EXPECT_GT(statistics, 20);

    // Everything written at the end, as by the run that ends there.
    PrepareSplitRun(basin, reference.path(), c.control, start, last, false, false, false, true);
    const RunResult r = c.run(reference.path(), c.control);
    ASSERT_EQ(r.exitCode, 0) << r.output;
    int compared = 0;
    EXPECT_EQ(DifferentOutputs(stopped.path(), reference.path(), compared), std::vector<std::string>{});
    EXPECT_GT(compared, 50);
    bool storage = false;
    for (const auto& entry : fs::directory_iterator(stopped.path() / "output"))
        storage = storage || entry.path().filename().string().rfind("storage_content", 0) == 0;
    EXPECT_TRUE(storage) << "no storage content file";
}

// A stop while the run waits for its coupled partner ends the run with the
// step before, the last of the partner's day, and so does the state it hands
// on: its storage content files hold the station records of that step, not
// those taken for the step it waited at. A run continued from it whose first
// records have no value (a station feed that failed) repeats them, as the
// run continued from the run whose end date is that step does.
inline void CheckStopWhileWaitingForThePartner(const std::filesystem::path& basin, const StopCase& c) {
    SCOPED_TRACE(std::string(c.what) + ", " + c.signalName);
    const SplitDate start{0, 1, 1}, last{23, 1, 1}, next{0, 2, 1}, end{23, 2, 1};
    ScratchDir stopped("stopped"), ended("ended"), fromStopped("from-stopped"), fromEnded("from-ended");
    PrepareSplitRun(basin, stopped.path(), c.control, start, end, false);
    PrepareSplitRun(basin, ended.path(), c.control, start, last, false);
    // Coupled day by day, without grids to exchange: the partner hands over
    // the first day only.
    const std::string control = ReadFile(stopped.file(c.control)) +
                                "\n[ExternalCoupling]\n1\npartner.sem\n0\nD\n60\n0\n0\n0\ninform.sem\nReady\n";
    WriteFile(stopped.file(c.control), control);
    WriteFile(stopped.file("partner.sem"), "Command=Continue;\n");
    constexpr const char* kWaiting = "waiting for external synchronisation file partner.sem";
    std::unique_ptr<RunningProgram> program = c.start(stopped.path());
    ASSERT_TRUE(program->WaitFor(kWaiting)) << program->seen;
    ASSERT_TRUE(program->WaitFor(kWaiting, program->seen.find(kWaiting) + 1)) << program->seen;
    c.terminate(*program);
    // A wait the signal does not end would hold the test for ever.
    ASSERT_EQ(program->Wait(std::chrono::seconds(120)), 99) << program->seen;
    ASSERT_EQ(ReadFile(stopped.file("inform.sem_Done")), "Command=Finish;");
    const RunResult r = c.run(ended.path(), c.control);
    ASSERT_EQ(r.exitCode, 0) << r.output;
    int compared = 0;
    EXPECT_EQ(DifferentOutputs(stopped.path(), ended.path(), compared), std::vector<std::string>{});
    EXPECT_GT(compared, 50);

    // The continued runs: every meteorological station fails for the first
    // three hours.
    for (const auto& [dir, from] : {std::pair{&fromStopped, &stopped}, std::pair{&fromEnded, &ended}}) {
        PrepareSplitRun(basin, dir->path(), c.control, next, end, true);
        CarryState(from->path(), dir->path());
        for (const char* input : {"temperature", "precipitation", "air_humidity", "wind_speed", "global_radiation"}) {
            const std::string file = dir->file(std::string("stations/") + input + ".dat");
            WriteFile(file, WithOutage(ReadFile(file), next, 3, false));
        }
        const RunResult continued = c.run(dir->path(), c.control);
        ASSERT_EQ(continued.exitCode, 0) << continued.output;
    }
    EXPECT_EQ(DifferentOutputs(fromStopped.path(), fromEnded.path(), compared), std::vector<std::string>{});
    EXPECT_GT(compared, 50);
}

}  // namespace fluvor::test
