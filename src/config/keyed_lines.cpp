#include "config/keyed_lines.h"

#include <cerrno>
#include <cstdlib>
#include <sstream>

#include "framework/control_file.h"

namespace fluvor {

bool NextKeyedLine(ControlFile& file, std::string& line, BlankLineRule rule) {
    if (!file.ReadRestOfLine(line) || file.AtEnd()) return false;
    line.erase(0, line.find_first_not_of(" \t"));
    const char* blanks = rule == BlankLineRule::BlanksTabsAndCR ? " \t\r" : " \t";
    return line.find_first_not_of(blanks) != std::string::npos;
}

bool KeyedWord(const std::string& line, std::string& word) {
    const auto equals = line.find('=');
    if (equals == std::string::npos) return false;
    std::istringstream value(line.substr(equals + 1));
    return static_cast<bool>(value >> word);
}

bool KeyedInteger(const std::string& line, long long& value) {
    std::string word;
    if (!KeyedWord(line, word)) return false;
    char* end = nullptr;
    errno = 0;
    const long long parsed = std::strtoll(word.c_str(), &end, 10);
    if (end == word.c_str() || *end != '\0' || errno == ERANGE) return false;
    value = parsed;
    return true;
}

}  // namespace fluvor
