/*
 * Reads a grid line in two stages: the leading words by position, then the keys by searching the
 * rest of the line. LeadingInt decides between the two forms: a number in third place is the fill
 * code, and the key search begins behind it. KeyedValues finds a key's value and hands the words
 * to one shared stream, so values of several words are read on from where the first ended. The
 * first failure ends the parse, and fields of the output set before it keep their new values.
 */
#include "config/standard_grid_line.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <sstream>

#include "framework/key_spelling.h"
#include "framework/string_helpers.h"

namespace fluvor {

namespace {

// The cast is needed because isspace is undefined for a negative char, such as a byte of UTF-8
// text where char is signed.
bool IsBlank(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

// The next word of text from pos on; pos moves behind it. False at the end.
bool NextWord(const std::string& text, std::size_t& pos, std::string& word) {
    while (pos < text.size() && IsBlank(text[pos])) ++pos;
    const std::size_t start = pos;
    while (pos < text.size() && !IsBlank(text[pos])) ++pos;
    word = text.substr(start, pos - start);
    return !word.empty();
}

// An integer at the start of text from pos on (blanks skipped, an optional
// sign, digits), as a third field of the old form is read; pos moves behind
// its digits. False when no digit follows.
bool LeadingInt(const std::string& text, std::size_t& pos, int& value) {
    // Works on a copy of pos, so a failure leaves pos where the keys may start. Text right behind
    // the digits is not checked: "3abc" gives 3 and pos at "a".
    std::size_t p = pos;
    while (p < text.size() && IsBlank(text[p])) ++p;
    const std::size_t start = p;
    if (p < text.size() && (text[p] == '+' || text[p] == '-')) ++p;
    const std::size_t digits = p;
    while (p < text.size() && std::isdigit(static_cast<unsigned char>(text[p]))) ++p;
    if (p == digits) return false;
    if (!WholeInt(text.substr(start, p - start), value)) return false;
    pos = p;
    return true;
}

// Values of the keys in the rest of a line.
class KeyedValues {
public:
    explicit KeyedValues(std::string rest) : rest(std::move(rest)) {}

    bool Has(const char* key) const { return rest.find(key) != std::string::npos; }

    // The words after the first "=" behind the key's first occurrence; false
    // when there is no "=" from there on.
    bool Words(const char* key, std::istringstream& words) const {
        // For a missing key the inner find returns npos; the search for "=" from there also gives
        // npos, so the result is false.
        const std::size_t eq = rest.find('=', rest.find(key));
        if (eq == std::string::npos) return false;
        // The stream is reused between keys: without clear, an end reached while reading one value
        // would make the next read fail.
        words.clear();
        words.str(rest.substr(eq + 1));
        return true;
    }

private:
    std::string rest;
};

}  // namespace

StandardGridLineResult ParseStandardGridLine(const std::string& line, StandardGridLine& out) {
    StandardGridLineResult result;
    const auto fail = [&result](StandardGridLineError error, const char* what, std::size_t limit = 0) {
        result.error = error;
        result.what = what;
        result.limit = limit;
        return result;
    };

    std::size_t pos = 0;
    if (!NextWord(line, pos, out.fileName) || !NextWord(line, pos, out.gridName))
        return fail(StandardGridLineError::NoNameOrIdentifier, "");
    if (out.fileName.size() > StandardGridLine::kMaxFileName)
        return fail(StandardGridLineError::TooLong, "file name", StandardGridLine::kMaxFileName);
    if (out.gridName.size() > StandardGridLine::kMaxIdentifier)
        return fail(StandardGridLineError::TooLong, "identifier", StandardGridLine::kMaxIdentifier);
    const bool oldForm = LeadingInt(line, pos, out.fillCode);
    const KeyedValues keys(line.substr(pos));
    // Has compares case exactly, so a key in another case would pass as absent and leave the
    // default in place. The check therefore comes before any key is read.
    if (const auto key = FindKeyInOtherCase(line.substr(pos), {"fillcode", "readcode", "defaultValue", "writecode",
                                                                "outname", "statfile", "statcode", "periodicity",
                                                                "persistent"})) {
        result.error = StandardGridLineError::KeyInOtherCase;
        result.what = DescribeKeyInOtherCase(*key);
        return result;
    }

    std::istringstream words;
    std::string word;
    // Leaves the stream behind the value's first word, which the reading of periodicity and
    // persistent relies on.
    const auto readInt = [&](const char* key, int& value) {
        return keys.Words(key, words) && static_cast<bool>(words >> word) && WholeInt(word, value);
    };
    const auto readWord = [&](const char* key, std::optional<std::string>& value) {
        if (!keys.Words(key, words) || !(words >> word)) return false;
        value = word;
        return true;
    };

    // The key wins over the third field: "a.asc g 1 fillcode = 2" ends with fill code 2.
    if (keys.Has("fillcode")) {
        if (!readInt("fillcode", out.fillCode)) return fail(StandardGridLineError::UnreadableValue, "fillcode");
    } else if (!oldForm) {
        return fail(StandardGridLineError::NoFillCode, "fillcode");
    }
    if (keys.Has("readcode") && !readInt("readcode", out.readCode))
        return fail(StandardGridLineError::UnreadableValue, "readcode");
    if (keys.Has("defaultValue") &&
        !(keys.Words("defaultValue", words) && (words >> word) && WholeDouble(word, out.defaultValue)))
        return fail(StandardGridLineError::UnreadableValue, "defaultValue");
    if (keys.Has("writecode") && !readInt("writecode", out.writeCode))
        return fail(StandardGridLineError::UnreadableValue, "writecode");
    if (keys.Has("outname")) {
        if (!readWord("outname", out.outName)) return fail(StandardGridLineError::UnreadableValue, "outname");
        if (out.outName->size() > StandardGridLine::kMaxFileName)
            return fail(StandardGridLineError::TooLong, "outname", StandardGridLine::kMaxFileName);
    }
    if (keys.Has("statfile")) {
        if (!readWord("statfile", out.statFile)) return fail(StandardGridLineError::UnreadableValue, "statfile");
        if (out.statFile->size() > StandardGridLine::kMaxFileName)
            return fail(StandardGridLineError::TooLong, "statfile", StandardGridLine::kMaxFileName);
    }
    if (keys.Has("statcode") && !readInt("statcode", out.statCode))
        return fail(StandardGridLineError::UnreadableValue, "statcode");
    // On a line without periodicity, the value of a persistent key is neither read nor checked.
    if (!keys.Has("periodicity")) return result;

    // Period count, unit and step.
    if (!readInt("periodicity", out.periodCount) || !(words >> word))
        return fail(StandardGridLineError::UnreadableValue, "periodicity");
    // For "periodicity = 24 D 1" the count is 24, the unit "D" and the step 1.
    out.periodUnit = word;
    if (!(words >> word) || !WholeInt(word, out.periodStep))
        return fail(StandardGridLineError::UnreadableValue, "periodicity");
    if (out.periodUnit->size() > StandardGridLine::kMaxPeriodUnit)
        return fail(StandardGridLineError::TooLong, "period unit", StandardGridLine::kMaxPeriodUnit);
    if (!keys.Has("persistent")) return result;

    // 0 or 1, and after 0 the number of steps the re-read grid stays.
    int persistent = 0;
    if (!readInt("persistent", persistent) || (persistent != 0 && persistent != 1))
        return fail(StandardGridLineError::UnreadableValue, "persistent");
    out.persistent = persistent == 1;
    // The step count is required after 0 and optional after 1: "persistent = 0 3" gives false and
    // 3, while "persistent = 0" alone is refused.
    const bool hasSteps = (words >> word) && WholeInt(word, out.persistenceSteps);
    if (!out.persistent && !hasSteps) return fail(StandardGridLineError::UnreadableValue, "persistent");
    return result;
}

}  // namespace fluvor
