// Keeps Ctrl-C from interrupting a file while it is written. While a shield
// lives, SIGINT is ignored; when it ends, whatever action was in force before
// is put back: the default action while the models are being built (so that
// Ctrl-C still ends the program then), the program's own handler during the
// run. Restoring in the destructor also covers a write that ends in a throw.
#pragma once

#include <signal.h>

namespace fluvor {

class CtrlCShield {
public:
    CtrlCShield();
    ~CtrlCShield();

    CtrlCShield(const CtrlCShield&) = delete;
    CtrlCShield& operator=(const CtrlCShield&) = delete;

private:
    struct sigaction previous {};
    bool saved = false;
};

}  // namespace fluvor
