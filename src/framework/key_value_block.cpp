#include "framework/key_value_block.h"

#include <algorithm>
#include <utility>
#include <stdexcept>
#include <string_view>
#include <type_traits>

#include "framework/string_helpers.h"

namespace fluvor {

namespace {

constexpr const char* kWhiteSpace = " \t\n\v\f\r";
// What ends the word of a value.
constexpr const char* kWordEnds = " \t\n\v\f\r;";
// What separates the items of a list.
constexpr const char* kListSeparators = "\t ;,\n\r";

// Where the value of the key found at position keyPos of the block begins
// and ends (positions in the block). A '}' ends it as a ';' does: the last
// setting of a block is often written against its closing brace.
std::pair<std::size_t, std::size_t> ValueRange(const std::string& block, std::size_t keyPos) {
    const std::string_view tail = std::string_view(block).substr(keyPos);
    const std::size_t equals = tail.find('=');
    const std::size_t semicolon = tail.find(';');
    const std::size_t begin = equals == std::string_view::npos ? 0 : equals + 1;
    const bool toTheEnd =
        semicolon == std::string_view::npos || (equals != std::string_view::npos && semicolon < equals);
    const std::size_t end = std::min(toTheEnd ? tail.size() : semicolon, tail.find('}', begin));
    return {keyPos + begin, keyPos + std::max(begin, end)};
}

std::size_t FirstOccurrence(const std::string& block, const std::string& key) {
    const std::size_t pos = block.find(key);
    if (pos == std::string::npos) throw std::out_of_range("key " + key + " not in the block");
    return pos;
}

// The value of key whose text begins at offset begin of block: its first
// word, a number as a whole word (see KeyRefusal).
template <typename T>
void ReadFromText(const std::string& block, std::size_t begin, std::size_t end, const std::string& key, T& target,
                  const KeyRefusal& refusal) {
    const std::size_t first = block.find_first_not_of(kWhiteSpace, begin);
    if (first == std::string::npos || first >= end) return;
    // A ';' ends the word also where the value runs on past it.
    const std::size_t last = std::min(block.find_first_of(kWordEnds, first), end);
    const std::string word = block.substr(first, last - first);
    if constexpr (std::is_same_v<T, std::string>) {
        target = word;
    } else {
        bool read = false;
        if constexpr (std::is_same_v<T, int>)
            read = WholeInt(word, target);
        else
            read = WholeDouble(word, target);
        if (read) return;
        if (refusal.writer) {
            const std::string context = "the value of the key " + key;
            if (refusal.place.file.empty()) {
                *refusal.writer << "FATAL: error in control file, " << context << " \"" << word << "\" is no number"
                                << "[end-entry]";
            } else {
                const long line = refusal.place.line +
                                  static_cast<long>(std::count(block.begin(), block.begin() + static_cast<long>(first), '\n'));
                *refusal.writer << "FATAL: " << DescribeNoNumber(ControlFilePlace(refusal.place.file, line), context, word)
                                << "[end-entry]";
            }
        }
        throw refusal.code;
    }
}

template <typename T>
int ReadList(const std::string& block, const std::string& key, std::vector<T>& list, const KeyRefusal& refusal) {
    const std::size_t pos = block.rfind(key);
    if (pos == std::string::npos) return 0;
    // Line breaks separate like blanks, so that a list written over several
    // lines of the block neither loses values nor gains zeros.
    for (const KeyListItem& item : ReadKeyListItems(block, key)) {
        T value{};
        ReadFromText(block, item.offset, item.offset + item.text.size(), key, value, refusal);
        list.push_back(value);
    }
    return static_cast<int>(list.size());
}

}  // namespace

void ReadKeyInt(const std::string& block, const std::string& key, int& target, const KeyRefusal& refusal) {
    const auto [begin, end] = ValueRange(block, FirstOccurrence(block, key));
    ReadFromText(block, begin, end, key, target, refusal);
}

void ReadKeyDouble(const std::string& block, const std::string& key, double& target, const KeyRefusal& refusal) {
    const auto [begin, end] = ValueRange(block, FirstOccurrence(block, key));
    ReadFromText(block, begin, end, key, target, refusal);
}

void ReadKeyString(const std::string& block, const std::string& key, std::string& target) {
    const auto [begin, end] = ValueRange(block, FirstOccurrence(block, key));
    ReadFromText(block, begin, end, key, target, {});
}

int ReadKeyDoubleList(const std::string& block, const std::string& key, std::vector<double>& list,
                      const KeyRefusal& refusal) {
    return ReadList(block, key, list, refusal);
}

int ReadKeyIntList(const std::string& block, const std::string& key, std::vector<int>& list,
                   const KeyRefusal& refusal) {
    return ReadList(block, key, list, refusal);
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
