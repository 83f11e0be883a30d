// A small basin for the tests that run a whole model: 3 x 2 cells in two
// zones, a control file in which every section is present and every model is
// switched off, and hourly station files. Tests change sections before the
// files are written.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "support/test_support.h"

namespace fluvor::test {

// A control file as its sections in order; the body of each section is the
// text after its header line.
class ControlSections {
public:
    // Replaces the body of the section, or appends the section.
    void Set(const std::string& name, const std::string& body);
    void Drop(const std::string& name);
    std::string Text() const;

private:
    std::vector<std::pair<std::string, std::string>> sections;
};

// A station file of one station with the given number of hourly records from
// 2025-01-01 00:00 (or firstHour hours later), the value of record k being k.
std::string HourlyStationFile(int records, int firstHour = 0);

struct SmallBasin {
    // The control file starts on 2025-01-01 00:00 and ends hours - 1 later.
    explicit SmallBasin(int hours = 3);

    // Adds a meteorological input of the interpolation method 1 reading the
    // station file of the given name.
    void AddMeteoInput(const std::string& name, const std::string& stationFile);
    // Writes the grids and the control file into dir.
    void Write(const ScratchDir& dir, const std::string& controlName = "basin.ctl") const;

    ControlSections control;
    std::vector<std::string> meteoNames;
    // The zone grid's NODATA_value, which also marks its cell outside the
    // basin (row 2, column 1).
    double zoneNodata = -9999;
};

}  // namespace fluvor::test
