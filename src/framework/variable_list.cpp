/*
 * Stores and finds named values in a vector by a linear scan from the front. Reading and writing
 * both go through IndexOf, so they agree on which names are equal.
 */
#include "framework/variable_list.h"

#include <algorithm>
#include <cstring>

namespace fluvor {
namespace {

// Locale-independent: names are ASCII, and the silting-up model compares them
// from many threads at once.
char UpperAscii(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// Walks both names once: this runs for every variable a formula reads.
bool SameName(const char* stored, std::string_view name) {
    // The stored terminator is tested first, so the index cannot run past a shorter stored name:
    // "AB" against "abc" stops at index 2.
    for (std::size_t i = 0; i < name.size(); ++i) {
        if (stored[i] == '\0' || UpperAscii(stored[i]) != UpperAscii(name[i])) return false;
    }
    // Rejects a name that is only the beginning of the stored one: "ab" against "ABC" finds 'C'
    // here.
    return stored[name.size()] == '\0';
}

void StoreName(ParserVariable& variable, std::string_view name) {
    const std::size_t length = std::min(name.size(), VariableList::maxNameLength);
    std::memcpy(variable.name, name.data(), length);
    variable.name[length] = '\0';
}

}  // namespace

int VariableList::IndexOf(std::string_view name) const {
    for (std::size_t i = 0; i < variables.size(); ++i) {
        if (SameName(variables[i].name, name)) return static_cast<int>(i);
    }
    return -1;
}

bool VariableList::GetValue(std::string_view name, double& value) const {
    const int index = IndexOf(name);
    if (index < 0) return false;
    value = variables[static_cast<std::size_t>(index)].value;
    return true;
}

bool VariableList::AddVariable(std::string_view name, double value) {
    const int index = IndexOf(name);
    if (index >= 0) {
        ParserVariable& variable = variables[static_cast<std::size_t>(index)];
        StoreName(variable, name);
        variable.value = value;
        return true;
    }
    // The reference holds only until the next append, which may move the records.
    ParserVariable& variable = variables.emplace_back();
    StoreName(variable, name);
    variable.value = value;
    return true;
}

}  // namespace fluvor
