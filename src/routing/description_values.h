// The numbers of a routing description: how one is read from the joined text
// of the description and how one the routing cannot compute with ends the
// run. The channels, inflows and reservoirs of a description all take their
// numbers through here, so every such number is refused alike: "FATAL: " +
// place + ": " + what + " " + the problem, exit code 17, where place names
// the description, its sub-basin and the control file, and what the value.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <string>
#include <string_view>

namespace fluvor {

class DiagWriter;

// No catchment, lake or reservoir is larger than the Earth's surface.
constexpr double kEarthSurfaceKm2 = 5.1e8;

enum class DescriptionNumber { kFinite, kNotFinite, kNone };

// The number written at `at` of text, blanks before it skipped. kFinite: value
// holds it and end points behind it. kNotFinite (NaN, infinity, a decimal
// beyond the range of double): end points behind it. kNone: end is at. In
// both latter cases found holds the word written there, up to a blank, tab,
// ';', ',' or ')'.
DescriptionNumber ReadDescriptionNumber(const std::string& text, std::size_t at, double& value, std::size_t& end,
                                        std::string& found);

// Whether the length characters at `at` of text stand as a word of their
// own: each neighbour is a blank, a bracket, a comma, a semicolon or "=", or
// lies outside first..last - 1 (or text). So "A0" in "A0_lake.txt" and "SP" in
// "SPEICHER_1.txt" or in a directory "/data/SP/" are no words of their own.
bool StandsAsWord(const std::string& text, std::size_t at, std::size_t length, std::size_t first = 0,
                  std::size_t last = std::string::npos);

// The word that starts at the first non-blank character at or after from: up
// to white space, a comma or a closing bracket, and never beyond limit (nor
// text). A file name or mode written before the next option's comma, or last
// before the entry's bracket, ends there. end is set behind the word.
std::string DescriptionWord(const std::string& text, std::size_t from, std::size_t limit, std::size_t& end);

// The keys that start the entries of a description.
inline constexpr std::string_view kEntryKeys[] = {"TG", "OL", "SUMTRIB", "ZL", "AL", "SP"};

// Where the entry key ("TG", "OL", "SUMTRIB", "ZL", "AL" or "SP") next stands
// as a word of its own at or after from; npos when nowhere.
std::size_t FindEntryKey(const std::string& text, const std::string& key, std::size_t from = 0);
// The places where the entry key stands as a word of its own.
int CountEntryKeys(const std::string& text, const std::string& key);
// Start of the n-th (from 1) place of the entry key; npos when there are fewer.
std::size_t NthEntryKey(const std::string& text, const std::string& key, int n);

// Where the next entry of a description starts at or after from; the end of
// text when none follows. An entry's options lie between its own start and
// this place.
std::size_t NextEntryStart(const std::string& text, std::size_t from);

// A value as the messages show it (up to 10 significant digits).
std::string ShortNumber(double value);

// "FATAL: <place>: <what> \"<found>\" is no finite number", code 17.
[[noreturn]] void RefuseDescriptionWord(DiagWriter* writer, const std::string& place, const std::string& what,
                                        const std::string& found);
// An option of the entry at entryStart..entryEnd - 1 of text whose key is one
// of known written in another letter case: the option would be passed over
// as absent. "FATAL: <place>: <what>: the key \"v0\" is written \"V0\"",
// code 17.
void RefuseEntryKeyInOtherCase(DiagWriter* writer, const std::string& place, const std::string& what,
                               const std::string& text, std::size_t entryStart, std::size_t entryEnd,
                               std::initializer_list<std::string_view> known);
// "FATAL: <place>: <what> <value> <problem>", code 17.
[[noreturn]] void RefuseDescriptionValue(DiagWriter* writer, const std::string& place, const std::string& what,
                                         double value, const std::string& problem);

}  // namespace fluvor
