// The input files of a meteorological input: station files, the regression
// file and the grid list, as far as the records and their dates go. Shared by
// the parts of meteointerpol that read the section, find the start record and
// step through the records.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "meteo/meteointerpol.h"

namespace fluvor {

struct StdioFileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
// An input file that closes itself on every way out; a close that must be
// checked goes through CloseInputFile.
using InputFile = std::unique_ptr<std::FILE, StdioFileCloser>;

// A header line of a station file or grid list: the four date labels, the
// minute label and the additional columns, then one word per station.
struct StationHeaderLine {
    bool minuteColumn = false;
    std::vector<std::string> stationWords;
};
StationHeaderLine ParseStationHeaderLine(const std::string& line, int additionalColumns);

// Reads a line without its line break (and a carriage return before it);
// false at the end of the file.
bool ReadInputLine(std::FILE* file, std::string& line);
// Passes over the rest of the current line, its line break included.
void SkipInputLine(std::FILE* file);

// The records of a station or regression file, read in blocks from the
// remembered position.
struct BufferedRecords {
    // Start of the start record, just after it, and where the next block
    // starts.
    long startPosition = 0;
    long afterStartPosition = 0;
    long nextBlockPosition = 0;
    // Dates of the buffered records; rows beyond rowCount are spare.
    std::vector<meteointerpol::Date> block;
    std::size_t rowCount = 0;
    // Next row to take (0-based); at rowCount the block is refilled.
    std::size_t nextRow = 0;

    bool NeedsRefill() const { return nextRow >= rowCount; }
    // The next take refills the block from the start record.
    void Rewind() {
        nextBlockPosition = startPosition;
        nextRow = rowCount;
    }
};

struct meteointerpol::StationFile {
    std::string fileName;
    int additionalColumns = 0;
    bool minuteColumn = false;
    int stationCount = 0;
    // Altitude, x and y of stations 1..n (index 0 unused).
    std::vector<double> altitude;
    std::vector<double> x;
    std::vector<double> y;
    Date date;
    std::size_t blockRows = 1;
    BufferedRecords records;
};

struct meteointerpol::RegressionFile {
    std::string fileName;
    // Text form (header "jr?mo") or binary records of 15 eight-byte fields.
    bool textForm = false;
    BufferedRecords records;
};

struct meteointerpol::GridList {
    std::string fileName;
    int additionalColumns = 0;
    bool minuteColumn = false;
    Date date;
    // The grid file named by the current line.
    std::string gridName;
    long startPosition = 0;
    long nextPosition = 0;
    // Open from one step to the next.
    InputFile file;
};

}  // namespace fluvor
