// A configuration object over a control-file text, for the tests of its
// reading steps.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "config/defaultini.h"
#include "framework/grid_table.h"
#include "support/ascii_grid.h"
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

// A control file for a small basin from [output_list] on, with the given
// sections [standard_grids], [variable_grids] and
// [region_transition_distance] (their bodies), for ConfigSequence. Its zone
// grid is "zones.asc", its elevation model "dem.asc".
inline std::string BasinControl(const std::string& standardGrids, const std::string& variableGrids = "0\n",
                                const std::string& transitionDistance = "300\n") {
    return "[output_list]\n0\n[coordinates]\n47\n8\n15\n0\n[meteo_data_count]\n0\n[meteo_names]\n"
           "[zone_grid]\nzones.asc\n[elevation_model]\ndem.asc\n[standard_grids]\n" +
           standardGrids + "[variable_grids]\n" + variableGrids + "[region_transition_distance]\n" +
           transitionDistance +
           "[model_time]\n0\n1\n1\n2020\n24\n31\n12\n2020\n[landuse_table]\n0\n[soil_table]\n0\n"
           "[irrigation]\n0\n[radiation_correction]\n0\n";
}

// The basin of BasinControl: 4 columns, 3 rows of 100 m cells; (1, 4) and
// (3, 1) lie outside the domain.
inline const std::vector<double>& BasinZones() {
    static const std::vector<double> zones = {1, 1, 2, -9999, 1, 2, 2, 2, -9999, 2, 3, 3};
    return zones;
}
inline bool InBasin(int row, int col) {
    return BasinZones()[static_cast<std::size_t>((row - 1) * 4 + col - 1)] != -9999;
}
// A grid file of the basin holding value everywhere.
inline std::string BasinConstant(double value) { return AsciiGridText(4, 3, std::vector<double>(12, value)); }
// The zone grid and a flat elevation model, and more files by name.
inline std::map<std::string, std::string> BasinFiles(std::map<std::string, std::string> more = {}) {
    more.emplace("zones.asc", AsciiGridText(4, 3, BasinZones()));
    more.emplace("dem.asc", BasinConstant(500));
    return more;
}

// A control file read by a configuration object step by step, as a run reads
// it. The grid files lie in a scratch directory, which is both the initial
// state and the output directory: control starts at [output_list], and the
// section [output_interval] that names the directories is put in front.
struct ConfigSequence {
    ConfigSequence(const std::string& control, const std::map<std::string, std::string>& files,
                   const std::string& outputKeys = "") {
        WriteFile(diag.dir.file("run.ctl"), "[output_interval]\n6\n0\n0\n60\n" + outputKeys +
                                                "InitialStateDirectory = " + diag.dir.file("") +
                                                "\nDefaultOutputDirectory = " + diag.dir.file("") + "\n\n" +
                                                control.substr(control.find("[output_list]")));
        for (const auto& [name, content] : files) WriteFile(diag.dir.file(name), content);
        int code = 0;
        config = std::make_unique<defaultini>(code, &diag.writer, diag.dir.file("run.ctl"), nullptr, 200, 2, &table);
        EXPECT_EQ(code, 0);
    }
    ~ConfigSequence() { config->DeleteModule(); }
    // Calls ReadConfiguration until done; returns the number of calls or the
    // thrown code (negative).
    int ReadAll() { return ReadUntil(defaultini::kFinalStep + 1); }
    // Calls ReadConfiguration until the reading step reaches step or the
    // sequence is done; returns the number of calls or the thrown code
    // (negative).
    int ReadUntil(int step) {
        int calls = 0;
        char done = 0;
        const int thrown = ThrownCode([&] {
            while (!done && config->readingStep < step) {
                config->ReadConfiguration(done);
                ++calls;
            }
        });
        return thrown == -1 ? calls : -thrown;
    }
    // The grid registered under gridName (FindGrid with anyState).
    double** Grid(const std::string& gridName) {
        const int index = config->FindGrid(gridName, true);
        return index > 0 ? table[index].grid : nullptr;
    }
    DiagCapture diag;
    GridTable table;
    std::unique_ptr<defaultini> config;
};

}  // namespace fluvor::test
