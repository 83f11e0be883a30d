/*
 * The constructor sets SIGINT to ignored and keeps the old action; the destructor restores it only
 * if that succeeded.
 */
#include "framework/ctrl_c_shield.h"

namespace fluvor {

CtrlCShield::CtrlCShield() {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    saved = sigaction(SIGINT, &ignore, &previous) == 0;
}

CtrlCShield::~CtrlCShield() {
    if (saved) sigaction(SIGINT, &previous, nullptr);
}

}  // namespace fluvor
