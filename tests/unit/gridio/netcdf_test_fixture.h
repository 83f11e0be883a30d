// Shared by the netCDF adapter tests: a scratch directory, a diagnostics writer
// whose console text the tests read, and the netCDF utilities (ncgen makes input
// files from CDL text, ncdump shows what the adapter wrote).
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <sstream>
#include <string>

#include "framework/diag_writer.h"
#include "support/test_support.h"

namespace fluvor::test {

class NetcdfTest : public ::testing::Test {
protected:
    std::string Path(const std::string& name) const { return dir.file(name); }

    // Makes name from CDL text; kind is an ncgen format ("nc4", "classic").
    void Ncgen(const std::string& cdl, const std::string& name, const std::string& kind = "nc4") {
        WriteFile(Path(name + ".cdl"), cdl);
        const auto run = RunCommand("ncgen -k " + kind + " -o " + ShellQuote(name) + " " + ShellQuote(name + ".cdl"),
                                    dir.path());
        ASSERT_EQ(run.exitCode, 0) << run.output;
    }

    std::string Ncdump(const std::string& options, const std::string& name) {
        const auto run = RunCommand("ncdump " + options + " " + ShellQuote(name), dir.path());
        EXPECT_EQ(run.exitCode, 0) << run.output;
        return run.output;
    }

    // Runs action, which must end with a FATAL entry whose text begins with
    // message (given with its "FATAL: " prefix) and throw code.
    void ExpectFatal(const std::function<void()>& action, int code, const std::string& message) {
        console.str("");
        int thrown = 0;
        try {
            action();
        } catch (int c) {
            thrown = c;
        }
        EXPECT_EQ(thrown, code);
        const std::string text = message.substr(std::string("FATAL: ").size());
        EXPECT_NE(console.str().find(text), std::string::npos) << console.str();
        EXPECT_NE(ReadFile(Path("diag.xml")).find("<line level=\"0\" description= \"" + DiagWriter::EscapeXml(text)),
                  std::string::npos);
    }

    ScratchDir dir{"netcdf"};
    std::ostringstream console;
    std::unique_ptr<DiagWriter> diag = std::make_unique<DiagWriter>(Path("diag.xml"), 4, &console);
};

}  // namespace fluvor::test
