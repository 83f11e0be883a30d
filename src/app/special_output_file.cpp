/*
 * Builds one special output file from its control-file block, buffers a row of point values per
 * time step and appends the full buffer to the text file. The constructor reads the entities,
 * sizes the buffer, settles which process owns which column and lets process 0 write the heading.
 * RecordStep then fills rows through the entities, and Flush combines the processes' values and
 * writes them. Rows and columns count from 1 throughout. Construction and flushing contain
 * reductions, so the processes must reach them together and with the same columns.
 */
#include "app/special_output_file.h"

#include <algorithm>
#include <cstdio>
#include <memory>

#include "app/special_output.h"
#include "framework/ctrl_c_shield.h"
#include "framework/diag_writer.h"
#include "framework/key_spelling.h"
#include "framework/key_value_block.h"
#include "framework/string_helpers.h"
#include "framework/whole_rows.h"
#include "gridio/prefix_directory.h"
#include "parallel/process.h"

namespace fluvor {

namespace {

constexpr std::uint64_t kBufferBytes = 2097152;
constexpr std::size_t kLongestFileName = 2400;
constexpr double kNoValue = -9999;

// Drops the result of fclose, so a writer that must notice a late write error closes the stream
// itself, as WriteHeading does.
struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using FileHandle = std::unique_ptr<std::FILE, FileCloser>;

// Position of the next "entity" that opens a block of its own (the word, then
// white space at most, then '{'), from start on; npos when there is none. A
// header word or a file name that holds the letters is no entity.
std::size_t NextEntity(const std::string& text, std::size_t start) {
    for (std::size_t pos = text.find("entity", start); pos != std::string::npos;
         pos = text.find("entity", pos + 1)) {
        // The 6 is the length of "entity": "entity {" is accepted, "entity_list {" is passed over
        // because '_' follows the word.
        const std::size_t next = text.find_first_not_of(" \t\r\n", pos + 6);
        if (next != std::string::npos && text[next] == '{') return pos;
    }
    return std::string::npos;
}

}  // namespace

SpecialOutputFile::SpecialOutputFile(SpecialOutputClass& ownerIn, DiagWriter* writerIn, const std::string& blockText,
                                     GridTable* gridTableIn, int ncols, double xll, double yll, double cellsize,
                                     int nrows, const std::string& outputDirectory, int subStepCountIn,
                                     const ControlTextPlace& place)
    : writer(writerIn), gridTable(gridTableIn), owner(ownerIn), subStepCount(subStepCountIn) {
    RefuseKeyInOtherCase(writer, blockText, {"header", "filename", "ID", "Symbol", "Xcoords", "Ycoords", "Level"},
                         "[special_output]");
    ReadKeyString(blockText, "header", header);
    ReadKeyString(blockText, "filename", fileName);
    PrefixDirectory(outputDirectory, fileName);

    // Each entity's keys are read from its own braces alone.
    std::string rest = blockText;
    // The search restarts at 0 each time, which relies on GetBracedText taking the block it
    // returns out of rest.
    for (std::size_t pos = NextEntity(rest, 0); pos != std::string::npos; pos = NextEntity(rest, 0)) {
        rest.erase(0, pos);
        // The entity's text begins after the first '{' of the rest.
        const std::size_t begins = blockText.size() - rest.size() + rest.find('{') + 1;
        ControlTextPlace entityPlace = place;
        entityPlace.line += static_cast<long>(
            std::count(blockText.begin(), blockText.begin() + static_cast<std::ptrdiff_t>(begins), '\n'));
        const std::string entityText = GetBracedText(rest);
        entities.push_back(std::make_unique<SpecialOutputEntity>(*this, writer, entityText, gridTable, ncols, xll, yll,
                                                                 cellsize, nrows, subStepCount, entityPlace));
    }
    for (const auto& entity : entities) valueCount += entity->pointCount;

    const std::uint64_t n = static_cast<std::uint64_t>(valueCount);
    // Eight bytes for each value and 40 for the five date fields. With 10 values a row takes 120
    // bytes and 17476 rows fit; a row larger than the whole buffer still gets a capacity of 1.
    const std::uint64_t rowBytes = 8 * n + 40;
    capacity = rowBytes <= kBufferBytes ? kBufferBytes / rowBytes : 1;
    rows.resize(capacity + 1);
    rowValues.assign(capacity * (n + 1), 0.0);
    // Each row points into the shared block, so rowValues must not be resized afterwards. With two
    // values the stride is 3: row 2 starts at element 3 and its columns are elements 4 and 5.
    for (std::uint64_t r = 1; r <= capacity; ++r) rows[r].values = rowValues.data() + (r - 1) * (n + 1);
    FindColumnOwners();

    if (owner.processNumber == 0) WriteHeading();
}

void SpecialOutputFile::PrefixDirectory(const std::string& directory, std::string& name) const {
    // The qualified name reaches the free function; unqualified, the member would call itself.
    fluvor::PrefixDirectory(directory, name);
    if (name.size() > kLongestFileName) {
        *writer << "FATAL: error opening file for special output of file\n" << name
                << "\n-> the name is longer than " << static_cast<int>(kLongestFileName) << " characters"
                << "[end-entry]";
        throw 1007;
    }
}

// Numbers the columns in the order in which Sample fills them, entity by entity and point by
// point. The sum over all processes then shows which columns have an owner at all.
void SpecialOutputFile::FindColumnOwners() {
    const auto n = static_cast<std::size_t>(valueCount);
    ownedHere.assign(n + 1, 0);
    std::vector<int> owners(n + 1, 0);
    std::size_t column = 1;
    for (const auto& entity : entities)
        for (int k = 0; k < entity->pointCount; ++k, ++column) {
            ownedHere[column] = entity->SamplesPoint(k) ? 1 : 0;
            owners[column] = ownedHere[column];
        }
    if (n > 0) parallel::allReduceSum(owners.data() + 1, n);
    ownedAnywhere.assign(n + 1, 0);
    for (std::size_t i = 1; i <= n; ++i) ownedAnywhere[i] = owners[i] > 0 ? 1 : 0;
    combined.assign(n + 1, 0.0);
}

// Replaces an existing file of that name. The first heading line labels columns by grid position,
// such as "T/3/7/2" for symbol T, column 3, row 7, level 2; the second, after the header text,
// gives the coordinates instead.
void SpecialOutputFile::WriteHeading() const {
    const auto refuse = [&] {
        *writer << "FATAL: error opening file for special output of file\n" << fileName
                << "\n-> check file name, disk space or user rights" << "[end-entry]";
        throw 1007;
    };
    FileHandle out(std::fopen(fileName.c_str(), "w"));
    if (!out) refuse();
    std::fprintf(out.get(), "YY\tMM\tDD\tHH");
    for (const auto& e : entities)
        for (int k = 0; k < e->pointCount; ++k) {
            const auto i = static_cast<std::size_t>(k);
            std::fprintf(out.get(), "\t%s/%d/%d", e->symbol.c_str(), e->columns[i], e->rowIndices[i]);
            if (!e->levels.empty()) std::fprintf(out.get(), "/%d", e->levels[i]);
        }
    std::fprintf(out.get(), "\n%s\nYY\tMM\tDD\tHH", header.c_str());
    for (const auto& e : entities)
        for (int k = 0; k < e->pointCount; ++k) {
            const auto i = static_cast<std::size_t>(k);
            std::fprintf(out.get(), "\t%s/%lg/%lg", e->symbol.c_str(), e->xCoords[i], e->yCoords[i]);
            if (!e->levels.empty()) std::fprintf(out.get(), "/%d", e->levels[i]);
        }
    std::fprintf(out.get(), "\n");
    // A full disk shows in the stream's error state or at the final flush.
    const bool writeFailed = std::ferror(out.get()) != 0;
    // release() keeps the handle from closing the stream twice, and fclose stands first so that it
    // runs even after a failed write.
    if (std::fclose(out.release()) != 0 || writeFailed) refuse();
}

void SpecialOutputFile::RecordStep(long minute, long hour, long day, long month, long year, bool subStepCall,
                                   int subStep) {
    // Only the first call of a step opens a row and dates it. Calls with subStep 1, 2 and 0 share
    // one row, and the 0 closes it.
    if (rowOpen) {
        ++rowCount;
        SpecialOutputRow& row = rows[rowCount];
        row.year = year;
        row.month = month;
        row.day = day;
        row.hour = hour;
        row.minute = minute;
        rowOpen = false;
    }
    int c = 1;
    for (const auto& entity : entities) c = entity->Sample(rows.data(), rowCount, c, subStepCall, subStep);
    if (subStep == 0) {
        // Flushing as soon as the last row is filled keeps the next ++rowCount within rows.
        if (rowCount >= capacity && rowCount > 0) Flush();
        rowOpen = true;
    }
}

void SpecialOutputFile::FlushPending() {
    if (rowCount > 0) Flush();
}

void SpecialOutputFile::Flush() {
    const CtrlCShield shield;
    const bool root = owner.processNumber == 0;
    if (root && writer) *writer << "write " << fileName << "[end-entry]";
    const auto n = static_cast<std::size_t>(valueCount);
    const bool distributed = parallel::size() > 1;
    RowText text;
    for (std::uint64_t r = 1; r <= rowCount; ++r) {
        const SpecialOutputRow& row = rows[r];
        const double* values = row.values;
        if (distributed && n > 0) {
            // Each point has one owner: the others add -0.0, which leaves the
            // owner's value exactly as it is (also -0.0, infinities, NaN and
            // values below -9999).
            for (std::size_t i = 1; i <= n; ++i) combined[i] = ownedHere[i] ? values[i] : -0.0;
            // One reduction per row, so every process must hold the same number of rows here;
            // those other than process 0 leave the loop body only after it.
            parallel::allReduceSum(combined.data() + 1, n);
            for (std::size_t i = 1; i <= n; ++i)
                if (!ownedAnywhere[i]) combined[i] = kNoValue;
            values = combined.data();
        }
        if (!root) continue;
        text.Printf("%ld\t%ld\t%ld\t%ld", static_cast<long>(row.year), static_cast<long>(row.month),
                    static_cast<long>(row.day), static_cast<long>(row.hour));
        for (std::size_t i = 1; i <= n; ++i) text.Printf("\t%g", values[i]);
        text.Put('\n');
    }
    const std::uint64_t written = rowCount;
    // Emptied on every process and before the append, so rows whose writing fails are not offered
    // again by a later flush.
    rowCount = 0;
    if (!root) return;
    AppendWholeRows(writer, fileName, text.Text(),
                    {"FATAL: \nerror opening file ", 65, "FATAL: \nerror writing file ", 65});
    // Counts four date fields per row, as the minute is not written: 100 rows of 10 values give 14
    // * 100 * 8 = 11200.
    if (writer) *writer << "(" << static_cast<unsigned long long>((n + 4) * written * 8) << " of "
            << static_cast<unsigned long long>(kBufferBytes) << " buffer-bytes)" << "[end-entry]";
}

}  // namespace fluvor
