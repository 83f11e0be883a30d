/*
 * Turns the text of a control-file block, written as key, equals sign, values and semicolon, into
 * numbers, word lists and entry heads. A lookup finds the key, cuts out the text after its equals
 * sign and hands the words to strict parsers, or to lenient ones that take a leading number. The
 * pieces passed along are views into the caller's block, not copies. A BlockValueError built with
 * a value keeps that value's address, from which BlockErrorReason works out file and line, so the
 * block must outlive the handling of the error.
 */
#include "tables/table_block.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <string>

#include "framework/control_file.h"
#include "framework/key_spelling.h"

namespace fluvor {

namespace {

constexpr std::string_view kBlanks = " \t\n\r\v\f";

[[noreturn]] void Fail(std::string_view key, const char* what) {
    throw BlockValueError(std::string(key) + ": " + what);
}

// A table value is a parameter a model computes with in every cell: NaN and
// infinity (a decimal beyond the range of double among them) are no value.
void RequireFinite(double v, const std::string& text) {
    // strtod accepts the words nan and inf and returns infinity for 1e999, so the parse checks
    // alone would let them through.
    if (!std::isfinite(v)) throw BlockValueError("value " + text + " is no finite number");
}

// What ends a word of a value text: blanks, and the block's brace.
constexpr std::string_view kWordEnds = " \t\n\r\v\f}";

std::string_view FirstWord(std::string_view text) {
    const std::size_t first = text.find_first_not_of(kWordEnds);
    if (first == std::string_view::npos) return {};
    // With no end found, npos - first still exceeds what is left and substr clamps it, so the word
    // runs to the end of the text.
    return text.substr(first, text.find_first_of(kWordEnds, first) - first);
}

}  // namespace

BlockValueError::BlockValueError(std::string_view key, std::string_view value, std::string_view verdict)
    : std::runtime_error(std::string(key) + " \"" + std::string(value) + "\" " + std::string(verdict)),
      at(value.data()) {}

ControlTextPlace PlaceWithin(const ControlTextPlace& place, std::string_view text, std::size_t offset) {
    const std::string_view before = text.substr(0, std::min(offset, text.size()));
    return {place.file, place.line + static_cast<long>(std::count(before.begin(), before.end(), '\n'))};
}

std::string BlockErrorReason(const BlockValueError& e, std::string_view text, const ControlTextPlace& place) {
    // std::less_equal orders pointers into unrelated objects too, where a plain <= gives no
    // specified result; the address may belong to another string.
    const std::less_equal<const char*> notAfter;
    const bool inText = e.at && notAfter(text.data(), e.at) && notAfter(e.at, text.data() + text.size());
    if (!inText || place.file.empty()) return e.what();
    const ControlTextPlace at = PlaceWithin(place, text, static_cast<std::size_t>(e.at - text.data()));
    return "error in control file " + ControlFilePlace(at.file, at.line) + ": " + e.what();
}

void RefuseKeysInOtherCase(std::string_view block, std::initializer_list<std::string_view> known) {
    if (const auto key = FindKeyInOtherCase(block, known))
        throw BlockValueError(DescribeKeyInOtherCase(*key), block.data() + key->offset);
}

std::size_t FindBlockKey(std::string_view block, std::string_view key, KeyOccurrence which) {
    // Matches the characters anywhere, also inside a longer word, so the key's spelling must set
    // it apart within the block.
    return which == KeyOccurrence::First ? block.find(key) : block.rfind(key);
}

bool HasBlockKey(std::string_view block, std::string_view key) {
    return block.find(key) != std::string_view::npos;
}

std::string_view BlockValueText(std::string_view block, std::size_t keyPos) {
    const std::string_view tail = block.substr(keyPos);
    const std::size_t equals = tail.find('=');
    // Without an equals sign the value text starts at the key itself; without a semicolon it runs
    // to the end of the block.
    const std::size_t begin = equals == std::string_view::npos ? 0 : equals + 1;
    const std::size_t semicolon = tail.find(';', begin);
    const std::size_t end = semicolon == std::string_view::npos ? tail.size() : semicolon;
    return tail.substr(begin, end - begin);
}

std::string_view BlockValueText(std::string_view block, std::string_view key) {
    const std::size_t pos = FindBlockKey(block, key);
    if (pos == std::string_view::npos) Fail(key, "not found");
    return BlockValueText(block, pos);
}

bool LeadingDouble(std::string_view text, double& value) {
    const std::size_t first = text.find_first_not_of(kBlanks);
    if (first == std::string_view::npos) return false;
    // strtod needs a terminated string, which a view does not promise, so at most 64 characters
    // are copied. Text after the number is accepted: "12abc" gives 12.
    const std::string field(text.substr(first, 64));
    char* end = nullptr;
    const double v = std::strtod(field.c_str(), &end);
    if (end == field.c_str()) return false;
    RequireFinite(v, field.substr(0, static_cast<std::size_t>(end - field.c_str())));
    value = v;
    return true;
}

bool LeadingInt(std::string_view text, int& value) {
    const std::size_t first = text.find_first_not_of(kBlanks);
    if (first == std::string_view::npos) return false;
    const std::string field(text.substr(first, 64));
    char* end = nullptr;
    // strtol sets errno on overflow but never clears it, so an old ERANGE would refuse a good
    // number.
    errno = 0;
    const long v = std::strtol(field.c_str(), &end, 10);
    if (end == field.c_str()) return false;
    if (errno == ERANGE || v < INT_MIN || v > INT_MAX) throw BlockValueError("integer out of range: " + field);
    value = static_cast<int>(v);
    return true;
}

// Tells a missing value from a bad one: no word returns false and leaves value as it was, while a
// word that is not a number as a whole, such as 0.5m, throws.
bool FirstWordDouble(std::string_view text, double& value, std::string_view key) {
    const std::string_view word = FirstWord(text);
    if (word.empty()) return false;
    if (!ParseDoubleField(word, value)) throw BlockValueError(key, word);
    return true;
}

bool FirstWordInt(std::string_view text, int& value, std::string_view key) {
    double number = 0;
    if (!FirstWordDouble(text, number, key)) return false;
    // The cast drops the fraction, so 2.9 becomes 2 and 1e3 is taken as 1000. The open limits lie
    // one beyond the int range because 2147483647.5 still truncates to INT_MAX; casting anything
    // further out would be undefined.
    if (!(number > INT_MIN - 1.0 && number < INT_MAX + 1.0))
        throw BlockValueError("integer out of range: " + std::string(FirstWord(text)));
    value = static_cast<int>(number);
    return true;
}

// An absent key throws in BlockValueText, but a key with no word after it yields 0.
double BlockDouble(std::string_view block, std::string_view key) {
    double value = 0;
    FirstWordDouble(BlockValueText(block, key), value, key);
    return value;
}

int BlockInt(std::string_view block, std::string_view key) {
    int value = 0;
    FirstWordInt(BlockValueText(block, key), value, key);
    return value;
}

// Runs of delimiters count as one, so no field is ever empty. The fields are views and live only
// as long as the text.
std::vector<std::string_view> SplitFields(std::string_view text, std::string_view delimiters) {
    std::vector<std::string_view> fields;
    std::size_t pos = 0;
    while ((pos = text.find_first_not_of(delimiters, pos)) != std::string_view::npos) {
        const std::size_t end = text.find_first_of(delimiters, pos);
        fields.push_back(text.substr(pos, end == std::string_view::npos ? std::string_view::npos : end - pos));
        if (end == std::string_view::npos) break;
        pos = end;
    }
    return fields;
}

void ReadEntryHead(std::string_view text, int& code, std::string& name, std::size_t maxLength) {
    const std::vector<std::string_view> head = SplitFields(text, kBlanks);
    // The count is tested first because head[0] and head[1] are read next. A name that is too long
    // throws after code has been set.
    if (head.size() < 2 || !LeadingInt(head[0], code) || head[1].size() > maxLength)
        throw BlockValueError("code or name");
    name = std::string(head[1]);
}

bool ParseDoubleField(std::string_view field, double& value) {
    const std::string text(field);
    char* end = nullptr;
    const double v = std::strtod(text.c_str(), &end);
    // For an empty text strtod stops at the terminator as well, so without the first test it would
    // pass as 0.
    if (text.empty() || *end != '\0') return false;
    RequireFinite(v, text);
    value = v;
    return true;
}

bool ParseIntField(std::string_view field, int& value) {
    const std::string text(field);
    char* end = nullptr;
    errno = 0;
    const long v = std::strtol(text.c_str(), &end, 10);
    if (text.empty() || *end != '\0' || errno == ERANGE || v < INT_MIN || v > INT_MAX) return false;
    value = static_cast<int>(v);
    return true;
}

// Fills target[1] to target[count], so target needs count + 1 elements. Surplus values are
// ignored, and a bad field throws with the earlier ones already stored.
void BlockDoubles(std::string_view block, std::string_view key, double* target, int count, KeyOccurrence which) {
    const std::size_t pos = FindBlockKey(block, key, which);
    if (pos == std::string_view::npos) Fail(key, "not found");
    const std::vector<std::string_view> fields = SplitFields(BlockValueText(block, pos), kWordEnds);
    if (static_cast<int>(fields.size()) < count) Fail(key, "fewer values than required");
    for (int i = 1; i <= count; ++i) {
        const std::string_view field = fields[static_cast<std::size_t>(i - 1)];
        if (!ParseDoubleField(field, target[i])) throw BlockValueError(key, field);
    }
    // Index 0 repeats the last value: 1 2 3 with count 3 leaves 3 1 2 3.
    target[0] = target[count];
}

std::vector<int> BlockDayList(std::string_view block, std::string_view key) {
    const std::vector<std::string_view> fields = SplitFields(BlockValueText(block, key), " \t\n\r\v\f;,}");
    if (fields.empty()) Fail(key, "no day given");
    std::vector<int> days(fields.size() + 1);
    for (std::size_t i = 0; i < fields.size(); ++i)
        if (!ParseIntField(fields[i], days[i + 1])) throw BlockValueError(key, fields[i], "is no whole day");
    // Days start at index 1, and index 0 holds the last day less 366: 100, 200, 350 gives -16,
    // 100, 200, 350. The check for an empty list above ensures that back() is a day read.
    days[0] = days.back() - 366;
    return days;
}

}  // namespace fluvor
