// The settings of one tracer (a substance the water carries), read once from
// the control file and shared by every process model.
#pragma once

#include <cstdio>
#include <string>

namespace fluvor {

struct TracerSpec {
    // First three characters of the name, lower case, padded with '_'.
    std::string name;
    int radioactive = 0;
    int evaporating = 0;
    double minConc = 0;
    double maxConc = 0;
    // Days; -9999 when not radioactive.
    double halfTime = -9999;
    double gwIni = 0;
    double soilIni = 0;
    // Share left after one time step.
    double decayFactor = 0;
    double spare = 0;
    std::string path;
    std::string statExt;
    std::string gridExt;
    int statCode = 0;
    int gridCode = 0;
};

// The file a model writes a tracer's grid to: the tracer's path, the first
// three characters of its name, the first five of the model's and the first
// three of the grid extension.
inline std::string TracerGridFileName(const TracerSpec& s, const std::string& model) {
    char text[2401];
    std::snprintf(text, sizeof text, "%s%.3s%.5s.%.3s", s.path.c_str(), s.name.c_str(), model.c_str(),
                  s.gridExt.c_str());
    return text;
}

}  // namespace fluvor
