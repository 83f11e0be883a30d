// Reading [snow_model]: the values in their fixed order behind the switch and
// the time interval, the monthly lines, and the extra block of the methods
// above 4 with its bounds.
#include <cmath>
#include <cstdlib>

#include "framework/out_of_range.h"
#include "snow/schneemodellklasse.h"

namespace fluvor {

namespace {

constexpr int kControlFileError = 17;
constexpr int kShortTemperatureLine = 404;
// The refusal message in ReadSettings spells this bound out as text, so the two have to change
// together.
constexpr int kLastMethod = 14;

}  // namespace

// Takes four values in a fixed order: grid file name, write code, then the statistics name and its
// code as a pair. The reads are sequential, so leaving one out would shift every later setting of
// the section.
void schneemodellklasse::ReadOutput(Output& out, const char* nameText, const char* codeText, const char* statText) {
    ReadValue(controlFile, "%s", &out.fileName, nameText, scratch2);
    ReadValue(controlFile, "%d", &out.writeCode, codeText, scratch2);
    ReadTwoValues(controlFile, "%s%d", &out.statFileName, &out.statCode, statText, scratch2);
}

// The shorter form for outputs whose statistics entry is absent or is read separately, as for
// totalOut, where the statistics pair comes before the grid name.
void schneemodellklasse::ReadGridName(std::string& gridName, int& code, const char* nameText,
                                      const char* codeText) {
    ReadValue(controlFile, "%s", &gridName, nameText, scratch2);
    ReadValue(controlFile, "%d", &code, codeText, scratch2);
}

// A line of twelve monthly values (January first); a line with fewer numbers
// gives every month its first number. The line is read whole, so an empty
// line is a line without numbers: that, and the end of the file, leave the
// months undefined and are refused as a control-file error.
void schneemodellklasse::ReadMonthlyLine(std::array<double, 14>& values, const char* what) {
    std::string line;
    const bool read = controlFile.ReadRestOfLine(line);
    // The line has already been consumed at this point, hence the step back by one to name it in a
    // message.
    const std::string place = ControlFilePlace(controlFile.Path(), controlFile.LineNumber() - 1);
    double numbers[12];
    int count = 0;
    const char* p = line.c_str();
    // Stops at twelve numbers, so whatever follows the twelfth on the line is ignored. After a
    // failed read the loop does not run, and count stays 0.
    while (read && count < 12) {
        char* end = nullptr;
        const double v = std::strtod(p, &end);
        // strtod leaves end at p when it finds no number, so text behind the values ends the list
        // without an error. A line such as "4.5 summer" counts as one number.
        if (end == p) break;
        // "nan" and "inf" convert but are no factor a melt rate can be
        // computed with, as with every other number of the section.
        if (!std::isfinite(v)) {
            // strtod skips leading blanks itself, so the piece from p to end may begin with them;
            // they are cut off below to quote just the word.
            const std::size_t first = static_cast<std::size_t>(p - line.c_str());
            const std::string word = line.substr(first, static_cast<std::size_t>(end - p));
            WriteEntry("FATAL: ",
                       DescribeNoNumber(place, std::string("monthly values of ") + what + " for " + name,
                                        word.substr(word.find_first_not_of(" \t"))),
                       "[end-entry]");
            throw kControlFileError;
        }
        numbers[count++] = v;
        p = end;
    }
    // Covers both a failed read and a line that does not begin with a number. The code below
    // relies on ControlFileError not returning, because numbers[0] is unset here.
    if (count == 0) {
        WriteEntry("DEBUG: --> In .", "[end-entry]");
        WriteEntry("DEBUG:   Next line in Fluvor control file: ", line, "[end-entry]");
        ControlFileError(std::string("monthly values of ") + what + " for ", name);
    }
    if (count == 12) {
        for (int m = 1; m <= 12; ++m) values[static_cast<std::size_t>(m)] = numbers[m - 1];
        values[0] = numbers[11];
        values[13] = numbers[0];
    } else {
        // Fills the two border slots as well, so the wrap holds here too. Between two and eleven
        // numbers, those after the first are dropped.
        values.fill(numbers[0]);
    }
}

// Reads the section strictly in sequence, so the order of these calls is the file format. The
// control file must already be open and positioned behind the time interval; it is closed here at
// the end.
void schneemodellklasse::ReadSettings() {
    ReadValue(controlFile, "%d", &method, "method for ", scratch2);
    // Checked before anything else is read, since the method also decides whether the extra block
    // is expected further down.
    if (method < 0 || method > kLastMethod) {
        WriteEntry("FATAL: error in control file, snow method ", method, " of ", name,
                   " is not one of the methods 0 to 14", "[end-entry]");
        throw kControlFileError;
    }
    ReadValue(controlFile, "%lf", &transzone, "transzone for ", scratch2);
    ReadValue(controlFile, "%lf", &T0R, "T0R for ", scratch2);
    ReadValue(controlFile, "%lf", &T0, "T0 for ", scratch2);
    ReadValue(controlFile, "%lf", &CWH, "CWH for ", scratch2);
    // The pack holds CWH times its ice as liquid water: a share of it.
    if (!(CWH >= 0 && CWH <= 1)) RefuseOutOfRange(writer, controlFile, "CWH", CWH, "it must lie between 0 and 1");
    ReadValue(controlFile, "%lf", &CRFR, "CRFR for ", scratch2);
    ReadMonthlyLine(DDF, "DDF");
    ReadMonthlyLine(DDFbase, "DDFbase");
    ReadMonthlyLine(DDFwind, "DDFwind");
    ReadValue(controlFile, "%lf", &z0, "z0 for ", scratch2);
    ReadValue(controlFile, "%lf", &RMFMIN, "RMFMIN for ", scratch2);
    ReadValue(controlFile, "%lf", &RMFMAX, "RMFMAX for ", scratch2);
    ReadValue(controlFile, "%lf", &ALBsnow_min, "ALBsnow_min for ", scratch2);
    ReadValue(controlFile, "%lf", &ALBsnow_max, "ALBsnow_max for ", scratch2);
    ReadOutput(rainOut, "Name of the rain-grid for ", "Writegrid of rain-grid for ", "Name of the rain statistics for ");
    ReadOutput(snowOut, "Name of the snow grid for ", "Writegrid of the snow grid for ",
               "Name of the snow statistics for ");
    ReadOutput(snowDaysOut, "Name of the snowdays grid for ", "Writegrid of the snowdays grid for ",
               "Name of the snowdays statistics for ");
    ReadOutput(snowAgeOut, "Name of the snow age grid for ", "Writegrid of the snow age grid for ",
               "Name of the snow age statistics for ");
    // The albedo has a statistics entry only, with no grid name or write code.
    ReadTwoValues(controlFile, "%s%d", &albedoOut.statFileName, &albedoOut.statCode,
                  "name of the albedo statistics for ", scratch2);
    ReadOutput(outflowOut, "Name of the snow outflow grid for ", "Writegrid of the snow outflow grid for ",
               "Name of the snow outflow statistics for ");
    ReadOutput(meltOut, "Name of the snow melt only outflow grid for ",
               "Writegrid of the snow melt only outflow grid for ",
               "Name of the snow melt only outflow statistics for ");
    ReadGridName(solidOut.fileName, solidOut.writeCode, "Name of the snow storage grids for ",
                 "Writegrid of the snow storage grids for ");
    ReadGridName(liquidOut.fileName, liquidOut.writeCode, "Name of the liquid storage grids for ",
                 "Writegrid of the liquid storage grids for ");
    ReadTwoValues(controlFile, "%s%d", &totalOut.statFileName, &totalOut.statCode,
                  "Name of the total snow storage statistics for ", scratch2);
    ReadGridName(totalOut.fileName, totalOut.writeCode, "name of the total snow storage grid for ",
                 "Writegrid of the total snow storage grid for ");
    ReadValue(controlFile, "%d", &readStorageGrids, "readgrid forr storage grids for ", scratch2);
    // The tracers' concentrations are read with the model's other states.
    readGrids = readStorageGrids == 1 ? 1 : 0;
    // The block follows directly on the last common value, so it has to be read before the file is
    // closed.
    if (method > 4) ReadExtraSettings();
    controlFile.Close();
}

// Reads one number and throws the given code when the predicate rejects it. The callers'
// predicates are written as conditions that must hold, so a NaN fails them too. Code 408 serves
// three settings, and only the message tells these apart.
double schneemodellklasse::ReadBoundedValue(const char* description, bool (*inside)(double), const char* message,
                                            int code) {
    double value = 0;
    ReadValue(controlFile, "%lf", &value, description, scratch2);
    if (!inside(value)) {
        WriteEntry("FATAL: ", message, value, "[end-entry]");
        throw code;
    }
    return value;
}

void schneemodellklasse::ReadExtraSettings() {
    // The temperature grid's name is the first word of a line read whole, so
    // an empty line here is taken as that line.
    std::string line;
    const bool read = controlFile.ReadRestOfLine(line);
    // True for lines shorter than two characters: "t" is refused, "t0" is accepted. A longer line
    // of blanks passes and gives an empty file name below.
    if (!read || line.size() + 1 < 3) {
        WriteEntry("FATAL: cannot read additional parameters for snow model methods 5 to 11 from ", controlFilePath,
                   "[end-entry]");
        throw kShortTemperatureLine;
    }
    // Cuts out the first word, so "  tsnow.grd  note" gives "tsnow.grd". The carriage return is
    // among the separators so that it cannot end up in the file name. When the word runs to the
    // end of the line, last is npos and substr stops at the end by itself.
    const std::size_t first = line.find_first_not_of(" \t\r");
    const std::size_t last = first == std::string::npos ? first : line.find_first_of(" \t\r", first);
    snowTempOut.fileName = first == std::string::npos ? std::string() : line.substr(first, last - first);
    ReadValue(controlFile, "%d", &snowTempOut.writeCode, "Writegrid of the snow pack temperature grid for ", scratch2);
    ReadTwoValues(controlFile, "%s%d", &snowTempOut.statFileName, &snowTempOut.statCode,
                  "Name of the snow pack temperature statistics for ", scratch2);
    ReadOutput(surfTempOut, "Name of the snow surface temperature grid for ",
               "Writegrid of the snow surface temperature grid for ",
               "Name of the snow surface temperature statistics for ");
    ReadOutput(inputMassOut, "Name of the input mass grid for ", "Writegrid of the input mass grid for ",
               "Name of the input mass statistics for ");
    ReadOutput(mobileMassOut, "Name of the mobile mass grid for ", "Writegrid of the mobile mass grid for ",
               "Name of the mobile mass statistics for ");
    ReadOutput(depositionOut, "Name of the deposition grid for ", "Writegrid of the deposition grid for ",
               "Name of the deposition statistics for ");
    // A limit of 0 is accepted: as maxSlope in ComputeMaxDeposition it causes no division by zero,
    // because s >= maxSlope catches every non-negative slope first.
    maxDepositionSlope =
        ReadBoundedValue("maximum slope for deposition for ", [](double v) { return v >= 0 && v <= 90; },
                         "maxDepositionSlope not within parameter bounds of [0...90] Here: ", 405);
    maxDepositionFactor =
        ReadBoundedValue("maximum deposition factor for ", [](double v) { return v > 0; },
                         "maxDepositionFactor not within parameter bounds of (0...inf). Here: ", 406);
    minSlideSlope = ReadBoundedValue("minimum slope for slides for ", [](double v) { return v > 0 && v <= 90; },
                                     "minSlideSlope not within parameter bounds of [0...90]. Here: ", 407);
    // A share of at most 1 keeps the remainder S - S * f in SlideSnow from turning negative;
    // exactly 1 empties the pack.
    slideMassFrac = ReadBoundedValue("slide mass fraction for ", [](double v) { return v > 0 && v <= 1; },
                                     "slideMassFrac not within parameter bounds of (0...1.0]. Here: ", 408);
    LWINcorr = ReadBoundedValue(
        "incoming long wave radiation correction factor for ", [](double v) { return v > 0 && v <= 3; },
        "incoming long wave radiation correction factor LWINcorr not within parameter bounds of (0...3.0]. Here: ",
        408);
    LWOUTcorr = ReadBoundedValue(
        "outgoing long wave radiation correction factor for ", [](double v) { return v > 0 && v <= 3; },
        "outgoing long wave radiation correction factor LWOUTcorr not within parameter bounds of (0...3.0]. Here: ",
        408);
    // Scanned into a local, so EnBalScaling changes only once the outcome is known. The value is
    // optional: if no number converts, a warning is written and 1.0 applies. A number that is
    // found is taken without a range check.
    double scaling = 0;
    if (controlFile.Scan("%lf", {&scaling}) == 1) {
        EnBalScaling = scaling;
    } else {
        WriteEntry("WARNING: \n------------- warning: -------------\n",
                   "Could not read the optional parameter EnBalScaling (double),\n",
                   "for snow melt methods with energy baöance that will be used for scaling the energy balance (i.e. "
                   "affect melt rates)\n",
                   "Setting default values of 1.0", "[end-entry]");
        EnBalScaling = 1.0;
    }
    // Takes up what is left of the line where the scan stopped. The text lands in scratch2 and is
    // not used here.
    controlFile.ReadRestOfLine(scratch2);
}

}  // namespace fluvor
