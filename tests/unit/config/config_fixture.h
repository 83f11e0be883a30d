// A configuration object over a control-file text, for the tests of its
// reading steps.
#pragma once

#include <memory>
#include <string>

#include "config/defaultini.h"
#include "framework/grid_table.h"
#include "support/test_support.h"
#include "unit/framework/diag_capture.h"

namespace fluvor::test {

struct ConfigFixture {
    explicit ConfigFixture(const std::string& controlText) {
        path = diag.dir.file("run.ctl.intern");
        WriteFile(path, controlText);
        int code = 0;
        config = std::make_unique<defaultini>(code, &diag.writer, path, nullptr, 200, 2, &table);
        EXPECT_EQ(code, 0);
    }
    ~ConfigFixture() { config->DeleteModule(); }
    // Opens the control file as the sequence leaves it for the steps that
    // read from the open file.
    void Open() { EXPECT_TRUE(config->controlFile.Open(path)); }

    DiagCapture diag;
    GridTable table;
    std::string path;
    std::unique_ptr<defaultini> config;
};

}  // namespace fluvor::test
