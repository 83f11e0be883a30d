/*
 * Picks values out of "key = value" lines: NextKeyedLine delivers a line, and the number readers
 * take their word from KeyedWord before converting it.
 */
#include "config/keyed_lines.h"

#include <sstream>

#include "framework/control_file.h"
#include "framework/string_helpers.h"

namespace fluvor {

bool NextKeyedLine(ControlFile& file, std::string& line, BlankLineRule rule) {
    if (!file.ReadRestOfLine(line) || file.AtEnd()) return false;
    // On a line of only blanks and tabs the search gives npos, so erase empties it.
    line.erase(0, line.find_first_not_of(" \t"));
    const char* blanks = rule == BlankLineRule::BlanksTabsAndCR ? " \t\r" : " \t";
    return line.find_first_not_of(blanks) != std::string::npos;
}

bool KeyedWord(const std::string& line, std::string& word) {
    const auto equals = line.find('=');
    if (equals == std::string::npos) return false;
    // "a = 12 b = 7" yields "12".
    std::istringstream value(line.substr(equals + 1));
    return static_cast<bool>(value >> word);
}

bool KeyedDouble(const std::string& line, double& value) {
    std::string word;
    return KeyedWord(line, word) && WholeDouble(word, value);
}

bool KeyedInteger(const std::string& line, long long& value) {
    std::string word;
    return KeyedWord(line, word) && WholeInteger(word, value);
}

}  // namespace fluvor
