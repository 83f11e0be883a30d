// Reading [unsatzon_model] with its sub-basin table, [unsatzon_tuning] and the
// switches of the sections that later parts of the soil model use.
#include <cmath>
#include <cstdlib>
#include <string>

#include "config/keyed_lines.h"
#include "framework/key_spelling.h"
#include "framework/state_file_section.h"
#include "framework/subbasin_grouping_hint.h"
#include "gridio/prefix_directory.h"
#include "unsatzone/unsatzonmodellklasse.h"

namespace fluvor {

namespace {

// Codes thrown as plain ints once the message has been written with WriteEntry.
// kSubbasinTableError covers both the code list and the value lines of the sub-basin table;
// kControlFileError covers the settings checked after that table.
constexpr int kControlFileError = 17;
constexpr int kBadControlRow = 8;
constexpr int kBadControlColumn = 9;
constexpr int kSubbasinTableError = 10;
constexpr int kOpenError = 28;
constexpr int kInvalidMethod = 91;

// A recession constant in hours as minutes; very small ones become 0.06.
double RecessionMinutes(double hours) { return hours < 0.001 ? 0.06 : hours * 60; }

}  // namespace

// Takes the entries strictly in sequence, so the order of the calls is the layout of the section:
// moving, adding or dropping one call hands every later entry to the wrong setting. Range checks
// stand between the reads and end the run by throwing, so settings read before a failure are
// already stored by then.
void unsatzonmodellklasse::ReadSettings() {
    // The same scratch2 serves ReadSubbasinTable and is overwritten there. Nothing here relies on
    // its content after a read.
    std::string& rest = scratch2;
    auto value = [&](const char* format, ScanTarget target, const char* text) {
        ReadValue(controlFile, format, target, text, rest);
    };
    // Name and write code come from a single read here, whereas grid below fetches them with two.
    // An output can therefore not be switched from one helper to the other without changing the
    // control file too.
    auto pair = [&](NamedOutput& out, const char* text) {
        ReadTwoValues(controlFile, "%s%d", &out.fileName, &out.writeCode, text, rest);
    };
    auto grid = [&](NamedOutput& out, const char* nameText, const char* codeText) {
        value("%s", &out.fileName, nameText);
        value("%d", &out.writeCode, codeText);
    };
    value("%d", &method, " methode of ");
    value("%d", &surfaceWaterInteraction, " surface water interaction parameter of ");
    value("%d", &ponding, " pond parameter of ");
    value("%d", &drainage, " drainage parameter of ");
    value("%d", &clay, " clay parameter ");
    value("%lf", &ksatClay, " k_sat. for clay  ");
    value("%lf", &iniGwLevel, " ini_gw_level  ");
    pair(statOutputs[kStatQdrain], "name of the QDRAINstatfiles in ");
    pair(statOutputs[kStatGwStand], "name of the GWSTANDstatfiles in ");
    pair(statOutputs[kStatGwn], "name of the GWNstatfiles in ");
    pair(statOutputs[kStatSb1], "name of the SB_1_statfiles in ");
    pair(statOutputs[kStatSb2], "name of the SB_2_statfiles in ");
    pair(statOutputs[kStatRoot], "name of the ROOTstatfiles in ");
    pair(statOutputs[kStatInfex], "name of the INFEXstatfiles in ");
    pair(statOutputs[kStatPond], "name of the PONDstatfiles in ");
    pair(statOutputs[kStatQd], "name of the QDstatfiles in ");
    pair(statOutputs[kStatQi], "name of the QIstatfiles in ");
    pair(statOutputs[kStatQb], "name of the QBstatfiles in ");
    pair(statOutputs[kStatQg], "name of the Qgstatfiles in ");
    pair(statOutputs[kStatGwin], "name of the GWINstatfiles in ");
    pair(statOutputs[kStatGwex], "name of the GWEXstatfiles in ");
    pair(statOutputs[kStatMacro], "name of the MACROstatfiles in ");
    pair(statOutputs[kStatInfilt], "name of the INFILTstatfiles in ");
    grid(sb1Out, "name of the SB05-Grids in ", "Writegrid SB05-Grid in   ");
    grid(sb2Out, "name of the SB1_-Grids in ", "Writegrid SB1_-Grid in   ");
    grid(rootOut, "name of the WURZ-Grids in ", "Writegrid WURZ-Grid in   ");
    grid(thetaOut, "name of the Theta_stacks in ", "Writecode Theta in ");
    grid(hhOut, "name of the hh-stacks in ", "Writecode hh in ");
    grid(hgeoOut, "name of the hgeo-stacks in ", "Writecode hgeo  in ");
    grid(qDownOut, "name of the q_unten-stacks in ", "Writecode qunten in ");
    grid(gwDistanceOut, "name of the GWSTAND-Grids in ", "Writegrid GWSTAND-Grid in   ");
    grid(gwThetaOut, "name of the GWtheta-Grids in ", "Writegrid GWtheta-Grid in   ");
    grid(gwnOut, "name of the GWN-Grids in ", "Writegrid GWN-Grid in   ");
    grid(gwLevelOut, "name of the GWLEVEL-Grids in ", "Writegrid GWLEVEL-Grid in   ");
    grid(qdrainOut, "name of the QDRAIN-Grids in ", "Writegrid QDRAIN-Grid in   ");
    grid(saturationOut, "name of the saturation grid in ", "Writegrid Satt-Merker in ");
    grid(infexOut, "name of the infiltration excess grid in ", "Writegrid INFEX in ");
    grid(qdOut, "name of the QD-Grids in ", "Writegrid QD-Grid in   ");
    grid(qiOut, "name of the QI-Grids in ", "Writegrid QI-Grid in   ");
    grid(baseflowOut, "name of the DELTAGW-Grids in ", "Writegrid DELTAGW-Grid in   ");
    grid(gwinOut, "name of the GWIN-Grids in ", "Writegrid GWIN-Grid in   ");
    grid(gwexOut, "name of the GWEX-Grids in ", "Writegrid GWEX-Grid in   ");
    grid(pondOut, "name of the POND-Grids in ", "Writegrid POND-Grid in   ");
    grid(uprisOut, "name of the GWN-Uprise-Grids in ", "Writegrid GWN-Uprise-Grid in   ");
    grid(percolOut, "name of the GWN-PERCOL-Grids in ", "Writegrid GWN-PERCOL-Grid in   ");
    grid(macroOut, "name of MACROPORE-Infiltration-Grids for ", "Writegrid MACROPORE-Infiltration-Grid in   ");
    grid(irrigOut, "name of the IRRIG-Grids in ", "Writegrid IRRIG-Grid in   ");
    // Read as row first, then column; the two range checks further down depend on that order.
    ReadTwoValues(controlFile, "%d%d", &controlRow, &controlColumn, "control_row/column for control point in ", rest);
    static const char* const kPointTexts[kPointFiles] = {
        "Name of the Qbottom-file in ",      "Name of the Theta-file in ",         "Name of the hhyd-file in ",
        "Name of the Otherdata file in ",    "Name of the etr-detail file in ",    "Name of the interflow file in "};
    // The texts are matched to pointFiles by index alone, so a new point file needs its text at
    // the same position. These names get the default output directory here; the names of the
    // statistics and grids above are stored as read.
    for (int k = 0; k < kPointFiles; ++k) {
        value("%s", &pointFiles[k].fileName, kPointTexts[k]);
        PrefixDirectory(DefaultOutputDirectory, pointFiles[k].fileName);
    }

    const std::string head = "FATAL: in modul " + name + ":\n";
    // 0 passes this check and the one for the column, since 0 0 is a valid input; rows count from
    // 1 to nrows.
    if (controlRow < 0 || controlRow > nrows) {
        WriteEntry(head, "row index (", controlRow, ") for output-cell must be between ", 1, " and ", nrows,
                   " (Input as row col) or 0 0 ", "[end-entry]");
        throw kBadControlRow;
    }
    if (controlColumn < 0 || controlColumn > ncols) {
        WriteEntry(head, "column index (", controlColumn, ") for output-cell must be between ", 1, " and ", ncols,
                   " (Input as row col) ", "[end-entry]");
        throw kBadControlColumn;
    }
    // The method decides below whether the entries of the dynamic time step are read, so an
    // unknown one has to stop the run before that point.
    if (method != 2 && method != 3) {
        WriteEntry(head, "invalid method (", method, ")\n",
                   "possible values are:\n 2 for Finite Differences with fixed timestep\n 3 for Finite Differences "
                   "with dynamically calculated timestep\n",
                   "[end-entry]");
        throw kInvalidMethod;
    }

    // The table lies between the control point and the storage grid parameter in the section, so
    // it must be read exactly here, from the position the reads above have reached.
    ReadSubbasinTable();
    value("%d", &readgrid, "read control parameter for storage grids for ");
    // Another value would start the run from a computed state where the user
    // may have meant to read one.
    if (readgrid < 0 || readgrid > 3) {
        WriteEntry("FATAL: in modul ", name, ":\nread control parameter for storage grids (", readgrid,
                   ") must be 0 (state computed), 1 or 3 (state read from grids and stacks) or 2 (groundwater "
                   "distance and ponding storage read)",
                   "[end-entry]");
        throw kControlFileError;
    }
    value("%s", &storageContentFileName, "name of the storage content file ");
    // The name read is replaced by one made for this process from its number; the plain name is
    // not kept.
    storageContentFileName = ProcessStorageFileName(storageContentFileName, processNumber);
    // Only method 3 consumes these entries. With method 2 they are not read and minDynamicStep
    // keeps the value it had.
    if (method == 3) {
        value("%lf", &minDynamicStep, "minimum dynamic time step in secounds ");
        // The inner steps of a sub-step are counted against this minimum: 0
        // or less would make their number unbounded.
        if (!(minDynamicStep > 0)) {
            // The test is written as a negated comparison so that NaN ends here as well as 0 and
            // negative values.
            WriteEntry("FATAL: in modul ", name, ":\nminimum dynamic time step in secounds (", minDynamicStep,
                       ") must be greater than 0", "[end-entry]");
            throw kControlFileError;
        }
        pair(statOutputs[kStatSubsteps], "name of the SUBSTEPSstatfiles in ");
        grid(substepsOut, "name of SUBSTEPS-Grids for ", "Writegrid SUBSTEPS-Grid in   ");
    }
    // The equilibrium profile hangs above the centre of layer m + 1, which
    // lies inside the column only for a level above 1.
    if (readgrid != 1 && readgrid != 3 && !(iniGwLevel > 1)) {
        // The level was read near the top but can be judged only now, because it matters just for
        // readgrid 0 and 2. With 1 or 3 any level passes. A level of exactly 1 is refused, 1.5 is
        // accepted.
        WriteEntry("FATAL: in modul ", name, ":\nini_gw_level (", iniGwLevel,
                   ") must be greater than 1: the initial groundwater table would lie below the soil column",
                   "[end-entry]");
        throw kControlFileError;
    }
}

void unsatzonmodellklasse::ReadSubbasinTable() {
    const int m = subbasinCount;
    auto fail = [&](const std::string& what) {
        WriteEntry("FATAL: \n-----------------error------------\n", what, kSubbasinGroupingHint, "[end-entry]");
        throw kSubbasinTableError;
    };
    // listed: takes the next value of a line; otherwise it copies the value
    // of the sub-basin before it.
    std::vector<char> listed(static_cast<std::size_t>(m) + 1, 0);
    // Holds the last code read successfully, so the message of a failed read names the code before
    // the gap, or 0 when not even the first could be read.
    int code = 0;
    bool first = true;
    do {
        int read = 0;
        if (controlFile.Scan("%d", {&read}) != 1)
            fail("error reading code[" + std::to_string(code) + "] for " + name);
        code = read;
        // The range test comes first because the code is used as an array index. Codes out of
        // range and codes without a sub-basin both end as index 0 and share one error.
        const int index = code >= 1 && code <= maxSubbasinCode ? zoneIndex[code] : 0;
        if (index == 0)
            fail("error! there is no code " + std::to_string(code) + " (from " + controlFilePath +
                 ") for a subbasin in " + name);
        // The first value of a line belongs to every sub-basin up to the
        // first code: the smallest one takes it, the others copy it.
        listed[first ? 1 : static_cast<std::size_t>(index)] = 1;
        first = false;
    } while (code != maxSubbasinCode);
    // Drops what follows the largest code, which ends the list, so that the next scan begins with
    // the first value line.
    controlFile.ReadRestOfLine(scratch2);

    struct Line {
        std::vector<double>* target;
        const char* text;
        int kind;  // 0 plain, 1 recession in hours, 2 reciprocal
    };
    // The order of the entries is the order of the value lines in the control file. The kind sets
    // the conversion: a recession of 2 hours is stored as 120 minutes, and the text serves the
    // error messages only.
    const Line lines[] = {{&kelsqd, "kelsqd", 1},
                          {&kelsqi, "kelsqi", 1},
                          {&channelDensity, "channel network density", 0},
                          {&kelsqlat, "kelsqlat", 2},
                          {&baseflowFactor, "QB-Red.Faktor", 0},
                          {&snowRunoffFraction, "SnowRunoff_fraction", 0}};
    for (const Line& line : lines) {
        std::vector<double>& v = *line.target;
        v.assign(static_cast<std::size_t>(m) + 1, 0.0);
        // Values are handed out by rising index, not in the order the codes were listed. The codes
        // must therefore be listed by rising index for each value to reach its own sub-basin.
        for (int i = 1; i <= m; ++i) {
            if (!listed[static_cast<std::size_t>(i)]) {
                // The value copied is already converted, so the conversion below must not be
                // applied to it again. Index 1 is marked in every table, so the unused slot 0 is
                // never copied.
                v[static_cast<std::size_t>(i)] = v[static_cast<std::size_t>(i) - 1];
                continue;
            }
            double x = 0;
            if (controlFile.Scan("%lf", {&x}) != 1) {
                const std::string code = std::to_string(static_cast<int>(rankedZoneRecords[i].code));
                std::string what = std::string("error reading ") + line.text + "[" + code + "] for " + name;
                WriteEntry("FATAL: \n-----------------error------------\n", what, kSubbasinGroupingHint,
                           line.kind == 0 && std::string(line.text) == "QB-Red.Faktor" ? "\n" : "", "[end-entry]");
                throw kSubbasinTableError;
            }
            // A constant of 0 means no baseflow storage at all, not an
            // infinitely fast one.
            if (line.kind == 1) x = RecessionMinutes(x);
            // An input of 4 is stored as 0.25; a negative input is treated like 0, which also
            // keeps the division away from zero.
            if (line.kind == 2) x = x > 0 ? 1 / x : 0;
            v[static_cast<std::size_t>(i)] = x;
        }
        controlFile.ReadRestOfLine(scratch2);
    }
    // Slot 0 stays 0 so that the codes share the 1-based index of the value vectors.
    subbasinCodes.assign(static_cast<std::size_t>(m) + 1, 0.0);
    for (int i = 1; i <= m; ++i) subbasinCodes[static_cast<std::size_t>(i)] = rankedZoneRecords[i].code;
}

// Closing and opening again puts the reading position back to the start of the file, so a search
// does not depend on where the last one stopped.
void unsatzonmodellklasse::ReopenControlFile() {
    controlFile.Close();
    if (!controlFile.Open(controlFilePath)) {
        WriteEntry("FATAL: error opening ", controlFilePath, "[end-entry]");
        throw kOpenError;
    }
}

// Reopening before the searches lets the sections stand in any order in the file, and a section
// that is absent does not cost the next search its position. The file is closed at the end, so a
// later read has to open it again.
void unsatzonmodellklasse::ReadOtherSections() {
    ReopenControlFile();
    if (FindSection("[heat_transfer]", false)) ReadHeatTransferSection();
    ReopenControlFile();
    if (FindSection("[ArcVegIntegration]", false)) ReadArcVegSection();
    ReopenControlFile();
    ReadTuning();
    ReadPermafrostSection();
    controlFile.Close();
}

// Lines "max_error = value" and "max_iterations = value" up to the next
// section or the end of the file, whatever their line ends.
void unsatzonmodellklasse::ReadTuning() {
    // Without the section both settings keep the values they had.
    if (!FindSection("[unsatzon_tuning]", false)) return;
    std::string line;
    while (controlFile.ReadRestOfLine(line)) {
        const std::size_t start = line.find_first_not_of(" \t");
        if (start == std::string::npos) continue;
        // Stripping the line ends also turns a line that holds only a carriage return into an
        // empty one, which is then skipped.
        std::string text = line.substr(start);
        while (!text.empty() && (text.back() == '\r' || text.back() == '\n')) text.pop_back();
        if (text.empty()) continue;
        // The header of the next section has been consumed by the time the loop ends, so reading
        // would go on after it.
        if (text[0] == '[') break;
        // Has to come before the search below, which is case-sensitive: a line with Max_Error
        // would find no target there and be passed over without a message.
        RefuseKeyInOtherCase(writer, text, {"max_error", "max_iterations"}, "[unsatzon_tuning]");
        // The key is searched for anywhere in the line and max_error is tried first, so a line
        // holding both names sets max_error. Both settings are doubles, which lets one pointer and
        // one parser serve them.
        double* target = text.find("max_error") != std::string::npos        ? &max_error
                         : text.find("max_iterations") != std::string::npos ? &max_iterations
                                                                              : nullptr;
        if (target == nullptr) continue;
        double v = 0;
        // The message names the text up to the first blank, tab or equals sign: max_error = abc is
        // reported as max_error.
        if (!KeyedDouble(text, v))
            ControlFileError("value of " + text.substr(0, text.find_first_of(" \t=")) + " in [unsatzon_tuning]",
                             name);
        *target = v;
    }
}

}  // namespace fluvor
