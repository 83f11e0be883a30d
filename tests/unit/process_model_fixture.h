// A control file, a diagnostics writer and a grid table for constructing one
// process model in a test, with the checks every model that is not available
// in this build shares: switched off it is inert and registers nothing,
// switched on it ends the run with its FATAL message and code 103, and a
// missing section is the control-file error 17.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "framework/grid_table.h"
#include "framework/module_context.h"
#include "support/test_support.h"
#include "unit/framework/diag_capture.h"

namespace fluvor::test {

struct ProcessModelFixture {
    explicit ProcessModelFixture(const std::string& controlText) {
        WriteFile(diag.dir.file("run.intern"), controlText);
        context.writer = &diag.writer;
        context.controlFilePath = diag.dir.file("run.intern");
        context.gridTable = &table;
    }

    // The names of the grid-table entries, to see whether a model registered
    // anything.
    std::vector<std::optional<std::string>> GridNames() const {
        std::vector<std::optional<std::string>> names;
        for (int i = 1; i < GridTable::kFull; ++i) names.push_back(table[i].gridName);
        return names;
    }

    DiagCapture diag;
    GridTable table;
    ModuleContext context;
};

// The three ways a model that is not available yet is built. make(errorCode,
// context) constructs the model; section is its section name, description the
// words its FATAL message uses.
template <typename Make>
void ExpectStandInConstruction(const std::string& section, const std::string& description, Make make) {
    {
        ProcessModelFixture off("[" + section + "]\n0 switch\n60 minutes\n");
        const auto namesBefore = off.GridNames();
        int errorCode = -1;
        const auto model = make(errorCode, off.context);
        EXPECT_EQ(errorCode, 0) << section;
        EXPECT_EQ(model->GetFlowControl(), 0) << section;
        EXPECT_EQ(model->name, section);
        EXPECT_EQ(off.GridNames(), namesBefore) << section << " registered a grid";
        EXPECT_EQ(off.diag.Console().find("FATAL"), std::string::npos) << off.diag.Console();
    }
    {
        ProcessModelFixture on("[" + section + "]\n1 switch\n60 minutes\n");
        int errorCode = -1;
        EXPECT_EQ(ThrownCode([&] { make(errorCode, on.context); }), 103) << section;
        EXPECT_EQ(errorCode, 103) << section;
        const std::string expected =
            "the " + description + " (section [" + section + "]) is not available in this build yet";
        EXPECT_NE(on.diag.Console().find(expected), std::string::npos) << on.diag.Console();
    }
    {
        ProcessModelFixture missing("[other_section]\n1\n60\n");
        int errorCode = -1;
        EXPECT_EQ(ThrownCode([&] { make(errorCode, missing.context); }), 17) << section;
        EXPECT_EQ(errorCode, 17) << section;
        EXPECT_NE(missing.diag.Console().find("[" + section + "]; (EOF)not found!"), std::string::npos)
            << missing.diag.Console();
    }
}

}  // namespace fluvor::test
