// A control file, a diagnostics writer and a grid table for constructing one
// process model in a test.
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

}  // namespace fluvor::test
