// One multilayer land-use type of [multilayer_landuse]: the land-use codes of
// its layers from the top down, the light extinction of the stand and the
// optional initial values of the ArcVeg vegetation model per layer.
#pragma once

#include <string>
#include <vector>

#include "framework/diag_writer.h"
#include "tables/table_block.h"

namespace fluvor {

class MultiLayerLanduseEntry {
public:
    static constexpr int kMaxNameLength = 199;

    MultiLayerLanduseEntry() = default;
    explicit MultiLayerLanduseEntry(int codeIn) : code(codeIn), codeAsRead(codeIn) {}

    // One block. Without "Landuse_Layers": its message and 112; a failure to
    // store it: its message and 110, naming a word the failure names with its
    // place when place is given.
    void ReadEntry(DiagWriter* writer, const std::string& text, int mode, const ControlTextPlace& place = {});
    // Comma-separated lists: count at index 0, the values at 1..count.
    static void ReadIntList(const std::string& text, const std::string& key, std::vector<int>& target, int& count);
    static void ReadDoubleList(const std::string& text, const std::string& key, std::vector<double>& target,
                               int& count);

    int GetLayerCount() const { return layerCount; }
    // Layer codes 1..L; index 0 holds L.
    const std::vector<int>& GetLayerCodes() const { return layerCodes; }

    std::string name;
    int code = 0;
    std::vector<int> layerCodes;
    std::vector<double> arcVegInitialFractions;
    std::vector<double> arcVegInitialBiomass;
    std::vector<double> arcVegInitialRetrans;
    int layerCount = 1;
    int fractionCount = 0;
    int biomassCount = 0;
    int retransCount = 0;
    std::vector<int> layerCodesAsRead;
    int codeAsRead = 0;
    double kExtinct = 0.3;
    double laiScale = 10;
};

}  // namespace fluvor
