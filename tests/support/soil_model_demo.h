// The demo basin with its unsaturated zone model switched on, for the tests
// that run the programs through the model's set-up: the sub-basins as the
// model's zone grid and a full [unsatzon_model] section with every statistics
// file active.
#pragma once

#include <string>

#include "support/test_support.h"

namespace fluvor::test {

// controlPoint is "row column"; "0 0" for none.
inline std::string SoilModelSection(const std::string& controlPoint) {
    std::string t = "[unsatzon_model]\n1         # flow control\n60        # minutes\n";
    t += "2\n0\n0\n0\n0\n1e-8\n3\n";
    for (const char* stat : {"qdrain", "gwstand", "gwn", "sb1", "sb2", "root", "infex", "pond", "qd", "qi", "qb",
                             "qg", "gwin", "gwex", "macro", "infilt"})
        t += std::string(stat) + ".stat 2001\n";
    for (const char* grid : {"sb05", "sb1", "wurz", "theta", "hh", "hgeo", "qunten", "gwstand", "gwtheta", "gwn",
                             "gwlevel", "qdrain", "satt", "infex", "qd", "qi", "deltagw", "gwin", "gwex", "pond",
                             "uprise", "percol", "macro", "irrig"})
        t += std::string(grid) + ".asc\n0\n";
    t += controlPoint + "\nqbot.txt\ntheta.txt\nhhyd.txt\nother.txt\netr.txt\ninterflow.txt\n";
    t += "1 4\n2 3\n6 8\n1 1\n0.01 0.02\n1 1\n0.2 0.3\n0\nstorage.ftz\n";
    return t;
}

// Switches the model on in the control file text of the demo basin.
inline std::string WithSoilModel(std::string control, const std::string& controlPoint) {
    const std::string off = "[unsatzon_model]\n0         # flow control: off\n$time     # time interval, minutes\n";
    // The zone grid joins the standard grids, whatever their count is.
    const std::string grids = "[standard_grids]\n";
    const std::size_t at = control.find(grids);
    if (control.find(off) == std::string::npos || at == std::string::npos) return "";
    const std::size_t countStart = at + grids.size();
    const std::size_t countEnd = control.find('\n', countStart);
    if (countEnd == std::string::npos) return "";
    const int count = std::stoi(control.substr(countStart, countEnd - countStart));
    control.replace(countStart, countEnd + 1 - countStart,
                    std::to_string(count + 1) +
                        "\ngrids/zones.asc  zonegrid_soilmodel  fillcode = 0  readcode = 1  writecode = 0\n");
    control.replace(control.find(off), off.size(), SoilModelSection(controlPoint));
    return control;
}

}  // namespace fluvor::test
