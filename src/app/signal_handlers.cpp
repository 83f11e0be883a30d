#include "app/signal_handlers.h"

#include <signal.h>
#include <unistd.h>

#include "app/modell_application.h"
#include "parallel/process.h"

namespace fluvor {

std::atomic<ModellApplication*> RunningApplication{nullptr};
int ProgramExitCode = 0;
std::atomic<int> StopRequested{0};

namespace {

void Install(int signalNumber, void (*handler)(int), int flags = 0) {
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = flags;
    sigaction(signalNumber, &action, nullptr);
}

template <std::size_t N>
void WriteFixed(const char (&text)[N]) {
    // The result is ignored on purpose: a handler has no way to report it.
    [[maybe_unused]] auto written = ::write(STDOUT_FILENO, text, N - 1);
}

}  // namespace

void OnCtrlC(int signalNumber) {
    Install(signalNumber, SIG_IGN);
    ModellApplication* app = RunningApplication.load();
    if (app == nullptr) return;
    if (app->ctrlCPressed == 0) {
        app->ctrlCPressed = 1;
        WriteFixed("\nCntr-C pressed! please wait...\n\n");
    }
}

void OnFloatingPointError(int signalNumber) {
    Install(signalNumber, OnFloatingPointError);
    ModellApplication* app = RunningApplication.load();
    if (app != nullptr) {
        volatile std::sig_atomic_t* unsat = app->fpeStates[ModellApplication::kFpeUnsatZone];
        if (unsat == nullptr || *unsat == 0) {
            for (volatile std::sig_atomic_t* state : app->fpeStates)
                if (state != nullptr) *state = 1;
            WriteFixed("floating point error\n");
        }
    }
    // Returning from SIGFPE re-executes the faulting instruction; for an integer
    // division by zero that would raise the signal for ever. With the default
    // action restored, the next occurrence ends the process.
    Install(signalNumber, SIG_DFL);
}

void OnTerminate(int signalNumber) { StopRequested.store(signalNumber); }

void ArmCtrlCHandler() { Install(SIGINT, OnCtrlC); }
void ResetCtrlCHandler() { Install(SIGINT, SIG_DFL); }
void IgnoreCtrlC() { Install(SIGINT, SIG_IGN); }
void ArmFloatingPointHandler() { Install(SIGFPE, OnFloatingPointError); }
void ArmTerminateHandler() {
    // A stop request interrupts nothing: a read or a wait that it meets (the
    // Ctrl-C menu waiting for its answer) goes on, and the request is
    // answered at the next step.
    Install(SIGTERM, OnTerminate, SA_RESTART);
    Install(SIGUSR1, OnTerminate, SA_RESTART);
}

const char* StopSignalName(int signalNumber) { return signalNumber == SIGUSR1 ? "SIGUSR1" : "SIGTERM"; }

int StopRequestedOnAnyProcess() {
    int signalNumber = StopRequested.load();
    parallel::allReduceMax(&signalNumber, 1);
    return signalNumber;
}

std::string UpperCase(std::string text) {
    for (char& c : text)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return text;
}

}  // namespace fluvor
