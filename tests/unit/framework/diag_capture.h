// Test helpers for the program's failure convention: a diagnostics writer whose
// console output is kept in memory, so that messages can be compared byte for
// byte, and the int exit code a call throws.
#pragma once

#include <sstream>
#include <string>

#include "framework/diag_writer.h"
#include "support/test_support.h"

namespace fluvor::test {

struct DiagCapture {
    ScratchDir dir{"fluvor-diag"};
    std::ostringstream console;
    DiagWriter writer{dir.file("diag.xml"), 5, &console};

    // Everything shown so far: each entry without its level prefix, one line each.
    std::string Console() const { return console.str(); }
};

// The int a call throws, or -1 when it returns normally.
template <typename Call>
int ThrownCode(Call&& call) {
    try {
        call();
    } catch (int code) {
        return code;
    }
    return -1;
}

}  // namespace fluvor::test
