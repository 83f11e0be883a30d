// Small helpers for taking control-file text, file names and netCDF addresses
// apart. Their edge behaviour is relied on by the callers.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace fluvor {

// Appends the fields of text separated by any character of delimiters and
// returns the size of fields afterwards (earlier elements included). Runs of
// delimiters separate like one. A field that starts with a double quote (when
// '"' is no delimiter) runs to the next quote not escaped by a single
// backslash and keeps its quotes; an unclosed quote runs to the end. With
// keepEmpty the only empty fields are one for a text ending in a delimiter and
// one before the first delimiter of a text made only of delimiters.
int SplitString(const std::string& text, const std::string& delimiters, std::vector<std::string>& fields,
                bool keepEmpty);

// Offset of the first occurrence of pattern in text; 0 when there is none (so
// 0 also means "at the start").
int StringPosition(std::string_view text, std::string_view pattern);

// Keeps length + 1 characters of buffer from offset start (fewer at its end)
// and returns buffer; nothing changes when start or length is negative.
std::string& CutString(std::string& buffer, long start, long length);

// Takes the first block in braces off text: returns what follows its first '{'
// up to and including the first '}' after it (the whole rest without a '}'),
// and leaves in text what follows its first '}' (text is unchanged without
// one). A text without '{' throws std::out_of_range.
std::string GetBracedText(std::string& text);

// A word that is one whole decimal integer (strtoll; for WholeInt of int
// range), also when written as a number without a fraction (1.2E+01, 12.0), or
// one whole finite number (strtod); false, and value unchanged, otherwise.
bool WholeInteger(const std::string& word, long long& value);
bool WholeInt(const std::string& word, int& value);
bool WholeDouble(const std::string& word, double& value);

}  // namespace fluvor
