/*
 * Takes strings apart and turns single words into numbers, with no state kept between calls. The
 * number readers accept a word only when parsing stops at its terminating zero, and they write
 * their output only on success. WholeInt adds the int range to WholeInteger's rules.
 */
#include "framework/string_helpers.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>

namespace fluvor {

namespace {

// End of a quoted field starting at open: the next quote that is not escaped.
// A quote preceded by one backslash is escaped; one preceded by two is not.
std::size_t ClosingQuote(const std::string& text, std::size_t open) {
    for (std::size_t q = text.find('"', open + 1); q != std::string::npos; q = text.find('"', q + 1)) {
        // In "a\"b" the quote after the backslash is skipped and the last one ends the field; in
        // "a\\" the doubled backslash lets the quote end it.
        const bool escaped = text[q - 1] == '\\' && !(q - 1 > open && text[q - 2] == '\\');
        if (!escaped) return q;
    }
    return std::string::npos;
}

}  // namespace

int SplitString(const std::string& text, const std::string& delimiters, std::vector<std::string>& fields,
                bool keepEmpty) {
    const bool quotesGroup = delimiters.find('"') == std::string::npos;
    std::size_t pos = text.find_first_not_of(delimiters);
    if (pos == std::string::npos) {
        if (!keepEmpty) return static_cast<int>(fields.size());
        // For ",," this starts on the first delimiter, the loop adds one empty field and the test
        // after it a second; an empty text adds none.
        pos = text.find_first_of(delimiters);
    }
    while (pos < text.size()) {
        std::size_t end;
        if (quotesGroup && text[pos] == '"') {
            const std::size_t close = ClosingQuote(text, pos);
            if (close == std::string::npos) {
                fields.push_back(text.substr(pos));
                return static_cast<int>(fields.size());
            }
            end = close + 1;
        } else {
            end = std::min(text.find_first_of(delimiters, pos), text.size());
        }
        fields.push_back(text.substr(pos, end - pos));
        pos = text.find_first_not_of(delimiters, end);
    }
    if (keepEmpty && !text.empty() && delimiters.find(text.back()) != std::string::npos) fields.emplace_back();
    return static_cast<int>(fields.size());
}

int StringPosition(std::string_view text, std::string_view pattern) {
    const std::size_t pos = text.find(pattern);
    return pos == std::string_view::npos ? 0 : static_cast<int>(pos);
}

std::string& CutString(std::string& buffer, long start, long length) {
    if (start < 0 || length < 0) return buffer;
    const auto from = std::min(static_cast<std::size_t>(start), buffer.size());
    // One character more than length is kept: start 2 and length 3 turn abcdefg into cdef.
    buffer = buffer.substr(from, static_cast<std::size_t>(length) + 1);
    return buffer;
}

std::string GetBracedText(std::string& text) {
    const std::string rest = text.substr(text.find('{'));
    // rest begins with the opening brace, so the index of '}' equals the number of characters
    // after that brace up to and including '}': {b}c has it at 2 and gives b}.
    std::string block = rest.substr(1, rest.find('}'));
    const std::size_t close = text.find('}');
    if (close != std::string::npos) text.erase(0, close + 1);
    return block;
}

bool WholeInteger(const std::string& word, long long& value) {
    if (word.empty()) return false;
    char* end = nullptr;
    // strtoll does not clear errno, so a stale ERANGE would send a valid word to the double path,
    // which loses digits above 2^53.
    errno = 0;
    const long long parsed = std::strtoll(word.c_str(), &end, 10);
    if (*end == '\0' && errno != ERANGE) {
        value = parsed;
        return true;
    }
    // Spreadsheets write whole numbers as 1.2E+01 or 12.0: the number they
    // stand for is meant, where a fraction is not.
    const double written = std::strtod(word.c_str(), &end);
    // The limit lies below the largest long long (about 9.22e18), which keeps the cast below
    // defined. 12.0 passes, 12.5 does not, and a word that overflowed strtoll fails here too.
    if (*end != '\0' || !std::isfinite(written) || written != std::trunc(written) ||
        std::fabs(written) >= 9.2e18)
        return false;
    value = static_cast<long long>(written);
    return true;
}

bool WholeInt(const std::string& word, int& value) {
    long long parsed = 0;
    if (!WholeInteger(word, parsed) || parsed < INT_MIN || parsed > INT_MAX) return false;
    value = static_cast<int>(parsed);
    return true;
}

bool WholeDouble(const std::string& word, double& value) {
    if (word.empty()) return false;
    char* end = nullptr;
    const double parsed = std::strtod(word.c_str(), &end);
    if (*end != '\0' || !std::isfinite(parsed)) return false;
    value = parsed;
    return true;
}

}  // namespace fluvor
