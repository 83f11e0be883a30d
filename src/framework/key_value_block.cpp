#include "framework/key_value_block.h"

#include <algorithm>
#include <sstream>
#include <utility>
#include <stdexcept>
#include <string_view>
#include <type_traits>

#include "framework/string_helpers.h"

namespace fluvor {

namespace {

constexpr const char* kWhiteSpace = " \t\n\v\f\r";
// What separates the items of a list.
constexpr const char* kListSeparators = "\t ;,\n\r";

// Where the value of the key found at position keyPos of the block begins
// and ends (positions in the block).
std::pair<std::size_t, std::size_t> ValueRange(const std::string& block, std::size_t keyPos) {
    const std::string_view tail = std::string_view(block).substr(keyPos);
    const std::size_t equals = tail.find('=');
    const std::size_t semicolon = tail.find(';');
    const std::size_t begin = equals == std::string_view::npos ? 0 : equals + 1;
    const bool toTheEnd =
        semicolon == std::string_view::npos || (equals != std::string_view::npos && semicolon < equals);
    const std::size_t end = toTheEnd ? tail.size() : semicolon;
    return {keyPos + begin, keyPos + std::max(begin, end)};
}

// The value text of the key found at position keyPos of the block.
std::string ValueText(const std::string& block, std::size_t keyPos) {
    const auto [begin, end] = ValueRange(block, keyPos);
    return block.substr(begin, end - begin);
}

std::size_t FirstOccurrence(const std::string& block, const std::string& key) {
    const std::size_t pos = block.find(key);
    if (pos == std::string::npos) throw std::out_of_range("key " + key + " not in the block");
    return pos;
}

template <typename T>
void ReadFromText(const std::string& text, const std::string& key, T& target, DiagWriter* writer) {
    const std::size_t first = text.find_first_not_of(kWhiteSpace);
    if (first == std::string::npos) return;
    std::istringstream in(text);
    in >> target;
    if constexpr (!std::is_same_v<T, std::string>) {
        if (in.fail() && writer) {
            const std::string shown = text.substr(first, text.find_last_not_of(kWhiteSpace) + 1 - first);
            *writer << "WARNING: the value of the key " << key << " is not a number: " << shown << ", " << target
                    << " is used" << "[end-entry]";
        }
    }
}

template <typename T>
int ReadList(const std::string& block, const std::string& key, std::vector<T>& list, DiagWriter* writer) {
    const std::size_t pos = block.rfind(key);
    if (pos == std::string::npos) return 0;
    // Line breaks separate like blanks, so that a list written over several
    // lines of the block neither loses values nor gains zeros.
    std::vector<std::string> items;
    SplitString(ValueText(block, pos), kListSeparators, items, false);
    for (const std::string& item : items) {
        if (item.find_first_not_of(kWhiteSpace) == std::string::npos) continue;
        T value{};
        ReadFromText(item, key, value, writer);
        list.push_back(value);
    }
    return static_cast<int>(list.size());
}

}  // namespace

void ReadKeyInt(const std::string& block, const std::string& key, int& target, DiagWriter* writer) {
    ReadFromText(ValueText(block, FirstOccurrence(block, key)), key, target, writer);
}

void ReadKeyDouble(const std::string& block, const std::string& key, double& target, DiagWriter* writer) {
    ReadFromText(ValueText(block, FirstOccurrence(block, key)), key, target, writer);
}

void ReadKeyString(const std::string& block, const std::string& key, std::string& target) {
    ReadFromText(ValueText(block, FirstOccurrence(block, key)), key, target, nullptr);
}

int ReadKeyDoubleList(const std::string& block, const std::string& key, std::vector<double>& list,
                      DiagWriter* writer) {
    return ReadList(block, key, list, writer);
}

int ReadKeyIntList(const std::string& block, const std::string& key, std::vector<int>& list, DiagWriter* writer) {
    return ReadList(block, key, list, writer);
}

std::vector<KeyListItem> ReadKeyListItems(const std::string& block, const std::string& key) {
    std::vector<KeyListItem> items;
    const std::size_t pos = block.rfind(key);
    if (pos == std::string::npos) return items;
    const auto [begin, end] = ValueRange(block, pos);
    for (std::size_t at = begin; at < end;) {
        const std::size_t first = block.find_first_not_of(kListSeparators, at);
        if (first == std::string::npos || first >= end) break;
        const std::size_t last = std::min(block.find_first_of(kListSeparators, first), end);
        items.push_back({block.substr(first, last - first), first});
        at = last;
    }
    return items;
}

}  // namespace fluvor
