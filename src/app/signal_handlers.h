// Program-wide state of the running model and the handlers of SIGINT, SIGTERM,
// SIGUSR1 and SIGFPE. The handlers only record a request (the time loop
// answers it at its next step), so they stay async-signal-safe: they touch
// lock-free atomics and sig_atomic_t words and write fixed texts with write(2).
#pragma once

#include <atomic>
#include <string>

namespace fluvor {

class ModellApplication;

// The application that is running, or null while none is (before the first
// init() returned and after each application's run ended).
extern std::atomic<ModellApplication*> RunningApplication;
extern int ProgramExitCode;
// The number of the signal that asked for a stop with saving, 0 while none
// did: SIGTERM (a batch system's time limit, kill, a shutdown) or SIGUSR1
// (which mpirun passes on to every process, where it answers SIGTERM by
// killing them a second later). The run ends as after the Ctrl-C menu's
// answer "cancel with next interval", with every output of a run's end, and
// no further control file is run. Never cleared: the request holds for the
// rest of the program.
extern std::atomic<int> StopRequested;

static_assert(std::atomic<ModellApplication*>::is_always_lock_free);
static_assert(std::atomic<int>::is_always_lock_free);

void OnCtrlC(int signalNumber);
void OnFloatingPointError(int signalNumber);
// Sets StopRequested and nothing else.
void OnTerminate(int signalNumber);
// Installs OnCtrlC for SIGINT; called after each handled Ctrl-C action and at the
// end of file writers that ignore SIGINT while they write.
void ArmCtrlCHandler();
// Restores the default action for SIGINT.
void ResetCtrlCHandler();
// Makes SIGINT ignored (file writers that must not be interrupted).
void IgnoreCtrlC();
// Installs OnFloatingPointError for SIGFPE.
void ArmFloatingPointHandler();
// Installs OnTerminate for SIGTERM and SIGUSR1, once at the start, so that a
// stop requested while a model is being built or between two control files
// is kept as one during a run is.
void ArmTerminateHandler();
// "SIGTERM" or "SIGUSR1" for a signal number StopRequested holds.
const char* StopSignalName(int signalNumber);
// The stop signal any process received (0 for none), agreed on by every
// process together.
int StopRequestedOnAnyProcess();

// a-z become A-Z; every other byte is kept.
std::string UpperCase(std::string text);

}  // namespace fluvor
