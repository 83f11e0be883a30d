/*
 * Recognises an ASCII grid from its first bytes and reads its header of keyword and number pairs.
 * Both tasks look words up in one keyword table, so a file is recognised by the same words the
 * reader accepts. The reader takes pairs until a number stands where a keyword would, then checks
 * that the required values were given, fills in a missing no-data value and finally moves cell
 * centres to corners.
 */
#include "gridio/ascii_grid_header.h"

#include <array>
#include <string_view>

#include "gridio/grid_input_file.h"
#include "gridio/grid_io_report.h"

namespace fluvor {

namespace {

constexpr int kReadCode = 22;

// Two keywords may share one value, as the corner and centre forms do; the second of them then
// counts as a repeat.
struct Keyword {
    std::string_view word;
    GridHeaderIndex value;
    // xllcenter and yllcenter give the centre of the lower-left cell.
    bool centre = false;
};

constexpr std::array<Keyword, 8> kKeywords = {{
    {"ncols", kHeaderNcols},
    {"nrows", kHeaderNrows},
    {"xllcorner", kHeaderXll},
    {"xllcenter", kHeaderXll, true},
    {"yllcorner", kHeaderYll},
    {"yllcenter", kHeaderYll, true},
    {"cellsize", kHeaderCellsize},
    {"nodata_value", kHeaderNodata},
}};

// How a value the header lacks is named: by its keywords.
constexpr std::array<std::string_view, 6> kValueNames = {"ncols",    "nrows", R"(xllcorner" or "xllcenter)",
                                                         R"(yllcorner" or "yllcenter)", "cellsize", "nodata_value"};

bool IsSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// Changes only the letters A to Z, independent of the locale.
char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Only text is lowered, so the words in the keyword table must be written in lower case to match.
bool SameWord(std::string_view text, std::string_view keyword) {
    if (text.size() != keyword.size()) return false;
    for (std::size_t i = 0; i < text.size(); ++i)
        if (Lower(text[i]) != keyword[i]) return false;
    return true;
}

// The pointer leads into the constant table and stays valid, so the reader can keep it for later
// checks.
const Keyword* FindKeyword(std::string_view word) {
    for (const Keyword& keyword : kKeywords)
        if (SameWord(word, keyword.word)) return &keyword;
    return nullptr;
}

}  // namespace

// For "ncols 10" the word found is ncols. Bytes holding only white space, or cut off inside the
// word, give false, and so does a word ended by a null byte.
bool StartsWithAsciiGridKeyword(const char* bytes, std::size_t length) {
    std::size_t first = 0;
    while (first < length && IsSpace(bytes[first])) ++first;
    std::size_t last = first;
    while (last < length && bytes[last] != '\0' && !IsSpace(bytes[last])) ++last;
    // The word must end within the bytes seen: white space follows it.
    if (last == length || !IsSpace(bytes[last])) return false;
    return FindKeyword(std::string_view(bytes + first, last - first)) != nullptr;
}

void ReadAsciiGridHeader(GridInputFile& file, const std::string& name, DiagWriter* writer, GridFileHeader& header) {
    // Remembers which keyword gave each value. The shift from centre to corner has to wait until
    // all pairs are read, as cellsize may follow xllcenter: a centre of 50 with a cellsize of 100
    // becomes 0.
    std::array<const Keyword*, 6> given{};
    int pair = 0;
    std::string word;
    // The number test comes first so that the first grid value is left in the file for whoever
    // reads the cells. A file that ends early also leaves the loop and meets the check for missing
    // values.
    while (!file.NextIsNumber() && file.ReadWord(word)) {
        ++pair;
        const Keyword* keyword = FindKeyword(word);
        if (!keyword)
            ReportFatal(writer, kReadCode, "FATAL: error reading the header of ascii grid ", name,
                        ": unknown keyword \"", word,
                        "\" (a header holds ncols, nrows, xllcorner or xllcenter, yllcorner or yllcenter, cellsize "
                        "and nodata_value, in any order)");
        // One index serves given, header and kValueNames, so the names must stay in the order of
        // GridHeaderIndex.
        const auto k = static_cast<std::size_t>(keyword->value);
        if (given[k]) {
            // xllcorner after xllcenter (or the other way round) gives x again.
            const std::string as = given[k]->word == keyword->word ? "" : " (as \"" + std::string(given[k]->word) + "\")";
            ReportFatal(writer, kReadCode, "FATAL: error reading the header of ascii grid ", name, ": the keyword \"",
                        word, "\" is repeated", as);
        }
        given[k] = keyword;
        if (!file.ReadNumber(header[k]))
            ReportFatal(writer, kReadCode, "FATAL: error reading ascii value #", pair, " from ", name,
                        ": no number after \"", word, "\"");
    }
    // The message puts quotes around the name, which is why the two-keyword names carry only their
    // inner quotes.
    for (std::size_t k = 0; k < kValueNames.size(); ++k)
        if (!given[k] && k != kHeaderNodata)
            ReportFatal(writer, kReadCode, "FATAL: error reading the header of ascii grid ", name,
                        ": the header has no \"", std::string(kValueNames[k]), "\"");
    if (!given[kHeaderNodata]) header[kHeaderNodata] = kFileNodata;
    // The centre of the lower-left cell lies half a cell inside its corner.
    for (const GridHeaderIndex k : {kHeaderXll, kHeaderYll})
        if (given[k]->centre) header[k] -= header[kHeaderCellsize] / 2;
}

}  // namespace fluvor
