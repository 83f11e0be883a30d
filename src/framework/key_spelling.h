// Keys of "key = value" items written in another letter case. Every key = value
// list of the control file recognises its keys by their exact spelling, so a
// key written "DefaultValue" where the list knows "defaultValue" would be
// passed over without a word and its setting left at the default. Such a key
// is refused, naming the spelling the list knows.
#pragma once

#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace fluvor {

class DiagWriter;

struct KeyInOtherCase {
    std::string written;  // the key as the text writes it
    std::string known;    // the key the list knows
    std::size_t offset = 0;  // where written begins in the text searched
};

// The known key that word equals when letter case is ignored, when word is
// none of the known keys itself; empty otherwise.
std::string_view KnownKeyInOtherCase(std::string_view word, std::span<const std::string_view> known);

// The keys written in text are the words just before each "=" (blanks
// between them allowed); a word ends at white space and at any of = ; , ( ) { }.
// Returns the first written key that is not a known key but equals one when
// letter case is ignored.
std::optional<KeyInOtherCase> FindKeyInOtherCase(std::string_view text, std::span<const std::string_view> known);
std::optional<KeyInOtherCase> FindKeyInOtherCase(std::string_view text, std::initializer_list<std::string_view> known);

// The message naming both spellings, without level prefix and end marker:
// 'the key "DefaultValue" is written "defaultValue"'.
std::string DescribeKeyInOtherCase(const KeyInOtherCase& key);

// With such a key in text: writes "FATAL: error in control file, " + where +
// ": " + the description (with a writer) and throws 17. With place (where
// text stands in the control file, as ControlFilePlace names it) the message
// reads "FATAL: error in control file " + place + ": " + where + ...
void RefuseKeyInOtherCase(DiagWriter* writer, std::string_view text, std::span<const std::string_view> known,
                          std::string_view where, std::string_view place = {});
void RefuseKeyInOtherCase(DiagWriter* writer, std::string_view text, std::initializer_list<std::string_view> known,
                          std::string_view where, std::string_view place = {});

}  // namespace fluvor
