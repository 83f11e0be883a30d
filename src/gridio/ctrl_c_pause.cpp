/*
 * Swaps the SIGINT disposition for ignoring and restores the saved one once, provided the swap
 * succeeded; further Resume() calls do nothing.
 */
#include "gridio/ctrl_c_pause.h"

namespace fluvor {

CtrlCPause::CtrlCPause() {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    paused = sigaction(SIGINT, &ignore, &previous) == 0;
}

void CtrlCPause::Resume() {
    if (paused) sigaction(SIGINT, &previous, nullptr);
    paused = false;
}

}  // namespace fluvor
