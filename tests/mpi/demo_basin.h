// The demo basin copied into a scratch directory with its run cut short: four
// runs of its whole year would take minutes. Unless soilAndRouting is set, the
// soil model, the channel routing and the models that need them (surface
// routing, groundwater, irrigation, heat transfer) are switched off, so that
// the tests of the other models run as long as they did before the soil column
// dominated the run time (and find the soil section in the form
// support/soil_model_demo.h switches on). With soilAndRouting the exchange of
// the soil columns with the rivers (the groundwater model and re-infiltration)
// stays off too unless riverExchange is set.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>

#include "support/test_support.h"

namespace fluvor::test {

// Takes the snow layers on the soil ([LayeredSnowModel] and its properties)
// out of a demo control file text, where it has them: for tests of the soil
// columns' own states, and for the soil model without its heat transfer,
// which the layers need.
inline void RemoveDemoLayeredSnow(std::string& control) {
    for (const std::string section : {"[LayeredSnowModel]\n", "[LayeredSnowProperties]\n"})
        if (const std::size_t at = control.find(section); at != std::string::npos)
            control.erase(at, control.find("\n\n", at) + 2 - at);
}

// The first days of the demo year (every model of the demo runs from the
// first step on), with extra appended to the control file "demo.ctl".
inline void CopyShortDemoBasin(const ScratchDir& basin, int days, const std::string& extra = "",
                               bool soilAndRouting = false, bool riverExchange = false) {
    const std::filesystem::path demo = std::filesystem::path(FLUVOR_SOURCE_DIR) / "examples" / "demo";
    for (const char* part : {"demo.ctl", "grids", "stations"})
        std::filesystem::copy(demo / part, basin.path() / part, std::filesystem::copy_options::recursive);
    std::filesystem::create_directories(basin.path() / "output" / "grids");
    const std::filesystem::path control = basin.path() / "demo.ctl";
    std::string text = ReadFile(control);
    const std::string endDay = "31      # end day\n12      # end month";
    ASSERT_NE(text.find(endDay), std::string::npos);
    std::string day = std::to_string(days);
    day.resize(8, ' ');
    text.replace(text.find(endDay), endDay.size(), day + "# end day\n1       # end month");
    if (!soilAndRouting)
        for (const std::string section : {"[unsatzon_model]\n", "[routing_model]\n", "[SurfaceRoutingModel]\n",
                                          "[groundwater_flow]\n", "[irrigation]\n"}) {
            const std::size_t at = text.find(section);
            ASSERT_NE(at, std::string::npos) << section;
            const std::size_t end = text.find("\n\n", at);
            text.replace(at, end + 2 - at,
                         section + (section == "[irrigation]\n"
                                        ? "0         # switch\n$time\n\n"
                                        : "0         # flow control: off\n$time     # time interval, minutes\n\n"));
        }
    if (soilAndRouting && !riverExchange) {
        const std::string exchange = "2         # exchange with the rivers: baseflow and re-infiltration\n";
        if (const std::size_t at = text.find(exchange); at != std::string::npos)
            text.replace(at, exchange.size(), "0         # no exchange with surface water\n");
        const std::string section = "[groundwater_flow]\n";
        const std::size_t at = text.find(section);
        ASSERT_NE(at, std::string::npos) << section;
        const std::size_t end = text.find("\n\n", at);
        text.replace(at, end + 2 - at, section + "0         # flow control: off\n$time     # time interval, minutes\n\n");
    }
    // The heat transfer belongs to the soil model, and so do the snow layers
    // on it, which need the heat transfer.
    if (!soilAndRouting) {
        if (const std::size_t at = text.find("[heat_transfer]\n"); at != std::string::npos)
            text.erase(at, text.find("\n\n", at) + 2 - at);
        RemoveDemoLayeredSnow(text);
    }
    WriteFile(control, text + extra);
}

// A demo basin made by the demo's generator with the given options (size,
// hours, --models), its output directories in place: for tests that need
// models the committed demo leaves off.
inline void GenerateDemoBasin(const ScratchDir& basin, const std::string& options) {
    const std::string generator = std::string(FLUVOR_SOURCE_DIR) + "/examples/demo/generate.py";
    const auto made =
        RunCommand("python3 " + ShellQuote(generator) + " --out " + ShellQuote(basin.path().string()) + " " + options,
                   basin.path());
    ASSERT_EQ(made.exitCode, 0) << made.output;
    std::filesystem::create_directories(basin.path() / "output" / "grids");
}

// A run with tracers reads a tracer value after each inflow discharge: the
// demo's transfer gallery then brings water of the given concentration.
inline void AddDemoInflowTracer(const ScratchDir& basin, const std::string& concentration) {
    const std::filesystem::path file = basin.path() / "stations" / "transfer.dat";
    std::istringstream in(ReadFile(file));
    std::string out, line;
    for (int n = 0; std::getline(in, line); ++n) out += line + (n < 2 ? "" : " " + concentration) + "\n";
    WriteFile(file, out);
}

// Adds lines to the [standard_grids] list of a demo control file text.
inline void AddDemoStandardGrids(std::string& control, const std::string& lines) {
    const std::string head = "[standard_grids]\n";
    const std::size_t at = control.find(head);
    ASSERT_NE(at, std::string::npos);
    const std::size_t countAt = at + head.size();
    const std::size_t countEnd = control.find('\n', countAt);
    const int count = std::stoi(control.substr(countAt, countEnd - countAt));
    int added = 0;
    for (const char ch : lines) added += ch == '\n' ? 1 : 0;
    control.replace(countAt, countEnd + 1 - countAt, std::to_string(count + added) + "\n" + lines);
}

// Takes the grid of the given name out of the [standard_grids] list of a demo
// control file text and the given section out of the text, where they are
// there: for tests that put their own in place of the demo's.
inline void RemoveDemoGridAndSection(std::string& control, const std::string& gridName, const std::string& section) {
    const std::string key = "  " + gridName + "  ";
    if (const std::size_t at = control.find(key); at != std::string::npos) {
        const std::size_t begin = control.rfind('\n', at) + 1;
        control.erase(begin, control.find('\n', at) + 1 - begin);
        const std::string head = "[standard_grids]\n";
        const std::size_t countAt = control.find(head) + head.size();
        const std::size_t countEnd = control.find('\n', countAt);
        const int count = std::stoi(control.substr(countAt, countEnd - countAt));
        control.replace(countAt, countEnd - countAt, std::to_string(count - 1));
    }
    if (const std::size_t at = control.find(section + "\n"); at != std::string::npos)
        control.erase(at, control.find("\n\n", at) + 2 - at);
}

// Takes the demo's own tracer out of a demo control file text and out of the
// transfer gallery's inflow file, where it has one: for tests that bring
// their own tracer or none.
inline void RemoveDemoTracer(const std::filesystem::path& basin, std::string& control) {
    RemoveDemoGridAndSection(control, "concflux_tracer_1_input", "[substance_transport]");
    control += "[substance_transport]\n0         # no tracers\n\n";
    const std::filesystem::path file = basin / "stations" / "transfer.dat";
    if (!std::filesystem::exists(file)) return;
    std::istringstream in(ReadFile(file));
    std::string out, line;
    for (int n = 0; std::getline(in, line); ++n) {
        // YY MM DD HH Q: a sixth field is the tracer's.
        std::istringstream fields(line);
        std::string field, kept;
        int count = 0;
        while (fields >> field && (n < 2 || count < 5)) kept += (count++ ? " " : "") + field;
        out += (n < 2 ? line : kept) + "\n";
    }
    WriteFile(file, out);
}

inline void RemoveDemoTracer(const ScratchDir& basin, std::string& control) { RemoveDemoTracer(basin.path(), control); }

}  // namespace fluvor::test
