// The handshake files of the external coupling: the command words of the
// partner's semaphore file and the inform file written through a rename.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <future>
#include <string>
#include <thread>

#include "app/modell_application.h"
#include "app/signal_handlers.h"
#include "support/test_support.h"
#include "support/time_limit.h"
#include "unit/framework/diag_capture.h"

namespace fluvor {
namespace {

using test::ReadFile;
using test::WriteFile;

TEST(ExternalSync, CommandWordsSetThePendingAction) {
    struct Case {
        const char* firstLine;
        int action;
    };
    for (const Case c : {Case{"Command=SaveAndContinue;", 3}, Case{"Command=Continue;", 0}, Case{"Command=Finish;", 1},
                         Case{"Command=StopWithoutSaving;", 2},
                         // Continue is looked for before Finish.
                         Case{"x Command=Continue_and_Finish rest", 0},
                         // Unknown words, lower case and a missing key change nothing.
                         Case{"Command=finish;", 7}, Case{"Finish", 7}, Case{"Command= Finish", 7}}) {
        test::DiagCapture diag;
        const std::string path = diag.dir.file("partner.sem");
        WriteFile(path, std::string(c.firstLine) + "\nCommand=Finish;\n");
        ModellApplication app;
        app.pendingAction = 7;
        EXPECT_EQ(app.WaitForFile(path, 0), 1);
        EXPECT_EQ(app.pendingAction, c.action) << c.firstLine;
        // The file stays: the coupling deletes it after reading the grids.
        EXPECT_TRUE(std::filesystem::exists(path));
    }
    // A device without line ends is read no further than a first line could
    // reach, and holds no command.
    ModellApplication app;
    app.pendingAction = 7;
    EXPECT_EQ(app.WaitForFile("/dev/zero", 0), 1);
    EXPECT_EQ(app.pendingAction, 7);
}

TEST(ExternalSync, CtrlCWhileWaitingAsksWhetherToCancel) {
    struct Case {
        const char* answer;
        int thrown;
        int action;
        const char* command = "no command";
    };
    // 2 cancels at once; 0, 1 and 3 wait on (1 and 3 are carried out after
    // the wait, also when the partner says go on); anything above 3 counts
    // as 0. The partner's command stops at once before a choice, and ends
    // the run before a flush.
    for (const Case c : {Case{"2\n", 98, 2}, Case{" 0\n", 0, 0}, Case{"1\n", 0, 1}, Case{"3\n", 0, 3}, Case{"7\n", 0, 0},
                         Case{"1\n", 0, 1, "Command=Continue;"}, Case{"3\n", 0, 3, "Command=Continue;"},
                         Case{"1\n", 0, 1, "Command=SaveAndContinue;"}, Case{"3\n", 0, 1, "Command=Finish;"},
                         Case{"1\n", 0, 2, "Command=StopWithoutSaving;"}, Case{"0\n", 0, 3, "Command=SaveAndContinue;"}}) {
        test::DiagCapture diag;
        const std::string path = diag.dir.file("partner.sem");
        WriteFile(diag.dir.file("answer.txt"), c.answer);
        ASSERT_NE(std::freopen(diag.dir.file("answer.txt").c_str(), "r", stdin), nullptr);
        ModellApplication app;
        app.writer = &diag.writer;
        app.ctrlCPressed = 1;
        // The partner's file comes while the program waits.
        std::thread partner([&] {
            if (c.thrown != 0) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            WriteFile(path, std::string(c.command) + "\n");
        });
        int thrown = 0;
        try {
            EXPECT_EQ(app.WaitForFile(path, 0), 1);
        } catch (int code) {
            thrown = code;
        }
        partner.join();
        EXPECT_EQ(thrown, c.thrown) << c.answer;
        EXPECT_EQ(app.pendingAction, c.action) << c.answer << c.command;
        // The menu offers every choice it takes.
        EXPECT_NE(diag.Console().find("Ctrl-C pressed while waiting for " + path +
                                      "\nCancel the model? \n0 = no (continue)\n1 = cancel with next interval "
                                      "(writing all grids and buffers)\n2 = cancel now without saving buffers!\n"
                                      "3 = flush buffers and go on\n"),
                  std::string::npos)
            << diag.Console();
        app.writer = nullptr;
    }
}

// A stop pending when the wait begins (a stop signal or the menu's "cancel
// with next interval" seen at the step's start) is not undone by the
// partner's command to go on; its command to stop at once still stops.
TEST(ExternalSync, AStopPendingWhenTheWaitBeginsOutlastsThePartnersCommand) {
    struct Case {
        const char* command;
        int action;
    };
    for (const Case c : {Case{"Command=Continue;", 1}, Case{"Command=SaveAndContinue;", 1}, Case{"Command=Finish;", 1},
                         Case{"Command=StopWithoutSaving;", 2}}) {
        test::DiagCapture diag;
        const std::string path = diag.dir.file("partner.sem");
        WriteFile(path, std::string(c.command) + "\n");
        ModellApplication app;
        app.pendingAction = 1;
        EXPECT_EQ(app.WaitForFile(path, 0), 1);
        EXPECT_EQ(app.pendingAction, c.action) << c.command;
    }
}

// A partner that never answers holds no stop off: a stop signal ends the
// wait without the file.
TEST(ExternalSync, AStopSignalEndsTheWaitForAFileThatNeverComes) {
    test::DiagCapture diag;
    ModellApplication app;
    app.writer = &diag.writer;
    const std::string path = diag.dir.file("partner.sem");
    std::thread signal([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        StopRequested.store(SIGUSR1);
    });
    auto waited = std::async(std::launch::async, [&] { return app.WaitForFile(path, 0); });
    // A wait the signal does not end would hold the test for ever: the file
    // comes after a time limit, and the wait ends without the signal.
    if (waited.wait_for(std::chrono::seconds(test::GuardSeconds(30))) == std::future_status::timeout) {
        ADD_FAILURE() << "the stop signal did not end the wait";
        WriteFile(path, "Command=Continue;\n");
    }
    EXPECT_EQ(waited.get(), 0);
    signal.join();
    StopRequested.store(0);
    EXPECT_NE(diag.Console().find("SIGUSR1 received while waiting for " + path +
                                  ": the run ends with the step before, writing all grids and buffers"),
              std::string::npos)
        << diag.Console();
    app.writer = nullptr;
}

TEST(ExternalSync, InformFileReplacesTheTargetWholeAndReportsFailures) {
    test::DiagCapture diag;
    ModellApplication app;
    app.writer = &diag.writer;
    const std::string target = diag.dir.file("inform.sem");
    WriteFile(target, "an older and longer content");
    app.WriteSemaphoreFile(target, "Command=Finish;");
    EXPECT_EQ(ReadFile(target), "Command=Finish;");
    // Nothing is left beside it.
    int files = 0;
    for ([[maybe_unused]] const auto& f : std::filesystem::directory_iterator(diag.dir.path())) ++files;
    EXPECT_EQ(files, 2);  // the target and the diagnostics file

    // A partner never told would wait for ever: a file that cannot be
    // written ends the run with 1001, naming it.
    EXPECT_EQ(test::ThrownCode([&] { app.WriteSemaphoreFile(diag.dir.file("no/such/dir/inform.sem"), "Ready"); }),
              1001);
    EXPECT_NE(diag.Console().find("cannot create a temporary file for the semaphore file " +
                                  diag.dir.file("no/such/dir/inform.sem")),
              std::string::npos)
        << diag.Console();
    // A target that cannot be replaced (a directory): the same, and the
    // temporary file is gone.
    std::filesystem::create_directory(diag.dir.file("taken"));
    EXPECT_EQ(test::ThrownCode([&] { app.WriteSemaphoreFile(diag.dir.file("taken"), "Ready"); }), 1001);
    EXPECT_NE(diag.Console().find("to the semaphore file " + diag.dir.file("taken")), std::string::npos)
        << diag.Console();
    files = 0;
    for ([[maybe_unused]] const auto& f : std::filesystem::directory_iterator(diag.dir.path())) ++files;
    EXPECT_EQ(files, 3);
    app.writer = nullptr;
}

}  // namespace
}  // namespace fluvor
