/*
 * Checks how ControlFile reads a text through Scan, ReadWord and ReadRestOfLine, and where it
 * stands afterwards. OpenFile writes the text to a scratch directory and opens it; the calls made
 * on it share one position in the file. The Scan tables go through RunScanCases, which opens a new
 * file for each row. The later tests follow the end flag through reading, rewinding and closing,
 * and try paths that must be refused.
 */
#include "framework/control_file.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "support/test_support.h"

namespace fluvor {
namespace {

using test::ScratchDir;
using test::WriteFile;

// A control file with the given text, opened.
struct OpenFile {
    explicit OpenFile(const std::string& text) {
        WriteFile(dir.file("control.intern"), text);
        EXPECT_TRUE(file.Open(dir.file("control.intern")));
    }
    // The result of ReadWord is dropped: when no word is left the empty string comes back, which
    // the tests compare with.
    std::string NextWord() {
        std::string word;
        file.ReadWord(word);
        return word;
    }
    // Declared before file, so it exists when the text is written and is destroyed only after
    // file.
    ScratchDir dir{"fluvor-control"};
    ControlFile file;
};

// One conversion into a target of the type T: the count Scan returns, the
// value stored and the word the file stands on afterwards.
template <typename T>
struct ScanCase {
    std::string text;
    std::string format;
    // 0 when a word is there but does not convert, -1 when the text ends before the first
    // conversion.
    int count;
    T value;
    std::string nextWord;
};

template <typename T>
void RunScanCases(std::initializer_list<ScanCase<T>> cases) {
    for (const auto& c : cases) {
        OpenFile f(c.text);
        T value{};
        EXPECT_EQ(f.file.Scan(c.format, {&value}), c.count) << c.format << " on '" << c.text << "'";
        EXPECT_EQ(value, c.value) << c.format << " on '" << c.text << "'";
        EXPECT_EQ(f.NextWord(), c.nextWord) << c.format << " on '" << c.text << "'";
    }
}

// A width ends the number early: %2d takes 12 from 1234 and leaves 34. %i goes by the prefix, so
// 0x1F is 31 and 017 is octal, 1*8+7 = 15.
TEST(ControlFileScan, Integers) {
    RunScanCases<int>({
        {"42 description", "%d", 1, 42, "description"},
        {"\n\n  -7\n", "%d", 1, -7, ""},
        {"+7 x", "%d", 1, 7, "x"},
        // A value is the whole word: another character after the digits
        // makes it no number, while a whole number in another notation is one.
        {"12.5 x", "%d", 0, 0, "12.5"},
        {"12abc x", "%d", 0, 0, "12abc"},
        {"1,000 x", "%d", 0, 0, "1,000"},
        {"1.2E+01 x", "%d", 1, 12, "x"},
        {"12.0\tx", "%d", 1, 12, "x"},
        {"-3e0 x", "%d", 1, -3, "x"},
        {"1e10 x", "%d", 0, 0, "1e10"},
        // Nothing is taken from a word that is no number.
        {"abc 1", "%d", 0, 0, "abc"},
        {"  \n ", "%d", -1, 0, ""},
        {"", "%d", -1, 0, ""},
        // Beyond the range of the target: no conversion.
        {"99999999999 x", "%d", 0, 0, "99999999999"},
        {"0x1F x", "%i", 1, 31, "x"},
        {"017 x", "%i", 1, 15, "x"},
        {"-0x10", "%i", 1, -16, ""},
        {"1234", "%2d", 1, 12, "34"},
    });
    // An exponent is fine as long as the result is whole: 2.025E+03 is 2025, while 2.0255E+03 is
    // 2025.5 and is refused. The last number is 2^63, one more than a 64-bit long can hold.
    RunScanCases<long>({
        {"99999999999", "%ld", 1, 99999999999L, ""},
        {"2.025E+03 end year", "%ld", 1, 2025L, "end"},
        {"2.0255E+03 end year", "%ld", 0, 0L, "2.0255E+03"},
        {"9223372036854775808", "%ld", 0, 0, "9223372036854775808"},
    });
}

TEST(ControlFileScan, FloatingPoint) {
    RunScanCases<double>({
        {"2.5e3 x", "%lf", 1, 2500.0, "x"},
        {"-.5", "%lf", 1, -0.5, ""},
        {"+3 x", "%lf", 1, 3.0, "x"},
        {"60abc", "%lf", 0, 0.0, "60abc"},
        {"-0,0065 lapse rate", "%lf", 0, 0.0, "-0,0065"},
        {"-0.0065 lapse rate", "%lf", 1, -0.0065, "lapse"},
        {"1.5e x", "%lf", 0, 0.0, "1.5e"},
        {"x 1", "%lf", 0, 0.0, "x"},
        {"1e999", "%lf", 0, 0.0, "1e999"},
        // No model computes with NaN or infinity: no value either.
        {"nan x", "%lf", 0, 0.0, "nan"},
        {"-inf x", "%lf", 0, 0.0, "-inf"},
        {"infinity", "%lf", 0, 0.0, "infinity"},
    });
    // The range that counts is that of the target: 1e39 would fit a double but is above the
    // largest float, about 3.4e38.
    RunScanCases<float>({{"0.25 x", "%f", 1, 0.25f, "x"}, {"1e39 x", "%f", 0, 0.0f, "1e39"}, {"NAN", "%f", 0, 0.0f, "NAN"}});
}

TEST(ControlFileScan, Words) {
    const std::string longest(ControlFile::kLineLength, 'w');
    RunScanCases<std::string>({
        {"  name rest", "%s", 1, "name", "rest"},
        {longest + " x", "%s", 1, longest, "x"},
        // An over-long word does not convert and stays in the file.
        {longest + "w x", "%s", 0, "", longest + "w"},
        {"abcdef", "%3s", 1, "abc", "def"},
    });
}

TEST(ControlFileScan, SeveralConversions) {
    OpenFile f("name 5 description\n1,2\nskipped 7\n3.5 4.5");
    std::string word;
    int code = 0, a = 0, b = 0, c = 0;
    double x = 0, y = 0;
    EXPECT_EQ(f.file.Scan("%s%d", {&word, &code}), 2);
    EXPECT_EQ(word, "name");
    EXPECT_EQ(code, 5);
    EXPECT_EQ(f.NextWord(), "description");
    // The comma in the format lets the first number end there, whereas a plain %d refuses a word
    // such as 1,000.
    EXPECT_EQ(f.file.Scan("%d,%d", {&a, &b}), 2);
    // %*s passes over a word without needing a target, and it is not counted in the result.
    EXPECT_EQ(f.file.Scan("%*s %d", {&c}), 1);
    EXPECT_EQ(c, 7);
    EXPECT_EQ(f.file.Scan("%lf %lf", {&x, &y}), 2);
    EXPECT_EQ(y, 4.5);
    EXPECT_EQ(f.file.Scan("%d %d", {&a, &b}), -1);
}

TEST(ControlFileScan, FormatsThatDoNotFitTheirTargetsAreRejected) {
    OpenFile f("1 2");
    std::string word;
    int value = 0;
    EXPECT_THROW(f.file.Scan("%d", {&word}), std::invalid_argument);
    EXPECT_THROW(f.file.Scan("%d %d", {&value}), std::invalid_argument);
    EXPECT_THROW(f.file.Scan("%c", {&word}), std::invalid_argument);
}

TEST(ControlFile, RestOfLineIsBoundedAndTheNextReadStartsOnTheNextLine) {
    // The rest of the line is a space and 3000 x. It is cut to kLineLength characters, the leading
    // space among them, and what remains of the line is dropped. The line break is not part of the
    // result, but a carriage return is.
    const std::string longLine(3000, 'x');
    OpenFile f("1 " + longLine + "\nnext line\r\nlast");
    int value = 0;
    std::string rest;
    ASSERT_EQ(f.file.Scan("%d", {&value}), 1);
    EXPECT_TRUE(f.file.ReadRestOfLine(rest));
    EXPECT_EQ(rest, " " + std::string(ControlFile::kLineLength - 1, 'x'));
    EXPECT_TRUE(f.file.ReadRestOfLine(rest));
    EXPECT_EQ(rest, "next line\r");
    EXPECT_FALSE(f.file.AtEnd());
    EXPECT_TRUE(f.file.ReadRestOfLine(rest));
    EXPECT_EQ(rest, "last");
    EXPECT_TRUE(f.file.AtEnd());
    EXPECT_FALSE(f.file.ReadRestOfLine(rest));
}

TEST(ControlFile, EndFlagIsSetOnlyByReadingPastTheEnd) {
    OpenFile withBreak("word\n");
    EXPECT_EQ(withBreak.NextWord(), "word");
    EXPECT_FALSE(withBreak.file.AtEnd());
    std::string rest;
    withBreak.file.ReadRestOfLine(rest);
    EXPECT_FALSE(withBreak.file.AtEnd());
    EXPECT_EQ(withBreak.NextWord(), "");
    EXPECT_TRUE(withBreak.file.AtEnd());
    withBreak.file.Rewind();
    EXPECT_FALSE(withBreak.file.AtEnd());
    EXPECT_EQ(withBreak.NextWord(), "word");

    // Without a line break the reader has to look past the last letter to know that the word is
    // over, and that already sets the flag.
    OpenFile withoutBreak("word");
    EXPECT_EQ(withoutBreak.NextWord(), "word");
    EXPECT_TRUE(withoutBreak.file.AtEnd());
}

TEST(ControlFile, MissingAndClosedFilesReadAsEmpty) {
    ControlFile file;
    EXPECT_FALSE(file.Open("/nonexistent/control.intern"));
    EXPECT_FALSE(file.IsOpen());
    ScratchDir dir;
    // A path that exists is not enough: a directory and an endless device are refused as well.
    EXPECT_FALSE(file.Open(dir.path().string()));
    EXPECT_FALSE(file.Open("/dev/zero"));
    // Opens, but every read fails: no empty control file.
    EXPECT_FALSE(file.Open("/proc/self/mem"));
    EXPECT_FALSE(file.IsOpen());
    int value = 0;
    EXPECT_EQ(file.Scan("%d", {&value}), -1);

    OpenFile f("1");
    f.file.Close();
    EXPECT_FALSE(f.file.IsOpen());
    EXPECT_EQ(f.NextWord(), "");
    EXPECT_TRUE(f.file.AtEnd());
}

}  // namespace
}  // namespace fluvor
