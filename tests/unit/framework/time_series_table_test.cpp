/*
 * Checks a table that reads a text file of dated rows block by block under a memory budget. Each
 * test writes a small file to a scratch directory, opens it and compares state, row count and
 * values with what went in. Rows, Header and RowDate generate the files, and WalkAndCheck reads
 * them back by calling the same generators, so the position of a row in the file is all that is
 * needed to know its content. Row numbers in the table count from the start of the block in
 * memory, whereas the generators count from the start of the file, so expectations after a refill
 * add the rows of the earlier blocks. Malformed files and rows are parameterized cases, each with
 * the return code or error text it must give.
 */
#include "framework/time_series_table.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/test_support.h"

namespace fluvor {
namespace {

using test::ScratchDir;
using test::WriteFile;

// Value of a generated row and column: unique, so that a shifted row shows.
double CellValue(int row, int column) { return row * 10 + column + 0.25; }

// The date of generated row i: hourly steps from 1 January 2000, 0 h, kept
// simple (24 steps a day, 28 days a month) because only identity matters here.
struct Date {
    int year, month, day, hour, minute;
};
// Days stop at 28, so every generated date exists in the calendar and passes the table's date
// check. Row 10415 gives year 2000 + 10415 / 8064 = 2001, month 1 + 15 % 12 = 4, day 1 + 433 % 28
// = 14 and hour 23.
Date RowDate(int i) { return {2000 + i / (24 * 28 * 12), 1 + i / (24 * 28) % 12, 1 + i / 24 % 28, i % 24, 0}; }

// Writes count rows starting with generator row first. A start above 0 leaves a gap in the
// numbering, which the bad-row test uses to put its own line in the place of row 6.
std::string Rows(int count, int columns, bool minute, int first = 0) {
    std::string text;
    char field[64];
    for (int i = first; i < first + count; ++i) {
        const Date d = RowDate(i);
        std::snprintf(field, sizeof field, "%d %d %d %d", d.year, d.month, d.day, d.hour);
        text += field;
        // The minute is written as 0 whatever the row, which is what RowDate returns and what
        // WalkAndCheck expects with or without a minute column.
        if (minute) text += " 0";
        for (int c = 0; c < columns; ++c) {
            // Two decimals hold a generated value in full, as its fraction is .25, and .25 is
            // exact in binary. The tests can therefore compare values read back with == and need
            // no tolerance.
            std::snprintf(field, sizeof field, "\t%.2f", CellValue(i, c));
            text += field;
        }
        text += '\n';
    }
    return text;
}

// The minute column is the lower-case mm directly after HH, and value columns follow it. Pass the
// same minute flag to Rows, or the fields of the rows no longer match the header.
std::string Header(int columns, bool minute) {
    std::string text = minute ? "YY\tMM\tDD\tHH\tmm" : "YY\tMM\tDD\tHH";
    for (int c = 1; c <= columns; ++c) text += "\tQ" + std::to_string(c);
    return text + "\n";
}

// Walks a table from before its first row to its end and checks every row
// against the generator; returns the number of rows seen.
int WalkAndCheck(TimeSeriesTable& table, int columns) {
    // Row -1 is the place before the first row, so the first NextRow makes row 0 current and the
    // loop needs no special first step. The table must still hold its first block: the walk cannot
    // go back to a block already replaced.
    table.SetRow(-1);
    int seen = 0;
    for (table.NextRow(); table.GetState() != TimeSeriesTable::pastEnd; table.NextRow()) {
        // A read error does not end the loop by its own condition, so it is reported and left
        // here. The count returned is then short, and the caller's comparison fails as well.
        if (table.GetState() == TimeSeriesTable::readError) {
            ADD_FAILURE() << "read error after row " << seen;
            break;
        }
        Date got{};
        table.GetDate(got.year, got.month, got.day, got.hour, got.minute);
        const Date want = RowDate(seen);
        // The date is compared with file row seen, not with the table's current row, which starts
        // again at 0 after each refill. A row lost or read twice at a block boundary shows up
        // here.
        EXPECT_TRUE(got.year == want.year && got.month == want.month && got.day == want.day &&
                    got.hour == want.hour && got.minute == 0)
            << "row " << seen;
        for (int c = 0; c < columns; ++c) {
            // The walk stops at the first wrong value, since one shifted row would make the rows
            // after it wrong too and flood the output.
            if (table.GetValue(c) != CellValue(seen, c)) {
                ADD_FAILURE() << "row " << seen << " column " << c << ": " << table.GetValue(c);
                return seen;
            }
        }
        ++seen;
    }
    return seen;
}

std::string Repeated(const std::string& text, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += text;
    return out;
}

// One file with a valid first data row. In these cases expectedReturn is the number of lines
// before that row, titles included: a title and two header lines give 3.
struct HeaderCase {
    const char* name;
    std::string text;
    int expectedReturn;
    bool withMinute;
    // Counted from the fields of the data rows, not from the header: the case with 2000 quoted
    // names in its header has two values a row and expects 2.
    std::int64_t columns;
    std::int64_t rows = 2;
};

// GoogleTest finds this overload by argument-dependent lookup and prints the case name in failure
// messages instead of the bytes of the struct.
void PrintTo(const HeaderCase& c, std::ostream* os) { *os << c.name; }

class TimeSeriesTableHeader : public ::testing::TestWithParam<HeaderCase> {};

// Every case fits the budget in one block, so the state goes straight to fileRead, and row 0 is
// current without any SetRow.
TEST_P(TimeSeriesTableHeader, MinuteColumnAndValueColumns) {
    const auto& c = GetParam();
    ScratchDir dir;
    WriteFile(dir.file("t.txt"), c.text);
    TimeSeriesTable table;
    EXPECT_EQ(table.GetState(), TimeSeriesTable::notOpened);
    EXPECT_EQ(table.Open(dir.file("t.txt"), 7, 100000), c.expectedReturn);
    EXPECT_EQ(table.GetState(), TimeSeriesTable::fileRead);
    EXPECT_EQ(table.HasMinute(), c.withMinute);
    EXPECT_EQ(table.GetColumnCount(), c.columns);
    EXPECT_EQ(table.GetTag(), 7);
    EXPECT_EQ(table.GetRowCount(), c.rows);
    int y, mo, d, h, mi;
    table.GetDate(y, mo, d, h, mi);
    // The first data row of each case has minute 30 if it has a minute column, and 2.5 as its last
    // value. A minute taken for a value, or a value taken for a minute, fails here or in the
    // column count.
    EXPECT_EQ(mi, c.withMinute ? 30 : 0);
    EXPECT_EQ(table.GetValue(c.columns - 1), 2.5);
}

// The word mm counts as a minute column only if YY, MM, DD and HH stand before it and another word
// follows it. Once a header line has set the flag, a later header line without mm does not clear
// it. The cases also cover a value with a plus sign and a carriage return after the last value.
INSTANTIATE_TEST_SUITE_P(
    Cases, TimeSeriesTableHeader,
    ::testing::Values(
        HeaderCase{"tabs_with_minute", "YY\tMM\tDD\tHH\tmm\tQ1\tQ2\n2000\t1\t1\t0\t30\t1.5\t2.5\n2000\t1\t1\t1\t30\t1\t2\n", 1,
                   true, 2},
        HeaderCase{"blanks_without_minute", "YY MM DD HH Q1\n2000 1 1 0 2.5\n2000 1 1 1 3\n", 1, false, 1},
        HeaderCase{"mm_last_word_is_no_minute", "YY MM DD HH mm\n2000 1 1 0 2.5\n2000 1 1 1 3\n", 1, false, 1},
        HeaderCase{"minute_flag_kept_by_later_header", "title\nYY MM DD HH mm Q\nYY MM DD HH Q\n2000 1 1 0 30 2.5\n2000 1 1 1 30 3\n",
                   3, true, 1},
        HeaderCase{"mm_without_all_date_words", "YY MM DD mm Q\n2000 1 1 0 2.5\n2000 1 1 1 3\n", 1, false, 1},
        HeaderCase{"crlf_lines", "YY MM DD HH mm Q1 Q2\r\n2000 1 1 0 30 1.5 +2.5\r\n2000 1 1 1 30 1 2\r\n", 1, true, 2},
        HeaderCase{"first_row_last_line_without_line_feed", "x\nYY MM DD HH Q1 Q2\n2000 1 1 0 1.5 2.5", 2, false, 2, 1},
        HeaderCase{"header_line_of_4095_characters", std::string(4095, 'h') + "\n2000 1 1 0 2.5\n2000 1 1 1 3\n", 1, false,
                   1},
        // The header lines of a basin of thousands of sub-basins: names and
        // area shares of some ten characters each.
        HeaderCase{"header_lines_of_any_length",
                   std::string(100000, 'a') + "\nYY\tMM\tDD\tHH\tmm" + Repeated("\t\"1234567\"", 2000) + "\n" +
                       Repeated("\t0.00051", 2000) + "\n2000\t1\t1\t0\t30\t1.5\t2.5\n2000\t1\t1\t1\t30\t1\t2\n",
                   3, true, 2}),
    [](const auto& info) { return std::string(info.param.name); });

// A file that yields no usable row. The return is 5 if no data row is reached at all; if the first
// row is reached but cannot be read, it is the number of header lines as usual, here 1. A caller
// must therefore look at the state and not only at the return value.
struct FailureCase {
    const char* name;
    std::string text;
    int expectedReturn;
};

void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

class TimeSeriesTableNoRows : public ::testing::TestWithParam<FailureCase> {};

TEST_P(TimeSeriesTableNoRows, ReadErrorWithoutDataRow) {
    const auto& c = GetParam();
    ScratchDir dir;
    WriteFile(dir.file("t.txt"), c.text);
    TimeSeriesTable table(dir.file("t.txt"), 0, 100000);
    EXPECT_EQ(table.GetState(), TimeSeriesTable::readError);
    EXPECT_EQ(table.GetValue(0), TimeSeriesTable::missingValue);
    // The constructor has no return value, so a second table opens the same file to check the code
    // that Open gives.
    TimeSeriesTable again;
    EXPECT_EQ(again.Open(dir.file("t.txt"), 0, 100000), c.expectedReturn);
}

// The year must be written as an integer, so 2000.0 is refused although its value is whole, and
// inf is refused although common number parsers accept it.
INSTANTIATE_TEST_SUITE_P(Cases, TimeSeriesTableNoRows,
                         ::testing::Values(FailureCase{"header_only", "YY MM DD HH Q1\n", 5},
                                           FailureCase{"header_without_line_feed", "YY MM DD HH Q1", 5},
                                           FailureCase{"empty_file", "", 5},
                                           // The first row is reached, but its value is no number.
                                           FailureCase{"first_value_not_a_number", "YY MM DD HH Q\n2000 1 1 0 abc\n", 1},
                                           FailureCase{"first_year_not_an_integer", "YY MM DD HH Q\n2000.0 1 1 0 5\n", 1},
                                           FailureCase{"infinite_value", "YY MM DD HH Q\n2000 1 1 0 inf\n", 1}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(TimeSeriesTable, MissingFileIsOpenFailed) {
    ScratchDir dir;
    TimeSeriesTable table(dir.file("absent.txt"), 3, 100000);
    EXPECT_EQ(table.GetState(), TimeSeriesTable::openFailed);
    EXPECT_EQ(table.GetFileName(), dir.file("absent.txt"));
    TimeSeriesTable later;
    // The return 3 stands for a failed open here, but a file with three header lines also returns
    // 3. The state tells the two apart.
    EXPECT_EQ(later.Open(dir.file("absent.txt"), 3, 100000), 3);
    EXPECT_EQ(later.GetState(), TimeSeriesTable::openFailed);
    // Opening an opened table again has no effect.
    EXPECT_EQ(later.Open(dir.file("absent.txt"), 3, 100000), 0);
    // A directory opens but holds no row.
    TimeSeriesTable directory;
    EXPECT_EQ(directory.Open(dir.path().string(), 3, 100000), 5);
    EXPECT_EQ(directory.GetState(), TimeSeriesTable::readError);
}

TEST(TimeSeriesTable, HundredThousandRowsAcrossManyBlocks) {
    ScratchDir dir;
    const int columns = 3;
    const int rows = 100000;
    // 100000 is a multiple of the 1000 rows in a block, so the last block is full too. The walk
    // must then find the end by one more read that brings no row, and must not count a row for it.
    WriteFile(dir.file("t.txt"), "header line\n" + Header(columns, false) + Rows(rows, columns, false));
    // 40000 / (8 * 3 + 16) = 1000 rows per block: a hundred refills.
    TimeSeriesTable table(dir.file("t.txt"), 0, 40000);
    ASSERT_EQ(table.GetState(), TimeSeriesTable::rowsPending);
    EXPECT_EQ(table.GetRowCount(), 1000);
    EXPECT_EQ(WalkAndCheck(table, columns), rows);
    EXPECT_EQ(table.GetState(), TimeSeriesTable::pastEnd);
}

TEST(TimeSeriesTable, BlockOfTenColumnsHolds10416Rows) {
    ScratchDir dir;
    const int columns = 10;
    WriteFile(dir.file("t.txt"), Header(columns, false) + Rows(10416 + 5, columns, false));
    TimeSeriesTable table(dir.file("t.txt"), 0, 1000000);
    ASSERT_EQ(table.GetState(), TimeSeriesTable::rowsPending);
    // A row of ten values takes 8 * 10 + 16 = 96 bytes, and 1000000 / 96 is 10416 when rounded
    // down.
    EXPECT_EQ(table.GetRowCount(), 10416);

    // Next from row 10415 reads the next block and makes its first row current.
    table.SetRow(10415);
    EXPECT_EQ(table.GetValue(0), CellValue(10415, 0));
    table.NextRow();
    EXPECT_EQ(table.GetCurrentRow(), 0);
    EXPECT_EQ(table.GetRowCount(), 5);
    // Five rows do not fill the block, so the table knows that the file is finished and leaves
    // rowsPending.
    EXPECT_EQ(table.GetState(), TimeSeriesTable::fileRead);
    EXPECT_EQ(table.GetValue(9), CellValue(10416, 9));
}

TEST(TimeSeriesTable, ExactlyOneBlockEndsOnTheLastRow) {
    ScratchDir dir;
    // 2 columns: 320 / 32 = 10 rows per block, and the file holds exactly 10.
    WriteFile(dir.file("t.txt"), Header(2, true) + Rows(10, 2, true));
    TimeSeriesTable table(dir.file("t.txt"), 0, 320);
    ASSERT_EQ(table.GetRowCount(), 10);
    // A block filled to its last row does not show whether more rows follow, so the state stays
    // rowsPending although the file has none left. Only the next read finds that out.
    EXPECT_EQ(table.GetState(), TimeSeriesTable::rowsPending);
    table.SetRow(9);
    table.NextRow();
    EXPECT_EQ(table.GetState(), TimeSeriesTable::pastEnd);
    // A refill that brings nothing keeps the old block and its last row current, so a caller that
    // steps too far still reads row 9 and not a missing value.
    EXPECT_EQ(table.GetCurrentRow(), 9);
    int y, mo, d, h, mi;
    table.GetDate(y, mo, d, h, mi);
    EXPECT_EQ(h, RowDate(9).hour);
    EXPECT_EQ(table.GetValue(1), CellValue(9, 1));
    // Further moves stay past the end.
    table.NextRow();
    EXPECT_EQ(table.GetState(), TimeSeriesTable::pastEnd);
    EXPECT_EQ(table.GetValue(1), CellValue(9, 1));
}

TEST(TimeSeriesTable, ShortTailsAndBlankLinesAreNoRow) {
    ScratchDir dir;
    // Under 10 bytes after the last row (blanks, or a DOS end-of-file mark), and
    // a longer tail of blank lines.
    for (const std::string& tail :
         {std::string("\n \n\t\n"), std::string("\x1a"), std::string("\n\n \r\n\n\n\n\n\n\n\n\n\n\n")}) {
        WriteFile(dir.file("t.txt"), Header(1, false) + Rows(4, 1, false) + tail);
        TimeSeriesTable table(dir.file("t.txt"), 0, 100000);
        // The tail must give neither a fifth row nor a read error: it is no malformed row, just
        // the end of the data.
        EXPECT_EQ(table.GetState(), TimeSeriesTable::fileRead);
        EXPECT_EQ(table.GetRowCount(), 4);
        EXPECT_EQ(WalkAndCheck(table, 1), 4);
    }
}

TEST(TimeSeriesTable, ColumnsOutsideTheTableAndRowsOutsideTheBufferReadAsMissing) {
    ScratchDir dir;
    WriteFile(dir.file("t.txt"), Header(2, false) + Rows(3, 2, false));
    TimeSeriesTable table(dir.file("t.txt"), 0, 100000);
    EXPECT_EQ(table.GetValue(-1), -9999.0);
    EXPECT_EQ(table.GetValue(2), -9999.0);
    EXPECT_EQ(table.GetValue(1), CellValue(0, 1));

    // Starting from 1 shows that GetDate really writes its arguments: for a row outside the buffer
    // it sets all five to 0 and does not leave them alone.
    int y = 1, mo = 1, d = 1, h = 1, mi = 1;
    table.SetRow(-1);
    EXPECT_EQ(table.GetValue(0), -9999.0);
    table.GetDate(y, mo, d, h, mi);
    EXPECT_EQ(y + mo + d + h + mi, 0);
    // The row count itself is an accepted position, the place after the last row, just as -1 is
    // the place before the first.
    table.SetRow(3);
    EXPECT_EQ(table.GetCurrentRow(), 3);
    EXPECT_EQ(table.GetValue(0), -9999.0);
}

TEST(TimeSeriesTable, RowMovesStayWithinBounds) {
    ScratchDir dir;
    WriteFile(dir.file("t.txt"), Header(1, false) + Rows(5, 1, false));
    TimeSeriesTable table(dir.file("t.txt"), 0, 100000);
    // The steps run on one table, so each starts from the row the last one left. With five rows
    // the valid positions are -1 to 5, and a target outside them is ignored as a whole, not
    // clamped: from row 0, a move by -2 stays at 0 and does not go to -1. From row 2, a move by
    // INT64_MAX would overflow if simply added, so it must be refused without computing a wrapped
    // sum.
    const struct {
        bool set;
        std::int64_t argument;
        std::int64_t expectedRow;
    } steps[] = {{true, 4, 4},  {true, 6, 4},   {true, -2, 4},        {true, 5, 5},          {false, -6, -1},
                 {false, 1, 0}, {false, -2, 0}, {false, 5, 5},        {false, 1, 5},         {false, -3, 2},
                 {false, INT64_MAX, 2},         {false, INT64_MIN, 2}, {true, INT64_MIN, 2}, {true, -1, -1}};
    for (const auto& step : steps) {
        if (step.set) {
            table.SetRow(step.argument);
        } else {
            table.MoveRow(step.argument);
        }
        EXPECT_EQ(table.GetCurrentRow(), step.expectedRow) << (step.set ? "set " : "move ") << step.argument;
    }
}

TEST(TimeSeriesTable, YearsBelowOneThousandAsWritten) {
    ScratchDir dir;
    WriteFile(dir.file("t.txt"), "YY MM DD HH mm Q\n99 12 31 23 45 1.5\n");
    TimeSeriesTable table(dir.file("t.txt"), 0, 100000);
    int y, mo, d, h, mi;
    table.GetDate(y, mo, d, h, mi);
    // The year comes back as 99, not 1999: the table adds no century to what it hands out.
    EXPECT_EQ(y, 99);
    EXPECT_EQ(mo, 12);
    EXPECT_EQ(d, 31);
    EXPECT_EQ(h, 23);
    EXPECT_EQ(mi, 45);
}

// A row with a field too few or too many, or a date outside the calendar, is
// a read error that names its line; the rows before it stay readable and no
// later row is read shifted.
struct BadRowCase {
    const char* name;
    std::string badRow;
    std::string error = "a date field or a value is no number";
};

void PrintTo(const BadRowCase& c, std::ostream* os) { *os << c.name; }

class TimeSeriesTableBadRow : public ::testing::TestWithParam<BadRowCase> {};

TEST_P(TimeSeriesTableBadRow, InFirstBlockAndAfterARefill) {
    ScratchDir dir;
    const int columns = 3;
    const std::string text = Header(columns, false) + Rows(6, columns, false) + GetParam().badRow + "\n" +
                             Rows(10, columns, false, 7);
    WriteFile(dir.file("t.txt"), text);

    TimeSeriesTable big(dir.file("t.txt"), 0, 100000);
    EXPECT_EQ(big.GetState(), TimeSeriesTable::readError);
    EXPECT_NE(big.GetReadError().find("t.txt, line 8: " + GetParam().error), std::string::npos)
        << big.GetReadError();
    EXPECT_EQ(big.GetRowCount(), 6);
    big.SetRow(5);
    EXPECT_EQ(big.GetValue(2), CellValue(5, 2));

    // Four rows a block: the second block stops at the bad row.
    TimeSeriesTable small(dir.file("t.txt"), 0, 4 * 40);
    EXPECT_EQ(small.GetState(), TimeSeriesTable::rowsPending);
    small.SetRow(3);
    small.NextRow();
    // The error state arrives together with the good rows read before it: rows 4 and 5 are in the
    // buffer and row 4 is current. A loop that leaves on readError at once does not see them.
    EXPECT_EQ(small.GetState(), TimeSeriesTable::readError);
    EXPECT_EQ(small.GetRowCount(), 2);
    EXPECT_EQ(small.GetValue(0), CellValue(4, 0));
    small.NextRow();
    EXPECT_EQ(small.GetValue(0), CellValue(5, 0));
    small.NextRow();
    EXPECT_EQ(small.GetState(), TimeSeriesTable::pastEnd);
    EXPECT_EQ(small.GetValue(0), CellValue(5, 0));
}

// The values 1e308 and -1e16 fit a double but are refused with the same text as a word, so the
// table also limits the size of a value. The case value_extra shows that surplus fields are an
// error and are not dropped.
INSTANTIATE_TEST_SUITE_P(Cases, TimeSeriesTableBadRow,
                         ::testing::Values(BadRowCase{"value_missing", "2000 1 1 6\t60.25\t61.25"},
                                           BadRowCase{"value_extra", "2000 1 1 6\t60.25\t61.25\t62.25\t63.25"},
                                           BadRowCase{"date_only", "2000 1 1 6"},
                                           BadRowCase{"value_not_a_number", "2000 1 1 6\t60.25\tx\t62.25"},
                                           BadRowCase{"value_with_comma", "2000 1 1 6\t60,25\t61.25\t62.25"},
                                           BadRowCase{"value_1e308", "2000 1 1 6\t60.25\t1e308\t62.25"},
                                           BadRowCase{"value_minus_1e16", "2000 1 1 6\t60.25\t-1e16\t62.25"},
                                           BadRowCase{"value_1e400", "2000 1 1 6\t60.25\t1e400\t62.25"},
                                           BadRowCase{"hour_not_an_integer", "2000 1 1 6.5\t60.25\t61.25\t62.25"},
                                           BadRowCase{"month_13", "2000 13 1 6\t1\t2\t3", "the month 13 of the date"},
                                           BadRowCase{"month_0", "2000 0 1 6\t1\t2\t3", "the month 0 of the date"},
                                           BadRowCase{"month_minus_9999", "2000 -9999 1 6\t1\t2\t3", "the month -9999"},
                                           BadRowCase{"day_32", "2000 1 32 6\t1\t2\t3", "the day 32 of the date"},
                                           BadRowCase{"february_30", "2000 2 30 6\t1\t2\t3", "the day 30"},
                                           BadRowCase{"february_29_of_1999", "99 2 29 6\t1\t2\t3", "the day 29"},
                                           BadRowCase{"hour_25", "2000 1 1 25\t1\t2\t3", "the hour 25 of the date"},
                                           BadRowCase{"hour_minus_1", "2000 1 1 -1\t1\t2\t3", "the hour -1"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(TimeSeriesTable, BudgetBelowOneRowStillReadsEveryRow) {
    ScratchDir dir;
    WriteFile(dir.file("t.txt"), Header(4, false) + Rows(25, 4, false));
    // A budget of 0 has room for no row, yet the block is raised to one row. Each step of the walk
    // is then a refill, which would never advance with a block of none.
    TimeSeriesTable table(dir.file("t.txt"), 0, 0);
    EXPECT_EQ(table.GetRowCount(), 1);
    EXPECT_EQ(WalkAndCheck(table, 4), 25);
}

TEST(TimeSeriesTable, ReloadReadsTheNextBlock) {
    ScratchDir dir;
    WriteFile(dir.file("t.txt"), Header(1, false) + Rows(7, 1, false));
    TimeSeriesTable table(dir.file("t.txt"), 0, 3 * 24);
    table.SetRow(1);
    // Reload does not wait for the end of the block: called on row 1 of three, it drops row 2
    // unread and makes file row 3 current. The next call brings row 6 alone, a short block that
    // ends the file.
    table.Reload();
    EXPECT_EQ(table.GetCurrentRow(), 0);
    EXPECT_EQ(table.GetValue(0), CellValue(3, 0));
    table.Reload();
    EXPECT_EQ(table.GetValue(0), CellValue(6, 0));
    EXPECT_EQ(table.GetState(), TimeSeriesTable::fileRead);
    table.Reload();  // nothing pending: no effect
    EXPECT_EQ(table.GetValue(0), CellValue(6, 0));
}

TEST(TimeSeriesTable, VanishedFileEndsInsteadOfPendingForEver) {
    ScratchDir dir;
    WriteFile(dir.file("t.txt"), Header(1, false) + Rows(10, 1, false));
    TimeSeriesTable table(dir.file("t.txt"), 0, 4 * 24);
    // The first block of four rows is in memory and six rows are still to come. On Linux a handle
    // kept open would go on reading a removed file, so the error expected below means that a
    // refill opens the path again.
    std::filesystem::remove(dir.file("t.txt"));
    table.SetRow(3);
    table.NextRow();
    EXPECT_EQ(table.GetState(), TimeSeriesTable::readError);
    EXPECT_EQ(table.GetValue(0), CellValue(3, 0));
    // The error is followed by pastEnd on the next step, so a loop that runs until pastEnd ends
    // even if it ignores readError.
    table.NextRow();
    EXPECT_EQ(table.GetState(), TimeSeriesTable::pastEnd);
}

TEST(TimeSeriesTable, FreedRowsReadAsMissing) {
    ScratchDir dir;
    WriteFile(dir.file("t.txt"), Header(1, false) + Rows(10, 1, false));
    TimeSeriesTable table(dir.file("t.txt"), 0, 4 * 24);
    table.FreeRows();
    EXPECT_EQ(table.GetRowCount(), 0);
    EXPECT_EQ(table.GetValue(0), -9999.0);
    // Rows 4 to 9 were never read, but after FreeRows a step does not fetch them; it goes straight
    // to the end.
    table.NextRow();
    EXPECT_EQ(table.GetState(), TimeSeriesTable::pastEnd);
    EXPECT_EQ(table.GetValue(0), -9999.0);
}

// Leap days of leap years are dates, in years written with or without
// their century; a minute column is checked too.
TEST(TimeSeriesTable, LeapDaysAndMinutes) {
    ScratchDir dir;
    // Hour 24 is accepted, while hour 25 is an error in the bad-row cases. The year 100 is no leap
    // year by the Gregorian rule taken as it stands, whereas 1900 + 100 = 2000 is, and its 29
    // February must pass.
    WriteFile(dir.file("t.txt"), "YY MM DD HH mm Q\n2024 2 29 24 0 1\n96 2 29 0 30 2\n100 2 29 0 59 3\n");
    TimeSeriesTable table(dir.file("t.txt"), 0, 100000);
    EXPECT_EQ(table.GetState(), TimeSeriesTable::fileRead);
    EXPECT_EQ(table.GetRowCount(), 3);
    EXPECT_EQ(table.GetReadError(), "");
    WriteFile(dir.file("m.txt"), "YY MM DD HH mm Q\n2024 2 29 0 0 1\n2024 2 29 1 60 2\n");
    TimeSeriesTable minutes(dir.file("m.txt"), 0, 100000);
    EXPECT_EQ(minutes.GetState(), TimeSeriesTable::readError);
    EXPECT_EQ(minutes.GetRowCount(), 1);
    EXPECT_NE(minutes.GetReadError().find("m.txt, line 3: the minute 60 of the date is outside 0 to 59"),
              std::string::npos)
        << minutes.GetReadError();
}

}  // namespace
}  // namespace fluvor
