/*
 * Finds words, entry keys and numbers in the joined text of a routing description and ends the run
 * when a value cannot be used. The searches work on positions in the text and report a miss as
 * npos, an empty word or the end of the text, while the refusals build a message and throw exit
 * code 17. FindEntryKey is the base of the counting, n-th place and next entry searches, so they
 * share one idea of what a word is.
 */
#include "routing/description_values.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "framework/diag_writer.h"
#include "framework/key_spelling.h"

namespace fluvor {

namespace {

constexpr int kDescriptionValueError = 17;

[[noreturn]] void Refuse(DiagWriter* writer, const std::string& place, const std::string& what,
                         const std::string& problem) {
    // A null writer only loses the message; the exit code is thrown in either case.
    if (writer != nullptr) {
        *writer << "FATAL: ";
        if (!place.empty()) *writer << place << ": ";
        *writer << what << " " << problem << "[end-entry]";
    }
    throw kDescriptionValueError;
}

}  // namespace

DescriptionNumber ReadDescriptionNumber(const std::string& text, std::size_t at, double& value, std::size_t& end,
                                        std::string& found) {
    end = at;
    // At the end of the text value and found both keep what they held before.
    if (at >= text.size()) return DescriptionNumber::kNone;
    const char* start = text.c_str() + at;
    char* stop = nullptr;
    // Reads as far as the text makes a number: "12.5, 3" gives 12.5 with end at the comma. A
    // decimal such as 1e999 comes back as infinity and is reported as kNotFinite.
    const double v = std::strtod(start, &stop);
    if (stop != start && std::isfinite(v)) {
        value = v;
        end = static_cast<std::size_t>(stop - text.c_str());
        return DescriptionNumber::kFinite;
    }
    if (stop != start) end = static_cast<std::size_t>(stop - text.c_str());
    // The bounds turn npos into the text's length, so a blank rest gives an empty word where
    // substr would otherwise throw.
    const std::size_t b = std::min(text.find_first_not_of(" \t", at), text.size());
    found = text.substr(b, std::min(text.find_first_of(" \t;,)", b), text.size()) - b);
    return stop != start ? DescriptionNumber::kNotFinite : DescriptionNumber::kNone;
}

std::string DescriptionWord(const std::string& text, std::size_t from, std::size_t limit, std::size_t& end) {
    limit = std::min(limit, text.size());
    const std::size_t b = std::min(text.find_first_not_of(" \t\r\n", from), limit);
    // The search begins at b, so end cannot fall before it; with nothing but white space up to
    // limit the word is empty and end is limit.
    end = std::min(text.find_first_of(" \t\r\n,)", b), limit);
    return text.substr(b, end - b);
}

bool StandsAsWord(const std::string& text, std::size_t at, std::size_t length, std::size_t first,
                  std::size_t last) {
    last = std::min(last, text.size());
    const auto delimiter = [&](std::size_t i) {
        // The range is tested before text[i] is read, which keeps the index inside the text.
        return i < first || i >= last || std::strchr(" \t\r\n(),;=[]{}", text[i]) != nullptr;
    };
    // Testing for 0 first keeps at - 1 from wrapping round to a huge index.
    return (at == 0 || delimiter(at - 1)) && delimiter(at + length);
}

std::size_t FindEntryKey(const std::string& text, const std::string& key, std::size_t from) {
    // A hit inside a longer word is passed over: for "AL" in "CANAL AL 3" the hit at 3 fails and
    // the one at 6 is returned.
    for (std::size_t at = text.find(key, from); at != std::string::npos; at = text.find(key, at + 1))
        if (StandsAsWord(text, at, key.size())) return at;
    return std::string::npos;
}

int CountEntryKeys(const std::string& text, const std::string& key) {
    int count = 0;
    for (std::size_t at = FindEntryKey(text, key); at != std::string::npos; at = FindEntryKey(text, key, at + 1))
        ++count;
    return count;
}

std::size_t NthEntryKey(const std::string& text, const std::string& key, int n) {
    std::size_t at = FindEntryKey(text, key);
    for (int found = 1; found < n && at != std::string::npos; ++found) at = FindEntryKey(text, key, at + 1);
    return at;
}

std::size_t NextEntryStart(const std::string& text, std::size_t from) {
    std::size_t next = text.size();
    // The search includes from itself, so a caller standing on an entry's key must pass a place
    // behind its start to get the next one.
    for (const std::string_view key : kEntryKeys) next = std::min(next, FindEntryKey(text, std::string(key), from));
    return next;
}

std::string ShortNumber(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.10g", value);
    return text;
}

void RefuseDescriptionWord(DiagWriter* writer, const std::string& place, const std::string& what,
                           const std::string& found) {
    Refuse(writer, place, what, "\"" + found + "\" is no finite number");
}

void RefuseEntryKeyInOtherCase(DiagWriter* writer, const std::string& place, const std::string& what,
                               const std::string& text, std::size_t entryStart, std::size_t entryEnd,
                               std::initializer_list<std::string_view> known) {
    entryStart = std::min(entryStart, text.size());
    // The length is an unsigned difference, so entryEnd must not lie before entryStart.
    const std::string_view entry = std::string_view(text).substr(entryStart, entryEnd - entryStart);
    if (const auto key = FindKeyInOtherCase(entry, known))
        Refuse(writer, place, what + ":", DescribeKeyInOtherCase(*key));
}

void RefuseDescriptionValue(DiagWriter* writer, const std::string& place, const std::string& what, double value,
                            const std::string& problem) {
    Refuse(writer, place, what, ShortNumber(value) + " " + problem);
}

}  // namespace fluvor
