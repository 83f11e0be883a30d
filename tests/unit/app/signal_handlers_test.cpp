/*
 * Sends real signals to the test process and checks what the handlers leave behind: fields of the
 * application that RunningApplication points to, text on stdout and the disposition the system
 * then reports. The fixture tests set that pointer, arm a handler, start capturing stdout and then
 * send the signal, so the assertions see the finished result. Pointer and dispositions are
 * process-wide, so the teardown resets them between tests. The real division by zero runs in a
 * child process because it has to kill it.
 */
#include "app/signal_handlers.h"

#include <gtest/gtest.h>

#include <signal.h>

#include "app/modell_application.h"

namespace fluvor {
namespace {

// A null new action makes sigaction report the current disposition without changing it, so looking
// does not disturb the test.
void (*CurrentHandler(int signalNumber))(int) {
    struct sigaction current {};
    sigaction(signalNumber, nullptr, &current);
    return current.sa_handler;
}

class SignalHandlers : public ::testing::Test {
protected:
    // Runs before the member app is destroyed, so the global pointer does not outlive its target.
    void TearDown() override {
        RunningApplication = nullptr;
        ResetCtrlCHandler();
        signal(SIGFPE, SIG_DFL);
    }
    ModellApplication app;
};

TEST_F(SignalHandlers, CtrlCRecordsRequestOnceAndIgnoresTheNext) {
    RunningApplication = &app;
    ArmCtrlCHandler();
    testing::internal::CaptureStdout();
    // A signal sent to the own process is handled before kill returns if this thread alone can
    // take it, so the flag can be checked at once.
    ASSERT_EQ(kill(getpid(), SIGINT), 0);
    EXPECT_EQ(app.ctrlCPressed, 1);
    EXPECT_EQ(CurrentHandler(SIGINT), SIG_IGN);
    ASSERT_EQ(kill(getpid(), SIGINT), 0);  // ignored: the process survives
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "\nCntr-C pressed! please wait...\n\n");
    EXPECT_EQ(app.ctrlCPressed, 1);
    // The press is no action: 1 would mean "cancel with next interval".
    EXPECT_EQ(app.pendingAction, 0);
}

TEST_F(SignalHandlers, CtrlCLeavesAnActionAlreadyPending) {
    RunningApplication = &app;
    app.pendingAction = 3;
    ArmCtrlCHandler();
    testing::internal::CaptureStdout();
    ASSERT_EQ(kill(getpid(), SIGINT), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "\nCntr-C pressed! please wait...\n\n");
    EXPECT_EQ(app.pendingAction, 3);
    EXPECT_EQ(app.ctrlCPressed, 1);
}

TEST_F(SignalHandlers, NoRunningApplicationMeansNothingHappens) {
    // With no application set, both handlers have to return without touching it or printing.
    RunningApplication = nullptr;
    ArmCtrlCHandler();
    testing::internal::CaptureStdout();
    ASSERT_EQ(kill(getpid(), SIGINT), 0);
    ArmFloatingPointHandler();
    ASSERT_EQ(raise(SIGFPE), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

TEST_F(SignalHandlers, FloatingPointErrorFlagsEveryModelOnce) {
    volatile std::sig_atomic_t states[ModellApplication::kFpeModelCount] = {};
    for (int i = 0; i < ModellApplication::kFpeModelCount; ++i) app.fpeStates[i] = &states[i];
    RunningApplication = &app;
    ArmFloatingPointHandler();
    testing::internal::CaptureStdout();
    ASSERT_EQ(raise(SIGFPE), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "floating point error\n");
    for (int i = 0; i < ModellApplication::kFpeModelCount; ++i) EXPECT_EQ(states[i], 1) << i;
    // The default action is back, so a fault that repeats ends the process.
    EXPECT_EQ(CurrentHandler(SIGFPE), SIG_DFL);
}

TEST_F(SignalHandlers, FlagAlreadySetIsNotReportedAgain) {
    // One flag that is already nonzero silences the whole report: nothing is printed and snow
    // stays 0.
    volatile std::sig_atomic_t unsat = 2;
    volatile std::sig_atomic_t snow = 0;
    app.fpeStates[ModellApplication::kFpeUnsatZone] = &unsat;
    app.fpeStates[ModellApplication::kFpeSnow] = &snow;
    RunningApplication = &app;
    ArmFloatingPointHandler();
    testing::internal::CaptureStdout();
    ASSERT_EQ(raise(SIGFPE), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(snow, 0);
}

// 1 / x would be folded into a comparison by the compiler; 7 / x is a real division.
volatile int numerator = 7;
volatile int zero = 0;

// The sanitizer build would report the division itself instead of letting the
// processor raise SIGFPE, which is what the test is about.
__attribute__((no_sanitize("integer-divide-by-zero"), noinline)) int Divide(int a, int b) { return a / b; }

TEST(SignalHandlersDeathTest, IntegerDivisionByZeroEndsTheProcess) {
    // The threadsafe style starts the test binary anew for the child instead of continuing from a
    // bare fork.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The faulting division runs again after the handler returns, this time under the default
    // action, which kills the child. Exit code 0 would mean that nothing trapped, and fails the
    // predicate.
    EXPECT_EXIT(
        {
            static ModellApplication app;
            RunningApplication = &app;
            ArmFloatingPointHandler();
            volatile int x = Divide(numerator, zero);
            (void)x;
            std::_Exit(0);
        },
        ::testing::KilledBySignal(SIGFPE), "");
}

// The byte \xe4 lies outside ASCII and has to pass unchanged, like the digit, hyphen and space.
TEST(UpperCase, OnlyAsciiLettersChange) {
    EXPECT_EQ(UpperCase("warning"), "WARNING");
    EXPECT_EQ(UpperCase("Debug-1 \xe4x"), "DEBUG-1 \xe4X");
    EXPECT_EQ(UpperCase(""), "");
}

}  // namespace
}  // namespace fluvor
