/*
 * Builds, in memory, the input files of a model run on a tiny basin and writes them out on
 * request. The constructor fills a list of named control sections with defaults that switch the
 * models off; callers then replace, drop or add sections, and meteorological inputs bring their
 * own. Nothing reaches the disk before the final write, which turns the current state into two
 * grids and a control file. Station files are separate: the caller writes their text under the
 * name given to the input.
 */
#include "support/small_basin.h"

#include <algorithm>
#include <sstream>

#include "support/ascii_grid.h"

namespace fluvor::test {

void ControlSections::Set(const std::string& name, const std::string& body) {
    // A section set again keeps its place in the file, so overriding a default does not alter the
    // order the constructor laid down.
    for (auto& [n, b] : sections)
        if (n == name) {
            b = body;
            return;
        }
    sections.emplace_back(name, body);
}

void ControlSections::Drop(const std::string& name) {
    std::erase_if(sections, [&](const auto& s) { return s.first == name; });
}

std::string ControlSections::Text() const {
    std::string text;
    for (const auto& [name, body] : sections) text += name + "\n" + body + "\n";
    return text;
}

std::string HourlyStationFile(int records, int firstHour) {
    std::ostringstream out;
    out << "test station\nYY MM DD HH 500\nYY MM DD HH 1150\nYY MM DD HH 2050\nYY MM DD HH A\n";
    for (int k = 0; k < records; ++k) {
        // Hourly records within January.
        const int day = 1 + (k + firstHour) / 24;
        const int hour = (k + firstHour) % 24;
        out << "2025 01 " << (day < 10 ? "0" : "") << day << ' ' << (hour < 10 ? "0" : "") << hour << ' ' << k
            << '\n';
    }
    return out.str();
}

SmallBasin::SmallBasin(int hours) {
    // Both ends of the period count, so 30 hours end at last = 29, written as hour 5 of day 2.
    const int last = hours - 1;
    control.Set("[output_interval]", "0   # no progress lines\n0\n0\n60  # data hour marks the step start\n");
    control.Set("[output_list]", "0\n");
    control.Set("[coordinates]", "47.0\n8.5\n15\n0\n");
    control.Set("[meteo_data_count]", "0\n");
    control.Set("[meteo_names]", "");
    control.Set("[zone_grid]", "zones.asc\n");
    control.Set("[elevation_model]", "dem.asc\n");
    control.Set("[standard_grids]", "0\n");
    control.Set("[variable_grids]", "0\n");
    control.Set("[region_transition_distance]", "500\n");
    control.Set("[model_time]", "0\n1\n1\n2025\n" + std::to_string(last % 24) + "\n" + std::to_string(1 + last / 24) +
                                    "\n1\n2025\n");
    control.Set("[landuse_table]", "0\n");
    control.Set("[soil_table]", "0\n");
    control.Set("[irrigation]", "0\n60\n");
    control.Set("[radiation_correction]", "0\n60\n");
    control.Set("[substance_transport]", "0\n");
    control.Set("[precipitation_correction]", "0\n0.5\n1\n0\n1\n0\n");
    for (const char* section : {"RegionalSuperposition", "evapotranspiration", "snow_model", "interception_model",
                                "SiltingUpModel", "unsatzon_model", "SurfaceRoutingModel", "groundwater_flow",
                                "routing_model"})
        control.Set(std::string("[") + section + "]", "0   # off\n60  # minutes\n");
}

void SmallBasin::AddMeteoInput(const std::string& name, const std::string& stationFile) {
    meteoNames.push_back(name);
    // Count and names are rebuilt from meteoNames on each call, replacing whatever a test had set
    // in these two sections.
    control.Set("[meteo_data_count]", std::to_string(meteoNames.size()) + "\n");
    std::string names;
    for (const std::string& n : meteoNames) names += n + "\n";
    control.Set("[meteo_names]", names);
    control.Set("[" + name + "]", "1   # idw\n" + stationFile +
                                      "\nnone\nout_" + name + "\n0\n1.0\nout_" + name +
                                      ".sta 0\n9999\n2.0\n0.5\n50000\n0\n1.0\n-100\n-100\n100\n100\n0\n");
}

void SmallBasin::Write(const ScratchDir& dir, const std::string& controlName) const {
    // Values run row by row, so the fourth one is row 2, column 1. The file names must match the
    // [zone_grid] and [elevation_model] sections.
    WriteFile(dir.file("zones.asc"), AsciiGridText(3, 2, {1, 1, 2, zoneNodata, 2, 2}, zoneNodata));
    WriteFile(dir.file("dem.asc"), AsciiGridText(3, 2, {500, 510, 520, -9999, 530, 540}));
    WriteFile(dir.file(controlName), control.Text());
}

}  // namespace fluvor::test
