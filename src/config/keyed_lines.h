// The "key = value" lines of the keyed sections ([output_interval] after its
// four values, the keyed [model_time]). Such a block is read line by line up
// to its first empty line or the end of the file; a key is recognised by
// substring anywhere in a line, and its value is the first word after the
// line's first "=". A value must be written out whole: "2O20" is no year.
#pragma once

#include <string>

namespace fluvor {

class ControlFile;

// Which characters, besides blanks and tabs, still leave a line empty.
enum class BlankLineRule {
    BlanksAndTabs,       // a line holding a carriage return is not empty
    BlanksTabsAndCR,     // carriage returns count as blank too
};

// Reads the next line of a keyed block into line, leading blanks and tabs
// removed. False at the block's end: an empty line, the end of the file, or a
// last line without a line end (which is not examined).
bool NextKeyedLine(ControlFile& file, std::string& line, BlankLineRule rule);

// The first word after the first "=" of line, read as a whole integer. False
// when there is no "=", no word, or the word is not an integer.
bool KeyedInteger(const std::string& line, long long& value);
// The first word after the first "=" of line, read as a whole finite number.
// False when there is no "=", no word, or the word is not such a number.
bool KeyedDouble(const std::string& line, double& value);
// The first word after the first "=" of line. False without "=" or word.
bool KeyedWord(const std::string& line, std::string& word);

}  // namespace fluvor
