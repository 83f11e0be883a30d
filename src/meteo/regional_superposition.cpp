// The regional superposition model: its section, the region levels and the
// entities it drives through the steps.
#include "meteo/regional_superposition.h"

#include <cerrno>
#include <cstdlib>

#include "framework/grid_table.h"
#include "framework/key_spelling.h"
#include "framework/process_model_support.h"

namespace fluvor {

namespace {

constexpr int kNoEntityCount = 133;
// The control file ends inside an entity block.
constexpr int kControlFileError = 17;

// Runs as the argument of the base class constructor, so errorCode is 0 before any part of the
// model can fail. The context is copied because the caller's own section name must stay as it is.
ModuleContext SuperpositionContext(int& errorCode, const ModuleContext& context, const std::string& sectionName) {
    errorCode = 0;
    ModuleContext own = context;
    own.sectionName = sectionName;
    return own;
}

// The integer after the first '=' of line up to its first ';'; false when
// that text is no whole non-negative number.
bool ParseEntityCount(const std::string& line, int& count) {
    // From "NumberOfEntities = 3;" the text between '=' and ';' is " 3", whose leading blank
    // strtol skips. Without a semicolon the rest of the line is taken.
    const std::size_t equals = line.find('=');
    if (equals == std::string::npos) return false;
    const std::size_t semicolon = line.find(';', equals + 1);
    const std::string value = line.substr(equals + 1, semicolon == std::string::npos ? semicolon : semicolon - equals - 1);
    const char* start = value.c_str();
    char* end = nullptr;
    errno = 0;
    const long parsed = std::strtol(start, &end, 10);
    // end equals start when there are no digits, as in "= ;". The upper limit of 1000000 also
    // keeps the later cast to int within range.
    if (end == start || errno == ERANGE || parsed < 0 || parsed > 1000000) return false;
    // Blanks and line ends may follow the number, anything else rejects it: "3 " gives 3, "3 x"
    // fails.
    for (const char* rest = end; *rest != '\0'; ++rest)
        if (*rest != ' ' && *rest != '\t' && *rest != '\r' && *rest != '\n') return false;
    count = static_cast<int>(parsed);
    return true;
}

}  // namespace

RegionalSuperposition::RegionalSuperposition(int& errorCode, const ModuleContext& context,
                                             StatisticsRegistryEntry* statisticsRegistryIn, int statisticsCapacityIn,
                                             const std::string& sectionName, int regionCountIn, int maxRegionCodeIn,
                                             const int* regionRankIn) try
    : teilmodellklasse(SuperpositionContext(errorCode, context, sectionName)),
      minutesPerStep(context.minutesPerStep),
      statisticsRegistry(statisticsRegistryIn),
      statisticsCapacity(statisticsCapacityIn) {
    // Routing alone sets up no meteorological input: the entities would find
    // none of the grids they superpose.
    SwitchOffInRoutingOnlyMode();
    // When switched off the constructor stops here with no entity read. The step and output
    // methods test the same flag.
    if (flowControl == 0) return;
    if (const int index = FindGrid("MPIRegions", false)) mpiRegions = (*gridTable)[index].grid;
    // Without a region table the region count stays 0, BindRegionLevels binds nothing and RankOf
    // gives 0 for every code.
    if (regionRankIn != nullptr) {
        regionCount = regionCountIn;
        maxRegionCode = maxRegionCodeIn;
        regionRank = regionRankIn;
    }
    // The cleanup has to happen in this inner block: when the handlers of the constructor's own
    // try run, the members are already destroyed, and the destructor does not run for an object
    // whose construction failed.
    try {
        ReadEntities();
    } catch (...) {
        for (auto& entity : entities) entity->Release();
        entities.clear();
        controlFile.Close();
        throw;
    }
    controlFile.Close();
} catch (int code) {
    // A handler on a constructor's try rethrows the exception when it ends, so the caller gets the
    // code both in errorCode and as the thrown value.
    errorCode = code;
} catch (...) {
    errorCode = kUnexpectedConstructionError;
    throw kUnexpectedConstructionError;
}

RegionalSuperposition::~RegionalSuperposition() = default;

void RegionalSuperposition::ReadEntities() {
    std::string line;
    controlFile.ReadRestOfLine(line);
    RefuseKeyInOtherCase(writer, line, {"NumberOfEntities"}, "[" + name + "]");
    if (line.find("NumberOfEntities") == std::string::npos) {
        WriteEntry("FATAL: could not read ", "\"NumberOfEntities\"", " keyword in section [", name, "]\n\n",
                   "[end-entry]");
        throw kNoEntityCount;
    }
    int count = 0;
    if (!ParseEntityCount(line, count)) {
        WriteEntry("FATAL: could not read the number of entities from \"", line, "\" in section [", name,
                   "] (NumberOfEntities = count;)", "[end-entry]");
        throw kNoEntityCount;
    }
    BindRegionLevels();
    for (int k = 1; k <= count; ++k) {
        std::string block;
        // Collects lines until one holds a closing brace. The whole of that line belongs to the
        // block, so the next entity has to start on a new line. The added line end keeps the last
        // word of one line apart from the first of the next.
        while (block.find('}') == std::string::npos) {
            if (!controlFile.ReadRestOfLine(line)) {
                WriteEntry("FATAL: error in control file, the section [", name, "] ends inside entity ", k, " of ",
                           count, " (an entity is a name and its settings in braces)", "[end-entry]");
                throw kControlFileError;
            }
            block += line;
            block += '\n';
        }
        entities.push_back(std::make_unique<cSuperposition>(*this, block));
    }
}

void RegionalSuperposition::BindRegionLevels() {
    if (regionRank == nullptr) return;
    static const char* const kRegions[3] = {"regression_regions", "regression_regions2", "regression_regions3"};
    static const char* const kWeights[3] = {"regression_weights1", "regression_weights2", "regression_weights3"};
    // Binds as many levels as there are regions, at most three: with two regions the third pair of
    // grids stays null.
    for (int level = 0; level < 3 && level < regionCount; ++level) {
        levelRegions[level] = (*gridTable)[GetGridIndex(kRegions[level])].grid;
        levelWeights[level] = (*gridTable)[GetGridIndex(kWeights[level])].grid;
    }
}

void RegionalSuperposition::SuperposeStep(long minute, long hour, long day, long month, long year) {
    // The date is stored before the switch is tested, so the step fields are current even when the
    // model is off.
    stepMinute = minute;
    stepHour = hour;
    stepDay = day;
    stepMonth = month;
    stepYear = year;
    if (flowControl == 0) return;
    for (auto& entity : entities) entity->Superpose(minute, hour, day, month, year);
}

void RegionalSuperposition::WriteOutputs() {
    if (flowControl == 0) return;
    for (auto& entity : entities) entity->WriteOutputs();
}

void RegionalSuperposition::FlushStatistics() {
    if (flowControl == 0) return;
    for (auto& entity : entities) entity->FlushStatistics();
}

void RegionalSuperposition::DeleteTracerGrids() {}

void RegionalSuperposition::DeleteModule() {
    // Release comes before the list is cleared, because it also removes the grid-table entries,
    // which the entity's destructor leaves alone.
    if (flowControl != 0)
        for (auto& entity : entities) entity->Release();
    entities.clear();
    modelobject::DeleteModule();
}

}  // namespace fluvor
