/*
 * Checks the number parser, the grid file reader and the retrying open, with the C library as the
 * judge wherever long or odd numbers are read from text. The parser tests send each text through
 * two helpers that fill the same struct, one with sscanf and one with ParseScanfDouble, and
 * compare the results. The reader tests write a scratch file and read it back through
 * GridInputFile, whose word, number and byte reads share one position. The retry tests read the
 * captured console text, where the countdown of attempts shows.
 */
#include "gridio/grid_input_file.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>

#include "grid_test_support.h"

namespace fluvor {
namespace {

using test::DiagCapture;
using test::ScratchDir;
using test::ThrownCode;
using test::WriteFile;

// What "%lf" makes of a text, and how much of it it takes.
struct Scanned {
    bool ok = false;
    double value = 0;
    // Characters taken from the start of the text; stays 0 when no number is found.
    long used = 0;
};

Scanned ScanWithLibrary(const std::string& text) {
    Scanned s;
    int used = 0;
    // %n is not counted in the return value, so success is 1. When the number does not match,
    // scanning stops before %n and used keeps its 0.
    s.ok = std::sscanf(text.c_str(), "%lf%n", &s.value, &used) == 1;
    s.used = used;
    return s;
}

Scanned ScanWithParser(const std::string& text) {
    Scanned s;
    const char* next = ParseScanfDouble(text.data(), text.data() + text.size(), s.value);
    s.ok = next != nullptr;
    // The parser returns the position after the number, or null when there is none, so the
    // difference is formed only on success.
    s.used = s.ok ? next - text.data() : 0;
    return s;
}

TEST(ParseScanfDoubleTest, TakesWhatScanfTakes) {
    // The library supplies the expected results at run time, so a new text can be added alone.
    // "123abc" and "1.5.5", for example, must each stop after 3 characters.
    const char* cases[] = {"0",          "-9999",     "1.5",        "+2.25",     "-0",        ".5",
                           "5.",         "1e3",       "1E-3",       "-1.25e+02", "123abc",    "1.5.5",
                           "0x1p3",      "-0X1.8p1",  "inf",        "-Infinity", "nan",       "1e400",
                           "-1e400",     "1e-400",    "4.9e-324",   "0.1",       "3.14159265358979323846",
                           "12345678901234567890123", "2.2250738585072011e-308", "abc",     "+-1",
                           "-",          "e5",        "1e",         "7,5",       "1e+",       "2E-x",
                           "0x1p",       "3e 4"};
    for (const char* text : cases) {
        const Scanned expected = ScanWithLibrary(text);
        const Scanned got = ScanWithParser(text);
        ASSERT_EQ(got.ok, expected.ok) << text;
        if (!expected.ok) continue;
        // NaN never equals itself and has many bit patterns, so only its kind is compared.
        if (std::isnan(expected.value)) {
            EXPECT_TRUE(std::isnan(got.value)) << text;
        } else {
            // Bytes are compared because == takes -0 and 0 as equal and would miss a lost sign.
            EXPECT_EQ(std::memcmp(&got.value, &expected.value, sizeof(double)), 0)
                << text << ": " << got.value << " vs " << expected.value;
        }
        EXPECT_EQ(got.used, expected.used) << text;
    }
}

TEST(ParseScanfDoubleTest, RandomValuesPrintedWithSeventeenDigitsComeBackExactly) {
    std::mt19937_64 random(42);
    std::uniform_real_distribution<double> exponent(-300, 300);
    for (int i = 0; i < 2000; ++i) {
        const double value = std::pow(10.0, exponent(random)) * (i % 2 ? -1 : 1);
        char text[64];
        // 17 significant digits identify a double exactly.
        std::snprintf(text, sizeof text, "%.17g", value);
        const Scanned got = ScanWithParser(text);
        ASSERT_TRUE(got.ok);
        EXPECT_EQ(got.value, ScanWithLibrary(text).value) << text;
    }
}

// A text file longer than the reader's buffer, with numbers of every length
// (some of them far longer than usual), read back word by word and number by
// number as fscanf reads it.
TEST(GridInputFileTest, ReadsLongTextsAsFscanfDoes) {
    ScratchDir dir;
    std::string text = "ncols 3\n";
    std::mt19937 random(7);
    std::uniform_real_distribution<double> value(-1e6, 1e6);
    for (int i = 0; i < 200000; ++i) {
        char number[64];
        // The precision runs from 1 to 17 digits, so that the end of the buffer can fall at
        // different places within a number.
        std::snprintf(number, sizeof number, "%.*g", 1 + i % 17, value(random));
        text += number;
        text += i % 13 == 0 ? "\r\n" : (i % 7 == 0 ? "\t " : " ");
        if (i == 100000) text += "0." + std::string(3000, '1') + " ";
    }
    const std::string path = dir.file("long.txt");
    WriteFile(path, text);

    GridInputFile file;
    ASSERT_TRUE(file.Open(path));
    std::FILE* reference = std::fopen(path.c_str(), "r");
    ASSERT_NE(reference, nullptr);
    std::string word;
    char referenceWord[64];
    // "ncols" is no number, so both readers must take it as a word before the number loop starts
    // at the 3.
    ASSERT_TRUE(file.ReadWord(word));
    ASSERT_EQ(std::fscanf(reference, "%63s", referenceWord), 1);
    EXPECT_EQ(word, referenceWord);
    long count = 0;
    for (;;) {
        double got = 0, expected = 0;
        const bool ok = file.ReadNumber(got);
        const bool expectedOk = std::fscanf(reference, "%lf", &expected) == 1;
        // Both readers have to fail at the same step, which also ends the loop at the end of the
        // file.
        ASSERT_EQ(ok, expectedOk) << "value " << count;
        if (!ok) break;
        ASSERT_EQ(got, expected) << "value " << count;
        ++count;
    }
    std::fclose(reference);
    // The 3 after "ncols", the 200000 values of the loop and the one long number; a stop that both
    // readers made too early would show here.
    EXPECT_EQ(count, 200002);
    EXPECT_TRUE(file.Close());
}

TEST(GridInputFileTest, NumberFailureConsumesNothing) {
    ScratchDir dir;
    WriteFile(dir.file("t"), "12abc 7");
    GridInputFile file;
    ASSERT_TRUE(file.Open(dir.file("t")));
    double v = 0;
    std::string word;
    EXPECT_TRUE(file.ReadNumber(v));
    EXPECT_EQ(v, 12);
    // Reading stands at "abc" after the 12. If the failed read moved on, the next word would lose
    // its start.
    EXPECT_FALSE(file.ReadNumber(v));
    EXPECT_TRUE(file.ReadWord(word));
    EXPECT_EQ(word, "abc");
    EXPECT_TRUE(file.ReadNumber(v));
    EXPECT_EQ(v, 7);
    EXPECT_FALSE(file.ReadNumber(v));
    EXPECT_FALSE(file.ReadWord(word));
}

TEST(GridInputFileTest, BinaryReadsAfterTextContinueWhereTheTextEnded) {
    ScratchDir dir;
    WriteFile(dir.file("t"), "word ABCDEFGH");
    GridInputFile file;
    ASSERT_TRUE(file.Open(dir.file("t")));
    std::string word;
    ASSERT_TRUE(file.ReadWord(word));
    char bytes[16] = {};
    // Asks for more than is left: "word" took 4 of the 13 bytes, so 9 come back, the space
    // included. The zeros already in the array end the string for the next check.
    EXPECT_EQ(file.ReadBytes(bytes, 16), 9u);
    EXPECT_STREQ(bytes, " ABCDEFGH");
    EXPECT_EQ(file.Size(), 13);
    // Offsets count from 0 at the start of the file, so 5 is the "A", and seeking must still work
    // after a read that reached the end.
    ASSERT_TRUE(file.Seek(5));
    EXPECT_EQ(file.ReadBytes(bytes, 3), 3u);
    EXPECT_EQ(std::string(bytes, 3), "ABC");
}

TEST(OpenWithRetriesTest, ReportsEveryRetryAndEndsWithCode21) {
    DiagCapture diag;
    GridInputFile file;
    const std::string name = diag.dir.file("missing.asc");
    EXPECT_EQ(ThrownCode([&] { OpenWithRetries(file, name, &diag.writer, 6, std::chrono::milliseconds(1)); }), 21);
    std::string expected;
    // With 6 passed in, five failures count down from 5 to 1, and the sixth gives the final line.
    for (int left = 5; left >= 1; --left)
        expected += "error opening " + name + ". Will try again in 1 ms... (retriesleft = " + std::to_string(left) +
                    ")\n";
    expected += "still error opening " + name + " - no retry.\n";
    EXPECT_EQ(diag.Console(), expected);
}

TEST(OpenWithRetriesTest, AFileThatAppearsDuringTheRetriesIsRead) {
    DiagCapture diag;
    const std::string name = diag.dir.file("late.asc");
    GridInputFile file;
    std::thread creator([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        WriteFile(name, "x");
    });
    // Retries enough for the creator to come on a loaded machine; a reader
    // that gives up fails the test instead of ending it.
    int code = 0;
    // Destroying a thread that is still joinable terminates the program, so the code is kept until
    // the join is done.
    try {
        OpenWithRetries(file, name, &diag.writer, 200, std::chrono::milliseconds(40));
    } catch (int thrown) {
        code = thrown;
    }
    creator.join();
    EXPECT_EQ(code, 0) << diag.Console();
    EXPECT_TRUE(file.IsOpen());
    // This line appears only if the first open failed, which proves that the file was found by a
    // retry.
    EXPECT_THAT(diag.Console(), ::testing::HasSubstr("retriesleft = 199"));
    EXPECT_THAT(diag.Console(), ::testing::Not(::testing::HasSubstr("still error")));
}

}  // namespace
}  // namespace fluvor
