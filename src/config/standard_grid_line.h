// One line of [standard_grids]: a file name and an identifier, then either the
// fill code as a third field (the old form) or keys only (the keyed form). In
// both forms the rest of the line may carry keys "name = value"; a key counts
// as present wherever its name occurs in the rest of the line (also inside
// another value), and its value is read after the first "=" from there on.
//
// A value must be readable: a number written out whole, a word where a name
// is asked for. A key whose value cannot be read is refused rather than taken
// as 0, which would for instance quietly create a grid from its default value
// instead of reading its file.
#pragma once

#include <optional>
#include <string>

namespace fluvor {

struct StandardGridLine {
    static constexpr std::size_t kMaxFileName = 2400;
    static constexpr std::size_t kMaxIdentifier = 100;
    static constexpr std::size_t kMaxPeriodUnit = 99;

    std::string fileName;
    std::string gridName;
    int fillCode = 0;
    // 1 or more reads the file; 0 or less creates the grid from defaultValue.
    int readCode = 1;
    double defaultValue = 0;
    int writeCode = 0;
    // The base of the output names; none: the file name.
    std::optional<std::string> outName;
    // Statistics file; none: no statistics.
    std::optional<std::string> statFile;
    int statCode = 0;
    // Periodic re-reading; a period count of -1 is not periodic.
    int periodCount = -1;
    std::optional<std::string> periodUnit;
    int periodStep = -1;
    bool persistent = true;
    // Steps a re-read grid stays before the loaded one is back (persistent 0).
    int persistenceSteps = 0;
};

enum class StandardGridLineError {
    None,
    NoNameOrIdentifier,
    NoFillCode,  // a keyed-form line without the key "fillcode"
    UnreadableValue,
    TooLong,
    KeyInOtherCase,  // what: the description naming both spellings
};

struct StandardGridLineResult {
    StandardGridLineError error = StandardGridLineError::None;
    // The key whose value could not be read, or the field that is too long.
    std::string what;
    std::size_t limit = 0;
};

StandardGridLineResult ParseStandardGridLine(const std::string& line, StandardGridLine& out);

}  // namespace fluvor
