// The [snow_model] section of the snow benchmarks: hourly steps, the given
// method, every output file name, no state read, and the values of the
// energy-balance and slide methods.
#pragma once

#include <string>

namespace fluvor::bench {

inline std::string SnowSection(int method) {
    std::string text = "[snow_model]\n1\n60\n" + std::to_string(method) +
                       "\n1\n0.5\n0\n0.1\n1\n3 3 3 3 3 3 3 3 3 3 3 3\n1\n1\n0.01\n1\n3\n0.5\n0.9\n";
    for (const char* grid : {"rain", "snow", "days", "age"}) text += std::string(grid) + ".asc\n0\n" + grid + ".sta 0\n";
    text += "albedo.sta 0\nout.asc\n0\nout.sta 0\nmelt.asc\n0\nmelt.sta 0\nsolid.asc\n0\nliquid.asc\n0\ntotal.sta 0\n"
            "total.asc\n0\n0\n";
    for (const char* grid : {"snowtemp", "surftemp", "inmass", "mobmass", "depo"})
        text += std::string(grid) + ".asc\n0\n" + grid + ".sta 0\n";
    return text + "55\n1\n30\n0.01\n1\n1\n1\n";
}

}  // namespace fluvor::bench
