// Named double variables for the expression parser: the caller fills the list
// with its inputs, expressions assign further names, and the caller reads the
// results back. Names are matched without regard to case.
#pragma once

#include <string_view>
#include <vector>

namespace fluvor {

struct ParserVariable {
    char name[32];  // at most 30 characters kept, always terminated
    double value;
};

class VariableList {
public:
    // Longest name kept; a longer one is cut and so never matches its full name again.
    static constexpr std::size_t maxNameLength = 30;

    // Removes every variable but keeps the storage, so that refilling the list
    // for the next cell allocates nothing.
    void Clear() { variables.clear(); }

    // True and the value when the name is present; otherwise false and value untouched.
    bool GetValue(std::string_view name, double& value) const;

    // Overwrites the value and the stored spelling of the name when present,
    // else appends the variable. Always succeeds.
    bool AddVariable(std::string_view name, double value);
    bool SetVariable(std::string_view name, double value) { return AddVariable(name, value); }

    // Position in insertion order, or -1.
    int IndexOf(std::string_view name) const;

private:
    std::vector<ParserVariable> variables;
};

}  // namespace fluvor
