// The block syntax shared by the parameter tables (land use, multilayer land
// use, soil, irrigation): items "key = values;" inside a braced block of text.
//
// A key is found as plain text at its first occurrence (per-layer lists of the
// soil table: the last); the value text runs from the next '=' to the next ';'
// after it (to the end of the block without a ';'; from the key itself without
// an '='). A single value is the leading number of its value text (0 when it
// starts with none); a list must hold as many numbers as asked for, each field
// a whole number, so that no table entry keeps an undefined value.
//
// A number is the whole word (of a single value, its first word; a word ends
// at blanks and at the block's closing brace): "8abc" or "8,5" is no number,
// nor is a word without digits.
//
// A key that is absent, a value or a list field that is no number, a list that
// is short, and a day list without a day throw BlockValueError, which the table
// readers turn into the FATAL entry message of their table.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "framework/control_file.h"

namespace fluvor {

struct BlockValueError : std::runtime_error {
    using std::runtime_error::runtime_error;
    // An error that names a word of the text read: at is where it stands.
    BlockValueError(const std::string& what, const char* at) : std::runtime_error(what), at(at) {}
    // A value of key that is no number: 'key "value" is no number' (or what
    // verdict says of it).
    BlockValueError(std::string_view key, std::string_view value, std::string_view verdict = "is no number");
    // A value that was read but lies outside what its key takes (what: the
    // text of OutOfRange): the entry message leads with it rather than with
    // values that could not be read.
    static BlockValueError OutOfRange(const std::string& what, const char* at) {
        BlockValueError e(what, at);
        e.outOfRange = true;
        return e;
    }
    const char* at = nullptr;
    bool outOfRange = false;
};

// The reason an entry message gives for e: with a place (where text begins;
// without a file it names none) and a word of text named by e, 'error in control file <file>, line <n>: '
// before what e says.
std::string BlockErrorReason(const BlockValueError& e, std::string_view text, const ControlTextPlace& place);
// The place of the part of text that begins at offset.
ControlTextPlace PlaceWithin(const ControlTextPlace& place, std::string_view text, std::size_t offset);

enum class KeyOccurrence { First, Last };

// Position of the key in the block, or npos.
std::size_t FindBlockKey(std::string_view block, std::string_view key, KeyOccurrence which = KeyOccurrence::First);
bool HasBlockKey(std::string_view block, std::string_view key);

// The value text of the key at keyPos.
std::string_view BlockValueText(std::string_view block, std::size_t keyPos);
// The value text of the key's first occurrence; throws when the key is absent.
std::string_view BlockValueText(std::string_view block, std::string_view key);

// The number the first word of the value text is (an integer: a whole number
// whose fractional part is ignored); 0 when the value text is empty. A word
// that is no number, and an integer beyond int, throw.
double BlockDouble(std::string_view block, std::string_view key);
int BlockInt(std::string_view block, std::string_view key);

// The first count numbers of the value text into target[1..count], then
// target[0] = target[count]. Fields are separated by blanks, tabs and line
// ends; numbers beyond count are ignored.
void BlockDoubles(std::string_view block, std::string_view key, double* target, int count,
                  KeyOccurrence which = KeyOccurrence::First);

// A list of days: the fields of the value text separated by blanks, tabs, line
// ends, ';' and ','; each must be an integer. Result: index 0 = day[count] -
// 366, the days at 1..count. Throws for an empty list.
std::vector<int> BlockDayList(std::string_view block, std::string_view key);

// Throws BlockValueError naming both spellings when the block writes a key that
// equals one of known only when letter case is ignored.
void RefuseKeysInOtherCase(std::string_view block, std::initializer_list<std::string_view> known);

// The code and the name that open an entry's text (its first two words);
// throws for a code that is no integer or a name longer than maxLength.
void ReadEntryHead(std::string_view text, int& code, std::string& name, std::size_t maxLength);

// The fields of text separated by any of the delimiters, empty ones dropped.
std::vector<std::string_view> SplitFields(std::string_view text, std::string_view delimiters);

// Whole-field conversions: false unless the field is one number and nothing else.
bool ParseDoubleField(std::string_view field, double& value);
bool ParseIntField(std::string_view field, int& value);

// The number the first word of a text is (an integer: a whole number whose
// fractional part is ignored); false (value unchanged) when the text holds no
// word. A word that is no number, and an integer beyond int, throw
// BlockValueError naming key and the word.
bool FirstWordDouble(std::string_view text, double& value, std::string_view key);
bool FirstWordInt(std::string_view text, int& value, std::string_view key);

// Leading number of a text after blanks and line ends (strtod / strtol rules);
// false when the text starts with no number (value unchanged). For the rule
// texts of the irrigation table, where a unit may follow a number.
bool LeadingDouble(std::string_view text, double& value);
bool LeadingInt(std::string_view text, int& value);

}  // namespace fluvor
