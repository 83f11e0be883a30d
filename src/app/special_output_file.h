// One special output file: its heading, the rows buffered in memory (at most
// 2 MiB of them) and their appending to the file. Every process keeps the
// same buffer and takes part in every flush; process 0 alone writes.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/special_output_entity.h"

namespace fluvor {

class DiagWriter;
class GridTable;
class SpecialOutputClass;

struct SpecialOutputRow {
    std::int64_t year = 0;
    std::int64_t month = 0;
    std::int64_t day = 0;
    std::int64_t hour = 0;
    std::int64_t minute = 0;
    // Columns 1 .. n; index 0 is not used.
    double* values = nullptr;
};

class SpecialOutputFile {
public:
    // blockText: the file block with its braces, place where it begins in
    // the control file. Throws 1006 to 1008 from the
    // entities, 1007 when process 0 cannot create the file,
    // std::out_of_range for a missing "header" or "filename".
    SpecialOutputFile(SpecialOutputClass& owner, DiagWriter* writer, const std::string& blockText,
                      GridTable* gridTable, int ncols, double xll, double yll, double cellsize, int nrows,
                      const std::string& outputDirectory, int subStepCount, const ControlTextPlace& place = {});
    // Rows still buffered are left to the module, which knows whether the run
    // ended so that every process can take part in a flush.
    ~SpecialOutputFile() = default;
    SpecialOutputFile(const SpecialOutputFile&) = delete;
    SpecialOutputFile& operator=(const SpecialOutputFile&) = delete;

    void RecordStep(long minute, long hour, long day, long month, long year, bool subStepCall, int subStep);
    // Appends the buffered rows (65 when the file cannot be opened or written)
    // and empties the buffer. Collective: every process calls it together.
    void Flush();
    void FlushPending();
    // The output directory in front of a relative name; refuses (1007) a name
    // longer than 2400 characters.
    void PrefixDirectory(const std::string& directory, std::string& name) const;

    // None: a run that ends early writes its rows without messages.
    DiagWriter* writer = nullptr;
    int valueCount = 0;
    std::vector<SpecialOutputRow> rows;
    std::uint64_t capacity = 0;
    std::uint64_t rowCount = 0;
    std::string header;
    std::string fileName;
    std::vector<std::unique_ptr<SpecialOutputEntity>> entities;
    GridTable* gridTable = nullptr;
    SpecialOutputClass& owner;
    int subStepCount = 0;
    bool rowOpen = true;

private:
    void WriteHeading() const;
    // Whether this process owns each column, and whether any process does.
    void FindColumnOwners();

    std::vector<double> rowValues;
    std::vector<char> ownedHere;
    std::vector<char> ownedAnywhere;
    std::vector<double> combined;
};

}  // namespace fluvor
