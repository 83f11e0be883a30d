// Reading [LayeredSnowModel] and the snow property table [LayeredSnowProperties].
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "framework/out_of_range.h"
#include "tables/soil_table_entry.h"
#include "tables/table_block.h"
#include "tables/table_section.h"
#include "unsatzone/unsatzonmodellklasse.h"

namespace fluvor {

namespace {

// Thrown as a plain int when layered snow is switched on while heat transfer is off.
constexpr int kWithoutHeat = 1041;
constexpr int kSnowTableError = 30;

}  // namespace

// Returns the switch as read. With a switch of 0 or below it returns before any other value is
// read, so layeredSnow keeps what it held. Each way out, the throw included, closes the control
// file first.
int unsatzonmodellklasse::ReadLayeredSnowModelSettings() {
    // Reset before the search, so that a control file without the section gives 0 and not the
    // value of an earlier call.
    layeredSnowSwitch = 0;
    ReopenControlFile();
    if (!FindSection("[LayeredSnowModel]", false)) {
        controlFile.Close();
        return layeredSnowSwitch;
    }
    std::string& rest = scratch2;
    ReadValue(controlFile, "%d", &layeredSnowSwitch, "flow control parameter for [LayeredSnowModel] in ", rest);
    if (layeredSnowSwitch <= 0) {
        controlFile.Close();
        return layeredSnowSwitch;
    }
    // Water is routed through the snow layers with their temperature; without
    // the heat transport there is nothing to say how much of it is frozen.
    if (heatTransferSwitch <= 0) {
        controlFile.Close();
        WriteEntry("ERROR: \n-----------------\n Error in model configuration: when using [LayeredSnowModel], "
                   "[heat_transfer] must be used as well.\n",
                   "It is currently not implemented to rout water through the snow without accounting\n",
                   "for the temperature of the snow pack. So you need to either switch heat_transfer on or "
                   "LayeredSnowModel off\n-----------------\n",
                   "[end-entry]");
        throw kWithoutHeat;
    }
    LayeredSnowSettings& s = layeredSnow;
    ReadValue(controlFile, "%d", &s.method, " method of layered snow model ", rest);
    ReadValue(controlFile, "%lg", &s.maxDensity[0], " dLayeredSnowMaxDensity", rest);
    ReadValue(controlFile, "%lg", &s.maxDensity[1], " dLayeredSnowMaxDensity", rest);
    // Unlike its neighbours this value goes into a member of the model itself, not into
    // layeredSnow.
    ReadValue(controlFile, "%lg", &dTOffsetFreshSnow, " dTOffsetFreshSnow", rest);
    ReadValue(controlFile, "%lg", &s.dDrainageDensitiySnow, " dDrainageDensitiySnow", rest);
    ReadValue(controlFile, "%lg", &s.dWaterHoldingCapacity, " dWaterHoldingCapacity", rest);
    ReadValue(controlFile, "%lg", &s.dSEeffectiveness, " dSEeffectiveness", rest);
    ReadValue(controlFile, "%lg", &s.dSEeffectivenessSoil, " dSEeffectivenessSoil", rest);
    struct Pair {
        const char* nameText;
        const char* codeText;
    };
    // Row i holds the texts for outputs[i], so the rows must keep the order of
    // LayeredSnowSettings::outputs. CreateSnowLayerStacks picks the outputs by the same fixed
    // numbers: row 7, thickSnow, names the file of the SnowLayerThickness stack.
    static constexpr Pair kPairs[10] = {
        {"name of the SWES-stack in ", "Writecode swes-stack in "},
        {"name of the SWEL-stack in ", "Writecode swel-stack in "},
        {"name of the temperSnow-stack in ", "Writecode temperSnow-stack in "},
        {"name of the thetaSnow-stack in ", "Writecode thetaSnow-stack in "},
        {"name of the hhydSnow-stack in ", "Writecode hhydSnow-stack in "},
        {"name of the hgeoSnow-stack in ", "Writecode hgeoSnow-stack in "},
        {"name of the quSnow-stack in ", "Writecode quSnow-stack in "},
        {"name of the thickSnow-stack in ", "Writecode thickSnow-stack in "},
        {"name of the densSnow-stack in ", "Writecode densSnow-stack in "},
        {"name of the upperIndexSnow_grid in ", "Writecode upperIndexSnow_writegrid in "},
    };
    for (int i = 0; i < 10; ++i) {
        ReadValue(controlFile, "%s", &s.outputs[i].fileName, kPairs[i].nameText, rest);
        ReadValue(controlFile, "%d", &s.outputs[i].writeCode, kPairs[i].codeText, rest);
    }
    controlFile.Close();
    return layeredSnowSwitch;
}

// Builds the table in a local vector, one entry per snow type, then fills the gaps from the heat
// settings, and hands it to the model only at the end. An error thrown on the way leaves the
// model's former table in place. The heat settings must have been read before this runs.
void unsatzonmodellklasse::ReadLayeredSnowProperties() {
    ReopenControlFile();
    FindSection("[LayeredSnowProperties]", true);
    const int count = ReadTableCount(controlFile, writer, "[LayeredSnowProperties]", kSnowTableError);
    // The snow stacks take their levels from the first snow type: a table
    // without one leaves them none to stack the snow in.
    if (count < 1)
        RefuseOutOfRange(writer, controlFile, "[LayeredSnowProperties] the number of snow types", count,
                         "it must be at least 1", kSnowTableError);
    auto table = std::make_shared<std::vector<SoilTableEntry>>();
    // Entry 0 is a header, so that snow type k sits at index k. CreateSnowLayerStacks takes the
    // number of types from its code.
    table->emplace_back(count);
    std::string line;
    for (int k = 1; k <= count; ++k) {
        // The reference holds for this pass only: the next emplace_back may move the entries. The
        // reference p below is taken after the growth for the same reason.
        SoilTableEntry& e = table->emplace_back(k);
        bool block = false;
        bool complete = true;
        ControlTextPlace place{controlFile.Path(), 0};
        while (!block) {
            // Taken anew before each read, so that blank lines ahead of an entry do not shift the
            // place handed to ReadEntry.
            place.line = controlFile.LineNumber();
            complete = controlFile.ReadRestOfLine(line);
            // One of the three marks is enough to open a block. Blank lines are skipped, and the
            // first other line without a mark ends the search with block still false, which is
            // refused below.
            block = line.find("MultipleHorizons") != std::string::npos || line.find("method") != std::string::npos ||
                    line.find('{') != std::string::npos;
            if (!complete || block) break;
            if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
            break;
        }
        if (complete && !block) {
            controlFile.Close();
            WriteEntry("FATAL: entries in [LayeredSnowProperties] must use the MultipleHorizons syntax, i.e. no "
                       "very-old-style soil table entries are allowed here\n\n",
                       "[end-entry]");
            throw kSnowTableError;
        }
        // The opening line has already been consumed, so the entry's text has to start with it.
        std::string text = line + "\n";
        if (complete) complete = ReadUntilClosingBrace(controlFile, text);
        if (!complete) {
            controlFile.Close();
            WriteEntry("FATAL: snow type ", k, ": some values could not be read\n", text,
                       "(the control file ends inside [LayeredSnowProperties])", "[end-entry]");
            throw kSnowTableError;
        }
        e.ReadEntry(writer, text, "MultipleHorizons", place);
        // Type 1 has no predecessor. Comparing each later type with the one before it is enough to
        // make all counts equal: with 3 types, 2 is checked against 1 and 3 against 2.
        if (k < 2) continue;
        const SoilTableEntry& p = (*table)[static_cast<std::size_t>(k - 1)];
        if (e.layerCount != p.layerCount) {
            controlFile.Close();
            WriteEntry("FATAL: the numbers of snow layers has to be equal for all snow types\n(here: snow type ",
                       e.code, ": ", e.layerCount, " layers, but snow type ", p.code, ": ", p.layerCount,
                       " layers)\n\n", "[end-entry]");
            throw kSnowTableError;
        }
    }
    controlFile.Close();
    const HeatTransferSettings& h = heat;
    for (int k = 1; k <= count; ++k) {
        SoilTableEntry& e = (*table)[static_cast<std::size_t>(k)];
        for (int i = 1; i <= e.layerCount; ++i) {
            const auto at = static_cast<std::size_t>(i);
            // A negative value counts as not given and takes the general one from the heat
            // settings; a zero in the table is kept.
            if (e.DryDensity[at] < 0) e.DryDensity[at] = h.dTModRhoDrySoil;
            if (e.DryHeatCapacity[at] < 0) e.DryHeatCapacity[at] = h.dTModCDrySoil;
            if (e.DryThermalConduct[at] < 0) e.DryThermalConduct[at] = h.dTModLamDrySoil;
        }
        if (e.KMinFrozenSoil < 0) e.SetKMinFrozenSoil(h.dTModKmin);
        for (int i = 1; i <= e.layerCount; ++i) e.BuildFreezingTables(i, h.dTModFactor);
    }
    // Entry 0 carries the number of snow levels S of the run.
    (*table)[0].layerCount = (*table)[1].layerCount;
    layeredSnowTable = table;
    // A plain pointer into the vector that layeredSnowTable holds: it stays valid only while that
    // table is kept and does not grow.
    layeredSnowProperties = table->data();
}

}  // namespace fluvor
