// Keeps Ctrl-C from interrupting a grid or stack file while it is read or
// written: SIGINT is ignored from construction until Resume(), which puts back
// whatever disposition was there before (the program's Ctrl-C handler during the
// time loop, the default action while the models are built). A read or write
// that fails does not resume: SIGINT stays ignored while the run ends by its
// exit code.
#pragma once

#include <signal.h>

namespace fluvor {

class CtrlCPause {
public:
    CtrlCPause();
    CtrlCPause(const CtrlCPause&) = delete;
    CtrlCPause& operator=(const CtrlCPause&) = delete;

    void Resume();

private:
    struct sigaction previous {};
    bool paused = false;
};

}  // namespace fluvor
