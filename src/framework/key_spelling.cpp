/*
 * Searches control-file text for keys that differ from a known key only in letter case, and throws
 * when one turns up. Both RefuseKeyInOtherCase overloads end in the span version, which acts on
 * the first hit of FindKeyInOtherCase; that in turn isolates the word before each equals sign and
 * has KnownKeyInOtherCase judge it. Words that match no known key in any case pass unreported.
 */
#include "framework/key_spelling.h"

#include <algorithm>
#include <cctype>

#include "framework/diag_writer.h"

namespace fluvor {

namespace {

bool EndsWord(char c) {
    // The cast matters: std::isspace is undefined for negative char values, which non-ASCII bytes
    // have where char is signed.
    return std::isspace(static_cast<unsigned char>(c)) != 0 || std::string_view("=;,(){}").find(c) != std::string_view::npos;
}

bool EqualIgnoringCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

}  // namespace

std::optional<KeyInOtherCase> FindKeyInOtherCase(std::string_view text, std::span<const std::string_view> known) {
    for (std::size_t eq = text.find('='); eq != std::string_view::npos; eq = text.find('=', eq + 1)) {
        // In "{DefaultValue = 3;" the sign is at 14, end steps back over the blank to 13 and begin
        // to 1, just after the brace. A line break before the sign leaves an empty word, which
        // matches nothing.
        std::size_t end = eq;
        while (end > 0 && (text[end - 1] == ' ' || text[end - 1] == '\t')) --end;
        std::size_t begin = end;
        while (begin > 0 && !EndsWord(text[begin - 1])) --begin;
        const std::string_view written = text.substr(begin, end - begin);
        const std::string_view key = KnownKeyInOtherCase(written, known);
        if (!key.empty()) return KeyInOtherCase{std::string(written), std::string(key), begin};
    }
    return std::nullopt;
}

std::string_view KnownKeyInOtherCase(std::string_view word, std::span<const std::string_view> known) {
    // The exact match is tested first, so a list that knows two spellings differing only in case
    // accepts both.
    if (word.empty() || std::find(known.begin(), known.end(), word) != known.end()) return {};
    for (const std::string_view key : known)
        if (EqualIgnoringCase(word, key)) return key;
    return {};
}

std::string DescribeKeyInOtherCase(const KeyInOtherCase& key) {
    return "the key \"" + key.written + "\" is written \"" + key.known + "\"";
}

std::optional<KeyInOtherCase> FindKeyInOtherCase(std::string_view text, std::initializer_list<std::string_view> known) {
    return FindKeyInOtherCase(text, std::span<const std::string_view>(known.begin(), known.size()));
}

void RefuseKeyInOtherCase(DiagWriter* writer, std::string_view text, std::initializer_list<std::string_view> known,
                          std::string_view where, std::string_view place) {
    RefuseKeyInOtherCase(writer, text, std::span<const std::string_view>(known.begin(), known.size()), where, place);
}

void RefuseKeyInOtherCase(DiagWriter* writer, std::string_view text, std::span<const std::string_view> known,
                          std::string_view where, std::string_view place) {
    const auto key = FindKeyInOtherCase(text, known);
    if (!key) return;
    if (writer)
        *writer << "FATAL: error in control file" << (place.empty() ? "," : " " + std::string(place) + ":") << " "
                << std::string(where) << ": " << DescribeKeyInOtherCase(*key) << "[end-entry]";
    throw 17;
}

}  // namespace fluvor
