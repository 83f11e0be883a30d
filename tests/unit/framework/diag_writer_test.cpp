/*
 * Sends text through the << operators of DiagWriter and compares what lands on the console and in
 * the XML file, in many cases byte for byte. A prefix such as INFO: opens an entry and sets its
 * level, and [end-entry] closes it; the console gets the text without the prefix, the file a line
 * element with the level and the escaped text. WriteWith runs a callback on a writer and returns
 * both outputs, and Body cuts the file down to its entries. The other tests cover level names,
 * silenced routine work, conversion to UTF-8 and a file that cannot be created.
 */
#include "framework/diag_writer.h"

#include <gtest/gtest.h>

#include <functional>
#include <regex>
#include <sstream>

#include <unistd.h>

#include "support/test_support.h"

namespace fluvor {
namespace {

using test::ReadFile;
using test::ScratchDir;

// The body of the file between the start line and the finish line.
std::string Body(const std::string& file) {
    const auto start = file.find("Fluvor start at ");
    const auto bodyStart = file.find('\n', start) + 1;
    // The finish line is searched from its leading tab, so the text returned keeps the line break
    // of the last entry and is empty when no entry was written.
    const auto finish = file.find("\t<line level=\"3\" description= \"Fluvor finished at ");
    return file.substr(bodyStart, finish - bodyStart);
}

struct Written {
    std::string console;
    std::string file;
};

// The writer lives in a block of its own because its destruction closes an entry still open and
// adds the finish line; the file is complete only after that. It is read in the return statement,
// while dir still exists.
Written WriteWith(int maxLevel, const std::function<void(DiagWriter&)>& write) {
    ScratchDir dir;
    std::ostringstream console;
    const std::string path = dir.file("diag.xml");
    {
        DiagWriter writer(path, maxLevel, &console);
        write(writer);
    }
    return {console.str(), ReadFile(path)};
}

TEST(DiagWriter, FileHasHeaderStartAndFinishLines) {
    // With no entries the start and finish lines follow each other directly. regex_match has to
    // fit the whole file, so nothing may stand before or after the layout, and only the times are
    // left open.
    const auto w = WriteWith(4, [](DiagWriter&) {});
    const std::regex layout(
        "<\\?xml version='1.0' encoding='UTF-8'\\?>\n"
        "<Diag version=\"1.2\" xmlns=\"http://www.wldelft.nl/fews/PI\" \n"
        "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" \n"
        "xsi:schemaLocation=\"http://www.wldelft.nl/fews/PI "
        "http://fews.wldelft.nl/schemas/version1.0/pi-schemas/pi_diag.xsd\">\n"
        "\t<line level=\"3\" description= \"Fluvor start at \\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\"/>\n"
        "\t<line level=\"3\" description= \"Fluvor finished at \\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\"/>\n"
        "</Diag>\n");
    EXPECT_TRUE(std::regex_match(w.file, layout)) << w.file;
    EXPECT_EQ(w.console, "");
}

struct EntryCase {
    // Becomes part of the test's name, so it may hold only letters, digits and underscores and
    // must be unique in the list.
    const char* name;
    // Highest level number that still goes into the file; smaller numbers are more serious. The
    // console is not bound by it.
    int maxLevel;
    std::function<void(DiagWriter&)> write;
    std::string console;
    std::string body;
};

class DiagWriterEntries : public ::testing::TestWithParam<EntryCase> {};

TEST_P(DiagWriterEntries, ConsoleAndFileAreByteExact) {
    const auto& c = GetParam();
    const auto w = WriteWith(c.maxLevel, c.write);
    EXPECT_EQ(w.console, c.console);
    EXPECT_EQ(Body(w.file), c.body);
}

// 76 is 25 times three and one over, and just that one dash reaches the file, while the console
// shows the full run.
const std::string dashes76(76, '-');

// Text without a prefix opens an entry at level 4. A prefix arriving while an entry is open closes
// it in the file but puts no line break on the console, hence "ab"; SKIP: starts text for the
// console alone. A line break inside the text becomes a semicolon in the file.
INSTANTIATE_TEST_SUITE_P(
    Cases, DiagWriterEntries,
    ::testing::Values(
        EntryCase{"warning", 4, [](DiagWriter& d) { d << "WARNING: x" << "[end-entry]"; }, "x\n",
                  "\t<line level=\"2\" description= \"x\"/>\n"},
        EntryCase{"marker_in_same_text", 4, [](DiagWriter& d) { d << "ERROR: bad[end-entry]"; }, "bad\n",
                  "\t<line level=\"1\" description= \"bad\"/>\n"},
        EntryCase{"info_filtered_error_written", 1,
                  [](DiagWriter& d) {
                      d << "INFO: i" << "[end-entry]";
                      d << "ERROR: e" << "[end-entry]";
                  },
                  "i\ne\n", "\t<line level=\"1\" description= \"e\"/>\n"},
        EntryCase{"prefix_closes_open_entry", 4, [](DiagWriter& d) { d << "INFO: a" << "ERROR: b" << "[end-entry]"; },
                  "ab\n",
                  "\t<line level=\"3\" description= \"a\"/>\n\t<line level=\"1\" description= \"b\"/>\n"},
        EntryCase{"skip_console_only_closes_open", 4,
                  [](DiagWriter& d) { d << "INFO: open" << "SKIP: menu" << "[end-entry]"; }, "openmenu\n",
                  "\t<line level=\"3\" description= \"open\"/>\n"},
        EntryCase{"escaping", 4, [](DiagWriter& d) { d << "INFO: a<b & 'c'\nend \"q\" x>y" << "[end-entry]"; },
                  "a<b & 'c'\nend \"q\" x>y\n",
                  "\t<line level=\"3\" description= \"a&lt;b &amp; &apos;c&apos;;end &quot;q&quot; x&gt;y\"/>\n"},
        EntryCase{"dash_rule", 4, [](DiagWriter& d) { d << dashes76.c_str() << "[end-entry]"; }, dashes76 + "\n",
                  "\t<line level=\"4\" description= \"-\"/>\n"},
        EntryCase{"int_opens_debug", 4, [](DiagWriter& d) { d << 42 << "[end-entry]"; }, "42\n",
                  "\t<line level=\"4\" description= \"42\"/>\n"},
        EntryCase{"lone_end_marker", 4, [](DiagWriter& d) { d << "[end-entry]"; }, "\n",
                  "\t<line level=\"4\" description= \"\"/>\n"},
        EntryCase{"numbers_width_fill", 4,
                  [](DiagWriter& d) {
                      // The width holds for the next value only: 7 becomes 0007, and 2.5 after it
                      // gets no padding.
                      d << "INFO: v " << std::setw(4) << std::setfill('0') << 7 << ' ' << 2.5 << ' ' << 100000000L
                        << "[end-entry]";
                  },
                  "v 0007 2.5 100000000\n", "\t<line level=\"3\" description= \"v 0007 2.5 100000000\"/>\n"},
        EntryCase{"string_object_escaped_in_file_only", 4,
                  [](DiagWriter& d) { d << "INFO: file " << std::string("a&b<c>.asc") << "[end-entry]"; },
                  "file a&b<c>.asc\n", "\t<line level=\"3\" description= \"file a&amp;b&lt;c&gt;.asc\"/>\n"},
        EntryCase{"control_characters_dropped", 4,
                  [](DiagWriter& d) { d << "INFO: a\x01" << "b\x1b[0m" << '\x02' << "[end-entry]"; },
                  "a\x01" "b\x1b[0m\x02\n", "\t<line level=\"3\" description= \"ab[0m\"/>\n"},
        EntryCase{"open_entry_closed_at_deletion", 4, [](DiagWriter& d) { d << "ERROR: unfinished"; }, "unfinished",
                  "\t<line level=\"1\" description= \"unfinished\"/>\n"},
        EntryCase{"filtered_open_entry_at_deletion", 2, [](DiagWriter& d) { d << "DEBUG: quiet"; }, "quiet", ""},
        EntryCase{"fatal_level_zero_always_written", 0,
                  [](DiagWriter& d) { d << "FATAL: error opening " << std::string("x") << "[end-entry]"; },
                  "error opening x\n", "\t<line level=\"0\" description= \"error opening x\"/>\n"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DiagWriter, LevelNames) {
    EXPECT_EQ(DiagWriter::LevelFromName("FATAL"), 0);
    EXPECT_EQ(DiagWriter::LevelFromName("ERROR"), 1);
    EXPECT_EQ(DiagWriter::LevelFromName("WARNING"), 2);
    EXPECT_EQ(DiagWriter::LevelFromName("INFO"), 3);
    EXPECT_EQ(DiagWriter::LevelFromName("DEBUG"), 4);
    EXPECT_EQ(DiagWriter::LevelFromName("VERBOSE"), 4);
}

// Routine work silences its INFO, DEBUG and plain entries on console and in
// the file; what goes wrong meanwhile still shows, and so does everything
// once the silence ends.
TEST(DiagWriter, RoutineSilenceDropsOnlyTheRoutineEntries) {
    // Level 4 lets each kind of entry used here into the file, so what is absent from the result
    // was held back by the silence and not by the limit.
    const Written w = WriteWith(4, [](DiagWriter& writer) {
        {
            DiagWriter::RoutineSilence quiet(&writer);
            writer << "write " << std::string("a.sta") << "(" << 72 << " of " << 2097152 << " buffer-bytes)"
                   << "[end-entry]";
            writer << "INFO: info" << "[end-entry]";
            writer << "DEBUG: debug" << "[end-entry]";
            writer << "WARNING: warned" << "[end-entry]";
            writer << "FATAL: error opening \n" << std::string("b.sta") << "[end-entry]";
            {
                // The inner silence ends here while the outer one lives on, so the entry after it
                // must still be dropped.
                DiagWriter::RoutineSilence nested(&writer);
            }
            writer << "INFO: still quiet" << "[end-entry]";
        }
        writer << "write c.sta" << "[end-entry]";
        DiagWriter::RoutineSilence none(nullptr);
    });
    EXPECT_EQ(w.console, "warned\nerror opening \nb.sta\nwrite c.sta\n");
    EXPECT_EQ(Body(w.file), "\t<line level=\"2\" description= \"warned\"/>\n"
                            "\t<line level=\"0\" description= \"error opening ;b.sta\"/>\n"
                            "\t<line level=\"4\" description= \"write c.sta\"/>\n");
}

// Dashes are taken out three at a time: four leave one, five leave two, and a run of two stays as
// it is.
TEST(DiagWriter, DashRunsKeepRemainderOfThree) {
    EXPECT_EQ(DiagWriter::EscapeXml("--"), "--");
    EXPECT_EQ(DiagWriter::EscapeXml("----"), "-");
    EXPECT_EQ(DiagWriter::EscapeXml("a-----b"), "a--b");
    EXPECT_EQ(DiagWriter::EscapeXml("&&"), "&amp;&amp;");
}

TEST(DiagWriter, EveryTextBecomesUtf8) {
    // The file declares UTF-8: sequences that are UTF-8 pass unchanged, every
    // other byte is the Latin-1 character it is.
    const struct {
        // Some literals are split because a hex escape takes in each hex digit that follows it:
        // "\xB0C" would be read as one number.
        const char* in;
        const char* out;
    } cases[] = {
        {"landus\xE9.asc", "landus\xC3\xA9.asc"},                  // Latin-1 e acute
        {"landus\xC3\xA9.asc", "landus\xC3\xA9.asc"},              // already UTF-8
        {"\xE2\x82\xAC \xF0\x9F\x8C\x8A", "\xE2\x82\xAC \xF0\x9F\x8C\x8A"},  // three and four bytes
        {"\xB0" "C & \xB5m", "\xC2\xB0" "C &amp; \xC2\xB5m"},              // degree, micro; escaped as before
        {"\xC3", "\xC3\x83"},                                      // a sequence cut short
        {"\xC3(", "\xC3\x83("},                                    // a lead byte without its continuation
        {"\xC0\xAF", "\xC3\x80\xC2\xAF"},                           // overlong '/'
        {"\xED\xA0\x80", "\xC3\xAD\xC2\xA0\xC2\x80"},                // a surrogate
        {"\xF4\x90\x80\x80", "\xC3\xB4\xC2\x90\xC2\x80\xC2\x80"},     // beyond U+10FFFF
        {"a\xEF\xBF\xBF" "b", "ab"},                                  // U+FFFF is no XML character
    };
    // 0xE9 is 11101001 in bits: the upper two go into 0xC3 and the lower six into 0xA9. An invalid
    // sequence is converted byte by byte in the same way, so the two bytes 0xC0 0xAF become four.
    for (const auto& k : cases) EXPECT_EQ(DiagWriter::EscapeXml(k.in), k.out) << k.in;

    // In the file as in the escaping, whichever inserter carried the text;
    // the console keeps the bytes.
    const auto w = WriteWith(4, [](DiagWriter& d) {
        d << "FATAL: error opening grids/landus\xE9.asc in " << std::string("caf\xE9") << "[end-entry]";
    });
    EXPECT_NE(w.file.find("description= \"error opening grids/landus\xC3\xA9.asc in caf\xC3\xA9\"/>"),
              std::string::npos)
        << w.file;
    EXPECT_EQ(w.console, "error opening grids/landus\xE9.asc in caf\xE9\n");
}

TEST(DiagWriter, MissingDirectoryFallsBackToDefaultName) {
    ScratchDir dir;
    const auto cwd = std::filesystem::current_path();
    // The relative path and the default name both resolve against the working directory, so it is
    // moved to a fresh scratch directory. It belongs to the whole process and is put back before
    // the checks, or later tests would run in the wrong place.
    std::filesystem::current_path(dir.path());
    std::ostringstream console;
    std::string usedName;
    {
        DiagWriter writer("no/such/dir/run.xml", 4, &console);
        usedName = writer.GetFileName();
        writer << "INFO: hello" << "[end-entry]";
    }
    std::filesystem::current_path(cwd);
    EXPECT_EQ(usedName, "Fluvor_Diag.xml");
    EXPECT_EQ(console.str(),
              "(mpi-rank  0) \n ----- Warning -----\n error opening diagnostics output file no/such/dir/run.xml\n"
              "(mpi-rank  0) \nusing default name Fluvor_Diag.xml in actual working directory\n"
              " -------------------\n\n\nhello\n");
    EXPECT_NE(ReadFile(dir.file("Fluvor_Diag.xml")).find("description= \"hello\""), std::string::npos);
}

TEST(DiagWriter, UnwritableWorkingDirectoryThrows320) {
    if (::geteuid() == 0) GTEST_SKIP() << "root can write into read-only directories";
    ScratchDir dir;
    // Without write permission no file can be created there, not even under the default name;
    // execute is kept so that the directory can still be entered.
    std::filesystem::permissions(dir.path(), std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
    const auto cwd = std::filesystem::current_path();
    std::filesystem::current_path(dir.path());
    std::ostringstream console;
    int thrown = 0;
    // The code is caught by hand so that the working directory and the permissions are restored
    // before anything is checked; a writer that opened after all would leave thrown at 0.
    try {
        DiagWriter writer("no/such/dir/run.xml", 4, &console);
    } catch (int code) {
        thrown = code;
    }
    std::filesystem::current_path(cwd);
    std::filesystem::permissions(dir.path(), std::filesystem::perms::owner_all);
    EXPECT_EQ(thrown, 320);
    EXPECT_NE(console.str().find("(mpi-rank  0) Error opening diagnostics output file Fluvor_Diag.xml\n"),
              std::string::npos);
}

}  // namespace
}  // namespace fluvor
