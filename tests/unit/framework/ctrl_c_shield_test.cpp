#include "framework/ctrl_c_shield.h"

#include <gtest/gtest.h>

#include <signal.h>

namespace fluvor {
namespace {

void TestHandler(int) {}

void (*CurrentAction())(int) {
    struct sigaction now {};
    sigaction(SIGINT, nullptr, &now);
    return now.sa_handler;
}

void Install(void (*handler)(int)) {
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
}

TEST(CtrlCShield, IgnoresCtrlCWhileAliveAndPutsBackTheActionBefore) {
    // The default action while the models are built, the program's handler
    // during the run: each comes back as it was, also after a throw.
    for (void (*before)(int) : {SIG_DFL, &TestHandler}) {
        Install(before);
        {
            CtrlCShield shield;
            EXPECT_EQ(CurrentAction(), SIG_IGN);
        }
        EXPECT_EQ(CurrentAction(), before);
        try {
            CtrlCShield shield;
            throw 15;
        } catch (int) {
        }
        EXPECT_EQ(CurrentAction(), before);
    }
    Install(SIG_DFL);
}

}  // namespace
}  // namespace fluvor
