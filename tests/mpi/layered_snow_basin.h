// The demo basin with heat transfer and layered snow on the soil: the control
// sections to append, and weather that brings snow and then a thaw.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "mpi/demo_basin.h"
#include "support/test_support.h"

namespace fluvor::test {

inline void ReplaceOnce(std::string& text, const std::string& from, const std::string& to) {
    const std::size_t at = text.find(from);
    ASSERT_NE(at, std::string::npos) << from;
    text.replace(at, from.size(), to);
}

// [heat_transfer] with the implicit scheme, [LayeredSnowModel] and five snow
// layers; the temperature, snow-layer stacks and upper index are written at
// the end of the run.
inline std::string LayeredSnowSections() {
    std::string t = "\n[heat_transfer]\n1\n11 method\n0\n0\n";
    for (const char* v : {"12", "-0.007", "800", "1500", "0.58", "1e-10", "0.5562", "2.33", "4187", "1940", "2090",
                          "334000", "1000", "1.22", "0.5", "60", "1800", "1", "1"})
        t += std::string(v) + "\n";
    t += "temperature.txt\ntemper.stat 0\ntemper_stack\n3\nthawdepth\n0\nse_stack\n0\n";
    t += "\n[LayeredSnowModel]\n1\n1 method\n0.5\n0.6\n-1 offset\n1 drainage\n0.1\n0.5\n1.0\n";
    for (const char* name : {"swes.stack", "swel.stack", "tsnow.stack", "thsnow.stack", "hhsnow.stack",
                             "hgsnow.stack", "qusnow.stack", "thick.stack", "dens.stack", "upper.asc"})
        t += std::string(name) + "\n3\n";
    return t + "\n[LayeredSnowProperties]\n1\n1 snow { method = MultipleHorizons; layers = 5; ksat = 1e-4; "
               "theta_sat = 0.9; theta_res = 0.01; alpha = 2; Par_n = 2; thickness = 0.05; DryDensity = 250; }\n";
}

// Where the demo has its own heat transfer and snow layers, they make way for
// those of LayeredSnowSections appended after them: of two sections of one
// name the control file's first is read.
inline void DropDemoLayeredSnowSections(std::string& control) {
    for (const std::string section : {"[heat_transfer]", "[LayeredSnowModel]", "[LayeredSnowProperties]"})
        if (control.find(section + "\n") != control.rfind(section + "\n"))
            RemoveDemoGridAndSection(control, "no grid of that name", section);
}

// Frost and snow in the first hours of 1 January, then a thaw with rain.
inline void WriteSnowThenThaw(const ScratchDir& dir) {
    std::string rain = ReadFile(dir.file("stations/precipitation.dat"));
    std::string air = ReadFile(dir.file("stations/temperature.dat"));
    for (int h = 0; h < 12; ++h) {
        char hour[16], cold[64];
        std::snprintf(hour, sizeof hour, "2025 01 01 %02d ", h);
        const std::size_t at = air.find(hour);
        ASSERT_NE(at, std::string::npos) << hour;
        const double base = h < 5 ? -6.0 : 1.0 + 0.5 * h;
        std::snprintf(cold, sizeof cold, "%s%.2f %.2f %.2f", hour, base + 2, base, base - 2);
        air.replace(at, air.find('\n', at) - at, cold);
        if ((h >= 1 && h <= 4) || h == 8)
            ReplaceOnce(rain, std::string(hour) + "0.00 0.00 0.00", std::string(hour) + "6.00 8.00 9.00");
    }
    WriteFile(dir.file("stations/precipitation.dat"), rain);
    WriteFile(dir.file("stations/temperature.dat"), air);
}

}  // namespace fluvor::test
