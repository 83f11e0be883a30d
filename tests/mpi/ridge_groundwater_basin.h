// The ridge basin with the groundwater model alone, the soil model's grids
// as standard grids: two layers, layer 1 without boundaries (the control
// file's default value -9999 for its fixed heads and flows), layer 2 with
// fixed heads along the western and eastern edges and a well in the plain,
// from grid files. The control-point file gwcontrol.txt is written for a cell
// of row 8.
#pragma once

#include <string>

#include "mpi/ridge_basin.h"

namespace fluvor::test {

constexpr int kRidgeGroundwaterControlRow = 8;
constexpr int kRidgeGroundwaterControlColumn = 5;

inline void WriteRidgeGroundwaterBasin(const ScratchDir& dir, int hours, int method = 1) {
    SmallBasin basin = RidgeBasin(hours);
    basin.control.Set("[soil_table]",
                      "1\n10 loam { method = MultipleHorizons; layers = 2 1; ksat = 1e-5; theta_sat = 0.45; "
                      "theta_res = 0.05;\n alpha = 2; Par_n = 1.5; thickness = 0.1 0.3; }\n");
    std::string grids;
    int count = 0;
    auto add = [&](const std::string& name, const std::string& value) {
        grids += value.find(".asc") != std::string::npos
                     ? value + " " + name + " fillcode = 0 readcode = 1 writecode = 0\n"
                     : name + " " + name + " fillcode = 0 readcode = 0 defaultValue = " + value + " writecode = 0\n";
        ++count;
    };
    add("soil_types", "10");
    add("groundwater_recharge", "0");
    add("groundwater_distance", "-2");
    add("baseflow", "0");
    for (const char* l : {"1", "2"}) {
        const std::string n = l;
        add("aquifer_thickness_" + n, "200");
        add("gw_k_x_" + n, "2e-4");
        add("gw_k_y_" + n, "1e-4");
        add("gw_storage_coeff_" + n, n == "1" ? "0.1" : "0.01");
        add("gw_boundary_fix_h_" + n, n == "1" ? "-9999" : "fixh2.asc");
        add("gw_boundary_fix_q_" + n, n == "1" ? "-9999" : "fixq2.asc");
    }
    add("gw_kolmation_1", "1e-7");
    basin.control.Set("[standard_grids]", std::to_string(count) + "\n" + grids);
    basin.control.Set("[groundwater_flow]",
                      "1 on\n60\n" + std::to_string(method) +
                          " method\n5000 maxiter\n1e-7 maxerror_allowed\n1.0 alpha\n0 sor (adaptive)\n"
                          "0 grid read\n2 layers\n" +
                          std::to_string(kRidgeGroundwaterControlRow) + " " +
                          std::to_string(kRidgeGroundwaterControlColumn) +
                          " control cell\ngwcontrol.txt\n"
                          "heads1.asc\n2\nfx1.asc\n0\nfy1.asc\n0\nbal1.asc\n0\n"
                          "heads2.asc\n2\nfx2.asc\n0\nfy2.asc\n0\nbal2.asc\n0\n");
    WriteRidgeBasin(dir, basin, hours);
    // Fixed heads along the western and eastern edges of layer 2, a well in
    // the middle of the plain.
    WriteFile(dir.file("fixh2.asc"),
              RidgeBasinGrid([](int, int c) { return c == 1 ? 530.0 : (c == kRidgeColumns ? 505.0 : -9999.0); }));
    WriteFile(dir.file("fixq2.asc"), RidgeBasinGrid([](int r, int c) { return r == 6 && c == 5 ? -2e-6 : -9999.0; }));
}

}  // namespace fluvor::test
