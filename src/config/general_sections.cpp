// The general sections: output settings, the sub-basins of the output list, the
// site, and the number and names of the meteorological inputs.
#include <climits>
#include <cmath>
#include <cstdlib>
#include <sstream>
#include <string_view>

#include "config/defaultini.h"
#include "config/keyed_lines.h"
#include "framework/key_spelling.h"
#include "framework/out_of_range.h"

namespace fluvor {

namespace {

constexpr std::size_t kMaxMeteoNameLength = 200;

}  // namespace

void defaultini::ReadCount(const char* description, int& value) {
    if (controlFile.Scan("%d", {&value}) != 1) RefuseValue(controlFile, description, "");
}

void defaultini::ReadGeneralSections(const std::string& path) {
    if (!controlFile.Open(path)) {
        WriteEntry("FATAL: Error opening ", path, "[end-entry]");
        throw 28;
    }

    FindSection("[output_interval]", true);
    ReadCount("output control", outputControl);
    // The configuration logs by the same interval as the models it configures.
    SetLogInterval(outputControl);
    controlFile.ReadRestOfLine(scratch2);
    // The switches and the shift are read without a failure report: a line
    // without a value keeps its default. A number with other characters in
    // it ("60,5") is refused rather than taken as the default.
    const auto optional = [&](const char* what, const char* format, ScanTarget target) {
        const bool read = controlFile.Scan(format, {target}) == 1;
        const std::string place = controlFile.Place();
        controlFile.ReadRestOfLine(scratch2);
        // Infinities are left to the test of the shift below.
        if (read || scratch2.empty() || std::string_view("0123456789+-.").find(scratch2[0]) == std::string_view::npos ||
            !std::isfinite(std::strtod(scratch2.c_str(), nullptr)))
            return read;
        WriteEntry("FATAL: ",
                   DescribeNoNumber(place, std::string("[output_interval]: the ") + what,
                                    scratch2.substr(0, scratch2.find_first_of(" \t\r"))),
                   "[end-entry]");
        throw 17;
    };
    optional("warning switch", "%d", &warningSwitch);
    if (warningSwitch != 0 && warningSwitch != 1) warningSwitch = 1;
    optional("third output switch", "%d", &thirdOutputSwitch);
    if (thirdOutputSwitch != 0 && thirdOutputSwitch != 1) thirdOutputSwitch = 0;
    const bool shiftRead = optional("min_to_int_end", "%lf", &minToIntEnd);
    // The reader takes "nan", "inf" and decimals beyond the range of double for
    // no value, which would leave the default shift in place without a word;
    // they mean no shift, and every later date test would turn them into
    // undefined integer conversions.
    if (!shiftRead) {
        const double written = std::strtod(scratch2.c_str(), nullptr);
        if (!std::isfinite(written)) minToIntEnd = written;
    }
    if (!std::isfinite(minToIntEnd)) {
        WriteEntry("FATAL: error in control file, min_to_int_end in [output_interval] is not a finite number of "
                   "minutes",
                   "[end-entry]");
        throw 17;
    }
    if (minToIntEnd < 0) minToIntEnd = 0;
    ReadOutputKeys();

    FindSection("[output_list]", true);
    int count = 0;
    // The first code may follow the count on the same line.
    ReadCount("number of subbasins in output list", count);
    if (count < 0) ControlFileError("number of subbasins in output list", "");
    outputListCount = count;
    // The codes are taken as they are read, so a count larger than the file
    // can hold ends at the first missing code instead of allocating for it.
    outputList.assign(1, 0);
    for (int k = 1; k <= count; ++k) {
        int code = 0;
        ReadCount("codes in output-list", code);
        outputList.push_back(code);
        controlFile.ReadRestOfLine(scratch2);
    }
    for (int k = 2; k <= count; ++k) {
        if (outputList[static_cast<std::size_t>(k)] > outputList[static_cast<std::size_t>(k) - 1]) continue;
        WriteEntry("FATAL: \nError in control file: order of subbasin codes in output_list!\nif output should be "
                   "written for a specified set of subbasins,\n(specified by a statcode of 5 for averaging in time "
                   "or 6 for summing in time)\nthan the codes has to be arranged in ascendend order\n.look in "
                   "[output_list]\n",
                   "[end-entry]");
        throw 97;
    }
    outputListCodes = outputList.data();

    FindSection("[coordinates]", true);
    const std::pair<double*, const char*> site[] = {
        {&latitude, "geographic latitude"},
        {&longitude, "geographic longitude"},
        {&referenceMeridian, "reference meridian"},
        {&localTimeShift, "time shift of data time to lokal time"},
    };
    for (const auto& [target, description] : site) {
        if (controlFile.Scan("%lf", {target}) != 1)
            RefuseValue(controlFile, description, "", std::string("[coordinates]: the ") + description);
        // The sun's declination and hour angle take the site in degrees: a
        // latitude beyond a pole would be read as the season of another one,
        // a longitude beyond a turn as another place. Longitudes are counted
        // east from -180 or from 0 to 360.
        if (target == &latitude && !(latitude >= -90 && latitude <= 90))
            RefuseOutOfRange(writer, controlFile, "[coordinates] the geographic latitude", latitude,
                             "it must lie between -90 and 90 degrees", 17, true);
        if (target == &longitude && !(longitude >= -180 && longitude <= 360))
            RefuseOutOfRange(writer, controlFile, "[coordinates] the geographic longitude", longitude,
                             "it must lie between -180 and 360 degrees", 17, true);
        // The local time of a step is its data time moved by the shift into
        // the day before or after; a shift beyond a day names no clock.
        if (target == &localTimeShift && std::fabs(localTimeShift) > 24.0) {
            WriteEntry("FATAL: ", controlFile.Place(), ": [coordinates]: the time shift of data time to local time ",
                       localTimeShift, " h lies outside -24 to 24 h", "[end-entry]");
            throw 17;
        }
        controlFile.ReadRestOfLine(scratch2);
    }

    FindSection("[meteo_data_count]", true);
    ReadCount("number of meteorological variables", meteoCount);
    if (meteoCount < 0) ControlFileError("number of meteorological variables", "");

    FindSection("[meteo_names]", true);
    // A name is a word of the file: a count beyond the names given ends at the
    // first missing one instead of allocating for all of them (an empty name
    // could never name the input's section).
    meteoNames.assign(1, std::string());
    for (int k = 1; k <= meteoCount; ++k) {
        std::string meteoName;
        if (controlFile.Scan("%s", {&meteoName}) != 1) {
            WriteEntry("FATAL: error in control file, [meteo_names] ends after ", k - 1, " of the ", meteoCount,
                       " names that [meteo_data_count] announces", "[end-entry]");
            throw 17;
        }
        if (meteoName.size() > kMaxMeteoNameLength) meteoName.resize(kMaxMeteoNameLength);
        meteoNames.push_back(std::move(meteoName));
        controlFile.ReadRestOfLine(scratch2);
    }

    // The file is held in memory, so closing it cannot fail.
    controlFile.Close();
}

void defaultini::ReadOutputKeys() {
    std::string line;
    while (NextKeyedLine(controlFile, line, BlankLineRule::BlanksAndTabs)) {
        // The first key word found decides what the line sets.
        static constexpr std::string_view kKeys[] = {"WriteAsciiGrids",       "WriteDoubleGrids",
                                                     "WriteNetcdfGrids",      "InitialStateDirectory",
                                                     "DefaultOutputDirectory", "timestep"};
        // The line just read stands before the file's position.
        const std::string place = ControlFilePlace(controlFile.Path(), controlFile.LineNumber() - 1);
        RefuseKeyInOtherCase(writer, line, kKeys, "[output_interval]", place);
        int key = 0;
        while (key < 6 && line.find(kKeys[key]) == std::string::npos) ++key;
        if (key == 6) continue;

        long long number = 0;
        std::string word;
        const bool isText = key == 3 || key == 4;
        // A time step beyond an int would wrap to another step (0 selects
        // the other form of [model_time]).
        const bool unreadable = isText ? !KeyedWord(line, word)
                                       : !KeyedInteger(line, number) ||
                                             (key == 5 && (number < INT_MIN || number > INT_MAX));
        if (unreadable) {
            WriteEntry("FATAL: error in control file ", place, ": [output_interval]: no readable value for ",
                       std::string(kKeys[key]), " after the \"=\" of the line\n", line, "[end-entry]");
            throw 17;
        }
        switch (key) {
        case 0:
            WriteAsciiGrids = number != 0;
            break;
        case 1:
            WriteDoubleGrids = number != 0;
            break;
        case 2:
            WriteNetcdfGrids = number != 0;
            break;
        case 3:
            InitialStateDirectory = word;
            break;
        case 4:
            DefaultOutputDirectory = word;
            break;
        default:
            timeStep = static_cast<int>(number);
            break;
        }
    }
}

}  // namespace fluvor
