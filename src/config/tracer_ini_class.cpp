/*
 * Reads the tracer definitions in [substance_transport] of the control file into TracerSpec
 * records and hands the caller their number and a pointer to them. The constructor does all the
 * work: ReadSection opens the file, reads the count and passes one line per tracer to
 * ReadTracerLine, which checks and converts it. A refusal is logged, then thrown as an int that
 * the constructor turns into its error code. The records stay in this object, so the pointer
 * handed out lives no longer than they do.
 */
#include "config/tracer_ini_class.h"

#include <cctype>
#include <exception>
#include <sstream>
#include <type_traits>

#include "framework/key_spelling.h"
#include "framework/process_model_support.h"
#include "framework/string_helpers.h"

namespace fluvor {

namespace {

constexpr int kUnexpectedError = kUnexpectedConstructionError;
constexpr int kTooManyTracers = 58;
constexpr int kSameName = 59;
constexpr int kTracerLineError = 56;

}  // namespace

tracer_ini_class::tracer_ini_class(int& errorCode, const ModuleContext& context, int& tracerCountOut,
                                   TracerSpec*& tracerSpecsOut)
    : modelobject(context.writer, context.controlFilePath, context.WriteAsciiGrids, context.WriteDoubleGrids,
                  context.WriteNetcdfGrids, context.InitialStateDirectory, context.DefaultOutputDirectory,
                  context.cellsPerProcess, context.sendStrips, context.receiveStrips, context.spinUpSwitch,
                  context.hruList) {
    // Set before anything can fail: count and pointer are assigned only once ReadSection has
    // returned, so after a failed read the caller holds 0 and null, even if some tracers were
    // already parsed.
    errorCode = 0;
    tracerCountOut = 0;
    tracerSpecsOut = nullptr;
    try {
        name = "tracer_ini";
        ReadSection();
        tracerCountOut = tracerCount;
        // Points at element 0, which holds only defaults; tracer i is element i, for i from 1 to
        // the count. The vector keeps ownership.
        tracerSpecsOut = tracerCount > 0 ? tracerSpecs.data() : nullptr;
    } catch (int code) {
        errorCode = code;
    } catch (const std::exception&) {
        errorCode = kUnexpectedError;
    }
}

void tracer_ini_class::ReadSection() {
    if (!controlFile.Open(controlFilePath)) {
        WriteEntry("FATAL: error opening ", controlFilePath, "[end-entry]");
        throw 28;
    }
    FindSection("[substance_transport]", true);
    ReadValue(controlFile, "%i", &tracerCount, " number of tracers in ", scratch2);
    // Tested before the count sizes the vector or drives the loop.
    if (tracerCount > kMaxTracers) {
        controlFile.Close();
        WriteEntry("FATAL: not more than 9 tracer species are allowed at one time (they need a very lot of memory!)",
                   "[end-entry]");
        throw kTooManyTracers;
    }
    // A negative count means no tracers; cast to size_t below it would become a huge size.
    if (tracerCount < 0) tracerCount = 0;
    // One element more than tracers, so that indices run from 1: three tracers take four elements.
    // The size stays fixed during the loop, which keeps the reference to the current record valid.
    tracerSpecs.assign(static_cast<std::size_t>(tracerCount) + 1, TracerSpec{});
    std::string line;
    for (int i = 1; i <= tracerCount; ++i) {
        WriteEntry("reading parameters for tracer ", i, " ...", "[end-entry]");
        // Taken before the line is read, so that messages name this tracer's line and not the
        // position after it.
        const std::string place = controlFile.Place();
        controlFile.ReadRestOfLine(line);
        TracerSpec& spec = tracerSpecs[static_cast<std::size_t>(i)];
        ReadTracerLine(i, line, spec, place);
        // Compares with the earlier tracers only, which covers every pair once. Names are already
        // cut and lowercased here, so "Chloride" and "chlorine" clash as "chl".
        for (int k = 1; k < i; ++k)
            if (tracerSpecs[static_cast<std::size_t>(k)].name == spec.name) {
                controlFile.Close();
                WriteEntry("FATAL: \n----------- ERROR in substance_transport ---------\n\nsubstance #", i,
                           " and substance #", k, " have the same\nfirst 3 chars (lowercase) in its name (",
                           spec.name, " <-> ", tracerSpecs[static_cast<std::size_t>(k)].name,
                           ")\n\n--------------------------------------------------\n", "[end-entry]");
                throw kSameName;
            }
        WriteEntry("done.", "[end-entry]");
    }
    // The file is held in memory: closing cannot fail.
    controlFile.Close();
}

// Fills spec from one line or throws kTracerLineError. The first word gives the name; the keys are
// found by searching the text, so their order on the line does not matter.
void tracer_ini_class::ReadTracerLine(int i, const std::string& line, TracerSpec& spec, const std::string& place) {
    // Every refusal names the line's place in the control file.
    const auto failNamed = [&](const auto&... parts) {
        // The throw skips the close at the end of ReadSection, so the file is closed here.
        controlFile.Close();
        WriteEntry("FATAL: ", parts..., "[end-entry]");
        throw kTracerLineError;
    };
    const auto fail = [&](const auto&... parts) { failNamed(parts..., "\n(", place, ")"); };
    // A number is the whole word after the "=": "0,5" or "5abc" is none.
    const auto noNumber = [&](const std::string& key, const std::string& word) {
        // Uses failNamed because DescribeNoNumber is already given the place, which fail would
        // append again.
        failNamed("error reading ", key, " for tracer ", i, "\n",
                  DescribeNoNumber(place, "[substance_transport]: " + key, word));
    };
    // The searches below are case-sensitive; without this test a key such as "Min_Conc" would be
    // reported as missing.
    if (const auto key = FindKeyInOtherCase(line, {"half_time", "min_conc", "max_conc", "soilini", "gwini",
                                                   "statcode", "gridcode", "path", "statext", "gridext"}))
        failNamed("error in control file ", place, ": [substance_transport]: ", DescribeKeyInOtherCase(*key),
                  " for tracer ", i);
    std::istringstream words(line);
    std::string first;
    words >> first;
    spec.name = first.substr(0, 3);
    // The cast to unsigned char is needed because tolower is undefined for negative char values.
    for (char& c : spec.name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // Pads short names to three characters: "O2" becomes "o2_".
    spec.name.resize(3, '_');

    // The positive words are part of the negative ones: the negative wins.
    if (line.find("non_radioactive") != std::string::npos) {
        spec.radioactive = 0;
        spec.halfTime = -9999;
    } else if (line.find("radioactive") != std::string::npos) {
        spec.radioactive = 1;
        const auto key = line.find("half_time");
        if (key == std::string::npos)
            fail("error in tracer_info_table tracer ", i, ": need a \"half_time = xxxx d\" sequence!");
        const auto equals = line.find('=', key);
        if (equals == std::string::npos) fail("error reading half_time for tracer ", i, ": no \"half_time =\" found!");
        // Number and unit must be separate words: "half_time = 12.5 d" gives 12.5 and "d", while
        // "12.5d" is refused as no number.
        std::istringstream value(line.substr(equals + 1));
        std::string word, unit;
        value >> word;
        if (!WholeDouble(word, spec.halfTime)) noNumber("half_time", word);
        if (!(value >> unit)) fail("error reading half_time for tracer ", i);
        if (unit != "d") fail("error reading half_time for tracer ", i, ": no \"d\" for measure found!");
        // Written as a negated comparison so that NaN is refused too.
        if (!(spec.halfTime > 0)) fail("error in ", "half_time", " for tracer ", i, ": must be greater than 0!");
    } else {
        fail("error reading parameters for tracer ", i, ":\n need a key word \"radioactive\" or \"non_radioactive\"\n"
             "(may be, the number of tracers (", tracerCount, ") is wrong?\n");
    }

    if (line.find("non_evaporating") != std::string::npos)
        spec.evaporating = 0;
    else if (line.find("evaporating") != std::string::npos)
        spec.evaporating = 1;
    else
        fail("error reading parameters for tracer ", i, ":\n need a key word \"evaporating\" or \"non_evaporating\"\n"
             "(may be, the number of tracers (", tracerCount, ") is wrong?");

    // The text after the first "=" behind a key; the key or its "=" missing
    // fails with the messages of the key's kind.
    const auto valueOf = [&](const std::string& key, const std::string& searched) {
        const auto at = line.find(searched);
        if (at == std::string::npos)
            fail("error reading parameters for tracer ", i, ":\nneed a key word \"", key, " = xxxx\"");
        const auto equals = line.find('=', at);
        if (equals == std::string::npos)
            fail("error reading ", key, " for tracer ", i, ": no \"", key, " =\" found!");
        return std::istringstream(line.substr(equals + 1));
    };
    // Returns the stream standing just behind the number, from which max_conc goes on to read its
    // unit.
    const auto number = [&](const std::string& key, double& out) {
        std::istringstream value = valueOf(key, key);
        std::string word;
        value >> word;
        if (!WholeDouble(word, out)) noNumber(key, word);
        return value;
    };
    number("min_conc", spec.minConc);
    std::istringstream afterMax = number("max_conc", spec.maxConc);
    std::string unit;
    if (!(afterMax >> unit)) unit = "kg/kg";
    // The unit is only checked here; maxConc keeps the number as written, without conversion.
    if (unit != "mg/l" && unit != "g/l" && unit != "kg/kg" && unit != "Kg/Kg")
        fail("error reading max_conc for tracer ", i,
             ":\nwrong measure (only mg/l, g/l or kg/kg resp. no measure are allowed!)\nread here: ", unit);
    number("soilini", spec.soilIni);
    number("gwini", spec.gwIni);

    // The output keys are found with their " =".
    const auto setting = [&](const std::string& key, auto& out) {
        // Exactly one blank must stand before the "=": "statcode=1" is reported as a missing key,
        // whereas "min_conc=1" is accepted above.
        const auto at = line.find(key + " =");
        if (at == std::string::npos)
            fail("error reading ", key, " for tracer ", i, ":\nneed a key word \"", key, " = xxxx\"");
        std::istringstream value(line.substr(line.find('=', at) + 1));
        std::string word;
        value >> word;
        // Decided at compile time, since the same lambda serves int and string fields and neither
        // assignment would compile for the other type. A string setting is a single word, so a
        // path ends at its first blank.
        if constexpr (std::is_same_v<std::remove_reference_t<decltype(out)>, int>) {
            if (!WholeInt(word, out)) noNumber(key, word);
        } else if (word.empty()) {
            fail("error reading ", key, " for tracer ", i, "!");
        } else {
            out = word;
        }
    };
    setting("statcode", spec.statCode);
    setting("gridcode", spec.gridCode);
    setting("path", spec.path);
    setting("statext", spec.statExt);
    setting("gridext", spec.gridExt);
}

// Destroys the records, so the pointer handed out by the constructor must not be used after this
// call.
void tracer_ini_class::DeleteModule() {
    tracerSpecs.clear();
    tracerCount = 0;
    modelobject::DeleteModule();
}

}  // namespace fluvor
